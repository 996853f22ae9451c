#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The bundle lives in a static library: nothing registers it by itself.
    Q_INIT_RESOURCE(resources);

    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
