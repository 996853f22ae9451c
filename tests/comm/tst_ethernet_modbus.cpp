/*
 * Checks the Ethernet submodule page in its two kinds, Modbus RTU and Modbus TCP, which share the
 * layout of a 22-byte settings block and an error counter. Some tests build a page or a bare
 * submodule and feed it replies by hand; the others run it in its container against the simulated
 * device, where a click makes a request and the ticks after it carry the request out and its
 * answer back. Code 9 reads the block, 10 writes it, 60 and 61 read and reset the error counter,
 * and 63 carries the global error counter.
 */
#include "comm_fixture.h"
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

// The 22 bytes in block order: address, gateway, mask, MAC, IP, port, relay flag. The port is
// stored low byte first, so 5A 00 is 90 here and F6 01 in the sample is 502; the address F7 is
// 247.
const QByteArray defaults = hex("F7 00000000 00000000 000000000000 00000000 5A00 00");
// address 5, gateway 192.168.0.1, mask 255.255.255.0, MAC 02:AB:CD:00:00:10, IP 192.168.0.10, port 502, relay 2
const QByteArray sample = hex("05 C0A80001 FFFFFF00 02ABCD000010 C0A8000A F601 02");

// The Ethernet container with the RTU (kind 0) or the TCP (kind 1) page active.
struct ethernet_fixture : comm_fixture
{
    // Stays null when the bring-up fails, so a test checks it with QVERIFY before touching the
    // page.
    CKTQ_sm_ethernet_modbus* w = nullptr;
    // Both submodules get the same block, so what a page shows does not depend on which one is
    // active; kind goes to the device as its mode.
    explicit ethernet_fixture(int kind, const QByteArray& block = sample)
        : comm_fixture(0x010A, {0x0100, 0x0101}, {block, block}, uint8_t(kind))
    {
        if (bring_up())
            w = sub<CKTQ_sm_ethernet_modbus>(kind);
        r.tick();
    }
    // The state class is not itself a widget: the dynamic_cast crosses over to the QWidget side of
    // the same page object, under which the named child is looked up.
    template <class T>
    T* c(const char* name) const { return module_rig::child<T>(dynamic_cast<QWidget*>(w), name); }
    // Builds the editor's object name: box("Port") looks for Ethernet_Settings_Port_SpnBx, and
    // box("MAC", 5) for Ethernet_Settings_MAC5_SpnBx. A negative index means the field has a
    // single editor.
    QSpinBox* box(const char* name, int i = -1) const
    {
        const QString n = i < 0 ? QStringLiteral("Ethernet_Settings_%1_SpnBx").arg(QLatin1String(name))
                                : QStringLiteral("Ethernet_Settings_%1%2_SpnBx").arg(QLatin1String(name)).arg(i);
        return c<QSpinBox>(qPrintable(n));
    }
};

} // namespace

// Qt Test runs these slots in the order they are declared, and each _data slot supplies the rows
// for its namesake. The order matters to the check of the RTU poll counter below.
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

// Builds a page with no device behind it. The link is declared before the page because the page is
// given its address: locals are destroyed in reverse order, so the page goes first.
void tst_ethernet_modbus::fresh_page()
{
    QFETCH(int, kind);
    link_context link;
    link.reset_tx();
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
        // The global error label still holds its placeholder here; its real text appears with the
        // first refresh_view.
        QCOMPARE(module_rig::child<QLabel>(page.get(), "Ethernet_FailCntr_Txt")->text(), QStringLiteral("TextLabel"));
    }
    QCOMPARE(bytes_of(m->settings, 22), defaults);
    m->refresh_view();
    QCOMPARE(module_rig::child<QSpinBox>(page.get(), "Ethernet_Settings_ModbusAddress_SpnBx")->value(), 247);
    QCOMPARE(module_rig::child<QSpinBox>(page.get(), "Ethernet_Settings_Port_SpnBx")->value(), 90);
    QCOMPARE(module_rig::child<QSpinBox>(page.get(), "Ethernet_Settings_MAC5_SpnBx")->value(), 0);
    // A check box in spite of its name, which ends like those of the spin boxes.
    QVERIFY(!module_rig::child<QCheckBox>(page.get(), "Ethernet_Settings_Retransmit_SpnBx")->isChecked());
    QCOMPARE(module_rig::child<QLabel>(page.get(), "Ethernet_ErrCntr_Txt")->text(), QStringLiteral("Количество ошибок: 0"));
    if (kind == 1)
        QCOMPARE(module_rig::child<QLabel>(page.get(), "Ethernet_FailCntr_Txt")->text(), QStringLiteral("Глобальных ошибок: 0"));
    // Filling the editors must not write back into the block. An editor that altered a value while
    // taking it would show up here.
    QCOMPARE(bytes_of(m->settings, 22), defaults);
}

void tst_ethernet_modbus::settings_requested_every_second_poll_data()
{
    // One byte short of the block's 22 and one byte over.
    QTest::addColumn<int>("length");
    QTest::newRow("21 bytes") << 21;
    QTest::newRow("23 bytes") << 23;
}

void tst_ethernet_modbus::settings_requested_every_second_poll()
{
    QFETCH(int, length);
    // The counter is a static of the class and outlives each submodule, so it is set back to start
    // from a known phase.
    CKTQ_sm_ethernet_modbus_tcp::settings_poll_counter = 0;
    submodule_fixture<CKTQ_sm_ethernet_modbus_tcp> f;
    QStringList polls;
    for (int t = 0; t < 4; ++t)
        polls << f.poll().join(QLatin1Char(' '));
    // On the counter's second poll; not again while its answer may still come.
    QCOMPARE(polls, (QStringList{"", "9:", "", ""}));
    // A reply of the wrong size is dropped whole: the block still holds its defaults, and the
    // fetch stays open.
    f.reply(9, QByteArray(length, '\x11'));
    QCOMPARE(bytes_of(f.w.settings, 22), defaults);
    // Of the wrong size: asked again a poll later, at the counter's next turn.
    polls.clear();
    for (int t = 0; t < 4; ++t)
        polls << f.poll().join(QLatin1Char(' '));
    QCOMPARE(polls, (QStringList{"", "9:", "", ""}));
    f.reply(9, sample);
    QCOMPARE(bytes_of(f.w.settings, 22), sample);
    // Four polls cover two of the counter's turns, so a fetch still open would have asked again by
    // now.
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
    ethernet_fixture f(kind);
    QVERIFY(f.w);
    QCOMPARE(f.box("Port")->value(), 502);
    QCOMPARE(f.box("ModbusAddress")->value(), 5);
    QCOMPARE(f.box("DeviceIP", 0)->value(), 192);
    QCOMPARE(f.box("DeviceIP", 3)->value(), 10);
    QCOMPARE(f.box("SubnetMask", 2)->value(), 255);
    QCOMPARE(f.box("GatewayIP", 3)->value(), 1);
    // Two hexadecimal digits a byte: 02:ab:cd:00:00:10.
    QStringList mac;
    // The MAC editors show hexadecimal text while value() stays a plain number, so the last byte
    // reads "10" and has the value 16.
    for (int i = 0; i < 6; ++i)
        mac << f.box("MAC", i)->text();
    QCOMPARE(mac.join(':'), QStringLiteral("02:ab:cd:00:00:10"));
    QCOMPARE(f.box("MAC", 5)->value(), 16);
    QVERIFY(f.c<QCheckBox>("Ethernet_Settings_Retransmit_SpnBx")->isChecked());
    QCOMPARE(bytes_of(f.w->settings, 22), sample);   // showing changes nothing
    QVERIFY(f.r.log_lines().contains(QStringLiteral("2 ") + f.w->get_name()
                                     + QStringLiteral(":  настройки подмодуля обновлены")));
}

void tst_ethernet_modbus::apply_sends_the_block_in_block_order()
{
    // Never read (the device does not answer code 9): the defaults go out.
    comm_fixture f(0x010A, {0x0100}, {defaults});
    // The fault has to be in place before discovery, or the block could be read before the click.
    f.r.sim.faults.add_line_fault(line_fault::unheard({9}));
    QVERIFY(f.r.discover());
    f.r.show(comm_index);
    f.r.ticks(4);
    auto* m = f.sub<submodule_ethernet_modbus_rtu_wnd>(0);
    QVERIFY(m);
    // The device holds the same default bytes, so the comparison of the sent block cannot tell a
    // read block from an unread one. This check does: the fetch is still open.
    QCOMPARE(int(m->settings_fetch.needed), 1);
    QTest::mouseClick(module_rig::child<QPushButton>(m, "Ethernet_Settings_Set_Btn"), Qt::LeftButton);
    f.r.tick();
    QCOMPARE(f.sent(10).last(), defaults);
}

void tst_ethernet_modbus::typed_edits()
{
    ethernet_fixture f(0);
    QVERIFY(f.w);
    QSpinBox* mac = f.box("MAC", 0);
    // Selecting the old text first makes the typed characters replace it instead of joining it.
    mac->setFocus();
    mac->selectAll();
    QTest::keyClicks(mac, "fe");
    // A byte typed as two digits, leading zero and all.
    QSpinBox* mac3 = f.box("MAC", 3);
    mac3->setFocus();
    mac3->selectAll();
    QTest::keyClicks(mac3, "0a");
    QCOMPARE(mac3->value(), 10);
    QSpinBox* port = f.box("Port");
    port->setFocus();
    port->selectAll();
    QTest::keyClicks(port, "8080");
    QSpinBox* ip = f.box("DeviceIP", 3);
    ip->setFocus();
    ip->selectAll();
    QTest::keyClicks(ip, "77");
    click_box(f.c<QCheckBox>("Ethernet_Settings_Retransmit_SpnBx"));
    f.r.tick();   // the edits survive the tick
    QTest::mouseClick(f.c<QPushButton>("Ethernet_Settings_Set_Btn"), Qt::LeftButton);
    f.r.tick();
    // Against the sample: MAC byte 0 went from 02 to FE and byte 3 from 00 to 0A, the last IP byte
    // is 77, or 4D, and port 8080 is 1F90, sent as 90 1F. The relay flag went from 02 to 00 with
    // the click on the checked box. The untouched bytes go back as they came.
    QCOMPARE(f.sent(10).last(), hex("05 C0A80001 FFFFFF00 FEABCD0A0010 C0A8004D 901F 00"));
    QCOMPARE(mac3->text(), QStringLiteral("0a"));
    f.r.tick();
    QVERIFY(f.r.log_lines().contains(QStringLiteral("2 Modbus RTU over TCP/IP:  настройки установлены")));
}

// An exception to the rule that showing changes nothing: a block with address 0 ends up as 1 both
// in the editor and in the stored settings.
void tst_ethernet_modbus::address_zero_comes_back_as_one()
{
    QByteArray block = sample;
    block[0] = 0;
    ethernet_fixture f(1, block);
    QVERIFY(f.w);
    QCOMPARE(f.box("ModbusAddress")->value(), 1);
    QCOMPARE(int(f.w->settings[0]), 1);
}

void tst_ethernet_modbus::error_counter_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("counter");   // as the device answers it
    QTest::addColumn<uint>("shown");
    QTest::newRow("RTU") << 0 << hex("07 00 00 00") << 7u;
    QTest::newRow("TCP") << 1 << hex("07 00 00 00") << 7u;
    // Low byte first this is EE6B2800, or 4000000000. It lies above the largest signed 32-bit
    // number, so a signed conversion on the way to the label would show a negative count.
    QTest::newRow("RTU, all 32 bits") << 0 << hex("00 28 6B EE") << 4000000000u;
    QTest::newRow("TCP, all 32 bits") << 1 << hex("00 28 6B EE") << 4000000000u;
}

void tst_ethernet_modbus::error_counter()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, counter);
    QFETCH(uint, shown);
    ethernet_fixture f(kind);
    QVERIFY(f.w);
    const QString name = f.w->get_name();
    const QString text = QStringLiteral("Количество ошибок: %1").arg(shown);
    f.device_module().blobs[QStringLiteral("error_counter")] = counter;
    // Empties the log of the bring-up's lines, because the comparison further down expects an
    // exact list.
    f.r.take_logs();
    QTest::mouseClick(f.c<QPushButton>("Ethernet_UpdErrCntr_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.c<QLabel>("Ethernet_ErrCntr_Txt")->text(), text);
    QTest::mouseClick(f.c<QPushButton>("Ethernet_ResetErrCntr_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    // Reset acknowledged; the shown count stays until it is read again.
    QCOMPARE(f.c<QLabel>("Ethernet_ErrCntr_Txt")->text(), text);
    // In the lines expected here a leading 0 goes with a request, 2 with a success and 3 with a
    // refusal.
    QCOMPARE(f.r.take_logs(), (QStringList{"0 " + name + ":  запрос выполнения команды...",
                                           "2 " + name + ":  значение счетчика ошибок обновлено",
                                           "0 " + name + ":  запрос выполнения команды...",
                                           "2 " + name + ":  счетчик ошибок сброшен"}));
    // Both are bare commands: no data byte rides along.
    QCOMPARE(f.sent(60), QVector<QByteArray>{QByteArray()});
    QCOMPARE(f.sent(61), QVector<QByteArray>{QByteArray()});
    f.r.sim.faults.refuse_codes = {61};
    QTest::mouseClick(f.c<QPushButton>("Ethernet_ResetErrCntr_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QVERIFY(f.r.take_logs().contains("3 " + name + ":  в сбросе счетчика ошибок отказано"));
    // The device now holds 9, which differs from both rows' counts, so a wrongly sized answer that
    // was taken in spite of its length would change ErrCntr.
    f.r.sim.faults.wrong_length_codes = {60};
    f.device_module().blobs[QStringLiteral("error_counter")] = hex("09 00 00 00");
    QTest::mouseClick(f.c<QPushButton>("Ethernet_UpdErrCntr_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.w->ErrCntr, shown);
}

// The count is two bytes, low byte first: 34 12 is 1234 hexadecimal, or 4660. The RTU submodule
// gives no sign of taking code 63, and the TCP one drops a reply of three bytes.
void tst_ethernet_modbus::global_errors_only_over_modbus_tcp()
{
    ethernet_fixture f(1);
    QVERIFY(f.w);
    f.device_module().blobs[QStringLiteral("fail_counter")] = hex("34 12");
    QTest::mouseClick(f.c<QPushButton>("pushButton"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.c<QLabel>("Ethernet_FailCntr_Txt")->text(), QStringLiteral("Глобальных ошибок: 4660"));
    QVERIFY(f.r.log_lines().contains(QStringLiteral("2 Modbus TCP/IP:  счетчик глобальных проблем обновлен")));

    submodule_fixture<CKTQ_sm_ethernet_modbus_rtu> rtu;
    rtu.reply(63, hex("34 12"));
    QVERIFY(rtu.logs().isEmpty());
    submodule_fixture<CKTQ_sm_ethernet_modbus_tcp> tcp;
    tcp.reply(63, hex("34 12 00"));
    QCOMPARE(int(tcp.w.FailCntr), 0);
}

// The moc output is included by hand because the Q_OBJECT class is declared in this source file
// and not in a header; without it the class's meta-object code would be missing at link time.
QTEST_MAIN(tst_ethernet_modbus)
#include "tst_ethernet_modbus.moc"
