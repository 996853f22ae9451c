#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::fprintf(stderr, "KTQ_Demo: the main window is not built yet.\n");
    return 1;
}
