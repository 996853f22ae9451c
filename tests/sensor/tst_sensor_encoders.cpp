/*
 * Runs the incremental, SSI, analog and BiSS encoder pages of the sensor module against a
 * simulated device and checks what they send, show and log. A test normally puts a settings block
 * into the device, brings the module up, opens the section and lets ticks pass so that the page's
 * read with code 9 is answered. It then works the page's own widgets and compares the kept block,
 * the writes sent with code 10 and the log lines. Order matters throughout: the device block or
 * fault is set before the ticks that fetch it, and commands are checked after the ticks that send
 * them.
 */
#include "sensor_fixture.h"
#include "ask_timing.h"
#include "warning_guard.h"
#include "modules/sensor/submodule_sensor_inc_wnd.h"
#include "modules/sensor/submodule_sensor_ssi_wnd.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>

using namespace __ktq_sm_sensor_ssi;

namespace {
// Types a value into a focused spin box as the operator does.
void type_into(QSpinBox* box, int v)
{
    // Selecting all makes the typed digits replace the old value instead of joining it. Dropping
    // the focus ends the edit, which is when a spin box reports editing as finished.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::number(v));
    box->clearFocus();
}
} // namespace

// Each slot builds its own fixture, so no device state, fault or log line carries over from one
// test or row to the next.
class tst_sensor_encoders : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void default_blocks_on_the_wire_data();
    void default_blocks_on_the_wire();
    void ssi_clamps_data();
    void ssi_clamps();
    void ssi_device_block_ends_within_the_rules();
    void ssi_data_bits_after_first_reply();
    void ssi_frequency_rows_data();
    void ssi_frequency_rows();
    void ssi_code_without_row_keeps_the_row();
    void acknowledgements_data();
    void acknowledgements();
    void incremental_commands();
    void cancel_answer_of_any_length_data();
    void cancel_answer_of_any_length();
    void analog_block_of_wrong_length();
    void out_of_range_values_come_back_clamped();
};

void tst_sensor_encoders::default_blocks_on_the_wire_data()
{
    // The type picks the page. The two BiSS types share the name of the apply button but not the
    // block: BiSS-C sends 8 bytes and BiSS-B 4, so both need a row.
    QTest::addColumn<uint16_t>("type");
    QTest::addColumn<QString>("apply");
    QTest::addColumn<QByteArray>("block");
    QTest::newRow("incremental") << uint16_t(0x0100) << "Sensor_Encoder_SetSet_Btn" << hex("00 00 00 00");
    QTest::newRow("SSI") << uint16_t(0x0101) << "Sensor_SSI_SetSet_Btn"
                         << hex("00 00 18 00 00 01 00 01 00 00 00");
    QTest::newRow("analog") << uint16_t(0x0103) << "Sensor_SUI_Settings_SetSet_Btn"
                            << hex("00 00 ff ff 00 00 ff ff 01 00");
    QTest::newRow("BiSS-C") << uint16_t(0x0102) << "Sensor_BISS_Settings_SetSet_Btn"
                            << hex("15 02 01 43 00 00 00 00");
    QTest::newRow("BiSS-B") << uint16_t(0x0104) << "Sensor_BISS_Settings_SetSet_Btn" << hex("15 01 00 00");
}

void tst_sensor_encoders::default_blocks_on_the_wire()
{
    QFETCH(uint16_t, type);
    QFETCH(QString, apply);
    QFETCH(QByteArray, block);
    // The device has no block of its own: the page shows and sends the defaults.
    sensor_fixture b(0x0F01, {type});
    b.bring_up();
    b.section(1);
    b.r.ticks(2);
    // The list holds submodules by a type that is not itself a widget, so a cast is needed to
    // search the page. Searching inside the page keeps the lookup to this submodule's own button.
    auto* page = dynamic_cast<QWidget*>(b.w->submodules[0]);
    page->findChild<QPushButton*>(apply)->click();
    b.r.tick();
    // Comparing with a list of one block also proves that a single press sends a single write.
    QCOMPARE(b.sent(10), QVector<QByteArray>{block});
}

void tst_sensor_encoders::ssi_clamps_data()
{
    // Two rules are tested: data bits plus status bits may not exceed 64, and the start position
    // may not exceed the status bits. The field being typed gives way, so 60 data bits against 16
    // status bits become 48 (0x30).
    QTest::addColumn<QByteArray>("device");   // block before the edit
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("typed");
    QTest::addColumn<QByteArray>("after");    // data bits, status bits, start position

    QTest::newRow("data bits with 16 status bits")
        << hex("00 00 18 10 00 01 00 01 00 00 00") << "Sensor_SSI_NDataBits_SpnBx" << 60 << hex("30 10 00");
    QTest::newRow("status bits with 60 data bits")
        << hex("00 00 3c 00 00 01 00 01 00 00 00") << "Sensor_SSI_NAlarmBits_SpnBx" << 10 << hex("3c 04 00");
    // Here another field gives way: the block holds 24/8/5, and typing 3 status bits pulls the
    // start position down from 5 to 3.
    QTest::newRow("status bits lower the start position")
        << hex("00 00 18 08 05 01 00 01 00 00 00") << "Sensor_SSI_NAlarmBits_SpnBx" << 3 << hex("18 03 03");
    QTest::newRow("start position within the status bits")
        << hex("00 00 18 04 00 01 00 01 00 00 00") << "Sensor_SSI_DataStartPos_SpnBx" << 9 << hex("18 04 04");
    // At the limit itself: a 64-bit word with no status bits is kept whole.
    QTest::newRow("64 data bits, no status bits")
        << hex("00 00 18 00 00 01 00 01 00 00 00") << "Sensor_SSI_NDataBits_SpnBx" << 64 << hex("40 00 00");
    QTest::newRow("63 data bits, no status bits")
        << hex("00 00 18 00 00 01 00 01 00 00 00") << "Sensor_SSI_NDataBits_SpnBx" << 63 << hex("3f 00 00");
    // The smallest overflow: 64 + 1 is one bit too many, so the data bits stop at 63 (0x3f).
    QTest::newRow("64 data bits with 1 status bit")
        << hex("00 00 18 01 00 01 00 01 00 00 00") << "Sensor_SSI_NDataBits_SpnBx" << 64 << hex("3f 01 00");
}

void tst_sensor_encoders::ssi_clamps()
{
    QFETCH(QByteArray, device);
    QFETCH(QString, box);
    QFETCH(int, typed);
    QFETCH(QByteArray, after);

    sensor_fixture b(0x0F01, {0x0101});
    b.dev().submodule_settings[0] = device;
    b.bring_up();
    b.section(1);
    b.r.ticks(3);
    auto* page = dynamic_cast<submodule_sensor_ssi_wnd*>(b.w->submodules[0]);
    QVERIFY(page);
    // A widget can take the keyboard focus only while it is visible, and type_into() depends on
    // focus, so the window is shown before typing.
    b.w->show();
    type_into(page->findChild<QSpinBox*>(box), typed);
    // Read before any further tick: the clamp has to be in the kept block as soon as the edit
    // ends. The three fields lie side by side, so one 3-byte compare covers them. The boxes are
    // compared after two more ticks.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(page->settings + field::NDataBits), 3), after);
    b.r.ticks(2);
    QCOMPARE(page->findChild<QSpinBox*>("Sensor_SSI_NDataBits_SpnBx")->value(), int(uint8_t(after[0])));
    QCOMPARE(page->findChild<QSpinBox*>("Sensor_SSI_NAlarmBits_SpnBx")->value(), int(uint8_t(after[1])));
    QCOMPARE(page->findChild<QSpinBox*>("Sensor_SSI_DataStartPos_SpnBx")->value(), int(uint8_t(after[2])));
    // What the device gets is what the page kept.
    page->findChild<QPushButton*>("Sensor_SSI_SetSet_Btn")->click();
    b.r.tick();
    QCOMPARE(b.sent(10).size(), 1);
    QCOMPARE(b.sent(10).last().mid(2, 3), after);
}

void tst_sensor_encoders::ssi_device_block_ends_within_the_rules()
{
    sensor_fixture b(0x0F01, {0x0101});
    // 60 + 16 is 76, over the limit of 64, so the data bits are cut to 48 with nothing typed. The
    // start position 10 lies within the 16 status bits and stays.
    b.dev().submodule_settings[0] = hex("00 00 3c 10 0a 01 00 01 00 00 00");   // 60/16/10
    b.bring_up();
    b.section(1);
    b.r.ticks(3);
    auto* page = dynamic_cast<submodule_sensor_ssi_wnd*>(b.w->submodules[0]);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(page->settings + field::NDataBits), 3), hex("30 10 0a"));
    QCOMPARE(page->findChild<QSpinBox*>("Sensor_SSI_NDataBits_SpnBx")->value(), 48);
    QCOMPARE(page->findChild<QSpinBox*>("Sensor_SSI_NAlarmBits_SpnBx")->value(), 16);
    QCOMPARE(page->findChild<QSpinBox*>("Sensor_SSI_DataStartPos_SpnBx")->value(), 10);

    // Status bits beyond their box come back clamped, and the rules hold in
    // int: 60 data bits against the device's 20 status bits leave 44.
    b.dev().submodule_settings[0] = hex("00 00 3c 14 14 01 00 01 00 00 00");   // 60/20/20
    page->findChild<QPushButton*>("Sensor_SSI_SetUpdate_Btn")->click();
    b.r.ticks(4);
    // The start position follows the status bits after their own clamp, so 20 becomes 16 (0x10).
    // The sum ends at 60, not 64, because the data bits were cut against 20.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(page->settings + field::NDataBits), 3), hex("2c 10 10"));
    page->findChild<QPushButton*>("Sensor_SSI_SetSet_Btn")->click();
    b.r.tick();
    QCOMPARE(b.sent(10).last().mid(2, 3), hex("2c 10 10"));
}

void tst_sensor_encoders::ssi_data_bits_after_first_reply()
{
    sensor_fixture b(0x0F01, {0x0101});
    b.dev().submodule_settings[0] = hex("00 00 1e 00 00 01 00 01 00 00 00");
    // With reads of code 9 unheard the page gets no settings, which holds the test in the state
    // before the first reply until the fault is removed.
    int unheard = b.r.sim.faults.add_line_fault(line_fault::unheard({9}));
    auto* ssi = dynamic_cast<CKTQ_sm_sensor_ssi*>(b.w->submodules[0]);
    b.bring_up();
    b.section(1);
    // The getter must return 0 while no block has arrived, although the box below already shows
    // the default 24. Afterwards it returns the device's 0x1e, which is 30.
    QCOMPARE(ssi->get_data_bits(), 0);
    auto* page = dynamic_cast<QWidget*>(b.w->submodules[0]);
    // Before the first reply the page shows the defaults.
    QCOMPARE(page->findChild<QSpinBox*>("Sensor_SSI_NDataBits_SpnBx")->value(), 24);
    QCOMPARE(page->findChild<QSpinBox*>("Sensor_SSI_NAlarmBits_SpnBx")->value(), 0);
    QCOMPARE(page->findChild<QComboBox*>("Sensor_SSI_Freq_CmbBx")->currentText(), QStringLiteral("1 MHz"));
    QVERIFY(page->findChild<QCheckBox*>("Sensor_SSI_SecondRead_ChkBx")->isChecked());
    b.r.sim.faults.remove_line_fault(unheard);
    b.r.ticks(4);
    QCOMPARE(ssi->get_data_bits(), 30);
    QVERIFY(b.r.log_lines().contains("2 SSI:  настройки подмодуля обновлены"));

    // An incremental page has no data bits to report. Its fetch is marked as done and a settings
    // byte is set, so the 0 cannot be put down to settings that are still awaited.
    submodule_sensor_inc_wnd inc(nullptr, 0x0100, &b.r.link, 1, nullptr);
    inc.settings_fetch.needed = 0;
    inc.settings[0] = 1;
    QCOMPARE(static_cast<__ktq_m_sensor::CKTQ_sensor_submodule_interface&>(inc).get_data_bits(), 0);
}

void tst_sensor_encoders::ssi_frequency_rows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("code");
    // Row and code agree only up to row 2: row 3 is code 4, row 5 is code 8 and row 6 is code 10.
    // Using the row as the code would therefore fail from row 3 on.
    const int codes[] = {0, 1, 2, 4, 5, 8, 10};
    for (int r = 0; r < 7; ++r)
        QTest::addRow("row %d", r) << r << codes[r];
}

void tst_sensor_encoders::ssi_frequency_rows()
{
    QFETCH(int, row);
    QFETCH(int, code);
    QCOMPARE(int(frequency_code_of_row(row)), code);
    QCOMPARE(frequency_row_of_code(uint8_t(code)), row);

    sensor_fixture b(0x0F01, {0x0101});
    b.dev().submodule_settings[0] = hex("00 00 18 00 00 01 00 01 00 00 00");
    b.dev().submodule_settings[0][field::FreqCode] = char(code);
    b.bring_up();
    b.section(1);
    auto* page = dynamic_cast<submodule_sensor_ssi_wnd*>(b.w->submodules[0]);
    auto* box = page->findChild<QComboBox*>("Sensor_SSI_Freq_CmbBx");
    QCOMPARE(box->currentIndex(), row);
    // The next row always differs from the current one, which matters because a combo box signals
    // no change when it is set to the row it already has. The remainder takes row 6 back to row 0.
    box->setCurrentIndex((row + 1) % 7);
    QCOMPARE(int(page->settings[field::FreqCode]), int(frequency_code_of_row((row + 1) % 7)));
}

void tst_sensor_encoders::ssi_code_without_row_keeps_the_row()
{
    // A row outside 0 to 6 falls back to code 1, while a code without a row gives -1, so callers
    // have to handle -1 before using it as a row.
    QCOMPARE(int(frequency_code_of_row(-1)), 1);
    QCOMPARE(int(frequency_code_of_row(7)), 1);
    QCOMPARE(frequency_row_of_code(3), -1);

    sensor_fixture b(0x0F01, {0x0101});
    b.dev().submodule_settings[0] = hex("00 00 18 00 00 03 00 01 00 00 00");
    b.bring_up();
    b.section(1);
    b.r.ticks(2);
    auto* page = dynamic_cast<submodule_sensor_ssi_wnd*>(b.w->submodules[0]);
    auto* box = page->findChild<QComboBox*>("Sensor_SSI_Freq_CmbBx");
    // The box stays on row 1, the default 1 MHz, while the block keeps the device's code 3. A
    // write therefore returns 3 unchanged, and only a choice by the operator replaces it: row 3
    // stores code 4.
    QCOMPARE(box->currentIndex(), 1);
    QCOMPARE(int(page->settings[field::FreqCode]), 3);
    page->findChild<QPushButton*>("Sensor_SSI_SetSet_Btn")->click();
    b.r.tick();
    QCOMPARE(int(uint8_t(b.sent(10).last()[field::FreqCode])), 3);
    box->setCurrentIndex(3);
    QCOMPARE(int(page->settings[field::FreqCode]), 4);
}

void tst_sensor_encoders::acknowledgements_data()
{
    // 0xF0 means accepted. The refusal rows use 0x00, 0x01 and 0x42 to show that a refusal is not
    // tied to one value. The digit at the start of each log text is 2 for success and 3 for
    // refusal, and the text must match exactly.
    QTest::addColumn<uint16_t>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("byte");
    QTest::addColumn<bool>("asked");   // a write or command of the code went out first
    QTest::addColumn<QString>("log");

    QTest::newRow("incremental 10") << uint16_t(0x0100) << 10 << 0xF0 << true
                                    << "2 Инкрементный:  настройки установлены";
    QTest::newRow("incremental 10 refused") << uint16_t(0x0100) << 10 << 0x01 << true
                                            << "3 Инкрементный:  в изменении настроек отказано";
    QTest::newRow("incremental 60") << uint16_t(0x0100) << 60 << 0xF0 << true
                                    << "2 Инкрементный:  команда поиска референтной метки принята";
    QTest::newRow("incremental 60 refused") << uint16_t(0x0100) << 60 << 0x00 << true
                                            << "3 Инкрементный:  в поиске референтной метки отказано";
    QTest::newRow("incremental 63") << uint16_t(0x0100) << 63 << 0xF0 << true
                                    << "2 Инкрементный:  команда обнуления принята";
    QTest::newRow("incremental 63 refused") << uint16_t(0x0100) << 63 << 0x42 << true
                                            << "3 Инкрементный:  в обнулении отказано";
    QTest::newRow("SSI 10") << uint16_t(0x0101) << 10 << 0xF0 << true << "2 SSI:  настройка установлены";
    QTest::newRow("SSI 10 refused") << uint16_t(0x0101) << 10 << 0x00 << true
                                    << "3 SSI:  в изменении настроек отказано";
    QTest::newRow("analog 10") << uint16_t(0x0103) << 10 << 0xF0 << true << "2 Аналоговый:  настройки установлены";
    QTest::newRow("analog 10 refused") << uint16_t(0x0103) << 10 << 0x00 << true
                                       << "3 Аналоговый:  в изменении настроек отказано";
    QTest::newRow("BiSS-C 10") << uint16_t(0x0102) << 10 << 0xF0 << true << "2 BiSS C:  настройка установлены";
    QTest::newRow("BiSS-B 10 refused") << uint16_t(0x0104) << 10 << 0x00 << true
                                       << "3 BiSS B:  в изменении настроек отказано";
    // The cancel's answer, of any length, is taken only while a cancel waits.
    QTest::newRow("incremental 62 unasked") << uint16_t(0x0100) << 62 << 0xF0 << false << "";
    // The wait is set up here, yet the SSI page has no command 60, so the reply must pass without
    // a log line.
    QTest::newRow("SSI 60 not its code") << uint16_t(0x0101) << 60 << 0xF0 << true << "";
    // No settings write waits for it: a copy or a stray one logs nothing.
    QTest::newRow("incremental 10 unasked") << uint16_t(0x0100) << 10 << 0xF0 << false << "";
    QTest::newRow("SSI 10 unasked") << uint16_t(0x0101) << 10 << 0x00 << false << "";
    QTest::newRow("analog 10 unasked") << uint16_t(0x0103) << 10 << 0xF0 << false << "";
    QTest::newRow("BiSS-C 10 unasked") << uint16_t(0x0102) << 10 << 0xF0 << false << "";
    QTest::newRow("BiSS-B 10 unasked") << uint16_t(0x0104) << 10 << 0x00 << false << "";
}

void tst_sensor_encoders::acknowledgements()
{
    QFETCH(uint16_t, type);
    QFETCH(int, code);
    QFETCH(int, byte);
    QFETCH(bool, asked);
    QFETCH(QString, log);
    sensor_fixture b(0x0F01, {type});
    b.bring_up();
    // Drops the lines logged while the module came up, so the final compare sees only what the two
    // replies cause.
    b.r.take_logs();
    auto* sub = dynamic_cast<__ktq_submodule::CKTQ_submodule_base*>(b.w->submodules[0]);
    QVERIFY(sub);
    // Through the sensor module, which hands the reply on; each reply answers
    // a write of its own.
    const uint8_t data = uint8_t(byte);
    record_descriptor d;
    d.code = uint8_t(code);
    d.length = 1;
    d.data = &data;
    // A reply uses up the wait it answers, so the wait is set again before the second reply.
    // Without that, the two-byte reply would be ignored for want of a wait, and its length would
    // go untested.
    if (asked)
        sub->expect_ack(uint8_t(code));
    b.w->process_reply(d);
    // Not one byte: no acknowledgement at all.
    const uint8_t two[2] = {0xF0, 0xF0};
    d.length = 2;
    d.data = two;
    if (asked)
        sub->expect_ack(uint8_t(code));
    b.w->process_reply(d);
    b.r.drain();
    // One line at most for both replies: the two-byte one begins with 0xF0 and would add a second
    // line if only its first byte were looked at.
    QCOMPARE(b.r.take_logs(), log.isEmpty() ? QStringList() : QStringList{log});
}

void tst_sensor_encoders::incremental_commands()
{
    sensor_fixture b(0x0F01, {0x0100});
    b.bring_up();
    b.section(1);
    auto* page = dynamic_cast<QWidget*>(b.w->submodules[0]);
    // All three buttons are pressed before any tick, so the commands wait together. Each must
    // still go out exactly once, with an empty body, and get its own accepted text.
    page->findChild<QPushButton*>("Sensor__Encoder_RefSearch_Btn")->click();
    page->findChild<QPushButton*>("Sensor__Encoder_RefCancelSearch_Btn")->click();
    page->findChild<QPushButton*>("Sensor_Encoder_SetZero_Btn")->click();
    b.r.take_logs();
    b.r.ticks(2);
    QCOMPARE(b.sent(60), QVector<QByteArray>{QByteArray()});
    QCOMPARE(b.sent(62), QVector<QByteArray>{QByteArray()});
    QCOMPARE(b.sent(63), QVector<QByteArray>{QByteArray()});
    const QStringList logs = b.r.log_lines();
    QVERIFY(logs.contains("2 Инкрементный:  команда поиска референтной метки принята"));
    QVERIFY(logs.contains("2 Инкрементный:  команда отмены поиска референтной метки принята"));
    QVERIFY(logs.contains("2 Инкрементный:  команда обнуления принята"));
}

void tst_sensor_encoders::cancel_answer_of_any_length_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("nothing") << QByteArray("");
    QTest::newRow("acceptance byte") << hex("f0");
    // The byte 00 refuses commands 60 and 63, but for the cancel it must count as taken like any
    // other answer.
    QTest::newRow("refusal byte") << hex("00");
    QTest::newRow("two bytes") << hex("f0 00");
}

// The device does not fill the answer of the reference search's cancel:
// whatever it holds, it ends the cancel's wait as taken, with the accepted
// text once and never "нет ответа на запрос".
void tst_sensor_encoders::cancel_answer_of_any_length()
{
    QFETCH(QByteArray, answer);
    sensor_fixture b(0x0F01, {0x0100});
    b.dev().blobs["cancel"] = answer;
    b.bring_up();
    b.section(1);
    auto* page = dynamic_cast<QWidget*>(b.w->submodules[0]);
    b.r.take_logs();
    page->findChild<QPushButton*>("Sensor__Encoder_RefCancelSearch_Btn")->click();
    // Runs on well past the answer, so that a wait left open would have time to log its missing
    // answer or send the command again. The checks below allow neither.
    b.r.ticks(2 * ack_ticks);
    QCOMPARE(b.sent(62), QVector<QByteArray>{QByteArray()});
    QCOMPARE(b.r.take_logs(), (QStringList{"0 Инкрементный:  запрос выполнения команды...",
                                          "2 Инкрементный:  команда отмены поиска референтной метки принята"}));
}

void tst_sensor_encoders::analog_block_of_wrong_length()
{
    sensor_fixture b(0x0F01, {0x0103});
    // The analog block is 10 bytes long, so 11 bytes make every answer unusable. The fill value 2
    // would show up in settings[0] if any part of it were copied.
    b.dev().submodule_settings[0] = QByteArray(11, '\2');
    int updated = -1;
    const QVector<int> at = b.send_ticks(9, 24, "настройки подмодуля обновлены", &updated);
    auto* analog = dynamic_cast<__ktq_sm_sensor_sui::CKTQ_sm_sensor_analog*>(b.w->submodules[0]);
    QVERIFY(analog->settings_fetch.needed);
    // Asked again, each re-ask a poll later after its unusable answer than
    // the one before (on the paced turns): no answer is lost, none taken.
    QCOMPARE(at, (QVector<int>{4, 7, 11, 16, 22}));
    QCOMPARE(updated, -1);
    QCOMPARE(int(analog->settings[0]), 0);

    // The next ask goes at tick 29 and its answer is taken at tick 30.
    b.dev().submodule_settings[0] = hex("10 00 20 00 30 00 40 00 05 00");
    // The count starts again with this call, so 5 here is tick 24 + 5 = 29, and the answer at 6 is
    // tick 30.
    const QVector<int> next = b.send_ticks(9, 6, "настройки подмодуля обновлены", &updated);
    QCOMPARE(next, QVector<int>{5});
    QCOMPARE(updated, 6);
    QVERIFY(!analog->settings_fetch.needed);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(analog->settings), 10), hex("10 00 20 00 30 00 40 00 05 00"));
}

void tst_sensor_encoders::out_of_range_values_come_back_clamped()
{
    sensor_fixture b(0x0F01, {0x0103});
    b.dev().submodule_settings[0] = hex("00 00 ff ff 00 00 ff ff 00 00");   // K 0
    b.bring_up();
    b.section(1);
    b.r.ticks(2);
    auto* analog = dynamic_cast<__ktq_sm_sensor_sui::CKTQ_sm_sensor_analog*>(b.w->submodules[0]);
    // K is raised from 0 to its lower limit 1 in the kept block itself, with no typing and no
    // write, so the next write would send 1.
    QCOMPARE(int(analog->settings[__ktq_sm_sensor_sui::field::K]), 1);
}

// Provides main() for this test class, which makes the file a test program of its own.
QTEST_MAIN(tst_sensor_encoders)
#include "tst_sensor_encoders.moc"
