/*
 * Drives the zone settings page against a simulated device and checks four things together: the
 * table the window holds, the widgets, the requests sent and the log lines. A test builds its own
 * fixture and may then change the simulated settings or add line faults. It advances time by polls
 * with tick and ticks, since requests go out and answers come in only as polls run. The window
 * first asks for the zone count (code 20) and then for the table of 20-byte records (code 7);
 * edits change the held table and a button press writes it back whole (code 8). Fixtures share no
 * state, so tests do not depend on one another's results.
 */
#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtEndian>

#include "framework/CKTQ_module_interface.h"
#include "ask_timing.h"

#include "module_rig.h"
#include "ack_faults.h"
#include "late_answers.h"
#include "modules/motion/module_zone_wnd.h"
#include "warning_guard.h"
#include "widgets/wide_spin_box.h"

using __ktq_m_zone::CKTQ_zone;

namespace {

// Position of the zone module in the simulator, in the window list and in each request; position 0
// belongs to the system module.
constexpr uint8_t zone_index = 1;

// Builds one 20-byte record, little-endian: coordinate 1 at byte 0, coordinate 2 at 8, mode at 16,
// coordinate system at 17, two reserved bytes at 18. Tests compare whole records, so a change to
// this layout must be made here and in the offsets they compute, such as (zones - 1) * 20 + 8.
QByteArray zone(int64_t c1, int64_t c2, uint8_t mode, uint8_t gsys, uint16_t reserved = 0)
{
    QByteArray z(20, '\0');
    qToLittleEndian<qint64>(c1, z.data());
    qToLittleEndian<qint64>(c2, z.data() + 8);
    z[16] = char(mode);
    z[17] = char(gsys);
    qToLittleEndian<quint16>(reserved, z.data() + 18);
    return z;
}

// n distinct zones, each with its reserved bytes set so they must come back.
QByteArray table(int n)
{
    // Record i = 1, the second zone, holds 200, -100, mode 1, system 2 and reserved 0xA501. Modes
    // run through 0 to 2 and systems through 1 to 4, so a record read from the wrong offset shows
    // up as a mismatch. For n = 0 the result is empty.
    QByteArray t;
    for (int i = 0; i < n; ++i)
        t += zone(100 * (i + 1), -50 * (i + 1), uint8_t(i % 3), uint8_t(1 + i % 4), uint16_t(0xA500 + i));
    return t;
}

// Copies the window's table, so a result taken before an edit does not change with it.
QByteArray table_bytes(CKTQ_zone* z)
{
    return QByteArray(reinterpret_cast<const char*>(z->zones.data()), int(z->zones.size()));
}

// A device with the system module (left out of the list) and one zone module.
struct zone_fixture
{
    // Tests reach through this rig to the simulator, the transport and the log.
    module_rig r;
    module_zone_wnd* w = nullptr;

    // Sets up the device before the window exists, then shows the page without waiting for the
    // table. A test can therefore still replace the settings or add a fault before it runs the
    // first poll. max_packet decides whether a table fits into one packet; see table_size_limit.
    explicit zone_fixture(int zones, int max_packet = 249) : r(max_packet)
    {
        // The order of these two calls fixes the indices: the system module takes 0 and the zone
        // module takes 1, which zone_index relies on.
        r.sim.add_system_module();
        r.sim.add_module(0x0A09);
        r.sim.modules[zone_index].settings = table(zones);
        // A null entry fills position 0, so that the window added next lands at zone_index, in
        // step with the simulator.
        r.add(static_cast<__ktq_module::CKTQ_module_interface*>(nullptr));
        w = r.add(new module_zone_wnd(nullptr, 0x0A09, &r.link, zone_index, r.device.user_data));
        r.show(zone_index);
    }

    template <class T>
    T* child(const char* name) const { return module_rig::child<T>(w, name); }

    // Until the table has been read (or the budget is spent).
    bool read_table(int budget = 40)
    {
        // Stops on the poll that clears the flag, and runs none if it is already clear. After an
        // event that should start a new fetch, the flag must be set before this is called, or it
        // returns true on the old table.
        for (int i = 0; i < budget && w->settings_fetch.needed; ++i)
            r.tick();
        return !w->settings_fetch.needed;
    }

    // The window shown and active, so typed keys reach a focused editor.
    void show_window()
    {
        r.tabs.show();
        QApplication::setActiveWindow(&r.tabs);
        // A failed QVERIFY returns from this helper only: the test is marked as failed, but its
        // body goes on.
        QVERIFY(QTest::qWaitForWindowActive(&r.tabs));
    }

    // Enters text by key events instead of setValue, so the editor's own parsing and limits take
    // part.
    void type_into(QAbstractSpinBox* box, const QString& text)
    {
        box->setFocus();
        QVERIFY(box->hasFocus());
        // The typed digits must replace the shown number; without the selection they would be
        // inserted into it.
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    // Payloads of the requests with this code that went to the zone module, oldest first, so
    // first() and last() follow the order of sending.
    QVector<QByteArray> sent(uint8_t code) const { return r.sent(zone_index, code); }
};

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// the rows for the slot of the same name without the ending, which then runs once per row.
class tst_zone_module : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the first test, so the guard is in place for all of them.
    void initTestCase() { install_warning_guard(); }

    void three_zones_read_data();
    void three_zones_read();
    void typed_coordinate_written_with_table();
    void editors_follow_shown_zone();
    void wide_coordinates_clamp_data();
    void wide_coordinates_clamp();
    void unknown_rows_sent_back_data();
    void unknown_rows_sent_back();
    void apply_before_table_read_data();
    void apply_before_table_read();
    void lost_count_answers_data();
    void lost_count_answers();
    void count_give_up();
    void wrong_length_count_asked_again();
    void count_never_of_its_length_ends_data();
    void count_never_of_its_length_ends();
    void table_size_limit_data();
    void table_size_limit();
    void oversized_table_never_accepted();
    void stray_count_changes_nothing();
    void table_copy_keeps_the_edits();
    void no_zones();
    void switched_off_page();
    void output_function_names();
    void acknowledgement_faults_data();
    void acknowledgement_faults();
    void unsolicited_acknowledgements_log_nothing();
    void lost_table_write_fetches_again();
    void lost_refresh_asked_again();
    void restored_link_reads_count_and_table_again();
    void late_count_taken_once();
    void reload_reads_the_table_not_the_count();
    void link_lost_while_the_count_is_asked();
};

void tst_zone_module::three_zones_read_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("USB") << 249;
    QTest::newRow("MBAP") << 255;
}

void tst_zone_module::three_zones_read()
{
    QFETCH(int, limit);
    zone_fixture f(3, limit);
    QVERIFY(f.read_table());

    // One count question and one table question are enough on a line without faults, and the table
    // question carries no data.
    QCOMPARE(f.sent(20).size(), 1);
    QCOMPARE(f.sent(7).size(), 1);
    QCOMPARE(f.sent(7).first(), QByteArray());
    QCOMPARE(int(f.w->zone_count), 3);
    QCOMPARE(table_bytes(f.w), table(3));
    QVERIFY(f.r.log_lines().contains(QStringLiteral("0 Зоны:  обновление настроек модуля...")));
    QVERIFY(f.r.log_lines().contains(QStringLiteral("2 Зоны:  настройки модуля обновлены")));

    // read_table returns on the very poll that completes the table; the widgets are checked one
    // poll later.
    f.r.tick();
    auto* selector = f.child<QComboBox>("Zone_Settings_ZoneN_CmbBx");
    QCOMPARE(selector->count(), 3);
    QCOMPARE(selector->itemText(0), QStringLiteral("1"));
    QCOMPARE(selector->itemText(2), QStringLiteral("3"));
    QCOMPARE(f.child<QLabel>("Zone_State_Txt")->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(f.child<QPushButton>("Zone_StateChange_Btn")->text(), QStringLiteral("Выключить"));
    QVERIFY(f.child<QGroupBox>("Zone_SettingsField_GpBx")->isEnabled());
    // Zone 1 is shown: range mode, G52.
    QCOMPARE(f.child<wide_spin_box>("Zone_Settings_Coordinate1_SpnBx")->value(), 100);
    QCOMPARE(f.child<wide_spin_box>("Zone_Settings_Coordinate2_SpnBx")->value(), -50);

    // Read once: no further table requests once it is known.
    f.r.ticks(10);
    QCOMPARE(f.sent(7).size(), 1);
    QCOMPARE(f.sent(20).size(), 1);
}

// Follows one edit the whole way: keys, editor, held table, request, bytes on the wire, and the
// settings the device ends up with.
void tst_zone_module::typed_coordinate_written_with_table()
{
    zone_fixture f(3);
    f.show_window();
    QVERIFY(f.read_table());
    f.r.tick();

    // The operator picks zone 2 with the keyboard and types 1500.
    auto* selector = f.child<QComboBox>("Zone_Settings_ZoneN_CmbBx");
    // The key press goes through the selector's own handling, as an operator's would; from zone 1
    // one step down gives index 1, the second zone.
    selector->setFocus();
    QTest::keyClick(selector, Qt::Key_Down);
    QCOMPARE(selector->currentIndex(), 1);
    f.r.tick();
    auto* c1 = f.child<wide_spin_box>("Zone_Settings_Coordinate1_SpnBx");
    QCOMPARE(c1->value(), 200);
    f.type_into(c1, QStringLiteral("1500"));
    f.r.tick();

    QByteArray expected = table(3);
    // Zone 2 starts at byte 20 and its first coordinate takes 8 bytes. 1500 is 0x05DC, so the
    // little-endian bytes begin DC 05; all other bytes, the reserved ones included, must stay as
    // read.
    expected.replace(20, 8, QByteArray::fromHex("DC05000000000000"));
    QCOMPARE(table_bytes(f.w).mid(20, 8), QByteArray::fromHex("DC05000000000000"));
    QCOMPARE(table_bytes(f.w), expected);
    QCOMPARE(c1->value(), 1500);

    // Empties the log, so the exact comparison at the end sees only what the press causes.
    f.r.take_logs();
    QTest::mouseClick(f.child<QPushButton>("Zone_settings_set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.sent(8).size(), 1);
    QCOMPARE(f.sent(8).first(), expected);
    // On the wire: length 63, module, code 8, the 60 bytes.
    bool found = false;
    // 63 is the 60 table bytes plus the length, module and code bytes themselves. A search is used
    // because the packet may hold more than this record.
    for (const QByteArray& p : f.r.transport.sent)
        if (p.contains(QByteArray::fromHex("3F0108") + expected))
            found = true;
    QVERIFY(found);
    QCOMPARE(f.r.sim.modules[zone_index].settings, expected);
    QCOMPARE(f.r.take_logs(), QStringList({QStringLiteral("0 Зоны:  изменение настроек модуля..."),
                                           QStringLiteral("2 Зоны:  настройки изменены")}));
}

void tst_zone_module::editors_follow_shown_zone()
{
    zone_fixture f(3);
    // Replaces the fixture's table before the first poll, with a different mode and system in each
    // zone so that a stale editor is noticed. The count stays 3.
    f.r.sim.modules[zone_index].settings = zone(10, 20, 1, 1) + zone(30, 40, 2, 3) + zone(50, 60, 0, 4);
    QVERIFY(f.read_table());
    f.r.tick();

    auto* selector = f.child<QComboBox>("Zone_Settings_ZoneN_CmbBx");
    auto* mode = f.child<QComboBox>("Zone_Settings_Mode_CmbBx");
    auto* gsys = f.child<QComboBox>("Zone_Settings_Gsys_CmbBx");
    auto* t1 = f.child<QLabel>("Zone_Settings_Coordinate1Title_Txt");
    auto* t2 = f.child<QLabel>("Zone_Settings_Coordinate2Title_Txt");
    // The mode byte is the row itself, while the system byte is one more than its row: system 1 is
    // row 0, 3 is row 2 and 4 is row 3.
    QCOMPARE(mode->currentIndex(), 1);
    QCOMPARE(gsys->currentIndex(), 0);
    QCOMPARE(t1->text(), QStringLiteral("Позиция от:"));
    QCOMPARE(t2->text(), QStringLiteral("Позиция до:"));

    selector->setCurrentIndex(1);
    f.r.tick();
    QCOMPARE(mode->currentIndex(), 2);
    QCOMPARE(gsys->currentIndex(), 2);
    QCOMPARE(f.child<wide_spin_box>("Zone_Settings_Coordinate2_SpnBx")->value(), 40);
    // Mode 2 describes a position and a range around it, so both titles differ from the from-to
    // pair of mode 1.
    QCOMPARE(t1->text(), QStringLiteral("Позиция:"));
    QCOMPARE(t2->text(), QStringLiteral("Диапазон:"));

    // Mode off leaves the titles as they were.
    selector->setCurrentIndex(2);
    f.r.tick();
    QCOMPARE(mode->currentIndex(), 0);
    QCOMPARE(gsys->currentIndex(), 3);
    QCOMPARE(t1->text(), QStringLiteral("Позиция:"));

    // Editing zone 3's mode and system changes zone 3 only.
    mode->setCurrentIndex(2);
    gsys->setCurrentIndex(0);
    f.r.tick();
    // Row 2 is stored as mode 2 and row 0 as system 1. The first two records show that switching
    // zones wrote nothing into the zones left behind.
    QCOMPARE(table_bytes(f.w), zone(10, 20, 1, 1) + zone(30, 40, 2, 3) + zone(50, 60, 2, 1));
}

// Device coordinates have 64 bits while the editors hold an int limited to 999999999 either way.
// The values are chosen so that cutting to 32 bits gives a plausible wrong number: 5000000000
// would become 705032704, which is inside the limits.
void tst_zone_module::wide_coordinates_clamp_data()
{
    QTest::addColumn<qint64>("device");
    QTest::addColumn<int>("shown");

    QTest::newRow("5 000 000 000") << qint64(5000000000LL) << 999999999;
    QTest::newRow("1 000 000 000") << qint64(1000000000LL) << 999999999;
    QTest::newRow("-5 000 000 000") << qint64(-5000000000LL) << -999999999;
    // The low half alone would read as -16, yet the full value is positive and must clamp to the
    // upper limit.
    QTest::newRow("low 32 bits negative") << qint64(0x00000001FFFFFFF0LL) << 999999999;
    QTest::newRow("in range") << qint64(-123456789) << -123456789;
}

void tst_zone_module::wide_coordinates_clamp()
{
    QFETCH(qint64, device);
    QFETCH(int, shown);

    zone_fixture f(2);
    // Both coordinates get the same value, so both editors are tested. The reserved 0x1234 and the
    // second zone must survive the clamping of the first.
    f.r.sim.modules[zone_index].settings = zone(device, device, 1, 2, 0x1234) + zone(7, 8, 2, 3);
    QVERIFY(f.read_table());
    f.r.tick();

    QCOMPARE(f.child<wide_spin_box>("Zone_Settings_Coordinate1_SpnBx")->value(), shown);
    QCOMPARE(f.child<wide_spin_box>("Zone_Settings_Coordinate2_SpnBx")->value(), shown);
    // What is shown is what the table keeps and what "Применить" sends.
    const QByteArray kept = zone(shown, shown, 1, 2, 0x1234) + zone(7, 8, 2, 3);
    QCOMPARE(table_bytes(f.w), kept);
    // A further poll must leave the clamped table as it is.
    f.r.tick();
    QCOMPARE(table_bytes(f.w), kept);
    QTest::mouseClick(f.child<QPushButton>("Zone_settings_set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.sent(8), QVector<QByteArray>({kept}));
}

void tst_zone_module::unknown_rows_sent_back_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("gsys");
    QTest::addColumn<int>("mode_row");
    QTest::addColumn<int>("gsys_row");

    // Modes beyond the list and systems outside its rows have no entry to select, so the combo box
    // must stand at -1. The other box still shows its own value: system 2 is row 1.
    QTest::newRow("mode 7") << 7 << 2 << -1 << 1;
    QTest::newRow("mode 255") << 255 << 4 << -1 << 3;
    QTest::newRow("system 0") << 1 << 0 << 1 << -1;
    QTest::newRow("system 5") << 2 << 5 << 2 << -1;
    QTest::newRow("both") << 3 << 200 << -1 << -1;
}

void tst_zone_module::unknown_rows_sent_back()
{
    QFETCH(int, mode);
    QFETCH(int, gsys);
    QFETCH(int, mode_row);
    QFETCH(int, gsys_row);

    zone_fixture f(1);
    const QByteArray device = zone(5, 6, uint8_t(mode), uint8_t(gsys), 0xBEEF);
    f.r.sim.modules[zone_index].settings = device;
    QVERIFY(f.read_table());
    // Several polls run with a box at -1. If that row were written back into the record, the
    // device's byte would be lost, and the comparison below would show it.
    f.r.ticks(3);

    QCOMPARE(f.child<QComboBox>("Zone_Settings_Mode_CmbBx")->currentIndex(), mode_row);
    QCOMPARE(f.child<QComboBox>("Zone_Settings_Gsys_CmbBx")->currentIndex(), gsys_row);
    QCOMPARE(table_bytes(f.w), device);
    QTest::mouseClick(f.child<QPushButton>("Zone_settings_set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    // The press sends the unknown bytes back unchanged, along with the reserved 0xBEEF.
    QCOMPARE(f.sent(8), QVector<QByteArray>({device}));
}

void tst_zone_module::apply_before_table_read_data()
{
    QTest::addColumn<int>("silent");        // the code the device leaves unanswered
    QTest::addColumn<int>("ticks");         // polls before "Применить"
    QTest::addColumn<bool>("shown_again");  // the page shown again before it
    QTest::addColumn<bool>("fetching");     // a fetch is still under way

    QTest::newRow("table on its way") << 7 << 8 << false << true;
    QTest::newRow("count on its way") << 20 << 8 << false << true;
    QTest::newRow("count given up") << 20 << 80 << false << false;
    // 49 sends of the table, each re-ask waiting longer: given up at poll 297.
    QTest::newRow("table given up") << 7 << 400 << false << false;
    // Showing the page again starts a new round of questions, so the message goes back from
    // "failed" to "wait" although the device is still silent.
    QTest::newRow("count given up, then the page shown again") << 20 << 80 << true << true;
}

// "Применить" before the table is known writes nothing and says why: while a
// fetch runs the operator is to wait for it; once it gave up, waiting does
// not help.
void tst_zone_module::apply_before_table_read()
{
    QFETCH(int, silent);
    QFETCH(int, ticks);
    QFETCH(bool, shown_again);
    QFETCH(bool, fetching);

    zone_fixture f(3);
    // The fault stays for the whole test, so the chosen code is never answered, not even after the
    // page is shown again.
    f.r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(silent)}));
    f.r.ticks(ticks);
    if (shown_again) {
        f.r.show_again(zone_index);
        f.r.ticks(3);
    }
    // The flag stays set after giving up as well; it means that the table is not known, not that a
    // request is under way. given_up tells the two cases apart.
    QVERIFY(f.w->settings_fetch.needed);
    QCOMPARE(f.w->count_request.given_up() || f.w->settings_fetch.given_up(), !fetching);
    // The settings box is enabled even though no table is known, so the refusal comes from the
    // handling of the press, not from a disabled page.
    QVERIFY(f.child<QGroupBox>("Zone_SettingsField_GpBx")->isEnabled());
    f.r.take_logs();

    QTest::mouseClick(f.child<QPushButton>("Zone_settings_set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.sent(8).size(), 0);
    const QString why = fetching ? QStringLiteral("3 Зоны:  необходимо дождаться получения всех параметров модуля")
                                 : QStringLiteral("3 Зоны:  не удалось получить параметры модуля");
    // Only lines of level 3 are compared, since a running fetch may log its own progress in these
    // polls.
    QCOMPARE(f.r.take_logs().filter(QStringLiteral("3 Зоны:")), QStringList{why});
}

void tst_zone_module::lost_count_answers_data()
{
    QTest::addColumn<int>("lost");        // the first questions left unanswered
    QTest::addColumn<QString>("then");    // after the silence: the page shown again, or switched on again
    QTest::addColumn<int>("asks");
    QTest::addColumn<bool>("failed");

    QTest::newRow("one answer lost") << 1 << "" << 2 << false;
    QTest::newRow("four answers lost") << 4 << "" << 5 << false;
    QTest::newRow("silence") << 1000 << "" << 5 << true;
    QTest::newRow("silence, then the page shown again") << 5 << "shown" << 6 << true;
    QTest::newRow("silence, then switched off and on") << 5 << "switched" << 6 << true;
}

// A count whose answer is lost is asked again ten polls later, each re-ask
// waiting one poll longer than the one before, four times at most; then the
// failure text once and nothing more, a late answer included, until the page
// is shown again or the module switched on again.
void tst_zone_module::lost_count_answers()
{
    QFETCH(int, lost);
    QFETCH(QString, then);
    QFETCH(int, asks);
    QFETCH(bool, failed);

    zone_fixture f(3);
    // The answer comes on attempt lost + 1. With 1 lost there are 2 asks; with 5 lost the first
    // round uses up all its asks, and the sixth, after the restart, is answered.
    f.r.sim.faults.reply_on_attempt[20] = lost + 1;
    const QString gave_up = QStringLiteral("3 Зоны:  не удалось получить параметры модуля");
    QVector<int> asked_at;
    int logged_at = -1;
    // Records the poll of each ask by comparing the number of requests before and after it. With
    // waits of 10, 11, 12, 13 and 14 polls the failure comes 60 polls after the first ask, well
    // inside the 80 watched.
    for (int t = 0; t < 80; ++t) {
        const int before = f.sent(20).size();
        f.r.tick();
        if (f.sent(20).size() > before)
            asked_at << f.r.ticks_run;
        if (logged_at < 0 && f.r.log_lines().contains(gave_up))
            logged_at = f.r.ticks_run;
    }
    for (int i = 1; i < asked_at.size(); ++i)
        QCOMPARE(asked_at[i], ask_tick(asked_at[0], read_wait, i));
    QCOMPARE(f.r.log_lines().count(gave_up), failed ? 1 : 0);
    if (!failed) {
        QCOMPARE(asked_at.size(), asks);
        QVERIFY(!f.w->settings_fetch.needed);
        QCOMPARE(table_bytes(f.w), table(3));
        return;
    }

    QCOMPARE(asked_at.size(), 5);
    // The failure text is due when a further re-ask would have been, not right after the last
    // question.
    QCOMPARE(logged_at, ask_tick(asked_at[0], read_wait, read_re_asks + 1));
    QVERIFY(f.w->count_request.given_up());
    // A late count changes nothing now.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append({zone_index, 20, QByteArray(1, 3)});
    };
    f.r.ticks(30);
    f.r.transport.rewrite = nullptr;
    QCOMPARE(int(f.w->zone_count), 0);
    QCOMPARE(f.sent(20).size(), 5);
    QCOMPARE(f.sent(7).size(), 0);
    QCOMPARE(f.child<QComboBox>("Zone_Settings_ZoneN_CmbBx")->count(), 0);
    QCOMPARE(f.r.log_lines().count(gave_up), 1);
    // The plain silence row ends here: with 1000 answers to lose, a new round would stay
    // unanswered too.
    if (then.isEmpty())
        return;

    if (then == "shown") {
        f.r.show_again(zone_index);
    } else {
        // The state changes on the device without a button press, and polls run after each change.
        // Setting 1 and then 0 with no poll between would leave the window nothing to notice, and
        // no new fetch would start.
        f.r.sim.modules[zone_index].state = 1;
        f.r.ticks(3);
        QCOMPARE(int(f.w->get_state()), 1);
        f.r.sim.modules[zone_index].state = 0;
        f.r.ticks(2);
        QCOMPARE(int(f.w->get_state()), 0);
    }
    QVERIFY(f.read_table());
    QCOMPARE(f.sent(20).size(), asks);
    QCOMPARE(table_bytes(f.w), table(3));
    QCOMPARE(f.r.log_lines().count(gave_up), 1);
}

void tst_zone_module::count_give_up()
{
    zone_fixture f(3);
    f.r.sim.faults.add_line_fault(line_fault::unheard({20}));
    f.r.ticks(80);
    QVERIFY(f.w->count_request.given_up());
    QCOMPARE(f.sent(7).size(), 0);
    QCOMPARE(f.child<QComboBox>("Zone_Settings_ZoneN_CmbBx")->count(), 0);

    // "Обновить" still reads a table, but the count was never known: nothing to show.
    QTest::mouseClick(f.child<QPushButton>("Zone_Settings_Upd_Btn"), Qt::LeftButton);
    f.r.ticks(3);
    QCOMPARE(f.sent(7).size(), 1);
    QCOMPARE(f.child<QComboBox>("Zone_Settings_ZoneN_CmbBx")->count(), 0);
}

void tst_zone_module::wrong_length_count_asked_again()
{
    zone_fixture f(3);
    // Makes the device answer with two bytes where the count takes one.
    f.r.sim.modules[zone_index].blobs[QStringLiteral("count")] = QByteArray(2, 3);
    QVector<int> asked_at;
    // The gaps are 2, 3 and 4 polls, so asks go at 0, 2, 5 and 9 counted from the first. The next
    // would come at 14, outside these 12 polls, hence exactly four.
    for (int t = 0; t < 12; ++t) {
        const int before = f.sent(20).size();
        f.r.tick();
        if (f.sent(20).size() > before)
            asked_at << f.r.ticks_run;
    }
    // Each answer comes a poll after its ask; the next ask goes a poll after
    // it, then two polls after the next one, and so on.
    QCOMPARE(asked_at.size(), 4);
    for (int i = 1; i < asked_at.size(); ++i)
        QCOMPARE(asked_at[i] - asked_at[i - 1], 1 + i);
    QVERIFY(!f.w->count_request.given_up());
    QVERIFY(f.w->settings_fetch.needed);
    QCOMPARE(int(f.w->zone_count), 0);

    // With the override gone the answer has its right length again. The window recovers without
    // being shown again, as it had not given up yet.
    f.r.sim.modules[zone_index].blobs.remove(QStringLiteral("count"));
    QVERIFY(f.read_table());
    QCOMPARE(int(f.w->zone_count), 3);
    QCOMPARE(table_bytes(f.w), table(3));
}

void tst_zone_module::count_never_of_its_length_ends_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::newRow("no data") << QByteArray();
    QTest::newRow("two bytes") << QByteArray(2, 3);
}

// A count always answered with another length: asked again as often as a
// lost one, the failure text once, then nothing more is asked.
void tst_zone_module::count_never_of_its_length_ends()
{
    QFETCH(QByteArray, count);
    zone_fixture f(3);
    f.r.sim.modules[zone_index].blobs[QStringLiteral("count")] = count;
    // At the growing gaps of the test above, the fifth and last ask goes 14 polls after the first,
    // so 100 polls leave ample room for the failure text.
    f.r.ticks(100);
    QCOMPARE(f.r.take_logs(), QStringList{QStringLiteral("3 Зоны:  не удалось получить параметры модуля")});
    QVERIFY(f.w->count_request.given_up());
    QCOMPARE(f.sent(20).size(), 1 + read_re_asks);
    // A much longer wait shows that giving up is final: no question, no table request and no
    // second log line.
    f.r.ticks(200);
    QCOMPARE(f.sent(20).size(), 1 + read_re_asks);
    QCOMPARE(f.sent(7).size(), 0);
    QCOMPARE(f.r.take_logs(), QStringList());
}

void tst_zone_module::table_size_limit_data()
{
    QTest::addColumn<int>("zones");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("travels");

    // A table must fit into one packet. 11 zones are 220 bytes and pass at both limits; 12 are 240
    // and fail at both, since the packet needs room for more than the table itself.
    QTest::newRow("11 zones, USB") << 11 << 249 << true;
    QTest::newRow("11 zones, MBAP") << 11 << 255 << true;
    QTest::newRow("12 zones, USB") << 12 << 249 << false;
    QTest::newRow("12 zones, MBAP") << 12 << 255 << false;
    QTest::newRow("13 zones, USB") << 13 << 249 << false;
}

void tst_zone_module::table_size_limit()
{
    QFETCH(int, zones);
    QFETCH(int, limit);
    QFETCH(bool, travels);

    zone_fixture f(zones, limit);
    f.r.ticks(40);
    const QString too_big = QStringLiteral("3 Зоны:  размер настроек модуля превышает размер пакета управления");
    // The count is accepted even when the table cannot travel, so the page still knows how many
    // zones there are.
    QCOMPARE(int(f.w->zone_count), zones);

    if (travels) {
        QVERIFY(!f.w->settings_fetch.needed);
        QCOMPARE(table_bytes(f.w), table(zones));
        QVERIFY(!f.r.log_lines().contains(too_big));
        // Edits the last zone, whose second coordinate lies at the far end of the block: for 11
        // zones at 10 * 20 + 8 = 208. A cut block would lose it.
        f.child<QComboBox>("Zone_Settings_ZoneN_CmbBx")->setCurrentIndex(zones - 1);
        f.r.tick();
        f.child<wide_spin_box>("Zone_Settings_Coordinate2_SpnBx")->setValue(-77);
        QTest::mouseClick(f.child<QPushButton>("Zone_settings_set_Btn"), Qt::LeftButton);
        f.r.ticks(2);
        QByteArray expected = table(zones);
        qToLittleEndian<qint64>(-77, expected.data() + (zones - 1) * 20 + 8);
        QCOMPARE(f.sent(8), QVector<QByteArray>({expected}));
        QCOMPARE(f.r.sim.modules[zone_index].settings, expected);
        QVERIFY(f.r.log_lines().contains(QStringLiteral("2 Зоны:  настройки изменены")));
        // "Обновить" reads it again.
        QTest::mouseClick(f.child<QPushButton>("Zone_Settings_Upd_Btn"), Qt::LeftButton);
        f.r.ticks(2);
        QCOMPARE(f.sent(7).size(), 2);
        return;
    }

    // An oversized table is never asked for. The fetch stays open and its error is logged once,
    // not at every poll.
    QVERIFY(f.w->settings_fetch.needed);
    QCOMPARE(f.sent(7).size(), 0);
    QCOMPARE(f.r.log_lines().count(too_big), 1);
    f.r.take_logs();
    QTest::mouseClick(f.child<QPushButton>("Zone_settings_set_Btn"), Qt::LeftButton);
    QTest::mouseClick(f.child<QPushButton>("Zone_Settings_Upd_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.sent(8).size(), 0);
    QCOMPARE(f.sent(7).size(), 0);
    // Two presses give one line: writing is refused with the wait message, and refreshing says
    // nothing.
    QCOMPARE(f.r.take_logs(), QStringList({QStringLiteral(
                                "3 Зоны:  необходимо дождаться получения всех параметров модуля")}));
}

void tst_zone_module::oversized_table_never_accepted()
{
    // 13 zones are 260 bytes; a 4-byte table (260 cut to 8 bits) is no answer.
    zone_fixture f(13);
    f.r.ticks(10);
    QCOMPARE(int(f.w->zone_count), 13);
    // The 4-byte record tests a size kept in 8 bits, the 200-byte one a block that is merely too
    // short. Both are filled with 9, so any accepted byte would stand out.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append({zone_index, 7, QByteArray(4, 9)});
        records.append({zone_index, 7, QByteArray(200, 9)});
    };
    f.r.ticks(3);
    QVERIFY(f.w->settings_fetch.needed);
    // The storage is sized from the count, 13 * 20 bytes, before any table arrives. Each record
    // still holds system 4 there, not the 9 of the rejected answers.
    QCOMPARE(f.w->zones.size(), size_t(260));
    for (int i = 0; i < 13; ++i)
        QCOMPARE(int(f.w->zone_record(i)[CKTQ_zone::COORDINATE_SYSTEM]), 4);
    QVERIFY(!f.r.log_lines().contains(QStringLiteral("2 Зоны:  настройки модуля обновлены")));
}

void tst_zone_module::stray_count_changes_nothing()
{
    zone_fixture f(3);
    QVERIFY(f.read_table());
    f.r.tick();
    f.child<wide_spin_box>("Zone_Settings_Coordinate1_SpnBx")->setValue(4242);
    QByteArray edited = table(3);
    qToLittleEndian<qint64>(4242, edited.data());
    // No poll has run since setValue, so the edit must enter the table at once, not at the next
    // refresh.
    QCOMPARE(table_bytes(f.w), edited);

    // Repeated and stray count replies, the same count and another one.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append({zone_index, 20, QByteArray(1, 3)});
        records.append({zone_index, 20, QByteArray(1, 5)});
        records.append({zone_index, 20, QByteArray()});
    };
    f.r.ticks(4);
    f.r.transport.rewrite = nullptr;
    QCOMPARE(int(f.w->zone_count), 3);
    QCOMPARE(int(f.w->fetch_state), int(CKTQ_zone::FETCH_KNOWN));
    QCOMPARE(table_bytes(f.w), edited);
    QCOMPARE(f.child<QComboBox>("Zone_Settings_ZoneN_CmbBx")->count(), 3);
    QCOMPARE(f.sent(20).size(), 1);

    QTest::mouseClick(f.child<QPushButton>("Zone_settings_set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.sent(8), QVector<QByteArray>({edited}));
}

// The table comes again after it was read (a copy on the line): what the
// operator typed stays, and nothing is logged twice.
void tst_zone_module::table_copy_keeps_the_edits()
{
    zone_fixture f(3);
    // The line delivers the table answer twice; the handle allows the fault to be counted and
    // removed later.
    const int copies = f.r.sim.faults.add_line_fault({zone_index, 7, line_mode::doubled});
    QVERIFY(f.read_table());
    f.r.tick();
    QCOMPARE(f.r.log_lines().count(QStringLiteral("2 Зоны:  настройки модуля обновлены")), 1);
    f.child<wide_spin_box>("Zone_Settings_Coordinate1_SpnBx")->setValue(4242);
    QByteArray edited = table(3);
    qToLittleEndian<qint64>(4242, edited.data());
    QCOMPARE(table_bytes(f.w), edited);

    // A late table after the operator's edit.
    QCOMPARE(f.r.sim.faults.line_taken(copies), 1);
    f.r.sim.faults.remove_line_fault(copies);
    // The late table holds the original 100 for zone 1, so accepting it would undo the typed 4242.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append({zone_index, 7, table(3)});
    };
    f.r.ticks(3);
    f.r.transport.rewrite = nullptr;
    QCOMPARE(table_bytes(f.w), edited);
    QCOMPARE(f.child<wide_spin_box>("Zone_Settings_Coordinate1_SpnBx")->value(), 4242);
    QCOMPARE(f.r.log_lines().count(QStringLiteral("2 Зоны:  настройки модуля обновлены")), 1);
    QCOMPARE(f.sent(7).size(), 1);
}

void tst_zone_module::no_zones()
{
    zone_fixture f(0);
    f.show_window();
    // Zero is a valid count: the fetch completes with an empty table instead of waiting or
    // failing.
    QVERIFY(f.read_table());
    f.r.ticks(2);
    QCOMPARE(int(f.w->zone_count), 0);
    QCOMPARE(f.child<QComboBox>("Zone_Settings_ZoneN_CmbBx")->count(), 0);
    QCOMPARE(f.child<QComboBox>("Zone_Settings_ZoneN_CmbBx")->currentIndex(), -1);

    // The editors have no zone to change.
    f.type_into(f.child<wide_spin_box>("Zone_Settings_Coordinate1_SpnBx"), QStringLiteral("77"));
    f.child<QComboBox>("Zone_Settings_Mode_CmbBx")->setCurrentIndex(2);
    f.child<QComboBox>("Zone_Settings_Gsys_CmbBx")->setCurrentIndex(1);
    f.r.ticks(2);
    QVERIFY(f.w->zones.empty());
    // Callers must be ready for a null record: there is none at index 0 of an empty table, nor at
    // -1, which is the selector's index when it has no rows.
    QCOMPARE(f.w->zone_record(0), static_cast<uint8_t*>(nullptr));
    QCOMPARE(f.w->zone_record(-1), static_cast<uint8_t*>(nullptr));
}

void tst_zone_module::switched_off_page()
{
    zone_fixture f(2);
    QVERIFY(f.read_table());
    f.r.tick();
    auto* c1 = f.child<wide_spin_box>("Zone_Settings_Coordinate1_SpnBx");
    QCOMPARE(c1->value(), 100);

    QTest::mouseClick(f.child<QPushButton>("Zone_StateChange_Btn"), Qt::LeftButton);
    f.r.ticks(3);
    // The payload is the new state: 1 switches off, 0 switches on.
    QCOMPARE(f.sent(4), QVector<QByteArray>({QByteArray(1, 1)}));
    QCOMPARE(int(f.w->get_state()), 1);
    QCOMPARE(f.child<QLabel>("Zone_State_Txt")->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(f.child<QPushButton>("Zone_StateChange_Btn")->text(), QStringLiteral("Включить"));
    QVERIFY(!f.child<QGroupBox>("Zone_SettingsField_GpBx")->isEnabled());
    // The disabled page goes on showing the last values instead of clearing them.
    QCOMPARE(c1->value(), 100);

    // Switched on again, the table is read again; the count is not asked again.
    QTest::mouseClick(f.child<QPushButton>("Zone_StateChange_Btn"), Qt::LeftButton);
    // These polls let the window see the new state and open a fetch again. Without them read_table
    // could return at once on the table read earlier.
    f.r.ticks(2);
    QVERIFY(f.read_table());
    QCOMPARE(f.sent(4).last(), QByteArray(1, 0));
    QCOMPARE(f.sent(20).size(), 1);
    QCOMPARE(f.sent(7).size(), 2);
}

void tst_zone_module::output_function_names()
{
    zone_fixture f(1);
    // The calls go through the base interface, so it is the virtual functions that are tested. The
    // module has one output function, at 0, and no name for an input.
    __ktq_module::CKTQ_module_interface* m = f.w;
    QCOMPARE(m->get_output_function_name(0), QStringLiteral("Зона"));
    QCOMPARE(m->get_output_function_name(1), QStringLiteral("Неизвестный"));
    QCOMPARE(m->get_input_function_name(0), QStringLiteral("Неизвестный"));
    QCOMPARE(m->get_name(), QStringLiteral("Зоны"));
}

void tst_zone_module::acknowledgement_faults_data()
{
    // A row pairs a button with the code it sends and the text expected on success; the helper
    // adds the fault mode that the test fetches as "mode".
    ack_fault_rows({
        {"Zone_StateChange_Btn", 4, "состояние изменено"},
        {"Zone_settings_set_Btn", 8, "настройки изменены"},
    });
}

void tst_zone_module::acknowledgement_faults()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, success);
    QFETCH(int, mode);
    zone_fixture f(3);
    QVERIFY(f.read_table());
    f.r.tick();
    auto* b = f.child<QPushButton>(qPrintable(button));
    press_with_ack_fault(f.r, zone_index, uint8_t(code), ack_faults::mode(mode), QStringLiteral("Зоны"), success,
                         [b] { QTest::mouseClick(b, Qt::LeftButton); });
    // A settings block goes again while its acknowledgement is lost.
    QCOMPARE(f.r.sim.count_requests(zone_index, uint8_t(code)),
             mode == ack_faults::lost && code == 8 ? write_sends : 1);
}

void tst_zone_module::unsolicited_acknowledgements_log_nothing()
{
    zone_fixture f(3);
    QVERIFY(f.read_table());
    f.r.take_logs();
    // Feeds answers straight into the window with no request open. Each of the three codes comes
    // with both data bytes, six records in all, and none may log a success or an error.
    for (uint8_t code : {uint8_t(4), uint8_t(6), uint8_t(8)})
        for (const char* data : {"F0", "00"}) {
            const QByteArray ack = hex(data);
            f.w->process_reply(make_record(code, ack.constData(), ack.size()));
        }
    f.r.drain();
    QCOMPARE(f.r.take_logs(), QStringList());
}

// "Применить" the device neither applies nor answers: one "нет ответа на
// запрос", then the table is fetched again and the page shows the device's.
void tst_zone_module::lost_table_write_fetches_again()
{
    zone_fixture f(3);
    QVERIFY(f.read_table());
    f.show_window();
    f.r.tick();
    auto* c1 = f.child<wide_spin_box>("Zone_Settings_Coordinate1_SpnBx");
    QCOMPARE(c1->value(), 100);
    f.type_into(c1, QStringLiteral("1500"));
    f.r.tick();
    QVERIFY(table_bytes(f.w) != table(3));
    // The device ignores the write altogether, so its settings stay at table(3) and the typed 1500
    // exists only in the window.
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({8}));
    f.r.take_logs();
    QTest::mouseClick(f.child<QPushButton>("Zone_settings_set_Btn"), Qt::LeftButton);
    // Long enough for all sends of the write and for the fetch that follows it. The fault touches
    // code 8 only, so that fetch is answered while it is still in place.
    f.r.ticks(settings_write_ticks);
    f.r.sim.faults.remove_line_fault(unheard);
    // The list has its own parentheses because braces do not protect commas inside a macro
    // argument.
    QCOMPARE(f.r.take_logs(), (QStringList{"0 Зоны:  изменение настроек модуля...", "3 Зоны:  нет ответа на запрос",
                                           "0 Зоны:  обновление настроек модуля...",
                                           "2 Зоны:  настройки модуля обновлены"}));
    QCOMPARE(f.sent(8).size(), write_sends);
    QCOMPARE(table_bytes(f.w), table(3));
    QCOMPARE(c1->value(), 100);
    // A failed write puts the table in doubt, not the number of zones.
    QCOMPARE(f.sent(20).size(), 1);
}

// "Обновить" of a known table whose answer is lost is asked again; one never
// answered ends with its failure text, once.
void tst_zone_module::lost_refresh_asked_again()
{
    zone_fixture f(3);
    QVERIFY(f.read_table());
    // The first byte changes from 100 to 7, so the comparison can tell the refreshed table from
    // the one already held.
    f.r.sim.modules[zone_index].settings = table(3).replace(0, 1, "\x07");
    f.r.sim.faults.reply_on_attempt[7] = 2;
    const int before = f.sent(7).size();
    QTest::mouseClick(f.child<QPushButton>("Zone_Settings_Upd_Btn"), Qt::LeftButton);
    f.r.ticks(6);
    // The first refresh request is lost and the second is answered.
    QCOMPARE(f.sent(7).size(), before + 2);
    QCOMPARE(table_bytes(f.w), f.r.sim.modules[zone_index].settings);

    f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.r.take_logs();
    QTest::mouseClick(f.child<QPushButton>("Zone_Settings_Upd_Btn"), Qt::LeftButton);
    // 49 sends, each re-ask waiting longer than the one before: 275 polls.
    f.r.ticks(350);
    QCOMPARE(f.r.take_logs(), (QStringList{"0 Зоны:  обновление настроек модуля...",
                                           "3 Зоны:  не удалось получить параметры модуля"}));
}

// After a restored link the zone count is asked again, then the table;
// nothing is written.
void tst_zone_module::restored_link_reads_count_and_table_again()
{
    zone_fixture f(3);
    QVERIFY(f.read_table());
    // The device comes back with two zones instead of three. Trusting the old count would leave a
    // table of the wrong size and a third row in the selector.
    f.r.sim.modules[zone_index].settings = table(2);
    f.r.take_logs();
    QVERIFY(lose_and_restore_link(f.r));
    QVERIFY(f.read_table());
    f.r.ticks(2);
    QCOMPARE(f.sent(20).size(), 2);
    QCOMPARE(int(f.w->zone_count), 2);
    QCOMPARE(table_bytes(f.w), table(2));
    QCOMPARE(f.child<QComboBox>("Zone_Settings_ZoneN_CmbBx")->count(), 2);
    QCOMPARE(f.r.take_logs().count(QStringLiteral("0 Зоны:  обновление настроек модуля...")), 1);
    QCOMPARE(f.sent(8).size(), 0);
}

// The zone count answered 200 ms late (a slow line): taken once, the table
// read after it; the copy of the re-ask changes nothing.
void tst_zone_module::late_count_taken_once()
{
    zone_fixture f(3);
    // The answer comes after the re-ask at ten polls but before the next one at 21, so two
    // questions at most are sent. The second answer then arrives when the count is already known.
    delay_answers(f.r, zone_index, {20}, 20);
    QVERIFY(f.read_table(200));
    QCOMPARE(int(f.w->zone_count), 3);
    QCOMPARE(table_bytes(f.w), table(3));
    QVERIFY(f.r.sim.count_requests(zone_index, 20) <= 2);
    f.r.ticks(60);
    QCOMPARE(table_bytes(f.w), table(3));
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.r.log_lines().filter(QStringLiteral("не удалось")), QStringList());
}

// "Загрузить" (the device loaded its stored settings): the table is read
// again, the zone count is not asked again.
void tst_zone_module::reload_reads_the_table_not_the_count()
{
    zone_fixture f(2);
    QVERIFY(f.read_table());
    // Request counting starts afresh here, so the figures below leave out the first read.
    f.r.sim.clear_log();
    // The first byte becomes 0x77, 119 in place of 100, which shows that the new table was really
    // taken.
    const QByteArray stored = table(2).replace(0, 1, QByteArray(1, char(0x77)));
    f.r.sim.modules[zone_index].settings = stored;
    f.r.device.settings_reloaded_all();
    // The flag is set by the call itself, before any poll, which the read_table below depends on.
    QCOMPARE(int(f.w->settings_fetch.needed), 1);
    QVERIFY(f.read_table());
    QCOMPARE(f.r.sim.count_requests(zone_index, 20), 0);
    QCOMPARE(f.r.sim.count_requests(zone_index, 7), 1);
    QCOMPARE(table_bytes(f.w), stored);
}

// The link goes while the zone count is still unanswered: after the
// restore, what was asked before will not be answered, so the first answer
// to the new question is taken.
void tst_zone_module::link_lost_while_the_count_is_asked()
{
    zone_fixture f(3);
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({20}));
    f.r.ticks(6);
    QVERIFY(f.sent(20).size() >= 1);
    // The callback runs while the link goes down and comes back. It keeps code 20 unanswered until
    // the loss is logged, so the old question stays open across the break and only a new one can
    // be answered. It must also run the poll itself, or time would stand still.
    QVERIFY(lose_and_restore_link(f.r, [&f, unheard] {
        if (f.r.log_lines().contains(QStringLiteral("3 Соединение потеряно. Попытка восстановления соединения...")))
            f.r.sim.faults.remove_line_fault(unheard);
        f.r.tick();
    }));
    const int before = f.sent(20).size();
    QVERIFY(f.read_table());
    // One more question is enough. If the window still waited for the answer to the old one, it
    // would discard this answer and ask again.
    QCOMPARE(f.sent(20).size(), before + 1);
    QCOMPARE(int(f.w->zone_count), 3);
    QCOMPARE(table_bytes(f.w), table(3));
}

// Supplies main with the application object that the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_zone_module)
#include "tst_zone_module.moc"
