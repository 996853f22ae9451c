// Times one poll tick of the main window against the simulated device over
// the USB path (the test hidapi answers in-process), after discovery: the
// tick must stay well within its 10 ms period.
#include "bench_device.h"
#include "SimDevice.h"
#include "app/MainWindow.h"
#include "link/link_context.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    SimDevice sim;
    sim.add_system_module();
    sim.add_module(0x010C);             // math
    sim.add_module(0x0214, {0x0100});   // a module without a page yet
    plug_bench_device(sim);

    MainWindow w;
    w.get_link()->timer->stop();
    w.findChild<QPushButton*>(QStringLiteral("Connection_Refresh_Btn"))->click();
    w.findChild<QPushButton*>(QStringLiteral("Connection_Dis_Connect_Btn"))->click();
    for (int i = 0; i < 300; ++i)
        w.screen_update();

    constexpr int TICKS = 20000;
    double total = 0, worst = 0;
    for (int i = 0; i < TICKS; ++i) {
        const auto start = std::chrono::steady_clock::now();
        w.screen_update();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        total += us;
        worst = std::max(worst, us);
    }
    std::printf("poll tick: %.1f us mean, %.1f us worst over %d ticks (%d modules, %lld failed receives)\n",
                total / TICKS, worst, TICKS, w.get_device()->modules.size() - 1,
                (long long)w.get_link()->packets_failed);
    return 0;
}
