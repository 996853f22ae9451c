#pragma once
#include "requests/bounded_request.h"
#include "requests/request_owner.h"
#include "link/link_context.h"

#include <QByteArray>
#include <QImage>
#include <cstdint>

// The exchange both operator-panel modules share: the display geometry, the
// frame buffer read chunk by chunk while a front-panel dialog is open, the key
// record, and the picture drawn from the buffer.
namespace __ktq_m_gui {

constexpr uint8_t CODE_DISPLAY_GEOMETRY = 20;
constexpr uint8_t CODE_FRAME_CHUNK = 21;
constexpr uint8_t CODE_KEY = 22;

constexpr int display_geometry_size = 16;
constexpr int frame_chunk_size = 128;
// Larger displays are not believed: a geometry beyond these is a broken reply.
constexpr int max_display_side = 1024;
constexpr int max_frame_bytes = 1 << 20;

// Key codes of the 740M panel.
enum panel_key : uint8_t {
    KEY_ZERO = 0,
    KEY_ABS = 1,
    KEY_DELTA = 2,
    KEY_MENU = 3,
    KEY_DOWN = 4,
    KEY_UP = 5,
};

struct display_size
{
    int width = 0;
    int height = 0;
    int bits_per_pixel = 0;
    QRgb foreground = 0;
    QRgb background = 0;

    int frame_bytes() const { return width * height * bits_per_pixel / 8; }
    int chunk_count() const { return width * height * bits_per_pixel / 1024; }
};

display_size read_geometry(const uint8_t* geometry);

// The panels' start-up reads (the geometry, the 740M layout): a first ask
// whose answer has not come is counted lost at the eleventh poll after it,
// each re-ask a poll later than the one before.
inline request_rules start_up_read_rules()
{
    request_rules r;
    r.wait = 11;
    return r;
}

// Code 20. A reply of 16 bytes within the limits replaces the geometry and
// makes a new, zeroed frame buffer, the chunk index back at 0; anything
// else returns false and changes nothing.
bool take_geometry(const record_descriptor& reply, uint8_t* geometry, QByteArray& frame_buffer,
                   uint16_t& frame_chunk);

// The geometry read's step (code 20, no data): true when its ask went.
bool ask_geometry(request_owner& panel, bounded_request& fetch);

// A code-20 answer of the geometry read `fetch`: it closes the read's oldest
// open ask, and is taken (take_geometry) only when it answers the read under
// way and its owner waits for it (awaited), so a late copy never makes a new,
// empty frame buffer. True when taken: the read is answered, and a frame
// chunk asked before, which belongs to the buffer that went, is left. One
// that cannot be used is asked again.
bool answer_geometry(const record_descriptor& reply, bounded_request& fetch, bool awaited,
                     bounded_request& frame_read, uint8_t* geometry, QByteArray& frame_buffer,
                     uint16_t& frame_chunk);

// Code 21: a 128-byte chunk lands at frame_chunk × 128 (only the part inside
// the buffer) and the index moves on; any other reply is ignored. True when
// the chunk was taken.
bool take_frame_chunk(const record_descriptor& reply, const uint8_t* geometry,
                      QByteArray& frame_buffer, uint16_t& frame_chunk);

// The read of the frame chunk by chunk: asked again at a turn once its answer
// is due, never given up, and each answer taken only for the chunk of its
// own ask (a turn is every second poll while the dialog is open).
inline request_rules frame_read_rules()
{
    request_rules r;
    r.wait = 1;
    r.lost_asks = 1 << 30;
    r.most_sends = 1 << 30;
    return r;
}

// Asks the panel module for the current chunk on every second call while the
// dialog is open: a new chunk once the last one was taken, the same one again
// while its answer has not come.
void request_frame_chunk(request_owner& panel, bounded_request& read, uint8_t panel_open,
                         uint32_t& frame_counter, uint16_t frame_chunk);

// A code-21 answer: taken for the chunk asked when it answers that chunk's
// ask (a late answer of an earlier chunk's, or a copy, is not).
void answer_frame_chunk(const record_descriptor& reply, bounded_request& read, const uint8_t* geometry,
                        QByteArray& frame_buffer, uint16_t& frame_chunk);

// Code 22, pushed straight into the packet; a key that does not fit is lost.
void queue_key(request_owner& panel, uint8_t key_code);

// Pixel (x, y) is bit y mod 8 of byte x + width · (y div 8); bytes beyond
// the buffer leave background. An empty image before any geometry.
QImage render_frame(const uint8_t* geometry, const QByteArray& frame_buffer);

} // namespace __ktq_m_gui
