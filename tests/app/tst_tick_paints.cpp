// What a tick costs on screen: with the window shown and nothing changing but
// the statistics line, a tick repaints no widget and lays nothing out again.
#include "app_fixture.h"
#include "full_device.h"
#include "warning_guard.h"

#include <QEvent>
#include <QSpinBox>
#include <QtTest>

namespace {

// Paint and layout events of every widget, by object name and class.
class event_counter : public QObject
{
public:
    QStringList paints;
    int layouts = 0;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o->isWidgetType()) {
            if (e->type() == QEvent::Paint)
                paints << QStringLiteral("%1 %2").arg(QString::fromLatin1(o->metaObject()->className()),
                                                       o->objectName());
            else if (e->type() == QEvent::LayoutRequest)
                ++layouts;
        }
        return false;
    }
};

struct paint_fixture
{
    SimDevice sim;
    MainWindow w;
    StubLink* transport = nullptr;
    QTabWidget* tabs = nullptr;

    explicit paint_fixture(bool full_device = false)
    {
        stop_timer(w);
        transport = install(w, new StubLink);
        transport->sim = &sim;
        tabs = widget<QTabWidget>(w, "CtrlSwitch_TabBx");
        if (full_device) {
            build_full_device(sim);
            w.show();
            return;
        }
        sim.add_system_module();
        sim.add_module(0x010C);   // math
        // Its program block: decimals 2, every slot RET; answered, so the page
        // stops asking for it.
        QByteArray block(232, '\0');
        block[0] = 2;
        for (int slot = 0; slot < 50; ++slot)
            block[1 + 3 * slot] = 9;
        sim.modules.last().settings = block;
        tabs = widget<QTabWidget>(w, "CtrlSwitch_TabBx");
        w.show();
    }

    // One tick, then what the event loop does before the next one.
    void tick()
    {
        w.screen_update();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }
};

} // namespace

class tst_tick_paints : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        install_warning_guard();
        fake_hid::reset();
    }

    void still_page_is_not_painted_data();
    void still_page_is_not_painted();
};

void tst_tick_paints::still_page_is_not_painted_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("page");
    QTest::newRow("system") << false << 0;
    QTest::newRow("math") << false << 1;
    // Every page of a device with one module of every kind, each switched on.
    SimDevice sim;
    build_full_device(sim);
    for (int i = 0; i < sim.modules.size(); ++i)
        QTest::addRow("full device, page %d", i) << true << i;
}

void tst_tick_paints::still_page_is_not_painted()
{
    QFETCH(bool, full);
    QFETCH(int, page);
    paint_fixture f(full);
    QVERIFY(QTest::qWaitForWindowExposed(&f.w));
    button(f.w, "Connection_Dis_Connect_Btn")->click();
    const int pages = f.sim.modules.size();
    for (int i = 0; i < 3000 && f.tabs->count() < pages; ++i)
        f.tick();
    QCOMPARE(f.tabs->count(), pages);
    f.tabs->setCurrentIndex(page);
    // The page's first fetches arrive and it is drawn once.
    f.ticks(100);
    QCOMPARE(f.w.get_link()->connection_state, uint32_t(CONNECTION_CONNECTED));

    event_counter events;
    qApp->installEventFilter(&events);
    const QString before = widget<QLabel>(f.w, "ConnectionStatus_TxtLb")->text();
    f.ticks(50);
    qApp->removeEventFilter(&events);

    // The statistics line did change, and nothing was drawn for it.
    QVERIFY(widget<QLabel>(f.w, "ConnectionStatus_TxtLb")->text() != before);
    QCOMPARE(events.paints, QStringList());
    QCOMPARE(events.layouts, 0);

    // A value that does change is drawn.
    if (page == 0 && !full) {
        f.sim.modules[0].settings = QByteArray::fromHex("2100");
        button(f.w, "System_Settings_upd_Btn")->click();
        qApp->installEventFilter(&events);
        f.ticks(10);
        qApp->removeEventFilter(&events);
        QCOMPARE(widget<QSpinBox>(f.w, "System_Settings_ProcessTime_SpnBx")->value(), 33);
        QVERIFY(events.paints.contains(QStringLiteral("QSpinBox System_Settings_ProcessTime_SpnBx")));
    }
}

QTEST_MAIN(tst_tick_paints)
#include "tst_tick_paints.moc"
