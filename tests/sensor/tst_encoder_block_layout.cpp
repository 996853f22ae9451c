// Every field of the encoder submodule blocks at the device's own offset:
// shown from there on the sensor interface section, written back there,
// the other bytes left as the device sent them.
#include "block_layout.h"
#include "sensor_fixture.h"
#include "warning_guard.h"

namespace {
// Incremental, 4 bytes: reference mark, AB swap and debounce filter off,
// filter degree 21.
QByteArray incremental_block()
{
    // Adjacent literals join into one hex string, one line per field, so the number in each
    // comment is the byte's offset. 0x15 is the 21 named above.
    return hex("00"    // 0 RefExist
               " 00"   // 1 SwapAB
               " 00"   // 2 FilterEn
               " 15"); // 3 FiltrLvl
}

// SSI, 11 bytes: inversion 0x1234, 24 data bits, 6 status bits from bit 3,
// 250 KHz, start interval 33 us, the four flags off.
QByteArray ssi_block()
{
    // The first field is two bytes, low byte first: 34 12 reads as 0x1234. The rest are single
    // bytes, so NDataBits starts at 2, and 0x18 is 24 and 0x21 is 33.
    return hex("34 12"  // 0 AlarmInvert
               " 18"    // 2 NDataBits
               " 06"    // 3 NAlarmBits
               " 03"    // 4 DataStartPos
               " 04"    // 5 FreqCode
               " 21"    // 6 StartInterval
               " 00"    // 7 SecondRead
               " 00"    // 8 RevCalc
               " 00"    // 9 ZeroShift
               " 00");  // 10 AlarmSlope
}

// Analog, 10 bytes: 0x0111 to 0xF222, disconnected below 0x0333 or above
// 0xE444, filter 5.
QByteArray analog_block()
{
    // Five 16-bit fields, low byte first, hence the even offsets: 22 f2 is 0xF222. The values all
    // differ, so a field read from a neighbour's offset shows a wrong number.
    return hex("11 01"   // 0 Min
               " 22 f2"  // 2 Max
               " 33 03"  // 4 MinCrit
               " 44 e4"  // 6 MaxCrit
               " 05 00"); // 8 K
}

// BiSS-B, 4 bytes: 24 data bits, 500 KHz, both flags off.
QByteArray biss_b_block()
{
    // Shares the editor names of BiSS-C but not its layout: here the frequency code is byte 1,
    // there it is byte 2.
    return hex("18"    // 0 NDataBits
               " 02"   // 1 FreqCode
               " 00"   // 2 RevCalc
               " 00"); // 3 ZeroShift
}

// BiSS-C, 8 bytes: 24 data bits, 2 error bits, 500 KHz, polynomial 0x43,
// CRC start 5, inversion 0x21, both flags off.
QByteArray biss_c_block()
{
    // The two flags are the last bytes, after three fields BiSS-B does not have, so their offsets
    // are 6 and 7 instead of 2 and 3.
    return hex("18"    // 0 NDataBits
               " 02"   // 1 NAlarmBits
               " 02"   // 2 FreqCode
               " 43"   // 3 PolCRC
               " 05"   // 4 CRCStartValue
               " 21"   // 5 AlarmInvert
               " 00"   // 6 RevCalc
               " 00"); // 7 ZeroShift
}
} // namespace

// One table-driven test: a row changes one field of a base block, names the editor that must show
// it, and gives the bytes the edit must produce. The body is the same for all encoder kinds.
class tst_encoder_block_layout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void encoder_field_at_its_offset_data();
    void encoder_field_at_its_offset();
};

void tst_encoder_block_layout::encoder_field_at_its_offset_data()
{
    // These two columns come before the six of layout_columns(), and rows must stream their values
    // in that order and with those exact types. That is why the type words are uint16_t variables
    // and the shown values carry LL: a plain int does not match the column.
    QTest::addColumn<uint16_t>("type");    // the submodule's type word
    QTest::addColumn<QString>("apply");
    layout_columns();

    const uint16_t inc = 0x0100;
    const char* inc_apply = "Sensor_Encoder_SetSet_Btn";
    // The base block is const and with_bytes() gives back a changed copy, so each row differs from
    // the base in its own field only.
    const QByteArray i = incremental_block();
    // The flag is set to 1 while the other flags in the block are 0. A page reading the wrong flag
    // would show 0 and fail before the edit; Space then clears the box and byte 0 must become 00.
    QTest::newRow("incremental RefExist") << inc << inc_apply << with_bytes(i, 0, hex("01")) << 0
                                          << "Sensor_Encoder_RefExist_ChkBx" << 1LL << "Space" << hex("00");
    QTest::newRow("incremental SwapAB") << inc << inc_apply << with_bytes(i, 1, hex("01")) << 1
                                        << "Sensor_Encoder_SwapAB_ChkBx" << 1LL << "Space" << hex("00");
    QTest::newRow("incremental FilterEn") << inc << inc_apply << with_bytes(i, 2, hex("01")) << 2
                                          << "Sensor_Encoder_FilterEn_ChkBx" << 1LL << "Space" << hex("00");
    // 0x2a is shown as 42; typing 17 must put 0x11 into byte 3.
    QTest::newRow("incremental FiltrLvl") << inc << inc_apply << with_bytes(i, 3, hex("2a")) << 3
                                          << "Sensor_Encoder_FiltrLvl_SpnBx" << 42LL << "17" << hex("11");

    const uint16_t ssi = 0x0101;
    const char* ssi_apply = "Sensor_SSI_SetSet_Btn";
    const QByteArray s = ssi_block();
    // Checks the byte order in both directions: cd ab is 0xABCD, shown as 43981, and the typed 258
    // is 0x0102, written as 02 01.
    QTest::newRow("SSI AlarmInvert") << ssi << ssi_apply << with_bytes(s, 0, hex("cd ab")) << 0
                                     << "Sensor_SSI_AlarmInvert_SpnBx" << 43981LL << "258" << hex("02 01");
    // 0x1e shows as 30 and the typed 40 goes back as 0x28, in the byte right after the two-byte
    // inversion.
    QTest::newRow("SSI NDataBits") << ssi << ssi_apply << with_bytes(s, 2, hex("1e")) << 2
                                   << "Sensor_SSI_NDataBits_SpnBx" << 30LL << "40" << hex("28");
    QTest::newRow("SSI NAlarmBits") << ssi << ssi_apply << with_bytes(s, 3, hex("0a")) << 3
                                    << "Sensor_SSI_NAlarmBits_SpnBx" << 10LL << "8" << hex("08");
    QTest::newRow("SSI DataStartPos") << ssi << ssi_apply << with_bytes(s, 4, hex("05")) << 4
                                      << "Sensor_SSI_DataStartPos_SpnBx" << 5LL << "2" << hex("02");
    // Code 10 is the row "100 KHz"; the row above it is "125 KHz", code 8.
    QTest::newRow("SSI FreqCode") << ssi << ssi_apply << with_bytes(s, 5, hex("0a")) << 5
                                  << "Sensor_SSI_Freq_CmbBx" << 6LL << "Up" << hex("08");
    // 0x4d shows as 77. The typed 9 is a single digit, so it also depends on the old text being
    // selected and replaced.
    QTest::newRow("SSI StartInterval") << ssi << ssi_apply << with_bytes(s, 6, hex("4d")) << 6
                                       << "Sensor_SSI_StartInterval_SpnBx" << 77LL << "9" << hex("09");
    QTest::newRow("SSI SecondRead") << ssi << ssi_apply << with_bytes(s, 7, hex("01")) << 7
                                    << "Sensor_SSI_SecondRead_ChkBx" << 1LL << "Space" << hex("00");
    QTest::newRow("SSI RevCalc") << ssi << ssi_apply << with_bytes(s, 8, hex("01")) << 8
                                 << "Sensor_SSI_RevCalc_ChkBx" << 1LL << "Space" << hex("00");
    QTest::newRow("SSI ZeroShift") << ssi << ssi_apply << with_bytes(s, 9, hex("01")) << 9
                                   << "Sensor_SSI__ZeroShift_ChkBx" << 1LL << "Space" << hex("00");
    // The last byte of the 11, so the write has to carry the block to its full length.
    QTest::newRow("SSI AlarmSlope") << ssi << ssi_apply << with_bytes(s, 10, hex("01")) << 10
                                    << "Sensor_SSI__AlarmSlope_ChkBx" << 1LL << "Space" << hex("00");

    const uint16_t analog = 0x0103;
    const char* analog_apply = "Sensor_SUI_Settings_SetSet_Btn";
    const QByteArray a = analog_block();
    // d2 04 is 0x04D2, or 1234; 4321 is 0x10E1 and is written as e1 10.
    QTest::newRow("analog Min") << analog << analog_apply << with_bytes(a, 0, hex("d2 04")) << 0
                                << "Sensor_SUI_Settings_Min_SpnBx" << 1234LL << "4321" << hex("e1 10");
    // 60000 and 50000 lie above 32767, so the field must be handled as unsigned; read as signed
    // 16-bit, 60 ea would show -5536.
    QTest::newRow("analog Max") << analog << analog_apply << with_bytes(a, 2, hex("60 ea")) << 2
                                << "Sensor_SUI_Settings_Max_SpnBx" << 60000LL << "50000" << hex("50 c3");
    QTest::newRow("analog MinCrit") << analog << analog_apply << with_bytes(a, 4, hex("e8 03")) << 4
                                    << "Sensor_SUI_Settings_MinCrit_SpnBx" << 1000LL << "2000" << hex("d0 07");
    // 10000 is below the block's Max of 0xF222, and the row still expects each field to be shown
    // and written as it stands, without being fitted to the others.
    QTest::newRow("analog MaxCrit") << analog << analog_apply << with_bytes(a, 6, hex("10 27")) << 6
                                    << "Sensor_SUI_Settings_MaxCrit_SpnBx" << 10000LL << "30000" << hex("30 75");
    // Two bytes although the values fit in one: 4b 00 is 75, and 42 must be written as 2a 00.
    QTest::newRow("analog K") << analog << analog_apply << with_bytes(a, 8, hex("4b 00")) << 8
                              << "Sensor_SUI_Settings_K_SpnBx" << 75LL << "42" << hex("2a 00");

    const uint16_t biss_b = 0x0104;
    const char* biss_apply = "Sensor_BISS_Settings_SetSet_Btn";
    const QByteArray bb = biss_b_block();
    // Both BiSS kinds use the same editor and button names. The lookup works because the test
    // searches inside the submodule's own page.
    QTest::newRow("BiSS-B NDataBits") << biss_b << biss_apply << with_bytes(bb, 0, hex("20")) << 0
                                      << "Sensor_BISS_Settings_NDataBits_SpnBx" << 32LL << "40" << hex("28");
    // Code 8 is the row "125 KHz"; the row below it is "100 KHz", code 10.
    QTest::newRow("BiSS-B FreqCode") << biss_b << biss_apply << with_bytes(bb, 1, hex("08")) << 1
                                     << "Sensor_BISS_Settings_Freq_CmbBx" << 4LL << "Down" << hex("0a");
    QTest::newRow("BiSS-B RevCalc") << biss_b << biss_apply << with_bytes(bb, 2, hex("01")) << 2
                                    << "Sensor_BISS_Settings_RevCalc_ChkBx" << 1LL << "Space" << hex("00");
    QTest::newRow("BiSS-B ZeroShift") << biss_b << biss_apply << with_bytes(bb, 3, hex("01")) << 3
                                      << "Sensor_BISS_Settings_ZeroShift_ChkBx" << 1LL << "Space" << hex("00");

    const uint16_t biss_c = 0x0102;
    const QByteArray bc = biss_c_block();
    QTest::newRow("BiSS-C NDataBits") << biss_c << biss_apply << with_bytes(bc, 0, hex("20")) << 0
                                      << "Sensor_BISS_Settings_NDataBits_SpnBx" << 32LL << "40" << hex("28");
    // Byte 1 is the error bit count here, while in BiSS-B the same offset holds the frequency
    // code.
    QTest::newRow("BiSS-C NAlarmBits") << biss_c << biss_apply << with_bytes(bc, 1, hex("04")) << 1
                                       << "Sensor_BISS_Settings_NAlarmBits_SpnBx" << 4LL << "7" << hex("07");
    // Code 5 is the row "200 KHz"; the row below it is "125 KHz", code 8.
    QTest::newRow("BiSS-C FreqCode") << biss_c << biss_apply << with_bytes(bc, 2, hex("05")) << 2
                                     << "Sensor_BISS_Settings_Freq_CmbBx" << 3LL << "Down" << hex("08");
    // The polynomial box counts in base 16.
    QTest::newRow("BiSS-C PolCRC") << biss_c << biss_apply << with_bytes(bc, 3, hex("25")) << 3
                                   << "Sensor_BISS_Settings_PolCRC_SpnBx" << 0x25LL << "b5" << hex("b5");
    QTest::newRow("BiSS-C CRCStartValue") << biss_c << biss_apply << with_bytes(bc, 4, hex("0c")) << 4
                                          << "Sensor_BISS_Settings_CRCStartValue_SpnBx" << 12LL << "3" << hex("03");
    // Polynomial 0 (no CRC) and a start value for the 6-bit CRC of 0x43 are bytes the fields hold.
    QTest::newRow("BiSS-C PolCRC 0") << biss_c << biss_apply << with_bytes(bc, 3, hex("25")) << 3
                                     << "Sensor_BISS_Settings_PolCRC_SpnBx" << 0x25LL << "0" << hex("00");
    // 63 is 0x3f, the largest value six bits hold.
    QTest::newRow("BiSS-C CRCStartValue 63") << biss_c << biss_apply << with_bytes(bc, 4, hex("0c")) << 4
                                             << "Sensor_BISS_Settings_CRCStartValue_SpnBx" << 12LL << "63"
                                             << hex("3f");
    // 0xc3 is shown as 195, above 127, so the byte must be read as unsigned; 90 is written as
    // 0x5a.
    QTest::newRow("BiSS-C AlarmInvert") << biss_c << biss_apply << with_bytes(bc, 5, hex("c3")) << 5
                                        << "Sensor_BISS_Settings_AlarmInvert_SpnBx" << 195LL << "90" << hex("5a");
    QTest::newRow("BiSS-C RevCalc") << biss_c << biss_apply << with_bytes(bc, 6, hex("01")) << 6
                                    << "Sensor_BISS_Settings_RevCalc_ChkBx" << 1LL << "Space" << hex("00");
    QTest::newRow("BiSS-C ZeroShift") << biss_c << biss_apply << with_bytes(bc, 7, hex("01")) << 7
                                      << "Sensor_BISS_Settings_ZeroShift_ChkBx" << 1LL << "Space" << hex("00");
}

void tst_encoder_block_layout::encoder_field_at_its_offset()
{
    QFETCH(uint16_t, type);
    QFETCH(QString, apply);
    QFETCH(QByteArray, block);
    QFETCH(int, offset);
    QFETCH(QString, editor);
    QFETCH(qlonglong, shown);
    QFETCH(QString, edit);
    QFETCH(QByteArray, written);

    // One submodule of the row's type at index 0. The fixture's default mode 0 selects that index,
    // so the encoder under test is the active one.
    sensor_fixture b(0x0F01, {type});
    // Has to come before bring_up(), whose ticks may already read the submodule's block.
    b.dev().submodule_settings[0] = block;
    // Without an active window the editor cannot take the focus, and operate() would return false.
    QVERIFY(make_active(b.r));
    b.bring_up();
    // Section 1 holds the encoder's page; the visibility check further down depends on it being
    // picked.
    b.section(1);
    auto* sub = dynamic_cast<__ktq_submodule::CKTQ_submodule_base*>(b.w->submodules[0]);
    QVERIFY(sub);
    // bring_up() waits for the module's own settings only, so the submodule's fetch gets its own
    // bounded wait of 20 ticks.
    for (int t = 0; t < 20 && sub->settings_fetch.needed; ++t)
        b.r.tick();
    QVERIFY(!sub->settings_fetch.needed);
    b.r.tick();
    // The submodule list is not typed as widgets, so the page is reached by a dynamic cast, which
    // also gives null if the object is no widget.
    auto* page = dynamic_cast<QWidget*>(b.w->submodules[0]);
    QVERIFY(page && page->isVisible());
    auto* e = module_rig::child<QWidget>(page, qPrintable(editor));
    // Compared as decimal text, so the polynomial row with 0x25 expects "37" although its box
    // counts in base 16.
    QCOMPARE(shown_value(e), QString::number(shown));

    // The tick between the edit and the button matters: a page that put the device's value back on
    // a poll would lose the edit, and the write would then carry the old bytes.
    QVERIFY(operate(e, edit));
    b.r.tick();
    press(module_rig::child<QPushButton>(page, qPrintable(apply)));
    b.r.tick();
    // Exactly one write goes out for one press; a repeat or an extra write from the edit itself
    // would fail here.
    QCOMPARE(b.sent(10).size(), 1);
    // The whole block is compared, not just the field. For the BiSS-C inversion row the write must
    // be 18 02 02 43 05 5a 00 00: the new byte at 5 and the other seven as the device sent them.
    QCOMPARE(b.sent(10).last(), with_bytes(block, offset, written));
}

QTEST_MAIN(tst_encoder_block_layout)
#include "tst_encoder_block_layout.moc"
