/*
 * Drives the virtual sensor module's page and its indication window against a simulated device,
 * checking the bytes sent, the values taken over, the widgets and the log texts. Most tests build
 * a fresh fixture, bring the page up so that the settings block is loaded, open the indication and
 * then step the link tick by tick. Behind many checks are two numberings: the device counts twenty
 * physical axes, while the window's rows and the page's commands count positions among the enabled
 * ones. The page translates between them with the flags the device has confirmed, so a good part
 * of the tests concerns when those flags may change. The last tests build the row widget or the
 * window alone, without a device.
 */
#include "virtual_sensor_fixture.h"
#include "ask_timing.h"
#include "late_answers.h"
#include "packet_fill.h"
#include "warning_guard.h"
#include "requests/awaited_acks.h"
#include "modules/sensor/axis_indication_wnd.h"
#include "modules/sensor/axis_widget.h"
#include "modules/sensor/module_virtual_sensor_wnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLCDNumber>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

using namespace __ktq_m_virtual_sensor;
using __ktq_m_sensor::__SENS_DATA_TYPEDEF;

// Lets QVariant hold the coordinate struct, which the signal spies need in order to store it as a
// signal argument.
Q_DECLARE_METATYPE(__SENS_DATA_TYPEDEF)

namespace {
// Builds the ten bytes of one axis in a positions reply: the signed 64-bit coordinate, then the
// 16-bit status word, both little-endian. For example, record(10, 0x0200) gives 0a, seven zero
// bytes, then 00 02.
QByteArray record(int64_t coordinate, uint16_t status)
{
    // Packed by hand rather than copied from a struct, so neither padding nor the host's byte
    // order can alter the layout.
    uint8_t r[10];
    qToLittleEndian<qint64>(coordinate, r);
    qToLittleEndian<quint16>(status, r + 8);
    return QByteArray(reinterpret_cast<const char*>(r), sizeof(r));
}

// Row at a list position, not at a physical axis. value() yields a null pointer for a position
// beyond the rows, so a test should check the row count first if the count is in doubt.
axis_widget* row(axis_indication_wnd* wnd, int i)
{
    return wnd->widgets().value(i);
}

// Finds a child widget by its object name; the names in these tests must therefore stay equal to
// those the forms give their widgets.
template <class T>
T* part(const QWidget* w, const char* name)
{
    return module_rig::child<T>(w, name);
}
} // namespace

// QtTest runs the private slots in the order of declaration and calls a slot ending in _data first
// to supply the rows of its test. The tests share no members: each one sets up its own objects, so
// one can be run alone or moved.
class tst_virtual_sensor : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this once ahead of the tests, so the types are registered before the first
    // signal spy is created.
    void initTestCase()
    {
        install_warning_guard();
        // Registered under the names as the signals spell them, because the spy looks argument
        // types up by that text; an alias or a namespace written differently counts as another
        // name.
        qRegisterMetaType<uint8_t>("uint8_t");
        qRegisterMetaType<int64_t>("int64_t");
        qRegisterMetaType<__SENS_DATA_TYPEDEF>("__ktq_m_sensor::__SENS_DATA_TYPEDEF");
    }

    void live_records_land_at_enabled_axes();
    void commands_address_physical_axes();
    void no_axis_enabled();
    void live_requests_take_turns();
    void wrong_live_length_fetches_settings_data();
    void wrong_live_length_fetches_settings();
    void edited_flags_wait_for_the_device();
    void lost_write_answer_is_not_taken_for_the_next();
    void lost_command_keeps_the_flags_of_a_write();
    void each_acceptance_confirms_its_own_write();
    void write_answer_within_its_wait_data();
    void write_answer_within_its_wait();
    void fetch_that_gave_up_loads_when_shown_again();
    void command_that_does_not_fit();
    void second_module_is_polled_too();
    void indication_button_raises_the_open_window();
    void closing_the_indication_stops_the_live_poll();
    void open_indication_follows_the_device();
    void switched_off_sends_no_live_requests();
    void settings_editors();
    void fetch_every_fourth_poll();
    void lost_update_is_asked_again();
    void acknowledgement_texts_data();
    void acknowledgement_texts();
    void stray_acceptance_confirms_nothing_data();
    void stray_acceptance_confirms_nothing();

    void axis_widget_buttons_data();
    void axis_widget_buttons();
    void axis_widget_status_texts();
    void set_axis_num_grows_and_shrinks();
    void window_buttons();
};

// Replies carry data for the enabled axes alone, packed in axis order, and the page spreads them
// over arrays indexed by physical axis. With axes 2, 5 and 11 enabled, the second record belongs
// to positions[5] and to row 1 of the window.
void tst_virtual_sensor::live_records_land_at_enabled_axes()
{
    virtual_sensor_fixture b;
    // Axis 5 gets a negative value of its own, so a mix-up of neighbouring records or a lost sign
    // would show. The other axes keep the simulator's values, which here are 1000 times the axis
    // plus 1: 2001 for axis 2 and 11001 for axis 11.
    b.r.sim.modules[1].blobs["axis5"] = record(-77, 0x0200);
    // One status byte for each of the twenty axes; three different values at the enabled ones tell
    // apart which byte landed where.
    QByteArray statuses(20, '\0');
    statuses[2] = 2;
    statuses[5] = 4;
    statuses[11] = 1;
    b.r.sim.modules[1].blobs["statuses"] = statuses;
    b.bring_up();
    QCOMPARE(int(b.w->enabled_axis_count), 3);
    axis_indication_wnd* wnd = b.open();
    QVERIFY(wnd);
    QVERIFY(b.w->timer()->isActive());
    QCOMPARE(b.w->timer()->interval(), 20);

    // The spies are attached after the window is open, so they count just what the following live
    // round emits.
    QSignalSpy num(b.w, &module_virtual_sensor_wnd::set_axis_num);
    QSignalSpy coordinates(b.w, &module_virtual_sensor_wnd::set_coordinate);
    b.live();
    QCOMPARE(qint64(b.w->positions[2].coordinate), 2001LL);
    QCOMPARE(qint64(b.w->positions[5].coordinate), -77LL);
    QCOMPARE(qint64(b.w->positions[11].coordinate), 11001LL);
    // Axis 3 is disabled: its entry keeps its zero, which shows that the packed records were not
    // simply copied from the start of the array.
    QCOMPARE(qint64(b.w->positions[3].coordinate), 0LL);
    QCOMPARE(int(b.w->statuses[2]), 2);
    QCOMPARE(int(b.w->statuses[5]), 4);
    QCOMPARE(int(b.w->statuses[11]), 1);
    QCOMPARE(int(b.w->statuses[3]), 0);
    QCOMPARE(num.size(), 1);
    QCOMPARE(num[0][0].value<uint8_t>(), uint8_t(3));
    QCOMPARE(coordinates.size(), 3);
    // The signal carries the list position: the second emission says 1, although the coordinate
    // came from physical axis 5.
    QCOMPARE(coordinates[1][0].value<uint8_t>(), uint8_t(1));

    QCOMPARE(wnd->widgets().size(), 3);
    // The display returns a double, hence the -77.0. Row 1 shows the same value that was stored at
    // physical axis 5.
    QCOMPARE(part<QLCDNumber>(row(wnd, 1), "SensorCoordinate_LcdNbr")->value(), -77.0);
    QCOMPARE(part<QLabel>(row(wnd, 0), "Status_Lbl")->text(), QStringLiteral("Статус: нормальный"));
    QCOMPARE(part<QLabel>(row(wnd, 1), "Status_Lbl")->text(), QStringLiteral("Статус: ожидание старта поиска реф.метки"));
    QCOMPARE(part<QLabel>(row(wnd, 2), "Status_Lbl")->text(), QStringLiteral("Статус: ошибка"));
}

// Commands enter with a list position and leave with a physical axis number: row 1 becomes axis 5
// and row 2 becomes axis 11 (0b).
void tst_virtual_sensor::commands_address_physical_axes()
{
    virtual_sensor_fixture b;
    // Status 0x0200 permits a reference search. Without that bit the row's button is disabled and
    // click() would do nothing.
    b.r.sim.modules[1].blobs["axis5"] = record(10, 0x0200);
    b.bring_up();
    axis_indication_wnd* wnd = b.open();
    b.live();
    // Clears the requests recorded during start-up, so the counts further down cover these
    // commands alone.
    b.r.sim.clear_log();

    part<QPushButton>(row(wnd, 1), "RefSearch_Btn")->click();
    b.r.tick();
    // The record's length byte counts the whole record including itself: 04 is length, module 01,
    // code 19 (25 in decimal) and one data byte, the axis.
    QCOMPARE(b.raw_record(25), hex("04 01 19 05"));
    part<QPushButton>(row(wnd, 2), "SetOffset_Btn")->click();
    b.r.tick();
    // An offset command has nine data bytes, the axis and a 64-bit value, so the length is 3 + 9 =
    // 12, or 0c. The button asks for offset zero.
    QCOMPARE(b.raw_record(28), hex("0c 01 1c 0b 00 00 00 00 00 00 00 00"));
    b.w->set_offset(2, -0x0102030405060708LL);
    b.r.tick();
    // The value goes out little-endian in two's complement: minus 0x0102030405060708 is
    // 0xfefdfcfbfaf9f8f8, sent from its lowest byte f8 up to fe.
    QCOMPARE(b.sent(28).last(), hex("0b f8 f8 f9 fa fb fc fd fe"));
    b.r.tick();
    const QStringList logs = b.r.log_lines();
    QVERIFY(logs.contains("0 Виртуальные преобразователи:  запрос поиска референтной метки"));
    QVERIFY(logs.contains("2 Виртуальные преобразователи:  запущен процесс поиска референтной метки"));
    QVERIFY(logs.contains("0 Виртуальные преобразователи:  запрос установки смещения оси"));
    QVERIFY(logs.contains("2 Виртуальные преобразователи:  смещение установлено"));

    // A running search: the same button stops it.
    b.r.sim.modules[1].blobs["axis5"] = record(10, 0x0800);
    // The live round is needed before the click: the button decides between start and stop by the
    // last status the row was given.
    b.live();
    part<QPushButton>(row(wnd, 1), "RefSearch_Btn")->click();
    b.r.tick();
    QCOMPARE(b.sent(26), QVector<QByteArray>{hex("05")});

    // No enabled axis at that position: nothing sent, nothing logged.
    b.r.tick();
    // Taking the logs empties them, so the comparison at the end sees only what the two ignored
    // commands might add.
    b.r.take_logs();
    // Three axes are enabled, so valid positions are 0 to 2: position 3 is the first one past the
    // end and 7 lies well beyond it.
    b.w->start_ref_search(3);
    b.w->set_offset(7, 0);
    b.r.tick();
    // The totals are still those of the clicks and the direct call above: one search start and two
    // offsets.
    QCOMPARE(b.sent(25).size(), 1);
    QCOMPARE(b.sent(28).size(), 2);
    QCOMPARE(b.r.take_logs(), QStringList());
}

// With no axis enabled the live poll still runs, and its empty replies are valid ones: zero axes
// call for zero bytes.
void tst_virtual_sensor::no_axis_enabled()
{
    virtual_sensor_fixture b(block_with_axes({}));
    b.bring_up();
    axis_indication_wnd* wnd = b.open();
    QSignalSpy num(b.w, &module_virtual_sensor_wnd::set_axis_num);
    QSignalSpy coordinates(b.w, &module_virtual_sensor_wnd::set_coordinate);
    b.live();
    QVERIFY(!b.sent(22).isEmpty());
    QVERIFY(!b.w->settings_fetch.needed);   // an empty reply matches no axes
    // The row count is announced even when it is zero, so a window that had rows would drop them;
    // no coordinate follows.
    QCOMPARE(num.size(), 1);
    QCOMPARE(coordinates.size(), 0);
    QCOMPARE(wnd->widgets().size(), 0);
    // Position 0 does not exist either when the list of enabled axes is empty, so the command must
    // end without a request.
    b.w->start_ref_search(0);
    b.r.tick();
    QVERIFY(b.sent(25).isEmpty());
}

// Positions (code 22) and statuses (code 23) share the live poll: a tick sends one of them or
// none, and they alternate.
void tst_virtual_sensor::live_requests_take_turns()
{
    virtual_sensor_fixture b;
    b.bring_up();
    b.open();
    b.r.sim.clear_log();
    QVector<int> pace;   // the live code each tick sent, 0 for none
    for (int i = 0; i < 9; ++i) {
        const int positions = b.sent(22).size(), statuses = b.sent(23).size();
        b.r.tick();
        // Folds both counts into one number per tick: 22, 23 or 0. A tick that sent both would
        // give 45, which the check on the codes below rejects.
        pace << (b.sent(22).size() - positions) * 22 + (b.sent(23).size() - statuses) * 23;
    }
    // Every second tick one of them, by turns.
    QVector<int> sent;
    for (int i = 0; i < pace.size(); ++i) {
        if (i > 0)
            QVERIFY2((pace[i] == 0) != (pace[i - 1] == 0), qPrintable(QString::number(i)));
        if (pace[i])
            sent << pace[i];
    }
    // Nine ticks with a request on every second one give four or five requests, depending on
    // whether the first tick sends. The minimum also keeps the loop below from passing on an empty
    // list.
    QVERIFY(sent.size() >= 4);
    for (int i = 0; i < sent.size(); ++i) {
        QVERIFY(sent[i] == 22 || sent[i] == 23);
        if (i > 0)
            QVERIFY(sent[i] != sent[i - 1]);
    }
    // Both are bare requests: no data byte rides along.
    for (uint8_t code : {uint8_t(22), uint8_t(23)})
        for (const QByteArray& data : b.sent(code))
            QCOMPARE(data, QByteArray());
}

// A change of one whole axis: ten bytes for a position record, one byte for a status. With three
// axes the expected lengths are 30 and 3, so the rows give 20, 40, 4 and 2 bytes.
void tst_virtual_sensor::wrong_live_length_fetches_settings_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("change");   // bytes added to every reply of the code (negative: removed)
    QTest::newRow("positions short") << 22 << -10;
    QTest::newRow("positions long") << 22 << 10;
    QTest::newRow("statuses long") << 23 << 1;
    QTest::newRow("statuses short") << 23 << -1;
}

// A live reply whose length does not fit the enabled axes means that the page's flags and the
// device's disagree. The page drops the reply whole and fetches the settings block again.
void tst_virtual_sensor::wrong_live_length_fetches_settings()
{
    QFETCH(int, code);
    QFETCH(int, change);
    virtual_sensor_fixture b;
    b.bring_up();
    b.open();
    // Alters the replies on their way to the page. The loop takes its records by reference, since
    // a change to copies would be lost, and leaves the other codes as they are.
    b.r.transport.rewrite = [=](QVector<SimRequest>& records) {
        for (auto& r : records)
            if (r.code == code) {
                if (change < 0)
                    r.data.chop(-change);
                else
                    r.data += QByteArray(change, char(2));
            }
    };
    const int fetches = b.sent(7).size();
    b.r.ticks(6);
    // Still pending while the replies keep coming with the wrong length.
    QVERIFY(b.w->settings_fetch.needed);
    // Nothing of a misfitting reply may be stored, not even the records that would have fitted;
    // axis 2 keeps its initial zero.
    if (code == 22)
        QCOMPARE(qint64(b.w->positions[2].coordinate), 0LL);
    else
        QCOMPARE(int(b.w->statuses[2]), 0);
    // From here on the replies have their proper length again, so the refetched block and the live
    // data agree and polling can resume.
    b.r.transport.rewrite = nullptr;
    b.r.ticks(6);
    QVERIFY(b.sent(7).size() > fetches);
    QVERIFY(!b.w->settings_fetch.needed);
    const int live = b.sent(22).size();
    b.live();
    QVERIFY(b.sent(22).size() > live);
    // Both kinds of live data arrive again after the refetch, whichever of the two had been
    // spoiled.
    QCOMPARE(qint64(b.w->positions[2].coordinate), 2001LL);
    QCOMPARE(int(b.w->statuses[2]), 2);
}

// The page holds two sets of flags: the edited ones in its settings block and the confirmed ones
// used for live replies and commands. An edit changes the first at once, the second only when the
// device accepts the write.
void tst_virtual_sensor::edited_flags_wait_for_the_device()
{
    virtual_sensor_fixture b;
    b.bring_up();
    axis_indication_wnd* wnd = b.open();
    b.live();
    // The operator enables axis 1 (shown as 1, index 0) on the page.
    part<QSpinBox>(b.w, "AxisSelect_SpnBx")->setValue(1);
    b.r.tick();
    part<QCheckBox>(b.w, "AxisEna_ChBx")->click();
    // The edit is in the block already, yet the checks that follow expect three axes, since
    // nothing has been written.
    QCOMPARE(int(b.w->settings[0]), 1);
    b.live();
    QCOMPARE(int(b.w->enabled_axis_count), 3);
    QCOMPARE(wnd->widgets().size(), 3);
    QCOMPARE(qint64(b.w->positions[2].coordinate), 2001LL);
    part<QPushButton>(row(wnd, 0), "SetOffset_Btn")->click();
    b.r.tick();
    QCOMPARE(b.sent(28).last().left(1), hex("02"));   // still the axis row 0 shows

    // Written and accepted: the device serves four axes now.
    part<QPushButton>(b.w, "SetSettings_Btn")->click();
    // Two ticks let the write go out and its acceptance come back.
    b.r.ticks(2);
    QCOMPARE(int(b.w->enabled_axis_count), 4);
    b.live(6);
    QCOMPARE(wnd->widgets().size(), 4);
    // Axis 0 now precedes the others, so row 0 has moved from physical axis 2 to physical axis 0
    // and its offset command must follow.
    QCOMPARE(qint64(b.w->positions[0].coordinate), 1LL);
    part<QPushButton>(row(wnd, 0), "SetOffset_Btn")->click();
    b.r.tick();
    QCOMPARE(b.sent(28).last().left(1), hex("00"));

    // A refused write changes nothing.
    b.r.sim.faults.refuse_codes = {8};
    // This click switches the axis off again in the edited block; had the refused write been
    // adopted, the count would fall back to three.
    part<QCheckBox>(b.w, "AxisEna_ChBx")->click();
    part<QPushButton>(b.w, "SetSettings_Btn")->click();
    b.r.ticks(2);
    QCOMPARE(int(b.w->enabled_axis_count), 4);
    QVERIFY(b.r.log_lines().contains("3 Виртуальные преобразователи:  в изменении настроек отказано"));
}

// A write whose answer never comes is not waited for without end: it ends with
// one "нет ответа на запрос", the page fetches and shows what the device holds,
// and the acceptance of a later write confirms that later write's axes, not
// the lost one's.
void tst_virtual_sensor::lost_write_answer_is_not_taken_for_the_next()
{
    virtual_sensor_fixture b;
    b.bring_up();
    axis_indication_wnd* wnd = b.open();
    b.live();
    auto* axis = part<QSpinBox>(b.w, "AxisSelect_SpnBx");
    auto* enabled = part<QCheckBox>(b.w, "AxisEna_ChBx");
    auto* set = part<QPushButton>(b.w, "SetSettings_Btn");

    // Axis 1 (shown as 1) enabled and written; the device never answers.
    int unheard = b.r.sim.faults.add_line_fault(line_fault::unheard({8}));
    axis->setValue(1);
    b.r.tick();
    enabled->click();
    set->click();
    // Taken before the wait, so that the one fetch which follows the failed write can be told from
    // those made at start-up.
    const int fetched = b.sent(7).size();
    b.live(settings_write_ticks + 20);
    QCOMPARE(int(b.w->enabled_axis_count), 3);
    // Only the lost block goes again, the same bytes, and no more.
    const QVector<QByteArray> sent = b.sent(8);
    QCOMPARE(sent.size(), write_sends);
    // All sends equal the first one, so the repeats carry the block as it was written, not as the
    // page may hold it by then.
    QCOMPARE(sent.count(sent.first()), write_sends);
    QCOMPARE(b.r.log_lines().count("3 Виртуальные преобразователи:  нет ответа на запрос"), 1);
    QVERIFY(!b.r.log_lines().contains("2 Виртуальные преобразователи:  настройки изменены"));
    QCOMPARE(b.sent(7).size(), fetched + 1);
    QVERIFY(!b.w->settings_fetch.needed);

    // The page shows the device's flags again; the operator writes them, and
    // this time the write is accepted.
    b.r.sim.faults.remove_line_fault(unheard);
    // The refetch has overwritten the unconfirmed edit: the box is clear again and the first
    // twenty bytes, one flag per axis, match the device.
    QVERIFY(!enabled->isChecked());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.w->settings), 20),
             block_with_axes({2, 5, 11}).left(20));
    set->click();
    b.r.ticks(2);
    QVERIFY(b.r.log_lines().contains("2 Виртуальные преобразователи:  настройки изменены"));
    // Three, not four: had the lost write's flags been kept in waiting, this acceptance would have
    // confirmed them instead.
    QCOMPARE(int(b.w->enabled_axis_count), 3);
    b.live();
    QCOMPARE(wnd->widgets().size(), 3);
    QCOMPARE(qint64(b.w->positions[2].coordinate), 2001LL);
    QVERIFY(!b.w->settings_fetch.needed);
}

// A command whose acknowledgement is lost ("Установить смещение") while a
// settings write waits for its own: the write's acceptance, coming after the
// command's wait has ended, still confirms that write's axes, and the next
// "Установить смещение" of a row goes to the axis the row shows. No live
// poll runs meanwhile, so only the acceptance can tell the new axes.
void tst_virtual_sensor::lost_command_keeps_the_flags_of_a_write()
{
    virtual_sensor_fixture b;
    b.bring_up();
    lose_answers(b.r, 1, 28);
    // The write's answer is held back 45 ticks. The command starts ten ticks earlier, so its wait
    // runs out first, and the acceptance still arrives inside the write's own wait.
    delay_answers(b.r, 1, {8}, 45);
    b.w->set_offset(0, 0);   // the first row's "Установить смещение"
    b.r.ticks(10);
    // Axis 1 (shown as 1, index 0) enabled and written.
    part<QSpinBox>(b.w, "AxisSelect_SpnBx")->setValue(1);
    b.r.tick();
    part<QCheckBox>(b.w, "AxisEna_ChBx")->click();
    part<QPushButton>(b.w, "SetSettings_Btn")->click();
    b.r.take_logs();
    b.r.ticks(ack_ticks);
    const QStringList logs = b.r.take_logs();
    // The whole list is compared, so the order counts: first the command gives up, then the write
    // is confirmed. One failure text shows that the write itself did not time out.
    QCOMPARE(logs, (QStringList{"3 Виртуальные преобразователи:  нет ответа на запрос",
                                "2 Виртуальные преобразователи:  настройки изменены"}));
    QCOMPARE(int(b.w->enabled_axis_count), 4);

    axis_indication_wnd* wnd = b.open();
    b.live(6);
    QCOMPARE(wnd->widgets().size(), 4);
    part<QPushButton>(row(wnd, 0), "SetOffset_Btn")->click();
    b.r.tick();
    // Exactly two offset commands: the lost one for axis 2 was not sent again, and the new one
    // goes to axis 0, the first row after the change.
    QCOMPARE(b.sent(28), (QVector<QByteArray>{hex("02 00 00 00 00 00 00 00 00"), hex("00 00 00 00 00 00 00 00 00")}));
}

// Two writes on their way at once, each acceptance late: the first confirms
// the first write's axes (four), only the second the second's (five).
void tst_virtual_sensor::each_acceptance_confirms_its_own_write()
{
    virtual_sensor_fixture b;
    b.bring_up();
    QCOMPARE(int(b.w->enabled_axis_count), 3);
    // Twenty ticks of delay leave time to send the second write before the first acceptance
    // arrives.
    delay_answers(b.r, 1, {8}, 20);
    auto* axis = part<QSpinBox>(b.w, "AxisSelect_SpnBx");
    auto* enabled = part<QCheckBox>(b.w, "AxisEna_ChBx");
    auto* set = part<QPushButton>(b.w, "SetSettings_Btn");
    // Axis 1 (index 0) enabled and written, then axis 4 (index 3) too.
    for (int shown : {1, 4}) {
        axis->setValue(shown);
        b.r.tick();
        // Each axis must start out disabled, since the click toggles the box and would otherwise
        // switch the axis off.
        QVERIFY(!enabled->isChecked());
        enabled->click();
        set->click();
        b.r.tick();
    }
    QCOMPARE(b.sent(8).size(), 2);
    // Both blocks are out, but none is confirmed, so the old three axes still hold.
    QCOMPARE(int(b.w->enabled_axis_count), 3);
    const QString accepted = QStringLiteral("2 Виртуальные преобразователи:  настройки изменены");
    // Stops at the tick that brings the first acceptance. Running on for a fixed time could let
    // the second one in before the count of four is checked.
    for (int t = 0; t < 40 && !b.r.log_lines().contains(accepted); ++t)
        b.r.tick();
    QCOMPARE(b.r.log_lines().count(accepted), 1);
    QCOMPARE(int(b.w->enabled_axis_count), 4);
    for (int t = 0; t < 40 && b.r.log_lines().count(accepted) < 2; ++t)
        b.r.tick();
    QCOMPARE(b.r.log_lines().count(accepted), 2);
    QCOMPARE(int(b.w->enabled_axis_count), 5);
}

// One delay inside the wait, which needs a single send, and one just past it, which makes the page
// send the block a second time.
void tst_virtual_sensor::write_answer_within_its_wait_data()
{
    QTest::addColumn<int>("late");   // ticks every answer of the module comes late
    QTest::addColumn<int>("sends");
    QTest::newRow("5 ticks late") << 5 << 1;
    QTest::addRow("%d ticks late", ack_ticks + 2) << ack_ticks + 2 << 2;
}

// An acceptance that comes while its write still waits confirms that write.
// One that comes after the wait finds the same block sent again and waiting:
// it confirms that one, the same axes, once. The module's answers come late,
// not the whole line's: a line silent for the whole wait would count as lost.
void tst_virtual_sensor::write_answer_within_its_wait()
{
    QFETCH(int, late);
    QFETCH(int, sends);
    virtual_sensor_fixture b;
    b.bring_up();
    part<QSpinBox>(b.w, "AxisSelect_SpnBx")->setValue(1);
    b.r.tick();
    part<QCheckBox>(b.w, "AxisEna_ChBx")->click();
    // Added after the block is loaded and edited, so the delay touches the write and not the
    // start-up.
    b.r.sim.faults.add_line_fault({1, line_fault::any, line_mode::late, late});
    // The acknowledgements the line brings.
    int acknowledged = 0;
    // Counts acceptances in the simulator's own answers, independent of what the page makes of
    // them; the comparison adds 1 for each matching record.
    QObject::connect(&b.r.sim, &SimDevice::packet_answered,
                     [&acknowledged](const QByteArray&, const QByteArray& answer) {
                         for (const SimRequest& rec : parse_packet(answer))
                             acknowledged += rec.module == 1 && rec.code == 8;
                     });
    b.r.take_logs();
    part<QPushButton>(b.w, "SetSettings_Btn")->click();
    b.r.ticks(late + 4);
    QCOMPARE(acknowledged, sends);
    const QVector<QByteArray> sent = b.sent(8);
    QCOMPARE(sent.size(), sends);
    QCOMPARE(sent.count(sent.first()), sends);
    QCOMPARE(int(b.w->enabled_axis_count), 4);
    // The second acceptance, later still, is nobody's.
    b.r.ticks(late + 4);
    // One success text even in the row where the device acknowledged two sends, and no failure
    // text although the first wait ran out there.
    QCOMPARE(b.r.log_lines().count("2 Виртуальные преобразователи:  настройки изменены"), 1);
    QCOMPARE(b.r.log_lines().filter("нет ответа").size(), 0);
}

// The fetch gave up on a silent device: nothing more is asked until the page
// is shown again after another page; then it loads.
void tst_virtual_sensor::fetch_that_gave_up_loads_when_shown_again()
{
    virtual_sensor_fixture b;
    int unheard = b.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    const QString failed = QStringLiteral("3 Виртуальные преобразователи:  не удалось получить параметры модуля");
    // Runs until the failure is logged, with 400 ticks as a bound so that a missing text fails the
    // test instead of hanging it.
    for (int i = 0; i < 400 && !b.r.log_lines().contains(failed); ++i)
        b.r.tick();
    QVERIFY(b.r.log_lines().contains(failed));
    b.r.sim.faults.remove_line_fault(unheard);
    const int asked = b.sent(7).size();
    // The device can answer again by now, yet the page stays quiet: the fetch is still marked as
    // needed but must not restart by itself.
    b.r.ticks(20);
    QCOMPARE(b.sent(7).size(), asked);
    QVERIFY(b.w->settings_fetch.needed);

    b.r.device.current_module = 0;
    // The tick between the two page changes lets the module see that it is no longer shown; the
    // fetch starts over on the change back to it.
    b.r.tick();
    b.r.show(1);
    b.r.ticks(8);
    QVERIFY(!b.w->settings_fetch.needed);
    QCOMPARE(int(b.w->enabled_axis_count), 3);
    QCOMPARE(b.r.log_lines().count(failed), 1);
    QCOMPARE(b.r.log_lines().count("2 Виртуальные преобразователи:  настройки модуля обновлены"), 1);
}

// A command that finds no room in the packet is turned down with a warning in place of its request
// text, so the operator sees that nothing went out.
void tst_virtual_sensor::command_that_does_not_fit()
{
    virtual_sensor_fixture b;
    b.bring_up();
    // The outgoing packet full to its end: the tick's own state and mode
    // requests, and another module's request in the rest. The next packet is
    // full as well.
    link_context& link = b.r.link;
    fill_after_own_requests(link, 1);
    // Confirms the setup: with even a few bytes left over, a short command could fit and the test
    // would check something else.
    QCOMPARE(link.tx_packet.get_length(), link.tx_packet.get_capacity());
    b.w->set_offset(0, 5);
    b.w->set_offset_all();
    b.w->set_g_system(2);
    // The commands answer at once, without a tick, so the logs are collected here before any
    // packet has gone.
    b.r.drain();
    const QString postponed = QStringLiteral("3 Виртуальные преобразователи:  запрос выполнения команды отложен, т.к. буфер связи переполнен");
    QCOMPARE(b.r.take_logs(), (QStringList{postponed, postponed, postponed}));
}

// Two modules with open indications are polled at the same pace: eight ticks give each four live
// requests, two of either code, so neither slows the other.
void tst_virtual_sensor::second_module_is_polled_too()
{
    virtual_sensor_fixture b(block_with_axes({1}), 2);
    b.bring_up();
    b.open();
    // open() serves the first module's page; the second page's button is pressed here directly.
    module_rig::child<QPushButton>(b.windows[1], "Indication_Btn")->click();
    b.r.ticks(8);
    QCOMPARE(b.sent(22, 1).size(), 2);
    QCOMPARE(b.sent(22, 2).size(), 2);
    QCOMPARE(b.sent(23, 1).size(), 2);
    QCOMPARE(b.sent(23, 2).size(), 2);
}

void tst_virtual_sensor::indication_button_raises_the_open_window()
{
    virtual_sensor_fixture b;
    b.bring_up();
    axis_indication_wnd* first = b.open();
    // The second press raises the existing window, which the test platform answers with a warning.
    // It has to be announced before the press that causes it.
    expect_warning(QRegularExpression("does not support raise"));
    axis_indication_wnd* second = b.open();
    QCOMPARE(second, first);
    // Counts the real top-level windows too, because an equal pointer alone would not reveal a
    // stray second window.
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<axis_indication_wnd*>(top))
            ++windows;
    QCOMPARE(windows, 1);
}

// The open indication takes the live values on its own 20 ms timer, with
// nobody asking it to.
void tst_virtual_sensor::open_indication_follows_the_device()
{
    virtual_sensor_fixture b;
    b.r.sim.modules[1].blobs["axis5"] = record(-77, 0x0200);
    b.bring_up();
    axis_indication_wnd* wnd = b.open();
    QVERIFY(wnd);
    // The ticks bring the data as far as the page; the window follows when the page's timer fires,
    // which takes a running event loop. That is why the checks below retry instead of comparing
    // once.
    b.r.ticks(6);
    QTRY_COMPARE_WITH_TIMEOUT(wnd->widgets().size(), 3, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(part<QLCDNumber>(row(wnd, 1), "SensorCoordinate_LcdNbr")->value(), -77.0, 5000);

    b.r.sim.modules[1].blobs["axis5"] = record(1234, 0x0200);
    b.r.ticks(6);
    QTRY_COMPARE_WITH_TIMEOUT(part<QLCDNumber>(row(wnd, 1), "SensorCoordinate_LcdNbr")->value(), 1234.0, 5000);
}

void tst_virtual_sensor::closing_the_indication_stops_the_live_poll()
{
    virtual_sensor_fixture b;
    b.bring_up();
    // A guarded pointer becomes null when the window is destroyed, so the test can watch for the
    // deletion without touching a dead object.
    QPointer<axis_indication_wnd> wnd = b.open();
    b.r.ticks(4);
    wnd->close();
    // Closing may leave the deletion to the event loop, hence the retry. Afterwards the timer, the
    // open flag and the page's pointer must all agree that no window is left.
    QTRY_VERIFY_WITH_TIMEOUT(!wnd, 5000);
    QVERIFY(!b.w->timer()->isActive());
    QCOMPARE(int(b.w->indication_open), 0);
    QVERIFY(!b.w->indication_window());
    const int live = b.sent(22).size();
    b.r.ticks(8);
    QCOMPARE(b.sent(22).size(), live);

    // A page going away takes its open indication along.
    QPointer<axis_indication_wnd> again = b.open();
    QVERIFY(again);
    // Removing the modules destroys the page, and the window must be gone on return, with no event
    // loop run in between.
    b.r.device.clear_modules();
    QVERIFY(!again);
}

// A module that is switched off is not polled, but its open window stays as it was: the rows
// remain and show the last values received.
void tst_virtual_sensor::switched_off_sends_no_live_requests()
{
    virtual_sensor_fixture b;
    b.bring_up();
    axis_indication_wnd* wnd = b.open();
    b.live();
    part<QPushButton>(b.w, "State_Btn")->click();
    // Gives the switch request, its answer and the new state time to arrive before the live
    // requests are counted.
    b.r.ticks(3);
    QCOMPARE(int(b.w->state), 1);
    QCOMPARE(part<QLabel>(b.w, "State_Txt")->text(), QStringLiteral("Состояние: выключен"));
    const int live = b.sent(22).size() + b.sent(23).size();
    b.live(8);
    QCOMPARE(b.sent(22).size() + b.sent(23).size(), live);
    QCOMPARE(wnd->widgets().size(), 3);
    QCOMPARE(part<QLCDNumber>(row(wnd, 2), "SensorCoordinate_LcdNbr")->value(), 11001.0);
}

// Covers both directions: how a loaded block appears in the editors, including a value outside
// their range, and how an edit ends up in the written bytes.
void tst_virtual_sensor::settings_editors()
{
    QByteArray block = block_with_axes({19});
    // Little-endian 30 75 is 0x7530, or 30000; the box ends at 10000.
    block[field::UpdInterval] = char(0x30);   // 30000 ms, above the box
    block[field::UpdInterval + 1] = char(0x75);
    block[field::LogSave] = 1;
    virtual_sensor_fixture b(block);
    b.bring_up();
    b.r.tick();
    auto* interval = part<QSpinBox>(b.w, "UpdInterval_SpnBx");
    QCOMPARE(interval->value(), 10000);
    // The limited value goes back into the block as well, so the next write sends what the
    // operator sees and not the hidden 30000.
    QCOMPARE(qFromLittleEndian<quint16>(b.w->settings + field::UpdInterval), quint16(10000));
    QVERIFY(part<QCheckBox>(b.w, "LogSave_ChBx")->isChecked());
    QVERIFY(part<QCheckBox>(b.w, "AutoUpd_ChBx")->isChecked());
    auto* axis = part<QSpinBox>(b.w, "AxisSelect_SpnBx");
    auto* enabled = part<QCheckBox>(b.w, "AxisEna_ChBx");
    // The selector starts on another axis than the enabled one; the box shows the flag of the
    // selected axis alone.
    QVERIFY(!enabled->isChecked());
    // The selector counts from 1, so 20 stands for index 19, the last flag in the block.
    axis->setValue(20);
    b.r.tick();
    QVERIFY(enabled->isChecked());
    b.w->show();
    interval->setFocus();
    // Selecting the text first makes the typed digits replace the old value rather than be
    // inserted into it.
    interval->selectAll();
    QTest::keyClicks(interval, "250");
    part<QPushButton>(b.w, "SetSettings_Btn")->click();
    b.r.tick();
    const QByteArray written = b.sent(8).last();
    // The write carries the complete block, twenty flags and four further bytes, and not just the
    // field that was edited.
    QCOMPARE(written.size(), 24);
    QCOMPARE(qFromLittleEndian<quint16>(written.constData() + field::UpdInterval), quint16(250));
    QCOMPARE(int(written[19]), 1);
}

void tst_virtual_sensor::fetch_every_fourth_poll()
{
    virtual_sensor_fixture b;
    b.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    // Switched on at the second tick, asked at once; a lost answer shows two
    // polls after its ask, and every fourth poll from then on that the fetch
    // may ask on asks again, each re-ask waiting a poll longer.
    QVector<int> at;
    for (int t = 1; t <= 26; ++t) {
        const int before = b.sent(7).size();
        b.r.tick();
        if (b.sent(7).size() > before)
            at << t;
    }
    // The gaps are 5, 5, 6 and 7 ticks. The 26 ticks of the loop end just after the fifth ask, so
    // a faster pace would add entries and fail the comparison.
    QCOMPARE(at, (QVector<int>{2, 7, 12, 18, 25}));
    // Five asks, one text: repeats of a fetch are not announced again.
    QCOMPARE(b.r.log_lines().count("0 Виртуальные преобразователи:  обновление настроек модуля..."), 1);
}

// "Обновить" of a known block whose answer is lost: asked again, the live
// poll goes on meanwhile, and the block loads with one text each.
void tst_virtual_sensor::lost_update_is_asked_again()
{
    virtual_sensor_fixture b;
    b.bring_up();
    b.open();
    int unheard = b.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    const int fetched = b.sent(7).size();
    const int live = b.sent(22).size();
    part<QPushButton>(b.w, "GetSettings_Btn")->click();
    b.r.tick();
    const int asked = b.sent(7).size();
    QVERIFY(asked > fetched);
    b.r.sim.faults.remove_line_fault(unheard);
    // Changed on the device after the lost ask, so the page can show this value only if a repeated
    // request was answered.
    b.r.sim.modules[1].settings[field::LogSave] = 1;
    b.r.ticks(4);
    QVERIFY(b.sent(7).size() > asked);
    QVERIFY(b.sent(22).size() > live);
    QCOMPARE(int(b.w->settings[field::LogSave]), 1);
    QCOMPARE(b.r.log_lines().count("0 Виртуальные преобразователи:  обновление настроек модуля..."), 1);
    QCOMPARE(b.r.log_lines().count("2 Виртуальные преобразователи:  настройки модуля обновлены"), 1);
}

// Here 0xF0 is the byte of an acceptance, while the refusals use 0 or 1. The texts are compared
// whole, so they must match the module's spelling letter by letter, and the leading digit is the
// log level.
void tst_virtual_sensor::acknowledgement_texts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("log");
    const QString p = QStringLiteral("Виртуальные преобразователи:  ");
    QTest::newRow("26 refused") << 26 << 0 << "3 " + p + "в освтановке поиска референтной метки отказано";
    QTest::newRow("26") << 26 << 0xF0 << "2 " + p + "поиск рефрентной метки остановлен";
    QTest::newRow("27") << 27 << 0xF0 << "2 " + p + "система отсчета изменена";
    QTest::newRow("27 refused") << 27 << 1 << "3 " + p + "в изменении системы отсчета отказано";
    QTest::newRow("28 refused") << 28 << 1 << "3 " + p + "в установке смещения отказано";
    QTest::newRow("29") << 29 << 0xF0 << "2 " + p + "начало координат текущей системы отсчета установлено";
    QTest::newRow("29 refused") << 29 << 0 << "3 " + p + "в установке начала координат отказано";
    QTest::newRow("25 refused") << 25 << 0 << "3 " + p + "в поиске референтной метки отказано";
}

// The command goes first, for the axis of list position 0 (physical axis 2);
// its acknowledgement logs its text, a copy of it nothing.
void tst_virtual_sensor::acknowledgement_texts()
{
    QFETCH(int, code);
    QFETCH(int, byte);
    QFETCH(QString, log);
    virtual_sensor_fixture b;
    const uint8_t data = uint8_t(byte);
    const record_descriptor d = make_record(uint8_t(code), &data, 1);

    // An acknowledgement nobody waits for.
    b.w->process_reply(d);
    b.r.drain();
    QVERIFY(b.r.take_logs().isEmpty());

    b.bring_up();
    // Sends the command that belongs to the code, since an acknowledgement is accepted only while
    // its command waits. A new data row with another code needs a case here or fails.
    switch (code) {
    case CKTQ_virtual_sensor::CODE_START_REF_SEARCH: b.w->start_ref_search(0); break;
    case CKTQ_virtual_sensor::CODE_STOP_REF_SEARCH: b.w->stop_ref_search(0); break;
    case CKTQ_virtual_sensor::CODE_SET_G_SYSTEM: b.w->set_g_system(2); break;
    case CKTQ_virtual_sensor::CODE_SET_OFFSET: b.w->set_offset(0, 0); break;
    case CKTQ_virtual_sensor::CODE_SET_ORIGIN: b.w->set_offset_all(); break;
    default: QFAIL("no command of this code");
    }
    b.r.drain();
    // The one line is the command's own request text; taking it leaves the log empty for the
    // acknowledgement.
    QCOMPARE(b.r.take_logs().size(), 1);
    b.w->process_reply(d);
    b.r.drain();
    QCOMPARE(b.r.take_logs(), QStringList{log});
    // The first acknowledgement ended the wait, so the same record given again finds nothing to
    // confirm.
    b.w->process_reply(d);
    b.r.drain();
    QVERIFY(b.r.take_logs().isEmpty());
}

void tst_virtual_sensor::stray_acceptance_confirms_nothing_data()
{
    QTest::addColumn<bool>("refused_write");
    QTest::newRow("nothing written") << false;
    QTest::newRow("after a refused write") << true;
}

// The page must not adopt edited flags on an acceptance that belongs to no write, neither with an
// untouched block nor with the leftovers of a refused write.
void tst_virtual_sensor::stray_acceptance_confirms_nothing()
{
    QFETCH(bool, refused_write);
    virtual_sensor_fixture b;
    b.bring_up();
    axis_indication_wnd* wnd = b.open();
    b.live();
    if (refused_write) {
        // The operator moves axis 2 to axis 3 (shown as 3 and 4); the device refuses.
        b.w->show();
        auto* axis = part<QSpinBox>(b.w, "AxisSelect_SpnBx");
        // Typing 3 and then 4 toggles index 2 off and index 3 on. The number of enabled axes stays
        // three, so a wrong adoption would not show in the count, only in which axis row 0 stands
        // for.
        for (const char* shown : {"3", "4"}) {
            axis->setFocus();
            axis->selectAll();
            QTest::keyClicks(axis, shown);
            b.r.tick();
            part<QCheckBox>(b.w, "AxisEna_ChBx")->click();
        }
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.w->settings), 6), hex("00 00 00 01 00 01"));
        b.r.sim.faults.refuse_codes = {8};
        part<QPushButton>(b.w, "SetSettings_Btn")->click();
        b.r.ticks(2);
        QVERIFY(b.r.log_lines().contains("3 Виртуальные преобразователи:  в изменении настроек отказано"));
        b.r.sim.modules[1].settings = block_with_axes({2, 5, 11});   // refused: not taken
    }
    b.r.take_logs();

    // One acceptance no write waits for.
    bool once = true;
    // Adds the acceptance to the first answer that passes and to no later one; the flag is
    // captured by reference so that its change lasts between calls.
    b.r.transport.rewrite = [&once](QVector<SimRequest>& records) {
        if (once)
            records.append(SimRequest{1, 8, hex("f0")});
        once = false;
    };
    b.live();
    QCOMPARE(int(b.w->enabled_axis_count), 3);
    QCOMPARE(wnd->widgets().size(), 3);
    // These two checks tell the cases apart: with the edited flags adopted, row 0 would stand for
    // axis 3 and its offset command would start with 03 instead of 02.
    QCOMPARE(part<QLCDNumber>(row(wnd, 0), "SensorCoordinate_LcdNbr")->value(), 2001.0);
    part<QPushButton>(row(wnd, 0), "SetOffset_Btn")->click();
    b.r.tick();
    QCOMPARE(b.sent(28).last().left(1), hex("02"));
    QVERIFY(!b.r.log_lines().contains("2 Виртуальные преобразователи:  настройки изменены"));
}

// Bit 0x0800 means a search is running and bit 0x0200 that one may start; running wins when both
// are set. All ones is a status not known yet, which disables both buttons although both bits are
// set in it.
void tst_virtual_sensor::axis_widget_buttons_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ref_enabled");
    QTest::addColumn<bool>("offset_enabled");
    QTest::addColumn<QString>("emitted");   // by a press of the reference button

    QTest::newRow("unknown") << 0xFFFF << "Поиск реф. метки" << false << false << "";
    QTest::newRow("search running") << 0x0800 << "Остановить поиск" << true << true << "stop";
    QTest::newRow("no search allowed") << 0x0000 << "Поиск реф. метки" << false << true << "";
    QTest::newRow("search allowed") << 0x0200 << "Поиск реф. метки" << true << true << "start";
    QTest::newRow("both bits") << 0x0A00 << "Остановить поиск" << true << true << "stop";
}

void tst_virtual_sensor::axis_widget_buttons()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, ref_enabled);
    QFETCH(bool, offset_enabled);
    QFETCH(QString, emitted);

    // Built for axis 4, a number other than zero, so that the signals below prove they carry the
    // widget's own axis.
    axis_widget w(nullptr, 4);
    auto* ref = part<QPushButton>(&w, "RefSearch_Btn");
    // The texts straight from the form, before the first value arrives; sixteen binary digits hold
    // the full status word.
    QCOMPARE(ref->text(), QStringLiteral("RefSearch"));
    QCOMPARE(part<QLabel>(&w, "Status_Lbl")->text(), QStringLiteral("TextLabel"));
    QCOMPARE(part<QLCDNumber>(&w, "SensorStatus_LcdNbr")->digitCount(), 16);
    QCOMPARE(part<QLCDNumber>(&w, "SensorStatus_LcdNbr")->mode(), QLCDNumber::Bin);
    QCOMPARE(part<QLCDNumber>(&w, "SensorCoordinate_LcdNbr")->digitCount(), 32);

    w.show_coordinate(-1234, uint16_t(status));
    QCOMPARE(ref->text(), text);
    QCOMPARE(ref->isEnabled(), ref_enabled);
    QCOMPARE(part<QPushButton>(&w, "SetOffset_Btn")->isEnabled(), offset_enabled);
    QCOMPARE(part<QLCDNumber>(&w, "SensorCoordinate_LcdNbr")->value(), -1234.0);
    QCOMPARE(part<QLCDNumber>(&w, "SensorStatus_LcdNbr")->intValue(), status);

    QSignalSpy start(&w, &axis_widget::start_ref_search);
    QSignalSpy stop(&w, &axis_widget::stop_ref_search);
    QSignalSpy offset(&w, &axis_widget::set_offset);
    // Shown first because the following presses are simulated mouse events, which a disabled
    // button ignores, unlike a direct emission of the signal.
    w.show();
    QTest::mouseClick(ref, Qt::LeftButton);
    QCOMPARE(start.size(), emitted == "start" ? 1 : 0);
    QCOMPARE(stop.size(), emitted == "stop" ? 1 : 0);
    // The conditional picks one of the two spies by reference, so nothing is copied; it is skipped
    // when no signal is expected, as indexing an empty spy would fail.
    if (!emitted.isEmpty())
        QCOMPARE((emitted == "start" ? start : stop)[0][0].value<uint8_t>(), uint8_t(4));
    QTest::mouseClick(part<QPushButton>(&w, "SetOffset_Btn"), Qt::LeftButton);
    QCOMPARE(offset.size(), offset_enabled ? 1 : 0);
    if (offset_enabled) {
        QCOMPARE(offset[0][0].value<uint8_t>(), uint8_t(4));
        QCOMPARE(offset[0][1].value<int64_t>(), int64_t(0));
    }
}

void tst_virtual_sensor::axis_widget_status_texts()
{
    // The index is the status value: 0 to 6 have a text of their own, and 7 and 8 stand for the
    // values past the known ones.
    const char* texts[] = {"нет соединения", "ошибка", "нормальный", "ожидание установки смещения",
                           "ожидание старта поиска реф.метки", "ожидание остановки поиска реф.метки",
                           "ожидание смены СО", "неверный", "неверный"};
    axis_indication_wnd wnd;
    wnd.set_axis_num(1);
    for (int s = 0; s < 9; ++s) {
        wnd.set_status(0, __VIRTUAL_AXIS_STATUS::__TYPEDEF(s));
        QCOMPARE(part<QLabel>(row(&wnd, 0), "Status_Lbl")->text(),
                 QStringLiteral("Статус: ") + QString::fromUtf8(texts[s]));
    }
    // A value far outside the range must reach the same fallback text and not run past a table.
    wnd.set_status(0, __VIRTUAL_AXIS_STATUS::__TYPEDEF(200));
    QCOMPARE(part<QLabel>(row(&wnd, 0), "Status_Lbl")->text(), QStringLiteral("Статус: неверный"));
}

// Changing the row count touches the end of the list alone: shrinking deletes the surplus rows at
// once, growing appends new ones, and the rows in between stay the same objects.
void tst_virtual_sensor::set_axis_num_grows_and_shrinks()
{
    axis_indication_wnd wnd;
    QCOMPARE(wnd.windowTitle(), QStringLiteral("Индикация"));
    wnd.set_axis_num(3);
    QCOMPARE(wnd.widgets().size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(int(row(&wnd, i)->get_axis()), i);
    QPointer<axis_widget> kept = row(&wnd, 0);
    QPointer<axis_widget> dropped = row(&wnd, 1);
    wnd.set_axis_num(1);
    QCOMPARE(wnd.widgets().size(), 1);
    // The pointer is null with no event loop run, so the row was deleted directly rather than
    // scheduled for later.
    QVERIFY(!dropped);
    QVERIFY(kept);
    wnd.set_axis_num(2);
    QCOMPARE(wnd.widgets().size(), 2);
    // The new row takes number 1 again, the position of the dropped one, so the numbers stay
    // without gaps.
    QCOMPARE(int(row(&wnd, 1)->get_axis()), 1);
    QCOMPARE(row(&wnd, 0), kept.data());

    // Positions beyond the rows are ignored.
    __SENS_DATA_TYPEDEF data{55, 0x0200};
    wnd.set_coordinate(5, data);
    // With two rows, position 2 is the first invalid one, which catches a check that is off by
    // one; position 5 alone would not.
    wnd.set_coordinate(2, data);
    wnd.set_coordinate(1, data);
    QCOMPARE(part<QLCDNumber>(row(&wnd, 1), "SensorCoordinate_LcdNbr")->value(), 55.0);
    // Row 0 still shows zero, so the ignored values were not redirected to another row either.
    QCOMPARE(part<QLCDNumber>(row(&wnd, 0), "SensorCoordinate_LcdNbr")->value(), 0.0);
}

// Follows the window's buttons all the way: the signal leaves the window, the page sends the
// request and the device's answer is logged.
void tst_virtual_sensor::window_buttons()
{
    virtual_sensor_fixture b;
    b.bring_up();
    axis_indication_wnd* wnd = b.open();
    b.live();
    QSignalSpy offset_all(wnd, &axis_indication_wnd::set_offset_all);
    QSignalSpy offset(wnd, &axis_indication_wnd::set_offset);
    part<QPushButton>(row(wnd, 2), "SetOffset_Btn")->click();
    QCOMPARE(offset.size(), 1);
    // The window's signal still carries list position 2; the translation to physical axis 11
    // happens in the page.
    QCOMPARE(offset[0][0].value<uint8_t>(), uint8_t(2));
    part<QPushButton>(wnd, "SetGlobalOffset_Btn")->click();
    QCOMPARE(offset_all.size(), 1);
    part<QComboBox>(wnd, "GSysSelect_CmbBx")->setCurrentIndex(2);
    part<QPushButton>(wnd, "GSysSet_Btn")->click();
    b.r.ticks(2);
    // The third entry of the box goes out as 03, so the device's numbers for the systems run one
    // ahead of the box index.
    QCOMPARE(b.sent(27), QVector<QByteArray>{hex("03")});
    // Setting the origin concerns the axes as a whole, so its request has no data, not even an
    // axis number.
    QCOMPARE(b.sent(29), QVector<QByteArray>{QByteArray()});
    const QStringList logs = b.r.log_lines();
    QVERIFY(logs.contains("0 Виртуальные преобразователи:  запрос смены системы отсчета"));
    QVERIFY(logs.contains("0 Виртуальные преобразователи:  запрос установки начала координат действующей системы отсчета"));
    QVERIFY(logs.contains("2 Виртуальные преобразователи:  система отсчета изменена"));
}

// Supplies main() with an application object that can show widgets. The .moc include has to follow
// the class, because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(tst_virtual_sensor)
#include "tst_virtual_sensor.moc"
