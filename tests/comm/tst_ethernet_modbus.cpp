#include "comm_rig.h"
#include "warning_guard.h"

#include "modules/comm/module_ethernet_wnd.h"
#include "modules/comm/submodule_ethernet_modbus_rtu_wnd.h"
#include "modules/comm/submodule_ethernet_modbus_tcp_wnd.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

using namespace __ktq_sm_ethernet_modbus;
using __ktq_sm_ethernet_modbus_rtu::CKTQ_sm_ethernet_modbus_rtu;
using __ktq_sm_ethernet_modbus_tcp::CKTQ_sm_ethernet_modbus_tcp;

namespace {

const QByteArray defaults = hex("F7 00000000 00000000 000000000000 00000000 5A00 00");
// address 5, gateway 192.168.0.1, mask 255.255.255.0, MAC 02:AB:CD:00:00:10, IP 192.168.0.10, port 502, relay 2
const QByteArray sample = hex("05 C0A80001 FFFFFF00 02ABCD000010 C0A8000A F601 02");

struct eth_rig : comm_rig
{
    CKTQ_sm_ethernet_modbus* m = nullptr;
    QWidget* w = nullptr;
    explicit eth_rig(int kind, const QByteArray& block = sample)
        : comm_rig(0x010A, {0x0100, 0x0101}, {block, block}, uint8_t(kind))
    {
        if (bring_up()) {
            m = sub<CKTQ_sm_ethernet_modbus>(kind);
            w = dynamic_cast<QWidget*>(m);
        }
        tick();
    }
    template <class T>
    T* c(const char* name) const { return child<T>(w, name); }
    QSpinBox* box(const char* name, int i = -1) const
    {
        const QString n = i < 0 ? QStringLiteral("Ethernet_Settings_%1_SpnBx").arg(QLatin1String(name))
                                : QStringLiteral("Ethernet_Settings_%1%2_SpnBx").arg(QLatin1String(name)).arg(i);
        return child<QSpinBox>(w, qPrintable(n));
    }
};

} // namespace

class tst_ethernet_modbus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void fresh_page_data();
    void fresh_page();
    void settings_requested_every_second_poll_data();
    void settings_requested_every_second_poll();
    void reply_shown_data();
    void reply_shown();
    void apply_sends_the_block_in_block_order();
    void typed_edits();
    void address_zero_comes_back_as_one();
    void error_counter_data();
    void error_counter();
    void global_errors_only_over_modbus_tcp();
};

void tst_ethernet_modbus::fresh_page_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("RTU") << 0;
    QTest::newRow("TCP") << 1;
}

void tst_ethernet_modbus::fresh_page()
{
    QFETCH(int, kind);
    uint8_t tx[255] = {};
    link_context link;
    link.tx_packet.init(tx, 255, true);
    std::unique_ptr<QWidget> page;
    CKTQ_sm_ethernet_modbus* m;
    if (kind == 0) {
        auto* p = new submodule_ethernet_modbus_rtu_wnd(nullptr, 0x0100, &link, comm_index, nullptr);
        page.reset(p), m = p;
        QCOMPARE(m->get_name(), QStringLiteral("Modbus RTU over TCP/IP"));
    } else {
        auto* p = new submodule_ethernet_modbus_tcp_wnd(nullptr, 0x0101, &link, comm_index, nullptr);
        page.reset(p), m = p;
        QCOMPARE(m->get_name(), QStringLiteral("Modbus TCP/IP"));
        QCOMPARE(module_rig::child<QLabel>(page.get(), "Ethernet_FailCntr_Txt")->text(), QStringLiteral("TextLabel"));
    }
    QCOMPARE(bytes_of(m->settings, 22), defaults);
    m->refresh_view();
    QCOMPARE(module_rig::child<QSpinBox>(page.get(), "Ethernet_Settings_ModbusAddress_SpnBx")->value(), 247);
    QCOMPARE(module_rig::child<QSpinBox>(page.get(), "Ethernet_Settings_Port_SpnBx")->value(), 90);
    QCOMPARE(module_rig::child<QSpinBox>(page.get(), "Ethernet_Settings_MAC5_SpnBx")->value(), 0);
    QVERIFY(!module_rig::child<QCheckBox>(page.get(), "Ethernet_Settings_Retransmit_SpnBx")->isChecked());
    QCOMPARE(module_rig::child<QLabel>(page.get(), "Ethernet_ErrCntr_Txt")->text(), QStringLiteral("Количество ошибок: 0"));
    if (kind == 1)
        QCOMPARE(module_rig::child<QLabel>(page.get(), "Ethernet_FailCntr_Txt")->text(), QStringLiteral("Глобальных ошибок: 0"));
    QCOMPARE(bytes_of(m->settings, 22), defaults);
}

void tst_ethernet_modbus::settings_requested_every_second_poll_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("21 bytes") << 21;
    QTest::newRow("23 bytes") << 23;
}

void tst_ethernet_modbus::settings_requested_every_second_poll()
{
    QFETCH(int, length);
    CKTQ_sm_ethernet_modbus_tcp::settings_poll_counter = 0;
    object_fixture<CKTQ_sm_ethernet_modbus_tcp> f;
    QStringList polls;
    for (int t = 0; t < 4; ++t)
        polls << f.poll().join(QLatin1Char(' '));
    QCOMPARE(polls, (QStringList{"", "9:", "", "9:"}));
    f.reply(9, QByteArray(length, '\x11'));
    QCOMPARE(bytes_of(f.object.settings, 22), defaults);
    QCOMPARE(f.poll().join(QString()) + f.poll().join(QString()), QStringLiteral("9:"));
    f.reply(9, sample);
    QCOMPARE(bytes_of(f.object.settings, 22), sample);
    for (int t = 0; t < 4; ++t)
        QVERIFY(f.poll().isEmpty());
    // The RTU class keeps a counter of its own.
    QCOMPARE(CKTQ_sm_ethernet_modbus_rtu::settings_poll_counter, 0u);
}

void tst_ethernet_modbus::reply_shown_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("RTU") << 0;
    QTest::newRow("TCP") << 1;
}

void tst_ethernet_modbus::reply_shown()
{
    QFETCH(int, kind);
    eth_rig rig(kind);
    QVERIFY(rig.m);
    QCOMPARE(rig.box("Port")->value(), 502);
    QCOMPARE(rig.box("ModbusAddress")->value(), 5);
    QCOMPARE(rig.box("DeviceIP", 0)->value(), 192);
    QCOMPARE(rig.box("DeviceIP", 3)->value(), 10);
    QCOMPARE(rig.box("SubnetMask", 2)->value(), 255);
    QCOMPARE(rig.box("GatewayIP", 3)->value(), 1);
    QCOMPARE(rig.box("MAC", 1)->text(), QStringLiteral("ab"));
    QCOMPARE(rig.box("MAC", 5)->text(), QStringLiteral("10"));
    QCOMPARE(rig.box("MAC", 5)->value(), 16);
    QVERIFY(rig.c<QCheckBox>("Ethernet_Settings_Retransmit_SpnBx")->isChecked());
    QCOMPARE(bytes_of(rig.m->settings, 22), sample);   // showing changes nothing
    QVERIFY(rig.log_lines().contains(QStringLiteral("2 ") + rig.m->get_name()
                                     + QStringLiteral(":  настройки подмодуля обновлены")));
}

void tst_ethernet_modbus::apply_sends_the_block_in_block_order()
{
    // Never read (the device does not answer code 9): the defaults go out.
    comm_rig rig(0x010A, {0x0100}, {defaults});
    rig.sim.faults.no_reply_codes = {9};
    QVERIFY(rig.discover());
    rig.show(comm_index);
    rig.ticks(4);
    auto* m = rig.sub<submodule_ethernet_modbus_rtu_wnd>(0);
    QVERIFY(m);
    QCOMPARE(int(m->settings_needed), 1);
    QTest::mouseClick(module_rig::child<QPushButton>(m, "Ethernet_Settings_Set_Btn"), Qt::LeftButton);
    rig.tick();
    QCOMPARE(rig.sent(10).last(), defaults);
}

void tst_ethernet_modbus::typed_edits()
{
    eth_rig rig(0);
    QVERIFY(rig.m);
    QSpinBox* mac = rig.box("MAC", 0);
    mac->setFocus();
    mac->selectAll();
    QTest::keyClicks(mac, "fe");
    QSpinBox* port = rig.box("Port");
    port->setFocus();
    port->selectAll();
    QTest::keyClicks(port, "8080");
    QSpinBox* ip = rig.box("DeviceIP", 3);
    ip->setFocus();
    ip->selectAll();
    QTest::keyClicks(ip, "77");
    click_box(rig.c<QCheckBox>("Ethernet_Settings_Retransmit_SpnBx"));
    rig.tick();   // the edits survive the tick
    QTest::mouseClick(rig.c<QPushButton>("Ethernet_Settings_Set_Btn"), Qt::LeftButton);
    rig.tick();
    QCOMPARE(rig.sent(10).last(), hex("05 C0A80001 FFFFFF00 FEABCD000010 C0A8004D 901F 00"));
    rig.tick();
    QVERIFY(rig.log_lines().contains(QStringLiteral("2 Modbus RTU over TCP/IP:  настройки установлены")));
}

void tst_ethernet_modbus::address_zero_comes_back_as_one()
{
    QByteArray block = sample;
    block[0] = 0;
    eth_rig rig(1, block);
    QVERIFY(rig.m);
    QCOMPARE(rig.box("ModbusAddress")->value(), 1);
    QCOMPARE(int(rig.m->settings[0]), 1);
}

void tst_ethernet_modbus::error_counter_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("counter");   // as the device answers it
    QTest::addColumn<uint>("shown");
    QTest::newRow("RTU") << 0 << hex("07 00 00 00") << 7u;
    QTest::newRow("TCP") << 1 << hex("07 00 00 00") << 7u;
    QTest::newRow("RTU, all 32 bits") << 0 << hex("00 28 6B EE") << 4000000000u;
    QTest::newRow("TCP, all 32 bits") << 1 << hex("00 28 6B EE") << 4000000000u;
}

void tst_ethernet_modbus::error_counter()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, counter);
    QFETCH(uint, shown);
    eth_rig rig(kind);
    QVERIFY(rig.m);
    const QString name = rig.m->get_name();
    const QString text = QStringLiteral("Количество ошибок: %1").arg(shown);
    rig.device_module().blobs[QStringLiteral("error_counter")] = counter;
    rig.take_logs();
    QTest::mouseClick(rig.c<QPushButton>("Ethernet_UpdErrCntr_Btn"), Qt::LeftButton);
    rig.ticks(2);
    QCOMPARE(rig.c<QLabel>("Ethernet_ErrCntr_Txt")->text(), text);
    QTest::mouseClick(rig.c<QPushButton>("Ethernet_ResetErrCntr_Btn"), Qt::LeftButton);
    rig.ticks(2);
    // Reset acknowledged; the shown count stays until it is read again.
    QCOMPARE(rig.c<QLabel>("Ethernet_ErrCntr_Txt")->text(), text);
    QCOMPARE(rig.take_logs(), (QStringList{"0 " + name + ":  запрос выполнения команды...",
                                           "2 " + name + ":  значение счетчика ошибок обновлено",
                                           "0 " + name + ":  запрос выполнения команды...",
                                           "2 " + name + ":  счетчик ошибок сброшен"}));
    rig.sim.faults.refuse_codes = {61};
    QTest::mouseClick(rig.c<QPushButton>("Ethernet_ResetErrCntr_Btn"), Qt::LeftButton);
    rig.ticks(2);
    QVERIFY(rig.take_logs().contains("3 " + name + ":  в сбросе счетчика ошибок отказано"));
    rig.sim.faults.wrong_length_codes = {60};
    rig.device_module().blobs[QStringLiteral("error_counter")] = hex("09 00 00 00");
    QTest::mouseClick(rig.c<QPushButton>("Ethernet_UpdErrCntr_Btn"), Qt::LeftButton);
    rig.ticks(2);
    QCOMPARE(rig.m->ErrCntr, shown);
}

void tst_ethernet_modbus::global_errors_only_over_modbus_tcp()
{
    eth_rig rig(1);
    QVERIFY(rig.m);
    rig.device_module().blobs[QStringLiteral("fail_counter")] = hex("34 12");
    QTest::mouseClick(rig.c<QPushButton>("pushButton"), Qt::LeftButton);
    rig.ticks(2);
    QCOMPARE(rig.c<QLabel>("Ethernet_FailCntr_Txt")->text(), QStringLiteral("Глобальных ошибок: 4660"));
    QVERIFY(rig.log_lines().contains(QStringLiteral("2 Modbus TCP/IP:  счетчик глобальных проблем обновлен")));

    object_fixture<CKTQ_sm_ethernet_modbus_rtu> rtu;
    rtu.reply(63, hex("34 12"));
    QVERIFY(rtu.logs().isEmpty());
    object_fixture<CKTQ_sm_ethernet_modbus_tcp> tcp;
    tcp.reply(63, hex("34 12 00"));
    QCOMPARE(int(tcp.object.FailCntr), 0);
}

QTEST_MAIN(tst_ethernet_modbus)
#include "tst_ethernet_modbus.moc"
