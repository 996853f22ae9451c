// The main window shown offscreen, connected through the test hidapi to the
// simulated device with a system and a math module, polling on its own timer.
// For each page shown in turn: the CPU share of the process, ticks per second
// and the paint events per tick by widget class (those inside the shown page
// marked). Seconds per page: the first argument, 10 when none.
#include "SimDevice.h"
#include "app/MainWindow.h"
#include "framework/page_area.h"
#include "fake_hidapi/fake_hidapi.h"
#include "link/link_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QEvent>
#include <QMap>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>
#include <QtTest>

#include <cstdio>
#include <sys/resource.h>

namespace {

double cpu_seconds()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
         + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts paint events per widget class, and apart those inside one widget.
class paint_counter : public QObject
{
public:
    QWidget* page = nullptr;
    QMap<QString, int> all;
    QMap<QString, int> in_page;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            const QString name = QString::fromLatin1(w->metaObject()->className());
            ++all[name];
            if (page && (w == page || page->isAncestorOf(w)))
                ++in_page[name];
        }
        return false;
    }
    void clear()
    {
        all.clear();
        in_page.clear();
    }
};

// The program's own event loop, as it runs for the operator.
void run_for(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 10;

    SimDevice sim;
    sim.add_system_module();
    sim.add_module(0x010C);   // math
    // Its program block: decimals 2, every slot RET; answered, so the page
    // stops asking for it.
    QByteArray block(232, '\0');
    block[0] = 2;
    for (int slot = 0; slot < 50; ++slot)
        block[1 + 3 * slot] = 9;
    sim.modules.last().settings = block;
    fake_hid::reset();
    fake_hid::device_spec spec;
    spec.path = "/dev/hidraw0";
    spec.serial = L"BENCH";
    spec.sim = &sim;
    fake_hid::add_device(spec);

    // The fixture keeps a log of every packet; emptied often, it costs the
    // same on every page and at every point of the run.
    QTimer trim;
    QObject::connect(&trim, &QTimer::timeout, [&] { sim.clear_log(); });
    trim.start(100);

    MainWindow w;
    w.show();
    w.findChild<QPushButton*>(QStringLiteral("Connection_Refresh_Btn"))->click();
    w.findChild<QPushButton*>(QStringLiteral("Connection_Dis_Connect_Btn"))->click();
    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("CtrlSwitch_TabBx"));
    if (!QTest::qWaitFor([&] { return tabs->count() == 2 && w.get_link()->connection_state == 0; }, 10000)) {
        std::fprintf(stderr, "discovery did not finish\n");
        return 1;
    }

    paint_counter paints;
    app.installEventFilter(&paints);
    const char* names[] = {"system", "math"};
    for (int page = 0; page < 2; ++page) {
        tabs->setCurrentIndex(page);
        paints.page = page_area::page_in(tabs->widget(page));
        // Let the page settle: its first fetches and the repaint of the switch.
        run_for(1000);
        paints.clear();

        const int64_t ticks0 = w.get_link()->packets_total;
        const double cpu0 = cpu_seconds();
        QElapsedTimer wall;
        wall.start();
        run_for(seconds * 1000);
        const double elapsed = double(wall.elapsed()) / 1000.0;
        const double cpu = cpu_seconds() - cpu0;
        const double ticks = double(w.get_link()->packets_total - ticks0);

        std::printf("%s page: CPU %.1f%% of a core, %.1f ticks/s, %.0f ticks, failed receives %lld\n",
                    names[page], 100.0 * cpu / elapsed, ticks / elapsed, ticks,
                    (long long)w.get_link()->packets_failed);
        int page_total = 0;
        for (auto it = paints.all.constBegin(); it != paints.all.constEnd(); ++it) {
            const int inside = paints.in_page.value(it.key());
            page_total += inside;
            std::printf("  %-28s %8.3f paints/tick%s\n", qPrintable(it.key()), it.value() / ticks,
                        inside ? qPrintable(QStringLiteral("  (%1 in the page)").arg(inside / ticks, 0, 'f', 3))
                               : "");
        }
        std::printf("  page widgets painted: %.3f per tick\n", page_total / ticks);
    }
    if (qEnvironmentVariableIsSet("BENCH_LOG")) {
        auto* log = w.findChild<QTextEdit*>(QStringLiteral("SystemLog_TxtEdt"));
        std::printf("%s\n", qPrintable(log->toPlainText().right(600)));
    }
    return 0;
}
