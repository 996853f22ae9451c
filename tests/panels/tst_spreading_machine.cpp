/*
 * Runs the window of one module (type 0x010D) against a simulated device and checks both ends: the
 * bytes that go out per request code, and the texts, editors and log lines that come back. Each
 * test that needs the page builds its own spreading_fixture, changes the simulated device or adds
 * a line fault, advances time with ticks and then compares; pure text and arithmetic are checked
 * by calling the static functions directly. The page has to be brought up first: state reply, then
 * settings (code 7), and from then on status (code 30) at each poll while it is shown. The counter
 * that paces the settings requests is static and carries over from one test to the next, so timing
 * is worked out from its current value or over whole cycles of it.
 */
#include "ack_faults.h"
#include "ask_timing.h"
#include "requests/awaited_acks.h"
#include "requests/bounded_request.h"
#include "module_rig.h"
#include "operator_edit.h"
#include "typing.h"
#include "warning_guard.h"
#include "modules/panels/module_zelmarin_wnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtEndian>
#include <QtTest>

#include <limits>

using namespace __ktq_m_custom_dav857_zelmarin;

namespace {
// Position of the page in the rig and of its device in sim.modules; the two must agree, since
// requests are counted and answers prepared under this number.
constexpr uint8_t idx = 1;
// The two spaces after the colon belong to the prefix; with one of them missing here, module_logs
// would strip nothing or leave a space behind, and the exact comparisons would fail.
const QString prefix = QStringLiteral("Зельмаринтех:  ");

// Lowest byte first, cut to the field's width. Negative values come out as two's complement:
// le(-5, 4) is FB FF FF FF. At most 8 bytes, because the buffer holds one 64-bit number; a value
// too wide for the field loses its upper bytes without notice.
QByteArray le(int64_t v, int bytes)
{
    QByteArray b(8, '\0');
    qToLittleEndian<qint64>(v, b.data());
    return b.left(bytes);
}

// The 24-byte block as the device stores it, lengths in micrometres: skew at 0 (2 bytes),
// emergency spread at 4, maximum at 8, minimum at 12, time in ms at 16 (4 bytes each), step at 20
// (2 bytes), a flag at 22. Bytes 2, 3 and 23 belong to no editor and are non-zero, so a page that
// cleared them on the way back would be noticed.
QByteArray device_settings()
{
    QByteArray b(24, '\0');
    b.replace(0, 2, le(2500, 2));       // skew 2.50 mm
    b[2] = char(0xA5);                  // unused bytes as the device has them
    b[3] = char(0x5A);
    b.replace(4, 4, le(12000, 4));
    b.replace(8, 4, le(90000, 4));
    b.replace(12, 4, le(1500, 4));
    b.replace(16, 4, le(750, 4));
    b.replace(20, 2, le(300, 2));
    b[22] = 1;
    b[23] = char(0x77);
    return b;
}

// Byte 0 packs two values: the low three bits are the mode, the upper five the state, so 0x0A is
// mode 2, state 1. The gaps are signed 64-bit micrometres at offsets 4 and 14; the second is not
// aligned to 8, so it has to be copied bytewise. Bytes 12-13 and 22-23 get distinct fillers, which
// would show up in a gap read from the wrong offset.
QByteArray status_record(uint8_t mode_state, uint8_t flags, uint8_t left_pos, uint8_t right_pos,
                         int64_t left, int64_t right)
{
    QByteArray s(24, '\0');
    s[0] = char(mode_state);
    s[1] = char(flags);
    s[2] = char(left_pos);
    s[3] = char(right_pos);
    s.replace(4, 8, le(left, 8));
    s.replace(12, 2, hex("34 12"));
    s.replace(14, 8, le(right, 8));
    s.replace(22, 2, hex("78 56"));
    return s;
}

// Rig, simulated device and page for one test. A new one starts with the page shown but no poll
// run yet, so a test can still change the device's answers before the first request goes out.
struct spreading_fixture
{
    module_rig r;
    module_zelmarin_wnd* w = nullptr;

    spreading_fixture()
    {
        r.sim.add_system_module();
        // The simulated module has to exist before its settings are assigned and before the page
        // at the same index starts polling it.
        r.sim.add_module(0x010D, {}, 1);
        r.sim.modules[idx].settings = device_settings();
        // An empty entry for index 0, which the system module holds in the simulator; without it
        // the window would land at 0 and no longer match idx.
        r.add(static_cast<__ktq_module::CKTQ_module_interface*>(nullptr));
        w = r.add(new module_zelmarin_wnd(nullptr, 0x010D, &r.link, idx, r.device.user_data));
        r.show(idx);
        r.tabs.show();
        // Keyboard focus is given only inside an active window, and the typing tests rely on
        // setFocus.
        r.tabs.activateWindow();
    }

    // The device's own memory: what it will answer with next, and where a write it accepts ends
    // up. Compare with w->settings, which is the page's copy and may hold edits not yet applied.
    SimModule& dev() { return r.sim.modules[idx]; }

    template <class T>
    T* child(const char* name) const { return module_rig::child<T>(w, name); }

    // Polls until the module is on and its settings are in. The slowest ordinary start needs 7
    // ticks: on at tick 2, the request by tick 6, the answer one tick later; 12 leaves room for
    // that but not for lost answers. Returns false when the limit is reached, so callers wrap it
    // in QVERIFY.
    bool bring_up()
    {
        for (int i = 0; i < 12; ++i) {
            r.tick();
            if (w->get_state() == 0 && !w->settings_fetch.needed) {
                // The first status request goes out in the poll that takes the settings; one more
                // tick brings its answer, so the status label is filled when this returns.
                r.tick();
                return true;
            }
        }
        return false;
    }

    void click(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }

    // Ctrl+A selects the old text, so the first typed character replaces it. The characters go
    // through the editor's validator one at a time, which matters for input out of range: a
    // character that is refused leaves the earlier ones standing.
    void type(QWidget* editor, const QString& text)
    {
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        type_text(editor, text);
    }

    QString status() const { return child<QLabel>("Status_TxtLb")->text(); }

    // Takes the lines gathered since the last call, so calling it and dropping the result starts a
    // fresh count. What remains is a leading digit and the text; in the lines expected here 0
    // marks a request begun, 2 a success and 3 a failure.
    QStringList module_logs()
    {
        QStringList out;
        // By value, because replace changes the string in place.
        for (QString l : r.take_logs())
            out << l.replace(prefix, QString());
        return out;
    }
};

// The first four lines of the status text. The numbers are passed as finished text, padding
// included, so the expected rows spell out the field width of five: " 1.50", but "-2.50".
QString heads_and_gaps(const QString& left, const QString& right, const QString& skew, const QString& pos)
{
    return QStringLiteral("Левый зазор, мм:\t%1\nПравый зазор, мм:\t%2\nПерекос, мм:\t%3\nПозиция, мм:\t%4\n\n")
        .arg(left, right, skew, pos);
}
} // namespace

// QtTest runs the private slots in order of declaration and calls a slot once per row of the
// matching _data slot. No page or device is kept between them, so a test can be run alone.
class tst_spreading_machine : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so the guard is installed before any page is built.
    void initTestCase() { install_warning_guard(); }

    void construction_block();
    void fetch_timing();
    void short_settings_asked_again();
    void lost_settings_asked_again_data();
    void lost_settings_asked_again();
    void silent_settings_give_up_and_load_when_shown_again();
    void copies_change_nothing();
    void status_only_while_shown();
    void status_text_of_zero_record();
    void status_gaps_data();
    void status_gaps();
    void mode_and_state_texts_data();
    void mode_and_state_texts();
    void flags_in_order_data();
    void flags_in_order();
    void positioner_texts_data();
    void positioner_texts();
    void status_of_wrong_length_ignored();
    void skew_and_position_without_overflow();
    void switched_off();
    void settings_shown_exactly();
    void typed_millimetres_rounded_data();
    void typed_millimetres_rounded();
    void settings_block_layout_data();
    void settings_block_layout();
    void apply_refused_until_settings_arrived();
    void commands_data();
    void commands();
    void command_refused();
    void clear_error_codes_data();
    void clear_error_codes();
    void function_names_data();
    void function_names();
    void button_acknowledgements_data();
    void button_acknowledgements();
    void lost_settings_write_shows_the_device_value();
    void update_of_a_known_block_asked_again_data();
    void update_of_a_known_block_asked_again();
    void restored_link_fetches_the_settings_again();
};

// Looks at the window before any poll. The defaults in the block are skew 100 um, emergency spread
// 10000 um, maximum 20000 um, minimum 0, time 0 and step 100 um. The label still has its designer
// text, which shows that the zeroed status record is not rendered until a status has arrived.
void tst_spreading_machine::construction_block()
{
    spreading_fixture f;
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), 24),
             hex("64 00 00 00 10 27 00 00 20 4E 00 00 00 00 00 00 00 00 00 00 64 00 00 00"));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->status), 24), QByteArray(24, '\0'));
    QCOMPARE(f.status(), QStringLiteral("TextLabel"));
}

// Pins the order of requests after start: no status before the settings, one settings request in
// all, then one status request per poll.
void tst_spreading_machine::fetch_timing()
{
    spreading_fixture f;
    // Polls before the module is on must not be counted, so the counter is read only after these
    // two ticks. With the counter at 7 the request is due on the first poll after that, with 8 on
    // the fourth.
    f.r.ticks(2);   // the state reply switches the module on in tick 2
    QCOMPARE(int(f.w->get_state()), 0);
    const uint32_t counter = CKTQ_zelmarin::settings_ticks;
    // The class-wide counter reaches a multiple of 4 within four polls.
    const int expected_poll = int(4 - counter % 4);
    // Drops the requests of the start-up ticks, so the sizes below count from zero.
    f.r.sim.clear_log();
    for (int poll = 1; poll <= expected_poll; ++poll) {
        f.r.tick();
        QCOMPARE(f.r.sent(idx, 7).size(), poll == expected_poll ? 1 : 0);
        QCOMPARE(f.r.sent(idx, 30).size(), 0);
    }
    f.r.tick();   // the settings arrive here; the status is asked from this poll on
    QVERIFY(!f.w->settings_fetch.needed);
    QCOMPARE(f.r.sent(idx, 30).size(), 1);
    // One status request in each of these three polls, four with the one above, while the settings
    // are not asked for again.
    f.r.ticks(3);
    QCOMPARE(f.r.sent(idx, 30).size(), 4);
    QCOMPARE(f.r.sent(idx, 7).size(), 1);
    QVERIFY(f.module_logs().contains(QStringLiteral("2 настройки модуля обновлены")));
}

// A block one byte short is not taken: the fetch stays needed and goes on at its turns, and the
// status has to wait. Once the device answers with all 24 bytes the same fetch completes without a
// click.
void tst_spreading_machine::short_settings_asked_again()
{
    spreading_fixture f;
    f.dev().settings = device_settings().left(23);
    // On at tick 2, which leaves 12 polls. Any 12 in a row hold exactly three multiples of four,
    // so the count below does not depend on where the shared counter stands.
    f.r.ticks(14);
    QVERIFY(f.w->settings_fetch.needed);
    QCOMPARE(f.r.sent(idx, 7).size(), 3);   // every fourth poll
    QVERIFY(f.r.sent(idx, 30).isEmpty());
    f.dev().settings = device_settings();
    QVERIFY(f.bring_up());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), 24).mid(0, 2), le(2500, 2));
}

// The tick numbers (1-based) of the next n polls whose packet carried a
// settings request; a failure text noted with its tick.
struct fetch_trace
{
    // Collects over several calls of run, so a later stretch can be checked for adding nothing.
    QVector<int> asked;
    // 0 means no failure seen; tick numbers start at 1, so the two can't be confused.
    int failed_at = 0;
    void run(spreading_fixture& f, int n)
    {
        for (int i = 0; i < n; ++i) {
            // Comparing the count before and after the tick ties a request to the poll that sent
            // it. The simulator's log must not be cleared in between.
            const int before = f.r.sim.count_requests(idx, 7);
            f.r.tick();
            if (f.r.sim.count_requests(idx, 7) > before)
                asked << f.r.ticks_run;
            // Reads the lines without taking them, so module_logs still finds them after the run.
            // The first failure is kept; later ones don't move the tick.
            if (!failed_at && f.r.log_lines().filter(QRegularExpression(QStringLiteral("^3 "))).size())
                failed_at = f.r.ticks_run;
        }
    }
};

void tst_spreading_machine::lost_settings_asked_again_data()
{
    QTest::addColumn<int>("lost");
    QTest::newRow("one answer lost") << 1;
    // Four is the most that keeps each distance at 4 ticks; the fifth re-ask comes after 8, as the
    // test of the silent device shows.
    QTest::newRow("four answers lost") << 4;
}

// Lost answers: the fetch asks again at its next turn, logged once, and loads.
void tst_spreading_machine::lost_settings_asked_again()
{
    QFETCH(int, lost);
    spreading_fixture f;
    // The device stays silent for the first requests and answers number lost + 1.
    f.r.sim.faults.reply_on_attempt[7] = lost + 1;
    fetch_trace t;
    // Long enough for the worst phase of the counter: first request at tick 6, the last one 4 *
    // lost later, its answer a tick after that. For four lost answers this is tick 23 of 24.
    t.run(f, 8 + 4 * lost);
    QCOMPARE(t.asked.size(), lost + 1);
    for (int i = 1; i < t.asked.size(); ++i)
        QCOMPARE(t.asked[i] - t.asked[i - 1], 4);
    QVERIFY(!f.w->settings_fetch.needed);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), 24), device_settings());
    const QStringList logs = f.module_logs();
    QCOMPARE(logs.count(QStringLiteral("0 обновление настроек модуля...")), 1);
    QCOMPARE(logs.count(QStringLiteral("2 настройки модуля обновлены")), 1);
    QVERIFY(logs.filter(QRegularExpression(QStringLiteral("^3 "))).isEmpty());
    // After success the fetch must stop: 20 more polls would hold five turns.
    t.run(f, 20);
    QCOMPARE(t.asked.size(), lost + 1);
}

// Never answered: asked at its turns until the tries are spent, the failure
// text once at the next turn, then nothing; the page shown again after
// another asks again and loads.
void tst_spreading_machine::silent_settings_give_up_and_load_when_shown_again()
{
    spreading_fixture f;
    // The handle is kept because the second half of the test takes the fault away again.
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    fetch_trace t;
    // With 49 sends there are 48 distances, 39 of 4 ticks and 9 of 8, together 228. Counted from a
    // first request at tick 6 at the latest, the failure text is due by tick 238.
    t.run(f, 250);
    QCOMPARE(t.asked.size(), most_sends);
    // Each re-ask waits a poll longer than the one before, over a cycle of
    // five: 1 to 4 polls fit in a turn of four, the fifth (5 polls) misses one.
    for (int i = 1; i < t.asked.size(); ++i)
        QCOMPARE(t.asked[i] - t.asked[i - 1], i % 5 == 0 ? 8 : 4);
    // The failure is noticed at the turn where the next request would have gone out, not when the
    // last one is sent.
    QCOMPARE(t.failed_at, t.asked.last() + 4);
    QStringList logs = f.module_logs();
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))),
             QStringList{"3 не удалось получить параметры модуля"});
    QCOMPARE(logs.count(QStringLiteral("0 обновление настроек модуля...")), 1);
    // Given up, it leaves the shared counter alone.
    const uint32_t counter = CKTQ_zelmarin::settings_ticks;
    // Ten turns' worth of polls: no request, no log line, no step of the counter.
    t.run(f, 40);
    QCOMPARE(t.asked.size(), most_sends);
    QCOMPARE(CKTQ_zelmarin::settings_ticks, counter);
    QVERIFY(f.module_logs().isEmpty());

    // The line is healthy again from here, yet the count below must not move while another page is
    // shown; it takes the return to this page to start a new fetch.
    f.r.sim.faults.remove_line_fault(unheard);
    f.r.show(0);
    f.r.ticks(3);
    QCOMPARE(f.r.sim.count_requests(idx, 7), most_sends);
    f.r.show(idx);
    QVERIFY(f.bring_up());
    // The first request of the new fetch is answered, so exactly one is added.
    QCOMPARE(f.r.sim.count_requests(idx, 7), (most_sends + 1));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), 24), device_settings());
    logs = f.module_logs();
    QCOMPARE(logs.count(QStringLiteral("0 обновление настроек модуля...")), 1);
    QVERIFY(logs.contains(QStringLiteral("2 настройки модуля обновлены")));
}

// Copies of the block and of the write's acknowledgement: an edit not yet
// applied stays, and nothing is logged twice.
void tst_spreading_machine::copies_change_nothing()
{
    // Set up before the first poll, so the very first settings answer already arrives twice.
    spreading_fixture f;
    line_fault twice(idx, line_fault::any, line_mode::doubled);
    // Limits the doubling to the settings block and the write's acknowledgement; state and status
    // traffic stays as it is.
    twice.codes = {7, 8};
    const int copies = f.r.sim.faults.add_line_fault(twice);
    QVERIFY(f.bring_up());
    // Makes sure the fault did strike; without this the test would also pass on a line that
    // doubled nothing.
    QVERIFY(f.r.sim.faults.line_taken(copies) >= 1);
    QCOMPARE(f.module_logs().count(QStringLiteral("2 настройки модуля обновлены")), 1);
    // Typed but not applied: the page and its block differ from the device, which still holds 2500
    // um.
    f.type(f.child<QDoubleSpinBox>("Settings_MAxBias_DSpnBx"), "2.01");
    // Blocks nobody asked for, each with its copy.
    f.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        records.append(SimRequest{idx, 7, device_settings()});
        records.append(SimRequest{idx, 7, device_settings()});
    };
    // The extra blocks arrive in each of these polls. Taken as new settings, they would put 2.50
    // back into the editor and 2500 into the block.
    f.r.ticks(3);
    QCOMPARE(f.child<QDoubleSpinBox>("Settings_MAxBias_DSpnBx")->value(), 2.01);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), 2), le(2010, 2));
    QVERIFY(f.module_logs().isEmpty());
    // Ended before the write, so what follows shows the effect of the doubled acknowledgement
    // alone.
    f.r.transport.rewrite = nullptr;
    f.click("SettingsSet_Btn");
    f.r.ticks(3);
    QCOMPARE(f.dev().settings.mid(0, 2), le(2010, 2));
    QCOMPARE(f.module_logs(), (QStringList{"0 изменение настроек модуля...", "2 настройки изменены"}));
}

// The page is fully up, so the missing status requests can only come from another module being
// current, not from a fetch still under way.
void tst_spreading_machine::status_only_while_shown()
{
    spreading_fixture f;
    QVERIFY(f.bring_up());
    f.r.device.current_module = 0;
    f.r.sim.clear_log();
    f.r.ticks(3);
    QVERIFY(f.r.sent(idx, 30).isEmpty());
}

// No status is prepared for the device, and the text is that of a record of zeros: each of the
// four coded values has a text for 0, and with no flag set the last heading ends the text. The
// numbers are padded to five characters.
void tst_spreading_machine::status_text_of_zero_record()
{
    spreading_fixture f;
    QVERIFY(f.bring_up());
    QCOMPARE(f.status(), QStringLiteral(
        "Левый зазор, мм:\t 0.00\n"
        "Правый зазор, мм:\t 0.00\n"
        "Перекос, мм:\t 0.00\n"
        "Позиция, мм:\t 0.00\n\n"
        "Режим управления:\nне задан\n\n"
        "Текущее состояние:\nввод положения\n\n"
        "Позиционер левой оси:\nпозиционирование...\n"
        "Позиционер правой оси:\nпозиционирование...\n\n"
        "Активные статусы:\n"));
}

// Skew is the distance between the gaps without sign, position is their mean in whole micrometres,
// halved toward zero. For 1500 and 1000: 500 um and 1250 um, shown as 0.50 and 1.25.
void tst_spreading_machine::status_gaps_data()
{
    QTest::addColumn<qint64>("left");
    QTest::addColumn<qint64>("right");
    QTest::addColumn<QString>("text");

    QTest::newRow("1500 and 1000") << qint64(1500) << qint64(1000)
                                   << heads_and_gaps(" 1.50", " 1.00", " 0.50", " 1.25");
    // The mean of -3 and 0 is -1 um, which rounds to zero at two decimals but keeps its sign in
    // the text; the skew of 3 um has none.
    QTest::newRow("-3 and 0") << qint64(-3) << qint64(0) << heads_and_gaps("-0.00", " 0.00", " 0.00", "-0.00");
    // Skew 14845 um shows as 14.85. The sum 9845 halves to 4922, shown as 4.92.
    QTest::newRow("right above left") << qint64(-2500) << qint64(12345)
                                      << heads_and_gaps("-2.50", "12.35", "14.85", " 4.92");
    // The width is a minimum: longer numbers push the line out and are not cut.
    QTest::newRow("wider than the field") << qint64(123456789) << qint64(-123456789)
                                          << heads_and_gaps("123456.79", "-123456.79", "246913.58", " 0.00");
}

void tst_spreading_machine::status_gaps()
{
    QFETCH(qint64, left);
    QFETCH(qint64, right);
    QFETCH(QString, text);

    spreading_fixture f;
    // Prepared before bring_up, so no status with other gaps is ever shown.
    f.dev().blobs["status"] = status_record(0, 0, 0, 0, left, right);
    QVERIFY(f.bring_up());
    f.r.tick();
    QVERIFY2(f.status().startsWith(text), qPrintable(f.status()));
}

// The rows split the byte as in status_record: 0x1C is 00011 100, state 3 and mode 4. Modes 1, 2
// and 4 have names, the rest read as not set; states from 7 up are unknown. 0x3B (state 7, mode 3)
// is the first state without a name.
void tst_spreading_machine::mode_and_state_texts_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("state");

    QTest::newRow("0x0A") << 0x0A << "ДАВ" << "остановлен";
    QTest::newRow("0x3B") << 0x3B << "не задан" << "неизвестно";
    QTest::newRow("manual, starting") << 0x11 << "ручной" << "запуск позиционирования";
    QTest::newRow("PTK, positioning") << 0x1C << "ПТК" << "позиционирование";
    QTest::newRow("finishing") << 0x20 << "не задан" << "завершение позиционирования";
    QTest::newRow("preparing emergency") << 0x2A << "ДАВ" << "подготовка к аварийному разведению";
    QTest::newRow("emergency, mode 7") << 0x37 << "не задан" << "аварийное разведение";
    QTest::newRow("state 31, mode 6") << 0xFE << "не задан" << "неизвестно";
}

// Calls the static text function, so no page or poll is involved. The headings around both values
// are part of the searched text; a mode text printed in the place of the state would not match.
void tst_spreading_machine::mode_and_state_texts()
{
    QFETCH(int, byte);
    QFETCH(QString, mode);
    QFETCH(QString, state);

    QByteArray s = status_record(uint8_t(byte), 0, 0, 0, 0, 0);
    const QString text = CKTQ_zelmarin::status_text(reinterpret_cast<const uint8_t*>(s.constData()));
    QVERIFY2(text.contains(QStringLiteral("Режим управления:\n%1\n\nТекущее состояние:\n%2\n\nПозиционер левой оси:")
                               .arg(mode, state)), qPrintable(text));
}

// The lines don't follow the bit numbers. From top to bottom they are bits 6, 7, 4, 5, 2, 3, 1, 0;
// 0xC3 sets 7, 6, 1 and 0 and so gives left sensor, right sensor, ready, running.
void tst_spreading_machine::flags_in_order_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("lines");

    QTest::newRow("0xC3") << 0xC3
                          << "Позиция левого датчика установлена\nПозиция правого датчика установлена\n"
                             "Готов к получению задания\nЗапущен процесс\n";
    QTest::newRow("none") << 0 << "";
    QTest::newRow("all") << 0xFF
                         << "Позиция левого датчика установлена\nПозиция правого датчика установлена\n"
                            "Настройки системы повреждены\nПревышен допустимый перекос\n"
                            "Ошибка левого датчика\nОшибка правого датчика\n"
                            "Готов к получению задания\nЗапущен процесс\n";
    QTest::newRow("sensor errors") << 0x0C << "Ошибка левого датчика\nОшибка правого датчика\n";
    QTest::newRow("damaged, skew") << 0x30 << "Настройки системы повреждены\nПревышен допустимый перекос\n";
    // One bit at a time: the bits of a pair must not share or swap their texts.
    QTest::newRow("bit 0") << 0x01 << "Запущен процесс\n";
    QTest::newRow("bit 1") << 0x02 << "Готов к получению задания\n";
    QTest::newRow("bit 2") << 0x04 << "Ошибка левого датчика\n";
    QTest::newRow("bit 3") << 0x08 << "Ошибка правого датчика\n";
    QTest::newRow("bit 4") << 0x10 << "Настройки системы повреждены\n";
    QTest::newRow("bit 5") << 0x20 << "Превышен допустимый перекос\n";
    QTest::newRow("bit 6") << 0x40 << "Позиция левого датчика установлена\n";
    QTest::newRow("bit 7") << 0x80 << "Позиция правого датчика установлена\n";
}

// Compares up to the end of the text, so an extra line or a wrong order fails as well as a missing
// one. With no flags the text must stop right after the heading.
void tst_spreading_machine::flags_in_order()
{
    QFETCH(int, flags);
    QFETCH(QString, lines);

    spreading_fixture f;
    f.dev().blobs["status"] = status_record(0, uint8_t(flags), 0, 0, 0, 0);
    QVERIFY(f.bring_up());
    f.r.tick();
    QVERIFY2(f.status().endsWith(QStringLiteral("\n\nАктивные статусы:\n") + lines), qPrintable(f.status()));
}

void tst_spreading_machine::positioner_texts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // The index in this array is the value in the record, so the order here is part of the
    // protocol.
    const char* const texts[] = {
        "позиционирование...", "поиск референтной метки", "ручное управление", "на позиции",
        "ошибка позиционирования", "ошибка датчика", "наезд на концевик",
        "референтная метка не захвачена", "остановлено пользователем",
        "не верное направление движения", "нет движения", "внутренняя ошибка",
    };
    for (int v = 0; v < 12; ++v)
        QTest::addRow("%d", v) << v << QString::fromUtf8(texts[v]);
    // The first value past the table and the largest a byte can hold; both must fall back and not
    // read beyond the texts.
    QTest::newRow("12") << 12 << "неизвестно";
    QTest::newRow("255") << 255 << "неизвестно";
}

// Tries each value on both sides against a fixed neighbour, so swapped sides show up, except where
// the value is 3 itself.
void tst_spreading_machine::positioner_texts()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    // Left with one line break, right with two; the other side shows state 3.
    QByteArray s = status_record(0, 0, uint8_t(value), 3, 0, 0);
    QString got = CKTQ_zelmarin::status_text(reinterpret_cast<const uint8_t*>(s.constData()));
    QVERIFY2(got.contains(QStringLiteral("Позиционер левой оси:\n%1\nПозиционер правой оси:\nна позиции\n\n").arg(text)),
             qPrintable(got));
    s = status_record(0, 0, 3, uint8_t(value), 0, 0);
    got = CKTQ_zelmarin::status_text(reinterpret_cast<const uint8_t*>(s.constData()));
    QVERIFY2(got.contains(QStringLiteral("Позиционер левой оси:\nна позиции\nПозиционер правой оси:\n%1\n\nАктивные").arg(text)),
             qPrintable(got));
}

// One byte short and one byte long. The record differs from the good one in mode, flags,
// positioners and gaps, so taking over even a part of it would change the block or the label.
void tst_spreading_machine::status_of_wrong_length_ignored()
{
    spreading_fixture f;
    const QByteArray good = status_record(0x0A, 0xC3, 3, 3, 1500, 1000);
    f.dev().blobs["status"] = good;
    QVERIFY(f.bring_up());
    f.r.tick();
    const QString shown = f.status();
    for (int n : {23, 25}) {
        QByteArray other = status_record(0x3B, 0, 0, 0, 1, 2);
        other.resize(n);
        f.dev().blobs["status"] = other;
        // Several polls, so that an answer of the wrong length has arrived before the comparison.
        f.r.ticks(3);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->status), 24), good);
        QCOMPARE(f.status(), shown);
    }
}

// Checks the 64-bit functions against 128-bit arithmetic for all pairs of 217 values, 47089 in
// all. The largest skew, between the two ends of the range, is 2^64 - 1: it fits an unsigned
// 64-bit number but not a signed one, which is why gap_skew is compared as uint64_t.
void tst_spreading_machine::skew_and_position_without_overflow()
{
    const int64_t lo = std::numeric_limits<int64_t>::min();
    const int64_t hi = std::numeric_limits<int64_t>::max();
    // Both ends of the range, the odd and even numbers around zero where truncation matters, and
    // plus and minus 2^62 + 1: added to itself, each of these just leaves the 64-bit range.
    QVector<int64_t> values{lo, lo + 1, lo + 2, -3, -2, -1, 0, 1, 2, 3, hi - 2, hi - 1, hi,
                            1500, 1000, -4611686018427387905LL, 4611686018427387905LL};
    for (int i = 0; i < 200; ++i)
        values << int64_t(QRandomGenerator::global()->generate64());
    for (int64_t l : values)
        for (int64_t r : values) {
            const __int128 sum = __int128(l) + __int128(r);
            const __int128 diff = __int128(l) - __int128(r);
            const __int128 position = sum / 2;   // truncates toward zero
            // Negating is harmless in 128 bits, as the difference is never larger than 2^64 - 1.
            const unsigned __int128 skew = diff < 0 ? (unsigned __int128)(-diff) : (unsigned __int128)diff;
            if (CKTQ_zelmarin::gap_position(l, r) != int64_t(position)
                || CKTQ_zelmarin::gap_skew(l, r) != uint64_t(skew))
                QFAIL(qPrintable(QStringLiteral("left %1 right %2").arg(l).arg(r)));
        }
    // Shown as the page shows it.
    QByteArray s = status_record(0, 0, 0, 0, hi, lo);
    const QString text = CKTQ_zelmarin::status_text(reinterpret_cast<const uint8_t*>(s.constData()));
    QVERIFY2(text.contains(QStringLiteral("Позиция, мм:\t 0.00\n")), qPrintable(text));
    // 18446744073709551.615 mm shows as ...552.00 because neighbouring doubles of this size are 4
    // apart, so no fraction is left.
    QVERIFY2(text.contains(QStringLiteral("Перекос, мм:\t18446744073709552.00\n")), qPrintable(text));
}

// Off and on again through the button. In the request with code 4 the byte 01 switches off and 00
// switches on, the same coding as get_state. While off nothing is polled and the last status
// stays; switching on makes the settings unknown again.
void tst_spreading_machine::switched_off()
{
    spreading_fixture f;
    f.dev().blobs["status"] = status_record(0x0A, 0x02, 3, 3, 1500, 1000);
    QVERIFY(f.bring_up());
    f.r.tick();
    QCOMPARE(f.child<QLabel>("StateTxt")->text(), QStringLiteral("Состояние: включен"));
    const QString shown = f.status();

    f.click("StateChange_Btn");
    // Checked before any tick: the caption changes with the click and does not wait for the
    // device.
    QCOMPARE(f.child<QPushButton>("StateChange_Btn")->text(), QStringLiteral("Включить"));
    // The device's status changes while the module goes off; the label comparison below would
    // reveal a status that was still taken.
    f.dev().blobs["status"] = status_record(0, 0, 0, 0, 0, 0);
    f.r.ticks(4);
    QCOMPARE(f.r.sent(idx, 4).last(), hex("01"));
    QCOMPARE(int(f.w->get_state()), 1);
    QCOMPARE(f.child<QLabel>("StateTxt")->text(), QStringLiteral("Состояние: выключен"));
    QVERIFY(!f.child<QGroupBox>("Settings_GpBx")->isEnabled());
    QVERIFY(!f.child<QGroupBox>("Control_GpBx")->isEnabled());
    QVERIFY(!f.child<QGroupBox>("Status_GpBx")->isEnabled());
    // This button has to stay usable, otherwise the module could not be switched on again from the
    // page.
    QVERIFY(f.child<QPushButton>("StateChange_Btn")->isEnabled());
    QCOMPARE(f.status(), shown);
    // Nothing is polled while off.
    f.r.sim.clear_log();
    f.r.ticks(8);
    QVERIFY(f.r.sent(idx, 30).isEmpty());
    QVERIFY(f.r.sent(idx, 7).isEmpty());

    // Switched on again: settings fetched anew before any status request.
    f.click("StateChange_Btn");
    f.r.ticks(3);
    QCOMPARE(f.r.sent(idx, 4).last(), hex("00"));
    QVERIFY(f.w->settings_fetch.needed);
    QVERIFY(f.bring_up());
    // Counted since the log was cleared while off: one request from switching on, answered at
    // once.
    QCOMPARE(f.r.sent(idx, 7).size(), 1);
}

// Values at the edges of their fields. The 16-bit and 32-bit lengths are unsigned, so 65535 um
// reads 65.535 and not -0.001, while the time is signed and shows -5. Sending the block back must
// give the same bytes, so neither the editors' ranges nor the way to millimetres and back may
// change a value.
void tst_spreading_machine::settings_shown_exactly()
{
    spreading_fixture f;
    QByteArray b = device_settings();
    b.replace(0, 2, le(1254, 2));            // 1.254 mm
    b.replace(20, 2, le(65535, 2));          // the top of the 16-bit field
    b.replace(8, 4, le(4294967295LL, 4));    // the top of a 32-bit one
    b.replace(16, 4, le(-5, 4));             // a negative time
    f.dev().settings = b;
    QVERIFY(f.bring_up());
    QCOMPARE(f.child<QDoubleSpinBox>("Settings_MAxBias_DSpnBx")->value(), 1.254);
    QCOMPARE(f.child<QDoubleSpinBox>("Settings_EmergensySpace_DSpnBx")->value(), 12.0);
    QCOMPARE(f.child<QDoubleSpinBox>("MaxAllowedPosition_DSpnBx")->value(), 4294967.295);
    QCOMPARE(f.child<QDoubleSpinBox>("MinAllowedPosition_DSpnBx")->value(), 1.5);
    QCOMPARE(f.child<QDoubleSpinBox>("Settings_ExtSignalPosInc_DSpnBx")->value(), 65.535);
    QCOMPARE(f.child<QSpinBox>("Settings_BlindESpacingTime_SpnBx")->value(), -5);
    QVERIFY(f.child<QCheckBox>("Settings_ESwSEna_ChBx")->isChecked());

    // The block holds what the page shows, which is what the device sent;
    // "Применить" sends it back unchanged.
    f.click("SettingsSet_Btn");
    f.r.ticks(2);
    // value(0) gives an empty array when nothing was sent, so the next line fails with a message
    // and doesn't index an empty list.
    const QByteArray sent = f.r.sent(idx, 8).value(0);
    QCOMPARE(sent.toHex(' '), b.toHex(' '));
    QVERIFY(f.module_logs().contains(QStringLiteral("2 настройки изменены")));
}

// Each row types into one editor and names the bytes that must hold the result, in micrometres or,
// for the time, in ms.
void tst_spreading_machine::typed_millimetres_rounded_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<qint64>("stored");

    QTest::newRow("2.01 mm is 2010 um") << "Settings_MAxBias_DSpnBx" << "2.01" << 0 << 2 << qint64(2010);
    QTest::newRow("1.254 mm is 1254 um") << "Settings_MAxBias_DSpnBx" << "1.254" << 0 << 2 << qint64(1254);
    QTest::newRow("16-bit field up to 65.535") << "Settings_ExtSignalPosInc_DSpnBx" << "65.535" << 20 << 2
                                               << qint64(65535);
    // The first 6 is accepted; the second would make 66, beyond 65.535, and is refused. The editor
    // is left at 6, stored as 6000.
    QTest::newRow("above 65.535 not taken") << "Settings_MAxBias_DSpnBx" << "66" << 0 << 2 << qint64(6000);
    QTest::newRow("emergency space") << "Settings_EmergensySpace_DSpnBx" << "99.99" << 4 << 4 << qint64(99990);
    QTest::newRow("minimum spread") << "MinAllowedPosition_DSpnBx" << "4.35" << 12 << 4 << qint64(4350);
    QTest::newRow("maximum spread") << "MaxAllowedPosition_DSpnBx" << "100" << 8 << 4 << qint64(100000);
    QTest::newRow("32-bit field up to 4294967.295") << "MaxAllowedPosition_DSpnBx" << "4294967.295" << 8 << 4
                                                    << qint64(4294967295LL);
    QTest::newRow("time") << "Settings_BlindESpacingTime_SpnBx" << "99999" << 16 << 4 << qint64(99999);
    QTest::newRow("negative time") << "Settings_BlindESpacingTime_SpnBx" << "-1" << 16 << 4 << qint64(-1);
}

// The typed value is checked twice: in the page's block before the write, since edits go there
// without a click, and in the device after it.
void tst_spreading_machine::typed_millimetres_rounded()
{
    QFETCH(QString, editor);
    QFETCH(QString, typed);
    QFETCH(int, offset);
    QFETCH(int, bytes);
    QFETCH(qint64, stored);

    spreading_fixture f;
    QVERIFY(f.bring_up());
    // Looked up as a plain QWidget because the rows name both whole-number and decimal spin boxes.
    QWidget* e = f.w->findChild<QWidget*>(editor);
    QVERIFY(e);
    f.type(e, typed);
    f.r.ticks(2);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings + offset), bytes), le(stored, bytes));
    f.click("SettingsSet_Btn");
    f.r.ticks(2);
    QCOMPARE(f.dev().settings.mid(offset, bytes), le(stored, bytes));
}

// One row per editor, with the written bytes spelled out by hand: 3.25 mm is 3250 um, 0x0CB2, so
// B2 0C; 999.75 mm is 999750 um, 0x0F4146, so 46 41 0F 00.
void tst_spreading_machine::settings_block_layout_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QByteArray>("written");   // at the offset; every other byte as the device sent it

    // The device's block: skew 2500 um, bytes 2-3 A5 5A, emergency 12000 um,
    // spread 1500 to 90000 um, 750 ms, step 300 um, allowed, byte 23 0x77.
    QTest::newRow("skew") << "Settings_MAxBias_DSpnBx" << 0 << "2.500" << "3.25" << hex("B2 0C");
    QTest::newRow("emergency spread") << "Settings_EmergensySpace_DSpnBx" << 4 << "12.000" << "50.5"
                                      << hex("44 C5 00 00");
    QTest::newRow("maximum spread") << "MaxAllowedPosition_DSpnBx" << 8 << "90.000" << "100" << hex("A0 86 01 00");
    QTest::newRow("minimum spread") << "MinAllowedPosition_DSpnBx" << 12 << "1.500" << "999.75" << hex("46 41 0F 00");
    QTest::newRow("blind time") << "Settings_BlindESpacingTime_SpnBx" << 16 << "750" << "99999" << hex("9F 86 01 00");
    QTest::newRow("step per signal") << "Settings_ExtSignalPosInc_DSpnBx" << 20 << "0.300" << "12.25" << hex("DA 2F");
    // A check box takes no text: it starts at 01 and the edit has to leave it at 00.
    QTest::newRow("without sensors") << "Settings_ESwSEna_ChBx" << 22 << "1" << "" << hex("00");
}

void tst_spreading_machine::settings_block_layout()
{
    QFETCH(QString, editor);
    QFETCH(int, offset);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(QByteArray, written);

    // The same values as device_settings, but as literal bytes: a mistake in le or in the offsets
    // there can't hide itself by being made on both sides.
    const QByteArray device = hex("C4 09 A5 5A E0 2E 00 00 90 5F 01 00 DC 05 00 00 EE 02 00 00 2C 01 01 77");
    spreading_fixture f;
    f.dev().settings = device;
    QVERIFY(f.bring_up());
    QWidget* e = f.w->findChild<QWidget*>(editor);
    QVERIFY(e);
    QCOMPARE(shown_value(e), shown);
    enter_value(e, entered);
    f.r.tick();
    f.click("SettingsSet_Btn");
    f.r.ticks(2);
    QCOMPARE(f.r.sent(idx, 8).size(), 1);
    // The expectation is the device's own block with just the edited field replaced, so a
    // neighbouring field or one of the unused bytes changed by the edit fails the row.
    QCOMPARE(f.r.sent(idx, 8).last().toHex(' '), with_bytes(device, offset, written).toHex(' '));
}

// Until a block has arrived, the page's copy holds the construction defaults; written to the
// device they would overwrite its real settings. The click therefore ends in a message and no
// request.
void tst_spreading_machine::apply_refused_until_settings_arrived()
{
    spreading_fixture f;
    f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    // By tick 6 the module is on and the first settings request is out, so the click falls into
    // the wait for an answer.
    f.r.ticks(6);
    f.module_logs();
    f.click("SettingsSet_Btn");
    QCOMPARE(f.module_logs(), QStringList{"3 необходимо дождаться получения всех параметров модуля"});
    f.r.ticks(2);
    QVERIFY(f.r.sent(idx, 8).isEmpty());
    // The page showed none of the defaults meanwhile.
    QCOMPARE(f.child<QDoubleSpinBox>("Settings_MAxBias_DSpnBx")->value(), 0.0);
}

// One row per command button: request code, exact payload and the text shown on acceptance.
// Lengths travel as 8-byte micrometres, after a leading 00 and, for the position, the channel
// byte.
void tst_spreading_machine::commands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("accepted");

    // The editors hold: right side, 2.01 mm; spread change 4.06 mm. Neither is
    // exact in binary: 2.01 * 1000 is 2009.99..., rounded to 2010.
    QTest::newRow("position") << "InputPos_Btn" << 31 << hex("00 01") + le(2010, 8) << "позиция принята";
    QTest::newRow("spread") << "Start_Btn" << 32 << hex("00") + le(4060, 8) << "начато позиционирование";
    QTest::newRow("stop") << "Stop_Btn" << 33 << hex("00") << "команда остановки принята";
    QTest::newRow("emergency") << "EmergencyStop_Btn" << 34 << hex("00") << "аварийный роздвиг одобрен";
    QTest::newRow("position input") << "SwitchToPosInputMode_Btn" << 37 << hex("00")
                                    << "устройство переведено в режим инициализации";
    QTest::newRow("clear error") << "ClearError_Btn" << 36 << hex("00 00") << "статус сброшен";
}

void tst_spreading_machine::commands()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(QString, accepted);

    spreading_fixture f;
    QVERIFY(f.bring_up());
    f.module_logs();
    // All editors are filled for each row although just two commands read them; the exact payloads
    // prove that the other commands carry none of it.
    f.child<QComboBox>("InputPosChannel_CmbBx")->setCurrentIndex(1);
    f.type(f.child<QDoubleSpinBox>("InputPosValue_DSpnBx"), "2.01");
    f.type(f.child<QDoubleSpinBox>("StartPos_DSpnBx"), "4.06");
    f.click(button.toLatin1().constData());
    // The line for a queued command appears on the click itself, before any poll has sent it.
    QCOMPARE(f.module_logs(), QStringList{"0 запрос выполнения команды..."});
    f.r.ticks(2);
    // Compares the whole list, so a command sent twice fails too.
    QCOMPARE(f.r.sent(idx, uint8_t(code)), QVector<QByteArray>{data});
    QCOMPARE(f.module_logs(), QStringList{QStringLiteral("2 ") + accepted});
}

// The device answers but declines. Each command gives its own refusal text once, and all of them
// run on one page, so a refusal must leave it usable for the next command.
void tst_spreading_machine::command_refused()
{
    const struct { const char* button; uint8_t code; const char* refused; } rows[] = {
        {"InputPos_Btn", 31, "в привязке к позиции отказано"},
        {"Start_Btn", 32, "в изменении позиции отказано"},
        {"Stop_Btn", 33, "в остановке отказано"},
        {"EmergencyStop_Btn", 34, "в аварийном роздвиге отказано"},
        {"ClearError_Btn", 36, "в сбросе статуса отказано"},
        {"SwitchToPosInputMode_Btn", 37, "в переходе в режим ввода позиции отказано"},
    };
    spreading_fixture f;
    QVERIFY(f.bring_up());
    // Includes 8, the settings write, which the second half of the test needs.
    f.r.sim.faults.refuse_codes = {31, 32, 33, 34, 36, 37, 8};
    for (const auto& row : rows) {
        f.module_logs();
        f.click(row.button);
        f.r.ticks(2);
        QCOMPARE(f.module_logs(), (QStringList{"0 запрос выполнения команды...",
                                               QStringLiteral("3 ") + QString::fromUtf8(row.refused)}));
    }
    // A refused "Применить": the refusal once, then the page shows what the
    // device kept.
    auto* bias = f.child<QDoubleSpinBox>("Settings_MAxBias_DSpnBx");
    f.type(bias, "2.01");
    bias->clearFocus();
    f.click("SettingsSet_Btn");
    f.r.ticks(2);
    QCOMPARE(f.module_logs(), (QStringList{"0 изменение настроек модуля...", "3 в изменении настроек отказано"}));
    // Room for the new fetch that the refusal starts by itself: its turn, the request and the
    // answer.
    f.r.ticks(6);
    QCOMPARE(f.module_logs(), (QStringList{"0 обновление настроек модуля...", "2 настройки модуля обновлены"}));
    QCOMPARE(bias->value(), 2.5);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), 24), device_settings());
    // A refusal is an answer, so the write is not repeated, unlike one whose acknowledgement is
    // lost.
    QCOMPARE(f.r.sent(idx, 8).size(), 1);
    // The refused block did carry the edit; otherwise 2.5 in the editor would prove nothing.
    QVERIFY(f.r.sent(idx, 8).last() != device_settings());
}

// The rows of the list don't map straight to codes: after 0 and 1 come 5 and 6, so sending the row
// number would clear the wrong error from the third entry on.
void tst_spreading_machine::clear_error_codes_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("code");
    QTest::newRow("left sensor") << 0 << 0;
    QTest::newRow("right sensor") << 1 << 1;
    QTest::newRow("left positioner") << 2 << 5;
    QTest::newRow("right positioner") << 3 << 6;
}

void tst_spreading_machine::clear_error_codes()
{
    QFETCH(int, row);
    QFETCH(int, code);
    spreading_fixture f;
    QVERIFY(f.bring_up());
    f.child<QComboBox>("ClrErrorSel_CmbBx")->setCurrentIndex(row);
    f.click("ClearError_Btn");
    f.r.ticks(2);
    // The code is the second byte of the payload, after a leading 00.
    QCOMPARE(f.r.sent(idx, 36), QVector<QByteArray>{QByteArray(1, '\0') + char(code)});
}

// Seven input and nine output names, in the order of their numbers. Numbers past the end must give
// the fallback text; 7 and 8 are the telling ones, being valid for outputs and not for inputs.
void tst_spreading_machine::function_names_data()
{
    QTest::addColumn<bool>("input");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");

    const char* const inputs[] = {
        "Зельмарин стоп", "Зельмарин аварийный роздвиг", "Зельмарин рабочий режим",
        "Зельмарин задание роздвиг 0.1мм", "Зельмарин режим ручной", "Зельмарин режим ДАВ",
        "Зельмарин режим ПТК",
    };
    const char* const outputs[] = {
        "Зельмарин позиционирование", "Зельмарин позиционирование успешно",
        "Зельмарин позиционирование неудачно", "Зельмарин ошибка датчика",
        "Зельмарин аварийный роздвиг левый", "Зельмарин аварийный роздвиг правый",
        "Зельмарин превышен допустимый перекос", "Зельмарин позиция не задана",
        "Зельмарин система готова",
    };
    for (int i = 0; i < 7; ++i)
        QTest::addRow("input %d", i) << true << i << QString::fromUtf8(inputs[i]);
    for (int i = 0; i < 9; ++i)
        QTest::addRow("output %d", i) << false << i << QString::fromUtf8(outputs[i]);
    for (int i : {7, 8, 200, 255})
        QTest::addRow("input %d", i) << true << i << "Неизвестный";
    for (int i : {9, 10, 255})
        QTest::addRow("output %d", i) << false << i << "Неизвестный";
}

void tst_spreading_machine::function_names()
{
    QFETCH(bool, input);
    QFETCH(int, index);
    QFETCH(QString, name);
    spreading_fixture f;
    // Asked through the interface, so the test covers the overrides that a caller knowing only the
    // base type reaches.
    __ktq_module::CKTQ_module_interface* m = f.w;
    QCOMPARE(input ? m->get_input_function_name(uint8_t(index)) : m->get_output_function_name(uint8_t(index)), name);
}

// Builds the rows for each button with a write or command. All but the settings write end with the
// failure text when the acknowledgement is lost; the write goes on to fetch the settings again and
// logs that too.
void tst_spreading_machine::button_acknowledgements_data()
{
    const QString command = QStringLiteral("0 запрос выполнения команды...");
    const struct
    {
        const char* name;
        const char* button;
        int code;
        QString queued;
        QString accepted;
        QStringList after_loss;   // what a lost acknowledgement leads to
    } buttons[] = {
        {"switch", "StateChange_Btn", 4, "0 изменение состояния модуля...", "2 состояние изменено", {}},
        // The settings the device holds are fetched again.
        {"apply", "SettingsSet_Btn", 8, "0 изменение настроек модуля...", "2 настройки изменены",
         {"0 обновление настроек модуля...", "2 настройки модуля обновлены"}},
        {"position", "InputPos_Btn", 31, command, "2 позиция принята", {}},
        {"spread", "Start_Btn", 32, command, "2 начато позиционирование", {}},
        {"stop", "Stop_Btn", 33, command, "2 команда остановки принята", {}},
        {"emergency", "EmergencyStop_Btn", 34, command, "2 аварийный роздвиг одобрен", {}},
        {"clear error", "ClearError_Btn", 36, command, "2 статус сброшен", {}},
        {"position input", "SwitchToPosInputMode_Btn", 37, command,
         "2 устройство переведено в режим инициализации", {}},
    };
    QVector<ack_button> rows;
    for (const auto& b : buttons)
        rows << ack_lines(b.name, b.button, b.code,
                          QStringList{b.queued, QStringLiteral("3 нет ответа на запрос")} + b.after_loss,
                          {b.queued, b.accepted});
    ack_fault_rows(rows);
}

// Each write and command button with its acknowledgement lost: one failure
// text under the module's name, no success text, nothing when the answer
// comes late; with it twice: one success text.
void tst_spreading_machine::button_acknowledgements()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(int, mode);
    QFETCH(QStringList, lines);
    spreading_fixture f;
    QVERIFY(f.bring_up());
    // Set after bring_up, so the fault meets the button's own request and not the start-up
    // traffic.
    fault_answers(f.r, idx, uint8_t(code), ack_faults::mode(mode));
    f.r.sim.clear_log();
    const outcome o = act_and_watch(f.r, f.w->get_name(), idx, uint8_t(code),
                                                        [&] { f.click(button.toLatin1().constData()); });
    QCOMPARE(o.lines, lines);
    QVERIFY(o.late_lines.isEmpty());
    // A settings block goes again while its acknowledgement is lost.
    QCOMPARE(f.r.sent(idx, uint8_t(code)).size(), mode == ack_faults::lost && code == 8 ? write_sends : 1);
}

// "Применить" that the device never took nor acknowledged: after the failure
// text the settings are fetched again and the page shows the device's value.
void tst_spreading_machine::lost_settings_write_shows_the_device_value()
{
    // Here the request itself is lost, so the device keeps 2500 um while the page holds 2010 um;
    // the fetch after the failure is what brings them together again.
    spreading_fixture f;
    QVERIFY(f.bring_up());
    auto* bias = f.child<QDoubleSpinBox>("Settings_MAxBias_DSpnBx");
    QCOMPARE(bias->value(), 2.5);
    f.type(bias, "2.01");
    f.r.sim.faults.add_line_fault({idx, 8, line_mode::unheard});
    f.module_logs();
    f.click("SettingsSet_Btn");
    bias->clearFocus();
    // Has to span all repeats of the write, the failure text and the fetch that follows it.
    f.r.ticks(settings_write_ticks);
    QCOMPARE(f.module_logs(), (QStringList{"0 изменение настроек модуля...", "3 нет ответа на запрос",
                                           "0 обновление настроек модуля...", "2 настройки модуля обновлены"}));
    QCOMPARE(bias->value(), 2.5);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), 24), device_settings());
    // The same block each time.
    const QVector<QByteArray> sent = f.r.sent(idx, 8);
    QCOMPARE(sent.size(), write_sends);
    // The repeated block is the edited one and not a copy of the device's settings.
    QVERIFY(sent.last() != device_settings());
    QCOMPARE(sent.count(sent.first()), write_sends);
}

// 1000 stands for never: it lies far beyond the number of tries, so the fetch gives up first.
void tst_spreading_machine::update_of_a_known_block_asked_again_data()
{
    QTest::addColumn<int>("lost");
    QTest::addColumn<QStringList>("lines");
    const QString asked = QStringLiteral("0 обновление настроек модуля...");
    QTest::newRow("two answers lost") << 2 << QStringList{asked, QStringLiteral("2 настройки модуля обновлены")};
    QTest::newRow("every answer lost")
        << 1000 << QStringList{asked, QStringLiteral("3 не удалось получить параметры модуля")};
}

// "Обновить" once the block is known: asked again at its turns (every second
// poll) once the wait for the lost answer is over, until answered, logged
// once; or given up with the failure text once.
void tst_spreading_machine::update_of_a_known_block_asked_again()
{
    QFETCH(int, lost);
    QFETCH(QStringList, lines);
    spreading_fixture f;
    QVERIFY(f.bring_up());
    // Changed in the device alone, so the block tells whether the update got through: 2320 if it
    // did, 2500 if the page gave up and kept what it knew.
    f.dev().settings.replace(0, 2, le(2320, 2));
    f.r.sim.clear_log();
    f.r.sim.faults.reply_on_attempt[7] = lost + 1;
    // Takes the lines of the start, leaving those that follow the click.
    f.module_logs();
    f.click("SettingsUpd_Btn");
    // 49 sends, each re-ask waiting longer than the one before: given up 279
    // polls after the click.
    f.r.ticks(300);
    QCOMPARE(f.module_logs(), lines);
    const int asked = f.r.sim.count_requests(idx, 7);
    QCOMPARE(asked, lost < 1000 ? lost + 1 : most_sends);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), 2), le(lost < 1000 ? 2320 : 2500, 2));
    // Neither a finished nor an abandoned update may start asking again by itself.
    f.r.ticks(20);
    QCOMPARE(f.r.sim.count_requests(idx, 7), asked);
    // The status goes on meanwhile.
    QVERIFY(f.r.sim.count_requests(idx, 30) > 100);
}

// After "Соединение восстановлено" the device may have restarted: the
// settings are fetched again, logged once, and the status follows.
void tst_spreading_machine::restored_link_fetches_the_settings_again()
{
    // The device's value changes behind the page's back before the link is lost, as after a
    // restart with other settings; a page that trusted its old block would still show 2.5.
    spreading_fixture f;
    QVERIFY(f.bring_up());
    f.dev().settings.replace(0, 2, le(3000, 2));
    f.module_logs();
    QVERIFY(lose_and_restore_link(f.r));
    QVERIFY(f.bring_up());
    QCOMPARE(owner_lines(f.r, f.w->get_name()),
             (QStringList{"0 обновление настроек модуля...", "2 настройки модуля обновлены"}));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), 24), f.dev().settings);
    QCOMPARE(f.child<QDoubleSpinBox>("Settings_MAxBias_DSpnBx")->value(), 3.0);
    f.r.sim.clear_log();
    // Back in the ordinary rhythm: one status request per poll, and the fetched settings are not
    // written back to the device.
    f.r.ticks(3);
    QCOMPARE(f.r.sent(idx, 30).size(), 3);
    QVERIFY(f.r.sent(idx, 8).isEmpty());
}

// The .moc include has to follow because a class with Q_OBJECT is defined in this .cpp and not in
// a header; without it the test class would lack its meta-object and the program would not link.
QTEST_MAIN(tst_spreading_machine)
#include "tst_spreading_machine.moc"
