// Draws the window icon: a device box with a radio mast and waves.
// Run by the build, which places icon.png next to the program.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon <output.png>\n");
        return 2;
    }
    const int size = 64;
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Rounded background.
    QLinearGradient bg(0, 0, 0, size);
    bg.setColorAt(0, QColor(32, 96, 176));
    bg.setColorAt(1, QColor(16, 48, 104));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(2, 2, size - 4, size - 4), 12, 12);

    // Device body with two module slots.
    p.setBrush(QColor(236, 240, 245));
    p.drawRoundedRect(QRectF(12, 38, 40, 16), 3, 3);
    p.setBrush(QColor(40, 168, 88));
    p.drawRect(QRectF(17, 43, 8, 6));
    p.setBrush(QColor(232, 176, 32));
    p.drawRect(QRectF(28, 43, 8, 6));

    // Mast.
    p.setPen(QPen(QColor(236, 240, 245), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(44, 38), QPointF(44, 22));

    // Waves around the mast's tip.
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 2; ++i) {
        const qreal r = 6.0 * i;
        const QRectF arc(44 - r, 20 - r, 2 * r, 2 * r);
        p.drawArc(arc, 30 * 16, 120 * 16);
    }
    p.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
