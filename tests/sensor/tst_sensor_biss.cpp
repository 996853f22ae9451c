/*
 * Runs the BiSS-C submodule page against a simulated device and judges it by its state, its
 * widgets, the requests it sends and its log lines. A register transfer moves on with the
 * fixture's ticks: a write loads the image (code 62), starts (64), waits while the sensor is busy
 * and asks for the result (65); a read starts, waits and asks in the same way, then fetches the
 * registers (63). Tests bend the device through its blobs, its faults or a hook that rewrites
 * replies. The usual order is to build a fixture, prepare the device, call up() and then act,
 * because up() discards what was recorded before it.
 */
#include "sensor_fixture.h"
#include "ask_timing.h"
#include "late_answers.h"
#include "log_lines.h"
#include "packet_fill.h"
#include "warning_guard.h"
#include "modules/sensor/submodule_sensor_biss_c_wnd.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>

using namespace __ktq_sm_sensor_biss_c;
using step = biss_transfer::transfer_step;

namespace {
// The settings the simulated device holds unless a test replaces them: 0x15 is 21 data bits, then
// 2 error bits, frequency code 1 and polynomial 0x43, whose CRC takes 6 bits. Together that is 29
// bits, far below the limit of 64, so no count is cut by accident.
const QByteArray biss_c_block = hex("15 02 01 43 00 00 00 00");

// Enters a value as an operator would, so that rules tied to the end of editing run as well as
// those tied to a value change. Callers show the window first, since a hidden widget cannot take
// the focus.
void type_into(QSpinBox* box, const QString& text)
{
    box->setFocus();
    // Without the selection the keys would be added to the old text instead of replacing it.
    box->selectAll();
    QTest::keyClicks(box, text);
    // Losing the focus makes a spin box finish its editing; until then the typed text may still
    // count as unfinished.
    box->clearFocus();
}

// A switched-on sensor whose active submodule is BiSS-C, its register page shown.
struct biss_fixture : sensor_fixture
{
    // Borrowed from the window's first submodule slot. The cast in the constructor gives null for
    // another type, so the id 0x0102 passed to the base has to stay that of a BiSS-C submodule.
    submodule_sensor_biss_c_wnd* page = nullptr;

    biss_fixture() : sensor_fixture(0x0F01, {0x0102})
    {
        // Set before anything is polled, so the settings fetched during up() are these. A test
        // that wants other settings overwrites the block between construction and up().
        dev().submodule_settings[0] = biss_c_block;
        page = dynamic_cast<submodule_sensor_biss_c_wnd*>(w->submodules[0]);
    }

    // Brings the link up, lets three ticks settle it and then empties both the text log and the
    // simulator's request log. Request counts and log comparisons made afterwards therefore cover
    // the test's own actions only. Tests that check just the page's local rules skip it.
    void up()
    {
        bring_up();
        section(1);
        r.ticks(3);
        r.take_logs();
        r.sim.clear_log();
    }

    template <class T>
    T* get(const char* name) const
    {
        return module_rig::child<T>(page, name);
    }

    QTableWidget* grid() const { return get<QTableWidget>("Sensor_BISS_Regs_RegTbl_TblWdg"); }

    void registers_page() { get<QPushButton>("Sensor_BISS_Settings_RegsDisplay_Btn")->click(); }

    // Callers in these tests pass ranges that end within the 128 registers, so the mutual
    // correction of the two boxes, covered by address_and_count_rules, leaves both values as
    // given.
    void set_range(int address, int count)
    {
        get<QSpinBox>("Sensor_BISS_Regs_Addr_SpnBx")->setValue(address);
        get<QSpinBox>("Sensor_BISS_Regs_NRegs_SpnBx")->setValue(count);
    }

    // transfer_state after each of n ticks.
    QVector<uint32_t> run(int n)
    {
        QVector<uint32_t> states;
        for (int i = 0; i < n; ++i) {
            r.tick();
            states << page->transfer_state;
        }
        return states;
    }
};
} // namespace

// Qt Test runs the private slots in their declared order and calls a slot named with the suffix
// _data first, to fill the table whose rows the test of that name then fetches. Fixtures are local
// to a test function, so a new one is built for each row and no transfer carries over.
class tst_sensor_biss : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this slot once, ahead of the first test, so the guard is in place for all of
    // them.
    void initTestCase() { install_warning_guard(); }

    void crc_length_data();
    void crc_length();
    void bit_count_rules_data();
    void bit_count_rules();
    void bit_limits_below_the_range();
    void settings_reply_and_data_bits();
    void biss_b_wrong_length_block();
    void frequency_code_without_row();
    void address_and_count_rules();
    void cell_edit_rule_data();
    void cell_edit_rule();
    void click_selects_the_range_data();
    void click_selects_the_range();
    void click_on_one_cell();
    void click_leaving_no_selection();
    void start_refusals_data();
    void start_refusals();
    void write_timeline();
    void read_timeline();
    void stray_replies_do_nothing();
    void unanswered_step_ends_once_data();
    void unanswered_step_ends_once();
    void read_answer_never_of_its_length_ends_data();
    void read_answer_never_of_its_length_ends();
    void lost_answer_of_a_read_is_asked_again_data();
    void lost_answer_of_a_read_is_asked_again();
    void copied_answers_change_nothing_data();
    void copied_answers_change_nothing();
    void busy_bits_that_never_clear();
    void unanswered_register_fetch_is_asked_again();
    void refused_step_goes_at_the_next_poll();
    void refusals_end_the_transfer_data();
    void refusals_end_the_transfer();
    void read_while_write_runs();
    void transfer_answered_late_data();
    void transfer_answered_late();
};

// The length is the position of the highest set bit, counted from 0: 0x43 is 0100 0011, so 6, and
// 0x13 is 0001 0011, so 4. Polynomials 0x01 and 0x00 both give 0, the latter without having a set
// bit at all.
void tst_sensor_biss::crc_length_data()
{
    QTest::addColumn<int>("polynomial");
    QTest::addColumn<int>("length");
    QTest::newRow("0x43") << 0x43 << 6;
    QTest::newRow("0x80") << 0x80 << 7;
    QTest::newRow("0xff") << 0xFF << 7;
    QTest::newRow("0x01") << 0x01 << 0;
    QTest::newRow("0x00") << 0x00 << 0;
    QTest::newRow("0x13") << 0x13 << 4;
}

void tst_sensor_biss::crc_length()
{
    QFETCH(int, polynomial);
    QFETCH(int, length);
    QCOMPARE(int(crc_length_of(uint8_t(polynomial))), length);
}

// Data bits, error bits and CRC bits share 64 places. With polynomial 0x43 taking 6, a device set
// to 56 data bits leaves 64 - 56 - 6 = 2 for the errors, so a typed 8 becomes 2; with 2 error
// bits, a typed 60 becomes 64 - 2 - 6 = 56. The count being edited gives way, never the other one.
void tst_sensor_biss::bit_count_rules_data()
{
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("data_bits");
    QTest::addColumn<int>("error_bits");

    QTest::newRow("error bits against 56 data bits") << hex("38 00 01 43 00 00 00 00")
                                                     << "Sensor_BISS_Settings_NAlarmBits_SpnBx" << "8" << 56 << 2;
    QTest::newRow("data bits against 2 error bits") << hex("15 02 01 43 00 00 00 00")
                                                    << "Sensor_BISS_Settings_NDataBits_SpnBx" << "60" << 56 << 2;
    QTest::newRow("within the limit") << hex("15 02 01 43 00 00 00 00")
                                      << "Sensor_BISS_Settings_NDataBits_SpnBx" << "40" << 40 << 2;
}

void tst_sensor_biss::bit_count_rules()
{
    QFETCH(QByteArray, device);
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(int, data_bits);
    QFETCH(int, error_bits);
    biss_fixture b;
    // Has to precede up(), which fetches the block; the limit for the typed value is worked out
    // from these counts.
    b.dev().submodule_settings[0] = device;
    b.up();
    b.w->show();
    type_into(b.page->findChild<QSpinBox*>(box), typed);
    b.r.ticks(2);
    // Both the stored settings and the boxes are compared, since a cut value that reached only one
    // of them would show the operator something other than what gets sent.
    QCOMPARE(int(b.page->settings[field::NDataBits]), data_bits);
    QCOMPARE(int(b.page->settings[field::NAlarmBits]), error_bits);
    QCOMPARE(b.get<QSpinBox>("Sensor_BISS_Settings_NDataBits_SpnBx")->value(), data_bits);
    QCOMPARE(b.get<QSpinBox>("Sensor_BISS_Settings_NAlarmBits_SpnBx")->value(), error_bits);
}

// Calls the setters directly, with counts put straight into the settings, to reach combinations
// that typing into the boxes would not allow.
void tst_sensor_biss::bit_limits_below_the_range()
{
    // A longer polynomial or counts from the device can put the limit below
    // the box's range: the lowest value of the box, never a wrapped byte.
    biss_fixture b;
    b.page->settings[field::NDataBits] = 62;
    b.page->settings[field::NAlarmBits] = 8;
    b.page->settings[field::PolCRC] = 0xFF;
    // The room left is 64 - 62 - 7 = -5, which stored as an unsigned byte would turn into 251; the
    // result must be 0, the lowest error count.
    b.page->set_alarm_bits(5);
    QCOMPARE(int(b.page->settings[field::NAlarmBits]), 0);
    // Again the room is negative, 64 - 200 - 7, but data bits bottom out at 1 instead of 0.
    b.page->settings[field::NAlarmBits] = 200;
    b.page->set_data_bits(10);
    QCOMPARE(int(b.page->settings[field::NDataBits]), 1);
    // Polynomial 0 has no CRC bits.
    b.page->settings[field::PolCRC] = 0;
    b.page->settings[field::NAlarmBits] = 2;
    // With no CRC bits the limit is 64 - 2 - 0 = 62, so the asked value just fits and is kept
    // whole.
    b.page->set_data_bits(62);
    QCOMPARE(int(b.page->settings[field::NDataBits]), 62);
}

void tst_sensor_biss::settings_reply_and_data_bits()
{
    biss_fixture b;
    b.dev().submodule_settings[0] = hex("18 02 01 43 00 00 01 00");
    // Before the first settings reply the page reports 0 data bits, not a default, so a caller can
    // tell that nothing has arrived yet.
    QCOMPARE(b.page->get_data_bits(), 0);
    b.up();
    // 0x18 in the first byte is 24. The window must report the same number for its active
    // submodule.
    QCOMPARE(b.page->get_data_bits(), 24);
    QCOMPARE(b.w->active_data_bits(), 24);
    // The settings were taken during up(), whose requests are already cleared, so a code 9 request
    // seen here would mean that the page goes on asking after a good reply.
    QVERIFY(b.r.sim.requests_with_code(9).isEmpty());
    QVERIFY(b.get<QCheckBox>("Sensor_BISS_Settings_RevCalc_ChkBx")->isChecked());
    b.page->findChild<QPushButton*>("Sensor_BISS_Settings_SetRefresh_Btn")->click();
    b.r.ticks(2);
    QCOMPARE(b.r.take_logs(), (QStringList{"0 BiSS C:  обновление настроек подмодуля...",
                                           "2 BiSS C:  настройки подмодуля обновлены"}));
}

// A settings block of 5 bytes is not accepted by the BiSS-B submodule: the data bits stay 0, the
// fetch stays marked as needed and the asking goes on. It uses the plain sensor fixture because
// the page pointer of biss_fixture fits BiSS-C only.
void tst_sensor_biss::biss_b_wrong_length_block()
{
    sensor_fixture b(0x0F01, {0x0104});
    b.dev().submodule_settings[0] = QByteArray(5, '\x10');
    b.r.ticks(20);
    auto* biss = dynamic_cast<__ktq_sm_sensor_biss_b::CKTQ_sm_sensor_biss_b*>(b.w->submodules[0]);
    QVERIFY(biss->settings_fetch.needed);
    const int asked = b.sent(9).size();
    b.r.ticks(2);
    // The count is taken relative to the asks already made in the 20 ticks before, and exactly one
    // more falls into these two ticks, so the retries neither stop nor come at every tick.
    QCOMPARE(b.sent(9).size(), asked + 1);
    QCOMPARE(biss->get_data_bits(), 0);
}

// The device may hold a frequency code that has no row in the combo box, here 3. The box then
// keeps its former row while the stored code follows the device, and sending the settings returns
// the 3 unchanged. Taking the code from the box at that point would send 8, the code of row 4, and
// silently change the device.
void tst_sensor_biss::frequency_code_without_row()
{
    biss_fixture b;
    b.up();
    auto* box = b.get<QComboBox>("Sensor_BISS_Settings_Freq_CmbBx");
    box->setCurrentIndex(4);
    QCOMPARE(int(b.page->settings[field::FreqCode]), 8);
    b.dev().submodule_settings[0] = hex("15 02 03 43 00 00 00 00");
    b.page->findChild<QPushButton*>("Sensor_BISS_Settings_SetRefresh_Btn")->click();
    // Lets the refresh reply arrive before the settings are sent; otherwise the block would still
    // carry the 8 chosen above.
    b.r.ticks(3);
    QCOMPARE(box->currentIndex(), 4);
    b.page->findChild<QPushButton*>("Sensor_BISS_Settings_SetSet_Btn")->click();
    b.r.tick();
    QCOMPARE(b.sent(10).last(), hex("15 02 03 43 00 00 00 00"));
}

// The range must end within 128 registers, and the box edited last wins. Moving the address to
// 0x70 (112) leaves 128 - 112 = 16, so the count drops from 32 to 16. Typing a count of 100 at
// address 0x40 moves the address down to 128 - 100 = 28, which is 0x1C.
void tst_sensor_biss::address_and_count_rules()
{
    biss_fixture b;
    b.up();
    b.registers_page();
    auto* address = b.get<QSpinBox>("Sensor_BISS_Regs_Addr_SpnBx");
    auto* count = b.get<QSpinBox>("Sensor_BISS_Regs_NRegs_SpnBx");
    count->setValue(32);
    address->setValue(0x70);
    QCOMPARE(count->value(), 16);
    address->setValue(0x40);
    b.w->show();
    type_into(count, "100");
    QCOMPARE(count->value(), 100);
    QCOMPARE(address->value(), 0x1C);
}

// Whatever is typed ends as one byte shown in two hex digits: too many digits keep the low byte, a
// single digit gets a leading zero, blanks around the digits are ignored and text that is not hex
// becomes 00.
void tst_sensor_biss::cell_edit_rule_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("byte");
    QTest::newRow("1ff") << "1ff" << "ff" << 0xFF;
    QTest::newRow("7") << "7" << "07" << 7;
    QTest::newRow("g") << "g" << "00" << 0;
    QTest::newRow("zz") << "zz" << "00" << 0;
    QTest::newRow("blanks") << " a5 " << "a5" << 0xA5;
}

void tst_sensor_biss::cell_edit_rule()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, byte);
    biss_fixture b;
    QCOMPARE(b.grid()->item(0, 0)->text(), QStringLiteral("00"));
    QCOMPARE(b.grid()->horizontalHeaderItem(10)->text(), QStringLiteral("xA"));
    QCOMPARE(b.grid()->verticalHeaderItem(7)->text(), QStringLiteral("7x"));
    // Row and column are the high and low hex digit of the address, so cell (2, 3) belongs to
    // register 0x23. The edit reaches the image at once, without a tick, which is what lets a
    // write started right afterwards send it.
    b.grid()->item(2, 3)->setText(typed);
    QCOMPARE(b.grid()->item(2, 3)->text(), shown);
    QCOMPARE(int(b.page->register_image[0x23]), byte);
}

// A cell's address is row * 16 + column. Top down: 0x01 to 0x1E, 30 registers, although the
// selected rectangle has only 28 cells. Bottom up: 0x32 was selected first and 0x19 last, giving
// 0x19 to 0x32, 26 registers. Ending left: 0x03 and 0x11 give 0x01 to 0x13, 19 registers, with the
// left column opening the first row and the right column closing the last.
void tst_sensor_biss::click_selects_the_range_data()
{
    QTest::addColumn<QVector<int>>("ranges");   // top, left, bottom, right per range, in selection order
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("count");
    QTest::newRow("top down") << QVector<int>{0, 1, 1, 14} << 1 << 30;
    // The first selected cell lies below the last: the range runs from the last to the first.
    QTest::newRow("bottom up") << QVector<int>{3, 2, 3, 2, 1, 9, 1, 9} << 0x19 << 26;
    // The last selected cell lies left of the first: the range ends below the
    // first, in a cell nobody selected.
    QTest::newRow("top down, ending left") << QVector<int>{0, 3, 0, 3, 1, 1, 1, 1} << 1 << 19;
}

void tst_sensor_biss::click_selects_the_range()
{
    QFETCH(QVector<int>, ranges);
    QFETCH(int, address);
    QFETCH(int, count);
    biss_fixture b;
    b.up();
    b.registers_page();
    b.w->show();
    QTableWidget* grid = b.grid();
    // Ranges are added one by one, because the outcome depends on which cell was selected first
    // and which last.
    for (int i = 0; i + 3 < ranges.size(); i += 4)
        grid->setRangeSelected(QTableWidgetSelectionRange(ranges[i], ranges[i + 1], ranges[i + 2], ranges[i + 3]),
                               true);
    // The signal is emitted by hand since a real click would replace the prepared selection. Its
    // cell is the same for every row of the table, while the expected range follows the selection.
    emit grid->cellClicked(1, 5);
    QCOMPARE(b.get<QSpinBox>("Sensor_BISS_Regs_Addr_SpnBx")->value(), address);
    QCOMPARE(b.get<QSpinBox>("Sensor_BISS_Regs_NRegs_SpnBx")->value(), count);
    QCOMPARE(grid->selectedItems().size(), count);
    // The selection itself must have become the continuous run of addresses, so each of the 128
    // cells is checked; the right number of selected items alone could hide a shifted run.
    for (int a = 0; a < 128; ++a)
        QVERIFY2(grid->item(a / 16, a % 16)->isSelected() == (a >= address && a < address + count),
                 qPrintable(QString::number(a, 16)));
}

// Uses a real mouse click, so that the grid makes the selection itself before the handler reads
// it. Cell (7, 15) is 7 * 16 + 15 = 127, the last register, where a count above 1 would run past
// the end.
void tst_sensor_biss::click_on_one_cell()
{
    biss_fixture b;
    b.up();
    b.registers_page();
    b.w->show();
    QTableWidget* grid = b.grid();
    // The rectangle asked for next is in viewport coordinates, so the cell has to be scrolled into
    // view or the click would miss it.
    grid->scrollToItem(grid->item(7, 15));
    const QRect cell = grid->visualItemRect(grid->item(7, 15));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QCOMPARE(grid->selectedItems().size(), 1);
    QCOMPARE(b.get<QSpinBox>("Sensor_BISS_Regs_Addr_SpnBx")->value(), 0x7F);
    QCOMPARE(b.get<QSpinBox>("Sensor_BISS_Regs_NRegs_SpnBx")->value(), 1);
}

// A click can leave the grid without a selected cell, and then there is no first or last cell to
// build a range from; the boxes must keep what they had.
void tst_sensor_biss::click_leaving_no_selection()
{
    biss_fixture b;
    b.up();
    b.registers_page();
    b.set_range(0x10, 4);
    QTableWidget* grid = b.grid();
    grid->clearSelection();
    emit grid->cellClicked(3, 3);
    QCOMPARE(b.get<QSpinBox>("Sensor_BISS_Regs_Addr_SpnBx")->value(), 0x10);
    QCOMPARE(b.get<QSpinBox>("Sensor_BISS_Regs_NRegs_SpnBx")->value(), 4);
}

// The four request bytes are slave, operation, address and count. Slaves go up to 7 and address
// plus count up to 128: 0x7C + 4 = 128 is accepted, 0x78 + 9 = 129 is not. Operations 0 and 3 are
// accepted yet start nothing, so acceptance alone does not mean that a transfer runs.
void tst_sensor_biss::start_refusals_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<uint32_t>("state");
    QTest::newRow("slave 8") << hex("08 01 00 04") << false << 0u;
    QTest::newRow("operation 4") << hex("00 04 00 04") << false << 0u;
    QTest::newRow("operation 3") << hex("00 03 00 04") << true << 0u;
    QTest::newRow("operation 0") << hex("00 00 00 04") << true << 0u;
    QTest::newRow("write") << hex("00 01 00 04") << true << uint32_t(step::WRITE_LOAD);
    QTest::newRow("read") << hex("07 02 7c 04") << true << uint32_t(step::READ_START);
    QTest::newRow("address 128") << hex("00 02 80 00") << false << 0u;
    QTest::newRow("beyond the image") << hex("00 01 78 09") << false << 0u;
    QTest::newRow("count 129") << hex("00 01 00 81") << false << 0u;
    QTest::newRow("whole image") << hex("00 02 00 80") << true << uint32_t(step::READ_START);
}

void tst_sensor_biss::start_refusals()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, accepted);
    QFETCH(uint32_t, state);
    biss_fixture b;
    const auto* bytes = reinterpret_cast<const uint8_t*>(request.constData());
    QCOMPARE(b.page->start_register_transfer(bytes), accepted);
    QCOMPARE(b.page->transfer_state, state);
    QCOMPARE(b.page->running(), state != 0);
    if (state) {
        // A second start before the end is refused.
        QVERIFY(!b.page->start_register_transfer(bytes));
    } else {
        // When no transfer starts, the stored operation byte is 0 as well, also for operation 3,
        // which was accepted.
        QCOMPARE(int(b.page->register_request[1]), 0);
    }
}

// Follows a write tick by tick. The state 5 held for four ticks is WRITE_BUSY, the wait for the
// sensor's busy bits; the ticks before it load and start, those after it ask for the result. A
// step added to or dropped from the sequence changes this list, so it pins the timing as well as
// the order.
void tst_sensor_biss::write_timeline()
{
    biss_fixture b;
    b.up();
    b.registers_page();
    b.r.tick();
    const char* values[] = {"11", "22", "33", "44"};
    for (int i = 0; i < 4; ++i)
        b.grid()->item(1, i)->setText(values[i]);
    b.set_range(0x10, 4);
    b.get<QPushButton>("Sensor_BISS_Regs_Write_Btn")->click();
    QCOMPARE(b.page->transfer_state, uint32_t(step::WRITE_LOAD));

    QCOMPARE(b.run(8), (QVector<uint32_t>{4, 2, 5, 5, 5, 5, 7, 0}));
    // The load carries address, count and the bytes, while the start carries slave, operation,
    // address and count and no data: the device writes from what the load left in its memory. That
    // is why the load has to be accepted before the start goes.
    QCOMPARE(b.sent(62), QVector<QByteArray>{hex("10 04 11 22 33 44")});
    QCOMPARE(b.sent(64), QVector<QByteArray>{hex("00 01 10 04")});
    QCOMPARE(b.sent(65).size(), 1);
    QCOMPARE(b.dev().blobs["encoder"].mid(0x10, 4), hex("11 22 33 44"));
    // Each of the four steps logs one text when it begins and one when it ends, eight in all and
    // in this order.
    QCOMPARE(b.r.take_logs(), (QStringList{
        "1 BiSS C:  загрузка значений регистров датчика в память устройства...",
        "2 BiSS C:  значения регистров записаны в память устройства",
        "1 BiSS C:  запрос на выполнение команды записи значений регистров в память датчика...",
        "2 BiSS C:  запрос на выполнение команды записи значений регистров в память датчика принят",
        "1 BiSS C:  ожидание завершения операции записи значений регистров в память датчика...",
        "2 BiSS C:  запись значений регистров в память датчика завершена",
        "1 BiSS C:  запрос результата выполнения команды записи значений регистров в память датчика...",
        "2 BiSS C:  операция завершилась успешно",
    }));
    QVERIFY(!b.page->running());
}

// Follows a read the same way, with 10 standing for READ_BUSY. It then repeats the read with the
// grid hidden, to show that fetching the bytes and filling the grid are separate steps joined by
// image_updated.
void tst_sensor_biss::read_timeline()
{
    biss_fixture b;
    b.dev().blobs["encoder"] = QByteArray(0x20, '\0') + hex("de ad be ef");
    b.up();
    b.registers_page();
    b.r.tick();
    // Register 0x24 lies just behind the range 0x20 to 0x23, so its text shows whether a finished
    // read touches cells it did not fetch.
    b.grid()->item(2, 4)->setText("5a");
    b.set_range(0x20, 4);
    b.get<QPushButton>("Sensor_BISS_Regs_Read_Btn")->click();
    QCOMPARE(b.page->transfer_state, uint32_t(step::READ_START));

    QCOMPARE(b.run(8), (QVector<uint32_t>{9, 10, 10, 10, 10, 12, 14, 0}));
    QCOMPARE(b.sent(64), QVector<QByteArray>{hex("00 02 20 04")});
    QCOMPARE(b.sent(63), QVector<QByteArray>{hex("20 04")});
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.page->register_image + 0x20), 4), hex("de ad be ef"));
    // The grid took the new bytes at the refresh of that tick; the others keep their text.
    QCOMPARE(int(b.page->image_updated), 0);
    QCOMPARE(b.grid()->item(2, 0)->text(), QStringLiteral("de"));
    QCOMPARE(b.grid()->item(2, 3)->text(), QStringLiteral("ef"));
    QCOMPARE(b.grid()->item(2, 4)->text(), QStringLiteral("5a"));
    // The success text belongs to the result step and comes before the registers are fetched. A
    // read can thus log success and still fail afterwards, which the tests on code 63 take into
    // account.
    QCOMPARE(b.r.take_logs(), (QStringList{
        "1 BiSS C:  запрос на выполнение команды чтения значений регистров датчика в память устройства...",
        "2 BiSS C:  запрос на выполнение команды чтения значений регистров датчика в память устройства принят",
        "1 BiSS C:  ожидание завершения операции чтения значений регистров датчика в память устройства...",
        "2 BiSS C:  чтение значений регистров датчика в память устройства завершено",
        "1 BiSS C:  запрос результата выполнения команды чтения значений регистров датчика в память устройства...",
        "2 BiSS C:  операция завершилась успешно",
        "1 BiSS C:  загрузка значений регистров датчика на ПК...",
        "2 BiSS C:  значение регистров датчика загружены на ПК",
    }));

    // A read finished while the settings page is shown fills the grid later.
    b.get<QPushButton>("Sensor_BISS_Regs_SettingsDisplay_Btn")->click();
    b.dev().blobs["encoder"] = QByteArray(0x20, '\0') + hex("01 02 03 04");
    b.get<QPushButton>("Sensor_BISS_Regs_Read_Btn")->click();
    b.r.ticks(8);
    // The flag stays set while the grid is not shown, and the cells keep the old bytes; the first
    // refresh with the registers page open fills them and so loses nothing.
    QCOMPARE(int(b.page->image_updated), 1);
    QCOMPARE(b.grid()->item(2, 0)->text(), QStringLiteral("de"));
    b.registers_page();
    b.r.tick();
    QCOMPARE(b.grid()->item(2, 0)->text(), QStringLiteral("01"));
}

// Replies count only in the step that waits for them. The first half sends them to an idle page,
// the second to a read that is held in its busy wait, where a reply taken by mistake would move or
// end the transfer.
void tst_sensor_biss::stray_replies_do_nothing()
{
    biss_fixture b;
    b.up();
    // Acknowledgements and results nobody waits for.
    b.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append({sensor_index, 62, hex("f0")});
        records.append({sensor_index, 64, hex("f0")});
        records.append({sensor_index, 65, hex("03")});
        records.append({sensor_index, 63, hex("")});
    };
    b.r.ticks(3);
    QCOMPARE(b.page->transfer_state, 0u);
    QCOMPARE(int(b.page->image_updated), 0);
    QVERIFY(b.r.take_logs().isEmpty());

    // A read waiting for the device ignores a late write acceptance and results.
    b.r.transport.rewrite = nullptr;
    // Without the prolonged busy time the read would leave READ_BUSY by itself after a few ticks
    // and the check below would prove nothing.
    b.r.sim.faults.sensor.set(sensor_index, sensor_fault::long_busy, 1000);   // busy for 1000 position replies
    b.set_range(0, 2);
    b.get<QPushButton>("Sensor_BISS_Regs_Read_Btn")->click();
    b.r.ticks(3);
    QCOMPARE(b.page->transfer_state, uint32_t(step::READ_BUSY));
    b.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append({sensor_index, 64, hex("f0")});
        // The same result byte ends a transfer in refusals_end_the_transfer, where it is awaited;
        // here it must be ignored because the result has not been asked for.
        records.append({sensor_index, 65, hex("02")});
        records.append({sensor_index, 62, hex("00")});
    };
    b.r.take_logs();
    b.r.ticks(3);
    QCOMPARE(b.page->transfer_state, uint32_t(step::READ_BUSY));
    QVERIFY(b.r.take_logs().isEmpty());
}

void tst_sensor_biss::unanswered_step_ends_once_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("sends");
    QTest::addColumn<QString>("failed");
    // Loading and starting are commands: sent once, and a lost answer ends
    // them as every unanswered command ends. The result and the register
    // fetch are reads: asked four more times.
    const QString no_answer = QStringLiteral("3 BiSS C:  нет ответа на запрос");
    const QString failed = QStringLiteral("3 BiSS C:  операция завершилась неудачно");
    QTest::newRow("load") << 1 << 62 << 1 << no_answer;
    QTest::newRow("start of a write") << 1 << 64 << 1 << no_answer;
    QTest::newRow("start of a read") << 2 << 64 << 1 << no_answer;
    QTest::newRow("result of a write") << 1 << 65 << 5 << failed;
    QTest::newRow("result of a read") << 2 << 65 << 5 << failed;
    QTest::newRow("register fetch") << 2 << 63 << 5 << failed;
}

// A step whose answer never comes: a command waits 500 ms for its
// acknowledgement; a read is asked again 22 polls after the first ask and one
// poll more at each re-ask; then the failure text once; nothing more goes,
// also when the page is shown again, and the operator can start anew.
void tst_sensor_biss::unanswered_step_ends_once()
{
    QFETCH(int, operation);
    QFETCH(int, code);
    QFETCH(int, sends);
    QFETCH(QString, failed);
    biss_fixture b;
    b.up();
    int unheard = b.r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(code)}));
    b.set_range(0, 4);
    const char* button = operation == 1 ? "Sensor_BISS_Regs_Write_Btn" : "Sensor_BISS_Regs_Read_Btn";
    b.get<QPushButton>(button)->click();
    // The helper records the ticks at which the code was sent and the tick of the failure text.
    // For a read the gaps are 22, 23, 24 and 25 polls, so the asks fall 0, 22, 45, 69 and 94 ticks
    // after the first, and the failure comes when a fifth repeat would be due. The 300 ticks leave
    // room for that.
    int failed_at = -1;
    const QVector<int> at = b.send_ticks(uint8_t(code), 300, failed, &failed_at);
    QCOMPARE(at.size(), sends);
    // A command's wait ends the poll after its 500 ms.
    const int wait = sends > 1 ? 22 : ack_ticks + 1;
    for (int i = 1; i < at.size(); ++i)
        QCOMPARE(at[i], ask_tick(at[0], wait, i));
    QCOMPARE(failed_at, ask_tick(at[0], wait, sends));
    QCOMPARE(b.r.log_lines().count(failed), 1);
    QCOMPARE(count_logs(b.r.log_lines(), QStringLiteral("3 BiSS C:  ")), 1);   // that text only
    QVERIFY(!b.page->running());
    QCOMPARE(b.page->transfer_state, 0u);

    // Showing the page again must not revive the ended step, so the number of sends and of failure
    // texts stays the same.
    b.show_again();
    b.r.ticks(30);
    QCOMPARE(b.sent(uint8_t(code)).size(), sends);
    QCOMPARE(b.r.log_lines().count(failed), 1);

    b.r.sim.faults.remove_line_fault(unheard);
    const QString success = QStringLiteral("2 BiSS C:  операция завершилась успешно");
    // Counted beforehand because a read whose register fetch failed has already logged this text
    // at its result step; the new transfer has to add exactly one.
    const int succeeded = b.r.log_lines().count(success);
    b.get<QPushButton>(button)->click();
    b.r.ticks(12);
    QVERIFY(!b.page->running());
    QCOMPARE(b.r.log_lines().count(success), succeeded + 1);
}

void tst_sensor_biss::read_answer_never_of_its_length_ends_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("code");
    QTest::newRow("result of a write") << 1 << 65;
    QTest::newRow("result of a read") << 2 << 65;
    QTest::newRow("register fetch") << 2 << 63;
}

// The device answers a read of the transfer always with a byte too many:
// asked again as often as a lost one, 1, 2, 3 and 4 polls after the unusable
// answers, then the transfer ends with its failure text once, never with
// "нет ответа на запрос", and nothing more goes.
void tst_sensor_biss::read_answer_never_of_its_length_ends()
{
    QFETCH(int, operation);
    QFETCH(int, code);
    biss_fixture b;
    b.up();
    b.r.sim.faults.wrong_length_codes = {uint8_t(code)};
    b.set_range(0, 4);
    b.get<QPushButton>(operation == 1 ? "Sensor_BISS_Regs_Write_Btn" : "Sensor_BISS_Regs_Read_Btn")->click();
    const QString failed = QStringLiteral("3 BiSS C:  операция завершилась неудачно");
    int failed_at = -1;
    QVector<int> at = b.send_ticks(uint8_t(code), 100, failed, &failed_at);
    QCOMPARE(at.size(), 1 + read_re_asks);
    const int first = at.first();
    for (int& t : at)
        t -= first;
    // An unusable answer arrives one tick after its ask, and the pause follows: asked at 0,
    // answered at 1, one more poll gives 2; answered at 3, two more give 5; then 6 and 9, 10 and
    // 14. The last bad answer, at 15, ends the transfer without a further pause.
    QCOMPARE(at, (QVector<int>{0, 2, 5, 9, 14}));
    QCOMPARE(failed_at - first, 15);
    QCOMPARE(b.r.log_lines().count(failed), 1);
    QCOMPARE(count_logs(b.r.log_lines(), QStringLiteral("3 BiSS C:  ")), 1);   // that text only
    // Only the register fetch comes after a good result, so only there has the success text been
    // logged before the failure.
    QCOMPARE(count_logs(b.r.log_lines(), QStringLiteral("успешно")), code == 63 ? 1 : 0);
    QVERIFY(!b.page->running());
    // Bytes of an answer with the wrong length must not be announced to the grid as new.
    QCOMPARE(b.page->image_updated, uint8_t(0));
    b.r.ticks(60);
    QCOMPARE(b.sent(uint8_t(code)).size(), 1 + read_re_asks);
    QCOMPARE(b.r.log_lines().count(failed), 1);
}

void tst_sensor_biss::lost_answer_of_a_read_is_asked_again_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("code");
    QTest::newRow("result of a write") << 1 << 65;
    QTest::newRow("result of a read") << 2 << 65;
    QTest::newRow("register fetch") << 2 << 63;
}

// The first answer of a read is lost on the line: asked again after its
// wait, the transfer ends as without the loss, its text logged once.
void tst_sensor_biss::lost_answer_of_a_read_is_asked_again()
{
    QFETCH(int, operation);
    QFETCH(int, code);
    biss_fixture b;
    b.dev().blobs["encoder"] = hex("de ad be ef");
    b.up();
    b.set_range(0, 4);
    // The first ask of this code stays unanswered and the second is answered, so one repeat is
    // enough.
    b.r.sim.faults.reply_on_attempt[uint8_t(code)] = 2;
    b.get<QPushButton>(operation == 1 ? "Sensor_BISS_Regs_Write_Btn" : "Sensor_BISS_Regs_Read_Btn")->click();
    int done = -1;
    const QVector<int> at = b.send_ticks(uint8_t(code), 60, "успешно", &done);
    QCOMPARE(at.size(), 2);
    QCOMPARE(at[1] - at[0], 22);
    QVERIFY(!b.page->running());
    const QStringList logs = b.r.take_logs();
    QCOMPARE(count_logs(logs, "неудачно"), 0);
    QCOMPARE(count_logs(logs, "операция завершилась успешно"), 1);
    // A repeated ask must not log its step's opening text again, hence each line may occur only
    // once.
    for (const QString& l : logs)
        QCOMPARE(logs.count(l), 1);
    if (operation == 2) {
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.page->register_image), 4), hex("de ad be ef"));
        QCOMPARE(count_logs(logs, "значение регистров датчика загружены на ПК"), 1);
    }
}

void tst_sensor_biss::copied_answers_change_nothing_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("late");   // the copy comes ahead of the next packet's answers
    QTest::newRow("write") << 1 << false;
    QTest::newRow("read") << 2 << false;
    QTest::newRow("write, late copies") << 1 << true;
    QTest::newRow("read, late copies") << 2 << true;
}

// Every answer of the transfer comes twice: the steps and the logs are those
// of one answer each.
void tst_sensor_biss::copied_answers_change_nothing()
{
    QFETCH(int, operation);
    QFETCH(bool, late);
    biss_fixture b;
    b.dev().blobs["encoder"] = hex("de ad be ef");
    b.up();
    b.registers_page();
    b.set_range(0, 4);
    QVector<SimRequest> held;
    b.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        // The output starts with the copies held back from the previous packet, which puts them
        // ahead of this packet's own answers. The held list is then emptied, or the same copies
        // would come again with each later packet.
        QVector<SimRequest> out = held, copies;
        held.clear();
        for (const auto& r : records) {
            out << r;
            // Only the answers to the transfer's four codes are doubled; the other records pass
            // once, so the busy time seen by the page is not disturbed.
            if (r.module == sensor_index && (r.code == 62 || r.code == 63 || r.code == 64 || r.code == 65))
                copies << r;
        }
        if (late)
            held = copies;
        else
            out << copies;
        records = out;
    };
    b.get<QPushButton>(operation == 1 ? "Sensor_BISS_Regs_Write_Btn" : "Sensor_BISS_Regs_Read_Btn")->click();
    const QVector<uint32_t> states = b.run(8);
    // These are the sequences of write_timeline and read_timeline: a copy that was taken for the
    // next step's answer would shorten them.
    QCOMPARE(states, operation == 1 ? (QVector<uint32_t>{4, 2, 5, 5, 5, 5, 7, 0})
                                    : (QVector<uint32_t>{9, 10, 10, 10, 10, 12, 14, 0}));
    const QStringList logs = b.r.take_logs();
    QCOMPARE(logs.size(), 8);
    for (const QString& l : logs)
        QCOMPARE(logs.count(l), 1);
    // Gives a copy held back from the last packet the time to arrive after the transfer has ended.
    b.r.ticks(4);
    QCOMPARE(b.r.take_logs(), QStringList());
}

// A sensor that stays busy must not hold the transfer for good. The fault lasts for 10000 position
// replies, far beyond the wait, so only the page's own limit can end it.
void tst_sensor_biss::busy_bits_that_never_clear()
{
    biss_fixture b;
    b.r.sim.faults.sensor.set(sensor_index, sensor_fault::long_busy, 10000);
    b.up();
    b.set_range(0, 1);
    b.get<QPushButton>("Sensor_BISS_Regs_Write_Btn")->click();
    b.r.ticks(3);
    QCOMPARE(b.page->transfer_state, uint32_t(step::WRITE_BUSY));
    // The wait counts 200 polls and 2 s of the link's clock from the tick
    // that took the acceptance, and ends the poll after them.
    b.r.take_logs();
    // The third tick above took the acceptance, so these 200 ticks must pass in silence, and the
    // next one logs the failure.
    b.r.ticks(200);
    QCOMPARE(b.r.take_logs(), QStringList());
    b.r.tick();
    QCOMPARE(b.r.take_logs(), QStringList{"3 BiSS C:  операция завершилась неудачно"});
    QVERIFY(!b.page->running());
}

// A step the full packet had no room for is not counted: it goes at the
// next poll, its text logged then, and waits its whole time from there.
void tst_sensor_biss::refused_step_goes_at_the_next_poll()
{
    // The submodule is driven without a window here: the refresh is emptied so that poll() touches
    // no widgets, and the packet is reset by hand between polls to control how much room there is.
    struct windowless : CKTQ_sm_sensor_biss_c
    {
        explicit windowless(link_context* l) : CKTQ_sm_sensor_biss_c(0x0102, l, sensor_index, nullptr) {}
        void refresh_view() override {}
    };
    link_context link;
    device_record device;
    link.device = &device;
    windowless s(&link);
    // Keeps the settings request out of the packet, so that a record found in it can only come
    // from the transfer.
    s.settings_fetch.needed = 0;
    auto queued = [&link] {
        return parse_packet(QByteArray(reinterpret_cast<const char*>(link.tx_buffer), link.tx_packet.get_length()));
    };
    // The log is shared by the tests in this process, so lines left by earlier ones have to go
    // before exact comparisons.
    system_log.clear();
    const uint8_t request[4] = {0, 1, 0x10, 4};
    QVERIFY(s.start_register_transfer(request));

    // This packet full and the next one too.
    fill_after_own_requests(link, sensor_index);
    s.poll();
    QVERIFY(take_log_lines().isEmpty());

    link.reset_tx();
    s.poll();
    const QVector<SimRequest> records = queued();
    QCOMPARE(records.size(), 1);
    QCOMPARE(int(records[0].code), 62);
    // Only address and count are compared, as the register bytes behind them do not matter here.
    QCOMPARE(records[0].data.left(2), hex("10 04"));
    QCOMPARE(take_log_lines(), QStringList{"1 BiSS C:  загрузка значений регистров датчика в память устройства..."});
    // No receive here: each poll's time counts as read at the next one, so
    // the 500 ms and a poll are over one poll later than through the tick.
    for (int t = 1; t <= ack_ticks + 1; ++t) {
        link.reset_tx();
        s.poll();
        QVERIFY(queued().isEmpty());
    }
    QVERIFY(take_log_lines().isEmpty());
    link.reset_tx();
    s.poll();
    QCOMPARE(take_log_lines(), QStringList{"3 BiSS C:  нет ответа на запрос"});
    QVERIFY(!s.running());
}

// Checks the growing pause on both sides of its edge: after 21 ticks still one request, after 22
// the second; then after 22 more still two, and the third at the 23rd.
void tst_sensor_biss::unanswered_register_fetch_is_asked_again()
{
    biss_fixture b;
    b.up();
    b.r.sim.faults.add_line_fault(line_fault::unheard({63}));
    b.set_range(0, 4);
    b.get<QPushButton>("Sensor_BISS_Regs_Read_Btn")->click();
    int first = -1;
    // Searches for the first fetch instead of assuming its tick, so the test depends on the pause
    // between asks and not on the length of the steps before it.
    for (int t = 1; t <= 20 && first < 0; ++t) {
        b.r.tick();
        if (!b.sent(63).isEmpty())
            first = t;
    }
    QVERIFY(first > 0);
    const int wait = 22;
    b.r.ticks(wait - 1);
    QCOMPARE(b.sent(63).size(), 1);
    b.r.tick();
    QCOMPARE(b.sent(63).size(), 2);
    // The second re-ask waits one poll longer.
    b.r.ticks(wait);
    QCOMPARE(b.sent(63).size(), 2);
    b.r.tick();
    QCOMPARE(b.sent(63).size(), 3);
}

// There are two ways to fail: the device refuses a code, which has its own text for the load and
// for either start, or it answers code 65 with a result that is not a success. What counts as
// success depends on the operation, so the write and the read each have a result row of their own.
void tst_sensor_biss::refusals_end_the_transfer_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("result");   // the code-65 answer; empty: the code is refused
    QTest::addColumn<QString>("log");
    const QByteArray none;
    QTest::newRow("62") << 1 << 62 << none
                        << "3 BiSS C:  попытка записи значений регистров в память устройства отвергнута";
    QTest::newRow("64 write") << 1 << 64 << none
                              << "3 BiSS C:  запрос на выполнение команды записи значений регистров в память датчика отклонен";
    QTest::newRow("64 read") << 2 << 64 << none
                             << "3 BiSS C:  запрос на выполнение команды чтения значений регистров датчика в память устройства отклонен";
    QTest::newRow("65 write") << 1 << 65 << hex("02") << "3 BiSS C:  операция завершилась неудачно";
    QTest::newRow("65 read") << 2 << 65 << hex("02") << "3 BiSS C:  операция завершилась неудачно";
    QTest::newRow("65 write result 0") << 1 << 65 << hex("00") << "3 BiSS C:  операция завершилась неудачно";
    QTest::newRow("65 read result 1") << 2 << 65 << hex("01") << "3 BiSS C:  операция завершилась неудачно";
}

void tst_sensor_biss::refusals_end_the_transfer()
{
    QFETCH(int, operation);
    QFETCH(int, code);
    QFETCH(QByteArray, result);
    QFETCH(QString, log);
    biss_fixture b;
    // A result byte goes into the device's blob and is delivered as a normal answer; an empty one
    // makes the device refuse the code instead.
    if (!result.isEmpty())
        b.dev().blobs["result"] = result;
    else
        b.r.sim.faults.refuse_codes = {uint8_t(code)};
    b.up();
    b.set_range(0, 4);
    b.get<QPushButton>(operation == 1 ? "Sensor_BISS_Regs_Write_Btn" : "Sensor_BISS_Regs_Read_Btn")->click();
    b.r.ticks(12);
    QVERIFY(b.r.log_lines().contains(log));
    QCOMPARE(count_logs(b.r.log_lines(), "успешно"), 0);
    QVERIFY(!b.page->running());
    QCOMPARE(b.page->transfer_state, 0u);
}

// A second button press during a transfer is turned away with one line, and the running request
// stays untouched: its operation byte is still 1, the write. No tick passes between the clicks, so
// the write has not logged its load text and the refusal stands alone.
void tst_sensor_biss::read_while_write_runs()
{
    biss_fixture b;
    b.up();
    b.set_range(0, 4);
    b.get<QPushButton>("Sensor_BISS_Regs_Write_Btn")->click();
    b.get<QPushButton>("Sensor_BISS_Regs_Read_Btn")->click();
    b.r.drain();
    QCOMPARE(b.r.take_logs(), QStringList{"1 BiSS C:  нельзя начинать новую операцию до окончания предыдущей"});
    QCOMPARE(int(b.page->register_request[1]), 1);
}

void tst_sensor_biss::transfer_answered_late_data()
{
    QTest::addColumn<int>("operation");
    QTest::newRow("write") << 1;
    QTest::newRow("read") << 2;
}

// Every answer of the transfer's steps comes 300 ms late: the load and the
// start wait for their acknowledgements (500 ms) and go once; the result is
// asked again after 22 polls, the late answer is taken for its own ask and
// its copy dropped. After that time-out the register fetch's first ask waits
// twice as long (44 polls), so its late answer comes in time and it goes
// once. The transfer ends well, each text once.
void tst_sensor_biss::transfer_answered_late()
{
    QFETCH(int, operation);
    biss_fixture b;
    b.dev().blobs["encoder"] = hex("de ad be ef");
    b.up();
    b.registers_page();
    b.set_range(0, 4);
    // The delay is given in ticks of 10 ms, so 30 of them are the 300 ms. That is longer than the
    // 22 polls of a first ask (220 ms) but shorter than 44 polls (440 ms) and the 500 ms of a
    // command, which explains the request counts checked below.
    delay_answers(b.r, sensor_index, {62, 63, 64, 65}, 30);
    b.get<QPushButton>(operation == 1 ? "Sensor_BISS_Regs_Write_Btn" : "Sensor_BISS_Regs_Read_Btn")->click();
    b.r.ticks(200);
    QVERIFY(!b.page->running());
    const QStringList logs = b.r.take_logs();
    QCOMPARE(count_logs(logs, "операция завершилась успешно"), 1);
    QCOMPARE(count_logs(logs, "неудачно"), 0);
    QCOMPARE(count_logs(logs, "нет ответа на запрос"), 0);
    for (const QString& l : logs)
        QCOMPARE(logs.count(l), 1);
    QCOMPARE(b.sent(64).size(), 1);
    // One ask and one repeat: the first answer arrives after the repeat has gone, ends the step,
    // and the second answer finds nobody waiting.
    QCOMPARE(b.sent(65).size(), 2);
    if (operation == 1) {
        QCOMPARE(b.sent(62).size(), 1);
    } else {
        QCOMPARE(b.sent(63).size(), 1);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.page->register_image), 4), hex("de ad be ef"));
    }
}

// Supplies main() with an application object, which the widgets need. The moc output is included
// below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_sensor_biss)
#include "tst_sensor_biss.moc"
