// The main window shown offscreen, connected through the test hidapi to the
// simulated full device (one module of every kind), polling on its own timer.
// For each page shown in turn: the CPU share of the process, ticks per second,
// the 99th percentile of the gap between ticks and the paint events per tick
// inside the page (with the widget classes painted most). Seconds per page:
// the first argument, 2 when none; "tcp" as the second argument connects over
// TCP in RTU form to a local simulated device instead of the test hidapi.
#include "bench_device.h"
#include "SimDevice.h"
#include "SimTcpServer.h"
#include "full_device.h"
#include "app/MainWindow.h"
#include "widgets/page_area.h"
#include "link/link_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QEvent>
#include <QMap>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include "framework/CKTQ_module_interface.h"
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
    const int seconds = argc > 1 ? qMax(1, atoi(argv[1])) : 2;

    SimDevice sim;
    build_full_device(sim);
    plug_bench_device(sim);

    // The fixture keeps a log of every packet; emptied often, it costs the
    // same on every page and at every point of the run.
    QTimer trim;
    QObject::connect(&trim, &QTimer::timeout, [&] { sim.clear_log(); });
    trim.start(100);

    MainWindow w;
    w.show();
    SimTcpServer tcp(&sim, SimFraming::RTU, 247);
    if (argc > 2 && QByteArray(argv[2]) == "tcp") {
        if (!tcp.listen()) {
            std::fprintf(stderr, "no local port\n");
            return 1;
        }
        w.findChild<QRadioButton*>(QStringLiteral("Connection_EthSel_RdBtn"))->click();
        const char* ip[] = {"Connection_Settings_EthIP0_SpnBx", "Connection_Settings_EthIP1_SpnBx",
                            "Connection_Settings_EthIP2_SpnBx", "Connection_Settings_EthIP3_SpnBx"};
        const int octets[] = {127, 0, 0, 1};
        for (int i = 0; i < 4; ++i)
            w.findChild<QSpinBox*>(QString::fromLatin1(ip[i]))->setValue(octets[i]);
        w.findChild<QSpinBox*>(QStringLiteral("Connection_Settings_EthPort_SpnBx"))->setValue(tcp.port());
        w.findChild<QComboBox*>(QStringLiteral("Connection_Settings_EthPrototcolType_CmbBx"))->setCurrentIndex(0);
    }
    w.findChild<QPushButton*>(QStringLiteral("Connection_Refresh_Btn"))->click();
    w.findChild<QPushButton*>(QStringLiteral("Connection_Dis_Connect_Btn"))->click();
    auto* tabs = w.findChild<QTabWidget*>(QStringLiteral("CtrlSwitch_TabBx"));
    const int pages = sim.modules.size();
    if (!QTest::qWaitFor([&] { return tabs->count() == pages && w.get_link()->connection_state == 0; },
                         10000)) {
        std::fprintf(stderr, "discovery did not finish\n");
        return 1;
    }

    // The gap between ticks, from the poll timer itself.
    QVector<qint64> gaps;
    QElapsedTimer since_tick;
    QObject::connect(w.get_link()->timer, &QTimer::timeout, [&] {
        if (since_tick.isValid())
            gaps.append(since_tick.nsecsElapsed());
        since_tick.start();
    });

    paint_counter paints;
    app.installEventFilter(&paints);
    std::printf("%-30s %7s %8s %9s %12s  %s\n", "page", "CPU %", "ticks/s", "p99 gap", "paints/tick",
                "painted most");
    // Every page switched on first, as an operator who looked at each once.
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        run_for(300);
    }
    for (int page = 0; page < tabs->count(); ++page) {
        tabs->setCurrentIndex(page);
        paints.page = page_area::page_in(tabs->widget(page));
        run_for(500);   // the switch's own repaint and first answers
        paints.clear();
        gaps.clear();

        const int64_t ticks0 = w.get_link()->packets_total;
        const double cpu0 = cpu_seconds();
        QElapsedTimer wall;
        wall.start();
        run_for(seconds * 1000);
        const double elapsed = double(wall.elapsed()) / 1000.0;
        const double cpu = cpu_seconds() - cpu0;
        const double ticks = double(w.get_link()->packets_total - ticks0);

        std::sort(gaps.begin(), gaps.end());
        const double p99 = gaps.isEmpty() ? 0.0 : double(gaps[int(gaps.size() * 0.99)]) / 1e6;
        int page_total = 0;
        QString most;
        QVector<QPair<int, QString>> classes;
        for (auto it = paints.in_page.constBegin(); it != paints.in_page.constEnd(); ++it) {
            page_total += it.value();
            classes.append({it.value(), it.key()});
        }
        std::sort(classes.begin(), classes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (int k = 0; k < classes.size() && k < 3; ++k)
            most += QStringLiteral("%1 %2  ").arg(classes[k].second).arg(classes[k].first / ticks, 0, 'f', 2);
        auto* m = dynamic_cast<__ktq_module::CKTQ_module_interface*>(page_area::page_in(tabs->widget(page)));
        const QString name = m ? m->get_name() : QStringLiteral("?");
        std::printf("%s %7.1f %8.1f %7.1fms %12.3f  %s\n", qPrintable(name.left(30).leftJustified(30)),
                    100.0 * cpu / elapsed, ticks / elapsed, p99, page_total / ticks, qPrintable(most));
    }
    std::printf("failed receives %lld of %lld\n", (long long)w.get_link()->packets_failed,
                (long long)w.get_link()->packets_total);
    if (qEnvironmentVariableIsSet("BENCH_LOG")) {
        auto* log = w.findChild<QTextEdit*>(QStringLiteral("SystemLog_TxtEdt"));
        std::printf("%s\n", qPrintable(log->toPlainText().right(600)));
    }
    return 0;
}
