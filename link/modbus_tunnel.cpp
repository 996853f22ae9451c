#include "link/modbus_tunnel.h"
#include "link/crc16.h"

#include <cstring>

namespace modbus_tunnel {

int build_rtu(uint8_t address, const uint8_t* packet, int length, uint8_t* out)
{
    if (length < 0 || length > RTU_MAX_PACKET)
        return 0;
    out[0] = address;
    out[1] = FUNCTION_CODE;
    out[2] = MEI_TYPE;
    if (length > 0)
        std::memcpy(out + RTU_PACKET_OFFSET, packet, size_t(length));
    const int body = RTU_PACKET_OFFSET + length;
    const uint16_t crc = crc16_modbus(out, body);
    out[body] = uint8_t(crc & 0xFF);
    out[body + 1] = uint8_t(crc >> 8);
    return body + 2;
}

int build_mbap(uint16_t transaction, uint8_t unit, const uint8_t* packet, int length, uint8_t* out)
{
    if (length < 0 || length > MBAP_MAX_PACKET)
        return 0;
    const int follows = length + 3;
    out[0] = uint8_t(transaction >> 8);
    out[1] = uint8_t(transaction & 0xFF);
    out[2] = 0;
    out[3] = 0;
    out[4] = uint8_t(follows >> 8);
    out[5] = uint8_t(follows & 0xFF);
    out[6] = unit;
    out[7] = FUNCTION_CODE;
    out[8] = MEI_TYPE;
    if (length > 0)
        std::memcpy(out + MBAP_PACKET_OFFSET, packet, size_t(length));
    return MBAP_OVERHEAD + length;
}

int unpack_rtu(uint8_t address, const uint8_t* frame, int length, uint8_t* out)
{
    // The real byte count: a full 256-byte read is a 251-byte packet.
    if (length < RTU_OVERHEAD || length > MAX_READ)
        return -1;
    if (frame[0] != address || frame[1] != FUNCTION_CODE || frame[2] != MEI_TYPE)
        return -1;
    const uint16_t crc = crc16_modbus(frame, length - 2);
    const uint16_t got = uint16_t(frame[length - 2] | (frame[length - 1] << 8));
    if (crc != got)
        return -1;
    const int n = length - RTU_OVERHEAD;
    if (n > 0)
        std::memcpy(out, frame + RTU_PACKET_OFFSET, size_t(n));
    return n;
}

int unpack_mbap(uint8_t unit, const uint8_t* frame, int length, uint8_t* out)
{
    // The header must be there before its length field is read.
    if (length < MBAP_OVERHEAD || length > MAX_READ)
        return -1;
    const int follows = (int(frame[4]) << 8) | int(frame[5]);
    if (follows + 6 != length || follows < 3)
        return -1;
    if (frame[6] != unit || frame[7] != FUNCTION_CODE || frame[8] != MEI_TYPE)
        return -1;
    const int n = follows - 3;
    if (n > 0)
        std::memcpy(out, frame + MBAP_PACKET_OFFSET, size_t(n));
    return n;
}

namespace {

// Largest packet an answer frame carries: the frame is at most one read.
constexpr int RTU_MAX_ANSWER = MAX_READ - RTU_OVERHEAD;

bool crc_matches(const uint8_t* frame, int length)
{
    const uint16_t got = uint16_t(frame[length - 2] | (frame[length - 1] << 8));
    return crc16_modbus(frame, length - 2) == got;
}

// Length of the packet at p by its own records: positive, its length; 0 when
// the available bytes end first; -1 when it cannot be a packet of at most
// limit bytes (a record shorter than its header, or running past the limit).
int walk_packet(const uint8_t* p, int available, int limit)
{
    if (available < 1)
        return 0;
    int pos = 1;
    for (int r = 0; r < p[0]; ++r) {
        if (pos + 3 > limit)
            return -1;
        if (pos >= available)
            return 0;
        const int len = p[pos];
        if (len < 3)
            return -1;
        pos += len;
        if (pos > limit)
            return -1;
    }
    return pos;
}

frame_scan scanned(frame_scan::result_t result, int length = 0)
{
    frame_scan s;
    s.result = result;
    s.length = length;
    return s;
}

} // namespace

frame_scan scan_rtu(uint8_t address, const uint8_t* bytes, int length)
{
    const uint8_t head[3] = {address, FUNCTION_CODE, MEI_TYPE};
    for (int i = 0; i < 3 && i < length; ++i)
        if (bytes[i] != head[i])
            return scanned(frame_scan::BAD);
    if (length < RTU_OVERHEAD)
        return scanned(frame_scan::INCOMPLETE);

    const int packet = walk_packet(bytes + RTU_PACKET_OFFSET, length - RTU_PACKET_OFFSET, RTU_MAX_ANSWER);
    // Records that reach past what is held: the rest is still to come. The
    // bytes held so far are no frame, even where their last two happen to
    // match a CRC.
    if (packet == 0 || (packet > 0 && packet + RTU_OVERHEAD > length))
        return scanned(frame_scan::INCOMPLETE);
    if (packet > 0 && crc_matches(bytes, packet + RTU_OVERHEAD))
        return scanned(frame_scan::FRAME, packet + RTU_OVERHEAD);
    // Records that do not add up still pass when everything held is one
    // frame by its CRC.
    if (length <= MAX_READ && crc_matches(bytes, length))
        return scanned(frame_scan::FRAME, length);
    return scanned(frame_scan::BAD);
}

frame_scan scan_mbap(uint8_t unit, const uint8_t* bytes, int length)
{
    const uint8_t head[3] = {unit, FUNCTION_CODE, MEI_TYPE};
    for (int i = 6; i < MBAP_PACKET_OFFSET && i < length; ++i)
        if (bytes[i] != head[i - 6])
            return scanned(frame_scan::BAD);
    if (length < 6)
        return scanned(frame_scan::INCOMPLETE);
    const int follows = (int(bytes[4]) << 8) | int(bytes[5]);
    if (follows < 3 || follows + 6 > MAX_READ)
        return scanned(frame_scan::BAD);
    const int frame = follows + 6;
    if (length < frame)
        return scanned(frame_scan::INCOMPLETE);
    // The length field decides; records that disagree with it mean a wrong
    // field, unless the frame is everything held (the rule of one read).
    const int n = follows - 3;
    if (n == 0 || walk_packet(bytes + MBAP_PACKET_OFFSET, n, n) == n || length == frame)
        return scanned(frame_scan::FRAME, frame);
    return scanned(frame_scan::BAD);
}

namespace {

frame_scan scan(form_t form, uint8_t address, const uint8_t* bytes, int length)
{
    return form == form_t::MBAP ? scan_mbap(address, bytes, length) : scan_rtu(address, bytes, length);
}

} // namespace

bool can_start(form_t form, uint8_t address, const uint8_t* p, int n)
{
    if (form == form_t::RTU) {
        const uint8_t head[3] = {address, FUNCTION_CODE, MEI_TYPE};
        for (int i = 0; i < 3 && i < n; ++i)
            if (p[i] != head[i])
                return false;
        return true;
    }
    const uint8_t head[3] = {address, FUNCTION_CODE, MEI_TYPE};
    for (int i = 2; i < MBAP_PACKET_OFFSET && i < n; ++i) {
        if (i < 4 && p[i] != 0)
            return false;
        if (i >= 6 && p[i] != head[i - 6])
            return false;
    }
    if (n >= 6) {
        const int follows = (int(p[4]) << 8) | int(p[5]);
        if (follows < 3 || follows + 6 > MAX_READ)
            return false;
    }
    return true;
}

int frame_splitter::room() const
{
    const int free = CAPACITY - count;
    return free < MAX_READ ? free : MAX_READ;
}

int frame_splitter::append(const uint8_t* from, int length)
{
    const int free = room();
    const int n = length < free ? length : free;
    if (n <= 0)
        return 0;
    std::memcpy(bytes + count, from, size_t(n));
    count += n;
    fresh = true;
    changed();
    return n;
}

frame_scan frame_splitter::front(form_t form, uint8_t address) const
{
    if (!scanned || scanned_form != form || scanned_address != address) {
        last_scan = scan(form, address, bytes, count);
        scanned = true;
        scanned_form = form;
        scanned_address = address;
    }
    return last_scan;
}

bool frame_splitter::frame_ready(form_t form, uint8_t address) const
{
    return count > 0 && front(form, address).result == frame_scan::FRAME;
}

int frame_splitter::take(form_t form, uint8_t address, uint8_t* out)
{
    const bool arrived = fresh;
    fresh = false;
    if (count == 0)
        return -1;
    const frame_scan s = front(form, address);
    if (s.result == frame_scan::BAD) {
        // Every bad front goes at once: what stands behind it is taken next.
        do
            resync(form, address);
        while (count > 0 && front(form, address).result == frame_scan::BAD);
        return -1;
    }
    if (s.result == frame_scan::INCOMPLETE) {
        idle_receives = arrived ? 0 : idle_receives + 1;
        if (idle_receives >= TAIL_RECEIVES) {
            // Only the front waited in vain; a frame may start behind it.
            do
                resync(form, address);
            while (count > 0 && front(form, address).result == frame_scan::BAD);
        }
        return -1;
    }
    const int n = form == form_t::MBAP ? unpack_mbap(address, bytes, s.length, out)
                                       : unpack_rtu(address, bytes, s.length, out);
    count -= s.length;
    if (count > 0)
        std::memmove(bytes, bytes + s.length, size_t(count));
    idle_receives = 0;
    changed();
    // A bad frame behind this one goes now: a good one behind it is then pending.
    while (count > 0 && front(form, address).result == frame_scan::BAD)
        resync(form, address);
    return n;
}

void frame_splitter::resync(form_t form, uint8_t address)
{
    int at = 1;
    while (at < count && !can_start(form, address, bytes + at, count - at))
        ++at;
    count -= at < count ? at : count;
    if (count > 0)
        std::memmove(bytes, bytes + at, size_t(count));
    idle_receives = 0;
    changed();
}

void frame_splitter::clear()
{
    count = 0;
    idle_receives = 0;
    fresh = false;
    changed();
}

} // namespace modbus_tunnel
