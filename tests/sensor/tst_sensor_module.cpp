#include "sensor_fixture.h"
#include "late_answers.h"
#include "ask_timing.h"
#include "warning_guard.h"
#include "framework/program_launcher.h"
#include "widgets/wide_spin_box.h"

#include <QCheckBox>
#include <QLCDNumber>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QtEndian>

#include <limits>

using namespace __ktq_m_sensor;

Q_DECLARE_METATYPE(QVector<bool>)

namespace {
QByteArray le64(int64_t v)
{
    uint8_t b[8];
    qToLittleEndian<qint64>(v, b);
    return QByteArray(reinterpret_cast<const char*>(b), sizeof(b));
}

// A full block of values every editor can show.
QByteArray valid_block()
{
    uint8_t p[sensor_field::size] = {};
    qToLittleEndian<qint32>(3, p + sensor_field::KA);
    qToLittleEndian<qint32>(7, p + sensor_field::KB);
    p[sensor_field::AxisRev] = 1;
    p[sensor_field::AxisType] = 1;
    qToLittleEndian<qint64>(-12345, p + sensor_field::G53offset);
    qToLittleEndian<qint32>(4096, p + sensor_field::IPR);
    p[sensor_field::GrayConvert] = 1;
    p[sensor_field::SavePosEna] = 1;
    qToLittleEndian<qint64>(360000, p + sensor_field::VPR);
    qToLittleEndian<qint32>(12, p + sensor_field::BacklashCompVal);
    p[sensor_field::BacklashCompensation] = 1;
    qToLittleEndian<quint16>(250, p + sensor_field::SpeedMesTime);
    return QByteArray(reinterpret_cast<const char*>(p), sizeof(p));
}

QByteArray point(int64_t coordinate, int64_t correction)
{
    return le64(coordinate) + le64(correction);
}
} // namespace

class tst_sensor_module : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void coordinate_text_modes_data();
    void coordinate_text_modes();
    void display_follows_active_submodule_data();
    void display_follows_active_submodule();
    void display_shows_whole_coordinate_data();
    void display_shows_whole_coordinate();

    void settings_block_by_version_data();
    void settings_block_by_version();
    void settings_reply_of_wrong_length_is_ignored();
    void first_fetch_then_table_count_in_one_tick();
    void two_sensors_share_the_fetch_pace();
    void editors_by_version_data();
    void editors_by_version();
    void wide_fields_shown_whole();
    void typed_value_is_written_data();
    void typed_value_is_written();

    void table_of_no_points();
    void table_read_one_point_per_tick();
    void table_lost_answer_is_asked_again_data();
    void table_lost_answer_is_asked_again();
    void table_silence_ends_once_data();
    void table_silence_ends_once();
    void table_copies_change_nothing_data();
    void table_copies_change_nothing();
    void read_again_when_shown_again_data();
    void read_again_when_shown_again();
    void table_longer_than_the_tries_reads_in_full();
    void settings_copy_changes_nothing();
    void restored_link_reads_everything_again();
    void add_point_then_read_table();
    void table_shrinks();
    void table_read_again_shows_every_new_value();
    void late_points_land_in_their_rows_data();
    void late_points_land_in_their_rows();
    void point_added_during_a_slow_read_is_shown_data();
    void point_added_during_a_slow_read_is_shown();
    void table_reply_of_wrong_length_is_asked_again_data();
    void table_reply_of_wrong_length_is_asked_again();
    void table_reply_never_of_its_length_ends_data();
    void table_reply_never_of_its_length_ends();
    void point_reply_past_the_table_is_ignored();
    void settings_update_starts_no_table_read();

    void commands_and_their_texts_data();
    void commands_and_their_texts();
    void offset_of_the_chosen_system();
    void calculator_starts_koeftool();

    void on_and_off_view();
    void submodule_waits_for_the_mode();
    void mode_button_without_submodules_sends_nothing();
    void interface_page_by_widget();
    void position_reply_forwarded_to_submodule();
    void function_names();
};

void tst_sensor_module::coordinate_text_modes_data()
{
    QTest::addColumn<qlonglong>("coordinate");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("digits");

    QTest::newRow("hex 24 bits") << 255LL << 1 << 24 << "0000ff" << 20;
    QTest::newRow("hex 21 bits") << 255LL << 1 << 21 << "0000ff" << 20;
    QTest::newRow("hex 26 bits") << 255LL << 1 << 26 << "0000ff" << 20;
    QTest::newRow("hex 28 bits") << 255LL << 1 << 28 << "000000ff" << 20;
    QTest::newRow("hex no bits") << 255LL << 1 << 0 << "ff" << 20;
    QTest::newRow("hex 64 bits of -1") << -1LL << 1 << 64 << "ffffffffffffffff" << 20;
    QTest::newRow("bin 21 bits") << 5LL << 2 << 21 << QString(18, '0') + "101" << 21;
    QTest::newRow("bin 5 bits") << 5LL << 2 << 5 << "00101" << 20;
    QTest::newRow("bin negative") << -2LL << 2 << 21 << QString(63, '1') + "0" << 21;
    QTest::newRow("bin no bits") << 5LL << 2 << 0 << "101" << 20;
    QTest::newRow("dec 7") << 7LL << 0 << 24 << "7" << 20;
    QTest::newRow("dec most negative") << qlonglong(std::numeric_limits<int64_t>::min()) << 0 << 0
                                       << "-9223372036854775808" << 20;
    QTest::newRow("no mode") << 7LL << -1 << 24 << "" << 20;
}

void tst_sensor_module::coordinate_text_modes()
{
    QFETCH(qlonglong, coordinate);
    QFETCH(int, mode);
    QFETCH(int, bits);
    QFETCH(QString, text);
    QFETCH(int, digits);
    int n = 0;
    QCOMPARE(coordinate_text(coordinate, mode, bits, &n), text);
    QCOMPARE(n, digits);
}

void tst_sensor_module::display_follows_active_submodule_data()
{
    QTest::addColumn<QVector<uint16_t>>("subs");
    QTest::addColumn<QByteArray>("block");   // the active submodule's device block
    QTest::addColumn<int>("bits");

    QTest::newRow("no submodule") << QVector<uint16_t>{} << QByteArray() << 0;
    QTest::newRow("analog") << QVector<uint16_t>{0x0103} << QByteArray(10, '\1') << 0;
    QTest::newRow("incremental") << QVector<uint16_t>{0x0100} << QByteArray(4, '\1') << 0;
    QTest::newRow("SSI 30 bits") << QVector<uint16_t>{0x0101}
                                 << hex("00 00 1e 00 00 01 00 01 00 00 00") << 30;
    QTest::newRow("BiSS-C 21 bits") << QVector<uint16_t>{0x0102} << hex("15 02 01 43 00 00 00 00") << 21;
    QTest::newRow("BiSS-B 40 bits") << QVector<uint16_t>{0x0104} << hex("28 01 00 00") << 40;
    QTest::newRow("placeholder") << QVector<uint16_t>{0x0107} << QByteArray() << 0;
    // More bits than the display shows: the widest editor's 64.
    QTest::newRow("SSI 200 bits") << QVector<uint16_t>{0x0101}
                                  << hex("00 00 c8 00 00 01 00 01 00 00 00") << 64;
    QTest::newRow("BiSS-C 200 bits") << QVector<uint16_t>{0x0102} << hex("c8 02 01 43 00 00 00 00") << 64;
    QTest::newRow("BiSS-B 255 bits") << QVector<uint16_t>{0x0104} << hex("ff 01 00 00") << 64;
}

void tst_sensor_module::display_follows_active_submodule()
{
    QFETCH(QVector<uint16_t>, subs);
    QFETCH(QByteArray, block);
    QFETCH(int, bits);

    sensor_fixture b(0x0F01, subs);
    if (!subs.isEmpty())
        b.dev().submodule_settings[0] = block;
    b.dev().blobs["coordinate2"] = le64(5);
    b.bring_up();
    b.r.ticks(4);
    QCOMPARE(b.w->active_data_bits(), bits);

    auto* lcd = b.child<QLCDNumber>("Sensor_ResultDisplay_Lcd");
    b.child<QComboBox>("Sensor_DisplayModeSel_CmbBx")->setCurrentIndex(2);
    b.r.tick();
    QCOMPARE(lcd->digitCount(), qMax(20, bits));
    b.child<QComboBox>("Sensor_DisplayModeSel_CmbBx")->setCurrentIndex(0);
    b.r.tick();
    QCOMPARE(lcd->digitCount(), 20);
    QCOMPARE(lcd->intValue(), 5);
}

void tst_sensor_module::display_shows_whole_coordinate_data()
{
    QTest::addColumn<qlonglong>("coordinate");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("digits");

    // A 21-bit BiSS-C sensor.
    QTest::newRow("bin, within the data bits") << 5LL << 2 << 21;
    QTest::newRow("bin, negative") << -2LL << 2 << 64;
    QTest::newRow("bin, beyond the data bits") << (1LL << 30) << 2 << 31;
    QTest::newRow("hex, negative") << -1LL << 1 << 20;
    QTest::newRow("dec, most negative") << qlonglong(std::numeric_limits<int64_t>::min()) << 0 << 20;
}

// Every digit of the coordinate's text is on the LCD, also where the text is
// longer than the data bits say.
void tst_sensor_module::display_shows_whole_coordinate()
{
    QFETCH(qlonglong, coordinate);
    QFETCH(int, mode);
    QFETCH(int, digits);

    sensor_fixture b(0x0F01, {0x0102});
    b.dev().submodule_settings[0] = hex("15 02 01 43 00 00 00 00");
    b.dev().blobs["coordinate2"] = le64(coordinate);
    b.bring_up();
    b.r.ticks(4);
    QCOMPARE(b.w->active_data_bits(), 21);

    auto* lcd = b.child<QLCDNumber>("Sensor_ResultDisplay_Lcd");
    b.child<QComboBox>("Sensor_DisplayModeSel_CmbBx")->setCurrentIndex(mode);
    b.r.tick();
    const QString text = coordinate_text(coordinate, mode, 21, nullptr);
    QVERIFY(lcd->digitCount() >= text.size());
    QCOMPARE(lcd->digitCount(), digits);

    // Back to a coordinate the data bits hold: the least digits again.
    b.dev().blobs["coordinate2"] = le64(5);
    b.r.ticks(4);
    QCOMPARE(lcd->digitCount(), mode == 2 ? 21 : 20);
}

void tst_sensor_module::settings_block_by_version_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("length");
    QTest::newRow("12") << 12 << 23;
    QTest::newRow("13") << 13 << 32;
    QTest::newRow("14") << 14 << 37;
    QTest::newRow("15") << 15 << 39;
    QTest::newRow("16") << 16 << 23;
}

void tst_sensor_module::settings_block_by_version()
{
    QFETCH(int, version);
    QFETCH(int, length);

    const QByteArray block = valid_block().left(length);
    sensor_fixture b(uint16_t(version << 8 | 1), {}, block);
    // What an earlier, longer block left behind must not survive a shorter one.
    std::memset(b.w->settings, 0x55, sizeof(b.w->settings));
    b.bring_up();
    const QByteArray held(reinterpret_cast<const char*>(b.w->settings), sensor_field::size);
    QCOMPARE(held.left(length), block);
    QCOMPARE(held.mid(length), QByteArray(sensor_field::size - length, '\0'));
    QVERIFY(b.r.log_lines().contains("2 Преобразователь:  настройки модуля обновлены"));

    // The block goes back as it came (the editors hold the device's values).
    b.dev().settings = QByteArray(length, '\0');
    b.child<QPushButton>("Axis_SetSet_Btn")->click();
    b.r.ticks(2);
    const QVector<QByteArray> writes = b.sent(8);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes[0].size(), length);
    QCOMPARE(b.dev().settings.size(), length);
    QVERIFY(b.r.log_lines().contains("2 Преобразователь:  настройки изменены"));
}

void tst_sensor_module::settings_reply_of_wrong_length_is_ignored()
{
    // Version 14 expects 37 bytes; the device sends 39.
    sensor_fixture b(0x0E01, {}, pattern(39, 3));
    int updated = -1;
    const QVector<int> at = b.send_ticks(7, 26, "настройки модуля обновлены", &updated);
    QVERIFY(b.w->settings_fetch.needed);
    // Asked again, each re-ask a poll later after its unusable answer than
    // the one before (on the paced turns): no answer is lost, none taken.
    QCOMPARE(at, (QVector<int>{3, 6, 10, 15, 21}));
    QCOMPARE(updated, -1);
    // Within the fetch's own bound, then its failure text once, never
    // "нет ответа на запрос".
    const QString failed = QStringLiteral("3 Преобразователь:  не удалось получить параметры модуля");
    QVERIFY(b.r.tick_until([&] { return b.r.log_lines().contains(failed); }, 600));
    QCOMPARE(b.sent(7).size(), most_sends);
    b.r.ticks(60);
    QCOMPARE(b.sent(7).size(), most_sends);
    QCOMPARE(b.r.log_lines(), (QStringList{"0 Преобразователь:  обновление настроек модуля...", failed}));
    QCOMPARE(qFromLittleEndian<qint32>(b.w->settings + sensor_field::KA), 1);
}

void tst_sensor_module::first_fetch_then_table_count_in_one_tick()
{
    sensor_fixture b;
    // Tick 1 asks the state, tick 2 takes "on": its poll is the module's first.
    b.r.ticks(2);
    QCOMPARE(int(b.w->state), 0);
    QCOMPARE(b.sent(7).size(), 0);
    b.r.tick();
    QCOMPARE(b.sent(7).size(), 1);
    QCOMPARE(b.sent(52).size(), 0);
    b.r.tick();   // the reply, and the count request in the same tick's poll
    QVERIFY(!b.w->settings_fetch.needed);
    QCOMPARE(b.sent(52).size(), 1);
    QVERIFY(b.r.log_lines().contains("2 Преобразователь:  настройки модуля обновлены"));
}

void tst_sensor_module::two_sensors_share_the_fetch_pace()
{
    sensor_fixture b;
    b.r.sim.add_module(0x0F01);
    b.r.sim.modules[2].settings = QByteArray(39, '\0');
    b.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    auto* second = b.r.add(new module_sensor_wnd(nullptr, 0x0F01, &b.r.link, 2, b.r.device.user_data));
    second->state = 0;   // switched on while it was shown
    b.w->state = 0;
    b.r.sim.clear_log();
    // Who asked in each tick (0: nobody): never both, since the counter is
    // shared. Its parity gives the second module the first turn; a fetch
    // waiting for its answer leaves the turns to the other until the line
    // shows the ask lost (two polls after it went), and each re-ask waits a
    // poll longer than the one before.
    QVector<int> asking;
    for (int i = 0; i < 14; ++i) {
        const int first = b.sent(7).size(), other = b.r.sent(2, 7).size();
        b.r.tick();
        const int now_first = b.sent(7).size() - first, now_other = b.r.sent(2, 7).size() - other;
        QVERIFY(now_first + now_other <= 1);
        asking << (now_first ? 1 : now_other ? 2 : 0);
    }
    QCOMPARE(asking, (QVector<int>{2, 0, 1, 2, 0, 1, 2, 0, 1, 0, 2, 0, 1, 0}));
}

void tst_sensor_module::editors_by_version_data()
{
    QTest::addColumn<int>("version");
    // VPR, position saving, backlash on, backlash size, speed interval, both position buttons
    QTest::addColumn<QVector<bool>>("enabled");
    QTest::newRow("12") << 12 << QVector<bool>{false, false, false, false, false, false};
    QTest::newRow("13") << 13 << QVector<bool>{true, true, false, false, false, true};
    QTest::newRow("14") << 14 << QVector<bool>{true, true, true, true, false, true};
    QTest::newRow("15") << 15 << QVector<bool>{true, true, true, true, true, true};
    // The 23-byte block carries none of these fields; the commands stay.
    QTest::newRow("16") << 16 << QVector<bool>{false, false, false, false, false, true};
}

void tst_sensor_module::editors_by_version()
{
    QFETCH(int, version);
    QFETCH(QVector<bool>, enabled);
    sensor_fixture b(uint16_t(version << 8 | 1));
    b.bring_up();
    b.r.tick();
    QCOMPARE(b.child<wide_spin_box>("Axis_VPR_SpnBx")->isEnabled(), enabled[0]);
    QCOMPARE(b.child<QCheckBox>("Axis_SavePosEna_CkBx")->isEnabled(), enabled[1]);
    QCOMPARE(b.child<QCheckBox>("BacklashCompensation_ChkBx")->isEnabled(), enabled[2]);
    QCOMPARE(b.child<QSpinBox>("BacklashCompVal_SpnBx")->isEnabled(), enabled[3]);
    QCOMPARE(b.child<QSpinBox>("SpeedMesTime_SpnBx")->isEnabled(), enabled[4]);
    QCOMPARE(b.child<QPushButton>("PositionSave_Btn")->isEnabled(), enabled[5]);
    QCOMPARE(b.child<QPushButton>("PositionRestore_Btn")->isEnabled(), enabled[5]);
    QVERIFY(b.child<QSpinBox>("Axis_KA_SpnBx")->isEnabled());
}

// The signed 64-bit fields are shown whole and go back as they came.
void tst_sensor_module::wide_fields_shown_whole()
{
    uint8_t block[32] = {};
    qToLittleEndian<qint64>(-5000000000LL, block + sensor_field::G53offset);
    qToLittleEndian<qint64>(std::numeric_limits<qint64>::max(), block + sensor_field::VPR);
    sensor_fixture b(0x0D01, {}, QByteArray(reinterpret_cast<const char*>(block), sizeof(block)));
    b.bring_up();
    b.r.tick();
    QCOMPARE(b.child<wide_spin_box>("Axis_VPR_SpnBx")->value(), std::numeric_limits<qint64>::max());
    QCOMPARE(b.child<wide_spin_box>("Axis_G53offset_SpnBx")->value(), -5000000000LL);
    QCOMPARE(qFromLittleEndian<qint64>(b.w->settings + sensor_field::VPR), std::numeric_limits<qint64>::max());
    QCOMPARE(qFromLittleEndian<qint64>(b.w->settings + sensor_field::G53offset), -5000000000LL);
}

void tst_sensor_module::typed_value_is_written_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<qint64>("stored");
    QTest::newRow("numerator") << "Axis_KA_SpnBx" << int(sensor_field::KA) << 4 << "1234" << qint64(1234);
    QTest::newRow("negative numerator") << "Axis_KA_SpnBx" << int(sensor_field::KA) << 4 << "-3" << qint64(-3);
    QTest::newRow("negative denominator") << "Axis_KB_SpnBx" << int(sensor_field::KB) << 4 << "-7" << qint64(-7);
    QTest::newRow("counts up to 2^31 - 1") << "Axis_IPR_SpnBx" << int(sensor_field::IPR) << 4 << "2147483647"
                                           << qint64(2147483647);
    QTest::newRow("negative backlash") << "BacklashCompVal_SpnBx" << int(sensor_field::BacklashCompVal) << 4 << "-5"
                                       << qint64(-5);
    QTest::newRow("negative units, 64 bits") << "Axis_VPR_SpnBx" << int(sensor_field::VPR) << 8 << "-5" << qint64(-5);
    QTest::newRow("units past 32 bits") << "Axis_VPR_SpnBx" << int(sensor_field::VPR) << 8 << "5000000000"
                                        << qint64(5000000000LL);
    QTest::newRow("offset past 32 bits") << "Axis_G53offset_SpnBx" << int(sensor_field::G53offset) << 8
                                         << "-5000000001" << qint64(-5000000001LL);
}

// Typed into the focused box as the operator does, then "Применить".
void tst_sensor_module::typed_value_is_written()
{
    QFETCH(QString, editor);
    QFETCH(int, offset);
    QFETCH(int, width);
    QFETCH(QString, typed);
    QFETCH(qint64, stored);
    sensor_fixture b(0x0F01);
    b.bring_up();
    b.r.tick();
    auto* box = b.child<QAbstractSpinBox>(qPrintable(editor));
    b.w->show();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, typed);
    b.r.tick();
    QCOMPARE(box->property("value").toLongLong(), stored);
    b.child<QPushButton>("Axis_SetSet_Btn")->click();
    b.r.tick();
    auto value_in = [&](const QByteArray& block) {
        return width == 8 ? qFromLittleEndian<qint64>(block.constData() + offset)
                          : qint64(qFromLittleEndian<qint32>(block.constData() + offset));
    };
    QCOMPARE(value_in(b.sent(8).last()), stored);
    QCOMPARE(value_in(b.dev().settings), stored);
}

void tst_sensor_module::table_of_no_points()
{
    sensor_fixture b;
    b.bring_up();
    QCOMPARE(b.sent(52).size(), 1);
    QCOMPARE(b.sent(51).size(), 0);
    QVERIFY(b.w->correction_table.isEmpty());
    QVERIFY(b.r.log_lines().contains("2 Преобразователь:  таблица коррекции обновлена"));
}

void tst_sensor_module::table_read_one_point_per_tick()
{
    sensor_fixture b;
    b.dev().blobs["table"] = point(10, 1) + point(20, -2) + point(30, 3);
    b.bring_up();
    b.r.take_logs();

    b.w->start_table_read();
    QCOMPARE(b.r.take_logs(), QStringList{"0 Преобразователь:  обновление таблицы коррекции..."});
    b.r.sim.clear_log();
    // Count asked, then one point per tick: N + 1 ticks for N points.
    QVector<int> asked;
    for (int i = 0; i < 5; ++i) {
        b.r.tick();
        asked << b.sent(52).size() * 10 + b.sent(51).size();
    }
    QCOMPARE(asked, (QVector<int>{10, 11, 12, 13, 13}));
    QCOMPARE(b.sent(51), (QVector<QByteArray>{hex("00"), hex("01"), hex("02")}));
    QCOMPARE(int(b.w->table_reads.code()), 0);
    QCOMPARE(b.w->correction_table.size(), 3);
    QCOMPARE(b.w->correction_table[1].correction, -2LL);

    b.section(2);
    auto* table = b.child<QTableWidget>("Sensor_Correction_TblWdg");
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("Координата"));
    QCOMPARE(table->verticalHeaderItem(0)->text(), QStringLiteral("0"));
    QCOMPARE(table->verticalHeaderItem(2)->text(), QStringLiteral("2"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("20"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("-2"));
}

void tst_sensor_module::table_lost_answer_is_asked_again_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QVector<QByteArray>>("asked");
    QTest::newRow("count") << 52 << QVector<QByteArray>{"", ""};
    // Point 0's first answer is lost and its second ask answered: an answer
    // of the first ask may still come, so point 1 is asked once that ask's
    // time has passed, and only once.
    QTest::newRow("point") << 51 << QVector<QByteArray>{hex("00"), hex("00"), hex("01")};
}

// The first answer of the count (or of a point) is lost on the line: asked
// again once its wait is over, and the table loads.
void tst_sensor_module::table_lost_answer_is_asked_again()
{
    QFETCH(int, code);
    QFETCH(QVector<QByteArray>, asked);
    sensor_fixture b;
    b.dev().blobs["table"] = point(10, 1) + point(20, -2);
    b.r.sim.faults.reply_on_attempt[uint8_t(code)] = 2;
    int done = -1;
    const QVector<int> at = b.send_ticks(uint8_t(code), 40 + ack_ticks, "таблица коррекции обновлена", &done);
    QCOMPARE(b.sent(uint8_t(code)), asked);
    QCOMPARE(at[1] - at[0], 10);
    QCOMPARE(int(b.w->table_reads.code()), 0);
    QCOMPARE(b.w->correction_table.size(), 2);
    QCOMPARE(b.w->correction_table[0].coordinate, 10LL);
    QCOMPARE(b.w->correction_table[1].correction, -2LL);
    QCOMPARE(b.r.take_logs(), (QStringList{"0 Преобразователь:  обновление настроек модуля...",
                                          "2 Преобразователь:  настройки модуля обновлены",
                                          "2 Преобразователь:  таблица коррекции обновлена"}));
}

void tst_sensor_module::table_silence_ends_once_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");   // of every request of the code
    QTest::newRow("count") << 52 << QByteArray();
    QTest::newRow("point") << 51 << hex("00");
}

// The device never answers: the request goes four more times, each re-ask
// waiting one step longer than the one before (10, 11, 12, 13, 14), then the
// failure text once, and nothing more is asked.
void tst_sensor_module::table_silence_ends_once()
{
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    sensor_fixture b;
    b.dev().blobs["table"] = point(10, 1) + point(20, -2);
    b.r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(code)}));
    const QString failed = QStringLiteral("3 Преобразователь:  не удалось обновить таблицу коррекции");
    int failed_at = -1;
    QVector<int> at = b.send_ticks(uint8_t(code), 200, failed, &failed_at);
    QCOMPARE(at.size(), 5);
    const int first = at.first();
    for (int& t : at)
        t -= first;
    QCOMPARE(at, (QVector<int>{0, 10, 21, 33, 46}));
    QCOMPARE(failed_at - first, 60);
    QCOMPARE(count_logs(b.r.log_lines(), "не удалось обновить таблицу коррекции"), 1);
    QVERIFY(b.r.log_lines().contains(failed));
    QCOMPARE(b.sent(uint8_t(code)), QVector<QByteArray>(5, data));
    QVERIFY(b.w->table_reads.given_up());
    QCOMPARE(count_logs(b.r.log_lines(), "таблица коррекции обновлена"), 0);
}

void tst_sensor_module::table_copies_change_nothing_data()
{
    QTest::addColumn<int>("beside");   // the copy comes beside every answer of this code; 0: once after the read
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");   // empty: a copy of the answer it comes beside
    QTest::addColumn<bool>("ahead");        // the copy comes ahead of that answer
    QTest::newRow("count ahead of the points") << 51 << 52 << hex("05") << true;
    QTest::newRow("point ahead of the count") << 52 << 51 << point(9, 9) << true;
    QTest::newRow("point beside its answer") << 51 << 51 << QByteArray() << false;
    QTest::newRow("count beside its answer") << 52 << 52 << QByteArray() << false;
    QTest::newRow("count after the read") << 0 << 52 << hex("01") << false;
    QTest::newRow("point after the read") << 0 << 51 << point(9, 9) << false;
}

// Only the request waiting for it takes a count or a point: a copy, a late
// one or a stray one neither moves the read nor changes the table.
void tst_sensor_module::table_copies_change_nothing()
{
    QFETCH(int, beside);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(bool, ahead);
    sensor_fixture b;
    b.dev().blobs["table"] = point(10, 1) + point(20, -2) + point(30, 3);
    if (beside) {
        b.r.transport.rewrite = [&](QVector<SimRequest>& records) {
            QVector<SimRequest> out;
            for (const auto& r : records) {
                const bool copied = r.module == sensor_index && r.code == beside;
                const SimRequest copy{sensor_index, uint8_t(code), data.isEmpty() ? r.data : data};
                if (copied && ahead)
                    out << copy;
                out << r;
                if (copied && !ahead)
                    out << copy;
            }
            records = out;
        };
    }
    b.bring_up();
    b.r.ticks(2);
    if (!beside) {
        b.r.take_logs();
        b.r.sim.clear_log();
        bool once = true;
        b.r.transport.rewrite = [&](QVector<SimRequest>& records) {
            if (once)
                records.append(SimRequest{sensor_index, uint8_t(code), data});
            once = false;
        };
        b.r.ticks(4);
        QVERIFY(!once);
        QVERIFY(b.sent(51).isEmpty());
        QVERIFY(b.sent(52).isEmpty());
        QCOMPARE(b.r.take_logs(), QStringList());
    } else {
        QCOMPARE(b.sent(52).size(), 1);
        QCOMPARE(b.sent(51), (QVector<QByteArray>{hex("00"), hex("01"), hex("02")}));
        QCOMPARE(count_logs(b.r.log_lines(), "таблица коррекции"), 1);
    }
    QCOMPARE(int(b.w->table_reads.code()), 0);
    QCOMPARE(b.w->correction_table.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(b.w->correction_table[i].coordinate, 10LL * (i + 1));
        QCOMPARE(b.w->correction_table[i].correction, i == 1 ? -2LL : i + 1LL);
    }
}

void tst_sensor_module::read_again_when_shown_again_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("failure");
    QTest::newRow("settings") << 7 << "3 Преобразователь:  не удалось получить параметры модуля";
    QTest::newRow("count") << 52 << "3 Преобразователь:  не удалось обновить таблицу коррекции";
    QTest::newRow("point") << 51 << "3 Преобразователь:  не удалось обновить таблицу коррекции";
}

// A read that gave up goes again when its page is shown after another page,
// and the page loads; until then nothing is asked.
void tst_sensor_module::read_again_when_shown_again()
{
    QFETCH(int, code);
    QFETCH(QString, failure);
    sensor_fixture b;
    b.dev().blobs["table"] = point(10, 1) + point(20, -2);
    int unheard = b.r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(code)}));
    for (int i = 0; i < 300 && !b.r.log_lines().contains(failure); ++i)
        b.r.tick();
    QVERIFY(b.r.log_lines().contains(failure));
    b.r.sim.faults.remove_line_fault(unheard);
    const int asked = b.sent(uint8_t(code)).size();
    b.r.ticks(20);
    QCOMPARE(b.sent(uint8_t(code)).size(), asked);

    b.show_again();
    // The asks the given-up read left open may still be answered: the next
    // point waits until their time has passed.
    b.r.ticks(8 + ack_ticks);
    QVERIFY(b.sent(uint8_t(code)).size() > asked);
    QVERIFY(!b.w->settings_fetch.needed);
    QCOMPARE(int(b.w->table_reads.code()), 0);
    QCOMPARE(b.w->correction_table.size(), 2);
    QCOMPARE(b.w->correction_table[1].coordinate, 20LL);
    const QStringList logs = b.r.take_logs();
    QCOMPARE(logs.count(failure), 1);
    QCOMPARE(logs.count("2 Преобразователь:  таблица коррекции обновлена"), 1);
    QCOMPARE(logs.count("2 Преобразователь:  настройки модуля обновлены"), 1);
}

// Every point is a series of its own: a table of more points than a series
// has tries reads in full.
void tst_sensor_module::table_longer_than_the_tries_reads_in_full()
{
    constexpr int n = (most_sends + 1) + 10;
    sensor_fixture b;
    QByteArray table;
    for (int i = 0; i < n; ++i)
        table += point(i, -i);
    b.dev().blobs["table"] = table;
    b.r.ticks(n + 10);
    QCOMPARE(int(b.w->table_reads.code()), 0);
    QCOMPARE(b.sent(51).size(), n);
    QCOMPARE(b.w->correction_table.size(), n);
    QCOMPARE(b.w->correction_table[n - 1].coordinate, qint64(n - 1));
    QCOMPARE(b.w->correction_table[n - 1].correction, -qint64(n - 1));
    QCOMPARE(count_logs(b.r.log_lines(), "таблица коррекции обновлена"), 1);
    QCOMPARE(count_logs(b.r.log_lines(), "не удалось"), 0);
}

// A settings block no fetch waits for changes nothing and starts no table read.
void tst_sensor_module::settings_copy_changes_nothing()
{
    sensor_fixture b(0x0F01, {}, valid_block());
    b.bring_up();
    b.r.take_logs();
    b.r.sim.clear_log();
    bool once = true;
    b.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        if (once)
            records.append(SimRequest{sensor_index, 7, QByteArray(sensor_field::size, '\x11')});
        once = false;
    };
    b.r.ticks(4);
    QVERIFY(!once);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b.w->settings), sensor_field::size), valid_block());
    QCOMPARE(b.r.take_logs(), QStringList());
    QVERIFY(b.sent(52).isEmpty());
    QVERIFY(b.sent(7).isEmpty());
}

// After "Соединение восстановлено" the device may have restarted: the shown
// sensor fetches its block, its table and its encoder's block again, logging
// each fetch once, and writes nothing.
void tst_sensor_module::restored_link_reads_everything_again()
{
    sensor_fixture b(0x0F01, {0x0101}, valid_block());
    b.dev().submodule_settings[0] = hex("00 00 18 00 00 01 00 01 00 00 00");
    b.dev().blobs["table"] = point(5, -3);
    b.bring_up();
    b.r.ticks(4);
    QCOMPARE(b.w->correction_table.size(), 1);
    b.r.sim.faults.silent_packets = silent_for_a_lost_link;
    const QString lost = QStringLiteral("3 Соединение потеряно. Попытка восстановления соединения...");
    for (int t = 0; t < 90 && !b.r.log_lines().contains(lost); ++t)
        b.r.tick();
    QVERIFY(b.r.log_lines().contains(lost));
    // Meanwhile the device got another table and another encoder block.
    b.dev().blobs["table"] = point(5, -3) + point(9, 2);
    b.dev().submodule_settings[0] = hex("00 00 20 00 00 01 00 01 00 00 00");
    b.r.take_logs();
    b.r.sim.clear_log();
    // The silence ends, the link comes back and the table is read, each once.
    QVERIFY(b.r.tick_until([&] { return count_logs(b.r.log_lines(), "таблица коррекции обновлена") > 0; }, 40));
    b.r.ticks(4);
    const QStringList logs = b.r.take_logs();
    QVERIFY(logs.contains("2 Соединение восстановлено"));
    QCOMPARE(logs.count("0 Преобразователь:  обновление настроек модуля..."), 1);
    QCOMPARE(logs.count("2 Преобразователь:  настройки модуля обновлены"), 1);
    QCOMPARE(logs.count("2 Преобразователь:  таблица коррекции обновлена"), 1);
    QCOMPARE(logs.count("0 SSI:  обновление настроек подмодуля..."), 1);
    QCOMPARE(logs.count("2 SSI:  настройки подмодуля обновлены"), 1);
    QCOMPARE(b.w->correction_table.size(), 2);
    QCOMPARE(b.w->active_data_bits(), 32);
    QVERIFY(b.sent(8).isEmpty());
    QVERIFY(b.sent(10).isEmpty());
}

void tst_sensor_module::add_point_then_read_table()
{
    sensor_fixture b;
    b.bring_up();
    b.add_point("-5", "-3");
    b.r.ticks(5);

    QCOMPARE(b.sent(58), QVector<QByteArray>{hex("fb ff ff ff ff ff ff ff fd ff ff ff ff ff ff ff")});
    QVERIFY(b.r.log_lines().contains("2 Преобразователь:  точка добавлена в таблицу коррекции"));
    QCOMPARE(b.sent(52).size(), 2);
    auto* table = b.child<QTableWidget>("Sensor_Correction_TblWdg");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("-5"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("-3"));
}

void tst_sensor_module::table_shrinks()
{
    sensor_fixture b;
    QByteArray five;
    for (int i = 0; i < 5; ++i)
        five += point(i, i);
    b.dev().blobs["table"] = five;
    b.bring_up();
    b.section(2);
    auto* table = b.child<QTableWidget>("Sensor_Correction_TblWdg");
    QCOMPARE(table->rowCount(), 5);

    b.dev().blobs["table"] = five.left(32);
    b.child<QPushButton>("Sensor_Correction_UpdTbl_Btn")->click();
    b.r.ticks(4);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->verticalHeaderItem(0)->text(), QStringLiteral("0"));
    QCOMPARE(table->verticalHeaderItem(1)->text(), QStringLiteral("1"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("1"));
}

// A table read again while another section is shown: back on the table,
// both columns show the new points, also where a new coordinate reads as
// the correction shown before it.
void tst_sensor_module::table_read_again_shows_every_new_value()
{
    sensor_fixture b;
    QByteArray before, after;
    for (int i = 0; i < 3; ++i) {
        before += point(i, 100 + i);
        after += point(100 + i, -i);
    }
    b.dev().blobs["table"] = before;
    b.bring_up();
    b.section(2);
    auto* table = b.child<QTableWidget>("Sensor_Correction_TblWdg");
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(table->item(2, 1)->text(), QStringLiteral("102"));

    b.dev().blobs["table"] = after;
    b.child<QPushButton>("Sensor_Correction_UpdTbl_Btn")->click();
    b.section(0);
    b.r.ticks(6);
    QCOMPARE(int(b.w->table_reads.code()), 0);
    b.section(2);
    QCOMPARE(table->rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(table->item(i, 0)->text(), QString::number(100 + i));
        QCOMPARE(table->item(i, 1)->text(), QString::number(-i));
    }
}

void tst_sensor_module::late_points_land_in_their_rows_data()
{
    QTest::addColumn<int>("late");   // answer packets every answer comes after its own
    QTest::addColumn<QVector<int>>("asked");   // the rows of the point asks, in order
    QTest::addColumn<int>("counts");   // asks of the count
    // The count is asked again after its 10 polls and the first point after
    // twice that (the time-out's back-off), both before their answers come;
    // once an answer's time is measured, each later point waits long enough
    // to be asked once.
    QTest::newRow("200 ms") << 20 << QVector<int>{0, 0, 1, 2, 3, 4} << 2;
    // As late as an answer may come: while their first answers are on their
    // way the count goes five times and the first point four, and those
    // answers still land in their own step and row; the answers of the
    // re-asks that follow are dropped, and the next point waits for the last
    // of them.
    QTest::newRow("490 ms") << 49 << QVector<int>{0, 0, 0, 0, 1, 2, 3, 4} << 5;
}

// On a slow line (the count and every point answered late, every answer
// packet after a late one queued behind it) the late answer of an ask is
// taken for its own point, never for the next: every row shows its own
// point, and the copies that follow change nothing.
void tst_sensor_module::late_points_land_in_their_rows()
{
    QFETCH(int, late);
    QFETCH(QVector<int>, asked);
    QFETCH(int, counts);
    sensor_fixture b;
    QByteArray table;
    for (int i = 0; i < 5; ++i)
        table += point(1000 * i + 7, -3 * i - 1);
    b.dev().blobs["table"] = table;
    delay_answers(b.r, sensor_index, {51, 52}, late);
    for (int i = 0; i < 900 && count_logs(b.r.log_lines(), "таблица коррекции обновлена") == 0; ++i)
        b.r.tick();
    b.r.ticks(2 * late + 20);

    QCOMPARE(int(b.w->table_reads.code()), 0);
    QCOMPARE(b.w->correction_table.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(b.w->correction_table[i].coordinate, 1000LL * i + 7);
        QCOMPARE(b.w->correction_table[i].correction, -3LL * i - 1);
    }
    QVector<int> rows;
    for (const QByteArray& data : b.sent(51))
        rows << (data.size() == 1 ? uint8_t(data[0]) : -1);
    QCOMPARE(rows, asked);
    QCOMPARE(b.sent(52).size(), counts);
    QCOMPARE(count_logs(b.r.log_lines(), "таблица коррекции обновлена"), 1);
    QCOMPARE(count_logs(b.r.log_lines(), "не удалось"), 0);

    b.section(2);
    auto* shown = b.child<QTableWidget>("Sensor_Correction_TblWdg");
    QCOMPARE(shown->rowCount(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(shown->item(i, 0)->text(), QString::number(1000 * i + 7));
        QCOMPARE(shown->item(i, 1)->text(), QString::number(-3 * i - 1));
    }
}

void tst_sensor_module::point_added_during_a_slow_read_is_shown_data()
{
    QTest::addColumn<int>("late");   // answer packets every answer comes after its own
    QTest::newRow("200 ms") << 20;
    QTest::newRow("490 ms") << 49;
}

// On a slow line the operator adds a point while the table is read: the
// read starts over, and the count asked before the point went, which comes
// late, is not taken for the new read; the page shows the new point.
void tst_sensor_module::point_added_during_a_slow_read_is_shown()
{
    QFETCH(int, late);
    sensor_fixture b;
    b.dev().blobs["table"] = point(10, 1) + point(20, -2);
    delay_answers(b.r, sensor_index, {51, 52}, late);
    for (int i = 0; i < 20 && b.sent(52).isEmpty(); ++i)
        b.r.tick();
    QCOMPARE(b.sent(52).size(), 1);
    b.add_point("-5", "-3");
    for (int i = 0; i < 900 && count_logs(b.r.log_lines(), "таблица коррекции обновлена") == 0; ++i)
        b.r.tick();
    b.r.ticks(2 * late + 20);

    QCOMPARE(b.w->correction_table.size(), 3);
    QCOMPARE(b.w->correction_table[2].coordinate, -5LL);
    QCOMPARE(b.w->correction_table[2].correction, -3LL);
    auto* rows = b.child<QTableWidget>("Sensor_Correction_TblWdg");
    QCOMPARE(rows->rowCount(), 3);
    QCOMPARE(rows->item(1, 0)->text(), QStringLiteral("20"));
    QCOMPARE(rows->item(2, 0)->text(), QStringLiteral("-5"));
    QCOMPARE(count_logs(b.r.log_lines(), "таблица коррекции обновлена"), 1);
    QCOMPARE(count_logs(b.r.log_lines(), "не удалось"), 0);
}

void tst_sensor_module::table_reply_of_wrong_length_is_asked_again_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("extra");   // appended to the first reply of the code
    QTest::addColumn<QVector<QByteArray>>("asked");
    QTest::newRow("count too long") << 52 << hex("00") << QVector<QByteArray>{"", ""};
    QTest::newRow("point too long") << 51 << hex("00") << QVector<QByteArray>{hex("00"), hex("00"), hex("01")};
}

void tst_sensor_module::table_reply_of_wrong_length_is_asked_again()
{
    QFETCH(int, code);
    QFETCH(QByteArray, extra);
    QFETCH(QVector<QByteArray>, asked);
    sensor_fixture b;
    b.dev().blobs["table"] = point(10, 1) + point(20, -2);
    bool spoiled = false;
    b.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        for (auto& r : records)
            if (r.code == code && !spoiled) {
                r.data += extra;
                spoiled = true;
            }
    };
    b.bring_up();
    QVERIFY(spoiled);
    QCOMPARE(b.sent(uint8_t(code)), asked);
    QCOMPARE(b.w->correction_table.size(), 2);
    QCOMPARE(b.w->correction_table[1].coordinate, 20LL);
    QCOMPARE(b.w->correction_table[1].correction, -2LL);
    QCOMPARE(count_logs(b.r.log_lines(), "таблица коррекции обновлена"), 1);
}

void tst_sensor_module::table_reply_never_of_its_length_ends_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("count") << 52;
    QTest::newRow("point") << 51;
}

// The device always answers the count (or a point) with another length: asked
// again as often as a lost one (four more times), the failure text once, then
// nothing more; the operator's "Обновить" starts a new series, logged once.
void tst_sensor_module::table_reply_never_of_its_length_ends()
{
    QFETCH(int, code);
    sensor_fixture b;
    b.dev().blobs["table"] = point(10, 1) + point(20, -2);
    b.r.sim.faults.wrong_length_codes = {uint8_t(code)};
    const QString failed = QStringLiteral("3 Преобразователь:  не удалось обновить таблицу коррекции");
    int failed_at = -1;
    QVector<int> at = b.send_ticks(uint8_t(code), 100, failed, &failed_at);
    // Each answer comes the tick after its ask; the re-asks go 1, 2, 3 and 4
    // polls after the unusable answers, and the last one ends the read.
    QCOMPARE(at.size(), 1 + read_re_asks);
    const int first = at.first();
    for (int& t : at)
        t -= first;
    QCOMPARE(at, (QVector<int>{0, 2, 5, 9, 14}));
    QCOMPARE(failed_at - first, 15);
    QCOMPARE(b.r.take_logs(), (QStringList{"0 Преобразователь:  обновление настроек модуля...",
                                          "2 Преобразователь:  настройки модуля обновлены", failed}));
    QVERIFY(b.w->table_reads.given_up());
    QCOMPARE(b.sent(uint8_t(code)).size(), 1 + read_re_asks);
    b.r.ticks(200);
    QCOMPARE(b.sent(uint8_t(code)).size(), 1 + read_re_asks);
    QVERIFY(b.r.take_logs().isEmpty());

    b.section(2);
    b.child<QPushButton>("Sensor_Correction_UpdTbl_Btn")->click();
    b.r.ticks(100);
    QCOMPARE(b.r.take_logs(), (QStringList{"0 Преобразователь:  обновление таблицы коррекции...", failed}));
    QCOMPARE(b.sent(uint8_t(code)).size(), 2 * (1 + read_re_asks));
}

void tst_sensor_module::point_reply_past_the_table_is_ignored()
{
    sensor_fixture b;
    // A longer table first, so that a point taken past the shorter one stays in
    // the table's own memory and shows as a restarted read, not as a crash.
    b.dev().blobs["table"] = point(1, 1) + point(2, 2) + point(3, 3);
    b.bring_up();
    b.dev().blobs["table"] = point(7, -7);
    b.w->start_table_read();
    b.r.ticks(3);
    QCOMPARE(b.w->correction_table.size(), 1);
    QCOMPARE(int(b.w->table_reads.code()), 0);

    // A stray point once the table is complete.
    b.r.sim.clear_log();
    bool injected = false;
    b.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        if (!injected)
            records.append({sensor_index, 51, point(9, 9)});
        injected = true;
    };
    b.r.ticks(4);
    QCOMPARE(int(b.w->table_reads.code()), 0);
    QCOMPARE(b.sent(51).size(), 0);
    QCOMPARE(b.w->correction_table.size(), 1);
    QCOMPARE(b.w->correction_table[0].coordinate, 7LL);
    QCOMPARE(b.w->correction_table[0].correction, -7LL);
}

void tst_sensor_module::settings_update_starts_no_table_read()
{
    // Only the first load after switching on reads the table.
    sensor_fixture b;
    b.bring_up();
    b.r.take_logs();
    b.r.sim.clear_log();
    b.child<QPushButton>("Axis_SetUpd_Btn")->click();
    b.r.ticks(4);
    QCOMPARE(b.sent(7).size(), 1);
    QVERIFY(b.r.log_lines().contains("2 Преобразователь:  настройки модуля обновлены"));
    QCOMPARE(b.sent(52).size(), 0);
    QCOMPARE(int(b.w->table_reads.code()), 0);
}

void tst_sensor_module::commands_and_their_texts_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("log");
    const QByteArray guard = hex("a5 5a");
    QTest::newRow("save") << "PositionSave_Btn" << 30 << guard << false
                          << "2 Преобразователь:  позиция сохранена";
    QTest::newRow("save refused") << "PositionSave_Btn" << 30 << guard << true
                                  << "3 Преобразователь:  в сохранении позиции отказано";
    QTest::newRow("restore") << "PositionRestore_Btn" << 31 << guard << false
                             << "2 Преобразователь:  позиция восстановлена";
    QTest::newRow("restore refused") << "PositionRestore_Btn" << 31 << guard << true
                                     << "3 Преобразователь:  в востановлении позиции отказано";
    QTest::newRow("clear table") << "Sensor_Correction_ClearTbl_Btn" << 50 << QByteArray() << false
                                 << "2 Преобразователь:  таблица коррекции очищена";
    QTest::newRow("clear table refused") << "Sensor_Correction_ClearTbl_Btn" << 50 << QByteArray() << true
                                         << "3 Преобразователь:  в очистке таблицы коррекции отказано";
    QTest::newRow("save table") << "Sensor_Correction_SaveTbl_Btn" << 54 << QByteArray() << false
                                << "2 Преобразователь:  таблица коррекции сохранена";
    QTest::newRow("save table refused") << "Sensor_Correction_SaveTbl_Btn" << 54 << QByteArray() << true
                                        << "3 Преобразователь:  в сохранении таблицы коррекции отказано";
}

void tst_sensor_module::commands_and_their_texts()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(bool, refuse);
    QFETCH(QString, log);
    sensor_fixture b(0x0F01);
    if (refuse)
        b.r.sim.faults.refuse_codes = {uint8_t(code)};
    b.bring_up();
    b.r.tick();
    b.r.take_logs();
    b.w->findChild<QPushButton*>(button)->click();
    b.r.ticks(2);
    QCOMPARE(b.sent(uint8_t(code)), QVector<QByteArray>{data});
    QCOMPARE(b.r.take_logs(), (QStringList{"0 Преобразователь:  запрос выполнения команды...", log}));
}

void tst_sensor_module::offset_of_the_chosen_system()
{
    sensor_fixture b;
    b.dev().blobs["coordinate3"] = le64(-42);
    b.bring_up();
    b.child<QComboBox>("Sensor_Gmode_CmbBx")->setCurrentIndex(3);
    b.r.ticks(3);
    QCOMPARE(int(b.w->g_system), 3);
    QCOMPARE(b.sent(21).last(), hex("03"));
    QCOMPARE(qint64(b.w->position.coordinate), -42LL);
    b.child<QPushButton>("Sensor_SetOffset_Btn")->click();
    b.r.ticks(2);
    QCOMPARE(b.sent(24), QVector<QByteArray>{hex("03")});
    QVERIFY(b.r.log_lines().contains("2 Преобразователь:  смещение установлено"));
}

void tst_sensor_module::calculator_starts_koeftool()
{
    QStringList started;
    bool ok = true;
    program_launcher::set_start_function([&](const QString& p) {
        started << p;
        return ok;
    });
    sensor_fixture b;
    b.child<QPushButton>("AB_Calc_Btn")->click();
    QCOMPARE(started, QStringList{"KoefTool.exe"});
    ok = false;
    b.child<QPushButton>("AB_Calc_Btn")->click();
    b.r.drain();
    QCOMPARE(started.size(), 2);
    QVERIFY(b.r.log_lines().contains("3 Не удалось запустить программу KoefTool.exe"));
    program_launcher::set_start_function({});
}

void tst_sensor_module::on_and_off_view()
{
    sensor_fixture b;
    b.dev().blobs["coordinate2"] = le64(5);
    b.dev().blobs["status"] = hex("21 84 00 00");
    b.bring_up();
    b.r.tick();
    auto* status = b.child<QLCDNumber>("Sensor_StatusDisplay_Lcd");
    auto* text = b.child<QLabel>("Sensor_Status_Txt");
    auto* button = b.child<QPushButton>("Sensor_StateChange_Btn");
    QWidget* const live[] = {b.child<QWidget>("Sensor_ResultDisplay_Lcd"), status,
                             b.child<QWidget>("Sensor_ModeChange_Btn"),
                             b.child<QWidget>("Sensor_NewModeSel_CmbBx"),
                             b.child<QWidget>("Sensor_OptionField_StcWdg"),
                             b.child<QWidget>("Sensor_SettingsType_StcWdg"),
                             b.child<QWidget>("Sensor_SetOffset_Btn")};
    QCOMPARE(status->intValue(), 0x8421);
    QCOMPARE(text->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(button->text(), QStringLiteral("Выключить"));
    for (QWidget* w : live)
        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));

    b.dev().blobs["status"] = hex("0c 30 00 00");
    b.r.ticks(2);
    QCOMPARE(status->intValue(), 0x300c);

    button->click();
    b.r.ticks(3);
    QCOMPARE(b.sent(4), QVector<QByteArray>{hex("01")});
    QCOMPARE(int(b.w->state), 1);
    QCOMPARE(text->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(button->text(), QStringLiteral("Включить"));
    for (QWidget* w : live)
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));

    button->click();
    b.r.ticks(3);
    QCOMPARE(b.sent(4), (QVector<QByteArray>{hex("01"), hex("00")}));
    QCOMPARE(int(b.w->state), 0);
}

void tst_sensor_module::submodule_waits_for_the_mode()
{
    sensor_fixture b(0x0F01, {0x0100});
    b.dev().submodule_settings[0] = QByteArray(4, '\1');
    int unheard = b.r.sim.faults.add_line_fault(line_fault::unheard({5}));
    b.r.ticks(12);
    QCOMPARE(int(b.w->state), 0);
    QVERIFY(!b.w->mode_known);
    QCOMPARE(b.sent(9).size(), 0);
    b.r.sim.faults.remove_line_fault(unheard);
    b.r.ticks(4);
    QVERIFY(b.w->mode_known);
    QCOMPARE(b.sent(9).size(), 1);
}

void tst_sensor_module::mode_button_without_submodules_sends_nothing()
{
    sensor_fixture b;
    b.bring_up();
    b.section(1);
    b.child<QPushButton>("Sensor_ModeChange_Btn")->click();
    b.r.ticks(2);
    QCOMPARE(b.sent(6).size(), 0);
}

void tst_sensor_module::interface_page_by_widget()
{
    // Incremental, placeholder, BiSS-C: three rows, two pages.
    sensor_fixture b(0x0F01, {0x0100, 0x0107, 0x0102}, QByteArray(), 2);
    auto* rows = b.child<QComboBox>("Sensor_NewModeSel_CmbBx");
    auto* stack = b.child<QStackedWidget>("Sensor_OptionField_StcWdg");
    QCOMPARE(rows->count(), 3);
    QCOMPARE(rows->itemText(2), QStringLiteral("BiSS C"));
    QCOMPARE(stack->count(), 2);
    b.bring_up();
    b.section(1);
    QCOMPARE(stack->currentWidget(), dynamic_cast<QWidget*>(b.w->submodules[2]));
    QCOMPARE(b.child<QLabel>("Sensor_Mode_Txt")->text(), QStringLiteral("Текущий тип датчика: BiSS C"));

    rows->setCurrentIndex(1);
    b.child<QPushButton>("Sensor_ModeChange_Btn")->click();
    b.r.ticks(4);
    QCOMPARE(b.sent(6), QVector<QByteArray>{hex("01")});
    QCOMPARE(int(b.w->mode), 1);
    // The placeholder has no page: the BiSS-C page is neither shown nor enabled.
    auto* biss = dynamic_cast<QWidget*>(b.w->submodules[2]);
    QVERIFY(biss->isHidden() && !biss->isEnabled());
    QCOMPARE(b.child<QLabel>("Sensor_Mode_Txt")->text(), QStringLiteral("Текущий тип датчика: Неизвестный"));
}

void tst_sensor_module::position_reply_forwarded_to_submodule()
{
    // The BiSS submodule sees position replies: its busy wait ends on one.
    sensor_fixture b(0x0F01, {0x0102});
    b.dev().submodule_settings[0] = hex("15 02 01 43 00 00 00 00");
    b.dev().blobs["status"] = QByteArray("\x00\x00\x00\x00", 4);
    b.bring_up();
    auto* biss = dynamic_cast<__ktq_sm_sensor_biss_c::CKTQ_sm_sensor_biss_c*>(b.w->submodules[0]);
    QVERIFY(biss);
    biss->transfer_state = biss_transfer::READ_BUSY;
    biss->register_request[1] = 2;
    biss->busy_wait.start_sent(b.r.link.clock.stamp());   // the device took the start: it works now
    b.r.tick();
    QCOMPARE(biss->transfer_state, uint32_t(biss_transfer::READ_RESULT_WAIT));

    // A position reply of another length is neither taken nor forwarded.
    const int64_t before = b.w->position.coordinate;
    b.dev().blobs["coordinate2"] = le64(99);
    b.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& r : records)
            if (r.code == 21)
                r.data.chop(1);
    };
    b.r.ticks(2);
    QCOMPARE(qint64(b.w->position.coordinate), qint64(before));
    b.r.transport.rewrite = nullptr;
    b.r.ticks(2);
    QCOMPARE(qint64(b.w->position.coordinate), 99LL);
}

void tst_sensor_module::function_names()
{
    sensor_fixture b;
    QCOMPARE(b.w->get_input_function_name(0), QStringLiteral("Обнуление"));
    QCOMPARE(b.w->get_input_function_name(2), QStringLiteral("Сохранить текущую позицию"));
    QCOMPARE(b.w->get_input_function_name(3), QStringLiteral("Неизвестный"));
    QCOMPARE(b.w->get_input_function_name(200), QStringLiteral("Неизвестный"));
    QCOMPARE(b.w->get_output_function_name(1), QStringLiteral("Референтная метка не захвачена"));
    QCOMPARE(b.w->get_output_function_name(2), QStringLiteral("Неизвестный"));
}

QTEST_MAIN(tst_sensor_module)
#include "tst_sensor_module.moc"
