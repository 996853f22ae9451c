// The program in-process: the main window with the real transports against the
// simulated device, over TCP, the test hidapi and a pseudo-terminal. The test
// runs each tick itself and, between ticks, waits until the device has answered
// and the answer's bytes have reached the tool.
#include "app_fixture.h"
#include "discovery/Cdevice_invetigator.h"
#include "widgets/page_area.h"
#include "framework/program_launcher.h"
#include "link/link_com.h"
#include "link/link_eth.h"
#include "modules/system/module_system_wnd.h"
#include "packet_fill.h"
#include "SimPty.h"
#include "SimTcpServer.h"
#include "tick_until.h"
#include "warning_guard.h"

#include <QFile>
#include <QPointer>
#include <QSpinBox>
#include <QTabBar>
#include <QtEndian>
#include <QtTest>
#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

// Chosen per data row. open() builds the far end from it and step() picks its way of waiting by
// it. Usb stands apart: its answers are not recorded in wires, so any wait on wires or held has to
// leave it out.
enum class Via { EthRtu, EthMbap, Usb, Serial };

// These texts are compared for equality with whole log lines, or with the status label, so a
// changed word in the program makes a wait run out of ticks rather than fail with a text
// difference.
const QString kDone = QStringLiteral("Структура устройства определена");
const QString kRunning = QStringLiteral("Состояние: нормально запущен");
const QString kSaved = QStringLiteral("Системный:  настройки успешно сохранены в память устройства");
const QString kLater = QStringLiteral("Данная опция будет доступна в следующих версиях программы");

// Settings as the device stores them, low byte first whatever the host's byte order: 42 becomes 2A
// 00 and 55 becomes 37 00.
QByteArray u16(uint16_t v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, reinterpret_cast<uchar*>(b.data()));
    return b;
}

// The main window with the simulated device on the far end of one transport.
class end_to_end_fixture : public QObject
{
public:
    // The numbers set here come back in what the tests expect: 21 and 34 as versions 2.1 and 3.4
    // in kInfo, and 37 as the value of the cycle-time box. Change them together with kInfo and
    // bring_up().
    explicit end_to_end_fixture(Via v) : via(v)
    {
        stop_timer(w);
        sim.device_type = 371;
        sim.hardware_version = 21;
        sim.software_version = 34;
        sim.serial = QByteArray("KTQ-000042");
        sim.add_system_module(0x0A00, 37);
        sim.add_module(0x0B01, {0x1403, 0x0F02});   // sensor: analog and BiSS-C pages
        sim.add_module(0x0C03, {0x0101});           // I/O: submodules read, no objects
    }
    // The port list override is static and outlives the fixture. Left in place, it would offer the
    // next test the path of a pseudo-terminal that is gone.
    ~end_to_end_fixture() override { link_com::clear_port_list_override(); }

    // Selects the transport, sets its far end up and connects.
    void open()
    {
        // A QVERIFY or QCOMPARE that fails in here returns from open() alone, before reconnect()
        // is reached. The caller therefore has to ask QTest::currentTestFailed() before it goes
        // on.
        switch (via) {
        case Via::EthRtu:
        case Via::EthMbap: {
            tcp = std::make_unique<SimTcpServer>(
                &sim, via == Via::EthRtu ? SimFraming::RTU : SimFraming::MBAP, 247);
            // Listening comes before the port box is filled, since port() is read from the running
            // server further down.
            QVERIFY(tcp->listen());
            // step() learns from wires and held that an answer was produced, so both signals are
            // connected before the tool can send its first packet.
            QObject::connect(tcp.get(), &SimTcpServer::answered, this,
                             [this](const QByteArray& wire) { wires.append(wire); });
            QObject::connect(tcp.get(), &SimTcpServer::answer_held, this, [this] { ++held; });
            button(w, "Connection_EthSel_RdBtn")->click();
            // The click on the radio button has to replace the transport with a link_eth. Without
            // this check a later eth()-> would dereference null.
            QVERIFY(eth());
            widget<QSpinBox>(w, "Connection_Settings_EthIP0_SpnBx")->setValue(127);
            widget<QSpinBox>(w, "Connection_Settings_EthIP1_SpnBx")->setValue(0);
            widget<QSpinBox>(w, "Connection_Settings_EthIP2_SpnBx")->setValue(0);
            widget<QSpinBox>(w, "Connection_Settings_EthIP3_SpnBx")->setValue(1);
            widget<QSpinBox>(w, "Connection_Settings_EthPort_SpnBx")->setValue(tcp->port());
            // Index 0 is RTU and 1 is MBAP. It has to agree with the framing given to the server
            // above, or neither end could split the other's frames.
            widget<QComboBox>(w, "Connection_Settings_EthPrototcolType_CmbBx")
                ->setCurrentIndex(via == Via::EthRtu ? 0 : 1);
            break;
        }
        case Via::Usb: {
            // A foreign HID device that the tool must leave out of its list. It is added first, so
            // taking simply the first device found would show up in the count and text checks
            // below.
            fake_hid::device_spec other;
            other.manufacturer = L"Someone else";
            other.serial = L"9";
            other.path = "/dev/hidraw0";
            fake_hid::add_device(other);
            fake_hid::device_spec spec;
            spec.product = L"DAV-371";
            spec.serial = L"0042";
            spec.path = "/dev/hidraw1";
            spec.sim = &sim;
            fake_hid::add_device(spec);
            // The window was built before these devices were added, so the list has to be read
            // again before there is anything to select.
            button(w, "Connection_Refresh_Btn")->click();
            QCOMPARE(widget<QComboBox>(w, "Connection_DeviceList_CmbBx")->count(), 1);
            QCOMPARE(widget<QComboBox>(w, "Connection_DeviceList_CmbBx")->currentText(),
                     QStringLiteral("Device: DAV-371, Serial: 0042"));
            break;
        }
        case Via::Serial:
            pty = std::make_unique<SimPty>(&sim, 247);
            QVERIFY(pty->is_open());
            QObject::connect(pty.get(), &SimPty::answered, this,
                             [this](const QByteArray& wire) { wires.append(wire); });
            QObject::connect(pty.get(), &SimPty::answer_held, this, [this] { ++held; });
            // Set before the serial button is clicked, because the click is what fills the device
            // list; the count of 1 below shows that the override was used in place of the
            // machine's own ports.
            link_com::set_port_list_override({{pty->slave_path(), QStringLiteral("Simulated line")}});
            button(w, "Connection_ComSel_RdBtn")->click();
            QVERIFY(com());
            QCOMPARE(widget<QComboBox>(w, "Connection_DeviceList_CmbBx")->count(), 1);
            break;
        }
        reconnect();
    }

    // Presses "Подключить" with the transport already set up.
    void reconnect()
    {
        // A real line drops what arrives while the port is closed; the
        // pseudo-terminal keeps it, since the fixture holds its slave open.
        if (pty) {
            // A second descriptor on the same terminal is enough, as tcflush() works on the
            // terminal's input queue and not on the descriptor. O_NOCTTY keeps the terminal from
            // becoming the test's controlling one, and O_NONBLOCK keeps the open from waiting.
            const int fd = ::open(QFile::encodeName(pty->slave_path()).constData(),
                                  O_RDWR | O_NOCTTY | O_NONBLOCK);
            QVERIFY(fd >= 0);
            ::tcflush(fd, TCIFLUSH);
            ::close(fd);
        }
        // One button both connects and disconnects, so its text is checked first: clicked while
        // connected, it would ask for a disconnect.
        QCOMPARE(button(w, "Connection_Dis_Connect_Btn")->text(), QStringLiteral("Подключить"));
        // Counted before the click so that exactly one new connection can be demanded, also on a
        // second connect, when the server's count is already 1 and must reach 2.
        const int accepted = tcp ? tcp->connections() : 0;
        button(w, "Connection_Dis_Connect_Btn")->click();
        QCOMPARE(w.get_link()->connection_state, uint32_t(CONNECTION_NONE));
        // The TCP open reports success before the connection exists.
        if (tcp) {
            // Both ends live in this thread, and the waiting macros run its event loop. The
            // client's state and the server's count are awaited separately because either may
            // change first; a tick run before that could send into a socket that is not yet
            // connected.
            QTRY_VERIFY_WITH_TIMEOUT(eth()->socket.state() == QAbstractSocket::ConnectedState, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(tcp->connections(), accepted + 1, 5000);
        }
    }

    // The cast is repeated at each call because the radio buttons replace the transport object; a
    // stored pointer could dangle. It gives null while another kind of transport is installed.
    link_eth* eth() { return dynamic_cast<link_eth*>(w.get_link()->transport); }
    link_com* com() { return dynamic_cast<link_com*>(w.get_link()->transport); }
    // The device whose unread bytes step() counts. It is null for USB, which step() leaves before
    // it gets to that point.
    QIODevice* tool_side()
    {
        if (eth())
            return &eth()->socket;
        if (com())
            return &com()->port;
        return nullptr;
    }

    // One tick; then the device's answer to what it sent is waiting for the
    // next (or held back by the device, to go with its next one).
    void step()
    {
        // Taken before the tick, since the tick itself may close the link. On a link that was
        // already closed nothing is sent and no answer would ever end the wait; on one that closes
        // during this tick the last packet still gets its answer.
        const bool was_open = w.get_link()->transport->closed == 0;
        const int before = wires.size();
        const int held_before = held;
        w.screen_update();
        if (!was_open || via == Via::Usb)   // the test hidapi answers at once
            return;
        QTRY_VERIFY_WITH_TIMEOUT(wires.size() > before || held > held_before, 5000);
        // No growth of wires means that the wait ended on held, so nothing is on its way to the
        // tool. The following tick will find its read empty, which answers_arriving_together()
        // takes into account.
        last_held = wires.size() == before;
        if (last_held)
            return;
        // The tick sent its last packet and closed the port. The device has answered, but there is
        // no open port left for the bytes to arrive at.
        if (w.get_link()->transport->closed)
            return;
        // An answer written by the far end may still be in the kernel or only partly delivered.
        // Ticking before its full size is readable would count as a failed packet and break the
        // checks for zero failures.
        QTRY_VERIFY_WITH_TIMEOUT(tool_side()->bytesAvailable() >= wires.last().size(), 5000);
    }

    // Ticks until the condition holds, at most limit ticks.
    bool run_until(const std::function<bool()>& done, int limit)
    {
        // A failed step ends the wait.
        return tick_until([this] { step(); }, [&done] { return QTest::currentTestFailed() || done(); }, limit)
            && !QTest::currentTestFailed();
    }

    QTabWidget* tabs() { return widget<QTabWidget>(w, "CtrlSwitch_TabBx"); }
    // The page is fetched through page_in() because the tab's own widget need not be the module
    // page itself. The result is null if the first page is of another class.
    module_system_wnd* system_page() { return qobject_cast<module_system_wnd*>(page_area::page_in(tabs()->widget(0))); }
    template <typename T>
    T* page_widget(const char* name)
    {
        // A missing widget ends the whole test program, so a condition that polls while the page
        // may not exist has to test system_page() first, as the one in bring_up() does.
        T* p = system_page() ? system_page()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        if (!p)
            qFatal("no system page widget %s", name);
        return p;
    }
    QString status() { return page_widget<QLabel>("System_Status_Txt")->text(); }
    QByteArray tx() const
    {
        // What is queued for the next tick and not yet sent, including the byte in front of the
        // first record. The const_cast is there because get_link() cannot be called on a const
        // window.
        auto* ctx = const_cast<MainWindow&>(w).get_link();
        return QByteArray(reinterpret_cast<const char*>(ctx->tx_buffer), ctx->tx_packet.get_length());
    }

    // Connects, discovers, and waits until the system page is live.
    void bring_up()
    {
        open();
        if (QTest::currentTestFailed())
            return;
        // Two waits, since the end of discovery only creates the pages. The status text and the
        // value 37 arrive with the answers to later requests.
        QVERIFY(run_until([this] { return log_count(w, kDone) == 1; }, 200));
        QVERIFY(run_until([this] {
            return system_page() && status() == kRunning
                && page_widget<QSpinBox>("System_Settings_ProcessTime_SpnBx")->value() == 37;
        }, 20));
        // From here on sim.packets and sim.requests hold just what the test itself causes, so one
        // step after bring_up() gives a packet count of 1.
        sim.clear_log();
    }

    // The window goes first, then the far ends, then the device they answer for.
    SimDevice sim;
    std::unique_ptr<SimTcpServer> tcp;
    std::unique_ptr<SimPty> pty;
    QVector<QByteArray> wires;   // answers as the far end wrote them
    int held = 0;                // answers the far end held back to join the next
    bool last_held = false;      // the last step's answer is one of them
    Via via;
    MainWindow w;
};

// A failed check inside bring_up() returns from bring_up() alone, so the macro returns from the
// test function as well. It needs a void function around it.
#define BRING_UP(f)                          \
    do {                                     \
        (f).bring_up();                      \
        if (QTest::currentTestFailed())      \
            return;                          \
    } while (0)

// Same reason as BRING_UP. The do-while makes it a single statement, so it can be the body of a
// loop without braces, as in firmware().
#define STEP(f)                              \
    do {                                     \
        (f).step();                          \
        if (QTest::currentTestFailed())      \
            return;                          \
    } while (0)

// The version after each name fits the high byte of the type given to the simulated device, in
// tenths: 0x0B01 has 0x0B = 11, shown as 1.1, and submodule 0x1403 has 0x14 = 20, shown as 2.0.
// Submodule 0x0101 of the I/O module has no line. The literal is UTF-8, hence fromUtf8() in the
// comparisons.
const char* const kInfo =
    "ДАВ-371\n"
    "Серийный номер: KTQ-000042\n"
    "Аппаратная версия: 2.1\n"
    "Программная версия: 3.4\n"
    "\n"
    "Модули:\n"
    "Системный  1.0\n"
    "Преобразователь  1.1\n"
    "   Аналоговый  2.0\n"
    "   BiSS C  1.5\n"
    "Входы/Выходы  1.2\n";

} // namespace

// Lets Via be a test data column read with QFETCH. It stands outside the unnamed namespace because
// the macro specialises a Qt template.
Q_DECLARE_METATYPE(Via)

class tst_end_to_end : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }
    void init()
    {
        // Runs before every data row. The simulated HID devices are global, so those of an earlier
        // row would otherwise still be listed.
        fake_hid::reset();
        launched.clear();
        // Reports success and notes the name without starting a process, so the firmware test can
        // check what would have been launched.
        program_launcher::set_start_function([this](const QString& p) {
            launched.append(p);
            return true;
        });
        // Reads tool_found when it is called, not now, so a test may still change the flag after
        // init().
        program_launcher::set_find_function([this](const QString&) { return tool_found; });
        tool_found = true;
    }
    void cleanup()
    {
        // The functions hold this object's pointer in static places. They are taken out after each
        // row, also after a failed one.
        program_launcher::set_start_function({});
        program_launcher::set_find_function({});
    }

    void connect_and_discover_data();
    void connect_and_discover();
    void system_page_buttons_data();
    void system_page_buttons();
    void pc_buttons_queue_nothing();
    void firmware_data();
    void firmware();
    void answers_arriving_together_data();
    void answers_arriving_together();
    void failed_open_over_real_transports_data();
    void failed_open_over_real_transports();

private:
    QStringList launched;
    bool tool_found = true;
};

void tst_end_to_end::connect_and_discover_data()
{
    QTest::addColumn<Via>("via");
    QTest::addColumn<QString>("attempt");
    QTest::newRow("ethernet, RTU") << Via::EthRtu << "Подключение через ethernet...";
    QTest::newRow("ethernet, MBAP") << Via::EthMbap << "Подключение через ethernet...";
    QTest::newRow("usb") << Via::Usb << "Подключение через usb...";
    QTest::newRow("serial") << Via::Serial << "Подключение через rs-485...";
}

void tst_end_to_end::connect_and_discover()
{
    QFETCH(Via, via);
    QFETCH(QString, attempt);

    end_to_end_fixture f(via);
    f.open();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(f.run_until([&f] { return log_count(f.w, kDone) == 1; }, 200));

    // Discovery's objects in device order, itself last; the system, sensor and I/O modules have pages.
    device_record* dev = f.w.get_device();
    // Three device modules and the discovery object. That object has no page, hence one tab fewer
    // than modules.
    QCOMPARE(dev->modules.size(), 4);
    QVERIFY(dynamic_cast<Cdevice_invetigator*>(dev->modules.last()));
    QCOMPARE(f.tabs()->count(), 3);
    QVERIFY(f.system_page());
    // The page inherits from both a widget and the module interface, so the two addresses can
    // differ. The cast moves the pointer to the interface part before comparing.
    QCOMPARE(dev->modules[0], static_cast<__ktq_module::CKTQ_module_interface*>(f.system_page()));
    QVERIFY(f.tabs()->tabBar()->isHidden());
    QCOMPARE(dev->current_module, uint8_t(0));
    QCOMPARE(f.page_widget<QTextEdit>("System_Info_Txt")->toPlainText(), QString::fromUtf8(kInfo));

    QVERIFY(f.run_until([&f] {
        return f.status() == kRunning
            && f.page_widget<QSpinBox>("System_Settings_ProcessTime_SpnBx")->value() == 37;
    }, 20));

    // Every answer arrived in time for the next tick.
    link_context* ctx = f.w.get_link();
    QCOMPARE(ctx->packets_failed, 0);
    QCOMPARE(ctx->connection_state, uint32_t(CONNECTION_CONNECTED));
    QCOMPARE(widget<QLabel>(f.w, "Connection_ConStatus_Txt")->text(),
             QStringLiteral("Состояние соединения: соединено"));
    QCOMPARE(widget<QLabel>(f.w, "ConnectionStatus_TxtLb")->text(),
             QStringLiteral("Пакетов всего: %1, из них с ошибкой: 0, макс. серия ошибок: 0")
                 .arg(ctx->packets_total));
    // Every packet the tool counted reached the device once. The numbers agree here because the
    // last step waited for its answer.
    QCOMPARE(f.sim.packets.size(), ctx->packets_total);
    const QStringList log = log_texts(f.w);
    QCOMPARE(log.mid(0, 4), QStringList({"Запуск программы", attempt, "Соединение установлено",
                                         "Определение структуры устройства.."}));
    QVERIFY(!log.contains(QStringLiteral("Соединение потеряно. Попытка восстановления соединения...")));

    // Disconnect: one more packet, then closed.
    const int packets = f.sim.packets.size();
    // The click only asks for the disconnect; the next tick carries it out. Hence exactly one
    // packet more after the first step and none after the second, which finds the link closed and
    // does not wait.
    button(f.w, "Connection_Dis_Connect_Btn")->click();
    STEP(f);
    QCOMPARE(f.sim.packets.size(), packets + 1);
    QCOMPARE(ctx->transport->closed, uint32_t(1));
    QCOMPARE(log_texts(f.w).last(), QStringLiteral("Соединение разорвано"));
    if (f.tcp)
        QTRY_COMPARE_WITH_TIMEOUT(f.tcp->disconnections(), 1, 5000);
    STEP(f);
    QCOMPARE(f.sim.packets.size(), packets + 1);

    // A second connect drops the old pages and discovers again.
    QPointer<module_system_wnd> old_page = f.system_page();
    f.reconnect();
    if (QTest::currentTestFailed())
        return;
    // The QPointer turns null when the page is destroyed, so this shows that the old page was
    // deleted and not merely taken off the tabs.
    QVERIFY(!old_page);
    QCOMPARE(f.tabs()->count(), 0);
    // The log is kept across connections, so the line from the first discovery is still there.
    // Waiting for a count of 1 would never succeed, and for "at least 1" would succeed at once.
    QVERIFY(f.run_until([&f] { return log_count(f.w, kDone) == 2; }, 200));
    QCOMPARE(f.tabs()->count(), 3);
    QCOMPARE(f.page_widget<QTextEdit>("System_Info_Txt")->toPlainText(), QString::fromUtf8(kInfo));
    QCOMPARE(ctx->packets_failed, 0);
}

void tst_end_to_end::system_page_buttons_data()
{
    // Each record starts with its own whole length, then the module index, the code and the data:
    // 05 00 08 2A 00 is five bytes for module 0, code 8, with the value 42. An empty answer means
    // that no log line is expected for the reply.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("queued");
    QTest::addColumn<QString>("answer");

    QTest::newRow("save") << "System_Settings_Save_Btn" << hex("03 00 19")
                          << "Системный:  запрос выполнения команды..." << kSaved;
    QTest::newRow("load") << "System_Setting_Load_Btn" << hex("03 00 1A")
                          << "Системный:  запрос выполнения команды..."
                          << "Системный:  настройки успешно загружены из памяти устройства";
    QTest::newRow("update") << "System_Settings_upd_Btn" << hex("03 00 07")
                            << "Системный:  обновление настроек модуля..."
                            << "Системный:  настройки обновлены";
    QTest::newRow("set") << "System_Settings_set_Btn" << hex("05 00 08 2A 00")
                         << "Системный:  изменение настроек модуля..."
                         << "Системный:  настройки установлены";
    QTest::newRow("reboot") << "System_Reboot_Btn" << hex("04 00 04 01")
                            << "Системный:  изменение состояния модуля..." << QString();
}

void tst_end_to_end::system_page_buttons()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, record);
    QFETCH(QString, queued);
    QFETCH(QString, answer);

    end_to_end_fixture f(Via::EthRtu);
    BRING_UP(f);

    if (button == "System_Settings_set_Btn")
        f.page_widget<QSpinBox>("System_Settings_ProcessTime_SpnBx")->setValue(42);
    // Changed behind the tool's back: the page still shows 37, so the 55 checked at the end can
    // only come from a new fetch.
    if (button == "System_Settings_upd_Btn")
        f.sim.modules[0].settings = u16(55);   // changed on the device since the last fetch

    // The same text may already have been logged while the page was brought up, so the test looks
    // for one more line and not for exactly one.
    const int answered_before = answer.isEmpty() ? 0 : log_count(f.w, answer);
    f.system_page()->findChild<QAbstractButton*>(button)->click();
    // After a tick the packet is down to its leading byte, so the record stands alone behind it.
    // This also shows that the click itself queues the record, without waiting for a tick.
    QCOMPARE(f.tx(), QByteArray(1, '\x01') + record);

    STEP(f);
    QCOMPARE(f.sim.packets.size(), 1);
    QCOMPARE(f.sim.packets[0].mid(1, record.size()), record);   // first in the packet
    QCOMPARE(log_texts(f.w).last(), queued);
    // Sending is not success: the answer has arrived at the tool by now but is not read until the
    // next tick.
    if (!answer.isEmpty())
        QCOMPARE(log_count(f.w, answer), answered_before);

    STEP(f);   // the answer is dispatched
    STEP(f);
    if (!answer.isEmpty()) {
        QCOMPARE(log_count(f.w, answer), answered_before + 1);
        QTextDocument* doc = widget<QTextEdit>(f.w, "SystemLog_TxtEdt")->document();
        // A line in the view starts with its time, hence endsWith(). The colour is taken from the
        // line's first fragment.
        for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next())
            if (b.text().endsWith(answer))
                QCOMPARE(b.begin().fragment().charFormat().foreground().color(), QColor(Qt::darkGreen));
    }

    if (button == "System_Settings_set_Btn")
        QCOMPARE(f.sim.modules[0].settings, u16(42));
    if (button == "System_Settings_upd_Btn")
        QCOMPARE(f.page_widget<QSpinBox>("System_Settings_ProcessTime_SpnBx")->value(), 55);
    if (button == "System_Reboot_Btn") {
        // The device now reports itself off; the label keeps its text meanwhile.
        QCOMPARE(f.sim.modules[0].state, uint8_t(1));
        QCOMPARE(f.status(), kRunning);
    }
    QCOMPARE(f.w.get_link()->connection_state, uint32_t(CONNECTION_CONNECTED));
    QCOMPARE(f.w.get_link()->packets_failed, 0);
}

void tst_end_to_end::pc_buttons_queue_nothing()
{
    end_to_end_fixture f(Via::EthRtu);
    BRING_UP(f);
    const QByteArray before = f.tx();
    f.system_page()->findChild<QAbstractButton*>("System_Settings_PCSave_Btn")->click();
    f.system_page()->findChild<QAbstractButton*>("System_Settings_PCLoad_Btn")->click();
    QCOMPARE(f.tx(), before);
    STEP(f);
    const QStringList log = log_texts(f.w);
    QCOMPARE(log.mid(log.size() - 2), QStringList({kLater, kLater}));
    // The regular requests are first in the packet, so nothing was put ahead of them by either
    // button.
    QCOMPARE(codes_of(f.sim.packets.last()).mid(0, 2), QStringList({"0:3", "0:5"}));
    for (const SimRequest& q : f.sim.requests)
        QVERIFY(q.code == 3 || q.code == 5 || q.code == 7);
}

void tst_end_to_end::firmware_data()
{
    QTest::addColumn<bool>("room");
    QTest::addColumn<bool>("found");
    QTest::newRow("room in the packet") << true << true;
    QTest::newRow("packet full") << false << true;
    QTest::newRow("download tool missing") << true << false;
}

void tst_end_to_end::firmware()
{
    QFETCH(bool, room);
    QFETCH(bool, found);
    // Set after init() has put it back to true, and before the click that looks for the tool.
    tool_found = found;

    end_to_end_fixture f(Via::EthRtu);
    BRING_UP(f);
    link_context* ctx = f.w.get_link();

    if (!room) {
        // Leave four bytes: the five-byte programming-mode record cannot fit.
        fill_rest(*ctx, 4, 0, 99);
        QCOMPARE(int(ctx->tx_packet.get_capacity()) - int(ctx->tx_packet.get_length()), 4);
        ctx->queue.close_carry();
    }
    // Taken after the filler is in, so the comparisons below include it. In the other rows it is
    // just the packet's leading byte.
    const QByteArray before = f.tx();
    f.system_page()->findChild<QAbstractButton*>("System_FirmwareUpd")->click();
    // A bare tick and not step(), because the rows end differently: one closes the link, the
    // others keep it. Each branch does its own waiting.
    f.w.screen_update();   // shows the log
    const QStringList log = log_texts(f.w);

    if (!found) {
        // Nothing is sent, the device keeps working and the link stays.
        QVERIFY(launched.isEmpty());
        QCOMPARE(f.tx(), before);
        QCOMPARE(log.last(), QStringLiteral("Не удалось запустить программу Flashvint.exe"));
        QVERIFY(!log.contains(QStringLiteral("Перевод устройства в режим программирования")));
        QVERIFY(!log.contains(QStringLiteral("Отключение...")));
        QCOMPARE(ctx->disconnect_request, uint8_t(0));
        // Further ticks, so that a record or a disconnect that was merely delayed would show up in
        // the checks below.
        for (int i = 0; i < 3; ++i)
            STEP(f);
        QCOMPARE(f.sim.count_requests(0, 112), 0);
        QCOMPARE(ctx->transport->closed, uint32_t(0));
        QCOMPARE(ctx->connection_state, uint32_t(CONNECTION_CONNECTED));
        QCOMPARE(f.sim.modules[0].state, uint8_t(0));
        QCOMPARE(button(f.w, "Connection_Dis_Connect_Btn")->text(), QStringLiteral("Отключить"));
    } else if (room) {
        QCOMPARE(launched, QStringList({"Flashvint.exe"}));
        QCOMPARE(log.mid(log.size() - 3, 2),
                 QStringList({"Перевод устройства в режим программирования", "Отключение..."}));
        QCOMPARE(log.last(), QStringLiteral("Соединение разорвано"));
        QCOMPARE(ctx->transport->closed, uint32_t(1));
        QCOMPARE(ctx->connection_state, uint32_t(CONNECTION_DISCONNECTED));
        // The tool has already closed its end, but the bytes it wrote are still delivered. The
        // server gets to read them only while the event loop runs, so this has to be a wait.
        QTRY_COMPARE_WITH_TIMEOUT(f.sim.count_requests(0, 112), 1, 5000);
        const QVector<SimRequest> sent = f.sim.requests_with_code(112);
        QCOMPARE(sent[0].data, hex("5A A5"));
        QCOMPARE(f.sim.modules[0].state, uint8_t(3));
        QCOMPARE(parse_packet(f.sim.packets.last()).first().code, uint8_t(112));
        QTRY_COMPARE_WITH_TIMEOUT(f.tcp->disconnections(), 1, 5000);
        QCOMPARE(button(f.w, "Connection_Dis_Connect_Btn")->text(), QStringLiteral("Подключить"));
    } else {
        QVERIFY(launched.isEmpty());
        QCOMPARE(log.last(), QStringLiteral("Системный:  запрос выполнения команды отложен, т.к. буфер связи переполнен"));
        QVERIFY(!log.contains(QStringLiteral("Отключение...")));
        QVERIFY(!log.contains(QStringLiteral("Перевод устройства в режим программирования")));
        QTextDocument* doc = widget<QTextEdit>(f.w, "SystemLog_TxtEdt")->document();
        // The view's text ends with a line break, so its last block is empty and the message is in
        // the block before it.
        QCOMPARE(doc->lastBlock().previous().begin().fragment().charFormat().foreground().color(),
                 QColor(Qt::red));
        QCOMPARE(ctx->disconnect_request, uint8_t(0));
        QCOMPARE(ctx->transport->closed, uint32_t(0));
        // The packet went out with what still fitted behind the filler; the link stays.
        QTRY_VERIFY_WITH_TIMEOUT(!f.sim.packets.isEmpty(), 5000);
        // Of the four free bytes the three-byte request 0:3 takes three. The next one, 0:5, needs
        // three again and finds one, so the packet goes out one byte short of its capacity.
        QCOMPARE(codes_of(f.sim.packets.last()), QStringList({"0:99", "0:99", "0:3"}));
        QCOMPARE(f.sim.packets.last().mid(1, before.size() - 1), before.mid(1));
        QCOMPARE(f.sim.packets.last().size(), int(ctx->tx_packet.get_capacity()) - 1);
        QCOMPARE(f.sim.count_requests(0, 112), 0);
        // The tick above was not run through step(), so the wait for the answer is made up for
        // here; otherwise STEP could read nothing and count a failure.
        QTRY_VERIFY_WITH_TIMEOUT(f.tool_side()->bytesAvailable() > 0, 5000);
        STEP(f);
        QCOMPARE(ctx->connection_state, uint32_t(CONNECTION_CONNECTED));
        QCOMPARE(f.sim.modules[0].state, uint8_t(0));
    }
}

void tst_end_to_end::answers_arriving_together_data()
{
    // No USB row: the held answers are reported by the TCP server and the pseudo-terminal, and
    // step() does not watch for them on USB.
    QTest::addColumn<Via>("via");
    QTest::newRow("ethernet, RTU") << Via::EthRtu;
    QTest::newRow("ethernet, MBAP") << Via::EthMbap;
    QTest::newRow("serial") << Via::Serial;
}

// As after a slow tick, the device's answers reach the tool two at a time:
// every tick that reads takes both, so discovery runs through without a retry
// and only the ticks that found nothing count as failed.
void tst_end_to_end::answers_arriving_together()
{
    QFETCH(Via, via);
    end_to_end_fixture f(via);
    // Set before open(), so that the pairing holds from the first exchange on.
    f.sim.faults.join = true;
    f.open();
    if (QTest::currentTestFailed())
        return;
    // Twice the limit used elsewhere, since answers reach the tool on every second tick.
    QVERIFY(f.run_until([&f] { return log_count(f.w, kDone) == 1; }, 400));
    QVERIFY(f.run_until([&f] {
        return f.system_page() && f.status() == kRunning
            && f.page_widget<QSpinBox>("System_Settings_ProcessTime_SpnBx")->value() == 37;
    }, 20));
    QCOMPARE(f.page_widget<QTextEdit>("System_Info_Txt")->toPlainText(), QString::fromUtf8(kInfo));
    for (const QString& line : log_texts(f.w))
        QVERIFY2(!line.contains(QStringLiteral("Повторная попытка")), qPrintable(line));

    // The ticks that found their read empty are the failures, no more: the
    // tick after each held answer (the last one's may not have run yet).
    link_context* ctx = f.w.get_link();
    // Without this the test could pass with no answer held at all, and the next comparison would
    // be 0 against 0.
    QVERIFY(f.held > 10);
    // With 12 answers held, the last by the latest step, 11 ticks have found an empty read so far
    // and the twelfth is still to come. If the latest step brought an answer, all 12 have been
    // counted.
    QCOMPARE(ctx->packets_failed, int64_t(f.held - (f.last_held ? 1 : 0)));
    QVERIFY(ctx->max_error_series <= 2);
    QCOMPARE(ctx->connection_state, uint32_t(CONNECTION_CONNECTED));
}

void tst_end_to_end::failed_open_over_real_transports_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("usb, no device") << "usb none";
    QTest::newRow("usb, open refused") << "usb refused";
    QTest::newRow("serial, no such port") << "serial missing";
    QTest::newRow("serial, no ports listed") << "serial none";
}

void tst_end_to_end::failed_open_over_real_transports()
{
    QFETCH(QString, how);

    // A plain window in place of the fixture, since no row here has a far end to answer.
    MainWindow w;
    stop_timer(w);
    QString attempt = QStringLiteral("Подключение через usb...");
    // The device has to be listed, so that the refusal comes from opening it and not from an empty
    // list. The "usb none" row needs no set-up, as init() has emptied the list.
    if (how == "usb refused") {
        fake_hid::device_spec spec;
        spec.serial = L"1";
        fake_hid::add_device(spec);
        fake_hid::set_open_fails(true);
        button(w, "Connection_Refresh_Btn")->click();
    } else if (how.startsWith("serial")) {
        // Either a listed port whose path does not exist, or an empty list in place of the
        // machine's real ports. Both are set before the click that fills the list.
        if (how == "serial missing")
            link_com::set_port_list_override({{QStringLiteral("/nonexistent/ttyKTQ"), QStringLiteral("gone")}});
        else
            link_com::set_port_list_override({});
        button(w, "Connection_ComSel_RdBtn")->click();
        attempt = QStringLiteral("Подключение через rs-485...");
    }

    button(w, "Connection_Dis_Connect_Btn")->click();
    w.screen_update();
    // Done before the checks, because a failing QCOMPARE returns at once and would leave the
    // override to later tests.
    link_com::clear_port_list_override();

    QCOMPARE(log_texts(w), QStringList({"Запуск программы", attempt, "Попытка соединения не удалась"}));
    QCOMPARE(w.get_link()->connection_state, uint32_t(CONNECTION_DISCONNECTED));
    QCOMPARE(w.get_link()->transport->closed, uint32_t(1));
    QVERIFY(w.get_device()->modules.isEmpty());
    QCOMPARE(w.get_link()->packets_total, 0);
    QCOMPARE(button(w, "Connection_Dis_Connect_Btn")->text(), QStringLiteral("Подключить"));
    // A failed open must not leave a device handle behind.
    QCOMPARE(fake_hid::open_handles(), 0);
}

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(tst_end_to_end)
#include "tst_end_to_end.moc"
