// The front-panel mirror: the picture drawn from the frame buffer, the
// geometry and chunk exchange, the dialogs and their life in a panel window.
#include "late_answers.h"
#include "gui_dav320_04_fixture.h"
#include "warning_guard.h"

#include "modules/panels/CKTQ_gui_dav320_04.h"
#include "modules/panels/dav320_04_front_panel.h"
#include "modules/panels/dav740_front_panel.h"
#include "modules/panels/front_panel_mirror.h"
#include "modules/panels/module_gui_dav320_04_wnd.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace __ktq_m_gui;
using panel_test::geometry;
using panel_test::reply;

namespace {

// All set pixels of the image, as (x, y) pairs.
QVector<QPoint> set_pixels(const QImage& image, QRgb fg)
{
    // Scans row by row from the top, left to right, so an expected list must be in that order. The
    // whole value is compared, alpha included: on an RGB32 image fg needs 0xFF in its top byte to
    // match.
    QVector<QPoint> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == fg)
                out << QPoint(x, y);
    return out;
}

QImage label_image(QLabel* label)
{
    // A label without a picture gives a null image, which callers test with isNull. Converting to
    // RGB32 makes alpha read as 0xFF whatever format the platform keeps pixmaps in, so colours can
    // be compared as plain numbers.
    const QPixmap p = label->pixmap(Qt::ReturnByValue);
    return p.isNull() ? QImage() : p.toImage().convertToFormat(QImage::Format_RGB32);
}

bool all_one_colour(const QImage& image, QRgb c)
{
    // An image without pixels also passes, as neither loop runs; check the size first where that
    // matters.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != c)
                return false;
    return true;
}

} // namespace

// The tests climb from the bare decoding functions on local buffers, through a dialog on its own,
// to the whole window polling the simulated device. A failure in an early group usually explains
// those in the later ones.
class tst_front_panel : public QObject
{
    Q_OBJECT

private slots:
    // The resources are registered by hand because Qt does not do it by itself when they are
    // linked in from a static library. The dialogs take their background and key pictures from
    // them.
    void initTestCase()
    {
        install_warning_guard();
        Q_INIT_RESOURCE(resources);
    }
    // The counter is static and outlives the window of a test. Qt Test calls init before each test
    // function and each data row, so every one of them starts from the same count.
    void init() { CKTQ_gui_dav320_04::frame_counter = 0; }

    void render_follows_the_page_layout_data();
    void render_follows_the_page_layout();
    void render_one_pixel();
    void render_before_geometry_is_empty();
    void render_colours_ignore_alpha();

    void geometry_sizes_the_buffer_data();
    void geometry_sizes_the_buffer();
    void new_geometry_starts_afresh();
    void chunks_cycle_and_bad_chunks_are_ignored();
    void chunk_on_a_display_without_chunks();

    void dav740_dialog_form();
    void dav740_keys_emit_their_codes();
    void dav740_screen_is_five_by_five();
    void dav320_dialog_scales_its_picture();

    void chunk_pacing();
    void wrong_length_chunk_is_asked_again();
    void late_chunks_land_in_their_place_data();
    void late_chunks_land_in_their_place();
    void dialog_life_and_reopen();
    void two_dialogs();
    void closing_newer_then_older();
    void window_deleted_with_dialogs_open_data();
    void window_deleted_with_dialogs_open();
};

void tst_front_panel::render_follows_the_page_layout_data()
{
    // Heights 36 and 10 are not multiples of 8, so the buffer ends inside the last page. 128x36
    // takes 576 bytes: four pages of 128 and 64 bytes of a fifth. 100x10 takes 125: one page of
    // 100 and 25 bytes more.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addRow("128x32") << 128 << 32;
    QTest::addRow("128x64") << 128 << 64;
    QTest::addRow("128x36, last page partial") << 128 << 36;
    QTest::addRow("100x10, last page partial") << 100 << 10;
    QTest::addRow("320x240") << 320 << 240;
}

void tst_front_panel::render_follows_the_page_layout()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const QByteArray g = geometry(width, height, 1, 0xFF00FF00u, 0xFF000080u);
    uint8_t stored[16];
    QByteArray buffer;
    uint16_t chunk = 7;
    QVERIFY(take_geometry(reply(20, g), stored, buffer, chunk));
    QCOMPARE(buffer.size(), width * height / 8);
    buffer = pattern(buffer.size(), 3, 29);

    const QImage image = render_frame(stored, buffer);
    QCOMPARE(image.size(), QSize(width, height));
    QCOMPARE(image.format(), QImage::Format_RGB32);
    int set = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // A byte holds eight pixels of one column, lowest bit on top, and a page is one row of
            // such bytes. At width 128, pixel (5, 13) is bit 5 of byte 5 + 128 = 133. Past the end
            // of the buffer the pixel counts as background.
            const int at = x + width * (y / 8);
            const bool on = at < buffer.size() && (uint8_t(buffer[at]) >> (y % 8)) & 1;
            set += on;
            QCOMPARE(image.pixel(x, y), on ? 0xFF00FF00u : 0xFF000080u);
        }
    // Without a single set pixel the loop would have compared background only and proved nothing
    // about the bit order.
    QVERIFY(set > 0);

    // A full buffer: every pixel whose byte lies inside the buffer is set, the
    // pixels of the missing bytes of a partial last page are background.
    const QImage full = render_frame(stored, QByteArray(buffer.size(), char(0xFF)));
    // Number of columns of the last page that have a byte. 128x36 gives 576 - 128 * 4 = 64, so
    // columns 64 to 127 stay background; 128x32 gives 512 - 128 * 3 = 128, the full width.
    const int missing_from = buffer.size() - width * ((height - 1) / 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool last_page = y / 8 == (height - 1) / 8;
            const bool inside = !last_page || height % 8 == 0 || x < missing_from;
            QCOMPARE(full.pixel(x, y), inside ? 0xFF00FF00u : 0xFF000080u);
        }
}

void tst_front_panel::render_one_pixel()
{
    uint8_t stored[16];
    QByteArray buffer;
    uint16_t chunk = 0;
    QVERIFY(take_geometry(reply(20, geometry(128, 32)), stored, buffer, chunk));
    // Column 3, row 10: page 1, byte 3 + 128, bit 2.
    buffer[131] = 0x04;
    QCOMPARE(set_pixels(render_frame(stored, buffer), 0xFFFFFFFFu), QVector<QPoint>{QPoint(3, 10)});
}

void tst_front_panel::render_before_geometry_is_empty()
{
    // An all-zero geometry is how a window looks before the first reply. The result must be a null
    // image, which a dialog then shows as no picture at all.
    const uint8_t none[16] = {};
    QVERIFY(render_frame(none, QByteArray()).isNull());
}

void tst_front_panel::render_colours_ignore_alpha()
{
    uint8_t stored[16];
    QByteArray buffer;
    uint16_t chunk = 0;
    // The two colours carry alpha 0x00 and 0x7F, and both must come out opaque. The 8x8 picture
    // has one byte per column, so bit 0 of byte 0 sets pixel (0, 0) and leaves (1, 0) background.
    QVERIFY(take_geometry(reply(20, geometry(8, 8, 1, 0x00123456u, 0x7F654321u)), stored, buffer, chunk));
    buffer[0] = 0x01;
    const QImage image = render_frame(stored, buffer);
    QCOMPARE(image.pixel(0, 0), 0xFF123456u);
    QCOMPARE(image.pixel(1, 0), 0xFF654321u);
}

void tst_front_panel::geometry_sizes_the_buffer_data()
{
    // Bytes are width * height * bits / 8 and chunks are bytes / 128, both rounded down: 10x10
    // gives 100 / 8 = 12 bytes and no chunk. A side may be at most 1024 and the buffer at most 1
    // MiB, both limits included; 9 bits at 1024x1024 would need 1179648 bytes.
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("chunks");
    QTest::addRow("128x32") << geometry(128, 32) << true << 512 << 4;
    QTest::addRow("128x64") << geometry(128, 64) << true << 1024 << 8;
    QTest::addRow("128x32 at 4 bits") << geometry(128, 32, 4) << true << 2048 << 16;
    QTest::addRow("10x10, no whole chunk") << geometry(10, 10) << true << 12 << 0;
    QTest::addRow("1024x1024 at 8 bits: 1 MiB") << geometry(1024, 1024, 8) << true << (1 << 20) << 8192;
    QTest::addRow("1025 wide") << geometry(1025, 8) << false << 0 << 0;
    QTest::addRow("1025 high") << geometry(8, 1025) << false << 0 << 0;
    QTest::addRow("more than 1 MiB") << geometry(1024, 1024, 9) << false << 0 << 0;
    // The product of these three values does not fit in 32 bits. A size worked out in int before
    // the sides are checked could wrap round to something acceptable.
    QTest::addRow("65535 x 65535") << geometry(65535, 65535, 255) << false << 0 << 0;
    QTest::addRow("15 bytes") << geometry(128, 32).left(15) << false << 0 << 0;
    QTest::addRow("17 bytes") << geometry(128, 32) + QByteArray(1, '\0') << false << 0 << 0;
}

void tst_front_panel::geometry_sizes_the_buffer()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, taken);
    QFETCH(int, bytes);
    QFETCH(int, chunks);
    uint8_t stored[16];
    // The 0xAA bytes, the text in the buffer and chunk 3 are marks: a refused record must leave
    // all of them, an accepted one must replace all of them.
    std::memset(stored, 0xAA, sizeof stored);
    QByteArray buffer("old");
    uint16_t chunk = 3;
    QCOMPARE(take_geometry(reply(20, record), stored, buffer, chunk), taken);
    if (!taken) {
        // A refused reply changes nothing.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(stored), 16), QByteArray(16, char(0xAA)));
        QCOMPARE(buffer, QByteArray("old"));
        QCOMPARE(int(chunk), 3);
        return;
    }
    // All 16 bytes are kept as received, the unused ones too.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(stored), 16), record);
    QCOMPARE(buffer, QByteArray(bytes, '\0'));
    QCOMPARE(read_geometry(stored).chunk_count(), chunks);
    QCOMPARE(int(chunk), 0);
}

void tst_front_panel::new_geometry_starts_afresh()
{
    uint8_t stored[16];
    QByteArray buffer;
    uint16_t chunk = 0;
    QVERIFY(take_geometry(reply(20, geometry(128, 32)), stored, buffer, chunk));
    // Two chunks are taken first so that both the position and the buffer have something to lose.
    // The new geometry must clear them, or old pixels would show in the new layout.
    take_frame_chunk(reply(21, QByteArray(128, char(0x11))), stored, buffer, chunk);
    take_frame_chunk(reply(21, QByteArray(128, char(0x22))), stored, buffer, chunk);
    QCOMPARE(int(chunk), 2);
    QVERIFY(take_geometry(reply(20, geometry(128, 64)), stored, buffer, chunk));
    QCOMPARE(int(chunk), 0);
    QCOMPARE(buffer, QByteArray(1024, '\0'));
}

void tst_front_panel::chunks_cycle_and_bad_chunks_are_ignored()
{
    uint8_t stored[16];
    QByteArray buffer;
    uint16_t chunk = 0;
    QVERIFY(take_geometry(reply(20, geometry(128, 32)), stored, buffer, chunk));
    // 128x32 makes four chunks of 128 bytes. An answer here carries no number: it goes to the
    // place the counter names, and the counter then moves on by one.
    for (int c = 0; c < 4; ++c) {
        QCOMPARE(int(chunk), c);
        take_frame_chunk(reply(21, QByteArray(128, char(c + 1))), stored, buffer, chunk);
    }
    // Chunk 3 is followed by chunk 0.
    QCOMPARE(int(chunk), 0);
    QByteArray expected;
    for (int c = 0; c < 4; ++c)
        expected += QByteArray(128, char(c + 1));
    QCOMPARE(buffer, expected);

    // One byte short or one too many: neither the data nor the counter may move. Because the
    // counter stays, the same chunk is asked for again, as wrong_length_chunk_is_asked_again shows
    // over the link.
    take_frame_chunk(reply(21, QByteArray(127, char(0x77))), stored, buffer, chunk);
    take_frame_chunk(reply(21, QByteArray(129, char(0x77))), stored, buffer, chunk);
    QCOMPARE(int(chunk), 0);
    QCOMPARE(buffer, expected);

    // No buffer yet.
    const uint8_t none[16] = {};
    QByteArray empty;
    uint16_t still = 2;
    // With no geometry there are no chunks to count, so wrapping the counter by the chunk count
    // would divide by zero. The call has to return before that.
    take_frame_chunk(reply(21, QByteArray(128, char(0x77))), none, empty, still);
    QCOMPARE(int(still), 2);
    QVERIFY(empty.isEmpty());
}

void tst_front_panel::chunk_on_a_display_without_chunks()
{
    uint8_t stored[16];
    QByteArray buffer;
    uint16_t chunk = 0;
    // The buffer is 12 bytes and the chunk count 0. A chunk of the right length would still run
    // past the end of this buffer, so length alone is not enough to accept it.
    QVERIFY(take_geometry(reply(20, geometry(10, 10)), stored, buffer, chunk));
    take_frame_chunk(reply(21, QByteArray(128, char(0x77))), stored, buffer, chunk);
    QCOMPARE(int(chunk), 0);
    QCOMPARE(buffer, QByteArray(12, '\0'));
}

void tst_front_panel::dav740_dialog_form()
{
    // The owner must be declared before the dialog. Locals are destroyed in reverse, so the dialog
    // leaves its parent first; the other way round the parent would delete an object that lives on
    // the stack.
    QWidget owner;
    dav740_front_panel d(&owner);
    QCOMPARE(d.objectName(), QStringLiteral("dav740_front_panel"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Панель ДАВ-740М"));
    QCOMPARE(d.size(), QSize(1058, 466));
    QCOMPARE(d.minimumSize(), QSize(1058, 466));
    QCOMPARE(d.maximumSize(), QSize(1058, 466));
    QVERIFY(!d.isModal());
    QCOMPARE(d.parentWidget(), &owner);
    QCOMPARE(d.styleSheet(), QStringLiteral("background-image: url(:/DAV740M/images/DAV740M/front_panel.bmp);"));
    // The bitmap is two rows higher than the window, so its last two rows are not seen.
    QCOMPARE(QImage(QStringLiteral(":/DAV740M/images/DAV740M/front_panel.bmp")).size(), QSize(1058, 468));

    // Each key is one pixel wider and one higher than its picture, for example 156x120 for
    // 155x119.
    const struct { const char* name; QRect geometry; const char* picture; QSize picture_size; } keys[] = {
        {"Delta_Btn", QRect(114, 295, 156, 120), "delta_btn.bmp", QSize(155, 119)},
        {"ABS_Btn", QRect(374, 295, 155, 120), "abs_btn.bmp", QSize(154, 119)},
        {"Zero_Btn", QRect(634, 295, 155, 120), "zero_btn.bmp", QSize(154, 119)},
        {"Up_Btn", QRect(875, 53, 123, 84), "up_btn.bmp", QSize(122, 83)},
        {"Down_Btn", QRect(875, 183, 123, 84), "down_btn.bmp", QSize(122, 83)},
        {"Menu_Btn", QRect(875, 313, 123, 84), "menu_btn.bmp", QSize(122, 83)},
    };
    d.show();
    for (const auto& k : keys) {
        auto* b = module_rig::child<QPushButton>(&d, k.name);
        QCOMPARE(b->geometry(), k.geometry);
        QVERIFY(b->isFlat());
        QVERIFY(b->text().isEmpty());
        const QString path = QStringLiteral(":/DAV740M/images/DAV740M/") + QLatin1String(k.picture);
        QCOMPARE(b->styleSheet(), QStringLiteral("background-image: url(%1);").arg(path));
        const QImage picture(path);
        QCOMPARE(picture.size(), k.picture_size);
        QCOMPARE(picture.depth(), 32);   // read from a 24-bit bitmap
    }
    auto* delta = module_rig::child<QPushButton>(&d, "Delta_Btn");
    QCOMPARE(delta->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(module_rig::child<QPushButton>(&d, "ABS_Btn")->cursor().shape(), Qt::PointingHandCursor);
    // A push button in a dialog is auto-default unless told otherwise, and Enter would then press
    // it and send a key to the device.
    QVERIFY(!delta->autoDefault());
    QVERIFY(!delta->isDefault());
    // 640x160 is five times 128x32, the scale that dav740_screen_is_five_by_five checks.
    QCOMPARE(module_rig::child<QLabel>(&d, "Screen_Lb")->geometry(), QRect(133, 82, 640, 160));
}

void tst_front_panel::dav740_keys_emit_their_codes()
{
    QWidget owner;
    dav740_front_panel d(&owner);
    d.show();
    QVector<int> codes;
    connect(&d, &dav740_front_panel::key_pressed, this, [&](uint8_t k) { codes << k; });
    // Listed by key code, not by place on the panel: the index of a name is the code its click
    // must emit.
    const char* order[] = {"Zero_Btn", "ABS_Btn", "Delta_Btn", "Menu_Btn", "Down_Btn", "Up_Btn"};
    for (const char* name : order)
        QTest::mouseClick(module_rig::child<QPushButton>(&d, name), Qt::LeftButton);
    QCOMPARE(codes, (QVector<int>{0, 1, 2, 3, 4, 5}));
}

void tst_front_panel::dav740_screen_is_five_by_five()
{
    QWidget owner;
    dav740_front_panel d(&owner);
    QLabel* screen = module_rig::child<QLabel>(&d, "Screen_Lb");
    // The black start picture.
    QImage shown = label_image(screen);
    QCOMPARE(shown.size(), QSize(640, 160));
    QVERIFY(all_one_colour(shown, 0xFF000000u));

    uint8_t stored[16];
    QByteArray buffer;
    uint16_t chunk = 0;
    QVERIFY(take_geometry(reply(20, geometry(128, 32)), stored, buffer, chunk));
    buffer[131] = 0x04;   // pixel (3, 10)
    d.show_screen(render_frame(stored, buffer));
    shown = label_image(screen);
    QCOMPARE(shown.size(), QSize(640, 160));
    // Pixel (3, 10) becomes the square from x = 15 to 19 and y = 50 to 54. The points are listed
    // row by row, as set_pixels returns them.
    QVector<QPoint> expected;
    for (int y = 50; y < 55; ++y)
        for (int x = 15; x < 20; ++x)
            expected << QPoint(x, y);
    QCOMPARE(set_pixels(shown, 0xFFFFFFFFu), expected);
    QVERIFY(screen->isVisible() || !d.isVisible());
}

void tst_front_panel::dav320_dialog_scales_its_picture()
{
    QWidget owner;
    dav320_04_front_panel d(&owner);
    QCOMPARE(d.objectName(), QStringLiteral("dav320_04_front_panel"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Пульт ДАВ-320-04П"));
    QCOMPARE(d.size(), QSize(379, 755));
    QCOMPARE(d.maximumSize(), QSize(379, 755));
    QCOMPARE(d.styleSheet(), QStringLiteral("background-image: url(:/DAV-320-04P/images/DAV320-04P/front_panel.png);"));
    QCOMPARE(QImage(QStringLiteral(":/DAV-320-04P/images/DAV320-04P/front_panel.png")).size(), QSize(379, 755));
    QLabel* screen = module_rig::child<QLabel>(&d, "Screen_Lb");
    QCOMPARE(screen->geometry(), QRect(62, 91, 255, 128));
    QCOMPARE(d.findChildren<QPushButton*>().size(), 0);

    QImage shown = label_image(screen);
    // The label is 128 high but the picture only 127, since the 2:1 shape is kept: 255 * 64 / 128
    // is 127 in whole numbers.
    QCOMPARE(shown.size(), QSize(255, 127));
    QVERIFY(all_one_colour(shown, 0xFF000000u));

    uint8_t stored[16];
    QByteArray buffer;
    uint16_t chunk = 0;
    QVERIFY(take_geometry(reply(20, geometry(128, 64)), stored, buffer, chunk));
    // With every pixel set, the scaled picture must be one colour to its edges; an uncovered row
    // or column would show.
    buffer.fill(char(0xFF));
    d.show_screen(render_frame(stored, buffer));
    shown = label_image(screen);
    QCOMPARE(shown.size(), QSize(255, 127));
    QVERIFY(all_one_colour(shown, 0xFFFFFFFFu));

    // Before a geometry: no picture.
    const uint8_t none[16] = {};
    d.show_screen(render_frame(none, QByteArray()));
    QVERIFY(label_image(screen).isNull());
}

void tst_front_panel::chunk_pacing()
{
    gui_dav320_04_fixture f;
    f.r.sim.modules[panel_index].blobs[QStringLiteral("frame")] = pattern(1024, 5);
    f.bring_up();
    // The geometry is fetched as soon as the page is shown, the frame only while a dialog is open.
    QVERIFY(f.r.sent(panel_index, CODE_FRAME_CHUNK).isEmpty());

    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "PanelView_Btn"), Qt::LeftButton);
    QVERIFY(f.w->panel);
    QCOMPARE(int(f.w->panel_open), 1);
    QVERIFY(f.w->panel_timer->isActive());
    QCOMPARE(f.w->panel_timer->interval(), 20);

    // Whether the first poll asks or the second is left open. Its answer fixes the pattern: if
    // poll 0 asked, all even ones must, otherwise all odd ones. Either way 20 polls make ten
    // requests.
    QVector<bool> asked;
    for (int i = 0; i < 20; ++i) {
        f.r.tick();
        asked << f.last_packet_asks_chunk();
    }
    // One request every second poll.
    for (int i = 0; i < asked.size(); ++i)
        QCOMPARE(asked[i], asked[0] == (i % 2 == 0));
    // The buffer of 1024 bytes is eight chunks, so the ninth request starts again at 0.
    QCOMPARE(panel_test::chunk_numbers(f.r.sent(panel_index, CODE_FRAME_CHUNK)),
             (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
    QCOMPARE(f.w->frame_buffer, pattern(1024, 5));

    // Redraws at once instead of waiting for the 20 ms timer.
    f.w->panel_upd();
    QImage shown = label_image(f.screen(f.w->panel));
    QCOMPARE(shown, render_frame(f.w->display_geometry, f.w->frame_buffer)
                        .scaled(255, 128, Qt::KeepAspectRatio, Qt::FastTransformation));
}

void tst_front_panel::wrong_length_chunk_is_asked_again()
{
    gui_dav320_04_fixture f;
    f.bring_up();
    f.w->on_PanelView_Btn_clicked();
    // The count rises only on chunk answers, because the code is tested first. So just the first
    // one loses a byte, and chunk 0 is asked for twice in the five requests that ten polls make.
    int spoiled = 0;
    f.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == CODE_FRAME_CHUNK && spoiled++ == 0)
                rec.data.chop(1);
    };
    f.r.ticks(10);
    QCOMPARE(panel_test::chunk_numbers(f.r.sent(panel_index, CODE_FRAME_CHUNK)), (QVector<int>{0, 0, 1, 2, 3}));
}

void tst_front_panel::dialog_life_and_reopen()
{
    gui_dav320_04_fixture f;
    f.r.sim.modules[panel_index].blobs[QStringLiteral("frame")] = QByteArray(1024, char(0xFF));
    f.bring_up();
    f.w->on_PanelView_Btn_clicked();
    // A QPointer turns null when its object is deleted, so the test can ask whether the dialog is
    // gone without touching freed memory.
    QPointer<dav320_04_front_panel> first = f.w->panel;
    QVERIFY(first->isVisible());
    QVERIFY(first->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(first->parentWidget(), static_cast<QWidget*>(f.w));
    f.r.ticks(5);   // chunks 0 and 1 asked and answered
    QCOMPARE(f.r.sent(panel_index, CODE_FRAME_CHUNK).size(), 2);
    QCOMPARE(int(f.w->frame_chunk), 2);

    first->close();
    // Closing only posts the deletion. No event loop runs here to carry it out, so until this call
    // the dialog still exists.
    panel_test::run_deferred_deletes();
    QVERIFY(first.isNull());
    QVERIFY(!f.w->panel);
    QCOMPARE(int(f.w->panel_open), 0);
    QVERIFY(!f.w->panel_timer->isActive());
    // Closing keeps both the position and the buffer. The log is cleared next, so that later
    // checks see only requests made after the close, and the reopened dialog must go on from this
    // chunk.
    const uint16_t stopped_at = f.w->frame_chunk;
    f.r.sim.clear_log();
    f.r.ticks(6);
    QVERIFY(f.r.sent(panel_index, CODE_FRAME_CHUNK).isEmpty());
    f.w->panel_upd();   // nothing held: nothing to draw into

    // Reopened: the black start picture, then the kept buffer from the first redraw.
    f.w->on_PanelView_Btn_clicked();
    QImage shown = label_image(f.screen(f.w->panel));
    QVERIFY(all_one_colour(shown, 0xFF000000u));
    f.w->panel_upd();
    shown = label_image(f.screen(f.w->panel));
    // Chunks 0 and 1 had arrived before the close and hold set bits, so a redraw from the kept
    // buffer cannot be all black.
    QVERIFY(!all_one_colour(shown, 0xFF000000u));
    f.r.ticks(4);
    const QVector<int> resumed = panel_test::chunk_numbers(f.r.sent(panel_index, CODE_FRAME_CHUNK));
    QVERIFY(!resumed.isEmpty());
    QCOMPARE(resumed.first(), int(stopped_at));
}

void tst_front_panel::two_dialogs()
{
    gui_dav320_04_fixture f;
    f.bring_up();
    f.w->on_PanelView_Btn_clicked();
    // The window holds one dialog pointer, and the second click overwrites it. The older dialog
    // stays open with its close signal connected, but is no longer drawn into.
    QPointer<dav320_04_front_panel> older = f.w->panel;
    f.w->on_PanelView_Btn_clicked();
    QPointer<dav320_04_front_panel> newer = f.w->panel;
    QVERIFY(older != newer);
    QVERIFY(older->isVisible() && newer->isVisible());

    // Closing the older one forgets the newer one: it stays open, frozen.
    older->close();
    panel_test::run_deferred_deletes();
    QVERIFY(older.isNull());
    QVERIFY(!newer.isNull());
    QVERIFY(!f.w->panel);
    QCOMPARE(int(f.w->panel_open), 0);
    QVERIFY(!f.w->panel_timer->isActive());
    const QImage frozen = label_image(f.screen(newer));
    // The buffer is changed on purpose: if the redraw still reached the newer dialog, its picture
    // would differ from the frozen one.
    f.w->frame_buffer.fill(char(0xFF));
    f.w->panel_upd();
    QCOMPARE(label_image(f.screen(newer)), frozen);

    newer->close();
    panel_test::run_deferred_deletes();
    QVERIFY(newer.isNull());
    // A close with nothing held must leave this at 0, or the next dialog would not bring it to 1.
    QCOMPARE(int(f.w->panel_open), 0);

    // A new dialog works as before.
    f.w->on_PanelView_Btn_clicked();
    QVERIFY(f.w->panel);
    QCOMPARE(int(f.w->panel_open), 1);
    QVERIFY(f.w->panel_timer->isActive());
}

void tst_front_panel::closing_newer_then_older()
{
    gui_dav320_04_fixture f;
    f.bring_up();
    f.w->on_PanelView_Btn_clicked();
    QPointer<dav320_04_front_panel> older = f.w->panel;
    f.w->on_PanelView_Btn_clicked();
    QPointer<dav320_04_front_panel> newer = f.w->panel;
    // The opposite order to two_dialogs: here the held dialog goes first, and the older one is not
    // taken up in its place.
    newer->close();
    panel_test::run_deferred_deletes();
    QVERIFY(!f.w->panel);
    QCOMPARE(int(f.w->panel_open), 0);
    // The older one, still connected, finds nothing held.
    older->close();
    panel_test::run_deferred_deletes();
    QVERIFY(older.isNull());
    QVERIFY(!f.w->panel);
    QVERIFY(!f.w->panel_timer->isActive());
}

void tst_front_panel::window_deleted_with_dialogs_open_data()
{
    QTest::addColumn<int>("dialogs");
    QTest::addRow("one dialog") << 1;
    QTest::addRow("two dialogs") << 2;
}

void tst_front_panel::window_deleted_with_dialogs_open()
{
    QFETCH(int, dialogs);
    // Declared outside the inner block so that the pointers outlive the fixture and can be checked
    // after its destructor has run.
    QVector<QPointer<QDialog>> open;
    {
        gui_dav320_04_fixture f;
        f.bring_up();
        for (int i = 0; i < dialogs; ++i) {
            f.w->on_PanelView_Btn_clicked();
            open << QPointer<QDialog>(f.w->panel);
        }
        // One of them already closing when the window goes.
        open.first()->close();
        // The rig deletes the module list, and with it the window.
    }
    for (const auto& d : open)
        QVERIFY(d.isNull());
    panel_test::run_deferred_deletes();
}

void tst_front_panel::late_chunks_land_in_their_place_data()
{
    QTest::addColumn<int>("late_by");   // answer packets
    QTest::addRow("100 ms late") << 10;
    QTest::addRow("200 ms late") << 20;
}

// Chunk answers that come late, each chunk asked again many times before its
// answer comes: each answer lands in its own place, so the picture is the
// device's.
void tst_front_panel::late_chunks_land_in_their_place()
{
    QFETCH(int, late_by);
    gui_dav320_04_fixture f;
    QByteArray frame;
    // Each chunk is made from its own start value, 1, 17, 33 and so on up to 113, so one that
    // lands in the wrong place shows in the comparison.
    for (int chunk = 0; chunk < 8; ++chunk)
        frame += pattern(128, 16 * chunk + 1, 1);
    f.r.sim.modules[panel_index].blobs[QStringLiteral("frame")] = frame;
    f.bring_up();
    // Set only after bring_up, and for the chunk code alone, so the geometry exchange runs at
    // normal speed.
    delay_answers(f.r, panel_index, {CODE_FRAME_CHUNK}, late_by);
    // Each of the eight chunks is given twice the delay plus four polls, once for its first answer
    // and once for those of its repeats. Ten packets late makes 8 * 24 + 4 = 196 polls, twenty
    // makes 356.
    f.w->on_PanelView_Btn_clicked();
    // Each chunk waits for the answers of its re-asks to come before the next.
    f.r.ticks(8 * (2 * late_by + 4) + 4);
    QCOMPARE(f.w->frame_buffer, frame);
    f.w->panel->close();
    panel_test::run_deferred_deletes();
}

QTEST_MAIN(tst_front_panel)
#include "tst_front_panel.moc"
