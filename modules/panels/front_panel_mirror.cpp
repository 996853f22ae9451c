/*
 * Turns the panel module's replies into a picture and sends key presses the other way. The
 * geometry exchange comes first, as it sets the size and colours and makes the frame buffer. While
 * a dialog is open, request_frame_chunk asks for one 128-byte piece at a time, answer_frame_chunk
 * stores it and moves the index on, and render_frame draws what the buffer holds so far. The
 * functions keep no state of their own: geometry, buffer, chunk index and counter belong to the
 * caller.
 */
#include "modules/panels/front_panel_mirror.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_gui {

display_size read_geometry(const uint8_t* g)
{
    // The fields are read at fixed offsets, little-endian, and bytes 5 to 7 are skipped; the
    // caller must pass at least 16 bytes.
    display_size s;
    s.width = qFromLittleEndian<quint16>(g);
    s.height = qFromLittleEndian<quint16>(g + 2);
    s.bits_per_pixel = g[4];
    // The alpha byte means nothing to the picture.
    s.foreground = 0xFF000000u | (qFromLittleEndian<quint32>(g + 8) & 0x00FFFFFFu);
    s.background = 0xFF000000u | (qFromLittleEndian<quint32>(g + 12) & 0x00FFFFFFu);
    return s;
}

bool take_geometry(const record_descriptor& reply, uint8_t* geometry, QByteArray& frame_buffer,
                   uint16_t& frame_chunk)
{
    if (reply.length != display_geometry_size)
        return false;
    const display_size s = read_geometry(reply.data);
    // The sides are tested before frame_bytes is called, so its int product cannot overflow: 1024
    // × 1024 × 255 stays below 2^31.
    if (s.width > max_display_side || s.height > max_display_side
        || qint64(s.width) * s.height * s.bits_per_pixel / 8 > max_frame_bytes)
        return false;
    std::memcpy(geometry, reply.data, display_geometry_size);
    frame_buffer = QByteArray(s.frame_bytes(), '\0');
    frame_chunk = 0;
    return true;
}

bool ask_geometry(request_owner& panel, bounded_request& fetch)
{
    return fetch.send(panel.name, [&](bool) {
        return panel.ask(CODE_DISPLAY_GEOMETRY, nullptr, 0, display_geometry_size);
    });
}

bool answer_geometry(const record_descriptor& reply, bounded_request& fetch, bool awaited,
                     bounded_request& frame_read, uint8_t* geometry, QByteArray& frame_buffer,
                     uint16_t& frame_chunk)
{
    // take_answer stands first so that it runs even for a reply nobody awaits; with the operands
    // swapped, such a reply would leave its ask open.
    if (!fetch.take_answer() || !awaited)
        return false;
    if (!take_geometry(reply, geometry, frame_buffer, frame_chunk)) {
        fetch.wrong();
        return false;
    }
    fetch.answered();
    frame_read.stop();
    return true;
}

bool take_frame_chunk(const record_descriptor& reply, const uint8_t* geometry,
                      QByteArray& frame_buffer, uint16_t& frame_chunk)
{
    const int chunks = read_geometry(geometry).chunk_count();
    if (reply.length != frame_chunk_size || frame_buffer.isEmpty() || chunks == 0)
        return false;
    const int offset = int(frame_chunk) * frame_chunk_size;
    const int room = qMin(frame_chunk_size, frame_buffer.size() - offset);
    if (room > 0)
        std::memcpy(frame_buffer.data() + offset, reply.data, size_t(room));
    // The index wraps after the last chunk: 128 × 64 at one bit makes 8 chunks, so 7 is followed
    // by 0.
    frame_chunk = uint16_t((int(frame_chunk) + 1) % chunks);
    return true;
}

void request_frame_chunk(request_owner& panel, bounded_request& read, uint8_t panel_open,
                         uint32_t& frame_counter, uint16_t frame_chunk)
{
    if (panel_open != 1)
        return;
    // Only odd counts ask: the call that finds 0 just counts, the next one asks.
    if (frame_counter & 1) {
        if (read.idle())
            read.start();
        read.send(panel.name, [&](bool) {
            uint8_t data[2];
            qToLittleEndian<quint16>(frame_chunk, data);
            return panel.ask(CODE_FRAME_CHUNK, data, 2, frame_chunk_size, request_kind::read);
        });
    }
    ++frame_counter;
}

void answer_frame_chunk(const record_descriptor& reply, bounded_request& read, const uint8_t* geometry,
                        QByteArray& frame_buffer, uint16_t& frame_chunk)
{
    if (!read.take_answer())
        return;
    if (take_frame_chunk(reply, geometry, frame_buffer, frame_chunk))
        read.answered();
    else
        read.wrong();
}

void queue_key(request_owner& panel, uint8_t key_code)
{
    panel.ask(CODE_KEY, &key_code, 1, 1);
}

QImage render_frame(const uint8_t* geometry, const QByteArray& frame_buffer)
{
    const display_size s = read_geometry(geometry);
    if (s.width == 0 || s.height == 0)
        return QImage();
    QImage image(s.width, s.height, QImage::Format_RGB32);
    image.fill(s.background);
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame_buffer.constData());
    const int size = frame_buffer.size();
    for (int y = 0; y < s.height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Eight rows share one run of width bytes: at width 128, pixel (5, 10) lies in byte 5 +
        // 128 = 133, bit 2.
        const int row = s.width * (y / 8);
        const uint8_t bit = uint8_t(1u << (y % 8));
        for (int x = 0; x < s.width; ++x) {
            const int at = x + row;
            if (at < size && (bytes[at] & bit))
                line[x] = s.foreground;
        }
    }
    return image;
}

} // namespace __ktq_m_gui
