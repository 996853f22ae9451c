// The whole device over a line that loses or delays answers, as a slow serial
// line, a gateway or a radio hop does, in RTU and MBAP form through the real
// frame splitter: discovery ends and every page loads, every item of a
// series lands in its place, every write and transfer ends with its success
// text, and "Загрузить" cuts no transfer short. First, the line faults
// themselves, as the device's answer packets carry them.
#include "framework/CKTQ_module_base.h"
#include "widgets/device_text.h"
#include "line_rig.h"
#include "operator_edit.h"
#include "modules/io/CKTQ_func_remap.h"
#include "modules/motion/module_telemetry_wnd.h"
#include "modules/motion/module_g_code_wnd.h"
#include "modules/panels/module_custom_dav320_04k_wnd.h"
#include "modules/panels/module_gui_dav740m_wnd.h"
#include "modules/sensor/module_sensor_wnd.h"
#include "SimTcpServer.h"
#include "warning_guard.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using __ktq_module::CKTQ_module_base;
using panel = __ktq_m_gui::CKTQ_gui_dav740m;
using wrench = __ktq_m_custom_dav320_04k::CKTQ_custom_dav320_04k;
using sensor = __ktq_m_sensor::CKTQ_sensor;
using gmachine = __ktq_m_gmachine::CKTQ_gmachine;

namespace {

// Answer packets at the 10 ms poll in 200 and 300 ms.
constexpr int packets_in_200_ms = 20;
constexpr int packets_in_300_ms = 30;

const char* const panel_name = "Графический интерфейс";
const char* const wrench_name = "ДАВ-320-04К";
const char* const sensor_name = "Преобразователь";
const char* const gcode_name = "Процессор g-кодов";
const char* const remap_name = "Функциональные сигналы";

// The 740M's first element text: long enough that the message after it
// starts in the second strings chunk and ends in the third.
QString long_text()
{
    QString t;
    for (int i = 0; i < 250; ++i)
        t += QChar(QLatin1Char(char('A' + i % 26)));
    return t;
}
const QString message_text = QStringLiteral("Сигнал");
constexpr int message_offset = 252;

// The 740M's block of the default layout (2 elements, 1 message, 6 keys):
// element 0 a text at offset 1, element 1 a line, the message at 252.
QByteArray panel_block()
{
    QByteArray b(15 + 13 * 2 + 2 + 6, '\0');
    for (int i = 0; i < 15; ++i)
        b[i] = char(i % 2);
    b[15] = 1;
    b[16] = char(panel::ELEMENT_TEXT);
    qToLittleEndian<quint16>(1, b.data() + 15 + 7);
    b[28] = 1;
    b[29] = char(panel::ELEMENT_LINE);
    b[28 + 6] = 100;
    b[41] = char(message_offset & 0xFF);
    b[42] = char(message_offset >> 8);
    for (int k = 0; k < 6; ++k)
        b[43 + k] = char(k + 4);
    return b;
}

// The strings area as the page packs it: each text after the one before,
// with its zero byte; zeros after the last.
QByteArray panel_strings()
{
    QByteArray s(1, '\0');
    s += encode_device_text(long_text());
    s += '\0';
    s += encode_device_text(message_text);
    s += '\0';
    return s.leftJustified(384, '\0');
}

// Key k of the wrench: its name and numbers of its own.
QByteArray wrench_key(int k)
{
    using namespace __ktq_m_custom_dav320_04k;
    QByteArray key(wrench::key_size, '\0');
    const QByteArray name = QByteArray("K") + QByteArray::number(k + 1);
    key.replace(AutoHKName, name.size(), name);
    auto put = [&](int at, int v) { qToLittleEndian<quint16>(quint16(v), key.data() + at); };
    put(HKA, 100 + k);
    put(HKB, 100);
    put(AutoHKMoment, 500 + k);
    for (int row = 0; row < wrench::moment_count; ++row)
        put(HKMomentList + 2 * row, 20 + 100 * k + row);
    put(AutoHKPressRev, 30 + k);
    put(HKPressRevCrit, 110 + k);
    put(HKMomentStopZone, k);
    return key;
}

// A wrench process block every editor of its page shows as it is (the
// controller's factory values).
QByteArray wrench_block()
{
    using namespace __ktq_m_custom_dav320_04k;
    QByteArray b(wrench::settings_size, '\0');
    auto put = [&](int at, int v) { qToLittleEndian<quint16>(quint16(v), b.data() + at); };
    put(CalMinPressReal, 58900);
    put(CalNomPressInp, 600);
    put(CalNomPressReal, 3000);
    b.replace(CalSpare, CalSpare - CalMinPressInp, b.mid(CalMinPressInp, CalSpare - CalMinPressInp));
    put(EmerMinSupplyV, 200);
    put(EmerMinRelayV, 200);
    put(EmerMinSensorV, 200);
    put(EmerMinSensorC, 15);
    put(AutoDirChangeDelay, 2);
    b[CyclesDefNum] = 10;
    put(ManDepPress, 300);
    put(NeutralPress, 2);
    put(ManMaxTemp, 60);
    put(ManOpTimeout, 20);
    b[ManEnaTempEm] = 1;
    b[Mode] = 1;
    b[UiLanguage] = 1;
    return b;
}

constexpr int table_points = 5;

// Correction point k: every coordinate and correction its own.
QByteArray table_point(int k)
{
    QByteArray p(16, '\0');
    qToLittleEndian<qint64>(1000 * k + 7, p.data());
    qToLittleEndian<qint64>(-(3 * k + 1), p.data() + 8);
    return p;
}

int module_of_kind(const module_rig& r, int kind)
{
    for (int i = 0; i < module_count(r); ++i)
        if ((r.module(i)->get_type() & 0xFF) == kind)
            return i;
    return -1;
}

int sim_module_of_kind(const SimDevice& sim, int kind, uint32_t custom_id = 0)
{
    for (int i = 0; i < sim.modules.size(); ++i)
        if ((sim.modules[i].type & 0xFF) == kind && sim.modules[i].custom_id == custom_id)
            return i;
    return -1;
}

// The whole device with texts in the 740M's strings, five keys in the
// wrench and five points in the sensor's correction table.
void fill_items(SimDevice& sim)
{
    SimModule& p = sim.modules[sim_module_of_kind(sim, 11)];
    p.settings = panel_block();
    p.blobs[QStringLiteral("strings")] = panel_strings();
    SimModule& w = sim.modules[sim_module_of_kind(sim, 13, 32041)];
    w.settings = wrench_block();
    for (int k = 0; k < wrench::key_count; ++k)
        w.blobs[QStringLiteral("key%1").arg(k)] = wrench_key(k);
    QByteArray table;
    for (int k = 0; k < table_points; ++k)
        table += table_point(k);
    sim.modules[sim_module_of_kind(sim, 1)].blobs[QStringLiteral("table")] = table;
}

// "level name:  text" lines of one owner at this level.
QStringList owner_lines(const QStringList& lines, int level, const QString& owner)
{
    return lines.filter(QRegularExpression(
        QStringLiteral("^%1 %2:  ").arg(level).arg(QRegularExpression::escape(owner))));
}

QString named(int level, const QString& owner, const QString& text)
{
    return QStringLiteral("%1 %2:  %3").arg(level).arg(owner, text);
}

QWidget* page_of(const module_rig& r, int i)
{
    return dynamic_cast<QWidget*>(r.module(i));
}

void click(QWidget* page, const char* button)
{
    auto* b = module_rig::child<QPushButton>(page, button);
    QVERIFY2(b->isEnabled(), button);
    QTest::mouseClick(b, Qt::LeftButton);
}

// A program file for the G-code page, typed into its path box.
QString program_file(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("p.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("G1 X10\nG1 Y20\nM30\n") < 0)
        qFatal("cannot write the program file");
    return path;
}

void type_path(QWidget* gcode_page, const QString& path)
{
    auto* edit = module_rig::child<QLineEdit>(gcode_page, "Gmachine_Program_Path_LnEdt");
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, path);
    edit->clearFocus();
}

// One write or transfer of a page whose every acknowledgement comes late.
struct slow_ack_row
{
    const char* name;
    const char* page;      // the module's name; empty: the RS-485 module
    const char* owner;     // whose name its texts carry
    const char* button;
    QVector<int> codes;    // its acknowledgements
    QStringList successes; // each once, the last one ends it
};

const QVector<slow_ack_row>& slow_ack_rows()
{
    static const QVector<slow_ack_row> rows{
        {"740M Установить", panel_name, panel_name, "GUI_Settings_Set_Btn", {8, 30},
         {QStringLiteral("настройки модуля изменены"), QStringLiteral("пользовательские строки записаны")}},
        {"wrench Применить", wrench_name, wrench_name, "Settings_Set_Btn", {8, 30},
         {QStringLiteral("настройки процесса изменены"), QStringLiteral("настройки гидроключа 1 изменены"),
          QStringLiteral("настройки гидроключа 2 изменены"), QStringLiteral("настройки гидроключа 3 изменены"),
          QStringLiteral("настройки гидроключа 4 изменены"), QStringLiteral("настройки гидроключа 5 изменены")}},
        {"Modbus master request", "", "Modbus", "Modbus_MasterReqSend_Btn", {63},
         {QStringLiteral("запрос одобрен"), QStringLiteral("операция обмена завершилась успешно")}},
        {"G-code upload", gcode_name, gcode_name, "Gmachine_Program_Write_Btn", {36, 37, 34, 38},
         {QStringLiteral("структура программ успешно записана"),
          QStringLiteral("программы успешно записаны в память устройства")}},
        {"remap record write", remap_name, remap_name, "Remap_Settings_set_Btn", {28, 29},
         {QStringLiteral("настройки выходного сигнала 21 записаны"), QStringLiteral("настройки модуля изменены")}},
    };
    return rows;
}

// The answers of one packet, "module/code:first data byte" each.
QString answers_of(const QByteArray& packet)
{
    if (packet.isEmpty())
        return QStringLiteral("lost");
    QStringList out;
    for (const SimRequest& r : parse_packet(packet))
        out << QStringLiteral("%1/%2:%3").arg(r.module).arg(r.code).arg(r.data.isEmpty() ? -1 : uint8_t(r.data[0]));
    return out.join(QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(QVector<line_fault>)

class tst_line_faults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }
    void line_faults_edit_answer_packets_data();
    void line_faults_edit_answer_packets();
    void line_faults_behind_tcp();
    void periodic_loss_from_the_first_frame_data();
    void periodic_loss_from_the_first_frame();
    void late_reads_land_in_their_place_data();
    void late_reads_land_in_their_place();
    void late_acknowledgements_end_every_transfer_data();
    void late_acknowledgements_end_every_transfer();
    void load_from_memory_during_an_upload_data();
    void load_from_memory_during_an_upload();
    void every_answer_at_the_end_of_its_time_data();
    void every_answer_at_the_end_of_its_time();

private:
    void check_strings(line_rig& f);
    void check_keys(line_rig& f);
    void check_table(line_rig& f);
    void check_telemetry(line_rig& f);
};

void tst_line_faults::line_faults_edit_answer_packets_data()
{
    QTest::addColumn<QVector<line_fault>>("faults");
    QTest::addColumn<int>("release_after");   // packets before the first fault's release; 0: none
    QTest::addColumn<QStringList>("answers");
    const int any = line_fault::any;
    QTest::newRow("lost, by module and code")
        << QVector<line_fault>{{0, 3, line_mode::lost}} << 0
        << QStringList{"1/5:0", "1/5:0", "1/5:0", "1/5:0"};
    QTest::newRow("lost twice, then as sent")
        << QVector<line_fault>{{0, 3, line_mode::lost, 0, 2}} << 0
        << QStringList{"1/5:0", "1/5:0", "0/3:3 1/5:0", "0/3:4 1/5:0"};
    QTest::newRow("lost, then brought late")
        << QVector<line_fault>{{0, 3, line_mode::lost}} << 2
        << QStringList{"1/5:0", "1/5:0", "0/3:3 1/5:0 0/3:1 0/3:2", "0/3:4 1/5:0"};
    // The line keeps its packets' order: a late answer holds its whole packet,
    // and every packet after it comes behind it.
    QTest::newRow("two packets late")
        << QVector<line_fault>{{0, 3, line_mode::late, 2}} << 0
        << QStringList{"lost", "lost", "0/3:1 1/5:0", "0/3:2 1/5:0"};
    QTest::newRow("one answer late: those behind it come with it")
        << QVector<line_fault>{{0, 3, line_mode::late, 2, 1}} << 0
        << QStringList{"lost", "lost", "0/3:1 1/5:0 | 0/3:2 1/5:0 | 0/3:3 1/5:0", "0/3:4 1/5:0"};
    QTest::newRow("doubled, every code of the module")
        << QVector<line_fault>{{1, any, line_mode::doubled}} << 0
        << QStringList{"0/3:1 1/5:0 1/5:0", "0/3:2 1/5:0 1/5:0", "0/3:3 1/5:0 1/5:0", "0/3:4 1/5:0 1/5:0"};
    QTest::newRow("every 3rd packet lost")
        << QVector<line_fault>{{any, any, line_mode::every_nth_lost, 3}} << 0
        << QStringList{"0/3:1 1/5:0", "0/3:2 1/5:0", "lost", "0/3:4 1/5:0"};
    QTest::newRow("every 2nd packet that carries it lost, once")
        << QVector<line_fault>{{1, 5, line_mode::every_nth_lost, 2, 1}} << 0
        << QStringList{"0/3:1 1/5:0", "lost", "0/3:3 1/5:0", "0/3:4 1/5:0"};
    QTest::newRow("late, then doubled")
        << QVector<line_fault>{{0, 3, line_mode::late, 1}, {0, 3, line_mode::doubled}} << 0
        << QStringList{"lost", "0/3:1 0/3:1 1/5:0", "0/3:2 0/3:2 1/5:0", "0/3:3 0/3:3 1/5:0"};
    QTest::newRow("doubled, then late: both copies late")
        << QVector<line_fault>{{0, 3, line_mode::doubled}, {0, 3, line_mode::late, 1}} << 0
        << QStringList{"lost", "0/3:1 0/3:1 1/5:0", "0/3:2 0/3:2 1/5:0", "0/3:3 0/3:3 1/5:0"};
    QTest::newRow("every 2nd packet lost, and one answer lost beside it")
        << QVector<line_fault>{{any, any, line_mode::every_nth_lost, 2}, {1, 5, line_mode::lost}} << 0
        << QStringList{"0/3:1", "lost", "0/3:3", "lost"};
}

// Each packet asks for module 0's state (the packet's number) and module 1's
// mode: the faults, one after the other, edit what the device answers.
void tst_line_faults::line_faults_edit_answer_packets()
{
    QFETCH(QVector<line_fault>, faults);
    QFETCH(int, release_after);
    QFETCH(QStringList, answers);
    SimDevice dev;
    dev.add_system_module();
    dev.add_module(0x0103);
    QVector<int> ids;
    for (const line_fault& f : faults)
        ids << dev.faults.add_line_fault(f);
    QStringList got;
    for (int n = 1; n <= answers.size(); ++n) {
        if (n == release_after + 1 && release_after > 0)
            dev.faults.release_line_fault(ids.first());
        dev.modules[0].state = uint8_t(n);
        // What reaches the tool after this send: none, one answer packet,
        // or several together (a held one and those behind it).
        QStringList came;
        for (const QByteArray& packet : dev.answer_packets(hex("02 03 00 03 03 01 05")))
            came << answers_of(packet);
        got << (came.isEmpty() ? QStringLiteral("lost") : came.join(QStringLiteral(" | ")));
    }
    QCOMPARE(got, answers);
}

// The faults are the device's: a client on TCP gets the doubled answer and
// nothing for a lost packet, as over the stub.
void tst_line_faults::line_faults_behind_tcp()
{
    SimDevice dev;
    dev.add_system_module();
    SimTcpServer server(&dev, SimFraming::RTU);
    QVERIFY(server.listen());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY(client.waitForConnected(5000));
    dev.faults.add_line_fault({0, 3, line_mode::doubled});
    dev.faults.add_line_fault({line_fault::any, line_fault::any, line_mode::every_nth_lost, 2});
    QSignalSpy handled(&dev, &SimDevice::packet_answered);
    for (int n = 1; n <= 4; ++n) {
        client.write(sim_frame::rtu(1, hex("01 03 00 03")));
        QTRY_COMPARE_WITH_TIMEOUT(handled.size(), n, 5000);
    }
    const QByteArray frame = sim_frame::rtu(1, hex("02 04 00 03 00 04 00 03 00"));
    QTRY_COMPARE_WITH_TIMEOUT(client.bytesAvailable(), qint64(2 * frame.size()), 5000);
    QCOMPARE(client.readAll(), frame + frame);
    QCOMPARE(handled.at(1).at(1).toByteArray(), QByteArray());
}

void tst_line_faults::periodic_loss_from_the_first_frame_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::addColumn<int>("period");
    for (int period : {11, 4}) {
        QTest::addRow("RTU, every %dth answer lost", period) << modbus_tunnel::form_t::RTU << period;
        QTest::addRow("MBAP, every %dth answer lost", period) << modbus_tunnel::form_t::MBAP << period;
    }
}

// Every n-th answer packet lost from the moment of connecting: discovery
// ends, and every page loads, its own reads after its block too, without one
// failure text.
void tst_line_faults::periodic_loss_from_the_first_frame()
{
    QFETCH(modbus_tunnel::form_t, form);
    QFETCH(int, period);
    line_rig f(form);
    fill_items(f.r.sim);
    const int loss = f.r.sim.faults.add_line_fault(
        {line_fault::any, line_fault::any, line_mode::every_nth_lost, period});
    QVERIFY(f.start());
    module_rig& r = f.r;
    QCOMPARE(module_count(r), f.r.sim.modules.size());
    for (int i = 0; i < module_count(r); ++i) {
        r.show(uint8_t(i));
        QVERIFY2(r.tick_until([&] { return loaded(r, i); }, 1500), qPrintable(not_loaded(r, i)));
        // The page's own reads after its block (strings, keys, tables, channels).
        r.ticks(300);
    }
    const QStringList logs = r.take_logs();
    // Discovery's own re-asks ("Не удалось получить информацию о модуле …")
    // are expected; no page gives up.
    QVERIFY2(logs.filter(QStringLiteral("не удалось")).isEmpty(), qPrintable(logs.join('\n')));
    QVERIFY(r.sim.faults.line_taken(loss) > 100);
}

void tst_line_faults::late_reads_land_in_their_place_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::addColumn<QString>("series");
    for (const char* series : {"740M strings", "wrench keys", "correction table"}) {
        QTest::addRow("RTU, %s", series) << modbus_tunnel::form_t::RTU << QString::fromLatin1(series);
        QTest::addRow("MBAP, %s", series) << modbus_tunnel::form_t::MBAP << QString::fromLatin1(series);
    }
}

// The reads of the 740M's strings chunks, the wrench's keys and the sensor's
// correction points, each item after the other with one code, answered
// 200 ms late from the first frame on: every item lands in its place, and
// the page written back unchanged changes nothing on the device.
void tst_line_faults::late_reads_land_in_their_place()
{
    QFETCH(modbus_tunnel::form_t, form);
    QFETCH(QString, series);
    line_rig f(form);
    SimDevice& sim = f.r.sim;
    fill_items(sim);
    const int late[][2] = {{sim_module_of_kind(sim, 11), 31},
                           {sim_module_of_kind(sim, 13, 32041), 31},
                           {sim_module_of_kind(sim, 1), 51}};
    for (const auto& l : late)
        sim.faults.add_line_fault({l[0], l[1], line_mode::late, packets_in_200_ms});
    QVERIFY(f.start());
    if (series == QLatin1String("740M strings"))
        check_strings(f);
    else if (series == QLatin1String("wrench keys"))
        check_keys(f);
    else
        check_table(f);
}

void tst_line_faults::check_strings(line_rig& f)
{
    module_rig& r = f.r;
    const int i = module_named(r, QString::fromUtf8(panel_name));
    QVERIFY(i > 0);
    auto* p = dynamic_cast<module_gui_dav740m_wnd*>(r.module(i));
    QVERIFY(p);
    const QByteArray block = r.sim.modules[i].settings;
    const QByteArray strings = r.sim.modules[i].blobs.value(QStringLiteral("strings"));
    r.show(uint8_t(i));
    QVERIFY2(r.tick_until([&] { return loaded(r, i) && p->strings_received && p->transfer_idle(); },
                        1500),
             qPrintable(not_loaded(r, i)));
    r.ticks(5);
    QCOMPARE(r.sent(uint8_t(i), 31).size() >= 3, true);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(p->user_strings.data()), int(p->user_strings.size())),
             strings);
    QCOMPARE(p->element_texts.value(0), long_text());
    QCOMPARE(p->message_texts, QStringList{message_text});

    // "Установить" on the page as it was read.
    const QString name = QString::fromUtf8(panel_name);
    r.take_logs();
    click(page_of(r, i), "GUI_Settings_Set_Btn");
    const QString written = named(2, name, QStringLiteral("пользовательские строки записаны"));
    QVERIFY(r.tick_until([&] { return r.log_lines().contains(written) || !owner_lines(r.log_lines(), 3, name).isEmpty(); },
                       1500));
    const QStringList logs = r.take_logs();
    QVERIFY2(owner_lines(logs, 3, name).isEmpty(), qPrintable(logs.join('\n')));
    QCOMPARE(r.sim.modules[i].settings, block);
    QCOMPARE(r.sim.modules[i].blobs.value(QStringLiteral("strings")), strings);
}

void tst_line_faults::check_keys(line_rig& f)
{
    module_rig& r = f.r;
    const QString name = QString::fromUtf8(wrench_name);
    const int i = module_named(r, name);
    QVERIFY(i > 0);
    auto* w = dynamic_cast<wrench*>(r.module(i));
    QVERIFY(w);
    const QByteArray block = r.sim.modules[i].settings;
    r.show(uint8_t(i));
    QVERIFY2(r.tick_until([&] { return loaded(r, i) && w->transfer_idle(); }, 1500),
             qPrintable(not_loaded(r, i)));
    r.ticks(5);
    for (int k = 0; k < wrench::key_count; ++k) {
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(w->keys[k]), wrench::key_size), wrench_key(k));
        QCOMPARE(w->key_names[k], QStringLiteral("K%1").arg(k + 1));
    }

    // "Применить" on the page as it was read.
    r.take_logs();
    click(page_of(r, i), "Settings_Set_Btn");
    const QString last = named(2, name, QStringLiteral("настройки гидроключа 5 изменены"));
    QVERIFY(r.tick_until([&] { return r.log_lines().contains(last) || !owner_lines(r.log_lines(), 3, name).isEmpty(); },
                       1500));
    const QStringList logs = r.take_logs();
    QVERIFY2(owner_lines(logs, 3, name).isEmpty(), qPrintable(logs.join('\n')));
    QCOMPARE(r.sim.modules[i].settings, block);
    for (int k = 0; k < wrench::key_count; ++k)
        QCOMPARE(r.sim.modules[i].blobs.value(QStringLiteral("key%1").arg(k)), wrench_key(k));
}

void tst_line_faults::check_table(line_rig& f)
{
    module_rig& r = f.r;
    const int i = module_named(r, QString::fromUtf8(sensor_name));
    QVERIFY(i > 0);
    auto* s = dynamic_cast<sensor*>(r.module(i));
    QVERIFY(s);
    r.show(uint8_t(i));
    QVERIFY2(r.tick_until([&] {
                 return loaded(r, i) && s->table_reads.code() == 0 && s->correction_table.size() == table_points;
             }, 1500),
             qPrintable(not_loaded(r, i)));
    // The section "коррекция" (the third) of the page, picked as the operator does.
    auto* section = module_rig::child<QComboBox>(page_of(r, i), "Sensor_SettingsMode_CmbBx");
    enter_value(section, QStringLiteral("2"));
    QCOMPARE(section->currentText(), QStringLiteral("коррекция"));
    r.ticks(5);
    auto* table = module_rig::child<QTableWidget>(page_of(r, i), "Sensor_Correction_TblWdg");
    QCOMPARE(table->rowCount(), table_points);
    for (int k = 0; k < table_points; ++k) {
        const QByteArray p = table_point(k);
        const QString coordinate = QString::number(qFromLittleEndian<qint64>(p.constData()));
        const QString correction = QString::number(qFromLittleEndian<qint64>(p.constData() + 8));
        QVERIFY(table->item(k, 0) && table->item(k, 1));
        QCOMPARE(table->item(k, 0)->text() + QLatin1Char(' ') + table->item(k, 1)->text(),
                 coordinate + QLatin1Char(' ') + correction);
    }
    const QStringList logs = r.take_logs();
    QVERIFY2(logs.filter(QStringLiteral("не удалось")).isEmpty(), qPrintable(logs.join('\n')));
}

void tst_line_faults::check_telemetry(line_rig& f)
{
    module_rig& r = f.r;
    int i = 0;
    module_telemetry_wnd* t = nullptr;
    while (i < module_count(r) && !(t = dynamic_cast<module_telemetry_wnd*>(r.module(i))))
        ++i;
    QVERIFY(t);
    r.show(uint8_t(i));
    QVERIFY2(r.tick_until([&] { return loaded(r, i); }, 1500), qPrintable(not_loaded(r, i)));
    QCOMPARE(int(t->channel_count), 2);
    // Each value under its own channel, whenever it is looked at.
    for (int round = 0; round < 12; ++round) {
        r.ticks(25);
        QVERIFY(t->channel_values[0] == 0 || t->channel_values[0] == 1234);
        QVERIFY(t->channel_values[1] == 0 || t->channel_values[1] == 1000);
    }
    QCOMPARE(t->channel_values[0], 1234);
    QCOMPARE(t->channel_values[1], 1000);
}

void tst_line_faults::every_answer_at_the_end_of_its_time_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::addColumn<bool>("hid");
    QTest::newRow("USB") << modbus_tunnel::form_t::RTU << true;
    QTest::newRow("RTU over TCP") << modbus_tunnel::form_t::RTU << false;
    QTest::newRow("MBAP") << modbus_tunnel::form_t::MBAP << false;
}

// Every answer 490 ms late, inside the 500 ms an answer may take, from the
// first frame on: discovery makes what it makes on a clean line, every page
// loads, every item of a series is the device's (the 740M's strings, the
// wrench's keys, the correction points, the telemetry values), an unchanged
// write-back keeps every block and key as it was, and nothing says an
// answer did not come or the link was lost.
void tst_line_faults::every_answer_at_the_end_of_its_time()
{
    QFETCH(modbus_tunnel::form_t, form);
    QFETCH(bool, hid);
    module_rig clean;
    build_full_device(clean.sim);
    fill_items(clean.sim);
    QVERIFY(clean.discover());

    line_rig f(form, hid);
    // Over TCP (both forms): a whole answer packet arrives at once, so its
    // 490 ms are its time, not the serial line's bytes behind it.
    f.line.bytes_per_tick = 1 << 20;
    fill_items(f.r.sim);
    const int late = f.r.sim.faults.add_line_fault({line_fault::any, line_fault::any, line_mode::late, 49});
    QVERIFY(f.start(8000));
    QVERIFY(f.r.sim.faults.line_taken(late) > 100);
    QCOMPARE(structure(f.r), structure(clean));
    for (int i = 0; i < module_count(f.r); ++i) {
        f.r.show(uint8_t(i));
        QVERIFY2(tick_until_loaded(f.r, i, 1500), qPrintable(not_loaded(f.r, i)));
    }
    QStringList logs = f.r.take_logs();
    check_strings(f);
    check_keys(f);
    check_table(f);
    check_telemetry(f);
    logs += f.r.take_logs();
    for (const char* never : {"Повторная попытка", "Соединение потеряно", "нет ответа", "не удалось"})
        QVERIFY2(logs.filter(QString::fromUtf8(never)).isEmpty(), qPrintable(logs.join('\n')));
    qInfo("%d answer packets held 490 ms", f.r.sim.faults.line_taken(late));
}

void tst_line_faults::late_acknowledgements_end_every_transfer_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::addColumn<int>("row");
    for (int k = 0; k < slow_ack_rows().size(); ++k) {
        QTest::addRow("RTU, %s", slow_ack_rows()[k].name) << modbus_tunnel::form_t::RTU << k;
        QTest::addRow("MBAP, %s", slow_ack_rows()[k].name) << modbus_tunnel::form_t::MBAP << k;
    }
}

// Every acknowledgement of one write or transfer comes 300 ms late (the
// device did everything it was asked): it ends with each of its success
// texts once and no failure, and nothing is left on the line.
void tst_line_faults::late_acknowledgements_end_every_transfer()
{
    QFETCH(modbus_tunnel::form_t, form);
    QFETCH(int, row);
    const slow_ack_row& a = slow_ack_rows()[row];
    line_rig f(form);
    module_rig& r = f.r;
    fill_items(r.sim);
    // Remap tables too large for one packet go record by record.
    r.sim.modules[sim_module_of_kind(r.sim, 5)].blobs[QStringLiteral("counts")] = QByteArray("\x2e\x16\x00", 3);
    QVERIFY(f.start());
    const QString owner = QString::fromUtf8(a.owner);
    const int i = *a.page ? module_named(r, QString::fromUtf8(a.page)) : module_of_kind(r, 2);
    QVERIFY(i > 0);
    r.show(uint8_t(i));
    QVERIFY2(r.tick_until([&] { return loaded(r, i); }, 1500), qPrintable(not_loaded(r, i)));
    r.ticks(300);
    QTemporaryDir dir;
    if (QLatin1String(a.button) == QLatin1String("Gmachine_Program_Write_Btn"))
        type_path(page_of(r, i), program_file(dir));
    QVector<int> faults;
    for (int code : a.codes)
        faults << r.sim.faults.add_line_fault({i, code, line_mode::late, packets_in_300_ms});
    r.take_logs();
    click(page_of(r, i), a.button);
    const QString last = named(2, owner, a.successes.last());
    QVERIFY(r.tick_until([&] { return r.log_lines().contains(last) || !owner_lines(r.log_lines(), 3, owner).isEmpty(); },
                       5000));
    r.ticks(packets_in_300_ms + 10);
    const QStringList logs = r.take_logs();
    QVERIFY2(owner_lines(logs, 3, owner).isEmpty(), qPrintable(logs.join('\n')));
    for (const QString& s : a.successes)
        QVERIFY2(logs.count(named(2, owner, s)) == 1, qPrintable(s + QLatin1String("\n") + logs.join('\n')));
    int late = 0;
    for (int id : faults) {
        QVERIFY(r.sim.faults.line_taken(id) > 0);
        late += r.sim.faults.line_held(id);
    }
    QCOMPARE(late, 0);
}

void tst_line_faults::load_from_memory_during_an_upload_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::newRow("RTU") << modbus_tunnel::form_t::RTU;
    QTest::newRow("MBAP") << modbus_tunnel::form_t::MBAP;
}

// "Загрузить" while a G-code upload of 127 pages is under way: the upload
// goes on to its end, its page's settings are fetched after it, no structure
// is read again, and every page fetches its settings once, when shown.
void tst_line_faults::load_from_memory_during_an_upload()
{
    QFETCH(modbus_tunnel::form_t, form);
    line_rig f(form);
    module_rig& r = f.r;
    fill_items(r.sim);
    const int pages = 128;
    QByteArray memory(4, '\0');
    qToLittleEndian<quint32>(quint32(pages * 128), memory.data());
    r.sim.modules[sim_module_of_kind(r.sim, 7)].blobs[QStringLiteral("memory_size")] = memory;
    QVERIFY(f.start());

    const QString gname = QString::fromUtf8(gcode_name);
    const int g = module_named(r, gname);
    QVERIFY(g > 0);
    auto* gm = dynamic_cast<gmachine*>(r.module(g));
    r.show(uint8_t(g));
    QVERIFY2(r.tick_until([&] { return loaded(r, g) && gm->geometry_known(); }, 1500), qPrintable(not_loaded(r, g)));
    QTemporaryDir dir;
    type_path(page_of(r, g), program_file(dir));
    click(page_of(r, g), "Gmachine_Program_Write_Btn");
    QVERIFY(r.tick_until([&] { return r.sim.count_requests(uint8_t(g), 37) >= 10; }, 200));

    // "Загрузить" on the system page, the upload under way.
    r.show(0);
    r.ticks(3);
    QVERIFY(gm->upload.active());
    QVector<int> fetched;
    for (int i = 0; i < module_count(r); ++i)
        fetched << r.sim.count_requests(uint8_t(i), 7) + r.sim.count_requests(uint8_t(i), 9);
    const int structure_reads = r.sim.count_requests(uint8_t(g), 26) + r.sim.count_requests(uint8_t(g), 27)
        + r.sim.count_requests(uint8_t(g), 28);
    r.take_logs();
    click(page_of(r, 0), "System_Setting_Load_Btn");
    const QString loaded_text = named(2, QStringLiteral("Системный"),
                                      QStringLiteral("настройки успешно загружены из памяти устройства"));
    QVERIFY(r.tick_until([&] { return r.log_lines().contains(loaded_text); }, 60));

    // Every page shown once afterwards, the G-code page among them.
    for (int i = 1; i < module_count(r); ++i) {
        r.show(uint8_t(i));
        QVERIFY2(r.tick_until([&] { return loaded(r, i); }, 1500), qPrintable(not_loaded(r, i)));
        r.ticks(20);
    }
    const QString done = named(2, gname, QStringLiteral("программы успешно записаны в память устройства"));
    QVERIFY(r.tick_until([&] { return r.log_lines().contains(done); }, 3000));
    r.show(uint8_t(g));
    QVERIFY2(r.tick_until([&] { return loaded(r, g); }, 1500), qPrintable(not_loaded(r, g)));
    r.ticks(30);

    const QStringList logs = r.take_logs();
    QVERIFY2(logs.filter(QStringLiteral("не удалось")).isEmpty(), qPrintable(logs.join('\n')));
    QCOMPARE(logs.count(done), 1);
    const QByteArray written = r.sim.modules[g].blobs.value(QStringLiteral("pages_written"));
    for (int p = 1; p < pages; ++p)
        QVERIFY2(written.contains(char(p)), qPrintable(QStringLiteral("page %1 not written").arg(p)));
    QCOMPARE(r.sim.count_requests(uint8_t(g), 26) + r.sim.count_requests(uint8_t(g), 27)
                 + r.sim.count_requests(uint8_t(g), 28),
             structure_reads);
    // The G-code page's settings come after the upload's last step.
    int validated = -1, fetched_after = -1;
    for (int q = 0; q < r.sim.requests.size(); ++q) {
        const SimRequest& req = r.sim.requests[q];
        if (req.module == g && req.code == 38)
            validated = q;
        if (req.module == g && req.code == 7)
            fetched_after = q;
    }
    QVERIFY(validated >= 0);
    QVERIFY2(fetched_after > validated, "the G-code page's settings were not fetched after the upload");
    // Every page that fetches settings did so once since "Загрузить".
    for (int i = 0; i < module_count(r); ++i) {
        const SimModule& m = r.sim.modules[i];
        const bool fetches = !m.settings.isEmpty() || !m.submodule_settings.isEmpty();
        const int since = r.sim.count_requests(uint8_t(i), 7) + r.sim.count_requests(uint8_t(i), 9) - fetched[i];
        const int blocks = (m.settings.isEmpty() ? 0 : 1) + (m.submodule_settings.isEmpty() ? 0 : 1);
        if (fetches)
            QVERIFY2(since == blocks, qPrintable(QStringLiteral("%1: %2 fetches").arg(r.module(i)->get_name()).arg(since)));
    }
}

QTEST_MAIN(tst_line_faults)
#include "tst_line_faults.moc"
