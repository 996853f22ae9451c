// The link comes back by itself: the main window, its own poll timer running,
// over the real TCP transport and the test hidapi, while the device's far end
// goes away and returns.
#include "app_fixture.h"
#include "link/link_com.h"
#include "link/link_eth.h"
#include "link/link_usb.h"
#include "SimPty.h"
#include "SimTcpServer.h"
#include "warning_guard.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QTcpServer>
#include <QtTest>
#include <memory>
#include <unistd.h>

namespace {

const QString kLost = QStringLiteral("Соединение потеряно. Попытка восстановления соединения...");
const QString kRestored = QStringLiteral("Соединение восстановлено");
constexpr int WAIT_MS = 15000;

class recovery_fixture
{
public:
    explicit recovery_fixture(const QString& via) : via(via)
    {
        sim.add_system_module();
        if (via == "usb") {
            fake_hid::device_spec spec;
            spec.serial = L"0042";
            spec.path = "/dev/hidraw1";
            spec.sim = &sim;
            usb_device = fake_hid::add_device(spec);
            button(w, "Connection_Refresh_Btn")->click();
        } else if (via == "serial") {
            // The port is a name that stays while the adapter behind it goes
            // and comes back as another pseudo-terminal.
            port_name = dir.filePath(QStringLiteral("ttyRS485"));
            plug_serial();
            link_com::set_port_list_override({{port_name, QStringLiteral("Simulated line")}});
            button(w, "Connection_ComSel_RdBtn")->click();
        } else {
            tcp = std::make_unique<SimTcpServer>(&sim, via == "tcp-mbap" ? SimFraming::MBAP : SimFraming::RTU, 247);
            if (!tcp->listen())
                qFatal("no port");
            port = tcp->port();
            button(w, "Connection_EthSel_RdBtn")->click();
            widget<QSpinBox>(w, "Connection_Settings_EthIP0_SpnBx")->setValue(127);
            widget<QSpinBox>(w, "Connection_Settings_EthIP1_SpnBx")->setValue(0);
            widget<QSpinBox>(w, "Connection_Settings_EthIP2_SpnBx")->setValue(0);
            widget<QSpinBox>(w, "Connection_Settings_EthIP3_SpnBx")->setValue(1);
            widget<QSpinBox>(w, "Connection_Settings_EthPort_SpnBx")->setValue(port);
            widget<QComboBox>(w, "Connection_Settings_EthPrototcolType_CmbBx")
                ->setCurrentIndex(via == "tcp-mbap" ? 1 : 0);
        }
    }

    ~recovery_fixture() { link_com::clear_port_list_override(); }

    bool usb() const { return via == "usb"; }
    link_com* com() { return dynamic_cast<link_com*>(w.get_link()->transport); }
    bool plug_serial()
    {
        pty = std::make_unique<SimPty>(&sim, 247);
        QFile::remove(port_name);
        return pty->is_open()
            && ::symlink(QFile::encodeName(pty->slave_path()).constData(),
                         QFile::encodeName(port_name).constData()) == 0;
    }
    link_context* link() { return w.get_link(); }

    // The device goes away: the server and its connections, or the plug.
    void drop()
    {
        if (usb())
            fake_hid::set_present(usb_device, false);
        else if (pty)
            pty.reset();
        else
            tcp->stop();
    }
    // ...and comes back: on the same port, or listed again under a new path.
    bool back()
    {
        if (usb()) {
            fake_hid::set_present(usb_device, true, "/dev/hidraw5");
            return true;
        }
        if (via == "serial")
            return plug_serial();
        return tcp->listen(port);
    }
    // Connection attempts the far end has seen so far.
    int attempts() const { return usb() ? fake_hid::open_calls() : (tcp ? tcp->connections() : 0); }

    const QString via;
    SimDevice sim;
    MainWindow w;
    std::unique_ptr<SimTcpServer> tcp;
    std::unique_ptr<SimPty> pty;
    QTemporaryDir dir;
    QString port_name;
    quint16 port = 0;
    int usb_device = -1;
};

} // namespace

class tst_recovery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }
    void init() { fake_hid::reset(); }

    void far_end_returns_data();
    void far_end_returns();
    void disconnect_stops_recovery_data();
    void disconnect_stops_recovery();
    void attempts_at_most_once_a_second_data();
    void attempts_at_most_once_a_second();
};

namespace {
void transports()
{
    QTest::addColumn<QString>("via");
    QTest::newRow("tcp rtu") << "tcp-rtu";
    QTest::newRow("tcp mbap") << "tcp-mbap";
    QTest::newRow("usb") << "usb";
    QTest::newRow("serial") << "serial";
}

// Connects and waits for the first answers.
void bring_up(recovery_fixture& f)
{
    button(f.w, "Connection_Dis_Connect_Btn")->click();
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_NONE));
    QTRY_COMPARE_WITH_TIMEOUT(f.link()->connection_state, uint32_t(CONNECTION_CONNECTED), WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(log_count(f.w, QStringLiteral("Структура устройства определена")), 1, WAIT_MS);
}

// Drops the far end and waits for the lost connection.
void lose(recovery_fixture& f)
{
    f.drop();
    QTRY_COMPARE_WITH_TIMEOUT(log_count(f.w, kLost), 1, WAIT_MS);
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_NONE));
}
} // namespace

void tst_recovery::far_end_returns_data()
{
    transports();
}

void tst_recovery::far_end_returns()
{
    QFETCH(QString, via);
    recovery_fixture f(via);
    bring_up(f);
    lose(f);
    const int64_t failed = f.link()->packets_failed;
    QVERIFY(f.back());

    QTRY_COMPARE_WITH_TIMEOUT(log_count(f.w, kRestored), 1, WAIT_MS);
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_CONNECTED));
    QVERIFY(f.link()->packets_failed >= failed);
    QCOMPARE(log_count(f.w, kLost), 1);
    QCOMPARE(button(f.w, "Connection_Dis_Connect_Btn")->text(), QStringLiteral("Отключить"));
    // The attempts themselves log nothing (the modules' own lines aside).
    const QStringList log = log_texts(f.w);
    QStringList own;
    for (const QString& line : log.mid(log.indexOf(kLost) + 1))
        if (!line.contains(QStringLiteral(":  ")))
            own.append(line);
    QCOMPARE(own, QStringList{kRestored});

    // Polling goes on over the new connection (a late answer on a loaded
    // machine may count as a failed receive, not as a lost connection).
    const int seen = f.sim.packets.size();
    QTRY_VERIFY_WITH_TIMEOUT(f.sim.packets.size() > seen + 50, WAIT_MS);
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_CONNECTED));
    QCOMPARE(log_count(f.w, kLost), 1);
    if (f.tcp)
        QCOMPARE(f.tcp->active_connections(), 1);
    else if (f.usb())
        QCOMPARE(fake_hid::open_handles(), 1);
    else
        QVERIFY(f.com()->port.isOpen());
}

void tst_recovery::disconnect_stops_recovery_data()
{
    transports();
}

void tst_recovery::disconnect_stops_recovery()
{
    QFETCH(QString, via);
    recovery_fixture f(via);
    bring_up(f);
    lose(f);

    button(f.w, "Connection_Dis_Connect_Btn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.link()->connection_state, uint32_t(CONNECTION_DISCONNECTED), WAIT_MS);
    QCOMPARE(f.link()->transport->closed, 1u);
    const int attempts = f.attempts();
    QVERIFY(f.back());
    // Longer than two reopen intervals: a running recovery would have tried.
    QTest::qWait(2500);
    QCOMPARE(f.attempts(), attempts);
    QCOMPARE(f.link()->transport->closed, 1u);
    QCOMPARE(log_count(f.w, kRestored), 0);
    QCOMPARE(button(f.w, "Connection_Dis_Connect_Btn")->text(), QStringLiteral("Подключить"));
    if (f.tcp)
        QCOMPARE(f.tcp->active_connections(), 0);
    else if (f.usb())
        QCOMPARE(fake_hid::open_handles(), 0);
    else
        QVERIFY(!f.com()->port.isOpen());
}

void tst_recovery::attempts_at_most_once_a_second_data()
{
    QTest::addColumn<QString>("via");
    QTest::newRow("tcp") << "tcp-rtu";
    QTest::newRow("usb") << "usb";
}

// The far end takes every attempt and fails it at once (a connection closed
// on accept, a listed device that cannot be opened): the attempts are counted
// over a few seconds of polling.
void tst_recovery::attempts_at_most_once_a_second()
{
    QFETCH(QString, via);
    recovery_fixture f(via);
    bring_up(f);
    lose(f);

    QTcpServer refusing;
    int accepted = 0;
    const int opens = fake_hid::open_calls();
    if (f.usb()) {
        fake_hid::set_open_fails(true);
        QVERIFY(f.back());
    } else {
        QObject::connect(&refusing, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* s = refusing.nextPendingConnection()) {
                ++accepted;
                s->abort();
                s->deleteLater();
            }
        });
        QVERIFY(refusing.listen(QHostAddress::LocalHost, f.port));
    }
    auto count = [&] { return f.usb() ? fake_hid::open_calls() - opens : accepted; };

    const int64_t failed = f.link()->packets_failed;
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(count() >= 3, WAIT_MS);
    QTest::qWait(1000);
    const int n = count();
    const qint64 ms = clock.elapsed();
    // One attempt may fall at the very start of the span.
    QVERIFY2(n <= ms / 1000 + 1, qPrintable(QStringLiteral("%1 attempts in %2 ms").arg(n).arg(ms)));
    QCOMPARE(log_count(f.w, kRestored), 0);
    QCOMPARE(log_count(f.w, kLost), 1);
    // Every tick of the span still counts its failed receive.
    QVERIFY(f.link()->packets_failed - failed >= 20);
}

QTEST_MAIN(tst_recovery)
#include "tst_recovery.moc"
