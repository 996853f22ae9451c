// The Kvro and 233/2 submodules: one settings block each.
#include "comm_fixture.h"
#include "operator_edit.h"
#include "warning_guard.h"
#include "widgets/wide_spin_box.h"

#include "modules/comm/submodule_rs485_dav233_2_wnd.h"
#include "modules/comm/submodule_rs485_kvro_wnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

using __ktq_sm_rs485_233_2::CKTQ_sm_rs485_233_2;
using __ktq_sm_rs485_kvro::CKTQ_sm_rs485_kvro;

namespace {

// Six bytes, one per setting: mode 1, axis 0, ДАВ-462 off, ДАВ-462 address 1, error series 0x14 =
// 20, sensor update off. kvro_block_layout_data ties each offset to its editor.
const QByteArray kvro_default = hex("01 00 00 01 14 00");
// Thirteen bytes with the multi-byte numbers low byte first: baud rate 80 25 00 00 = 0x2580 =
// 9600, timeout 88 13 = 0x1388 = 5000, mode 1, address 0xF7 = 247, four error switches at offsets
// 8 to 11, and the extended mode byte at offset 12, where 0 means on.
const QByteArray dav_default = hex("80 25 00 00 88 13 01 F7 01 01 01 01 00");

// Brings up a module with both submodules and exposes the page of one of them. The kind, 1 for
// Kvro or 2 for 233/2, is also the index of the submodule's block in the list given to
// comm_fixture, so only that block is replaced and the other keeps its default.
template <class W>
struct rs485_page_fixture : comm_fixture
{
    // Stays null when bring_up() fails. A constructor cannot end the test function, so each test
    // checks it with QVERIFY before touching a control.
    W* w = nullptr;
    rs485_page_fixture(int kind, const QByteArray& block)
        : comm_fixture(0x0102, {0x0100, 0x0101, 0x0102},
                       {QByteArray(10, '\0'), kind == 1 ? block : kvro_default,
                        kind == 2 ? block : dav_default},
                       uint8_t(kind))
    {
        if (bring_up())
            w = sub<W>(kind);
        // One more tick after bring-up, so tests can read the controls straight after
        // construction.
        r.tick();
    }
    // Finds a control by its object name inside this page only.
    template <class T>
    T* c(const char* name) const { return module_rig::child<T>(w, name); }
};

} // namespace

// Qt Test runs the private slots in declaration order. A slot whose name ends in _data supplies
// the rows for the slot of the same name without the suffix, which then runs once per row.
class tst_rs485_settings_pages : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, before the first test function, so the guard is in place for all of them.
    void initTestCase() { install_warning_guard(); }

    void defaults();
    void wrong_lengths_keep_asking_data();
    void wrong_lengths_keep_asking();
    void kvro_reply_shown();
    void kvro_edits_and_apply();
    void kvro_out_of_range_bytes();
    void kvro_refused_write_keeps_the_edits();
    void kvro_block_layout_data();
    void kvro_block_layout();
    void dav_default_page();
    void dav_reply_shown();
    void dav_extended_mode_is_inverted();
    void dav_mode_without_a_row();
    void dav_wide_fields_data();
    void dav_wide_fields();
};

void tst_rs485_settings_pages::defaults()
{
    submodule_fixture<CKTQ_sm_rs485_kvro> k;
    // The whole block is compared, so a default that moves to another offset fails as surely as
    // one that changes value.
    QCOMPARE(bytes_of(k.w.settings, 6), kvro_default);
    QCOMPARE(k.w.get_name(), QStringLiteral("Квро"));
    submodule_fixture<CKTQ_sm_rs485_233_2> d;
    QCOMPARE(bytes_of(d.w.settings, 13), dav_default);
    QCOMPARE(d.w.get_name(), QStringLiteral("233/2"));
}

void tst_rs485_settings_pages::wrong_lengths_keep_asking_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("length");
    // One byte short and one byte long for each block: 6 bytes are right for Kvro, 13 for 233/2.
    QTest::newRow("Kvro 5") << 1 << 5;
    QTest::newRow("Kvro 7") << 1 << 7;
    QTest::newRow("233/2 12") << 2 << 12;
    QTest::newRow("233/2 14") << 2 << 14;
}

// A block of the wrong size answers the fetch: it is not taken, and the
// block is asked again, spaced from the answer, as often as a lost one.
void tst_rs485_settings_pages::wrong_lengths_keep_asking()
{
    QFETCH(int, kind);
    QFETCH(int, length);
    submodule_fixture<CKTQ_sm_rs485_kvro> k;
    submodule_fixture<CKTQ_sm_rs485_233_2> d;
    // The two conditional branches have unrelated types, so one is cast to the common base and the
    // other converts to it. Without the cast the expression would not compile.
    __ktq_submodule::CKTQ_submodule_base& s = kind == 1 ? static_cast<__ktq_submodule::CKTQ_submodule_base&>(k.w)
                                                        : d.w;
    const QByteArray before = kind == 1 ? bytes_of(k.w.settings, 6) : bytes_of(d.w.settings, 13);
    // Each call performs one poll of the chosen submodule, so the loop counter below counts polls.
    // Calling it twice in a pass would distort the gaps.
    auto asks = [&] { return (kind == 1 ? k.poll() : d.poll()).contains(QStringLiteral("9:")); };
    auto answer = [&] {
        // The filler 0x05 occurs in neither default block, so even a partly copied answer would
        // show up in the comparison with the bytes saved before.
        if (kind == 1)
            k.reply(9, QByteArray(length, '\x05'));
        else
            d.reply(9, QByteArray(length, '\x05'));
    };
    QVector<int> asked;
    // The limit of 100 polls ends the loop if asking stops. The expected gaps add up to only 25
    // polls, so eight requests fit easily.
    for (int t = 0; t < 100 && asked.size() < 8; ++t)
        if (asks()) {
            asked << t;
            answer();
            QCOMPARE(int(s.settings_fetch.needed), 1);
            QCOMPARE(kind == 1 ? bytes_of(k.w.settings, 6) : bytes_of(d.w.settings, 13), before);
        }
    QCOMPARE(asked.size(), 8);
    // Never in a burst: each re-ask a poll later than the one before, over five.
    QVector<int> gaps;
    for (int i = 1; i < asked.size(); ++i)
        gaps << asked[i] - asked[i - 1];
    // Eight requests give seven gaps. The spacing grows from 2 to 6 polls and then starts again at
    // 2, so the last two gaps show that the cycle repeats and asking does not die out.
    QCOMPARE(gaps, (QVector<int>{2, 3, 4, 5, 6, 2, 3}));
}

void tst_rs485_settings_pages::kvro_reply_shown()
{
    rs485_page_fixture<submodule_rs485_kvro_wnd> f(1, hex("01 03 01 10 05 01"));
    QVERIFY(f.w);
    QCOMPARE(f.c<QComboBox>("Kvro_Mode_CmbBx")->currentText(), QStringLiteral("Ведомый"));
    QCOMPARE(f.c<QSpinBox>("Kvro_AxisN_SpnBx")->value(), 3);
    QVERIFY(f.c<QCheckBox>("Kvro_DAV462_Ena_ChkBx")->isChecked());
    QCOMPARE(f.c<QSpinBox>("Kvro_DAV462_Addr_SpnBx")->value(), 16);
    QCOMPARE(f.c<QSpinBox>("Kvro_MaxErrCntr_SpnBx")->value(), 5);
    QVERIFY(f.c<QCheckBox>("Kvro_SensUpd_ChkBx")->isChecked());
    QVERIFY(f.r.log_lines().contains(QStringLiteral("2 Квро:  настройки подмодуля обновлены")));
}

void tst_rs485_settings_pages::kvro_edits_and_apply()
{
    rs485_page_fixture<submodule_rs485_kvro_wnd> f(1, kvro_default);
    QVERIFY(f.w);
    click_box(f.c<QCheckBox>("Kvro_DAV462_Ena_ChkBx"));
    f.c<QComboBox>("Kvro_Mode_CmbBx")->setCurrentIndex(0);
    auto* axis = f.c<QSpinBox>("Kvro_AxisN_SpnBx");
    // Selecting the old text makes the typed digits replace it; otherwise they would be added to
    // the 0 already shown.
    axis->selectAll();
    QTest::keyClicks(axis, "42");
    f.r.tick();   // the edits survive the tick
    QTest::mouseClick(f.c<QPushButton>("Kvro_Settings_Set_Btn"), Qt::LeftButton);
    f.r.tick();
    // Against the default block, only bytes 0, 1 and 2 differ: mode 0, axis 42 = 0x2A and the
    // ДАВ-462 switch 1.
    QCOMPARE(f.sent(10).last(), hex("00 2A 01 01 14 00"));
    QCOMPARE(f.device_module().submodule_settings[1], hex("00 2A 01 01 14 00"));
    f.r.tick();
    QVERIFY(f.r.log_lines().contains(QStringLiteral("2 Квро:  настройки установлены")));
}

void tst_rs485_settings_pages::kvro_out_of_range_bytes()
{
    // Mode 2 has no row: none shown and the byte kept; 150 is clamped to 99 and
    // kept so; a switch byte of 3 or 5 shows ticked and stays as it came.
    rs485_page_fixture<submodule_rs485_kvro_wnd> f(1, hex("02 96 03 01 14 05"));
    QVERIFY(f.w);
    QCOMPARE(f.c<QComboBox>("Kvro_Mode_CmbBx")->currentIndex(), -1);
    QCOMPARE(f.c<QSpinBox>("Kvro_AxisN_SpnBx")->value(), 99);
    QVERIFY(f.c<QCheckBox>("Kvro_DAV462_Ena_ChkBx")->isChecked());
    QVERIFY(f.c<QCheckBox>("Kvro_SensUpd_ChkBx")->isChecked());
    // Only byte 1 differs from what the device sent: 0x96 = 150 became 0x63 = 99.
    QCOMPARE(bytes_of(f.w->settings, 6), hex("02 63 03 01 14 05"));
}

void tst_rs485_settings_pages::kvro_refused_write_keeps_the_edits()
{
    rs485_page_fixture<submodule_rs485_kvro_wnd> f(1, kvro_default);
    QVERIFY(f.w);
    // Code 10 is the settings write, the same code that sent(10) picks out, so the earlier fetch
    // is unaffected.
    f.r.sim.faults.refuse_codes = {10};
    f.c<QSpinBox>("Kvro_MaxErrCntr_SpnBx")->setValue(33);
    // Drops the bring-up messages, so the later comparison can demand exactly two lines.
    f.r.take_logs();
    QTest::mouseClick(f.c<QPushButton>("Kvro_Settings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.r.take_logs(), (QStringList{"0 Квро:  изменение настроек подмодуля...",
                                           "3 Квро:  в изменении настроек отказано"}));
    // The edited 33 is still in the block, neither returned to the device's 20 nor reloaded, so
    // the user can apply it again.
    QCOMPARE(int(f.w->settings[4]), 33);
}

void tst_rs485_settings_pages::kvro_block_layout_data()
{
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QByteArray>("written");   // at the offset; every other byte as the device sent it

    // The device's block: slave, axis 3, ДАВ-462 used at address 16, series 5, no sensor update.
    QTest::newRow("mode") << QByteArray("Kvro_Mode_CmbBx") << 0 << "1" << "0" << hex("00");
    QTest::newRow("axis") << QByteArray("Kvro_AxisN_SpnBx") << 1 << "3" << "42" << hex("2A");
    // Check box rows enter an empty text and expect the opposite of the state shown: 1 shown gives
    // 00 written.
    QTest::newRow("ДАВ-462 used") << QByteArray("Kvro_DAV462_Ena_ChkBx") << 2 << "1" << "" << hex("00");
    QTest::newRow("ДАВ-462 address") << QByteArray("Kvro_DAV462_Addr_SpnBx") << 3 << "16" << "77" << hex("4D");
    QTest::newRow("error series") << QByteArray("Kvro_MaxErrCntr_SpnBx") << 4 << "5" << "33" << hex("21");
    QTest::newRow("sensor update") << QByteArray("Kvro_SensUpd_ChkBx") << 5 << "0" << "" << hex("01");
}

void tst_rs485_settings_pages::kvro_block_layout()
{
    QFETCH(QByteArray, editor);
    QFETCH(int, offset);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(QByteArray, written);

    const QByteArray device = hex("01 03 01 10 05 00");
    rs485_page_fixture<submodule_rs485_kvro_wnd> f(1, device);
    QVERIFY(f.w);
    QWidget* e = f.c<QWidget>(editor.constData());
    QCOMPARE(shown_value(e), shown);
    enter_value(e, entered);
    f.r.tick();
    QTest::mouseClick(f.c<QPushButton>("Kvro_Settings_Set_Btn"), Qt::LeftButton);
    f.r.tick();
    // Exactly one write: the edit and the tick after it send nothing until the button is clicked.
    QCOMPARE(f.sent(10).size(), 1);
    // For the axis row the expected block is 01 2A 01 10 05 00. Comparing hex text makes a
    // mismatch readable in the test report.
    QCOMPARE(f.sent(10).last().toHex(' '), with_bytes(device, offset, written).toHex(' '));
}

void tst_rs485_settings_pages::dav_default_page()
{
    rs485_page_fixture<submodule_rs485_dav233_2_wnd> f(2, dav_default);
    QVERIFY(f.w);
    QVERIFY(f.c<QCheckBox>("ExtendedMode_ChkBx")->isChecked());
    // Byte 12 is 0, so extended mode is on, and the four error switches and their labels are
    // disabled although their own bytes are all 1.
    for (const char* n : {"Ena_SensorAlarms_Error_ChkBx", "Ena_SensorConnection_Error_ChkBx",
                          "Ena_CorTableCorruption_Error_ChkBx", "Ena_OffsetCorruption_Error_ChkBx",
                          "Ena_SensorAlarm_Error_Txt", "Ena_SensorConnection_Error_Txt",
                          "Ena_CorrectionTableCorruption_Error_Txt", "Ena_OffsetCorruption_Error_Txt"})
        QVERIFY2(!f.c<QWidget>(n)->isEnabled(), n);
    QVERIFY(f.c<QLabel>("AlarmSettings_Txt")->isEnabled());
    QCOMPARE(f.c<wide_spin_box>("Baudrate_SpnBx")->value(), 9600);
    QCOMPARE(f.c<QSpinBox>("Timeout_SpnBx")->value(), 5000);
    QCOMPARE(f.c<QComboBox>("Module_Mode_CmbBx")->currentText(), QStringLiteral("BCD"));
}

void tst_rs485_settings_pages::dav_reply_shown()
{
    // Baud rate 00 C2 01 00 = 0x1C200 = 115200, timeout E8 03 = 0x3E8 = 1000. The switches
    // alternate 1, 0, 1, 0, so two swapped neighbours would be noticed. The last byte, 1, turns
    // extended mode off and so enables the switches.
    rs485_page_fixture<submodule_rs485_dav233_2_wnd> f(2, hex("00 C2 01 00 E8 03 00 05 01 00 01 00 01"));
    QVERIFY(f.w);
    QCOMPARE(f.c<wide_spin_box>("Baudrate_SpnBx")->value(), 115200);
    QCOMPARE(f.c<QSpinBox>("Timeout_SpnBx")->value(), 1000);
    QCOMPARE(f.c<QComboBox>("Module_Mode_CmbBx")->currentText(), QStringLiteral("ASCII"));
    QCOMPARE(f.c<QSpinBox>("Device_Address_SpnBx")->value(), 5);
    QVERIFY(f.c<QCheckBox>("Ena_SensorAlarms_Error_ChkBx")->isChecked());
    QVERIFY(!f.c<QCheckBox>("Ena_SensorConnection_Error_ChkBx")->isChecked());
    QVERIFY(f.c<QCheckBox>("Ena_CorTableCorruption_Error_ChkBx")->isChecked());
    QVERIFY(!f.c<QCheckBox>("Ena_OffsetCorruption_Error_ChkBx")->isChecked());
    QVERIFY(!f.c<QCheckBox>("ExtendedMode_ChkBx")->isChecked());
    QVERIFY(f.c<QWidget>("Ena_OffsetCorruption_Error_ChkBx")->isEnabled());
    QVERIFY(f.c<QWidget>("Ena_SensorAlarm_Error_Txt")->isEnabled());
}

void tst_rs485_settings_pages::dav_extended_mode_is_inverted()
{
    rs485_page_fixture<submodule_rs485_dav233_2_wnd> f(2, dav_default);
    QVERIFY(f.w);
    auto* extended = f.c<QCheckBox>("ExtendedMode_ChkBx");
    click_box(extended);
    // Unticking the box stores 1 at once, before any tick. The enabled state of the other controls
    // is checked only after the tick that follows.
    QCOMPARE(int(f.w->settings[12]), 1);
    f.r.tick();
    QVERIFY(!extended->isChecked());
    auto* offset = f.c<QCheckBox>("Ena_OffsetCorruption_Error_ChkBx");
    QVERIFY(offset->isEnabled());
    // Works only because extended mode is already off: a disabled check box ignores clicks.
    click_box(offset);
    QCOMPARE(int(f.w->settings[11]), 0);
    QTest::mouseClick(f.c<QPushButton>("Settings_Set_Btn"), Qt::LeftButton);
    f.r.tick();
    QCOMPARE(f.sent(10).last(), hex("80 25 00 00 88 13 01 F7 01 01 01 00 01"));
    click_box(extended);
    QCOMPARE(int(f.w->settings[12]), 0);
    f.r.tick();
    QVERIFY(!offset->isEnabled());
}

void tst_rs485_settings_pages::dav_mode_without_a_row()
{
    QByteArray block = dav_default;
    // Offset 6 is the mode byte. With no matching row the combo box shows nothing, yet Apply must
    // send the 7 back unchanged along with the rest of the block.
    block[6] = 7;
    rs485_page_fixture<submodule_rs485_dav233_2_wnd> f(2, block);
    QVERIFY(f.w);
    QCOMPARE(f.c<QComboBox>("Module_Mode_CmbBx")->currentIndex(), -1);
    QTest::mouseClick(f.c<QPushButton>("Settings_Set_Btn"), Qt::LeftButton);
    f.r.tick();
    QCOMPARE(f.sent(10).last(), block);
}

void tst_rs485_settings_pages::dav_wide_fields_data()
{
    QTest::addColumn<QByteArray>("baud");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QByteArray>("kept");
    // 00 09 3D 00 is 0x3D0900 = 4000000, above the box's top of 3750000, which is 0x393870 and so
    // is kept as 70 38 39 00.
    QTest::newRow("above the box") << hex("00 09 3D 00") << 3750000 << hex("70 38 39 00");
    // 0x80000000 is 2147483648, one above INT_MAX. Read as a signed int it would be negative and
    // clamp to the bottom, 1, so this row and the next show that the field is handled as unsigned.
    QTest::newRow("above INT_MAX") << hex("00 00 00 80") << 3750000 << hex("70 38 39 00");
    QTest::newRow("all ones") << hex("FF FF FF FF") << 3750000 << hex("70 38 39 00");
    QTest::newRow("zero") << hex("00 00 00 00") << 1 << hex("01 00 00 00");
}

void tst_rs485_settings_pages::dav_wide_fields()
{
    QFETCH(QByteArray, baud);
    QFETCH(int, shown);
    QFETCH(QByteArray, kept);
    QByteArray block = dav_default;
    // Four bytes replace four, so the fields after the baud rate keep their offsets.
    block.replace(0, 4, baud);
    rs485_page_fixture<submodule_rs485_dav233_2_wnd> f(2, block);
    QVERIFY(f.w);
    QCOMPARE(f.c<wide_spin_box>("Baudrate_SpnBx")->value(), shown);
    // The clamped number also goes back into the settings block without any edit by the user, so
    // the block agrees with what the page shows.
    QCOMPARE(bytes_of(f.w->settings, 4), kept);
}

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_rs485_settings_pages)
#include "tst_rs485_settings_pages.moc"
