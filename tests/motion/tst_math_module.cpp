/*
 * Qt Test cases that check the math module's page and its model by talking to them as the device
 * would, record by record or packet by packet. One fixture plays the main window's poll cycle by
 * hand against SimDevice, one feeds records to a model without a window and reads back what it
 * queued, and one runs the page in the shared module rig. A request queued in one tick is answered
 * at the start of the next, so the tick counts in the tests follow from that delay. The log and
 * the static settings_poll_counter are shared between tests, and init() resets both beforehand.
 */
#include "log_lines.h"
#include "ask_timing.h"


#include <QtTest>

#include <QComboBox>
#include <QGroupBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QtEndian>

#include <cstring>
#include <limits>
#include <memory>

#include "SimDevice.h"
#include "framework/device_record.h"
#include "framework/system_log.h"
#include "link/link_context.h"
#include "modules/motion/module_math_wnd.h"
#include "operator_edit.h"
#include "packet_fill.h"
#include "ack_faults.h"
#include "late_answers.h"
#include "warning_guard.h"

using __ktq_m_math::CKTQ_math;
using fc = formula_compiler;

namespace {

// The system module is added to the simulated device first and takes index 0, so the math module
// added after it is index 1. Fixtures that add the modules in another order would address the
// wrong one.
constexpr uint8_t math_index = 1;

// Takes a deep copy of the block, so a snapshot made before an action stays comparable after the
// program has changed in place.
QByteArray block_bytes(const uint8_t* b)
{
    return QByteArray(reinterpret_cast<const char*>(b), fc::block_size);
}

// A block as a fresh module holds it: decimals 0, every slot RET, constants 0.
QByteArray empty_block()
{
    // The 232-byte block is one decimals byte, 50 slots of three bytes, one reserved byte at 151
    // and 20 little-endian 32-bit constants: 1 + 150 + 1 + 80. The opcode is the first byte of a
    // slot, so slot 2 has its opcode at code_offset + 6 and its operands in the two bytes after.
    QByteArray b(fc::block_size, '\0');
    for (int slot = 0; slot < fc::instruction_slots; ++slot)
        b[fc::code_offset + 3 * slot] = char(fc::OP_RET);
    return b;
}

// A live result is ten bytes, both parts little-endian: the signed value in bytes 0 to 7 and the
// status in bytes 8 and 9. Status 5 therefore ends the record with 05 00.
QByteArray result_record(int64_t value, uint16_t status)
{
    QByteArray r(10, '\0');
    qToLittleEndian<qint64>(value, r.data());
    qToLittleEndian<quint16>(status, r.data() + 8);
    return r;
}

QString rets(int n)
{
    return QString("RET\n").repeated(n);
}

QStringList take_log() { return take_log_lines(); }

// The poll cycle of the main window in miniature, against the simulated
// device: replies, state/mode request for the shown module, poll, send,
// refresh of the shown page.
struct math_fixture {
    SimDevice sim;
    link_context link;
    device_record device;
    // Declared after link and device, whose addresses or data the window is given, so the window
    // is destroyed before them.
    std::unique_ptr<module_math_wnd> w;
    // The device's answer to the packet of the previous tick. It is handed over at the start of
    // the next one, which gives every question here a delay of one tick.
    QByteArray answer;
    bool first = true;
    // Each answer packet is handed over twice: every reply comes with its copy.
    bool copies = false;

    // The device's settings and the link must be in place before the window is built, because its
    // constructor already gets the link and the device's user data. The tests may still change the
    // simulated settings afterwards, as long as they do so before the program is asked for.
    math_fixture()
    {
        sim.add_system_module();
        sim.add_module(0x0A0C);
        sim.modules[math_index].settings = empty_block();
        link.device = &device;
        link.reset_tx();
        device.current_module = math_index;
        w.reset(new module_math_wnd(nullptr, 0x0A0C, &link, math_index, device.user_data));
    }

    // The order is the point of this method: old answers first, then the requests of the main
    // window, then the module's own poll, then sending, then the page refresh. A reply thus
    // influences the poll of the same tick, and the refresh shows what both have changed.
    void tick()
    {
        link.clock.advance();
        if (!first) {
            dispatch(answer);
            if (copies)
                dispatch(answer);
        }
        link.clock.received();
        // The state request goes in every packet: its answers mark the line's place.
        if (link.request(device.current_module, 3, nullptr, 0, 1, request_kind::read) && !link.queue.last_carried())
            link.clock.mark();
        // State 0 means switched on. The mode is asked only then, and only while the math page is
        // the current one.
        if (device.current_module == math_index && w->get_state() == 0)
            link.request(device.current_module, 5, nullptr, 0, 1);
        // The page shown after another one.
        if (device.shown_module != device.current_module) {
            // page_shown() runs once per change of page, in the first tick after the change, and
            // before poll() so that a question it revives can go out in the same packet.
            device.shown_module = device.current_module;
            if (device.current_module == math_index)
                w->page_shown();
        }
        w->poll();
        // The packet is copied out of tx_buffer, as the link is moved on to its next packet a few
        // lines below.
        const QByteArray packet(reinterpret_cast<const char*>(link.tx_buffer), link.tx_packet.get_length());
        answer = sim.handle_packet(packet);
        link.clock.sent();
        first = false;
        link.next_tx();
        if (device.current_module == math_index)
            w->refresh_view();
    }

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }

    void dispatch(const QByteArray& packet)
    {
        // The rest of the buffer is zeroed so that bytes of a longer earlier packet cannot be read
        // as part of this one.
        std::memset(link.rx_buffer, 0, sizeof(link.rx_buffer));
        std::memcpy(link.rx_buffer, packet.constData(), size_t(qMin(packet.size(), int(sizeof(link.rx_buffer)))));
        link.rx_packet.init(link.rx_buffer, sizeof(link.rx_buffer), false);
        link.rx_packet.set_received_length(packet.size());
        record_descriptor d;
        while (link.rx_packet.has_records()) {
            const uint8_t index = link.rx_packet.next_record(d);
            // A state answer counts whichever module it comes from, since the state request goes
            // to the current module, and that is module 0 while show_again() looks away.
            if (d.code == 3)
                link.clock.mark_answered();
            // Records of the system module travel in the same packets. Passed to the window, they
            // would be taken for the math module's own replies.
            if (index == math_index)
                w->process_reply(d);
        }
        link.clock.answer_packet_done();
    }

    // The operator looks at another page, then at this one again.
    void show_again()
    {
        // The tick in between is needed for shown_module to become 0; without it tick() would see
        // no change of page. Afterwards the index is merely set back, so page_shown() comes with
        // the caller's next tick.
        device.current_module = 0;
        tick();
        device.current_module = math_index;
    }

    // Switched on, parameters known, settings read.
    void bring_up()
    {
        // Five ticks are the shortest way up. The first asks the state, the second learns that the
        // module is on, the third asks the parameters, the fourth takes them and asks the
        // settings, and the fifth takes the settings. A lost answer or a shifted
        // settings_poll_counter would need more.
        ticks(5);
        QVERIFY(w->get_state() == 0);
        QCOMPARE(int(w->settings_fetch.needed), 0);
    }

    template <typename T>
    T* child(const char* name) const
    {
        // Both the object name and the type must match. A missing widget ends the whole run at
        // once, so callers use the pointer without checking it.
        T* found = w->findChild<T*>(name);
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }

    QVector<QByteArray> sent(uint8_t code) const
    {
        // Returns the payloads of the math module's requests in the order they were logged. Tests
        // clear the simulator's log first when they want to count from a certain moment, so the
        // size is the number of asks since then.
        QVector<QByteArray> out;
        for (const auto& r : sim.requests_with_code(code))
            if (r.module == math_index)
                out << r.data;
        return out;
    }
};

// A module object without a window, driven record by record.
struct math_model_fixture {
    // refresh_view() does nothing, so no page consumes flags such as new_program; tests on this
    // fixture check fields and queued records instead of widgets.
    struct concrete : CKTQ_math {
        explicit concrete(link_context* l) : CKTQ_math(0x0A0C, l, math_index, nullptr) {}
        void refresh_view() override {}
    };

    link_context link;
    device_record device;
    // Members are built in the order of declaration, so link has to stay above w, which receives
    // its address.
    concrete w{&link};

    math_model_fixture()
    {
        link.device = &device;
        device.current_module = math_index;
        start_tick();
    }

    void start_tick() { link.reset_tx(); }

    // The records queued since start_tick, as "code:hexdata".
    QStringList queued() const
    {
        // The first byte of the packet is the number of records. A record starts with its length,
        // which includes its three header bytes, and has its code in the third. A record of length
        // 4 with code 21 and data 00 gives "21:00", and one of length 3 with code 22 gives "22:"
        // because it has no data.
        const uint8_t* tx = link.tx_buffer;
        QStringList out;
        int pos = 1;
        for (int i = 0; i < tx[0]; ++i) {
            const int len = tx[pos];
            out << QString("%1:%2").arg(tx[pos + 2]).arg(QString(QByteArray(reinterpret_cast<const char*>(tx + pos + 3), len - 3).toHex()));
            pos += len;
        }
        return out;
    }

    void reply(uint8_t code, const QByteArray& data)
    {
        // The record goes straight to the model, past the packet and the link's clock. This is why
        // waits in this fixture can be longer than in math_fixture, where every tick also drives
        // the clock.
        w.process_reply(make_record(code, data.constData(), data.size()));
    }

    // One poll in its own packet; returns what it queued.
    QStringList poll()
    {
        // Emptying the packet first keeps the result to this one poll. A test that wants to poll
        // into a packet already filled has to call w.poll() itself.
        start_tick();
        w.poll();
        return queued();
    }
};

// The module asks for its parameters again, as after a question that gave up
// and a page shown again: the reply handed to it next is the one it waits for.
void ask_parameters_again(CKTQ_math* m)
{
    // Both settings are needed: a parameter record is taken only while the module is fetching
    // parameters and its question is still open. Without them the tests would hand in a record
    // that is dropped as a copy.
    m->fetch_state = CKTQ_math::FETCH_PARAMETERS;
    m->parameter_request.start_sent(clock_of(m->link).stamp());
}

} // namespace

// Qt Test runs the private slots in the order of declaration and takes the rows for a test from
// the slot of the same name ending in _data. init() runs before each test and again before each of
// its rows.
class tst_math_module : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        install_warning_guard();
    }
    void init()
    {
        take_log();
        // The counter is static, so it would carry its position over from the test before. The
        // settings request would then go on a later poll, and tests with exact tick counts, such
        // as those using bring_up() of math_fixture, would fail depending on what ran earlier.
        CKTQ_math::settings_poll_counter = 0;
    }

    void parameter_fetch_and_result_rows_data();
    void parameter_fetch_and_result_rows();
    void choosing_a_row_selects_the_result();
    void result_shown_whole_data();
    void result_shown_whole();
    void selector_out_of_range_and_empty();
    void lost_parameter_answers_data();
    void lost_parameter_answers();
    void parameter_answer_copies_change_nothing();
    void parameter_fetch_tick_by_tick();
    void wrong_length_parameters_are_asked_again();
    void parameters_never_of_their_length_end_data();
    void parameters_never_of_their_length_end();
    void settings_requests_every_fourth_poll();
    void malformed_replies_are_ignored_data();
    void malformed_replies_are_ignored();
    void live_result_only_for_the_shown_module();
    void block_read_and_written_byte_for_byte();
    void program_block_layout();
    void listing_and_constants_texts_data();
    void listing_and_constants_texts();
    void listing_of_a_device_program();
    void failed_compile_logs_and_changes_nothing();
    void refused_compile_keeps_a_due_listing();
    void decimals_box_shows_the_block_byte();
    void decimals_beyond_range_while_the_limit_is_shown();
    void state_button_and_texts();
    void acknowledgements_data();
    void acknowledgements();
    void form_objects_data();
    void form_objects();
    void acknowledgement_faults_data();
    void acknowledgement_faults();
    void lost_program_write_fetches_again();
    void lost_refresh_asked_again();
    void restored_link_asks_parameters_and_program_again();
    void loads_with_every_fourth_answer_lost_data();
    void loads_with_every_fourth_answer_lost();
    void late_parameters_taken_once();
    void reload_asks_no_parameters();
};

// The row with 255 checks that the three bytes are read as unsigned: taken as signed chars they
// would become -1. The row without results checks that nothing is listed and the information line
// stays empty.
void tst_math_module::parameter_fetch_and_result_rows_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("axes");
    QTest::addColumn<int>("sync");

    QTest::newRow("3 results") << 3 << 2 << 1;
    QTest::newRow("1 result") << 1 << 0 << 4;
    QTest::newRow("no results") << 0 << 7 << 0;
    QTest::newRow("255 results") << 255 << 255 << 255;
}

void tst_math_module::parameter_fetch_and_result_rows()
{
    QFETCH(int, count);
    QFETCH(int, axes);
    QFETCH(int, sync);

    math_fixture f;
    // The parameter answer is exactly three bytes: result count, device axes, synchronisation
    // axes. The row "1 result" is sent as 01 00 04.
    f.sim.modules[math_index].blobs["parameters"] = QByteArray(1, char(count)) + char(axes) + char(sync);
    f.bring_up();

    QCOMPARE(f.sent(22).size(), 1);
    QCOMPARE(int(f.w->result_count), count);
    auto* selector = f.child<QComboBox>("Mat_ResultSel_CmbBx");
    QCOMPARE(selector->count(), count);
    // Rows count from 0 but are labelled from 1, so row 0 reads "1". The request for a live result
    // carries the row, not the label.
    for (int row = 0; row < count; ++row)
        QCOMPARE(selector->itemText(row), QString::number(row + 1));
    // The axes are shown with a rebuild of the rows, so not for a device without results.
    const QString info = count == 0 ? QString()
                                    : QString("Число осей устройства: %1\nЧисло осей синхронизации: %2").arg(axes).arg(sync);
    QCOMPARE(f.child<QLabel>("Mat_ModuleInfo_Txt")->text(), info);
    QVERIFY(take_log().contains("2 Математический:  параметры модуля получены"));
}

void tst_math_module::choosing_a_row_selects_the_result()
{
    math_fixture f;
    // Three records of ten bytes lie one after another, one per result. Their values differ
    // widely, so an answer for the wrong row is noticed at once.
    f.sim.modules[math_index].blobs["results"] =
        result_record(100, 1) + result_record(-123456789012LL, 5) + result_record(7, 0);
    f.bring_up();

    f.child<QComboBox>("Mat_ResultSel_CmbBx")->setCurrentIndex(1);
    QCOMPARE(int(f.w->selected_result), 1);
    f.sim.clear_log();
    // The first tick still takes the answer for row 0 and asks for row 1; the second takes the
    // answer for row 1 and asks again. That makes two requests, both with payload 1.
    f.ticks(2);
    const auto asked = f.sent(21);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[0], QByteArray(1, '\1'));
    QCOMPARE(asked[1], QByteArray(1, '\1'));

    QCOMPARE(f.w->result_value, int64_t(-123456789012LL));
    QCOMPARE(int(f.w->result_status), 5);
    auto* status = f.child<QLCDNumber>("Mat_ResultStatus_LcdNbr");
    QCOMPARE(status->mode(), QLCDNumber::Bin);
    QCOMPARE(status->segmentStyle(), QLCDNumber::Flat);
    QCOMPARE(status->digitCount(), 16);
    QCOMPARE(status->intValue(), 5);
    auto* value = f.child<QLCDNumber>("Mat_ResultCoordinate_LcdNbr");
    // -123456789012 has twelve digits and a sign, so 13 places are needed. The value is far below
    // 2^53, so the LCD's double holds it exactly.
    QCOMPARE(value->digitCount(), 13);
    QCOMPARE(value->value(), -123456789012.0);
    // The selection survives the refreshes.
    QCOMPARE(f.child<QComboBox>("Mat_ResultSel_CmbBx")->currentIndex(), 1);
}

// The digits column is the length of the text, but not less than 11. "12345" stays at 11 places,
// while the most negative value needs 19 digits and the sign, which makes 20.
void tst_math_module::result_shown_whole_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("digits");
    QTest::newRow("zero") << qint64(0) << "0" << 11;
    QTest::newRow("positive") << qint64(12345) << "12345" << 11;
    QTest::newRow("11 characters") << qint64(-1234567890) << "-1234567890" << 11;
    QTest::newRow("13 characters") << qint64(-123456789012LL) << "-123456789012" << 13;
    QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "-9223372036854775808" << 20;
    // A floating-point number: the largest value rounds up.
    QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "9223372036854775808" << 19;
}

void tst_math_module::result_shown_whole()
{
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QFETCH(int, digits);
    QCOMPARE(CKTQ_math::result_text(value), text);

    math_fixture f;
    f.sim.modules[math_index].blobs["results"] = result_record(value, 0);
    f.bring_up();
    f.ticks(2);
    auto* lcd = f.child<QLCDNumber>("Mat_ResultCoordinate_LcdNbr");
    QCOMPARE(lcd->value(), double(value));
    // A longer result widens the LCD instead of losing its head.
    QCOMPARE(lcd->digitCount(), digits);
}

void tst_math_module::selector_out_of_range_and_empty()
{
    math_fixture f;
    f.bring_up();
    auto* selector = f.child<QComboBox>("Mat_ResultSel_CmbBx");
    QCOMPARE(selector->count(), 3);
    selector->setCurrentIndex(2);
    QCOMPARE(int(f.w->selected_result), 2);

    // The device now offers 2 results; before the page rebuilds, row 3 is
    // beyond them and the selector falls back to the last one.
    f.sim.modules[math_index].blobs["parameters"] = QByteArray("\x02\x00\x00", 3);
    // The same three bytes are put into the simulator and handed over directly. The direct record
    // changes the model at once while the page still lists three rows, and that gap between the
    // two is what is tested here.
    const record_descriptor d = make_record(22, "\x02\x00\x00", 3);
    ask_parameters_again(f.w.get());
    f.w->process_reply(d);
    // The selector already stands on row 2, and a combo box signals only a changed index. Going to
    // row 0 first makes the second call a real change, which the window then corrects to row 1.
    selector->setCurrentIndex(0);
    selector->setCurrentIndex(2);
    QCOMPARE(selector->currentIndex(), 1);
    QCOMPARE(int(f.w->selected_result), 1);
    f.tick();
    QCOMPARE(selector->count(), 2);

    // No results at all: the selector empties and no-row never becomes 0xFF.
    const record_descriptor none = make_record(22, "\x00\x00\x00", 3);
    // With no rows the combo box reports index -1, which would be 0xFF if it were stored in a
    // single byte. refresh_view() is called directly so that the rebuild is checked without a tick
    // in between.
    ask_parameters_again(f.w.get());
    f.w->process_reply(none);
    f.w->refresh_view();
    QCOMPARE(selector->count(), 0);
    QCOMPARE(selector->currentIndex(), -1);
    QVERIFY(f.w->selected_result != 0xFF);
}

void tst_math_module::lost_parameter_answers_data()
{
    QTest::addColumn<int>("lost");            // the first questions left unanswered
    QTest::addColumn<bool>("shown_again");    // the page shown again after the silence
    QTest::addColumn<int>("asks");
    QTest::addColumn<bool>("failed");

    // One question and four re-asks make five. With four answers lost the fifth question still
    // succeeds; with five lost the module gives up, and showing the page again brings a sixth
    // question, which is answered.
    QTest::newRow("one answer lost") << 1 << false << 2 << false;
    QTest::newRow("four answers lost") << 4 << false << 5 << false;
    QTest::newRow("silence") << 1000 << false << 5 << true;
    QTest::newRow("silence, then the page shown again") << 5 << true << 6 << true;
}

// A parameter question whose answer is lost is asked again ten polls later,
// each re-ask waiting one poll longer than the one before, four times at
// most; then the failure text once and nothing more, until the
// page is shown again.
void tst_math_module::lost_parameter_answers()
{
    QFETCH(int, lost);
    QFETCH(bool, shown_again);
    QFETCH(int, asks);
    QFETCH(bool, failed);

    math_fixture f;
    // The simulator stays silent until the given attempt, so one lost answer means that the second
    // question is the first to be answered.
    f.sim.faults.reply_on_attempt[22] = lost + 1;
    const QString failure = "3 Математический:  не удалось получить параметры модуля";
    QVector<int> asked_at;
    int failed_at = -1;
    QStringList log;
    // The waits of 10, 11, 12, 13 and 14 polls add up to 60 from the first question to the failure
    // text. 80 ticks cover that with some room, in which a further question or a second failure
    // text would be noticed.
    for (int t = 0; t < 80; ++t) {
        // A question is dated by the tick in which the count of sent requests grows, and the
        // failure by the first tick whose log has the text. The log is collected throughout so
        // that its total count can be checked as well.
        const int before = f.sent(22).size();
        f.tick();
        if (f.sent(22).size() > before)
            asked_at << t;
        const QStringList now = take_log();
        if (failed_at < 0 && now.contains(failure))
            failed_at = t;
        log += now;
    }
    for (int i = 1; i < asked_at.size(); ++i)
        QCOMPARE(asked_at[i], ask_tick(asked_at[0], read_wait, i));
    QCOMPARE(log.count(failure), failed ? 1 : 0);

    if (!failed) {
        QCOMPARE(asked_at.size(), asks);
        QCOMPARE(int(f.w->settings_fetch.needed), 0);
        QCOMPARE(int(f.w->result_count), 3);
        QCOMPARE(f.child<QComboBox>("Mat_ResultSel_CmbBx")->count(), 3);
        QCOMPARE(log.count("2 Математический:  параметры модуля получены"), 1);
        return;
    }

    QCOMPARE(asked_at.size(), 5);
    // The failure comes at the moment when one more re-ask would have been due, so the last
    // question gets its full wait too.
    QCOMPARE(failed_at, ask_tick(asked_at[0], read_wait, read_re_asks + 1));
    // Gave up: no settings requests, no live requests, no further question.
    f.sim.clear_log();
    f.ticks(20);
    QCOMPARE(f.sent(22).size(), 0);
    QCOMPARE(f.sent(7).size(), 0);
    QCOMPARE(f.sent(21).size(), 0);
    QVERIFY(take_log().isEmpty());

    if (shown_again) {
        f.show_again();
        f.ticks(4);
        // The simulator's log was cleared after the fifth question, so what remains here is the
        // sixth, asked because the page was shown again.
        QCOMPARE(f.sent(22).size(), asks - 5);
        QCOMPARE(int(f.w->result_count), 3);
        QCOMPARE(int(f.w->settings_fetch.needed), 0);
        QCOMPARE(f.child<QComboBox>("Mat_ResultSel_CmbBx")->count(), 3);
        const QStringList after = take_log();
        QVERIFY(after.contains("2 Математический:  параметры модуля получены"));
        QVERIFY(!after.contains(failure));
        return;
    }

    // "Обновить" brings the settings, and with them the live requests.
    f.child<QPushButton>("Mat_SettingsGet_Btn")->click();
    f.ticks(2);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    f.sim.clear_log();
    f.tick();
    QCOMPARE(f.sent(21).size(), 1);
    QCOMPARE(f.sent(22).size(), 0);
}

// Every answer packet comes twice, and a parameter answer comes again once
// the parameters are known: the first is taken, the rest change nothing.
void tst_math_module::parameter_answer_copies_change_nothing()
{
    math_fixture f;
    // Every answer packet is now handed over twice in the same tick. The second copy finds its
    // question closed, so the success lines for parameters and settings are logged once each.
    f.copies = true;
    f.bring_up();
    QStringList log = take_log();
    QCOMPARE(log.count("2 Математический:  параметры модуля получены"), 1);
    QCOMPARE(log.count("2 Математический:  настройки модуля обновлены"), 1);
    f.copies = false;

    // This copy carries other values than the ones already taken, 2 results and 5 axes against 3
    // and 2. If it were accepted, the count, the axes and the selector would show it.
    const record_descriptor d = make_record(22, "\x02\x05\x06", 3);
    f.w->process_reply(d);
    f.tick();
    QCOMPARE(int(f.w->result_count), 3);
    QCOMPARE(int(f.w->device_axes), 2);
    QCOMPARE(f.child<QComboBox>("Mat_ResultSel_CmbBx")->count(), 3);
    QVERIFY(take_log().isEmpty());
    QCOMPARE(f.sent(22).size(), 1);
}

void tst_math_module::parameter_fetch_tick_by_tick()
{
    math_model_fixture f;
    // Switched off: nothing at all.
    QCOMPARE(f.poll(), QStringList());
    // State 0 switches the model on. Before this reply the state is not known and poll() queues
    // nothing.
    f.reply(3, QByteArray(1, '\0'));
    QCOMPARE(int(f.w.state), 0);

    // The first poll after switching on merely moves the fetch one step and asks the live result;
    // the parameter question goes in the second. The data byte of the live request is the selected
    // row, here 0.
    QCOMPARE(f.poll(), QStringList{"21:00"});           // 0 -> 1
    QCOMPARE(f.poll(), (QStringList{"22:", "21:00"}));  // ask
    // No line shows the loss, and nothing was measured: each ask waits until
    // its answer can no longer come, more than an answer's time and a poll
    // (52 polls here, where no receive reads the clock); four re-asks, and
    // the last wait ends it.
    const int waits[] = {52, 52, 52, 52, 52};
    // For each re-ask, 51 polls queue nothing and the 52nd carries the question again. The live
    // request goes along with a question but is left out while one is waiting.
    for (int ask = 0; ask < read_re_asks; ++ask) {
        for (int i = 1; i < waits[ask]; ++i)
            QCOMPARE(f.poll(), QStringList());
        QCOMPARE(f.poll(), (QStringList{"22:", "21:00"}));
    }
    for (int i = 1; i < waits[read_re_asks]; ++i)
        QCOMPARE(f.poll(), QStringList());
    QVERIFY(take_log().isEmpty());
    QCOMPARE(f.poll(), QStringList());
    QCOMPARE(take_log(), QStringList{"3 Математический:  не удалось получить параметры модуля"});
    QVERIFY(f.w.parameter_request.given_up());
    QCOMPARE(f.poll(), QStringList());

    // A late answer changes nothing once the question gave up.
    f.reply(22, QByteArray("\x04\x01\x02", 3));
    // The state of the fetch stays at FETCH_PARAMETERS after giving up. The refusal of the late
    // answer therefore depends on the request being closed, not on this state.
    QCOMPARE(int(f.w.fetch_state), int(CKTQ_math::FETCH_PARAMETERS));
    QCOMPARE(int(f.w.result_count), 0);
    QVERIFY(take_log().isEmpty());
    QCOMPARE(f.poll(), QStringList());

    // Switched off and on again: asked again.
    f.reply(3, QByteArray(1, '\1'));
    QCOMPARE(f.poll(), QStringList());
    f.reply(3, QByteArray(1, '\0'));
    // The fetch is already at the parameter step, so the question goes in the first poll after
    // switching on, without the extra poll of the first start. Being off in between is what gives
    // the closed question a new life.
    QCOMPARE(f.poll(), (QStringList{"22:", "21:00"}));
    f.reply(22, QByteArray("\x04\x01\x02", 3));
    QCOMPARE(int(f.w.fetch_state), int(CKTQ_math::FETCH_KNOWN));
    QCOMPARE(int(f.w.result_count), 4);
    QCOMPARE(int(f.w.device_axes), 1);
    QCOMPARE(int(f.w.sync_axes), 2);
    QCOMPARE(f.poll(), (QStringList{"7:", "21:00"}));

    // Switched off and on again: straight to the settings requests.
    f.reply(3, QByteArray(1, '\1'));
    QCOMPARE(f.poll(), QStringList());
    f.reply(3, QByteArray(1, '\0'));
    // Known parameters survive switching off and on, but the program is marked as needed again,
    // because it may have changed in the meantime.
    QCOMPARE(int(f.w.settings_fetch.needed), 1);
    const QStringList again = f.poll();
    QVERIFY(!again.contains("22:"));
}

void tst_math_module::wrong_length_parameters_are_asked_again()
{
    math_model_fixture f;
    f.reply(3, QByteArray(1, '\0'));
    f.poll();
    QCOMPARE(f.poll(), (QStringList{"22:", "21:00"}));
    f.poll();
    // An answer of the wrong length changes no field, yet it ends the wait: the next poll asks
    // again at once instead of after the full number of polls.
    f.reply(22, QByteArray("\x03\x02", 2));
    QCOMPARE(int(f.w.fetch_state), int(CKTQ_math::FETCH_PARAMETERS));
    QCOMPARE(int(f.w.result_count), 0);
    QCOMPARE(f.poll(), (QStringList{"22:", "21:00"}));
    f.reply(22, QByteArray("\x03\x02\x01\x00", 4));
    // Each re-ask after an unusable answer waits a poll more: this one two.
    QCOMPARE(f.poll(), QStringList());
    QCOMPARE(f.poll(), (QStringList{"22:", "21:00"}));
    // The wait starts over with every question: unanswered, it is asked
    // again ten polls later, and a poll more for each re-ask before it.
    for (int i = 1; i < read_wait + 2; ++i)
        QCOMPARE(f.poll(), QStringList());
    // Two re-asks came before, so this wait is read_wait + 2 polls, that is 12: eleven silent ones
    // and the question in the twelfth.
    QCOMPARE(f.poll(), (QStringList{"22:", "21:00"}));
    QVERIFY(take_log().isEmpty());

    // The request that did not fit still counts as asked.
    math_model_fixture full;
    full.reply(3, QByteArray(1, '\0'));
    full.poll();
    // Six free bytes remain, and the two requests below have no data and take three bytes each.
    // The packet is then exactly full, and the parameter question finds no place in it.
    fill_packet(full.link, 6);
    // The rest taken by the tick's own state and mode requests.
    QVERIFY(full.link.request(math_index, 3, nullptr, 0, 1));
    QVERIFY(full.link.request(math_index, 5, nullptr, 0, 1));
    QCOMPARE(int(full.link.tx_packet.get_length()), int(full.link.tx_packet.get_capacity()));
    // Polled directly, because the fixture's poll() would empty the packet first. The question
    // counts as sent although it did not fit, so the next poll, with plenty of room, stays silent
    // until the wait is over.
    full.w.poll();
    QCOMPARE(full.w.parameter_request.sends(), 1);
    QCOMPARE(full.poll(), QStringList());
}

void tst_math_module::parameters_never_of_their_length_end_data()
{
    QTest::addColumn<QByteArray>("parameters");
    QTest::newRow("two bytes") << QByteArray("\x03\x02", 2);
    QTest::newRow("four bytes") << QByteArray("\x03\x02\x01\x00", 4);
}

// Parameters always answered with another length: asked again as often as a
// lost question, the failure text once, then nothing more is asked.
void tst_math_module::parameters_never_of_their_length_end()
{
    QFETCH(QByteArray, parameters);
    math_fixture f;
    // Each question is answered at once, but not usably. The number of questions must still be
    // limited, otherwise a device with another parameter format would be asked without end.
    f.sim.modules[math_index].blobs[QStringLiteral("parameters")] = parameters;
    f.ticks(100);
    QCOMPARE(take_log(), QStringList{"3 Математический:  не удалось получить параметры модуля"});
    QVERIFY(f.w->parameter_request.given_up());
    QCOMPARE(f.sent(22).size(), 1 + read_re_asks);
    f.sim.clear_log();
    f.ticks(200);
    QCOMPARE(f.sent(22).size(), 0);
    QCOMPARE(f.sent(7).size(), 0);
    QCOMPARE(f.sent(21).size(), 0);
    QVERIFY(take_log().isEmpty());
}

void tst_math_module::settings_requests_every_fourth_poll()
{
    math_model_fixture f;
    f.reply(3, QByteArray(1, '\0'));
    f.poll();
    f.poll();
    f.reply(22, QByteArray("\x03\x02\x01", 3));
    take_log();

    QVector<int> asked;
    // The distance between two requests is 55 polls: 52 of waiting for the answer and the rest
    // until the turn of the settings request comes round. 170 polls are enough to see four
    // requests.
    for (int i = 0; i < 170; ++i)
        if (f.poll().contains("7:"))
            asked << i;
    // Nothing answers, no line shows the loss and nothing was measured: each
    // ask waits until its answer can no longer come (52 polls here, where no
    // receive reads the clock), then the fetch goes at its next fourth turn.
    QCOMPARE(asked, (QVector<int>{0, 55, 110, 165}));
    // Asked again and again, logged once.
    QCOMPARE(take_log().count("0 Математический:  обновление настроек модуля..."), 1);

    // The pace is shared by every math module.
    math_model_fixture other;
    // This second module has just learned its parameters and would ask for the settings in its
    // next poll if the counter were its own. The counter was left in the middle of its round by
    // the first module, so the request is not due yet.
    other.reply(3, QByteArray(1, '\0'));
    other.poll();
    other.poll();
    other.reply(22, QByteArray("\x03\x02\x01", 3));
    QVERIFY(!other.poll().contains("7:"));
    take_log();

    // A block of the right length ends the fetch even though no request was sent in this very
    // poll. From then on only the live result is asked, over more than two full rounds of the
    // counter.
    f.reply(7, empty_block());
    QCOMPARE(int(f.w.settings_fetch.needed), 0);
    QCOMPARE(take_log(), QStringList{"2 Математический:  настройки модуля обновлены"});
    for (int i = 0; i < 8; ++i)
        QCOMPARE(f.poll(), QStringList{"21:00"});
}

void tst_math_module::malformed_replies_are_ignored_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");

    // The settings rows miss the 232 bytes by one on either side, and the result rows miss the ten
    // bytes in the same way. The filler 0x11 differs from the initial zeros, so a record copied
    // before its length is checked would show in the fields.
    QTest::newRow("settings one byte short") << 7 << QByteArray(231, '\x11');
    QTest::newRow("settings one byte long") << 7 << QByteArray(233, '\x11');
    QTest::newRow("settings empty") << 7 << QByteArray();
    QTest::newRow("result short") << 21 << QByteArray(9, '\x11');
    QTest::newRow("result long") << 21 << QByteArray(11, '\x11');
    QTest::newRow("state two bytes") << 3 << QByteArray(2, '\x00');
    QTest::newRow("state empty") << 3 << QByteArray();
    QTest::newRow("mode two bytes") << 5 << QByteArray(2, '\x01');
    QTest::newRow("ack two bytes") << 8 << QByteArray(2, '\xF0');
    QTest::newRow("unknown code") << 99 << QByteArray(10, '\x11');
}

void tst_math_module::malformed_replies_are_ignored()
{
    QFETCH(int, code);
    QFETCH(QByteArray, data);

    math_model_fixture f;
    // The module is switched on first so that the records are refused for their length or code and
    // not because the module is off.
    f.reply(3, QByteArray(1, '\0'));
    const QByteArray program = block_bytes(f.w.program);
    take_log();
    f.reply(uint8_t(code), data);
    QCOMPARE(block_bytes(f.w.program), program);
    QCOMPARE(int(f.w.settings_fetch.needed), 1);
    QCOMPARE(int(f.w.new_program), 0);
    QCOMPARE(f.w.result_value, int64_t(0));
    QCOMPARE(int(f.w.state), 0);
    QCOMPARE(int(f.w.mode_known), 0);
    QVERIFY(take_log().isEmpty());
}

void tst_math_module::live_result_only_for_the_shown_module()
{
    math_model_fixture f;
    f.reply(3, QByteArray(1, '\0'));
    // Set by hand to stand for a program already read, so that poll() has nothing left to ask but
    // the live result.
    f.w.settings_fetch.needed = 0;
    f.w.selected_result = 7;
    QCOMPARE(f.poll(), QStringList{"21:07"});
    f.device.current_module = 0;
    QCOMPARE(f.poll(), QStringList());

    // The page shown decides whether a result is asked for, not whether an answer is taken: one
    // that was under way when the page changed still counts. 0xBEEF has its top bit set and must
    // come out as an unsigned status.
    f.reply(21, result_record(-5, 0xBEEF));
    QCOMPARE(f.w.result_value, int64_t(-5));
    QCOMPARE(int(f.w.result_status), 0xBEEF);
}

void tst_math_module::block_read_and_written_byte_for_byte()
{
    math_fixture f;
    // A device program with every byte distinct, byte 151 and the decimals included.
    QByteArray device(fc::block_size, '\0');
    // Seven is odd, so the pattern does not repeat within the 232 bytes, and a byte that is
    // shifted, dropped or swapped shows up. The reserved byte 151, for example, becomes 151 * 7 +
    // 3 = 1060, which leaves 36.
    for (int i = 0; i < fc::block_size; ++i)
        device[i] = char(i * 7 + 3);
    // The decimals byte has to be 0 for the formula compiled below and must lie within the range
    // of the decimals box, or the page would change the block before it is written back.
    device[0] = 0;
    f.sim.modules[math_index].settings = device;
    f.bring_up();
    QCOMPARE(block_bytes(f.w->program), device);

    // Written back whole, as it is.
    f.sim.clear_log();
    f.child<QPushButton>("Mat_SettingsSave_Btn")->click();
    f.ticks(2);
    QCOMPARE(f.sent(8).size(), 1);
    QCOMPARE(f.sent(8)[0], device);

    // "$1*2+3" with 0 decimals, exactly.
    f.child<QLineEdit>("Mat_FormulaInput_LnEdt")->setText("$1*2+3");
    f.child<QPushButton>("Mat_FormulaConvert_Btn")->click();
    f.sim.clear_log();
    f.child<QPushButton>("Mat_SettingsSave_Btn")->click();
    f.ticks(2);
    // The bytes after the decimals are MUL 81 40, ADD 0 41 and MOV 120 0. Operand 81 (hex 51) is
    // $1, 40 and 41 (hex 28 and 29) are the first two constants, 0 is the place of the last result
    // and 120 (hex 78) the output. 47 RET slots fill up the 50.
    QByteArray expected = QByteArray::fromHex("00"
                                              "025128" "000029" "087800")
                          + QByteArray::fromHex("090000").repeated(47);
    // Compiling replaces decimals, code and constants but leaves the reserved byte as the device
    // sent it. Clearing it would write back a value that nobody has chosen.
    expected += device[fc::reserved_offset];
    expected += QByteArray::fromHex("02000000" "03000000") + QByteArray(18 * 4, '\0');
    QCOMPARE(expected.size(), fc::block_size);
    QCOMPARE(f.sent(8).size(), 1);
    QCOMPARE(f.sent(8)[0], expected);
    QCOMPARE(f.sim.modules[math_index].settings, expected);
    const QStringList log = take_log();
    QVERIFY(log.contains("0 Математический:  изменение настроек модуля..."));
    QVERIFY(log.contains("2 Математический:  настройки изменены"));
}

void tst_math_module::program_block_layout()
{
    // The device's program: 4 decimals; slots 0 to 2 ADD 81 40, MUL 0 41,
    // MOV 120 0; slot 49 DIV 5 42; the others RET; byte 151 0xA5; constants
    // 0, 1 and 19 hold 1000, -7 and 123456.
    const QByteArray device = hex("04" "00 51 28" "02 00 29" "08 78 00")
        + hex("09 00 00").repeated(46) + hex("03 05 2A") + hex("A5")
        + hex("E8 03 00 00" "F9 FF FF FF") + QByteArray(17 * 4, '\0') + hex("40 E2 01 00");
    // Guards the test's own data: 1 + 9 + 138 + 3 + 1 + 8 + 68 + 4 bytes. A block of another
    // length would be refused as a reply, and the test would fail for the wrong reason.
    QCOMPARE(device.size(), 232);
    math_fixture f;
    f.sim.modules[math_index].settings = device;
    f.bring_up();
    f.tick();
    // Slot 49 is filled as well, so the listing has to go through all 50 slots and not stop at the
    // first RET.
    QCOMPARE(f.child<QTextEdit>("Mat_FormuleCode_TxtEdt")->toPlainText(),
             "ADD 81 40\nMUL 0 41\nMOV 120 0\n" + rets(46) + "DIV 5 42\n");
    QString constants = " 0: 1000\n 1: -7\n";
    for (int i = 2; i < 19; ++i)
        constants += QString("%1: 0\n").arg(i, 2);
    constants += "19: 123456\n";
    QCOMPARE(f.child<QTextEdit>("Mat_FormuleConstants_TxtEdt")->toPlainText(), constants);

    auto* decimals = f.child<QSpinBox>("Mat_PointPlace_SpnBx");
    QCOMPARE(shown_value(decimals), QStringLiteral("4"));
    enter_value(decimals, QStringLiteral("7"));
    f.tick();
    f.child<QPushButton>("Mat_SettingsSave_Btn")->click();
    f.ticks(2);
    QCOMPARE(f.sent(8).size(), 1);
    // Changing the decimals touches byte 0 alone. Code, constants and the 0xA5 in the reserved
    // byte must go back as they came, since the device takes the block as a whole.
    QCOMPARE(f.sent(8)[0].toHex(' '), with_bytes(device, 0, hex("07")).toHex(' '));
}

void tst_math_module::listing_and_constants_texts_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("listing");
    QTest::addColumn<QString>("constants");

    QString zeros;
    for (int i = 2; i < 20; ++i)
        zeros += QString("%1: 0\n").arg(i, 2);

    // $1 is operand 81, and constants are numbered from 40 in the order in which they appear, so 2
    // becomes 40 and 3 becomes 41. The product is left in place 0, which the ADD reads, and the
    // MOV carries the sum to 120.
    QTest::newRow("$1*2+3") << "$1*2+3" << 0 << "MUL 81 40\nADD 0 41\nMOV 120 0\n" + rets(47)
                            << " 0: 2\n 1: 3\n" + zeros;
    // Each function leaves its value in place 0, so the sine is moved to place 1 before the cosine
    // overwrites it. No constants are used, and the constants listing stays at zeros.
    QTest::newRow("sin shows its angle") << "sin $1 - cos $2" << 0
                                         << "SIN 81\nMOV 1 0\nCOS 82\nSUB 1 0\nMOV 120 0\n" + rets(45)
                                         << " 0: 0\n 1: 0\n" + zeros;
    // The minus belongs to the number: -7000 is stored as one constant, and no instruction is
    // spent on the sign.
    QTest::newRow("negative constant") << "$3 % -7000" << 0 << "MOD 83 40\nMOV 120 0\n" + rets(48)
                                       << " 0: -7000\n 1: 0\n" + zeros;
    // With 3 decimals 30000 means 30.000 degrees. Its sine 0.5 is held as 500, and 2 * 500 gives
    // 1000, computed while compiling, so one MOV of the first constant is all that remains.
    QTest::newRow("folded with decimals") << "2*sin 30000" << 3 << "MOV 120 40\n" + rets(49)
                                          << " 0: 1000\n 1: 0\n" + zeros;
}

void tst_math_module::listing_and_constants_texts()
{
    QFETCH(QString, formula);
    QFETCH(int, decimals);
    QFETCH(QString, listing);
    QFETCH(QString, constants);

    math_fixture f;
    f.bring_up();
    auto* code = f.child<QTextEdit>("Mat_FormuleCode_TxtEdt");
    QCOMPARE(code->textInteractionFlags(), Qt::NoTextInteraction);
    QVERIFY(!code->acceptDrops());
    auto* consts = f.child<QTextEdit>("Mat_FormuleConstants_TxtEdt");
    QVERIFY(consts->isReadOnly());
    QCOMPARE(consts->textInteractionFlags(), Qt::NoTextInteraction);

    // The decimals are set before converting because they go into the block at once and the
    // compiler works with them. Changed afterwards, they would not recompute a constant already
    // folded.
    f.child<QSpinBox>("Mat_PointPlace_SpnBx")->setValue(decimals);
    f.child<QLineEdit>("Mat_FormulaInput_LnEdt")->setText(formula);
    f.child<QPushButton>("Mat_FormulaConvert_Btn")->click();
    // The flag says that a listing is due. It is raised by the compile and cleared within one
    // tick, when the page has shown the new program.
    QCOMPARE(int(f.w->new_program), 1);
    f.tick();
    QCOMPARE(int(f.w->new_program), 0);
    QCOMPARE(code->toPlainText(), listing);
    QCOMPARE(consts->toPlainText(), constants);
    QCOMPARE(CKTQ_math::program_listing(f.w->program), listing);
    QCOMPARE(CKTQ_math::constants_listing(f.w->program), constants);
}

void tst_math_module::listing_of_a_device_program()
{
    math_fixture f;
    QByteArray device = empty_block();
    // Five slots: opcode 5, opcode 10, MOD 3 4, opcode 255 and SIN 81. The two that give lines,
    // with the 45 untouched RET slots, make 47 lines out of 50 slots. SIN shows its second
    // operand, hex 51, and not the first.
    const char code_bytes[] = "\x05\x01\x02" "\x0A\x00\x00" "\x04\x03\x04" "\xFF\x01\x01" "\x06\x00\x51";
    std::memcpy(device.data() + fc::code_offset, code_bytes, 15);
    // Written as a subtraction because 2147483648 does not fit an int, so the smallest value
    // cannot be written as one int literal with a minus.
    fc::write_constant(reinterpret_cast<uint8_t*>(device.data()), 19, -2147483647 - 1);
    f.sim.modules[math_index].settings = device;

    // Fresh: nothing listed until a program is known.
    // Parameters known, settings not yet: the page shows nothing beyond the state.
    f.ticks(4);
    QCOMPARE(int(f.w->result_count), 3);
    QCOMPARE(f.child<QComboBox>("Mat_ResultSel_CmbBx")->count(), 0);
    QVERIFY(f.child<QTextEdit>("Mat_FormuleCode_TxtEdt")->toPlainText().isEmpty());
    f.tick();
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    // Opcode 5 and opcodes above 9 give no line.
    QCOMPARE(CKTQ_math::program_listing(f.w->program), "MOD 3 4\nSIN 81\n" + rets(45));
    QCOMPARE(f.child<QTextEdit>("Mat_FormuleCode_TxtEdt")->toPlainText(), "MOD 3 4\nSIN 81\n" + rets(45));
    QVERIFY(CKTQ_math::constants_listing(f.w->program).endsWith("18: 0\n19: -2147483648\n"));
}

void tst_math_module::failed_compile_logs_and_changes_nothing()
{
    math_fixture f;
    f.bring_up();
    f.child<QLineEdit>("Mat_FormulaInput_LnEdt")->setText("$1*2+3");
    f.child<QPushButton>("Mat_FormulaConvert_Btn")->click();
    f.tick();
    const QByteArray program = block_bytes(f.w->program);
    const QString listing = f.child<QTextEdit>("Mat_FormuleCode_TxtEdt")->toPlainText();
    const QString constants = f.child<QTextEdit>("Mat_FormuleConstants_TxtEdt")->toPlainText();
    take_log();

    // The bad formulas cover a missing operand, a missing operator, an open bracket, text that is
    // no formula and an empty input. The last two hold numbers too large for a 32-bit constant:
    // 2147483648 is one above the largest.
    for (const char* bad : {"1+", "$1 $2", "(2", "сумма", "", "2147483648", "$1*3000000000"}) {
        f.child<QLineEdit>("Mat_FormulaInput_LnEdt")->setText(QString::fromUtf8(bad));
        f.child<QPushButton>("Mat_FormulaConvert_Btn")->click();
        QCOMPARE(take_log(), QStringList{"3 Математический:  не удается конвертировать формулу"});
        QCOMPARE(block_bytes(f.w->program), program);
        QCOMPARE(int(f.w->new_program), 0);
        f.tick();
        QCOMPARE(f.child<QTextEdit>("Mat_FormuleCode_TxtEdt")->toPlainText(), listing);
        QCOMPARE(f.child<QTextEdit>("Mat_FormuleConstants_TxtEdt")->toPlainText(), constants);
    }

    // "Установить" sends the last good program.
    f.sim.clear_log();
    f.child<QPushButton>("Mat_SettingsSave_Btn")->click();
    f.tick();
    QCOMPARE(f.sent(8), QVector<QByteArray>{program});
}

void tst_math_module::refused_compile_keeps_a_due_listing()
{
    math_model_fixture f;
    // The first compile leaves a listing due that no page has shown yet. A refused compile must
    // not drop it, or the page would go on showing a program that is no longer the one in the
    // block.
    QVERIFY(f.w.compile_formula("$2-1"));
    QCOMPARE(int(f.w.new_program), 1);
    const QByteArray program = block_bytes(f.w.program);
    QVERIFY(!f.w.compile_formula("$2-"));
    QCOMPARE(int(f.w.new_program), 1);
    QCOMPARE(block_bytes(f.w.program), program);
    // The opposite case: with nothing due, a refused compile must not raise the flag either.
    f.w.new_program = 0;
    QVERIFY(!f.w.compile_formula("$2-"));
    QCOMPARE(int(f.w.new_program), 0);
}

void tst_math_module::decimals_box_shows_the_block_byte()
{
    math_fixture f;
    QByteArray device = empty_block();
    device[0] = 3;
    f.sim.modules[math_index].settings = device;
    f.bring_up();
    auto* box = f.child<QSpinBox>("Mat_PointPlace_SpnBx");
    QCOMPARE(box->minimum(), 0);
    QCOMPARE(box->maximum(), 9);
    QCOMPARE(box->value(), 3);

    box->setValue(5);
    // The box writes into the block through its change signal, before any tick. The refresh that
    // follows must not put the old value back.
    QCOMPARE(int(f.w->program[0]), 5);
    f.tick();
    QCOMPARE(box->value(), 5);

    // A settings answer replaces the byte, and the box follows it.
    device[0] = 7;
    // The device's byte differs from what the box shows, so the answer to the refresh request has
    // to win over the operator's last entry.
    f.sim.modules[math_index].settings = device;
    f.child<QPushButton>("Mat_SettingsGet_Btn")->click();
    f.ticks(2);
    QCOMPARE(box->value(), 7);

    // Beyond the box's range: shown at its limit, and the limit comes back into the block.
    device[0] = 12;
    f.sim.modules[math_index].settings = device;
    f.child<QPushButton>("Mat_SettingsGet_Btn")->click();
    f.ticks(3);
    QCOMPARE(box->value(), 9);
    QCOMPARE(int(f.w->program[0]), 9);
}

// A block byte above the box's range while the box already shows its limit:
// no change signal comes, yet the limit must go back into the block, or the
// compiler and "Установить" work with a value the operator never sees.
void tst_math_module::decimals_beyond_range_while_the_limit_is_shown()
{
    math_fixture f;
    QByteArray device = empty_block();
    device[0] = 9;
    f.sim.modules[math_index].settings = device;
    f.bring_up();
    auto* box = f.child<QSpinBox>("Mat_PointPlace_SpnBx");
    QCOMPARE(box->value(), 9);

    device[0] = 12;
    f.sim.modules[math_index].settings = device;
    QTest::mouseClick(f.child<QPushButton>("Mat_SettingsGet_Btn"), Qt::LeftButton);
    f.ticks(3);
    QCOMPARE(box->value(), 9);
    QCOMPARE(int(f.w->program[0]), 9);

    QTest::keyClicks(f.child<QLineEdit>("Mat_FormulaInput_LnEdt"), "sin 30");
    QTest::mouseClick(f.child<QPushButton>("Mat_FormulaConvert_Btn"), Qt::LeftButton);
    f.tick();
    const QString listing = f.child<QTextEdit>("Mat_FormuleCode_TxtEdt")->toPlainText();
    // At 9 decimals the sine of a constant is worked out while compiling and leaves no SIN
    // instruction. One in the listing would show that the formula was compiled with another
    // decimals byte than the box displays.
    QVERIFY2(!listing.contains(QLatin1String("SIN")), qPrintable(listing));
    QTest::mouseClick(f.child<QPushButton>("Mat_SettingsSave_Btn"), Qt::LeftButton);
    f.tick();
    const QVector<QByteArray> written = f.sent(8);
    QCOMPARE(written.size(), 1);
    QCOMPARE(int(uint8_t(written[0][0])), 9);
}

void tst_math_module::state_button_and_texts()
{
    math_fixture f;
    // 1 means switched off and 0 switched on, so the button writes the opposite of the state
    // shown, and its caption names the action and not the state.
    f.sim.modules[math_index].state = 1;
    f.ticks(3);
    auto* text = f.child<QLabel>("Mat_State_Txt");
    auto* button = f.child<QPushButton>("Mat_State_Btn");
    QCOMPARE(text->text(), QString("Состояние: выключен"));
    QCOMPARE(button->text(), QString("Включить"));
    for (const char* name : {"Mat_FormulaInput_Grp", "Mat_Settings_Grp"})
        QVERIFY(!f.child<QGroupBox>(name)->isEnabled());
    QVERIFY(!f.child<QLCDNumber>("Mat_ResultStatus_LcdNbr")->isEnabled());
    QVERIFY(!f.child<QLCDNumber>("Mat_ResultCoordinate_LcdNbr")->isEnabled());
    QCOMPARE(f.sent(22).size(), 0);

    take_log();
    f.sim.clear_log();
    button->click();
    f.ticks(3);
    QCOMPARE(f.sent(4), QVector<QByteArray>{QByteArray(1, '\0')});
    // Only the first two lines are compared, because switching on also starts the parameter fetch,
    // which may log lines of its own within these ticks.
    QCOMPARE(take_log().mid(0, 2), (QStringList{"0 Математический:  изменение состояния модуля...",
                                                "2 Математический:  состояние изменено"}));
    QCOMPARE(text->text(), QString("Состояние: включен"));
    QCOMPARE(button->text(), QString("Выключить"));
    QVERIFY(f.child<QGroupBox>("Mat_Settings_Grp")->isEnabled());
    QVERIFY(f.child<QLCDNumber>("Mat_ResultStatus_LcdNbr")->isEnabled());

    f.ticks(3);
    f.sim.modules[math_index].blobs["results"] = result_record(42, 3);
    f.ticks(3);
    QCOMPARE(f.child<QLCDNumber>("Mat_ResultStatus_LcdNbr")->intValue(), 3);

    f.sim.clear_log();
    button->click();
    f.ticks(3);
    QCOMPARE(f.sent(4), QVector<QByteArray>{QByteArray(1, '\1')});
    QCOMPARE(text->text(), QString("Состояние: выключен"));
    // Off: the LCDs keep their last values.
    f.sim.modules[math_index].blobs["results"] = result_record(1, 1);
    f.ticks(3);
    // The simulator would now answer with status 1. The display still showing 3 proves that a
    // module switched off has its last result left alone.
    QCOMPARE(f.child<QLCDNumber>("Mat_ResultStatus_LcdNbr")->intValue(), 3);
}

void tst_math_module::acknowledgements_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("text");

    // Only the byte 0xF0 accepts. The refusals use 0x00, 0x01 and 0xF1, the last of which shares
    // its upper half with 0xF0, so the whole byte has to be compared.
    QTest::newRow("state accepted") << 4 << 0xF0 << "2 Математический:  состояние изменено";
    QTest::newRow("state refused") << 4 << 0x00 << "3 Математический:  в изменении состояния отказано";
    QTest::newRow("mode accepted") << 6 << 0xF0 << "2 Математический:  режим изменен";
    QTest::newRow("mode refused") << 6 << 0x01 << "3 Математический:  в изменении режима отказано";
    QTest::newRow("settings accepted") << 8 << 0xF0 << "2 Математический:  настройки изменены";
    QTest::newRow("settings refused") << 8 << 0xF1 << "3 Математический:  в изменении настроек отказано";
}

// Each acknowledgement is logged once for its write, and not without one.
void tst_math_module::acknowledgements()
{
    QFETCH(int, code);
    QFETCH(int, byte);
    QFETCH(QString, text);

    math_model_fixture f;
    // No write is open yet, so this acknowledgement must be dropped without a log line.
    f.reply(uint8_t(code), QByteArray(1, char(byte)));
    QCOMPARE(take_log(), QStringList());

    f.start_tick();
    if (code == 4)
        f.w.set_state(0);
    else if (code == 6)
        f.w.set_mode(1);
    else
        f.w.write_settings(f.w.program, fc::block_size);
    // The write logs its own starting line. Taking it out here leaves the following checks to the
    // acknowledgement alone.
    QCOMPARE(take_log().size(), 1);
    f.reply(uint8_t(code), QByteArray(1, char(byte)));
    QCOMPARE(take_log(), QStringList{text});
    // The first acknowledgement closed the write, so the same record once more belongs to nothing
    // and is not logged.
    f.reply(uint8_t(code), QByteArray(1, char(byte)));
    QCOMPARE(take_log(), QStringList());
}

void tst_math_module::form_objects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("text");

    const QString page = "module_math_wnd";
    const QString formula = "Mat_FormulaInput_Grp";
    const QString settings = "Mat_Settings_Grp";
    QTest::newRow("Mat_State_Txt") << "Mat_State_Txt" << "QLabel" << page << "Состояние:";
    QTest::newRow("Mat_State_Btn") << "Mat_State_Btn" << "QPushButton" << page << "Включить";
    QTest::newRow("Mat_FormulaInput_Grp") << formula << "QGroupBox" << page << "Формула";
    QTest::newRow("Mat_FormulaInput_LnEdt") << "Mat_FormulaInput_LnEdt" << "QLineEdit" << formula << "";
    QTest::newRow("Mat_FormulaConvert_Btn") << "Mat_FormulaConvert_Btn" << "QPushButton" << formula << "Конвертировать";
    QTest::newRow("Mat_Settings_Grp") << settings << "QGroupBox" << page << "Настройки";
    QTest::newRow("Mat_FormuleCode_TxtEdt") << "Mat_FormuleCode_TxtEdt" << "QTextEdit" << settings << "";
    QTest::newRow("Mat_SettingsGet_Btn") << "Mat_SettingsGet_Btn" << "QPushButton" << settings << "Обновить";
    QTest::newRow("Mat_SettingsSave_Btn") << "Mat_SettingsSave_Btn" << "QPushButton" << settings << "Установить";
    QTest::newRow("Mat_PointPlace_SpnBx") << "Mat_PointPlace_SpnBx" << "QSpinBox" << settings << "";
    QTest::newRow("label_179") << "label_179" << "QLabel" << settings << "Разрядов после запятой:";
    QTest::newRow("label_178") << "label_178" << "QLabel" << settings << "Инструкции:";
    QTest::newRow("label_180") << "label_180" << "QLabel" << settings << "Константы:";
    QTest::newRow("Mat_FormuleConstants_TxtEdt") << "Mat_FormuleConstants_TxtEdt" << "QTextEdit" << settings << "";
    QTest::newRow("Mat_ModuleInfo_Txt") << "Mat_ModuleInfo_Txt" << "QLabel" << settings << "";
    QTest::newRow("Mat_ResultCoordinate_LcdNbr") << "Mat_ResultCoordinate_LcdNbr" << "QLCDNumber" << page << "";
    QTest::newRow("Mat_ResultStatus_LcdNbr") << "Mat_ResultStatus_LcdNbr" << "QLCDNumber" << page << "";
    QTest::newRow("label_181") << "label_181" << "QLabel" << page << "Статус:";
    QTest::newRow("Mat_ResultSel_CmbBx") << "Mat_ResultSel_CmbBx" << "QComboBox" << page << "";
    QTest::newRow("label") << "label" << "QLabel" << page << "Результат:";
}

void tst_math_module::form_objects()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QString, text);

    math_fixture f;
    QCOMPARE(f.w->size(), QSize(741, 421));
    // No tick is run before the checks, so the texts are those of a page that has heard nothing
    // from the device yet, such as "Состояние:" without a state.
    QWidget* w = f.w->findChild<QWidget*>(name);
    QVERIFY(w);
    // The exact class name is compared, so a widget replaced by a subclass with its own
    // meta-object would fail here even though it still behaves like the old kind.
    QCOMPARE(QString(w->metaObject()->className()), kind);
    QVERIFY(w->parent());
    QCOMPARE(w->parent()->objectName(), parent);
    // Text is compared for labels, buttons and group boxes, and a spin box must start at 0. For
    // the other kinds the text column stays empty and is not looked at; name, class and parent are
    // what counts there.
    if (auto* label = qobject_cast<QLabel*>(w))
        QCOMPARE(label->text(), text);
    else if (auto* button = qobject_cast<QPushButton*>(w))
        QCOMPARE(button->text(), text);
    else if (auto* group = qobject_cast<QGroupBox*>(w))
        QCOMPARE(group->title(), text);
    else if (auto* spin = qobject_cast<QSpinBox*>(w))
        QCOMPARE(spin->value(), 0);
}

namespace {
// The math page as module 1 of the shared rig, driven by the real tick.
struct math_rig
{
    module_rig r;
    module_math_wnd* w = nullptr;

    math_rig()
    {
        CKTQ_math::settings_poll_counter = 0;
        r.sim.add_system_module();
        r.sim.add_module(0x0A0C);
        r.sim.modules[math_index].settings = empty_block();
        // A null entry takes the place of the system module, so the math window added next lands
        // on index 1, in step with the simulator's modules. The cast gives the null the interface
        // type.
        r.add(static_cast<__ktq_module::CKTQ_module_interface*>(nullptr));
        w = r.add(new module_math_wnd(nullptr, 0x0A0C, &r.link, math_index, r.device.user_data));
        r.show(math_index);
    }
    bool bring_up()
    {
        // Ends as soon as the module is on and its program read, so tests need not know the number
        // of ticks. It also serves after a restored link or a reload, where the settings are
        // marked as needed again; 40 ticks bound it if that does not happen.
        for (int i = 0; i < 40 && (w->get_state() != 0 || w->settings_fetch.needed); ++i)
            r.tick();
        // One more tick after the program has arrived, for the page to settle before widgets are
        // checked. The result is returned instead of checked here, so that a failure ends the
        // calling test.
        r.tick();
        return w->get_state() == 0 && !w->settings_fetch.needed;
    }
    template <class T>
    T* child(const char* name) const { return module_rig::child<T>(w, name); }
};

// A block the device holds: one constant that tells it apart.
QByteArray device_block(int32_t constant)
{
    // The rest of the block stays at RET and zeros, so the constant alone tells whether the
    // program held is this one. 42 appears in the listing as " 0: 42".
    QByteArray b = empty_block();
    fc::write_constant(reinterpret_cast<uint8_t*>(b.data()), 0, constant);
    return b;
}
} // namespace

void tst_math_module::acknowledgement_faults_data()
{
    ack_fault_rows({
        {"Mat_State_Btn", 4, "состояние изменено"},
        {"Mat_SettingsSave_Btn", 8, "настройки изменены"},
    });
}

void tst_math_module::acknowledgement_faults()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, success);
    QFETCH(int, mode);
    math_rig f;
    QVERIFY(f.bring_up());
    auto* b = f.child<QPushButton>(qPrintable(button));
    // The click is passed as a function so that the helper can set up the fault before the write
    // goes out. Afterwards the requests are counted: a settings write with a lost acknowledgement
    // is repeated up to write_sends, while a state write goes once in every mode.
    press_with_ack_fault(f.r, math_index, uint8_t(code), ack_faults::mode(mode), QStringLiteral("Математический"),
                         success, [b] { QTest::mouseClick(b, Qt::LeftButton); });
    // A settings block goes again while its acknowledgement is lost.
    QCOMPARE(f.r.sim.count_requests(math_index, uint8_t(code)),
             mode == ack_faults::lost && code == 8 ? write_sends : 1);
}

// "Установить" the device neither applies nor answers: one "нет ответа на
// запрос", then the program is fetched again and the listing is the device's.
void tst_math_module::lost_program_write_fetches_again()
{
    math_rig f;
    f.r.sim.modules[math_index].settings = device_block(42);
    QVERIFY(f.bring_up());
    f.r.tabs.show();
    auto* decimals = f.child<QSpinBox>("Mat_PointPlace_SpnBx");
    decimals->setFocus();
    // Selecting the text lets the typed 3 replace the 0. Without it the key would add a digit to
    // the old one.
    decimals->selectAll();
    QTest::keyClicks(decimals, "3");
    f.r.tick();
    QCOMPARE(int(f.w->program[fc::decimals_offset]), 3);
    // The page must differ from the device before the write, otherwise the program read back later
    // could not be told from the one edited here.
    QVERIFY(block_bytes(f.w->program) != device_block(42));
    // The device does not hear the write at all, so its own block stays at the constant 42. The
    // fault covers code 8 alone, and the fetch that follows the failed write can still be
    // answered.
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({8}));
    f.r.take_logs();
    QTest::mouseClick(f.child<QPushButton>("Mat_SettingsSave_Btn"), Qt::LeftButton);
    f.r.ticks(settings_write_ticks);
    f.r.sim.faults.remove_line_fault(unheard);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(QStringLiteral("0 Математический:  изменение настроек модуля...")), 1);
    QCOMPARE(logs.count(QStringLiteral("3 Математический:  нет ответа на запрос")), 1);
    QCOMPARE(logs.count(QStringLiteral("2 Математический:  настройки модуля обновлены")), 1);
    QCOMPARE(block_bytes(f.w->program), device_block(42));
    QVERIFY(f.child<QTextEdit>("Mat_FormuleConstants_TxtEdt")->toPlainText().startsWith(QStringLiteral(" 0: 42\n")));
    // The operator's 3 is gone: after an unanswered write the page shows what the device really
    // holds, not what was meant to be written.
    QCOMPARE(decimals->value(), 0);
    QCOMPARE(f.r.sim.count_requests(math_index, 8), write_sends);
}

// "Обновить" of a known program whose answer is lost is asked again; one
// never answered ends with its failure text, once.
void tst_math_module::lost_refresh_asked_again()
{
    math_rig f;
    QVERIFY(f.bring_up());
    f.r.sim.modules[math_index].settings = device_block(7);
    // The first request after the click goes unanswered and the second is answered, which makes
    // exactly two more requests than before.
    f.r.sim.faults.reply_on_attempt[7] = 2;
    const int before = f.r.sim.count_requests(math_index, 7);
    QTest::mouseClick(f.child<QPushButton>("Mat_SettingsGet_Btn"), Qt::LeftButton);
    f.r.ticks(6);
    QCOMPARE(f.r.sim.count_requests(math_index, 7), before + 2);
    QCOMPARE(block_bytes(f.w->program), device_block(7));

    f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.r.take_logs();
    QTest::mouseClick(f.child<QPushButton>("Mat_SettingsGet_Btn"), Qt::LeftButton);
    f.r.ticks(400);
    // A settings fetch that is given up reports the same text as a parameter question that is
    // given up. 400 ticks leave time for a second failure text, which must not come.
    QCOMPARE(f.r.take_logs(), (QStringList{"0 Математический:  обновление настроек модуля...",
                                           "3 Математический:  не удалось получить параметры модуля"}));
}

// After a restored link the parameters are asked again, then the program;
// nothing is written.
void tst_math_module::restored_link_asks_parameters_and_program_again()
{
    math_rig f;
    QVERIFY(f.bring_up());
    f.r.sim.clear_log();
    // Parameters and program are changed on the device before the link is lost. Old values on the
    // page afterwards would show that it kept what it knew instead of asking again.
    f.r.sim.modules[math_index].blobs[QStringLiteral("parameters")] = QByteArray("\x05\x04\x02", 3);
    f.r.sim.modules[math_index].settings = device_block(11);
    f.r.take_logs();
    QVERIFY(lose_and_restore_link(f.r));
    QVERIFY(f.bring_up());
    QCOMPARE(f.r.sim.count_requests(math_index, 22), 1);
    QCOMPARE(f.r.sim.count_requests(math_index, 7), 1);
    QCOMPARE(int(f.w->result_count), 5);
    QCOMPARE(f.child<QComboBox>("Mat_ResultSel_CmbBx")->count(), 5);
    QCOMPARE(block_bytes(f.w->program), device_block(11));
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(QStringLiteral("2 Математический:  параметры модуля получены")), 1);
    QCOMPARE(logs.count(QStringLiteral("0 Математический:  обновление настроек модуля...")), 1);
    QCOMPARE(f.r.sim.count_requests(math_index, 8), 0);
    QCOMPARE(f.child<QLabel>("Mat_ModuleInfo_Txt")->text(),
             QStringLiteral("Число осей устройства: 4\nЧисло осей синхронизации: 2"));

    // The same result count with other axes: the line says the new ones, and
    // the result watched stays.
    f.child<QComboBox>("Mat_ResultSel_CmbBx")->setCurrentIndex(3);
    f.r.tick();
    f.r.sim.modules[math_index].blobs[QStringLiteral("parameters")] = QByteArray("\x05\x06\x03", 3);
    QVERIFY(lose_and_restore_link(f.r));
    QVERIFY(f.bring_up());
    QCOMPARE(f.child<QLabel>("Mat_ModuleInfo_Txt")->text(),
             QStringLiteral("Число осей устройства: 6\nЧисло осей синхронизации: 3"));
    QCOMPARE(f.child<QComboBox>("Mat_ResultSel_CmbBx")->currentIndex(), 3);
    QCOMPARE(int(f.w->selected_result), 3);
}

void tst_math_module::loads_with_every_fourth_answer_lost_data()
{
    QTest::addColumn<int>("phase");   // the first answer lost, counted from the first poll
    // The settings request has a rhythm of four polls and the loss one of four answers. If both
    // kept in step, the same request could be hit each time, so all four offsets are tried.
    for (int phase = 0; phase < 4; ++phase)
        QTest::addRow("answers %d, %d, ... lost", phase, phase + 4) << phase;
}

// Every fourth answer packet lost from the first poll on: whichever of the
// four it is, the program fetched on every fourth poll is not lost on every
// ask, and the page loads.
void tst_math_module::loads_with_every_fourth_answer_lost()
{
    QFETCH(int, phase);
    math_rig f;
    f.r.sim.modules[math_index].settings = device_block(42);
    // The counter is held by a shared pointer because the function is handed over and runs later,
    // during the ticks; its copies go on counting together.
    auto sent = std::make_shared<int>(0);
    edit_answers(f.r, [sent, phase](QVector<SimRequest>& records) {
        // Clearing the records loses the content of the whole packet, state answers included. In
        // phase 1 these are answers 1, 5, 9 and so on.
        if ((*sent)++ % 4 == phase)
            records.clear();
    });
    for (int i = 0; i < 400 && (f.w->get_state() != 0 || f.w->settings_fetch.needed); ++i)
        f.r.tick();
    QCOMPARE(int(f.w->get_state()), 0);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(block_bytes(f.w->program), device_block(42));
    QCOMPARE(int(f.w->result_count), 3);
    // Lost answers may cost time and further requests, but no question may run out of re-asks on
    // the way.
    QCOMPARE(f.r.log_lines().filter(QStringLiteral("не удалось")), QStringList());
}

// The parameters answered 200 ms late (a slow line): taken once, then the
// program is read.
void tst_math_module::late_parameters_taken_once()
{
    math_rig f;
    delay_answers(f.r, math_index, {22}, 20);
    for (int i = 0; i < 200 && (f.w->get_state() != 0 || f.w->settings_fetch.needed); ++i)
        f.r.tick();
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    // More ticks after loading give the answer to a possible re-ask time to arrive as well. Two
    // requests are allowed, since one may go out before the first late answer comes, but
    // parameter_answers must show a single one taken.
    f.r.ticks(40);
    QVERIFY(f.r.sim.count_requests(math_index, 22) <= 2);
    QCOMPARE(f.w->parameter_answers, 1u);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(QStringLiteral("2 Математический:  параметры модуля получены")), 1);
    QCOMPARE(logs.filter(QStringLiteral("не удалось")), QStringList());
}

// "Загрузить" (the device loaded its stored settings): the program is read
// again, the parameters are not asked again.
void tst_math_module::reload_asks_no_parameters()
{
    math_rig f;
    QVERIFY(f.bring_up());
    f.r.sim.clear_log();
    f.r.sim.modules[math_index].settings = device_block(9);
    f.r.device.settings_reloaded_all();
    // The mark is set directly by the call, without a tick. bring_up() depends on it: if it were
    // still 0, the loop would end at once and the old program would be taken for the new one.
    QCOMPARE(int(f.w->settings_fetch.needed), 1);
    QVERIFY(f.bring_up());
    QCOMPARE(f.r.sim.count_requests(math_index, 22), 0);
    QCOMPARE(f.r.sim.count_requests(math_index, 7), 1);
    QCOMPARE(block_bytes(f.w->program), device_block(9));
}

// Builds a main() with the application object that widgets need. The class with Q_OBJECT is
// defined in this source file, so its generated meta-object code has to be included below it.
QTEST_MAIN(tst_math_module)
#include "tst_math_module.moc"
