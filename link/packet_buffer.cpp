/*
 * Appends records to a packet in a caller's buffer and walks them out again, one cursor serving
 * both directions. Byte 0 counts the records: a push raises it and a read lowers it, so it reaches
 * zero when the walk ends. To read, call init without clear and then set_received_length, because
 * init resets that limit to the capacity, at most 255.
 */
#include "link/packet_buffer.h"
#include "link/packet_room.h"

#include <cstring>

namespace {
constexpr int kMaxPacket = 255;
}

void packet_buffer::init(uint8_t* buf, uint16_t cap, bool clear)
{
    buffer = buf;
    capacity = cap;
    position = 1;
    received = cap < kMaxPacket ? cap : kMaxPacket;
    if (clear && buffer)
        buffer[0] = 0;
}

void packet_buffer::set_received_length(int length)
{
    int limit = capacity < kMaxPacket ? capacity : kMaxPacket;
    received = length < 0 ? 0 : (length > limit ? limit : length);
}

bool packet_buffer::push_record(uint8_t module, uint8_t code, const void* data, int length)
{
    // Computed in int: position + length + 3 can exceed 255.
    if (!buffer || length < 0 || length > kMaxPacket)
        return false;
    const int end = int(position) + length + packet_room::record_header;
    // From position 1, 251 data bytes end at 255, the last value position can hold; 252 would end
    // at 256 and are refused even in a larger buffer.
    if (end > int(capacity) || end > kMaxPacket)
        return false;
    uint8_t* p = buffer + position;
    p[0] = uint8_t(length + packet_room::record_header);
    p[1] = module;
    p[2] = code;
    if (length > 0 && data)
        std::memcpy(p + packet_room::record_header, data, size_t(length));
    else if (length > 0)
        std::memset(p + packet_room::record_header, 0, size_t(length));
    position = uint8_t(end);
    buffer[0] = uint8_t(buffer[0] + 1);
    return true;
}

bool packet_buffer::push_request(uint8_t module, uint8_t code)
{
    return push_record(module, code, nullptr, 0);
}

bool packet_buffer::has_records() const
{
    if (!buffer || buffer[0] == 0)
        return false;
    // A malformed record ends the walk: a length byte below 3, or a record that
    // runs past what was received. The count is dropped so a stale buffer
    // yields nothing at the next walk.
    const int pos = position;
    if (pos >= received) {
        buffer[0] = 0;
        return false;
    }
    const int len = buffer[pos];
    // With 10 bytes received and the cursor at 8, a length byte of 3 would end at 11, so the walk
    // stops.
    if (len < packet_room::record_header || pos + len > received) {
        buffer[0] = 0;
        return false;
    }
    return true;
}

uint8_t packet_buffer::next_record(record_descriptor& d)
{
    if (!has_records()) {
        d.code = 0;
        d.length = 0;
        d.data = nullptr;
        return 0xFF;
    }
    const uint8_t* p = buffer + position;
    const uint8_t len = p[0];
    const uint8_t module = p[1];
    d.code = p[2];
    d.length = uint8_t(len - packet_room::record_header);
    d.data = d.length ? p + packet_room::record_header : nullptr;
    // The sum cannot wrap: has_records kept it within received, which is at most 255.
    position = uint8_t(position + len);
    buffer[0] = uint8_t(buffer[0] - 1);
    return module;
}
