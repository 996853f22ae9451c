// The largest requests of a module beside other modules' answers in one
// shared packet: what does not fit a tick goes with the next one, and the
// operation still completes, through the real tick and the factory's pages.
#include "link/request_queue.h"
#include "module_rig.h"
#include "warning_guard.h"
#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_submodule_base.h"
#include "modules/comm/submodule_rs485_modbus_wnd.h"
#include "modules/motion/module_g_code_wnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtEndian>
#include <QtTest>

using __ktq_module::CKTQ_module_base;
using __ktq_sm_rs485_modbus::CKTQ_sm_rs485_modbus;
using __ktq_submodule::CKTQ_submodule_base;

namespace {
// A switched-on sensor asks its position on every tick, whichever page is shown.
void add_sensor(SimDevice& sim)
{
    const int i = sim.add_module(0x0F01, {0});
    sim.modules[i].settings = QByteArray(39, '\0');
    sim.modules[i].submodule_settings = {QByteArray(4, '\0')};
}

// The module's page is shown until it is switched on and has its settings (a
// container: its active submodule's).
bool bring_up(module_rig& r, int i)
{
    r.show(uint8_t(i));
    auto* m = dynamic_cast<CKTQ_module_base*>(r.module(i));
    for (int t = 0; t < 100 && m; ++t) {
        r.tick();
        auto* s = dynamic_cast<CKTQ_submodule_base*>(m->active_submodule());
        if (m->state == 0 && m->mode_known && !(s ? s->settings_fetch.needed : m->settings_fetch.needed))
            return true;
    }
    return false;
}

int records_of(const QByteArray& packet, uint8_t module, uint8_t code)
{
    int n = 0;
    for (const SimRequest& rec : parse_packet(packet))
        n += rec.module == module && rec.code == code;
    return n;
}

void add_rows()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("USB") << 249;
    QTest::newRow("TCP, RTU form") << 252;
    QTest::newRow("TCP, MBAP form") << 255;
}

QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}
} // namespace

class tst_shared_packet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }
    void largest_modbus_read_beside_other_answers_data() { add_rows(); }
    void largest_modbus_read_beside_other_answers();
    void directory_upload_beside_two_sensors_data() { add_rows(); }
    void directory_upload_beside_two_sensors();
    void command_given_twice_goes_twice_data() { add_rows(); }
    void command_given_twice_goes_twice();
};

// 116 registers read with auto-repeat (a 238-byte answer record) while a
// sensor is on and the operator asks the same submodule's settings again in
// the very tick whose packet asks the slave's reply: the reply waits for the
// next packet, every read succeeds, no answer is over the transport's limit
// (the stub and the device fail the test on one), and the repetition goes on.
void tst_shared_packet::largest_modbus_read_beside_other_answers()
{
    QFETCH(int, limit);
    module_rig r(limit);
    r.strict_answers = true;
    r.sim.add_system_module();
    add_sensor(r.sim);
    const int rs = r.sim.add_module(0x0A02, {0});
    r.sim.modules[rs].submodule_settings = {hex("00 F7 64 00 00 C2 01 00 04 00")};
    QVERIFY(r.discover());
    r.tabs.show();
    QVERIFY(bring_up(r, 1));
    QVERIFY(bring_up(r, rs));
    auto* modbus = dynamic_cast<submodule_rs485_modbus_wnd*>(
        dynamic_cast<CKTQ_module_base*>(r.module(rs))->active_submodule());
    QVERIFY(modbus);

    // The operator sets up the read on the page and ticks auto-update.
    auto* function = module_rig::child<QComboBox>(modbus, "Modbus_MasterFunc_CmbBx");
    function->setCurrentIndex(2);   // 03 holding registers
    auto type = [](QSpinBox* box, const char* text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(text));
    };
    type(module_rig::child<QSpinBox>(modbus, "Modbus_MasterAddres_SpnBx"), "1");
    type(module_rig::child<QSpinBox>(modbus, "Modbus_MasterRegAddr_SpnBx"), "100");
    auto* count = module_rig::child<QSpinBox>(modbus, "Modbus_MasterElNum_SpnBx");
    type(count, "116");
    QCOMPARE(count->value(), 116);
    r.ticks(8);
    QTest::mouseClick(module_rig::child<QCheckBox>(modbus, "Modbus_MasterAutoUpd_ChkBx"), Qt::LeftButton);
    QCOMPARE(int(modbus->auto_repeat), 1);
    QCOMPARE(int(modbus->request_count), 116);
    r.take_logs();
    r.sim.clear_log();

    auto* refresh = module_rig::child<QPushButton>(modbus, "Modbus_SettingsRefresh_Btn");
    int refreshed = 0;
    int fetches = 0;
    for (int t = 0; t < 200; ++t) {
        // "Обновить" before every other tick whose status answer leads to asking
        // the reply: both requests are queued in that tick.
        if (modbus->master_request_state == CKTQ_sm_rs485_modbus::MASTER_AWAIT_STATUS && fetches++ % 2 == 0) {
            QTest::mouseClick(refresh, Qt::LeftButton);
            ++refreshed;
        }
        r.tick();
    }
    QVERIFY(refreshed >= 5);

    // No packet asked the reply beside the settings: it went a tick later.
    int replies = 0;
    int carried = 0;
    for (int p = 0; p < r.sim.packets.size(); ++p) {
        const QByteArray& packet = r.sim.packets[p];
        replies += records_of(packet, uint8_t(rs), 64);
        QVERIFY(!(records_of(packet, uint8_t(rs), 64) && records_of(packet, uint8_t(rs), 9)));
        carried += records_of(packet, uint8_t(rs), 9) && p + 1 < r.sim.packets.size()
                   && records_of(r.sim.packets[p + 1], uint8_t(rs), 64);
    }
    QCOMPARE(carried, refreshed);
    QVERIFY2(replies >= 40, qPrintable(QString::number(replies)));
    QVERIFY(r.sim.dropped.isEmpty());
    const QStringList logs = r.take_logs();
    QVERIFY(!logs.join('\n').contains(QStringLiteral("во время операции обмена произошла ошибка")));
    QCOMPARE(logs.count(QStringLiteral("2 Modbus:  настройки подмодуля обновлены")), refreshed);
    QVERIFY(modbus->master_request_state != CKTQ_sm_rs485_modbus::MASTER_IDLE);
    QCOMPARE(int(modbus->result_code), int(CKTQ_sm_rs485_modbus::RESULT_SUCCESS));
    auto* table = module_rig::child<QTableWidget>(modbus, "Modbus_MasterElList_TblWdg");
    QCOMPARE(table->rowCount(), 116);
    QCOMPARE(table->item(0, 0)->text(), QString::number(0x1000 + 100));
    QCOMPARE(table->item(115, 0)->text(), QString::number(0x1000 + 215));

    // The sensor's position kept coming, held back a tick at a time at most.
    int in_a_row = 0;
    for (const QByteArray& packet : r.sim.packets) {
        in_a_row = records_of(packet, 1, 21) ? 0 : in_a_row + 1;
        QVERIFY(in_a_row <= 1);
    }
}

// A program set whose directory takes 232 bytes (29 programs) is uploaded
// while two sensors ask their positions on every tick: over USB the
// directory's record does not fit beside them and goes with the next packet.
// The upload completes within its bound, the sensors keep their pace, and
// the next upload starts and completes as well.
void tst_shared_packet::directory_upload_beside_two_sensors()
{
    QFETCH(int, limit);
    __ktq_m_gmachine::CKTQ_gmachine::settings_poll_counter = 0;
    __ktq_m_gmachine::CKTQ_gmachine::status_poll_counter = 0;
    module_rig r(limit);
    r.strict_answers = true;
    r.sim.add_system_module();
    add_sensor(r.sim);
    add_sensor(r.sim);
    const int gm = r.sim.add_module(0x0A07);
    SimModule& dev = r.sim.modules[gm];
    dev.blobs[QStringLiteral("memory_size")] = le32(32 * 256);
    dev.blobs[QStringLiteral("page_size")] = le32(256);
    dev.blobs[QStringLiteral("max_programs")] = QByteArray(1, char(29));
    QVERIFY(r.discover());
    r.tabs.show();
    QVERIFY(bring_up(r, 1));
    QVERIFY(bring_up(r, 2));
    QVERIFY(bring_up(r, gm));
    auto* page = dynamic_cast<module_g_code_wnd*>(r.module(gm));
    QVERIFY(page);
    QCOMPARE(int(page->max_programs), 29);
    r.tick();

    auto* write = module_rig::child<QPushButton>(page, "Gmachine_Program_Write_Btn");
    const QString done = QStringLiteral("2 Процессор g-кодов:  программы успешно записаны в память устройства");
    for (int upload = 0; upload < 2; ++upload) {
        r.take_logs();
        r.sim.clear_log();
        QTest::mouseClick(write, Qt::LeftButton);
        QCOMPARE(r.take_logs(), QStringList{QStringLiteral(
            "1 Процессор g-кодов:  запись кода программы в энергонезависимую память устройства...")});
        // 31 pages of two chunks, the directory and the validation, a record a tick.
        int ticks = 0;
        while (page->upload.active() && ticks < 300) {
            r.tick();
            ++ticks;
        }
        QVERIFY2(ticks < 200, qPrintable(QString::number(ticks)));
        const QStringList logs = r.take_logs();
        QVERIFY2(logs.contains(done), qPrintable(logs.join('\n')));
        for (const QString& l : logs)
            QVERIFY2(!l.startsWith(QLatin1String("3 ")), qPrintable(l));

        const QByteArray image(reinterpret_cast<const char*>(page->image.data()), 232);
        QCOMPARE(dev.blobs.value(QStringLiteral("directory")), image);
        QCOMPARE(r.sent(uint8_t(gm), 34).size(), 1);
        QVERIFY(r.sim.dropped.isEmpty());
        for (uint8_t sensor : {1, 2}) {
            int in_a_row = 0;
            for (const QByteArray& packet : r.sim.packets) {
                in_a_row = records_of(packet, sensor, 21) ? 0 : in_a_row + 1;
                QVERIFY(in_a_row <= 1);
            }
        }
    }
}

// The operator presses "Записать" on the math page three times: the second
// block does not fit beside the first and waits for the next packet, the
// third is given while the waiting copy leads that packet. Each press goes
// to the device, as given.
void tst_shared_packet::command_given_twice_goes_twice()
{
    QFETCH(int, limit);
    module_rig r(limit);
    r.strict_answers = true;
    r.sim.add_system_module();
    const int math = r.sim.add_module(0x0A0C);
    r.sim.modules[math].settings = QByteArray(232, '\0');
    QVERIFY(r.discover());
    r.tabs.show();
    QVERIFY(bring_up(r, math));
    r.ticks(5);
    r.take_logs();
    r.sim.clear_log();

    auto* write = module_rig::child<QPushButton>(dynamic_cast<QWidget*>(r.module(math)), "Mat_SettingsSave_Btn");
    QVERIFY(write->isEnabled());
    QTest::mouseClick(write, Qt::LeftButton);
    QTest::mouseClick(write, Qt::LeftButton);
    QCOMPARE(r.link.queue.carried_count(), 1);
    r.tick();
    QTest::mouseClick(write, Qt::LeftButton);
    r.ticks(4);

    QCOMPARE(r.sent(uint8_t(math), 8).size(), 3);
    const QStringList logs = r.take_logs();
    QCOMPARE(logs.count(QStringLiteral("0 Математический:  изменение настроек модуля...")), 3);
}

QTEST_MAIN(tst_shared_packet)
#include "tst_shared_packet.moc"
