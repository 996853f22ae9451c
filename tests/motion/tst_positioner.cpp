/*
 * Runs the positioner page and its stop-zone page against a simulated device, then compares the
 * packets sent, the log lines and the widget texts with what is expected. positioner_fixture
 * builds the device and the page; bring_up() ticks until the module is on and its settings are
 * read, and to_page() then turns to an option page. A test sets device values through dev(), adds
 * faults through the simulator or the transport's rewrite hook, and lets ticks carry requests out
 * and answers back. The poll counters are static, so init() zeroes them; the tests that name exact
 * ticks depend on that.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtEndian>

#include <utility>

#include "module_rig.h"
#include "ask_timing.h"
#include "ack_faults.h"
#include "framework/CKTQ_dummy.h"
#include "modules/motion/module_positioner_wnd.h"
#include "modules/motion/submodule_positioner_discrete_wnd.h"
#include "operator_edit.h"
#include "warning_guard.h"
#include "widgets/wide_spin_box.h"

using __ktq_m_positioner::CKTQ_positioner;
using __ktq_sm_positioner_discrete::CKTQ_sm_positioner_discrete;

namespace {

// The system module is added first and takes index 0, so the positioner added after it is 1. The
// same number picks the simulated device, filters its requests and selects the page to show.
constexpr uint8_t pos_index = 1;

// Builds the 28-byte settings block in the device's little-endian layout. The three arguments are
// the fields the tests vary; the rest are fixed and differ enough from each other that two swapped
// fields would show. For example, a tolerance of 55 starts the block with 37 00 00 00, and a
// timeout of 1234 puts D2 04 at offset 16.
QByteArray block28(uint32_t tolerance, uint16_t backlash_timeout, uint8_t action1 = 0)
{
    char b[28] = {};
    qToLittleEndian<quint32>(tolerance, b);
    qToLittleEndian<quint16>(7, b + 4);      // backlash speed
    qToLittleEndian<quint16>(600, b + 6);    // max speed
    qToLittleEndian<quint16>(300, b + 8);    // manual speed
    qToLittleEndian<quint16>(4, b + 10);     // stop detect range
    qToLittleEndian<quint16>(250, b + 12);   // stop detect time
    qToLittleEndian<quint16>(9, b + 14);     // sensor error series
    qToLittleEndian<quint16>(backlash_timeout, b + 16);
    // Two reference steps of four bytes follow: action, capture, then a 16-bit speed. Step 1 is at
    // 18 with speed 120 and step 2 at 22 with speed 80. Byte 26 is the backlash check box and byte
    // 27 the axis select one, so here the first shows cleared and the second ticked.
    b[18] = char(action1);
    b[19] = 1;
    qToLittleEndian<quint16>(120, b + 20);
    b[22] = 1;
    b[23] = 2;
    qToLittleEndian<quint16>(80, b + 24);
    b[26] = 0;
    b[27] = 1;
    return QByteArray(b, sizeof(b));
}

// Packs four stop zones as signed 32-bit little-endian numbers, zone i at offset 4 * i, 16 bytes
// in all. A zone may be negative: -5 becomes FB FF FF FF.
QByteArray zones(int32_t z0, int32_t z1, int32_t z2, int32_t z3)
{
    QByteArray b(16, '\0');
    const int32_t v[4] = {z0, z1, z2, z3};
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<qint32>(v[i], b.data() + 4 * i);
    return b;
}

// A device with the system module and a positioner (index 1), the page made
// as the factory makes it, and the positioner shown.
struct positioner_fixture
{
    module_rig r;
    module_positioner_wnd* w = nullptr;
    // Kept in the order of the constructor's list, so the position here is also the mode number
    // the device reports for that submodule.
    QVector<__ktq_submodule::CKTQ_submodule_interface*> subs;

    // The device is filled in before any page exists, so the first tick already finds settings to
    // read. By default there is one discrete submodule and the positioner is on screen; with shown
    // false the system module's page is shown instead.
    explicit positioner_fixture(QVector<uint16_t> submodules = {0x0100}, bool shown = true)
    {
        r.sim.add_system_module();
        r.sim.add_module(0x0A06, submodules);
        r.sim.modules[pos_index].settings = block28(55, 1234);
        // The system module has no page object here, but its place must still be taken, or the
        // positioner would be registered at 0 and no longer match pos_index.
        r.add<__ktq_module::CKTQ_module_interface>(nullptr);
        w = r.add(new module_positioner_wnd(nullptr, 0x0A06, &r.link, pos_index, r.device.user_data));
        for (uint16_t t : submodules) {
            __ktq_submodule::CKTQ_submodule_interface* s;
            // The low byte of the type decides: 0x0100 & 0xFF is 0 and gives the discrete page,
            // while 0x0107 leaves 7 and gives a placeholder, which has a name and a mode number
            // but no page.
            if ((t & 0xFF) == 0)
                s = new submodule_positioner_discrete_wnd(nullptr, t, &r.link, pos_index, nullptr);
            else
                s = new __ktq_sm_dummy::CKTQ_submodule_dummy(t, &r.link, pos_index, nullptr);
            subs.append(s);
            w->add_submodule(s);
        }
        r.show(shown ? pos_index : 0);
    }

    template <class T>
    T* child(const char* name) const { return module_rig::child<T>(w, name); }
    QString text(const char* label) const { return child<QLabel>(label)->text(); }
    void click(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    SimModule& dev() { return r.sim.modules[pos_index]; }
    // Gives null when submodule i is a placeholder, so callers must pass the index of a discrete
    // one. The index has to be within the list given to the constructor.
    submodule_positioner_discrete_wnd* discrete(int i = 0) const
    {
        return dynamic_cast<submodule_positioner_discrete_wnd*>(subs[i]);
    }

    // Codes of the records for the positioner, one list per packet sent.
    QVector<QVector<int>> codes_by_packet() const
    {
        // Codes 3 and 5, the state and mode polls, are left out because they would blur the counts
        // of the other requests. A packet with nothing else in it still adds an empty list, so a
        // position in the result is the number of the packet, and tests can read the gaps between
        // requests from it.
        QVector<QVector<int>> out;
        for (const QByteArray& p : r.transport.sent) {
            QVector<int> codes;
            for (const SimRequest& q : parse_packet(p))
                if (q.module == pos_index && q.code != 3 && q.code != 5)
                    codes << q.code;
            out << codes;
        }
        return out;
    }

    // Switched on, settings read.
    void bring_up()
    {
        for (int i = 0; i < 10 && (w->get_state() != 0 || w->settings_fetch.needed); ++i)
            r.tick();
        QVERIFY(w->get_state() == 0);
        QCOMPARE(int(w->settings_fetch.needed), 0);
    }

    // Page 0 is control, 1 the module settings and 2 the submodule settings. The only way there is
    // the switch button, which is disabled while the module is off, so call this after bring_up();
    // otherwise the clicks do nothing and the loop never ends. The closing tick lets the new page
    // refresh.
    void to_page(int page)
    {
        auto* stack = child<QStackedWidget>("Positioner_OptionField_StkWdg");
        while (stack->currentIndex() != page)
            click("Positioner_OptionFieldSwitch_Btn");
        r.tick();
    }
};

// The positioner's own block, or its stop zones.
void block_rows()
{
    QTest::addColumn<bool>("submodule");
    QTest::newRow("positioner") << false;
    QTest::newRow("stop zones") << true;
}

} // namespace

// Qt Test runs the private slots in order and feeds each the rows of the slot with the same name
// plus _data. No fixture is kept between tests: one that needs a device builds its own, so faults
// and device values do not leak into the next.
class tst_positioner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void init()
    {
        // These counters belong to the classes and not to a page, so they would carry on from the
        // test before. The tests that expect a request in a given packet hold only when counting
        // starts at zero.
        CKTQ_positioner::settings_poll_counter = 0;
        CKTQ_positioner::status_poll_counter = 0;
        CKTQ_sm_positioner_discrete::settings_poll_counter = 0;
    }

    void never_shown_sends_nothing();
    void hidden_page_asks_no_status();
    void switch_on_fetches_settings_on_alternate_ticks_data();
    void switch_on_fetches_settings_on_alternate_ticks();
    void status_rotation_and_live_texts();
    void status_replies_of_wrong_length_are_ignored();
    void motion_commands_data();
    void motion_commands();
    void function_names_data();
    void function_names();
    void form_texts_before_first_refresh();
    void result_and_state_texts_data();
    void result_and_state_texts();
    void direction_texts_data();
    void direction_texts();
    void switched_off_keeps_texts_and_disables();
    void state_button();
    void mode_line_and_mode_button();
    void no_submodule_mode_button_sends_nothing();
    void active_page_found_by_widget();
    void page_of_inactive_submodule_never_writes();
    void settings_page_shows_its_fields();
    void settings_typed_and_written();
    void tolerance_stepped_past_int_max_data();
    void tolerance_stepped_past_int_max();
    void reference_step_without_row_keeps_byte();
    void stop_zones_fetched_after_positioner_settings();
    void stop_zones_wait_for_the_mode();
    void stop_zones_shown_exactly_and_written();
    void stop_zones_write_before_reply_and_refusal();
    void stop_zones_block_layout_data();
    void stop_zones_block_layout();
    void submodule_quiet_while_positioner_off();
    void submodule_codes_without_submodules_dropped();
    void state_and_mode_replies_of_one_byte_only();
    void made_by_discovery();
    void acknowledgement_faults_data();
    void acknowledgement_faults();
    void unsolicited_acknowledgements_log_nothing();
    void lost_settings_write_fetches_again_data() { block_rows(); }
    void lost_settings_write_fetches_again();
    void lost_refresh_asked_again_data() { block_rows(); }
    void lost_refresh_asked_again();
    void restored_link_fetches_again();
};

// The module's page is never opened, so even the state poll must stay away: the loop goes through
// the raw requests, where codes 3 and 5 are not filtered out. With no answer ever taken the state
// stays at its initial 1, off, although the simulated device is there.
void tst_positioner::never_shown_sends_nothing()
{
    positioner_fixture f({0x0100}, false);
    f.r.ticks(30);
    QCOMPARE(f.r.sim.count_requests(pos_index, 7), 0);
    for (const SimRequest& r : f.r.sim.requests)
        QVERIFY2(r.module != pos_index, qPrintable(QString::number(r.code)));
    QCOMPARE(int(f.w->get_state()), 1);
}

void tst_positioner::hidden_page_asks_no_status()
{
    positioner_fixture f;
    f.bring_up();
    f.r.ticks(2);
    // Another page shown: the positioner stays on and asks nothing of its own.
    f.r.show(0);
    // Packets up to here belong to the shown page; mid(from) looks only at those sent after the
    // switch. The state and mode polls are filtered out of the lists, so an empty list means no
    // settings, status or command request, not an empty packet.
    const int from = f.r.transport.sent.size();
    f.r.ticks(6);
    QCOMPARE(int(f.w->get_state()), 0);
    for (const auto& c : f.codes_by_packet().mid(from))
        QCOMPARE(c, QVector<int>());
    f.r.show(pos_index);
    f.r.tick();
    // One status request goes out in the first tick after the page is shown again, so no settings
    // are fetched a second time.
    QCOMPARE(f.codes_by_packet().last().size(), 1);
}

void tst_positioner::switch_on_fetches_settings_on_alternate_ticks_data()
{
    // The two lengths sit one byte either side of the right 28, so a check that accepts "at least"
    // or "at most" 28 fails on one of the rows.
    QTest::addColumn<int>("bad_length");
    QTest::newRow("27 bytes") << 27;
    QTest::newRow("29 bytes") << 29;
}

void tst_positioner::switch_on_fetches_settings_on_alternate_ticks()
{
    QFETCH(int, bad_length);
    positioner_fixture f;
    const QByteArray good = f.dev().settings;
    // For 27 the good block loses its last byte; for 29 all 28 bytes are kept and one 0x11 is
    // added. Most of the content is therefore plausible, and only the length can cause the
    // refusal.
    f.dev().settings = good.left(qMin(bad_length, 28)).leftJustified(bad_length, '\x11');

    f.r.ticks(31);
    QCOMPARE(int(f.w->get_state()), 0);
    QCOMPARE(int(f.w->settings_fetch.needed), 1);
    const auto codes = f.codes_by_packet();
    // Tick 1 asks the state; from tick 2 on the module is on and asks every second tick.
    QVector<int> with_request;
    for (int i = 0; i < codes.size(); ++i) {
        // No status request goes out while the settings are missing: the fetch comes first, and
        // the status rotation starts once the block is in.
        QVERIFY(!codes[i].contains(24) && !codes[i].contains(25) && !codes[i].contains(26) && !codes[i].contains(27));
        if (codes[i].contains(7))
            with_request << i;
    }
    // An answer of the wrong length is asked again at a turn of the fetch,
    // each re-ask a poll after the one before would have gone, over a cycle
    // of five.
    QCOMPARE(with_request, (QVector<int>{2, 5, 9, 14, 20, 27, 30}));
    const QStringList logs = f.r.take_logs();
    // Asked again and again, logged once.
    QCOMPARE(logs.count(QStringLiteral("0 Позиционер:  обновление настроек модуля...")), 1);
    QVERIFY(!logs.join('\n').contains(QStringLiteral("настройки модуля обновлены")));
    // The defaults kept: tolerance 5, speeds 1, 3, 2, standstill 2 within
    // 100, 10 sensor errors, timeout 10000, both reference steps "do
    // nothing, no capture", backlash taken up, no external axis select.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), 28),
             hex("05 00 00 00 01 00 03 00 02 00 02 00 64 00 0a 00 10 27 03 02 00 00 03 02 00 00 01 00"));

    // The next ask, four polls after the last, takes the right block.
    f.dev().settings = good;
    // The last ask was in packet 30 and the next gap is 4, so packet 34, the fourth of these
    // ticks, carries the ask. Its answer is taken in the tick after, which is why the flag is
    // still up here and down one tick later.
    f.r.ticks(4);
    QCOMPARE(int(f.w->settings_fetch.needed), 1);
    f.r.tick();
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QVERIFY(f.r.take_logs().contains(QStringLiteral("2 Позиционер:  настройки модуля обновлены")));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), 28), good);
}

void tst_positioner::status_rotation_and_live_texts()
{
    positioner_fixture f;
    f.dev().blobs["motion_state"] = QByteArray(1, char(2));
    f.dev().blobs["motion_result"] = QByteArray(1, char(4));
    f.dev().blobs["motion_direction"] = QByteArray(1, char(0));
    // The speed comes as two little-endian bytes, so 34 12 is 0x1234 and is shown as 4660. Read
    // the other way round it would be 13330.
    f.dev().blobs["motion_speed"] = QByteArray::fromHex("3412");
    f.bring_up();
    // The tick that took the settings already asks for the first live value.
    const int from = f.r.transport.sent.size() - 1;
    f.r.take_logs();
    f.r.ticks(7);
    const auto codes = f.codes_by_packet().mid(from);
    QVector<int> status;
    for (const auto& c : codes) {
        QVector<int> live;
        for (int code : c)
            if (code >= 24 && code <= 27)
                live << code;
        QCOMPARE(live.size(), 1);   // one 3-byte record per tick
        status << live[0];
    }
    // Eight packets, the one before the seven ticks included, cover the four-step rotation twice.
    // The order is 24, 25, 27, 26, not numeric. One value per tick means that a changed value can
    // take four ticks to be asked for, which is why other tests run ticks(4) before reading a
    // text.
    QCOMPARE(status, (QVector<int>{24, 25, 27, 26, 24, 25, 27, 26}));
    QCOMPARE(f.text("Positioner_Status_Txt"), QStringLiteral("Состояние: перемещение"));
    QCOMPARE(f.text("Positioner_Result_Txt"), QStringLiteral("Результат: ошибка позиционирования"));
    QCOMPARE(f.text("Positioner_MoveDirection_Txt"), QStringLiteral("Направление: влево"));
    QCOMPARE(f.text("Positioner_Speed_Txt"), QStringLiteral("Скорость: 4660"));
    // Status requests are not logged.
    for (const QString& l : f.r.take_logs())
        QVERIFY2(!l.startsWith(QLatin1String("0 Позиционер")), qPrintable(l));
}

void tst_positioner::status_replies_of_wrong_length_are_ignored()
{
    positioner_fixture f;
    f.bring_up();
    // Each answer gets a length its code must not accept: the speed, code 26, gets one byte in
    // place of two, and the one-byte values get two, none and three. Twelve ticks give each code
    // three turns.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (SimRequest& r : records) {
            if (r.code == 26) r.data = QByteArray(1, char(9));
            if (r.code == 24) r.data = QByteArray(2, char(2));
            if (r.code == 25) r.data = QByteArray();
            if (r.code == 27) r.data = QByteArray(3, char(0));
        }
    };
    f.r.ticks(12);
    // These are the values the page starts with: speed 0, stopped, result 3 (done) and direction 1
    // (right). A bad answer must leave them alone, not clear them or take its first byte.
    QCOMPARE(int(f.w->motion_speed), 0);
    QCOMPARE(int(f.w->motion_state), 0);
    QCOMPARE(int(f.w->motion_result), 3);
    QCOMPARE(int(f.w->motion_direction), 1);
}

void tst_positioner::motion_commands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("refused");

    QTest::newRow("stop") << "Positioner_StopCmd_Btn" << 23 << QByteArray()
                          << "команда остановки принята" << "в остановке отказано";
    QTest::newRow("reference") << "Positioner_RefSearchCmd_Btn" << 20 << QByteArray()
                               << "поиск референтной метки начат" << "в поиске референтной метки отказано";
    // The target is a signed 64-bit little-endian number: -999999999 is C4653601 in 32 bits, sent
    // as 01 36 65 C4, and the four ff bytes extend the sign. Extending with zeros would turn it
    // into a large positive target.
    QTest::newRow("go to") << "Positioner_GoToCmd_Btn" << 21 << QByteArray::fromHex("013665c4ffffffff")
                           << "начато перемещение в заданную координату"
                           << "в перемещении в заданную координату отказано";
    // The same eight-byte target, here 999999999 with zeros on top, followed by a 16-bit speed
    // number. Speeds are numbered from 1, so row 2 of the box goes out as 03 00.
    QTest::newRow("go to with speed")
        << "Positioner_GoToWSpeedCmd_Btn" << 22 << QByteArray::fromHex("ffc99a3b000000000300")
        << "начато перемещение в заданную координату с ограничением скорости"
        << "в перемещении в заданную координату с ограничением скорости отказано";
}

void tst_positioner::motion_commands()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(QString, accepted);
    QFETCH(QString, refused);

    for (bool refuse : {false, true}) {
        // Qt Test calls init() once per data row, but this loop builds two fixtures in one row, so
        // the second would start with the counters left by the first.
        init();
        positioner_fixture f;
        f.bring_up();
        // Both targets are set for each button, to opposite ends of the range. A button that read
        // the other one's box would send the wrong sign.
        f.child<QSpinBox>("Positioner_GoToPosition_SpnBx")->setValue(-999999999);
        f.child<QSpinBox>("Positioner_GoToWSpeedPosition_SpnBx")->setValue(999999999);
        f.child<QComboBox>("Positioner_GoToWSpeedSpeed_CmbBx")->setCurrentIndex(2);
        if (refuse)
            f.r.sim.faults.refuse_codes.insert(uint8_t(code));
        f.r.take_logs();
        f.click(button.toLatin1().constData());
        // Read before any tick: the request line is logged by the click itself, and it is the only
        // line. The outcome is logged later, when the acknowledgement has come in.
        QCOMPARE(f.r.take_logs(), QStringList{QStringLiteral("0 Позиционер:  запрос выполнения команды...")});
        f.r.ticks(2);
        // The whole list is compared, so the command has to go out exactly once, with exactly this
        // data, whether it is accepted or refused.
        QCOMPARE(f.r.sent(pos_index, uint8_t(code)), QVector<QByteArray>{data});
        // A refused command leaves the device as it was.
        QCOMPARE(f.dev().blobs.value("command"), refuse ? QByteArray() : QByteArray::number(code));
        if (code == 21 && !refuse)
            QCOMPARE(f.dev().blobs.value("target"), QByteArray("-999999999"));
        if (code == 22 && !refuse) {
            QCOMPARE(f.dev().blobs.value("target"), QByteArray("999999999"));
            QCOMPARE(f.dev().blobs.value("speed_number"), QByteArray("3"));
        }
        const QStringList logs = f.r.take_logs();
        QVERIFY2(logs.contains(refuse ? QStringLiteral("3 Позиционер:  ") + refused
                                      : QStringLiteral("2 Позиционер:  ") + accepted),
                 qPrintable(logs.join('\n')));
    }
}

void tst_positioner::function_names_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<int>("i");
    QTest::addColumn<QString>("name");
    const char* in[] = {"Зона референтной метки", "Правый концевик", "Левый концевик", "Выбор оси",
                        "Поиск референтной метки", "Ручное управление - влево", "Ручное управление - вправо"};
    // Known functions are numbered from 0 without gaps, so the position in the array is the code.
    // The extra rows take the first number past the end and one far beyond it; both must give the
    // "unknown" name and not read outside the table.
    for (int i = 0; i < 7; ++i)
        QTest::addRow("input %d", i) << true << i << QString::fromUtf8(in[i]);
    QTest::newRow("input 7") << true << 7 << "Неизвестный";
    QTest::newRow("input 200") << true << 200 << "Неизвестный";
    const char* out[] = {"Мотор включен", "Тормоз", "Направление вращения мотора", "Мотор вращается вправо",
                         "Мотор вращается влево", "Скорость 1", "Скорость 2", "Скорость 3",
                         "Ошибка позиционирования", "Выбор оси"};
    for (int i = 0; i < 10; ++i)
        QTest::addRow("output %d", i) << false << i << QString::fromUtf8(out[i]);
    QTest::newRow("output 10") << false << 10 << "Неизвестный";
    QTest::newRow("output 255") << false << 255 << "Неизвестный";
}

void tst_positioner::function_names()
{
    QFETCH(bool, input);
    QFETCH(int, i);
    QFETCH(QString, name);
    positioner_fixture f;
    // The names are asked for through the base interface, without waiting for the device: the
    // lookup depends on the number alone.
    __ktq_module::CKTQ_module_interface* m = f.w;
    QCOMPARE(input ? m->get_input_function_name(uint8_t(i)) : m->get_output_function_name(uint8_t(i)), name);
}

void tst_positioner::form_texts_before_first_refresh()
{
    positioner_fixture f;
    // No tick has run yet, so these are the form's own texts, compared letter for letter as they
    // stand. A refresh replaces those of the live labels: the speed line, for one, reads
    // "Скорость: 0" further down.
    QCOMPARE(f.text("Positioner_Speed_Txt"), QStringLiteral("Скокрость:"));
    QCOMPARE(f.text("Positioner_Mode_txt"), QStringLiteral("Текущее управление:"));
    QCOMPARE(f.child<QPushButton>("Positioner_RefSearchCmd_Btn")->text(), QStringLiteral("Поиск реферетной метки"));
    QCOMPARE(f.child<QPushButton>("Positioner_GoToWSpeedCmd_Btn")->text(),
             QStringLiteral("Переместиться в\nсо скоростью:"));
    QCOMPARE(f.child<QComboBox>("Positioner_ModeSelect_CmbBx")->count(), 1);
    QCOMPARE(f.child<QComboBox>("Positioner_ModeSelect_CmbBx")->itemText(0), QStringLiteral("Дискретный"));
    QCOMPARE(f.child<QStackedWidget>("Positioner_OptionField_StkWdg")->currentIndex(), 0);
    // Form ranges that decide what an operator can send.
    // A settings box covers its field: 16 bits, or all of an unsigned 32-bit one.
    QCOMPARE(f.child<wide_spin_box>("Positioner_Settings_Tolerance_SpnBx")->minimum(), 0LL);
    QCOMPARE(f.child<wide_spin_box>("Positioner_Settings_Tolerance_SpnBx")->maximum(), 4294967295LL);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_BacklashTimeout_SpnBx")->maximum(), 65535);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_SensErrSeries_SpnBx")->maximum(), 65535);
    QCOMPARE(f.child<QSpinBox>("Positioner_GoToPosition_SpnBx")->minimum(), -999999999);

    // First refresh of the switched-on module on page 0, before any status reply.
    f.r.ticks(2);
    QCOMPARE(int(f.w->get_state()), 0);
    QCOMPARE(f.text("Positioner_State_Txt"), QStringLiteral("Состояние: включен"));
    QCOMPARE(f.child<QPushButton>("Positioner_StateChange_Btn")->text(), QStringLiteral("Выключить"));
    QCOMPARE(f.text("Positioner_Status_Txt"), QStringLiteral("Состояние: остановлено"));
    QCOMPARE(f.text("Positioner_Result_Txt"), QStringLiteral("Результат: выполнено"));
    QCOMPARE(f.text("Positioner_MoveDirection_Txt"), QStringLiteral("Направление: вправо"));
    QCOMPARE(f.text("Positioner_Speed_Txt"), QStringLiteral("Скорость: 0"));
    QCOMPARE(f.text("Positioner_Mode_txt"), QStringLiteral("Текущее управление:: Дискретный"));
    QCOMPARE(f.child<QGroupBox>("Positioner_OptionFieldName_GpBx")->title(), QStringLiteral("Управление"));
}

void tst_positioner::result_and_state_texts_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("result_text");
    const char* texts[] = {
        "Результат: В процессе перемещения...", "Результат: В процессе поиска реф метки...",
        "Результат: В процессе ручного управления...", "Результат: выполнено",
        "Результат: ошибка позиционирования", "Результат: ошибка датчика", "Результат: наезд на концевик",
        "Результат: референтная метка не захвачена", "Результат: команда остановки",
        "Результат: движение не в том направлении", "Результат: нет движения", "Результат: внутренняя ошибка"};
    for (int i = 0; i < 12; ++i)
        QTest::addRow("result %d", i) << i << QString::fromUtf8(texts[i]);
    // There are twelve known results, 0 to 11. For an unknown one the label is left as it was, and
    // the test puts result 5 there first, hence the sensor error text in these two rows.
    QTest::newRow("result 12 keeps") << 12 << "Результат: ошибка датчика";
    QTest::newRow("result 255 keeps") << 255 << "Результат: ошибка датчика";
}

void tst_positioner::result_and_state_texts()
{
    QFETCH(int, result);
    QFETCH(QString, result_text);
    positioner_fixture f;
    f.bring_up();
    // Sets both labels to known texts through numbers 5 and 4, so that "keeps the text" can be
    // told apart from "was never written". The fields are set directly and refresh_view() is
    // called by hand, with no tick in which a status answer could overwrite them.
    f.w->motion_result = 5;
    f.w->motion_state = 4;
    f.w->refresh_view();
    QCOMPARE(f.text("Positioner_Status_Txt"), QStringLiteral("Состояние: торможение"));
    f.w->motion_result = uint8_t(result);
    // State texts run alongside: 0..4 named, 5 and above keep the text.
    const char* states[] = {"Состояние: остановлено", "Состояние: ожидание сигнала выбора оси",
                            "Состояние: перемещение", "Состояние: остановка", "Состояние: торможение"};
    // Spreads the states over the result rows: 0 to 4 take the named texts, while results 5, 6 and
    // 12 give 5, 6 and 5, the states without a text. 255 % 7 is 3, so that row pairs an unknown
    // result with a known state.
    const int s = result % 7;
    f.w->motion_state = uint8_t(s);
    f.w->refresh_view();
    QCOMPARE(f.text("Positioner_Result_Txt"), result_text);
    QCOMPARE(f.text("Positioner_Status_Txt"),
             QString::fromUtf8(s < 5 ? states[s] : "Состояние: торможение"));
}

void tst_positioner::direction_texts_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("text");
    // Only 1 means right; whatever else the device sends is shown as left, so this label has no
    // "unknown" text, unlike the function names.
    QTest::newRow("1") << 1 << "Направление: вправо";
    QTest::newRow("0") << 0 << "Направление: влево";
    QTest::newRow("2") << 2 << "Направление: влево";
    QTest::newRow("255") << 255 << "Направление: влево";
}

void tst_positioner::direction_texts()
{
    QFETCH(int, direction);
    QFETCH(QString, text);
    positioner_fixture f;
    f.dev().blobs["motion_direction"] = QByteArray(1, char(direction));
    f.bring_up();
    // One full turn of the status rotation, so the direction has been asked for and its answer
    // taken whatever its place in the order.
    f.r.ticks(4);
    QCOMPARE(f.text("Positioner_MoveDirection_Txt"), text);
}

void tst_positioner::switched_off_keeps_texts_and_disables()
{
    positioner_fixture f;
    f.dev().blobs["motion_state"] = QByteArray(1, char(3));
    f.bring_up();
    f.r.ticks(4);
    QCOMPARE(f.text("Positioner_Status_Txt"), QStringLiteral("Состояние: остановка"));
    // The device switches off on its own, with no button pressed; the page learns it from the
    // state poll within three ticks.
    f.dev().state = 1;
    f.r.ticks(3);
    QCOMPARE(int(f.w->get_state()), 1);
    QCOMPARE(f.text("Positioner_State_Txt"), QStringLiteral("Состояние: выключен"));
    QCOMPARE(f.child<QPushButton>("Positioner_StateChange_Btn")->text(), QStringLiteral("Включить"));
    // Switching off stops the status requests and disables the controls but does not clear the
    // last values. Only the state button stays enabled, as it is the way to switch the module on
    // again.
    QCOMPARE(f.text("Positioner_Status_Txt"), QStringLiteral("Состояние: остановка"));
    QCOMPARE(f.text("Positioner_Mode_txt"), QStringLiteral("Текущее управление:: Дискретный"));
    QCOMPARE(f.child<QGroupBox>("Positioner_OptionFieldName_GpBx")->title(), QStringLiteral("Управление"));
    QVERIFY(!f.child<QGroupBox>("Positioner_OptionFieldName_GpBx")->isEnabled());
    QVERIFY(!f.child<QPushButton>("Positioner_OptionFieldSwitch_Btn")->isEnabled());
    QVERIFY(!f.child<QPushButton>("Positioner_ModeChange_Btn")->isEnabled());
    QVERIFY(!f.child<QComboBox>("Positioner_ModeSelect_CmbBx")->isEnabled());
    QVERIFY(f.child<QPushButton>("Positioner_StateChange_Btn")->isEnabled());
    // Switched off: no status, no settings requests.
    const int from = f.r.transport.sent.size();
    f.r.ticks(6);
    for (const auto& c : f.codes_by_packet().mid(from))
        QVERIFY(c.isEmpty());
}

void tst_positioner::state_button()
{
    positioner_fixture f;
    f.dev().state = 1;
    f.r.ticks(2);
    f.click("Positioner_StateChange_Btn");
    f.r.ticks(2);
    // The byte sent is the wanted state, the opposite of the current one: 0 switches on a module
    // that is off, and 1, further down, switches off one that is on.
    QCOMPARE(f.r.sent(pos_index, 4), QVector<QByteArray>{QByteArray(1, '\0')});
    QVERIFY(f.r.take_logs().contains(QStringLiteral("2 Позиционер:  состояние изменено")));
    f.bring_up();
    f.click("Positioner_StateChange_Btn");
    f.r.ticks(2);
    // sent() gathers all the state commands of this test, the earlier switch-on included, so the
    // new one is the last entry.
    QCOMPARE(f.r.sent(pos_index, 4).last(), QByteArray(1, char(1)));
}

void tst_positioner::mode_line_and_mode_button()
{
    positioner_fixture f({0x0100, 0x0100});
    f.bring_up();
    auto* box = f.child<QComboBox>("Positioner_ModeSelect_CmbBx");
    QCOMPARE(box->count(), 2);
    // The row number is the mode number: row 1 goes out as the single byte 01. get_mode() turns to
    // 1 after the command has been sent and the device has reported its mode again, which the
    // three ticks allow for.
    box->setCurrentIndex(1);
    f.click("Positioner_ModeChange_Btn");
    f.r.ticks(3);
    QCOMPARE(f.r.sent(pos_index, 6), QVector<QByteArray>{QByteArray(1, char(1))});
    QCOMPARE(int(f.w->get_mode()), 1);
    QVERIFY(f.r.take_logs().contains(QStringLiteral("2 Позиционер:  режим изменен")));
    // The box keeps the operator's row.
    QCOMPARE(box->currentIndex(), 1);
}

void tst_positioner::no_submodule_mode_button_sends_nothing()
{
    // The empty list is spelled out because leaving the argument away would mean one discrete
    // submodule. With no submodules the mode box has no rows and its current row is -1, which
    // names no mode to send.
    positioner_fixture f(QVector<uint16_t>{});
    f.bring_up();
    f.r.take_logs();
    f.click("Positioner_ModeChange_Btn");
    f.r.ticks(2);
    QCOMPARE(f.r.sim.count_requests(pos_index, 6), 0);
    QVERIFY(f.r.take_logs().filter(QStringLiteral("режима")).isEmpty());
    QCOMPARE(f.text("Positioner_Mode_txt"), QStringLiteral("Текущее управление:"));
    // Submodule codes have nowhere to go.
    f.to_page(2);
    QCOMPARE(f.child<QGroupBox>("Positioner_OptionFieldName_GpBx")->title(), QStringLiteral("Настройки подмодуля"));
}

void tst_positioner::active_page_found_by_widget()
{
    // A placeholder first: it has a row but no page.
    positioner_fixture f({0x0107, 0x0100});
    auto* stack = f.child<QStackedWidget>("Positioner_Submodule_OptionField_StcWdg");
    QCOMPARE(f.child<QComboBox>("Positioner_ModeSelect_CmbBx")->count(), 2);
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->widget(0), static_cast<QWidget*>(f.discrete(1)));
    f.dev().mode = 1;
    f.dev().submodule_settings[1] = zones(1, 2, 3, 4);
    f.bring_up();
    f.to_page(2);
    f.r.ticks(4);
    QCOMPARE(int(f.w->get_mode()), 1);
    QCOMPARE(stack->currentWidget(), static_cast<QWidget*>(f.discrete(1)));
    QCOMPARE(f.text("Positioner_Mode_txt"), QStringLiteral("Текущее управление:: Дискретный"));
    QCOMPARE(module_rig::child<QSpinBox>(f.discrete(1), "Positioner_Settings_StopZone3_SpnBx")->value(), 4);

    // The placeholder active: the mode line names it, the discrete page goes.
    f.dev().mode = 0;
    f.r.ticks(3);
    QCOMPARE(int(f.w->get_mode()), 0);
    QCOMPARE(f.text("Positioner_Mode_txt"), QStringLiteral("Текущее управление:: Неизвестный"));
    // The window is never shown in this test, so isVisible() would be false in any case;
    // isHidden() tells whether the page itself was hidden.
    QVERIFY(f.discrete(1)->isHidden() && !f.discrete(1)->isEnabled());
}

void tst_positioner::page_of_inactive_submodule_never_writes()
{
    // Discrete, then a placeholder: mode 1 has no page of its own.
    positioner_fixture f({0x0100, 0x0107});
    // isVisible() is true only when every parent is shown too, so without this the checks that the
    // page can be seen would fail.
    f.r.tabs.show();
    f.dev().submodule_settings[0] = zones(1, 2, 3, 4);
    f.bring_up();
    f.to_page(2);
    f.r.ticks(4);
    auto* page = f.discrete(0);
    auto* set = module_rig::child<QPushButton>(page, "Positioner_SubSettings_Set_Btn");
    QVERIFY(page->isVisible() && set->isEnabled());

    // The device runs the placeholder: the discrete page is not left on
    // screen to write its stop zones into the placeholder's block.
    f.dev().mode = 1;
    f.r.ticks(3);
    QCOMPARE(int(f.w->get_mode()), 1);
    QVERIFY(!page->isVisible());
    QVERIFY(!set->isEnabled());
    // A disabled button ignores the click, so nothing may be sent with code 10. That matters
    // because the write names no submodule: the device stores the block for whichever mode it is
    // running.
    QTest::mouseClick(set, Qt::LeftButton);
    f.r.ticks(2);
    QVERIFY(f.r.sent(pos_index, 10).isEmpty());

    // Back to the discrete submodule, then away again while another option
    // page is shown: coming back to the submodule page shows nothing enabled,
    // before any tick runs.
    f.dev().mode = 0;
    f.r.ticks(3);
    QVERIFY(page->isVisible() && set->isEnabled());
    f.to_page(0);
    f.dev().mode = 1;
    f.r.ticks(3);
    QVERIFY(!set->isEnabled());
    auto* stack = f.child<QStackedWidget>("Positioner_OptionField_StkWdg");
    // to_page() is not used here, as it ends with a tick, and that tick could hide the page and
    // cover up a moment in which the button was usable.
    while (stack->currentIndex() != 2)
        f.click("Positioner_OptionFieldSwitch_Btn");
    QVERIFY(!page->isVisible() && !set->isEnabled());
    QTest::mouseClick(set, Qt::LeftButton);
    f.r.ticks(2);
    QVERIFY(f.r.sent(pos_index, 10).isEmpty());
}

void tst_positioner::settings_page_shows_its_fields()
{
    positioner_fixture f;
    // Both values lie past the signed limit of their width: 4000000000 is above 2147483647 and
    // 40000 above 32767. If either were handled as signed, it would show up negative or cut off.
    QByteArray block = block28(4000000000u, 40000);
    f.dev().settings = block;
    f.bring_up();
    f.to_page(1);
    QCOMPARE(f.child<QGroupBox>("Positioner_OptionFieldName_GpBx")->title(), QStringLiteral("Настройки модуля"));
    // A tolerance past what an int holds is shown whole.
    QCOMPARE(f.child<wide_spin_box>("Positioner_Settings_Tolerance_SpnBx")->value(), 4000000000LL);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_BacklashTimeout_SpnBx")->value(), 40000);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_MaxSpeed_SpnBx")->value(), 600);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_BacklashSpeed_SpnBx_2")->value(), 7);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_ManualSpeed_SpnBx")->value(), 300);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_StopDetectRange_SpnBx")->value(), 4);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_StopDetectTime_SpnBx")->value(), 250);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_SensErrSeries_SpnBx")->value(), 9);
    QVERIFY(!f.child<QCheckBox>("Positioner_Settings_Backlash_ChkBx")->isChecked());
    QVERIFY(f.child<QCheckBox>("Positioner_Settings_AxisSelEna_ChkBx")->isChecked());
    QCOMPARE(f.child<QComboBox>("Positioner_Settings_RefCmd1_Action_CmbBx")->currentIndex(), 0);
    QCOMPARE(f.child<QComboBox>("Positioner_Settings_RefCmd1_Capture_CmbBx")->currentIndex(), 1);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_RefCmd1_Speed_SpnBx")->value(), 120);
    QCOMPARE(f.child<QComboBox>("Positioner_Settings_RefCmd2_Action_CmbBx")->currentIndex(), 1);
    QCOMPARE(f.child<QComboBox>("Positioner_Settings_RefCmd2_Capture_CmbBx")->currentIndex(), 2);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_RefCmd2_Speed_SpnBx")->value(), 80);

    // What is shown is what goes out: the block as it came.
    f.click("Positioner_Settings_Set_Btn");
    f.r.ticks(2);
    // The block has to survive the way into the widgets and back byte for byte. A field that is
    // shown but not written back, or rounded to its box's range, would change the device's
    // settings without an edit.
    QCOMPARE(f.r.sent(pos_index, 8), QVector<QByteArray>{block});
    QVERIFY(f.r.take_logs().contains(QStringLiteral("2 Позиционер:  настройки изменены")));

    // "Обновить" reads again and the reply replaces the page.
    f.dev().settings = block28(77, 500);
    f.click("Positioner_Settings_Upd_Btn");
    f.r.ticks(3);
    QCOMPARE(f.child<wide_spin_box>("Positioner_Settings_Tolerance_SpnBx")->value(), 77LL);
    QCOMPARE(f.child<QSpinBox>("Positioner_Settings_BacklashTimeout_SpnBx")->value(), 500);
}

void tst_positioner::settings_typed_and_written()
{
    positioner_fixture f;
    f.r.tabs.show();
    f.bring_up();
    f.to_page(1);
    auto* box = f.child<QSpinBox>("Positioner_Settings_StopDetectTime_SpnBx");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "4321");
    // The tick between typing and pressing "set" refreshes the page while the box has the focus.
    // The typed number must outlive it, or the device's old value would be sent in its place.
    f.r.tick();
    QCOMPARE(box->value(), 4321);
    // Past what the form once offered: a 16-bit speed at its top, a 32-bit
    // tolerance past what an int holds.
    for (const auto& typed : {std::make_pair("Positioner_Settings_MaxSpeed_SpnBx", "65535"),
                              std::make_pair("Positioner_Settings_Tolerance_SpnBx", "3000000000")}) {
        // One of the boxes is a QSpinBox and the other a wide_spin_box, so they are handled
        // through their common base and the "value" property. It is read as 64 bits because
        // 3000000000 does not fit an int.
        auto* wide = f.child<QAbstractSpinBox>(typed.first);
        wide->setFocus();
        wide->selectAll();
        QTest::keyClicks(wide, typed.second);
        f.r.tick();
        QCOMPARE(wide->property("value").toLongLong(), QString::fromLatin1(typed.second).toLongLong());
    }
    auto* check = f.child<QCheckBox>("Positioner_Settings_Backlash_ChkBx");
    check->setFocus();
    // The block has byte 26 at 0, so the box starts cleared and one press of Space ticks it; the
    // expected block gets a 1 there. The capture row, set to 0 on the next line, replaces the 2 at
    // byte 23.
    QTest::keyClick(check, Qt::Key_Space);
    f.child<QComboBox>("Positioner_Settings_RefCmd2_Capture_CmbBx")->setCurrentIndex(0);
    f.r.tick();
    f.click("Positioner_Settings_Set_Btn");
    f.r.ticks(2);
    // Starts from the block the fixture gave the device and changes only what was edited, so a
    // change in any other field is caught as well.
    QByteArray expected = block28(55, 1234);
    qToLittleEndian<quint16>(4321, expected.data() + 12);
    qToLittleEndian<quint16>(65535, expected.data() + 6);
    qToLittleEndian<quint32>(3000000000u, expected.data());
    expected[26] = 1;
    expected[23] = 0;
    // value(0) gives an empty array when nothing was sent, so the comparison fails with a readable
    // message and does not index past the end of the list.
    QCOMPARE(f.r.sent(pos_index, 8).value(0).toHex(), expected.toHex());
}

void tst_positioner::tolerance_stepped_past_int_max_data()
{
    QTest::addColumn<quint32>("device");
    QTest::addColumn<int>("key");
    QTest::addColumn<quint32>("sent");
    // Stepping has to go on where an int ends, from 2147483647 to 2147483648, and stop at
    // 4294967295 without wrapping to 0, which would turn the widest tolerance into none at all.
    QTest::newRow("Up past INT_MAX") << quint32(2147483647u) << int(Qt::Key_Up) << quint32(2147483648u);
    QTest::newRow("Up at the top stays") << quint32(4294967295u) << int(Qt::Key_Up) << quint32(4294967295u);
    QTest::newRow("Down from past INT_MAX") << quint32(3000000000u) << int(Qt::Key_Down) << quint32(2999999999u);
}

// The focused tolerance box stepped with the keys goes out as stepped, in
// 32 unsigned bits.
void tst_positioner::tolerance_stepped_past_int_max()
{
    QFETCH(quint32, device);
    QFETCH(int, key);
    QFETCH(quint32, sent);
    positioner_fixture f;
    f.dev().settings = block28(device, 1234);
    f.r.tabs.show();
    f.bring_up();
    f.to_page(1);
    auto* box = f.child<wide_spin_box>("Positioner_Settings_Tolerance_SpnBx");
    QCOMPARE(box->value(), qint64(device));
    box->setFocus();
    QTest::keyClick(box, Qt::Key(key));
    // The stepped value must survive a refresh of the focused box before it is sent, just as typed
    // text does.
    f.r.tick();
    QCOMPARE(box->value(), qint64(sent));
    f.click("Positioner_Settings_Set_Btn");
    f.r.ticks(2);
    QCOMPARE(f.r.sent(pos_index, 8), QVector<QByteArray>{block28(sent, 1234)});
}

void tst_positioner::reference_step_without_row_keeps_byte()
{
    positioner_fixture f;
    // The first reference step carries action 7, for which the box has no row, so it shows no
    // selection (-1). Writing the row number would send 255; the byte that came from the device is
    // sent back as long as no row is picked.
    f.dev().settings = block28(55, 1234, 7);
    f.bring_up();
    f.to_page(1);
    QCOMPARE(f.child<QComboBox>("Positioner_Settings_RefCmd1_Action_CmbBx")->currentIndex(), -1);
    f.click("Positioner_Settings_Set_Btn");
    f.r.ticks(2);
    QCOMPARE(f.r.sent(pos_index, 8), QVector<QByteArray>{block28(55, 1234, 7)});
}

void tst_positioner::stop_zones_fetched_after_positioner_settings()
{
    positioner_fixture f;
    f.dev().submodule_settings[0] = zones(10, 20, 30, 40);
    // With wrong-length answers to code 7 the positioner's settings stay unknown, which holds back
    // the submodule's fetch. The fault is then moved to code 9, so the positioner completes and
    // the stop zones are the ones asked for again.
    f.r.sim.faults.wrong_length_codes.insert(7);
    f.r.ticks(10);
    // The positioner waits for its own settings: nothing asked for the zones.
    QCOMPARE(f.r.sim.count_requests(pos_index, 9), 0);
    f.r.sim.faults.wrong_length_codes.clear();
    f.r.sim.faults.wrong_length_codes.insert(9);
    f.r.take_logs();
    const int from = f.r.transport.sent.size();
    f.r.ticks(10);
    QVector<int> with_request;
    const auto codes = f.codes_by_packet();
    for (int i = from; i < codes.size(); ++i)
        if (codes[i].contains(9))
            with_request << i - from;
    // Asked again, a poll later than a turn after the answer.
    QCOMPARE(with_request.size(), 2);
    QCOMPARE(with_request[1] - with_request[0], 3);
    QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(QStringLiteral("0 Дискретный:  обновление настроек подмодуля...")), 1);
    QCOMPARE(int(f.discrete()->settings_fetch.needed), 1);

    // The third ask waits a poll longer: four polls after the second.
    f.r.sim.faults.wrong_length_codes.clear();
    // The gaps grow as they do for the module settings, 3 and then 4. The answer arrives in a tick
    // after its ask, so five ticks cover the rest of the wait and the taking of the block.
    f.r.ticks(5);
    QCOMPARE(int(f.discrete()->settings_fetch.needed), 0);
    QVERIFY(f.r.take_logs().contains(QStringLiteral("2 Дискретный:  настройки подмодуля обновлены")));
    QCOMPARE(f.discrete()->zone(3), 40);
    f.to_page(2);
    QCOMPARE(module_rig::child<QSpinBox>(f.discrete(), "Positioner_Settings_StopZone0_SpnBx")->value(), 10);
    QCOMPARE(module_rig::child<QSpinBox>(f.discrete(), "Positioner_Settings_StopZone2_SpnBx")->value(), 30);
}

void tst_positioner::stop_zones_wait_for_the_mode()
{
    // Settings read, but no mode answer yet: no submodule is active.
    positioner_fixture f;
    f.dev().submodule_settings[0] = zones(10, 20, 30, 40);
    // The device does not hear the mode poll, so the module is on with its settings read while the
    // mode is open. Mode 0 is a real mode here, the only submodule's, so a plain 0 cannot stand
    // for "not known"; mode_known tells the two apart.
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({5}));
    f.bring_up();
    f.r.ticks(8);
    QCOMPARE(int(f.w->mode_known), 0);
    QCOMPARE(f.r.sim.count_requests(pos_index, 9), 0);
    f.r.sim.faults.remove_line_fault(unheard);
    f.r.ticks(4);
    QCOMPARE(int(f.w->mode_known), 1);
    QCOMPARE(f.discrete()->zone(3), 40);
}

void tst_positioner::stop_zones_shown_exactly_and_written()
{
    positioner_fixture f;
    // The numbers reach past what a narrower field or a smaller box range would hold: 150000 and
    // 100000 do not fit 16 bits, and -5 needs a sign. All must be shown as they are, since the
    // page sends back what it shows.
    f.dev().submodule_settings[0] = zones(150000, -5, 300, 100000);
    f.bring_up();
    f.r.ticks(4);
    QCOMPARE(int(f.discrete()->settings_fetch.needed), 0);
    f.to_page(2);
    auto* z0 = module_rig::child<QSpinBox>(f.discrete(), "Positioner_Settings_StopZone0_SpnBx");
    auto* z1 = module_rig::child<QSpinBox>(f.discrete(), "Positioner_Settings_StopZone1_SpnBx");
    QCOMPARE(z0->value(), 150000);
    QCOMPARE(z1->value(), -5);
    QCOMPARE(f.discrete()->zone(0), 150000);
    QCOMPARE(f.discrete()->zone(1), -5);

    f.r.tabs.show();
    auto* z2 = module_rig::child<QSpinBox>(f.discrete(), "Positioner_Settings_StopZone2_SpnBx");
    z2->setFocus();
    z2->selectAll();
    // Replaces 300 with a negative number, minus sign included. The other three zones must go out
    // unchanged, which the comparison of the whole block below checks.
    QTest::keyClicks(z2, "-5");
    f.r.tick();
    QTest::mouseClick(module_rig::child<QPushButton>(f.discrete(), "Positioner_SubSettings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.r.sent(pos_index, 10), QVector<QByteArray>{zones(150000, -5, -5, 100000)});
    const QStringList logs = f.r.take_logs();
    QVERIFY(logs.contains(QStringLiteral("0 Дискретный:  изменение настроек подмодуля...")));
    QVERIFY(logs.contains(QStringLiteral("2 Дискретный:  настройки установлены")));
}

void tst_positioner::stop_zones_write_before_reply_and_refusal()
{
    positioner_fixture f;
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({9}));
    f.r.sim.faults.refuse_codes.insert(10);
    f.dev().submodule_settings[0] = zones(1, 2, 3, 4);
    f.bring_up();
    QTest::mouseClick(module_rig::child<QPushButton>(f.discrete(), "Positioner_SubSettings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    // The stop zones were never received, so the page still holds its starting zeros, and the
    // button sends them as 16 zero bytes. The write does not wait for a first read; here the
    // device refuses it.
    QCOMPARE(f.r.sent(pos_index, 10), QVector<QByteArray>{QByteArray(16, '\0')});
    QVERIFY(f.r.take_logs().contains(QStringLiteral("3 Дискретный:  в изменении настроек отказано")));
    // "Обновить" asks again.
    f.r.sim.faults.remove_line_fault(unheard);
    f.dev().submodule_settings[0] = zones(1, 2, 3, 4);
    const int before = f.r.sim.count_requests(pos_index, 9);
    QTest::mouseClick(module_rig::child<QPushButton>(f.discrete(), "Positioner_SubSettings_Upd_Btn"), Qt::LeftButton);
    // The first answer closes the earlier ask, unanswered and still open (its
    // late answer may yet come), and is dropped; the re-ask two polls later
    // brings the block.
    f.r.ticks(4);
    QVERIFY(f.r.sim.count_requests(pos_index, 9) > before);
    QCOMPARE(f.discrete()->zone(2), 3);
}

void tst_positioner::stop_zones_block_layout_data()
{
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered");
    // The entered numbers are chosen to show width and byte order: 65536 needs the third byte,
    // 100000 is 0x0186A0 and goes out as A0 86 01 00, 258 gives 02 01, and 7 must clear the 4E
    // that 20000 left in the second byte.
    QTest::addColumn<QByteArray>("written");   // at the offset; every other byte as the device sent it

    // The device's zones: brake 1000, deceleration 20000, 300, 99999.
    QTest::newRow("brake zone") << QByteArray("Positioner_Settings_StopZone0_SpnBx") << 0 << "1000" << "65536"
                                << hex("00 00 01 00");
    QTest::newRow("deceleration zone 1") << QByteArray("Positioner_Settings_StopZone1_SpnBx") << 4 << "20000" << "7"
                                         << hex("07 00 00 00");
    QTest::newRow("deceleration zone 2") << QByteArray("Positioner_Settings_StopZone2_SpnBx") << 8 << "300" << "100000"
                                         << hex("A0 86 01 00");
    QTest::newRow("deceleration zone 3") << QByteArray("Positioner_Settings_StopZone3_SpnBx") << 12 << "99999" << "258"
                                         << hex("02 01 00 00");
}

void tst_positioner::stop_zones_block_layout()
{
    QFETCH(QByteArray, editor);
    QFETCH(int, offset);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(QByteArray, written);

    // The four zones in device order: 03E8 is 1000, 4E20 is 20000, 012C is 300 and 01869F is
    // 99999. Each row edits one of them, and with_bytes() puts the expected four bytes over this
    // block at the row's offset.
    const QByteArray device = hex("E8 03 00 00 20 4E 00 00 2C 01 00 00 9F 86 01 00");
    positioner_fixture f;
    f.dev().submodule_settings[0] = device;
    f.bring_up();
    f.r.ticks(4);
    QCOMPARE(int(f.discrete()->settings_fetch.needed), 0);
    f.to_page(2);
    f.r.tabs.show();
    QWidget* e = module_rig::child<QWidget>(f.discrete(), editor.constData());
    QCOMPARE(shown_value(e), shown);
    enter_value(e, entered);
    f.r.tick();
    QTest::mouseClick(module_rig::child<QPushButton>(f.discrete(), "Positioner_SubSettings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.r.sent(pos_index, 10).size(), 1);
    QCOMPARE(f.r.sent(pos_index, 10).last().toHex(' '), with_bytes(device, offset, written).toHex(' '));
}

void tst_positioner::submodule_quiet_while_positioner_off()
{
    positioner_fixture f({0x0100, 0x0100});
    f.dev().submodule_settings[0] = zones(1, 2, 3, 4);
    f.dev().submodule_settings[1] = zones(5, 6, 7, 8);
    f.bring_up();
    f.r.ticks(4);
    QCOMPARE(f.discrete(0)->zone(0), 1);
    QCOMPARE(f.discrete(1)->zone(0), 0);   // never active: never asked
    // Switched off: the active submodule is deactivated and asks nothing.
    f.discrete(0)->activate();
    f.dev().state = 1;
    f.r.ticks(3);
    QCOMPARE(int(f.discrete(0)->settings_fetch.needed), 0);
    // Counted after the switch-off has been noticed, so requests that were sent just before it do
    // not spoil the comparison.
    const int asked = f.r.sim.count_requests(pos_index, 9);
    f.r.ticks(8);
    QCOMPARE(f.r.sim.count_requests(pos_index, 9), asked);
    // On again: the zones are fetched again.
    f.dev().state = 0;
    // The new zones differ from the 1, 2, 3, 4 read earlier, so a 9 on the page can only come from
    // a second fetch and not from values kept over the off period.
    f.dev().submodule_settings[0] = zones(9, 9, 9, 9);
    f.r.ticks(10);
    QCOMPARE(f.discrete(0)->zone(0), 9);
}

void tst_positioner::submodule_codes_without_submodules_dropped()
{
    positioner_fixture f(QVector<uint16_t>{});
    f.bring_up();
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        // Adds to each packet of answers a stop-zone block and a one-byte write acknowledgement
        // that no submodule is there to take. They must vanish without a log line, and without the
        // positioner using an empty submodule list.
        records.append({pos_index, 9, zones(1, 2, 3, 4)});
        records.append({pos_index, 10, QByteArray(1, char(0xF0))});
    };
    f.r.ticks(3);
    for (const QString& l : f.r.take_logs())
        QVERIFY2(!l.contains(QStringLiteral("подмодул")) && !l.contains(QStringLiteral("установлены")), qPrintable(l));
}

void tst_positioner::state_and_mode_replies_of_one_byte_only()
{
    positioner_fixture f({0x0100, 0x0100});
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (SimRequest& r : records)
            if (r.module == pos_index && (r.code == 3 || r.code == 5))
                r.data.append(char(1));
    };
    f.r.ticks(6);
    QCOMPARE(int(f.w->get_state()), 1);
    f.r.transport.rewrite = nullptr;
    f.bring_up();
    f.r.ticks(2);
    QCOMPARE(int(f.w->mode_known), 1);
    f.dev().mode = 1;
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (SimRequest& r : records)
            if (r.module == pos_index && r.code == 5)
                r.data = QByteArray();
    };
    f.r.ticks(4);
    QCOMPARE(int(f.w->get_mode()), 0);
    QCOMPARE(int(f.w->get_state()), 0);
}

void tst_positioner::made_by_discovery()
{
    // No fixture here: discover() builds the pages from what the device reports, so this checks
    // that the program itself makes the same kinds of objects the fixture makes by hand.
    module_rig r;
    r.sim.add_system_module();
    r.sim.add_module(0x0A06, {0x0100, 0x0105});
    r.sim.modules[1].settings = block28(55, 1234);
    r.sim.modules[1].submodule_settings[0] = zones(11, 22, 33, 44);
    QVERIFY(r.discover());
    auto* w = r.module_as<module_positioner_wnd>(1);
    QVERIFY(w);
    QCOMPARE(w->get_submodule_count(), 2);
    auto* zones_page = dynamic_cast<submodule_positioner_discrete_wnd*>(w->submodules[0]);
    QVERIFY(zones_page);
    QVERIFY(dynamic_cast<__ktq_sm_dummy::CKTQ_submodule_dummy*>(w->submodules[1]));
    // Two submodules but one page: 0x0105 has a non-zero low byte and becomes a placeholder, which
    // adds nothing to the stack.
    QCOMPARE(module_rig::child<QStackedWidget>(w, "Positioner_Submodule_OptionField_StcWdg")->count(), 1);
    r.show(1);
    r.ticks(12);
    QCOMPARE(int(w->settings_fetch.needed), 0);
    QCOMPARE(zones_page->zone(3), 44);
    QVERIFY(r.log_lines().contains(QStringLiteral("2 Дискретный:  настройки подмодуля обновлены")));
}

void tst_positioner::acknowledgement_faults_data()
{
    // A row gives the button, its code and the success text, then the option page and the log
    // owner where they differ from the usual. Left out, the button is on page 0 or outside the
    // pages, and an empty owner is read as the positioner.
    ack_fault_rows({
        {"Positioner_StateChange_Btn", 4, "состояние изменено"},
        {"Positioner_ModeChange_Btn", 6, "режим изменен"},
        {"Positioner_StopCmd_Btn", 23, "команда остановки принята"},
        {"Positioner_RefSearchCmd_Btn", 20, "поиск референтной метки начат"},
        {"Positioner_GoToCmd_Btn", 21, "начато перемещение в заданную координату"},
        {"Positioner_GoToWSpeedCmd_Btn", 22, "начато перемещение в заданную координату с ограничением скорости"},
        {"Positioner_Settings_Set_Btn", 8, "настройки изменены", 1},
        {"Positioner_SubSettings_Set_Btn", 10, "настройки установлены", 2, "Дискретный"},
    });
}

// Each button's acknowledgement lost on the way (and brought late) or
// brought twice: one end text under its owner's name, never a second.
void tst_positioner::acknowledgement_faults()
{
    QFETCH(QString, button);
    QFETCH(int, page);
    QFETCH(int, code);
    QFETCH(QString, owner);
    QFETCH(QString, success);
    QFETCH(int, mode);
    if (owner.isEmpty())
        owner = QStringLiteral("Позиционер");
    // Two submodules, so that the mode button has a row 1 to change to. Both pages hold widgets
    // with the same names, so the stop-zone button is looked up from the first submodule's page; a
    // search from the positioner could find the other page's button.
    positioner_fixture f({0x0100, 0x0100});
    f.dev().submodule_settings[0] = zones(1, 2, 3, 4);
    f.bring_up();
    f.r.ticks(4);
    QCOMPARE(int(f.discrete()->settings_fetch.needed), 0);
    f.to_page(page);
    f.child<QComboBox>("Positioner_ModeSelect_CmbBx")->setCurrentIndex(1);
    // The stop zones' buttons are on the active submodule's own page.
    QPushButton* b = page == 2 ? module_rig::child<QPushButton>(f.discrete(), qPrintable(button))
                               : f.child<QPushButton>(qPrintable(button));
    press_with_ack_fault(f.r, pos_index, uint8_t(code), ack_faults::mode(mode), owner, success,
                         [b] { QTest::mouseClick(b, Qt::LeftButton); });
    // A settings block goes again while its acknowledgement is lost.
    QCOMPARE(f.r.sim.count_requests(pos_index, uint8_t(code)),
             mode == ack_faults::lost && (code == 8 || code == 10) ? write_sends : 1);
}

// An acknowledgement no command waits for logs nothing, the submodule's
// neither.
void tst_positioner::unsolicited_acknowledgements_log_nothing()
{
    positioner_fixture f;
    f.dev().submodule_settings[0] = zones(1, 2, 3, 4);
    f.bring_up();
    f.r.ticks(4);
    f.r.take_logs();
    for (uint8_t code : {uint8_t(4), uint8_t(6), uint8_t(8), uint8_t(10), uint8_t(20), uint8_t(21),
                         uint8_t(22), uint8_t(23)})
        for (const char* data : {"F0", "00"}) {
            const QByteArray ack = hex(data);
            // The answers are handed straight to the page, past the transport, so no request can
            // be waiting for them. Eight codes with two different bytes make sixteen answers, and
            // drain() runs before the log is read so that late lines are seen too.
            f.w->process_reply(make_record(code, ack.constData(), ack.size()));
        }
    f.r.drain();
    QCOMPARE(f.r.take_logs(), QStringList());
}


// "Установить" the device neither applies nor answers: one "нет ответа на
// запрос", then the block is fetched again and the page shows the device's.
void tst_positioner::lost_settings_write_fetches_again()
{
    QFETCH(bool, submodule);
    positioner_fixture f;
    f.dev().submodule_settings[0] = zones(1, 2, 3, 4);
    f.bring_up();
    f.r.ticks(4);
    f.to_page(submodule ? 2 : 1);
    f.r.tabs.show();
    QAbstractSpinBox* box = submodule
        ? static_cast<QAbstractSpinBox*>(module_rig::child<QSpinBox>(f.discrete(), "Positioner_Settings_StopZone2_SpnBx"))
        : f.child<wide_spin_box>("Positioner_Settings_Tolerance_SpnBx");
    // The value the device holds, 3 for the third stop zone or 55 for the tolerance. The typed 77
    // differs from both, so the last check can tell a re-read page from one that kept the edit.
    const qint64 device_value = box->property("value").toLongLong();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "77");
    f.r.tick();
    QCOMPARE(box->property("value").toLongLong(), 77LL);
    const uint8_t code = submodule ? 10 : 8;
    const QString owner = submodule ? QStringLiteral("Дискретный") : QStringLiteral("Позиционер");
    // Only the write code goes unheard. The read code is still answered, so the fetch that follows
    // the failed write succeeds within the same run of ticks, while the fault is still in place.
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({code}));
    f.r.take_logs();
    f.click(submodule ? "Positioner_SubSettings_Set_Btn" : "Positioner_Settings_Set_Btn");
    f.r.ticks(settings_write_ticks);
    f.r.sim.faults.remove_line_fault(unheard);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(count_named(logs, 3, owner, QStringLiteral("нет ответа на запрос")), 1);
    QCOMPARE(count_named(logs, 2, owner, submodule ? QStringLiteral("настройки подмодуля обновлены")
                                                    : QStringLiteral("настройки модуля обновлены")), 1);
    QCOMPARE(box->property("value").toLongLong(), device_value);
    QCOMPARE(f.r.sim.count_requests(pos_index, code), write_sends);
}

// "Обновить" of a known block whose answer is lost is asked again; one never
// answered ends with its failure text.
void tst_positioner::lost_refresh_asked_again()
{
    QFETCH(bool, submodule);
    positioner_fixture f;
    f.dev().submodule_settings[0] = zones(1, 2, 3, 4);
    f.bring_up();
    f.r.ticks(4);
    f.to_page(submodule ? 2 : 1);
    const uint8_t code = submodule ? 9 : 7;
    const QString owner = submodule ? QStringLiteral("Дискретный") : QStringLiteral("Позиционер");
    const char* button = submodule ? "Positioner_SubSettings_Upd_Btn" : "Positioner_Settings_Upd_Btn";
    // The device gets new values after the first read, so finding zone 7 or tolerance 66 proves
    // that the answer to the second ask was taken and not that the old block was still there.
    if (submodule)
        f.dev().submodule_settings[0] = zones(5, 6, 7, 8);
    else
        f.dev().settings = block28(66, 4321);
    // The first ask stays unanswered and the second gets its reply, which makes two requests for
    // one press.
    f.r.sim.faults.reply_on_attempt[code] = 2;
    f.r.take_logs();
    const int before = f.r.sim.count_requests(pos_index, code);
    f.click(button);
    f.r.ticks(6);
    QCOMPARE(f.r.sim.count_requests(pos_index, code), before + 2);
    if (submodule)
        QCOMPARE(f.discrete()->zone(2), 7);
    else
        QCOMPARE(qFromLittleEndian<quint32>(f.w->settings), 66u);

    f.r.sim.faults.add_line_fault(line_fault::unheard({code}));
    f.r.take_logs();
    f.click(button);
    // 49 sends, each re-ask waiting longer than the one before: 274 polls.
    f.r.ticks(350);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(count_named(logs, 3, owner, submodule ? QStringLiteral("не удалось получить параметры подмодуля")
                                                    : QStringLiteral("не удалось получить параметры модуля")), 1);
}

// After a restored link the positioner's block and then the stop zones are
// fetched again, and the pages show the device's values; nothing is written.
void tst_positioner::restored_link_fetches_again()
{
    positioner_fixture f;
    f.dev().submodule_settings[0] = zones(1, 2, 3, 4);
    f.bring_up();
    f.r.ticks(4);
    // Changed on the device before the link goes down, while the pages still hold 55 and 1, 2, 3,
    // 4. The values 99 and 7 below can then only come from a fetch made after the link is back.
    f.dev().settings = block28(99, 4321);
    f.dev().submodule_settings[0] = zones(5, 6, 7, 8);
    f.r.take_logs();
    QVERIFY(lose_and_restore_link(f.r));
    f.r.ticks(10);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(QStringLiteral("0 Позиционер:  обновление настроек модуля...")), 1);
    QCOMPARE(logs.count(QStringLiteral("0 Дискретный:  обновление настроек подмодуля...")), 1);
    QCOMPARE(qFromLittleEndian<quint32>(f.w->settings), 99u);
    QCOMPARE(f.discrete()->zone(2), 7);
    // The stale pages must not be written over the device's newer settings when the link returns,
    // so neither write code may appear at all.
    QCOMPARE(f.r.sim.count_requests(pos_index, 8), 0);
    QCOMPARE(f.r.sim.count_requests(pos_index, 10), 0);
}

// Supplies main() with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is declared in a .cpp; without that include the class's
// meta-object code would be missing at link time.
QTEST_MAIN(tst_positioner)
#include "tst_positioner.moc"
