/*
 * Tests an I/O module page and the module logic under it: how counts of inputs and outputs are
 * fetched, how bitmaps of that size are read and shown as check boxes, and how a click on an
 * output becomes a request. Most tests run the page against a simulated device through io_fixture,
 * one poll per tick; the others feed bare_io single replies and read the link's buffer. The counts
 * come first, since the bitmap lengths and the boxes are made from them, so tests that need boxes
 * call bring_up() before they look at one. The ask turns depend on the static
 * CKTQ_io::fetch_counter, shared by the modules, so it is reset before each test.
 */
#include <QtTest>

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "module_rig.h"
#include "ask_timing.h"
#include "packet_fill.h"
#include "ack_faults.h"
#include "modules/io/checkbox_wrapper.h"
#include "modules/io/module_io_wnd.h"
#include "warning_guard.h"

using __ktq_m_io::CKTQ_io;
using __ktq_module::CKTQ_module_interface;

namespace {

constexpr uint8_t io_index = 1;

// The length comes from the array, so zero bytes inside the data and empty replies reach the
// module as they are.
record_descriptor reply_of(uint8_t code, const QByteArray& data)
{
    return make_record(code, data.constData(), data.size());
}

// The system module's slot is left empty; the I/O page is module 1.
struct io_fixture
{
    module_rig r;
    module_io_wnd* w = nullptr;

    // In counts the first byte is the number of inputs and the second the number of outputs. The
    // length 2 is given explicitly, so that a count of zero would not cut the array short.
    explicit io_fixture(uint16_t type = 0x0C03, const QByteArray& counts = QByteArray("\x04\x04", 2),
                        int max_packet = 249)
        : r(max_packet)
    {
        // The order gives the indexes: the system module is added first and takes 0, so the module
        // added next is the one io_index names.
        r.sim.add_system_module();
        r.sim.add_module(type);
        r.sim.modules[io_index].blobs[QStringLiteral("counts")] = counts;
        // The empty entry holds place 0 among the pages, so that the I/O page gets the same index
        // as its module in the simulator.
        r.add(static_cast<CKTQ_module_interface*>(nullptr));
        w = r.add(new module_io_wnd(nullptr, type, &r.link, io_index, r.device.user_data));
        r.show(io_index);
        r.tabs.show();
    }

    SimModule& dev() { return r.sim.modules[io_index]; }
    void set_inputs(const QByteArray& b) { dev().blobs[QStringLiteral("inputs")] = b; }
    void set_outputs(const QByteArray& b) { dev().blobs[QStringLiteral("outputs")] = b; }

    // Switched on, counts known, bitmaps read and shown.
    bool bring_up()
    {
        // State 0 means switched on and 1 switched off. Ten ticks bound the wait, so a module that
        // gets no counts makes the function return false instead of hanging the test.
        for (int i = 0; i < 10 && (w->get_state() != 0 || w->settings_fetch.needed); ++i)
            r.tick();
        // The bitmaps can be asked for only once the counts are known, so two more ticks let their
        // answers arrive and be shown. The condition is checked again afterwards.
        r.ticks(2);
        return w->get_state() == 0 && !w->settings_fetch.needed;
    }

    // The event loop runs between ticks: new boxes get shown and laid out.
    void click(QWidget* target)
    {
        QCoreApplication::processEvents();
        // A check box takes clicks on its indicator and label only.
        const QPoint at = qobject_cast<QCheckBox*>(target) ? QPoint(6, target->height() / 2) : target->rect().center();
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
    }

    template <class T>
    T* child(const char* name) const { return module_rig::child<T>(w, name); }
    // value() gives null for an index without a box, where operator[] would assert or read outside
    // the vector.
    QCheckBox* input(int i) const { return w->input_boxes.value(i); }
    QCheckBox* output(int i) const { return w->output_boxes.value(i); }

    QStringList texts(const QVector<QCheckBox*>& boxes) const
    {
        QStringList out;
        for (auto* b : boxes)
            out << b->text();
        return out;
    }

    // Requests whose answers the line loses are counted too. sim.clear_log() starts the count
    // again from zero, so tests call it just before the part they measure.
    int code_count(uint8_t code) const { return r.sim.count_requests(io_index, code); }
};

// A module object without a page, fed record by record.
struct bare_io : CKTQ_io
{
    bare_io(uint16_t type, link_context* l, uint8_t i) : CKTQ_io(type, l, i, nullptr) {}
    // There are no widgets to bring up to date.
    void refresh_view() override {}
    void reply(uint8_t code, const QByteArray& data) { process_reply(reply_of(code, data)); }
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the test of the same name, which then runs once per row.
class tst_io_module : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }
    // Runs before each test and each data row. The counter is static and its parity decides on
    // which poll a module asks, so a value left by an earlier test would shift the expected tick
    // numbers.
    void init() { CKTQ_io::fetch_counter = 0; }

    void form();
    void counts_every_second_poll();
    void shared_counter_between_two_modules();
    void count_reply_of_wrong_length_data();
    void count_reply_of_wrong_length();
    void bitmap_lengths_data();
    void bitmap_lengths();
    void boxes_beyond_a_short_bitmap();
    void only_input_ten_checked();
    void clicking_an_output_switches_it();
    void refused_switch_falls_back();
    void refresh_sends_nothing();
    void clicking_an_input_sends_nothing();
    void not_shown_asks_nothing();
    void rebuild_after_count_change();
    void count_request_that_does_not_fit();
    void unanswered_counts_end();
    void counts_answer_lost_once();
    void counts_copy_changes_nothing_data();
    void counts_copy_changes_nothing();
    void counts_asked_again_when_shown_again();
    void state_button_and_texts();
    void state_reply_of_one_byte_only();
    void acknowledgement_faults_data();
    void acknowledgement_faults();
    void unsolicited_acknowledgements_log_nothing();
    void restored_link_asks_the_counts_again();
    void load_asks_no_counts_again();
};

// No tick has run, so the texts are those of a module whose state has not been read yet, which is
// shown as switched off.
void tst_io_module::form()
{
    io_fixture f;
    QWidget* w = f.w;
    QCOMPARE(w->objectName(), QStringLiteral("module_io_wnd"));
    QCOMPARE(f.w->get_name(), QStringLiteral("Входы/Выходы"));
    QCOMPARE(module_rig::child<QLabel>(w, "IO_port_StateTxt")->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(module_rig::child<QPushButton>(w, "IO_port_StateChange_Btn")->text(), QStringLiteral("Включить"));
    auto* group = module_rig::child<QGroupBox>(w, "IO_port_mode_GpBx");
    QCOMPARE(group->title(), QStringLiteral("Состояние входов/выходов:"));
    QCOMPARE(group->geometry(), QRect(20, 60, 681, 101));
    // Looked up from the group and not from the page, so the labels must also lie inside the
    // group.
    QCOMPARE(module_rig::child<QLabel>(group, "label_11")->text(), QStringLiteral("Входы:"));
    QCOMPARE(module_rig::child<QLabel>(group, "label_12")->text(), QStringLiteral("Выходы:"));
    QVERIFY(module_rig::child<QHBoxLayout>(w, "IO_port_inputs_LO"));
    QVERIFY(module_rig::child<QHBoxLayout>(w, "IO_port_outputs_LO"));
    QCOMPARE(module_rig::child<QWidget>(group, "horizontalLayoutWidget_2")->geometry(), QRect(100, 60, 551, 21));
}

// The counts on every second poll of the shared counter: fed by hand, the
// first ask goes on the second poll; through the tick with every answer
// lost, the line shows each loss two polls after its ask, and each re-ask
// waits a poll longer than the one before, over five.
void tst_io_module::counts_every_second_poll()
{
    link_context link;
    device_record dev;
    link.device = &dev;
    link.reset_tx();
    bare_io m(0x0C03, &link, io_index);
    // A state reply of one zero byte switches the module on. Without it the module would stay off
    // and ask for nothing.
    m.reply(3, QByteArray(1, '\0'));
    QVERIFY(m.settings_fetch.needed);
    QVector<int> asked;
    QByteArray packet;
    for (int poll = 0; poll < 7; ++poll) {
        // Emptied before each poll, so that whatever the buffer holds afterwards was put there by
        // this poll. One byte is there even when nothing was asked, hence the test for a length
        // over 1.
        link.reset_tx();
        m.poll();
        const bool sent = link.tx_packet.get_length() > 1;
        asked << int(sent);
        if (sent)
            packet = QByteArray(reinterpret_cast<const char*>(link.tx_buffer), link.tx_packet.get_length());
    }
    // The counter starts even; not asked again while its answer may come.
    QCOMPARE(asked, (QVector<int>{0, 1, 0, 0, 0, 0, 0}));
    // After the leading byte comes one record: length 3, counting itself, then module 1, then code
    // 0x18, which is 24. A request for the counts carries no data.
    QCOMPARE(packet, hex("01 03 01 18"));

    io_fixture f;
    f.r.sim.faults.add_line_fault({io_index, 24, line_mode::lost});
    QVector<int> at;
    for (int t = 0; t < 30; ++t) {
        // A tick on which the count of requests grew is a tick that asked; the gaps between such
        // ticks are compared below.
        const int before = f.code_count(24);
        f.r.tick();
        if (f.code_count(24) > before)
            at << t;
    }
    QVector<int> gaps;
    // Six gaps need seven asks. The expected gaps add up to 24 ticks, so the 30 ticks above hold
    // them if the first ask goes by tick 5.
    for (int i = 1; i < at.size() && i <= 6; ++i)
        gaps << at[i] - at[i - 1];
    QCOMPARE(gaps, (QVector<int>{3, 3, 4, 5, 6, 3}));
}

void tst_io_module::shared_counter_between_two_modules()
{
    link_context link;
    device_record dev;
    link.device = &dev;
    bare_io a(0x0C03, &link, 1);
    bare_io b(0x0C03, &link, 2);
    // Both modules are switched on, so both want their counts from the first tick.
    a.reply(3, QByteArray(1, '\0'));
    b.reply(3, QByteArray(1, '\0'));
    CKTQ_io::fetch_counter = 1;

    // Polled first on an odd counter, a asks; b takes the next turn while a
    // waits, and never do both ask in one tick. Bare polls show no line
    // order: both then wait for their answers, and nobody asks.
    auto tick = [&] {
        link.reset_tx();
        a.poll();
        b.poll();
        const QVector<SimRequest> recs = parse_packet(QByteArray(reinterpret_cast<const char*>(link.tx_buffer),
                                                                 link.tx_packet.get_length()));
        // Gives the number of the module that asked, 0 for nobody and -1 if two records went in
        // one tick. Both checks below fail on -1.
        return recs.size() > 1 ? -1 : recs.isEmpty() ? 0 : int(recs[0].module);
    };
    QVector<int> who;
    for (int t = 0; t < 4; ++t)
        who << tick();
    QCOMPARE(who, (QVector<int>{1, 2, 0, 0}));
    // Ends the asking of module a, so from here on any request in the buffer has to be from b.
    a.reply(24, hex("02 02"));
    // a answered, b has every turn: its lost asks asked again after the
    // answer time a's answer measured, each re-ask a poll later than the
    // one before.
    QVector<int> b_asked{1};
    // The tick numbers go on from the four ticks above, where b asked on tick 1, so the gaps in
    // b_asked can be taken across both loops.
    for (int t = 4; t < 80; ++t) {
        const int m = tick();
        QVERIFY(m == 0 || m == 2);
        if (m == 2)
            b_asked << t;
    }
    // The checks below read entries 0 to 4. A failed QVERIFY leaves the function, so a shorter
    // list is not indexed past its end.
    QVERIFY(b_asked.size() >= 5);
    QVERIFY(b_asked[1] - b_asked[0] >= read_wait);
    // Each gap is one tick longer than the one before: after a first gap of 10, the next three
    // would be 11, 12 and 13.
    for (int i = 2; i < 5; ++i)
        QCOMPARE(b_asked[i] - b_asked[i - 1], b_asked[i - 1] - b_asked[i - 2] + 1);
}

void tst_io_module::count_reply_of_wrong_length_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("one byte") << hex("04");
    QTest::newRow("three bytes") << hex("04 04 00");
    QTest::newRow("none") << QByteArray();
}

void tst_io_module::count_reply_of_wrong_length()
{
    QFETCH(QByteArray, data);
    io_fixture f;
    f.dev().blobs[QStringLiteral("counts")] = data;
    f.r.ticks(20);
    // A reply that is not two bytes long leaves the counts unknown. Without them the bitmap
    // lengths are unknown as well, so no inputs are asked for.
    QVERIFY(f.w->settings_fetch.needed);
    QVERIFY(!f.w->bitmaps_made);
    QCOMPARE(f.code_count(22), 0);
    // Asked again, spaced a poll more each time, without a log line for the drop.
    QVERIFY(f.code_count(24) >= 4);
    QVERIFY(!f.r.log_lines().contains(QStringLiteral("2 Входы/Выходы:  число входов/выходов установлено")));
    // At least four requests went out, yet there is one line: the text belongs to the series of
    // asks and not to each request.
    QCOMPARE(f.r.take_logs(), QStringList{"0 Входы/Выходы:  запрос количества входов/выходов устройства"});

    // Two bytes are taken, with their text.
    f.dev().blobs[QStringLiteral("counts")] = hex("04 04");
    QVERIFY(f.bring_up());
    QCOMPARE(f.r.take_logs(), QStringList{"2 Входы/Выходы:  число входов/выходов установлено"});
}

// The rows for 1.0 and 1.1 expect two bytes whatever the count, so 20 outputs have only 16 bits.
// From 1.2 on the expected length is the count divided by 8 and rounded up: 0 gives 0, 8 gives 1,
// 9 gives 2, 17 gives 3 and 255 gives 32.
void tst_io_module::bitmap_lengths_data()
{
    QTest::addColumn<uint16_t>("type");
    QTest::addColumn<int>("n_in");
    QTest::addColumn<int>("n_out");
    QTest::addColumn<int>("in_len");
    QTest::addColumn<int>("out_len");
    QTest::newRow("1.1, 3 inputs, 20 outputs") << uint16_t(0x0B03) << 3 << 20 << 2 << 2;
    QTest::newRow("1.0, no signals") << uint16_t(0x0A03) << 0 << 0 << 2 << 2;
    QTest::newRow("1.2, 9 inputs, 0 outputs") << uint16_t(0x0C03) << 9 << 0 << 2 << 0;
    QTest::newRow("1.2, 8 inputs, 17 outputs") << uint16_t(0x0C03) << 8 << 17 << 1 << 3;
    QTest::newRow("2.5, 255 inputs, 1 output") << uint16_t(0x1903) << 255 << 1 << 32 << 1;
}

void tst_io_module::bitmap_lengths()
{
    QFETCH(uint16_t, type);
    QFETCH(int, n_in);
    QFETCH(int, n_out);
    QFETCH(int, in_len);
    QFETCH(int, out_len);

    link_context link;
    bare_io m(type, &link, io_index);
    // The module has not been switched on and has not asked, but it still needs its counts, so it
    // takes them. Both bitmaps then get their length and start as zeros.
    m.reply(24, QByteArray(1, char(n_in)) + QByteArray(1, char(n_out)));
    QVERIFY(!m.settings_fetch.needed);
    QCOMPARE(m.input_states, QByteArray(in_len, '\0'));
    QCOMPARE(m.output_states, QByteArray(out_len, '\0'));

    // Only a reply of the bitmap's own length is taken.
    for (int len : {in_len - 1, in_len + 1}) {
        // For a bitmap of no bytes the shorter length would be -1. For a bitmap of one byte it is
        // 0, which tests an empty reply.
        if (len < 0)
            continue;
        m.reply(22, QByteArray(len, char(0xFF)));
        QCOMPARE(m.input_states, QByteArray(in_len, '\0'));
    }
    m.reply(22, QByteArray(in_len, char(0x5A)));
    QCOMPARE(m.input_states, QByteArray(in_len, char(0x5A)));
    // Code 21 carries the outputs and 22 the inputs. The inputs were filled just above, so zeros
    // here also show that their replies leave the outputs alone.
    m.reply(21, QByteArray(out_len + 1, char(0xFF)));
    QCOMPARE(m.output_states, QByteArray(out_len, '\0'));
    m.reply(21, QByteArray(out_len, char(0x33)));
    QCOMPARE(m.output_states, QByteArray(out_len, char(0x33)));
}

void tst_io_module::boxes_beyond_a_short_bitmap()
{
    // 0x14 is 20 inputs, but this type has a two-byte bitmap. Inputs 0 to 15 have a bit; boxes 16
    // to 19 have none and must stay unchecked and disabled, even with all the bits set.
    io_fixture f(0x0B03, hex("14 03"));
    f.set_inputs(hex("ff ff"));
    QVERIFY(f.bring_up());
    QCOMPARE(f.w->input_boxes.size(), 20);
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(f.input(i)->isChecked(), i < 16);
        QCOMPARE(f.input(i)->isEnabled(), i < 16);
    }
    for (int i = 0; i < 3; ++i)
        QVERIFY(f.output(i)->isEnabled());
}

void tst_io_module::only_input_ten_checked()
{
    io_fixture f(0x0C03, hex("10 04"));
    // Bits count from the lowest one of the first byte. The second byte is 0x04, so its bit 2 is
    // set, which is input 8 + 2 = 10.
    f.set_inputs(hex("00 04"));
    QVERIFY(f.bring_up());
    QCOMPARE(f.texts(f.w->input_boxes),
             QString("0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15").split(' '));
    for (int i = 0; i < 16; ++i)
        QCOMPARE(f.input(i)->isChecked(), i == 10);
}

void tst_io_module::clicking_an_output_switches_it()
{
    io_fixture f(0x0C03, hex("02 08"));
    QVERIFY(f.bring_up());
    QCheckBox* box = f.output(5);
    QVERIFY(box && !box->isChecked());
    f.r.take_logs();
    f.r.sim.clear_log();

    f.click(box);
    // The box changes at the click, before anything is sent. The request goes with the next tick,
    // and the tick after that shows what the device holds.
    QVERIFY(box->isChecked());
    f.r.tick();
    // The record reads length 5, module 1, code 0x17, which is 23, then output 5 and the value 1
    // for on.
    QVERIFY(f.r.sim.packets.last().contains(hex("05 01 17 05 01")));
    f.r.tick();
    QVERIFY(f.output(5)->isChecked());
    // 0x20 is bit 5 alone: the device switched this output and no other.
    QCOMPARE(f.dev().blobs[QStringLiteral("outputs")], hex("20"));
    // The digit before each text is the log level: 0 for a request that was queued, 2 for success
    // and, in other tests, 3 for a failure or a refusal.
    QCOMPARE(f.r.take_logs(), (QStringList{"0 Входы/Выходы:  запрос выполнения команды...",
                                           "2 Входы/Выходы:  выходной сигнал установлен"}));

    f.click(f.output(5));
    f.r.tick();
    QVERIFY(f.r.sim.packets.last().contains(hex("05 01 17 05 00")));
    f.r.tick();
    QVERIFY(!f.output(5)->isChecked());
    // Two clicks make two requests. The bitmap refreshes in between set the same box and must not
    // add any.
    QCOMPARE(f.r.sim.requests_with_code(23).size(), 2);
}

void tst_io_module::refused_switch_falls_back()
{
    io_fixture f(0x0C03, hex("02 08"));
    QVERIFY(f.bring_up());
    f.r.sim.faults.refuse_codes.insert(23);
    f.r.take_logs();
    f.click(f.output(2));
    // The box shows the wish of the user until the refusal is known; two ticks later it shows the
    // state of the device again.
    QVERIFY(f.output(2)->isChecked());
    f.r.ticks(2);
    QVERIFY(!f.output(2)->isChecked());
    QVERIFY(f.r.take_logs().contains(QStringLiteral("3 Входы/Выходы:  в установке выходного сигнала отказано")));
}

void tst_io_module::refresh_sends_nothing()
{
    io_fixture f(0x0C03, hex("08 08"));
    QVERIFY(f.bring_up());
    // 0xa5 is 1010 0101, so output 0 is on and output 1 off. 0x3c is 0011 1100, so input 2 is on.
    f.set_outputs(hex("a5"));
    f.set_inputs(hex("3c"));
    f.r.ticks(3);
    QCOMPARE(f.output(0)->isChecked(), true);
    QCOMPARE(f.output(1)->isChecked(), false);
    QCOMPARE(f.input(2)->isChecked(), true);
    f.set_outputs(hex("00"));
    f.r.ticks(3);
    QCOMPARE(f.output(0)->isChecked(), false);
    // The boxes went on and off from code. If such a change counted as a click, each refresh would
    // send a switch request back to the device.
    QCOMPARE(f.code_count(23), 0);
}

void tst_io_module::clicking_an_input_sends_nothing()
{
    io_fixture f(0x0C03, hex("04 04"));
    QVERIFY(f.bring_up());
    f.r.take_logs();
    f.click(f.input(3));
    // The click does toggle the box, as inputs are ordinary check boxes. The next bitmap read puts
    // back the state from the device, without a request or a log line.
    QVERIFY(f.input(3)->isChecked());
    f.r.ticks(2);
    QVERIFY(!f.input(3)->isChecked());
    QCOMPARE(f.code_count(23), 0);
    QCOMPARE(f.r.take_logs(), QStringList());
}

void tst_io_module::not_shown_asks_nothing()
{
    io_fixture f;
    QVERIFY(f.bring_up());
    // The module stays switched on with its counts known, so being off the screen is the only
    // thing that stops the bitmap requests.
    f.r.device.current_module = 0;
    f.r.sim.clear_log();
    f.r.ticks(5);
    QCOMPARE(f.code_count(21), 0);
    QCOMPARE(f.code_count(22), 0);
    f.r.device.current_module = io_index;
    f.r.ticks(1);
    QCOMPARE(f.code_count(22), 1);
    QCOMPARE(f.code_count(21), 1);
    // Inputs first, then outputs.
    const QVector<SimRequest> last = parse_packet(f.r.sim.packets.last());
    // Counted from the end, since other records may stand before these two in the packet.
    QCOMPARE(int(last[last.size() - 2].code), 22);
    QCOMPARE(int(last.last().code), 21);
}

void tst_io_module::rebuild_after_count_change()
{
    io_fixture f(0x0C03, hex("04 04"));
    QVERIFY(f.bring_up());
    QCOMPARE(f.w->input_boxes.size(), 4);
    // A QPointer turns null when its object is deleted, which lets the test prove further down
    // that the old box and wrapper are gone and not just hidden.
    QPointer<QCheckBox> old_input = f.input(0);
    QPointer<checkbox_wrapper> old_wrapper = f.w->output_wrappers.value(0);

    // The module is switched off first, because counts that come unasked are ignored. Switching it
    // on again is what makes it ask for the new ones.
    f.dev().state = 1;
    f.r.ticks(3);
    QVERIFY(!f.child<QGroupBox>("IO_port_mode_GpBx")->isEnabled());
    f.dev().blobs[QStringLiteral("counts")] = hex("06 02");
    f.dev().blobs.remove(QStringLiteral("inputs"));
    f.dev().blobs.remove(QStringLiteral("outputs"));
    f.dev().state = 0;
    QVERIFY(f.bring_up());

    QCOMPARE(f.texts(f.w->input_boxes), QString("0 1 2 3 4 5").split(' '));
    QCOMPARE(f.texts(f.w->output_boxes), QString("0 1").split(' '));
    QCOMPARE(f.w->output_wrappers.size(), 2);
    QCOMPARE(f.w->output_wrappers[1]->checkbox_id, 1);
    QVERIFY(old_input.isNull());
    QVERIFY(old_wrapper.isNull());
    auto* layout = f.child<QHBoxLayout>("IO_port_inputs_LO");
    // Six items for six inputs: the four old boxes have left the layout.
    QCOMPARE(layout->count(), 6);

    // The new boxes are wired: output 1 switches output 1.
    f.click(f.output(1));
    f.r.tick();
    QVERIFY(f.r.sim.packets.last().contains(hex("05 01 17 01 01")));
}

void tst_io_module::count_request_that_does_not_fit()
{
    link_context link;
    device_record dev;
    link.device = &dev;
    bare_io m(0x0C03, &link, io_index);
    m.reply(3, QByteArray(1, '\0'));
    system_log.clear();
    CKTQ_io::fetch_counter = 1;
    // The tick's own state and mode requests, then another module's taking
    // the rest; the next packet is full already.
    fill_after_own_requests(link, io_index);
    const QByteArray before(reinterpret_cast<const char*>(link.tx_buffer), link.tx_packet.get_length());
    QCOMPARE(before.size(), int(link.tx_packet.get_capacity()));
    // The poll falls on an asking turn, but the packet is full. The request must then leave no
    // trace: the bytes stay the same, nothing is carried over to a later packet and no text is
    // logged.
    m.poll();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(link.tx_buffer), link.tx_packet.get_length()), before);
    QCOMPARE(link.queue.carried_count(), 0);
    log_entry e;
    QVERIFY(!system_log.take(e));

    link.reset_tx();
    // The poll above used the counter, so it is set back to an odd value to give the module an
    // asking turn at once. Now the request fits, and its text appears.
    CKTQ_io::fetch_counter = 1;
    m.poll();
    QVERIFY(system_log.take(e));
    QCOMPARE(e.text, QStringLiteral("Входы/Выходы:  запрос количества входов/выходов устройства"));
    QCOMPARE(e.level, uint32_t(LOG_QUEUED));
}

// Counts the device never gives: asked, logged once, given up with the
// failure text; the state button (off, then on) starts a new series.
void tst_io_module::unanswered_counts_end()
{
    io_fixture f;
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({24}));
    // Long enough for the whole series of asks to run out, so the list of two texts also shows
    // that neither is repeated.
    f.r.ticks(300);
    const QString asked = QStringLiteral("0 Входы/Выходы:  запрос количества входов/выходов устройства");
    const QString failed = QStringLiteral("3 Входы/Выходы:  не удалось получить параметры модуля");
    QCOMPARE(f.r.take_logs(), (QStringList{asked, failed}));
    const int tries = f.code_count(24);
    QVERIFY(tries >= 20);
    f.r.ticks(100);
    QCOMPARE(f.code_count(24), tries);
    QVERIFY(f.r.take_logs().isEmpty());

    auto* button = f.child<QPushButton>("IO_port_StateChange_Btn");
    f.r.sim.faults.remove_line_fault(unheard);
    f.click(button);
    // Gives the switch-off time to be sent, answered and shown, so that the second click means
    // switch on.
    f.r.ticks(3);
    f.click(button);
    QVERIFY(f.bring_up());
    QCOMPARE(f.r.take_logs().count(asked), 1);
    QVERIFY(f.code_count(24) > tries);
    QVERIFY(f.w->bitmaps_made);
}

// A lost answer is asked again at the next paced turn, without a second text.
void tst_io_module::counts_answer_lost_once()
{
    io_fixture f;
    // The first request with code 24 gets no answer, the second one does.
    f.r.sim.faults.reply_on_attempt[24] = 2;
    QVERIFY(f.bring_up());
    QCOMPARE(f.code_count(24), 2);
    QVector<int> at;
    // Finds the packets that carry a request for the counts. With one packet per tick, the
    // distance between two indexes is a number of ticks.
    for (int i = 0; i < f.r.sim.packets.size(); ++i)
        for (const auto& rec : parse_packet(f.r.sim.packets[i]))
            if (rec.code == 24)
                at << i;
    // Known lost two polls after its ask, asked at the paced turn after that.
    QCOMPARE(at[1] - at[0], 3);
    QCOMPARE(f.r.take_logs(), (QStringList{"0 Входы/Выходы:  запрос количества входов/выходов устройства",
                                           "2 Входы/Выходы:  число входов/выходов установлено"}));
}

void tst_io_module::counts_copy_changes_nothing_data()
{
    QTest::addColumn<QByteArray>("copy");
    QTest::newRow("the same counts") << hex("04 04");
    QTest::newRow("other counts") << hex("06 02");
}

// Counts that come when nothing asks for them neither rebuild the boxes nor
// clear the states shown nor log.
void tst_io_module::counts_copy_changes_nothing()
{
    QFETCH(QByteArray, copy);
    io_fixture f;
    f.set_inputs(hex("05"));
    QVERIFY(f.bring_up());
    QPointer<QCheckBox> first = f.input(0);
    f.r.take_logs();
    bool once = true;
    f.r.transport.rewrite = [&once, copy](QVector<SimRequest>& records) {
        // Puts one extra counts record in front of the first batch of answers only. The check of
        // once below makes sure that it was really delivered.
        if (once)
            records.prepend(SimRequest{io_index, 24, copy});
        once = false;
    };
    f.r.sim.clear_log();
    f.r.ticks(3);
    QVERIFY(!once);
    QCOMPARE(int(f.w->n_inputs), 4);
    QCOMPARE(int(f.w->n_outputs), 4);
    // 0x05 has bits 0 and 2 set. Rebuilding for new counts would start the bitmap as zeros again,
    // so the kept value shows that nothing was rebuilt.
    QCOMPARE(f.w->input_states, hex("05"));
    QCOMPARE(f.w->input_boxes.size(), 4);
    QCOMPARE(f.input(0), first.data());
    QVERIFY(f.input(0)->isChecked());
    QCOMPARE(f.code_count(24), 0);
    QCOMPARE(f.r.take_logs(), QStringList());
}

// Counts that gave up are asked again, a new series with its one text, when
// the page is shown after another page.
void tst_io_module::counts_asked_again_when_shown_again()
{
    io_fixture f;
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({24}));
    const QString asked = QStringLiteral("0 Входы/Выходы:  запрос количества входов/выходов устройства");
    const QString failed = QStringLiteral("3 Входы/Выходы:  не удалось получить параметры модуля");
    // Stops on the tick that logs the failure, so the number of asks read next is that of one
    // complete series.
    for (int i = 0; i < 300 && !f.r.log_lines().contains(failed); ++i)
        f.r.tick();
    QCOMPARE(f.r.take_logs(), (QStringList{asked, failed}));
    const int tries = f.code_count(24);
    QCOMPARE(tries, most_sends);
    f.r.sim.faults.remove_line_fault(unheard);
    // The device would answer now, yet nothing is asked: a series that gave up does not start
    // again by itself.
    f.r.ticks(20);
    QCOMPARE(f.code_count(24), tries);

    f.r.show_again(io_index);
    QVERIFY(f.bring_up());
    // One more request is enough, as the device answers again.
    QCOMPARE(f.code_count(24), tries + 1);
    QCOMPARE(f.r.take_logs(), (QStringList{asked, "2 Входы/Выходы:  число входов/выходов установлено"}));
    QCOMPARE(f.w->input_boxes.size(), 4);
}

void tst_io_module::state_button_and_texts()
{
    io_fixture f;
    auto* text = f.child<QLabel>("IO_port_StateTxt");
    auto* button = f.child<QPushButton>("IO_port_StateChange_Btn");
    QVERIFY(f.bring_up());
    QCOMPARE(text->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(button->text(), QStringLiteral("Выключить"));
    f.r.sim.clear_log();
    f.click(button);
    f.r.ticks(3);
    // Code 4 carries the wanted state in one byte: 01 switches off and 00, sent by the second
    // click, switches on.
    QCOMPARE(f.r.sent(io_index, 4), (QVector<QByteArray>{hex("01")}));
    QCOMPARE(text->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(button->text(), QStringLiteral("Включить"));
    QVERIFY(!f.child<QGroupBox>("IO_port_mode_GpBx")->isEnabled());
    // Switched off: no requests of its own.
    f.r.sim.clear_log();
    f.r.ticks(4);
    QCOMPARE(f.code_count(24) + f.code_count(22) + f.code_count(21), 0);
    f.click(button);
    f.r.ticks(1);
    QCOMPARE(f.r.sent(io_index, 4), (QVector<QByteArray>{hex("00")}));
}

void tst_io_module::state_reply_of_one_byte_only()
{
    io_fixture f;
    // The device is on, but its state replies are made two bytes long. They are dropped, so the
    // module keeps its starting state, off, and does not ask for counts.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == io_index && rec.code == 3)
                rec.data.append('\0');
    };
    f.r.ticks(8);
    QCOMPARE(int(f.w->get_state()), 1);
    QCOMPARE(f.code_count(24), 0);
    f.r.transport.rewrite = nullptr;
    QVERIFY(f.bring_up());
    // Switched on: a two-byte "off" does not switch it off.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == io_index && rec.code == 3)
                rec.data = hex("01 00");
    };
    f.r.ticks(4);
    QCOMPARE(int(f.w->get_state()), 0);
    QVERIFY(f.child<QGroupBox>("IO_port_mode_GpBx")->isEnabled());
}

void tst_io_module::acknowledgement_faults_data()
{
    ack_fault_rows({
        {"IO_port_StateChange_Btn", 4, "состояние изменено"},
        {"output 3", 23, "выходной сигнал установлен"},
    });
}

// A switch or a state change whose acknowledgement the line loses (and
// brings late) or brings twice ends with one text.
void tst_io_module::acknowledgement_faults()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, success);
    QFETCH(int, mode);
    io_fixture f(0x0C03, hex("02 08"));
    QVERIFY(f.bring_up());
    // "output 3" is a label for the row and not a widget name, so that box is found by its index.
    // It exists only after bring_up(), because the counts create the boxes.
    QWidget* target = button == QLatin1String("output 3")
                          ? static_cast<QWidget*>(f.output(3))
                          : f.child<QPushButton>(qPrintable(button));
    QVERIFY(target);
    press_with_ack_fault(f.r, io_index, uint8_t(code), ack_faults::mode(mode), QStringLiteral("Входы/Выходы"),
                         success, [&f, target] { f.click(target); });
    // The request goes out once, even when its acknowledgement is lost.
    QCOMPARE(f.code_count(uint8_t(code)), 1);
}

void tst_io_module::unsolicited_acknowledgements_log_nothing()
{
    link_context link;
    bare_io m(0x0C03, &link, io_index);
    system_log.clear();
    // Nothing was switched or requested, so no acknowledgement is awaited and both answers to each
    // code must pass without a text.
    for (uint8_t code : {uint8_t(4), uint8_t(23)})
        for (const char* data : {"F0", "00"})
            m.reply(code, hex(data));
    log_entry e;
    QVERIFY(!system_log.take(e));
}

// After a restored link the counts are asked again, logged once, and the
// boxes follow the device's new counts.
void tst_io_module::restored_link_asks_the_counts_again()
{
    io_fixture f(0x0C03, hex("02 08"));
    QVERIFY(f.bring_up());
    f.r.take_logs();
    f.r.sim.clear_log();
    // The device changes its counts while the link is still up. The page learns of it only because
    // the restored link makes it ask again.
    f.dev().blobs[QStringLiteral("counts")] = hex("03 05");
    QVERIFY(lose_and_restore_link(f.r));
    f.r.ticks(6);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(QStringLiteral("0 Входы/Выходы:  запрос количества входов/выходов устройства")), 1);
    QCOMPARE(logs.count(QStringLiteral("2 Входы/Выходы:  число входов/выходов установлено")), 1);
    QCOMPARE(int(f.w->n_inputs), 3);
    QCOMPARE(int(f.w->n_outputs), 5);
    QCOMPARE(f.w->output_boxes.size(), 5);
    // Building new boxes and filling them from the bitmap must not send any switch request.
    QCOMPARE(f.code_count(23), 0);
}

// "Загрузить" loads the device's stored settings; its counts are not
// settings: nothing is asked again and the boxes stay.
void tst_io_module::load_asks_no_counts_again()
{
    io_fixture f(0x0C03, hex("02 08"));
    QVERIFY(f.bring_up());
    f.r.take_logs();
    f.r.sim.clear_log();
    f.r.device.settings_reloaded_all();
    f.r.ticks(6);
    QCOMPARE(f.code_count(24), 0);
    QCOMPARE(f.r.take_logs(), QStringList());
    QVERIFY(!f.w->settings_fetch.needed);
    QCOMPARE(f.w->output_boxes.size(), 8);
    // The inputs are still being read, so the absence of a counts request above does not come from
    // a module that stopped polling.
    QVERIFY(f.code_count(22) > 0);
}

QTEST_MAIN(tst_io_module)
#include "tst_io_module.moc"
