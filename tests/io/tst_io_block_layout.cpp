// The settings blobs of the function-remap and virtual I/O modules field by
// field: the device's bytes as they travel, each editor showing its field,
// and an operator's edit going back at that place and nowhere else.
#include <QtTest>

#include "func_remap_fixture.h"
#include "operator_edit.h"
#include "virtual_io_fixture.h"
#include "warning_guard.h"

namespace {

// Three input records, two outputs, one bypass, back to back:
//   input 0 on, logic inputs, rising edge, 31; input 1 off, timers, falling edge, 7;
//   output 0 on, logic outputs, 16; output 1 off, outputs 2, 5;
//   bypass 0 on, timers, both edges, 12, to logic outputs, 30.
const QByteArray remap_tables = hex("01 02 03 1F" "00 03 04 07" "01 02 10" "00 01 05" "01 03 02 0C 02 1E");

// Counts 2, 2, 2:
//   the inversion and forcing masks of the input groups 0 to 3, a bit or two each;
//   logic input 0: on, Входы2, Фронты, 5, "=", Входы1, Убывающий, 31;
//   logic input 1: off, Логические входы, "0", 10, "^", Таймер, Нарастающий, 20;
//   timer 0: 1500, Импульсы, reserved AB CD EF; timer 1: 7, Меандр, reserved 12 34 56;
//   the inversion masks of the output groups 0 to 2;
//   logic output 0: on, "^", Выходы2, 17; logic output 1: off, "=", Выходы1, 9.
const QByteArray vio_blob = hex("04 00 00 00" "08 00 00 00" "00 02 00 00" "00 00 02 00"
                                "02 00 00 00" "01 00 00 00" "01 00 00 00" "02 00 00 00"
                                "01 01 02 05 03 00 04 1F" "00 03 01 0A 02 02 03 14"
                                "DC 05 00 00 01 AB CD EF" "07 00 00 00 00 12 34 56"
                                "10 00 00 00" "00 00 00 40" "02 00 00 00"
                                "01 02 01 11" "00 03 00 09");

} // namespace

// Qt Test fills a table from the _data slot and then runs the test of the same name once per row,
// with a new fixture each time, so an edit cannot leak into the next row. A row ties the value
// shown and the bytes written to one offset, which makes reading and writing of a field agree on
// its place.
class tst_io_block_layout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void remap_tables_layout_data();
    void remap_tables_layout();
    void virtual_io_blob_layout_data();
    void virtual_io_blob_layout();
};

// Offsets follow from the counts 2, 2, 1 used in the test: input i starts at 4*i, output i at 8 +
// 3*i and the bypass at 14. So the address of output 1, the third byte of its record, lies at 8 +
// 3 + 2 = 13.
void tst_io_block_layout::remap_tables_layout_data()
{
    QTest::addColumn<QByteArray>("selector");   // the group's function selector
    QTest::addColumn<int>("entry");
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<int>("offset");            // in the whole table set
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QByteArray>("written");    // at the offset; every other byte as the device sent it

    const QByteArray in("Remap_InFunc_func_CmbBx"), out("Remap_OutFunc_func_CmbBx"), byp("Remap_Bypass_func_CmbBx");
    // The shown and entered values are row numbers written as text, and the row number equals the
    // byte. A bare literal is stored as QString, as those columns need; the editor names go to a
    // QByteArray column and are wrapped for that reason.
    QTest::newRow("input 0 state") << in << 0 << QByteArray("Remap_InFunc_state_CmbBx") << 0 << "1" << "0" << hex("00");
    QTest::newRow("input 1 state") << in << 1 << QByteArray("Remap_InFunc_state_CmbBx") << 4 << "0" << "1" << hex("01");
    QTest::newRow("input 0 source") << in << 0 << QByteArray("Remap_InFunc_src_CmbBx") << 1 << "2" << "0" << hex("00");
    QTest::newRow("input 1 source") << in << 1 << QByteArray("Remap_InFunc_src_CmbBx") << 5 << "3" << "1" << hex("01");
    QTest::newRow("input 0 trigger") << in << 0 << QByteArray("Remap_InFunc_trg_CmbBx") << 2 << "3" << "0" << hex("00");
    QTest::newRow("input 1 trigger") << in << 1 << QByteArray("Remap_InFunc_trg_CmbBx") << 6 << "4" << "1" << hex("01");
    QTest::newRow("input 0 address") << in << 0 << QByteArray("Remap_InFunc_addr_CmbBx") << 3 << "31" << "9" << hex("09");
    QTest::newRow("input 1 address") << in << 1 << QByteArray("Remap_InFunc_addr_CmbBx") << 7 << "7" << "20" << hex("14");
    QTest::newRow("output 0 state") << out << 0 << QByteArray("Remap_OutFunc_state_CmbBx") << 8 << "1" << "0" << hex("00");
    QTest::newRow("output 1 destination") << out << 1 << QByteArray("Remap_OutFunc_dst_CmbBx") << 12 << "1" << "2" << hex("02");
    QTest::newRow("output 0 destination") << out << 0 << QByteArray("Remap_OutFunc_dst_CmbBx") << 9 << "2" << "0" << hex("00");
    QTest::newRow("output 0 address") << out << 0 << QByteArray("Remap_OutFunc_addr_CmbBx") << 10 << "16" << "0" << hex("00");
    QTest::newRow("output 1 address") << out << 1 << QByteArray("Remap_OutFunc_addr_CmbBx") << 13 << "5" << "27" << hex("1B");
    // The bypass holds its state at 14, its source in bytes 15 to 17 and its destination in 18 and
    // 19.
    QTest::newRow("bypass state") << byp << 0 << QByteArray("Remap_Bypass_state_CmbBx") << 14 << "1" << "0" << hex("00");
    QTest::newRow("bypass source") << byp << 0 << QByteArray("Remap_Bypass_src_type_CmbBx") << 15 << "3" << "1" << hex("01");
    QTest::newRow("bypass trigger") << byp << 0 << QByteArray("Remap_Bypass_src_trg_CmbBx") << 16 << "2" << "4" << hex("04");
    QTest::newRow("bypass source address") << byp << 0 << QByteArray("Remap_Bypass_src_addr_CmbBx") << 17 << "12" << "31"
                                           << hex("1F");
    QTest::newRow("bypass destination") << byp << 0 << QByteArray("Remap_Bypass_dst_type_CmbBx") << 18 << "2" << "0"
                                        << hex("00");
    QTest::newRow("bypass destination address") << byp << 0 << QByteArray("Remap_Bypass_dst_addr_CmbBx") << 19 << "30"
                                                << "5" << hex("05");
}

// Checks both directions for one field: the device's byte must appear in the editor, and the
// operator's value must go back at the same offset. In the rows above the entered value differs
// from the shown one, so an edit that gets lost cannot pass.
void tst_io_block_layout::remap_tables_layout()
{
    QFETCH(QByteArray, selector);
    QFETCH(int, entry);
    QFETCH(QByteArray, editor);
    QFETCH(int, offset);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(QByteArray, written);

    // Two inputs, two outputs and one bypass take 2*4 + 2*3 + 6 = 20 bytes. The size check ends
    // the test early if the constant and the counts disagree, before the offsets are put to use.
    func_remap_fixture f(hex("02 02 01"));
    QCOMPARE(f.tables_size(), remap_tables.size());
    f.dev().settings = remap_tables;
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    // The record is chosen first, and the tick after it lets the page put that record into the
    // field editors before one of them is read.
    enter_value(f.child(selector.constData()), QString::number(entry));
    f.r.tick();
    QWidget* e = f.child<QWidget>(editor.constData());
    QCOMPARE(shown_value(e), shown);
    enter_value(e, entered);
    f.r.tick();
    QTest::mouseClick(f.child<QPushButton>("Remap_Settings_set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    // A failed comparison leaves the function, so last() is not reached with an empty list. A size
    // of one also means that the edit itself caused no send of its own.
    QCOMPARE(f.r.sent(remap_index, 8).size(), 1);
    QCOMPARE(f.r.sent(remap_index, 8).last().toHex(' '), with_bytes(remap_tables, offset, written).toHex(' '));
}

// With two logic inputs, two timers and two logic outputs the blob is eight input masks of 4 bytes
// (0 to 31), logic inputs from 32, timers from 48, three output masks from 64 and logic outputs
// from 76, 84 bytes in all. A different count of one record type would shift what follows it.
void tst_io_block_layout::virtual_io_blob_layout_data()
{
    QTest::addColumn<int>("page");              // 0 inputs, 1 outputs
    QTest::addColumn<QByteArray>("selector");   // a group selector or a record selector
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("address");           // the row of the group's address selector; -1 none
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QByteArray>("written");    // at the offset; every other byte as the device sent it

    // in_group and out_group pick a group and need an address as well; li, tm and lo pick a record
    // directly and go with the address -1.
    const QByteArray in_group("VirtualIO_inputs_type_CmbBx"), out_group("VirtualIO_outputs_type_CmbBx"),
        inv("VirtualIO_inputs_inv_CmbBx"), force("VirtualIO_inputs_trigger_CmbBx"),
        out_inv("VirtualIO_outputs_Inv_CmbBx"), li("VirtualIO_log_inputs_addr_CmbBx"),
        tm("VirtualIO_timers_addr_CmbBx"), lo("VirtualIO_log_outputs_addr_CmbBx");

    // Input masks: bit a of the group's mask.
    QTest::newRow("Входы1 inversion, 3") << 0 << in_group << 0 << 2 << inv << 0 << "1" << "0" << hex("00 00 00 00");
    // Masks travel low byte first, and address row a is bit a, though the row's name counts from
    // 1. Row 31 sets the top bit: 0x00000004 becomes 0x80000004, sent as 04 00 00 80, with the bit
    // set before still there.
    QTest::newRow("Входы1 inversion, 32") << 0 << in_group << 0 << 31 << inv << 0 << "0" << "1" << hex("04 00 00 80");
    // Group g has its inversion mask at 8*g and its forcing mask 4 bytes later, so group 0 uses 0
    // and 4, group 1 uses 8 and 12.
    QTest::newRow("Входы1 forcing, 4") << 0 << in_group << 0 << 3 << force << 4 << "1" << "0" << hex("00 00 00 00");
    QTest::newRow("Входы2 inversion, 10") << 0 << in_group << 1 << 9 << inv << 8 << "1" << "0" << hex("00 00 00 00");
    QTest::newRow("Входы2 forcing, 18") << 0 << in_group << 1 << 17 << force << 12 << "1" << "0" << hex("00 00 00 00");
    // Bit 17 came from the device and must stay when bit 0 is added: 0x00020000 becomes
    // 0x00020001.
    QTest::newRow("Входы2 forcing, 1") << 0 << in_group << 1 << 0 << force << 12 << "0" << "1" << hex("01 00 02 00");
    QTest::newRow("logic inversion, 2") << 0 << in_group << 2 << 1 << inv << 16 << "1" << "0" << hex("00 00 00 00");
    QTest::newRow("logic forcing, 1") << 0 << in_group << 2 << 0 << force << 20 << "1" << "0" << hex("00 00 00 00");
    QTest::newRow("timer inversion, 1") << 0 << in_group << 3 << 0 << inv << 24 << "1" << "0" << hex("00 00 00 00");
    QTest::newRow("timer forcing, 2") << 0 << in_group << 3 << 1 << force << 28 << "1" << "0" << hex("00 00 00 00");
    QTest::newRow("timer forcing, 1") << 0 << in_group << 3 << 0 << force << 28 << "0" << "1" << hex("03 00 00 00");

    // Logic inputs from 32, 8 bytes each.
    QTest::newRow("logic input 1 state") << 0 << li << 0 << -1 << QByteArray("VirtualIO_log_inputs_state_CmbBx") << 32
                                         << "1" << "0" << hex("00");
    // A logic input record is state, source 1, trigger 1, address 1, operation, source 2, trigger
    // 2, address 2, one byte apiece. The second record starts at 32 + 8 = 40.
    QTest::newRow("logic input 2 state") << 0 << li << 1 << -1 << QByteArray("VirtualIO_log_inputs_state_CmbBx") << 40
                                         << "0" << "1" << hex("01");
    QTest::newRow("logic input 1 source 1") << 0 << li << 0 << -1 << QByteArray("VirtualIO_log_inputs_src_type_CmbBx")
                                            << 33 << "1" << "3" << hex("03");
    QTest::newRow("logic input 2 source 1") << 0 << li << 1 << -1 << QByteArray("VirtualIO_log_inputs_src_type_CmbBx")
                                            << 41 << "3" << "2" << hex("02");
    QTest::newRow("logic input 1 trigger 1") << 0 << li << 0 << -1
                                             << QByteArray("VirtualIO_log_inputs_src1_trigger_CmbBx") << 34 << "2"
                                             << "4" << hex("04");
    QTest::newRow("logic input 2 trigger 1") << 0 << li << 1 << -1
                                             << QByteArray("VirtualIO_log_inputs_src1_trigger_CmbBx") << 42 << "1"
                                             << "0" << hex("00");
    QTest::newRow("logic input 1 address 1") << 0 << li << 0 << -1 << QByteArray("VirtualIO_log_inputs_src1_addr_CmbBx")
                                             << 35 << "5" << "30" << hex("1E");
    QTest::newRow("logic input 2 address 1") << 0 << li << 1 << -1 << QByteArray("VirtualIO_log_inputs_src1_addr_CmbBx")
                                             << 43 << "10" << "0" << hex("00");
    QTest::newRow("logic input 1 operation") << 0 << li << 0 << -1
                                             << QByteArray("VirtualIO_log_inputs_operation_CmbBx") << 36 << "3" << "0"
                                             << hex("00");
    QTest::newRow("logic input 2 operation") << 0 << li << 1 << -1
                                             << QByteArray("VirtualIO_log_inputs_operation_CmbBx") << 44 << "2" << "1"
                                             << hex("01");
    QTest::newRow("logic input 1 source 2") << 0 << li << 0 << -1 << QByteArray("VirtualIO_log_inputs_src2_type_CmbBx")
                                            << 37 << "0" << "3" << hex("03");
    QTest::newRow("logic input 2 source 2") << 0 << li << 1 << -1 << QByteArray("VirtualIO_log_inputs_src2_type_CmbBx")
                                            << 45 << "2" << "1" << hex("01");
    QTest::newRow("logic input 1 trigger 2") << 0 << li << 0 << -1
                                             << QByteArray("VirtualIO_log_inputs_src2_trigger_CmbBx") << 38 << "4"
                                             << "2" << hex("02");
    QTest::newRow("logic input 2 trigger 2") << 0 << li << 1 << -1
                                             << QByteArray("VirtualIO_log_inputs_src2_trigger_CmbBx") << 46 << "3"
                                             << "0" << hex("00");
    QTest::newRow("logic input 1 address 2") << 0 << li << 0 << -1 << QByteArray("VirtualIO_log_inputs_src2_addr_CmbBx")
                                             << 39 << "31" << "6" << hex("06");
    QTest::newRow("logic input 2 address 2") << 0 << li << 1 << -1 << QByteArray("VirtualIO_log_inputs_src2_addr_CmbBx")
                                             << 47 << "20" << "21" << hex("15");

    // Timers from 48, 8 bytes each; the reserved bytes go back as they came.
    QTest::newRow("timer 1 time") << 0 << tm << 0 << -1 << QByteArray("VirtualIO_timers_time_SpnBx") << 48 << "1500"
                                  << "9999" << hex("0F 27 00 00");
    // The time is a 4-byte number, low byte first: 10000 is 0x2710 and goes out as 10 27 00 00.
    // The spin box shows the number itself, not a row.
    QTest::newRow("timer 2 time") << 0 << tm << 1 << -1 << QByteArray("VirtualIO_timers_time_SpnBx") << 56 << "7"
                                  << "10000" << hex("10 27 00 00");
    // The mode follows the time, at 48 + 4 = 52. Its byte must change alone: the comparison over
    // the whole blob also covers the reserved AB CD EF right behind it.
    QTest::newRow("timer 1 mode") << 0 << tm << 0 << -1 << QByteArray("VirtualIO_timers_pulse_SpnBx") << 52 << "1"
                                  << "0" << hex("00");
    QTest::newRow("timer 2 mode") << 0 << tm << 1 << -1 << QByteArray("VirtualIO_timers_pulse_SpnBx") << 60 << "0"
                                  << "1" << hex("01");

    // Output masks from 64.
    QTest::newRow("Выходы1 inversion, 5") << 1 << out_group << 0 << 4 << out_inv << 64 << "1" << "0" << hex("00 00 00 00");
    // Output groups have an inversion mask only, so they are 4 bytes apart, not 8. Bit 4 is set by
    // the device, and adding bit 0 gives 0x10 + 0x01 = 0x11.
    QTest::newRow("Выходы1 inversion, 1") << 1 << out_group << 0 << 0 << out_inv << 64 << "0" << "1" << hex("11 00 00 00");
    QTest::newRow("Выходы2 inversion, 31") << 1 << out_group << 1 << 30 << out_inv << 68 << "1" << "0"
                                           << hex("00 00 00 00");
    QTest::newRow("logic output inversion, 2") << 1 << out_group << 2 << 1 << out_inv << 72 << "1" << "0"
                                               << hex("00 00 00 00");

    // Logic outputs from 76, 4 bytes each.
    QTest::newRow("logic output 1 state") << 1 << lo << 0 << -1 << QByteArray("VirtualIO_log_outputs_state_CmbBx") << 76
                                          << "1" << "0" << hex("00");
    // A logic output record is state, operation, destination and address, so the second record
    // starts at 76 + 4 = 80 and its operation is at 81.
    QTest::newRow("logic output 2 state") << 1 << lo << 1 << -1 << QByteArray("VirtualIO_log_outputs_state_CmbBx") << 80
                                          << "0" << "1" << hex("01");
    QTest::newRow("logic output 1 operation") << 1 << lo << 0 << -1 << QByteArray("VirtualIO_log_outputs_op_CmbBx") << 77
                                              << "2" << "0" << hex("00");
    QTest::newRow("logic output 2 operation") << 1 << lo << 1 << -1 << QByteArray("VirtualIO_log_outputs_op_CmbBx") << 81
                                              << "3" << "1" << hex("01");
    QTest::newRow("logic output 1 destination") << 1 << lo << 0 << -1 << QByteArray("VirtualIO_log_outputs_dst_CmbBx")
                                                << 78 << "1" << "0" << hex("00");
    QTest::newRow("logic output 2 destination") << 1 << lo << 1 << -1 << QByteArray("VirtualIO_log_outputs_dst_CmbBx")
                                                << 82 << "0" << "1" << hex("01");
    QTest::newRow("logic output 1 address") << 1 << lo << 0 << -1 << QByteArray("VirtualIO_log_outputs_dst_addr_CmbBx")
                                            << 79 << "17" << "3" << hex("03");
    QTest::newRow("logic output 2 address") << 1 << lo << 1 << -1 << QByteArray("VirtualIO_log_outputs_dst_addr_CmbBx")
                                            << 83 << "9" << "31" << hex("1F");
}

// Follows the operator's path: page, group or record, address where there is one, then the field.
// The tick after these choices lets the editors take up the selected values before the shown value
// is checked.
void tst_io_block_layout::virtual_io_blob_layout()
{
    QFETCH(int, page);
    QFETCH(QByteArray, selector);
    QFETCH(int, row);
    QFETCH(int, address);
    QFETCH(QByteArray, editor);
    QFETCH(int, offset);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(QByteArray, written);

    // The size 8*4 + 2*8 + 2*8 + 3*4 + 2*4 = 84 must equal the length of vio_blob; otherwise the
    // offsets in the rows do not apply.
    virtual_io_fixture f(hex("02 02 02"));
    QCOMPARE(f.blob_size(), vio_blob.size());
    f.dev().settings = vio_blob;
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    // The module opens on the inputs, so page 0 needs no step; the output editors are reached by
    // one step forward.
    if (page == 1)
        f.next_page();
    f.r.tick();
    enter_value(f.child(selector.constData()), QString::number(row));
    // The address comes after the group, because it selects a bit in the mask of the group chosen.
    // For record rows it is -1 and the address box is left alone.
    if (address >= 0) {
        const QByteArray address_selector = page == 0 ? "VirtualIO_inputs_addr_CmbBx" : "VirtualIO_outputs_addr_CmbBx";
        enter_value(f.child(address_selector.constData()), QString::number(address));
    }
    f.r.tick();
    QWidget* e = f.child<QWidget>(editor.constData());
    // This check has to come before the edit; afterwards the editor would no longer show what was
    // read from the device.
    QCOMPARE(shown_value(e), shown);
    enter_value(e, entered);
    f.r.tick();
    // The device's blob with only the expected bytes exchanged. A mask row replaces all 4 bytes,
    // so a neighbouring bit that gets lost is found as well as a wrong one.
    QCOMPARE(f.written().toHex(' '), with_bytes(vio_blob, offset, written).toHex(' '));
}

// QTEST_MAIN supplies main() with an application object, which the widgets need before the first
// fixture is built. The moc output is included because the Q_OBJECT class is declared in a source
// file.
QTEST_MAIN(tst_io_block_layout)
#include "tst_io_block_layout.moc"
