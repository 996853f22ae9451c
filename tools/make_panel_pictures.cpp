// Draws the pictures of the operator-panel dialogs: the two front panels and
// the six key caps of the 740M panel. Its outputs are committed under
// resources/images/; run it again only to change the pictures:
//   make_panel_pictures <resources folder>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>

namespace {

const QColor housing_top(74, 78, 84);
const QColor housing_bottom(52, 55, 60);
const QColor bezel(30, 32, 35);
const QColor glass(8, 10, 12);
const QColor cap_face(206, 210, 216);
const QColor cap_edge(120, 124, 130);
const QColor legend(34, 36, 40);

// Fills the whole rectangle, which the panels rely on: they start from a QImage whose pixels are
// not set yet. It also covers whatever was drawn before, so it has to run first.
void draw_housing(QPainter& p, const QSize& size)
{
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, housing_top);
    g.setColorAt(1, housing_bottom);
    p.fillRect(QRect(QPoint(0, 0), size), g);
    p.setPen(QPen(QColor(96, 100, 108), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, size.width() - 6, size.height() - 6), 14, 14);
}

// A recessed window around the display area: a dark bezel, then the glass.
void draw_screen_window(QPainter& p, const QRect& screen, int margin)
{
    // Three filled shapes from the largest to the smallest, each covering the middle of the one
    // before. With margin 14 around a 640x160 screen, the rim is 676x196, the bezel 668x188 and
    // the glass exactly the screen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(24, 25, 28));
    p.drawRoundedRect(screen.adjusted(-margin - 4, -margin - 4, margin + 4, margin + 4), 8, 8);
    p.setBrush(bezel);
    p.drawRect(screen.adjusted(-margin, -margin, margin, margin));
    p.setBrush(glass);
    p.drawRect(screen);
}

// A shallow well where a key sits in the housing.
void draw_key_well(QPainter& p, const QRect& key)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(36, 38, 42));
    p.drawRoundedRect(key.adjusted(-6, -6, 6, 6), 10, 10);
}

// With none the cap carries its text; with another mark the text is ignored.
enum class mark { none, delta, up, down };

QImage key_cap(const QSize& size, const QString& text, mark symbol)
{
    QImage image(size, QImage::Format_RGB888);
    // RGB888 has no transparency, so the corners outside the rounded cap need a colour of their
    // own. It is the one draw_key_well uses, and the two must stay equal for the corners to vanish
    // in the well.
    image.fill(QColor(36, 38, 42));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QRectF cap(3, 3, size.width() - 6, size.height() - 6);
    QLinearGradient g(0, cap.top(), 0, cap.bottom());
    g.setColorAt(0, cap_face.lighter(108));
    g.setColorAt(1, cap_face.darker(112));
    p.setPen(QPen(cap_edge, 2));
    p.setBrush(g);
    p.drawRoundedRect(cap, 10, 10);

    const QPointF c = cap.center();
    // Taken from the shorter side so the mark fits a wide cap: 122x83 gives a cap of 116x77 and r
    // of about 21.6.
    const qreal r = qMin(cap.width(), cap.height()) * 0.28;
    p.setPen(QPen(legend, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (symbol) {
    case mark::delta: {
        const QPolygonF t({QPointF(c.x(), c.y() - r), QPointF(c.x() + r, c.y() + r * 0.8),
                           QPointF(c.x() - r, c.y() + r * 0.8)});
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(t);
        break;
    }
    case mark::up:
    case mark::down: {
        // y grows downwards, so -1 puts the tip above the centre and the base below it; +1 mirrors
        // the triangle.
        const qreal s = symbol == mark::up ? -1 : 1;
        const QPolygonF t({QPointF(c.x(), c.y() + s * r), QPointF(c.x() + r, c.y() - s * r * 0.7),
                           QPointF(c.x() - r, c.y() - s * r * 0.7)});
        p.setPen(Qt::NoPen);
        p.setBrush(legend);
        p.drawPolygon(t);
        break;
    }
    case mark::none: {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setBold(true);
        // More than two characters get the smaller share of the height to fit the width: "ABS" on
        // a 113-pixel cap is 31 pixels high, "0" is 50.
        f.setPixelSize(int(cap.height() * (text.size() > 2 ? 0.28 : 0.45)));
        p.setFont(f);
        p.setPen(legend);
        p.drawText(cap, Qt::AlignCenter, text);
        break;
    }
    }
    p.end();
    return image;
}

QImage dav740_front_panel()
{
    const QSize size(1058, 468);
    QImage image(size, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw_housing(p, size);
    draw_screen_window(p, QRect(133, 82, 640, 160), 14);
    // The keys of the dialog's form sit in these wells.
    for (const QRect& key : {QRect(114, 295, 156, 120), QRect(374, 295, 155, 120),
                             QRect(634, 295, 155, 120), QRect(875, 53, 123, 84),
                             QRect(875, 183, 123, 84), QRect(875, 313, 123, 84)})
        draw_key_well(p, key);
    p.end();
    return image;
}

QImage dav320_04_front_panel()
{
    const QSize size(379, 755);
    QImage image(size, QImage::Format_RGB888);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw_housing(p, size);
    draw_screen_window(p, QRect(62, 91, 255, 128), 10);
    // Four mounting screws.
    p.setPen(QPen(QColor(30, 32, 35), 2));
    p.setBrush(QColor(140, 144, 150));
    // Each centre is 26 pixels from its two nearest edges, so these numbers follow the panel size:
    // 379 - 26 = 353 and 755 - 26 = 729.
    for (const QPointF& s : {QPointF(26, 26), QPointF(353, 26), QPointF(26, 729), QPointF(353, 729)})
        p.drawEllipse(s, 8, 8);
    p.end();
    return image;
}

bool save(const QImage& image, const QString& path, const char* format)
{
    // Drops the file name and creates the folders above it. The result is not looked at here,
    // because a folder that could not be made shows up as a failed save below.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    if (image.save(path, format))
        return true;
    std::fprintf(stderr, "make_panel_pictures: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_panel_pictures <resources folder>\n");
        return 2;
    }
    // The platform plugin is chosen when QGuiApplication is constructed, so the variable has to be
    // set before that. Offscreen lets the tool run without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString dav740 = root + QStringLiteral("/images/DAV740M/");
    const QString dav320 = root + QStringLiteral("/images/DAV320-04P/");
    bool ok = true;
    // &= does not short-circuit, so one failed picture does not stop the rest; any failure still
    // turns the exit code to 1.
    ok &= save(dav740_front_panel(), dav740 + QStringLiteral("front_panel.bmp"), "BMP");
    ok &= save(key_cap(QSize(154, 119), QStringLiteral("0"), mark::none), dav740 + QStringLiteral("zero_btn.bmp"), "BMP");
    ok &= save(key_cap(QSize(154, 119), QStringLiteral("ABS"), mark::none), dav740 + QStringLiteral("abs_btn.bmp"), "BMP");
    ok &= save(key_cap(QSize(155, 119), QString(), mark::delta), dav740 + QStringLiteral("delta_btn.bmp"), "BMP");
    ok &= save(key_cap(QSize(122, 83), QStringLiteral("MENU"), mark::none), dav740 + QStringLiteral("menu_btn.bmp"), "BMP");
    ok &= save(key_cap(QSize(122, 83), QString(), mark::up), dav740 + QStringLiteral("up_btn.bmp"), "BMP");
    ok &= save(key_cap(QSize(122, 83), QString(), mark::down), dav740 + QStringLiteral("down_btn.bmp"), "BMP");
    ok &= save(dav320_04_front_panel(), dav320 + QStringLiteral("front_panel.png"), "PNG");
    return ok ? 0 : 1;
}
