// Writes a picture of every page and sub-page of a device with one module of
// every kind (the simulated full device), at the program's default window
// size and font, so the pages can be looked at without a device:
//   make_page_pictures <folder>
// Each PNG shows the whole page, also what the window shows only by scrolling.
#include "full_device.h"
#include "module_rig.h"
#include "page_tour.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_page_pictures <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }

    const QSize area = page_tour::default_page_area();
    module_rig rig;
    build_full_device(rig.sim);
    if (!rig.discover()) {
        std::fprintf(stderr, "discovery of the simulated device did not finish\n");
        return 1;
    }
    page_tour::show_like_main_window(rig, area);

    int written = 0;
    bool failed = false;
    for (int tab = 0; tab < rig.tabs.count(); ++tab) {
        page_tour::visit(rig, tab, [&](const page_tour::stop& s) {
            QString name = s.state;
            name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]+")), QStringLiteral("-"));
            const QString file = QDir(folder).filePath(
                QStringLiteral("%1_%2.png").arg(s.tab, 2, 10, QLatin1Char('0')).arg(name));
            if (s.page->grab().toImage().save(file))
                ++written;
            else
                failed = true;
        });
    }
    std::printf("%d page pictures in %s\n", written, qPrintable(QDir(folder).absolutePath()));
    return failed || written == 0 ? 1 : 0;
}
