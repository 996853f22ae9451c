// Every field of the axis settings block and of the virtual sensor block at
// the device's own offset: shown from there, written back there, the other
// bytes left as the device sent them.
#include "block_layout.h"
#include "sensor_fixture.h"
#include "virtual_sensor_fixture.h"
#include "warning_guard.h"

namespace {
// Axis settings of a version-15 module, 39 bytes: KA 0x0A0B0C0D, KB
// 0x1A1B1C1D, direction and axis type 0, G53 offset 0x23242526, counts per
// revolution 0x2A2B2C2D, Gray code and position saving off, units per
// revolution 0x33343536, backlash 0x3A3B3C3D and its compensation off,
// speed interval 0x4142. Shorter versions take its first bytes.
QByteArray axis_block(int length = 39)
{
    // Multi-byte fields are little-endian, so 0d 0c 0b 0a reads as 0x0A0B0C0D. The nonzero bytes
    // all differ, so a number field read one byte too early or too late shows another value
    // instead of passing by chance. The cut at the end removes whole fields: 37 bytes lose
    // SpeedMesTime, 32 lose both backlash fields as well, and 23 end with GrayConvert.
    return hex("0d 0c 0b 0a"                  // 0 KA
               " 1d 1c 1b 1a"                 // 4 KB
               " 00"                          // 8 AxisRev
               " 00"                          // 9 AxisType
               " 26 25 24 23 00 00 00 00"     // 10 G53offset
               " 2d 2c 2b 2a"                 // 18 IPR
               " 00"                          // 22 GrayConvert
               " 00"                          // 23 SavePosEna
               " 36 35 34 33 00 00 00 00"     // 24 VPR
               " 3d 3c 3b 3a"                 // 32 BacklashCompVal
               " 00"                          // 36 BacklashCompensation
               " 42 41")                      // 37 SpeedMesTime
        .left(length);
}

// Virtual sensor settings, 24 bytes: no axis in use, interval 2345 ms,
// automatic polling and logging off.
QByteArray virtual_block()
{
    // One flag byte per axis comes first, so axis n sits at offset n - 1. The interval is the
    // little-endian pair 29 09, that is 0x0929 or 2345.
    return hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"   // 0 AxisEna
               " 29 09"                                                       // 20 UpdInterval
               " 00"                                                          // 22 AutoUpd
               " 00");                                                        // 23 LogSave
}
} // namespace

// Qt Test runs the slot ending in _data first, then calls the slot of the same name without that
// ending once per row. Both tests take one path: load a device block, read one editor, change it,
// press the apply button and compare the single block sent.
class tst_sensor_block_layout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void axis_field_at_its_offset_data();
    void axis_field_at_its_offset();
    void virtual_field_at_its_offset_data();
    void virtual_field_at_its_offset();
};

// Rows stream their values in the order the columns were added, so version has to be added before
// layout_columns(). After it a row gives the patched block, the offset, the editor's object name,
// the number it must show, the edit, and the bytes expected at the offset afterwards.
void tst_sensor_block_layout::axis_field_at_its_offset_data()
{
    QTest::addColumn<int>("version");
    layout_columns();

    const QByteArray v15 = axis_block();
    // 78 56 34 12 is 0x12345678, shown as 305419896. Typing 1234567, which is 0x0012D687, must
    // come back as 87 d6 12 00.
    QTest::newRow("KA") << 15 << with_bytes(v15, 0, hex("78 56 34 12")) << 0 << "Axis_KA_SpnBx"
                        << 305419896LL << "1234567" << hex("87 d6 12 00");
    QTest::newRow("KB") << 15 << with_bytes(v15, 4, hex("40 e2 01 00")) << 4 << "Axis_KB_SpnBx"
                        << 123456LL << "654321" << hex("f1 fb 09 00");
    // One-byte choices and flags start from 1 because axis_block() holds 0 there: showing 1 proves
    // the byte is read, and the Up or Space edit that takes it back to 0 proves it is written.
    QTest::newRow("AxisRev") << 15 << with_bytes(v15, 8, hex("01")) << 8 << "Axis_AxisRev_CmbBx"
                             << 1LL << "Up" << hex("00");
    QTest::newRow("AxisType") << 15 << with_bytes(v15, 9, hex("01")) << 9 << "Axis_AxisType_CmbBx"
                              << 1LL << "Up" << hex("00");
    // This field is signed and eight bytes long: -123456 is stored in two's complement, so ff
    // fills the upper bytes, and the edit has to extend the sign the same way.
    QTest::newRow("G53offset") << 15 << with_bytes(v15, 10, hex("c0 1d fe ff ff ff ff ff")) << 10
                               << "Axis_G53offset_SpnBx" << -123456LL << "-98765"
                               << hex("33 7e fe ff ff ff ff ff");
    // 5000000001 is 0x12A05F201 and needs a fifth byte. Cut to 32 bits it would show as 705032705,
    // so this row fails if the value passes through an int on its way in, and the edit to
    // -9000000000 checks the way out.
    QTest::newRow("G53offset past 32 bits") << 15 << with_bytes(v15, 10, hex("01 f2 05 2a 01 00 00 00")) << 10
                                            << "Axis_G53offset_SpnBx" << 5000000001LL << "-9000000000"
                                            << hex("00 e6 8e e7 fd ff ff ff");
    QTest::newRow("IPR") << 15 << with_bytes(v15, 18, hex("a0 86 01 00")) << 18 << "Axis_IPR_SpnBx"
                         << 100000LL << "4096" << hex("00 10 00 00");
    QTest::newRow("GrayConvert") << 15 << with_bytes(v15, 22, hex("01")) << 22 << "Axis_GrayConvert_SpnBx"
                                 << 1LL << "Space" << hex("00");
    QTest::newRow("SavePosEna") << 15 << with_bytes(v15, 23, hex("01")) << 23 << "Axis_SavePosEna_CkBx"
                                << 1LL << "Space" << hex("00");
    QTest::newRow("VPR") << 15 << with_bytes(v15, 24, hex("40 7e 05 00 00 00 00 00")) << 24
                         << "Axis_VPR_SpnBx" << 360000LL << "720000" << hex("80 fc 0a 00 00 00 00 00");
    QTest::newRow("VPR past 32 bits") << 15 << with_bytes(v15, 24, hex("00 f2 05 2a 01 00 00 00")) << 24
                                      << "Axis_VPR_SpnBx" << 5000000000LL << "6000000000"
                                      << hex("00 bc a0 65 01 00 00 00");
    QTest::newRow("BacklashCompVal") << 15 << with_bytes(v15, 32, hex("09 03 00 00")) << 32
                                     << "BacklashCompVal_SpnBx" << 777LL << "25" << hex("19 00 00 00");
    QTest::newRow("BacklashCompensation") << 15 << with_bytes(v15, 36, hex("01")) << 36
                                          << "BacklashCompensation_ChkBx" << 1LL << "Space" << hex("00");
    QTest::newRow("SpeedMesTime") << 15 << with_bytes(v15, 37, hex("39 30")) << 37 << "SpeedMesTime_SpnBx"
                                  << 12345LL << "250" << hex("fa 00");

    // The shorter blocks end with the fields of their version.
    const QByteArray v14 = axis_block(37);
    QTest::newRow("v14 BacklashCompVal") << 14 << with_bytes(v14, 32, hex("09 03 00 00")) << 32
                                         << "BacklashCompVal_SpnBx" << 777LL << "25" << hex("19 00 00 00");
    QTest::newRow("v14 BacklashCompensation") << 14 << with_bytes(v14, 36, hex("01")) << 36
                                              << "BacklashCompensation_ChkBx" << 1LL << "Space" << hex("00");
    const QByteArray v13 = axis_block(32);
    QTest::newRow("v13 SavePosEna") << 13 << with_bytes(v13, 23, hex("01")) << 23 << "Axis_SavePosEna_CkBx"
                                    << 1LL << "Space" << hex("00");
    QTest::newRow("v13 VPR") << 13 << with_bytes(v13, 24, hex("40 7e 05 00 00 00 00 00")) << 24
                             << "Axis_VPR_SpnBx" << 360000LL << "720000" << hex("80 fc 0a 00 00 00 00 00");
    // A 23-byte block ends at offset 22, so GrayConvert is its last byte. The row for it checks
    // that the final byte of a short block is still shown and written.
    const QByteArray v12 = axis_block(23);
    QTest::newRow("v12 IPR") << 12 << with_bytes(v12, 18, hex("a0 86 01 00")) << 18 << "Axis_IPR_SpnBx"
                             << 100000LL << "4096" << hex("00 10 00 00");
    QTest::newRow("v12 GrayConvert") << 12 << with_bytes(v12, 22, hex("01")) << 22 << "Axis_GrayConvert_SpnBx"
                                     << 1LL << "Space" << hex("00");
}

void tst_sensor_block_layout::axis_field_at_its_offset()
{
    QFETCH(int, version);
    QFETCH(QByteArray, block);
    QFETCH(int, offset);
    QFETCH(QString, editor);
    QFETCH(qlonglong, shown);
    QFETCH(QString, edit);
    QFETCH(QByteArray, written);

    // The high byte of the type carries the version: 15 gives 0x0F01 and 12 gives 0x0C01. The list
    // of submodules is empty, since this test needs only the module's own block.
    sensor_fixture b(uint16_t(version << 8 | 1), {}, block);
    QVERIFY(make_active(b.r));
    b.bring_up();
    b.r.tick();
    // The row decides whether this is a spin box, a combo box or a check box, so it is looked up
    // as a plain QWidget.
    auto* e = b.child<QWidget>(qPrintable(editor));
    QCOMPARE(shown_value(e), QString::number(shown));

    QVERIFY(operate(e, edit));
    b.r.tick();
    press(b.child<QPushButton>("Axis_SetSet_Btn"));
    b.r.tick();
    QCOMPARE(b.sent(8).size(), 1);
    // The expected block is the device's own with only this field's bytes replaced. Comparing
    // whole arrays also checks the length: a 23-byte block of version 12 must go back as 23 bytes,
    // not padded to 39.
    QCOMPARE(b.sent(8).last(), with_bytes(block, offset, written));
}

void tst_sensor_block_layout::virtual_field_at_its_offset_data()
{
    QTest::addColumn<int>("axis");   // chosen in the axis box first; 0: none
    layout_columns();

    const QByteArray v = virtual_block();
    // One check box serves all the axes, so the rows take the first, a middle and the last one:
    // axes 1, 7 and 20 must land at offsets 0, 6 and 19.
    QTest::newRow("AxisEna of axis 1") << 1 << with_bytes(v, 0, hex("01")) << 0 << "AxisEna_ChBx"
                                       << 1LL << "Space" << hex("00");
    QTest::newRow("AxisEna of axis 7") << 7 << with_bytes(v, 6, hex("01")) << 6 << "AxisEna_ChBx"
                                       << 1LL << "Space" << hex("00");
    QTest::newRow("AxisEna of axis 20") << 20 << with_bytes(v, 19, hex("01")) << 19 << "AxisEna_ChBx"
                                        << 1LL << "Space" << hex("00");
    QTest::newRow("UpdInterval") << 0 << with_bytes(v, 20, hex("6b 1d")) << 20 << "UpdInterval_SpnBx"
                                 << 7531LL << "4321" << hex("e1 10");
    QTest::newRow("AutoUpd") << 0 << with_bytes(v, 22, hex("01")) << 22 << "AutoUpd_ChBx"
                             << 1LL << "Space" << hex("00");
    QTest::newRow("LogSave") << 0 << with_bytes(v, 23, hex("01")) << 23 << "LogSave_ChBx"
                             << 1LL << "Space" << hex("00");
}

void tst_sensor_block_layout::virtual_field_at_its_offset()
{
    QFETCH(int, axis);
    QFETCH(QByteArray, block);
    QFETCH(int, offset);
    QFETCH(QString, editor);
    QFETCH(qlonglong, shown);
    QFETCH(QString, edit);
    QFETCH(QByteArray, written);

    virtual_sensor_fixture f(block);
    QVERIFY(make_active(f.r));
    f.bring_up();
    f.r.tick();
    // The check box shows the flag of the axis chosen here, so the choice and a tick come before
    // it is read. Rows with axis 0 test fields that are the same for every axis and skip the step.
    if (axis > 0) {
        QVERIFY(operate(module_rig::child<QSpinBox>(f.w, "AxisSelect_SpnBx"), QString::number(axis)));
        f.r.tick();
    }
    auto* e = module_rig::child<QWidget>(f.w, qPrintable(editor));
    QCOMPARE(shown_value(e), QString::number(shown));

    QVERIFY(operate(e, edit));
    f.r.tick();
    press(module_rig::child<QPushButton>(f.w, "SetSettings_Btn"));
    f.r.tick();
    QCOMPARE(f.sent(8).size(), 1);
    // Choosing an axis must not change the block by itself: for axis 7 only byte 6 may differ from
    // what the device sent.
    QCOMPARE(f.sent(8).last(), with_bytes(block, offset, written));
}

// The class is declared in this source file, so the moc output has to be included after it;
// otherwise its meta-object would be undefined when linking.
QTEST_MAIN(tst_sensor_block_layout)
#include "tst_sensor_block_layout.moc"
