#include "link/modbus_tunnel.h"
#include "link/crc16.h"
#include "link/packet_room.h"

#include <cstring>

namespace modbus_tunnel {

namespace {

// MBAP: transaction, protocol and length, the bytes the length field does not count.
constexpr int MBAP_LENGTH_END = 6;

// The unit (in RTU the address), function and MEI bytes among the n at p
// agree, as far as they are there.
bool header_agrees(form_t form, uint8_t address, const uint8_t* p, int n)
{
    const int at = form == form_t::MBAP ? MBAP_LENGTH_END : 0;
    const uint8_t head[3] = {address, FUNCTION_CODE, MEI_TYPE};
    for (int i = 0; i < 3 && at + i < n; ++i)
        if (p[at + i] != head[i])
            return false;
    return true;
}

// The frame length the MBAP length field at p gives, its six bytes of header
// counted in; 0 when that leaves no room for the unit, function and MEI, or
// is more than one read.
int mbap_frame_length(const uint8_t* p)
{
    const int frame = ((int(p[4]) << 8) | int(p[5])) + MBAP_LENGTH_END;
    return frame >= MBAP_OVERHEAD && frame <= MAX_READ ? frame : 0;
}

bool crc_matches(const uint8_t* frame, int length)
{
    const uint16_t got = uint16_t(frame[length - 2] | (frame[length - 1] << 8));
    return crc16_modbus(frame, length - 2) == got;
}

} // namespace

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
    // The real byte count: a full 256-byte read is a 251-byte packet. The
    // header goes before the CRC, which costs the most.
    if (length < RTU_OVERHEAD || length > MAX_READ || !header_agrees(form_t::RTU, address, frame, length)
        || !crc_matches(frame, length))
        return -1;
    const int n = length - RTU_OVERHEAD;
    if (n > 0)
        std::memcpy(out, frame + RTU_PACKET_OFFSET, size_t(n));
    return n;
}

int unpack_mbap(uint8_t unit, const uint8_t* frame, int length, uint8_t* out)
{
    // The header must be there before its length field is read.
    if (length < MBAP_OVERHEAD || mbap_frame_length(frame) != length
        || !header_agrees(form_t::MBAP, unit, frame, length))
        return -1;
    const int n = length - MBAP_OVERHEAD;
    if (n > 0)
        std::memcpy(out, frame + MBAP_PACKET_OFFSET, size_t(n));
    return n;
}

namespace {

// Length of the packet at p by its own records: positive, its length; 0 when
// the available bytes end first; -1 when it cannot be a packet of at most
// limit bytes (a record shorter than its header, or running past the limit).
int walk_packet(const uint8_t* p, int available, int limit)
{
    if (available < 1)
        return 0;
    int pos = 1;
    for (int r = 0; r < p[0]; ++r) {
        if (pos + packet_room::record_header > limit)
            return -1;
        if (pos >= available)
            return 0;
        const int len = p[pos];
        if (len < packet_room::record_header)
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
    if (!header_agrees(form_t::RTU, address, bytes, length))
        return scanned(frame_scan::BAD);
    if (length < RTU_OVERHEAD)
        return scanned(frame_scan::INCOMPLETE);

    const int packet =
        walk_packet(bytes + RTU_PACKET_OFFSET, length - RTU_PACKET_OFFSET, max_answer(form_t::RTU));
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
    if (!header_agrees(form_t::MBAP, unit, bytes, length))
        return scanned(frame_scan::BAD);
    if (length < MBAP_LENGTH_END)
        return scanned(frame_scan::INCOMPLETE);
    const int frame = mbap_frame_length(bytes);
    if (frame == 0)
        return scanned(frame_scan::BAD);
    if (length < frame)
        return scanned(frame_scan::INCOMPLETE);
    // The length field decides; records that disagree with it mean a wrong
    // field, unless the frame is everything held (the rule of one read).
    const int n = frame - MBAP_OVERHEAD;
    if (n == 0 || walk_packet(bytes + MBAP_PACKET_OFFSET, n, n) == n)
        return scanned(frame_scan::FRAME, frame);
    if (length == frame) {
        frame_scan s = scanned(frame_scan::FRAME, frame);
        s.length_only = true;
        return s;
    }
    return scanned(frame_scan::BAD);
}

bool can_start(form_t form, uint8_t address, const uint8_t* p, int n)
{
    if (!header_agrees(form, address, p, n))
        return false;
    if (form == form_t::RTU)
        return true;
    for (int i = 2; i < 4 && i < n; ++i)
        if (p[i] != 0)
            return false;   // the protocol identifier
    return n < MBAP_LENGTH_END || mbap_frame_length(p) > 0;
}

namespace {

// Whether a whole valid frame starts at p, nothing taken on trust: its
// records must add up, and in RTU its CRC match. no stays no whatever comes
// after the n bytes held; header: an MBAP header that agrees is all there.
enum class whole { no, not_yet, header, yes };

whole whole_frame_at(form_t form, uint8_t address, const uint8_t* p, int n)
{
    if (!can_start(form, address, p, n))
        return whole::no;
    if (form == form_t::RTU) {
        if (n < RTU_OVERHEAD)
            return whole::not_yet;
        const int packet = walk_packet(p + RTU_PACKET_OFFSET, n - RTU_PACKET_OFFSET, max_answer(form_t::RTU));
        if (packet < 0)
            return whole::no;
        if (packet == 0 || packet + RTU_OVERHEAD > n)
            return whole::not_yet;
        return crc_matches(p, packet + RTU_OVERHEAD) ? whole::yes : whole::no;
    }
    // can_start has checked the length field once it is there.
    if (n < MBAP_LENGTH_END)
        return whole::not_yet;
    const int packet = mbap_frame_length(p) - MBAP_OVERHEAD;
    if (MBAP_PACKET_OFFSET + packet > n)
        return n >= MBAP_PACKET_OFFSET ? whole::header : whole::not_yet;
    // Without a CRC, an empty packet would vouch for nothing but a header.
    return packet > 0 && p[MBAP_PACKET_OFFSET] > 0
            && walk_packet(p + MBAP_PACKET_OFFSET, packet, packet) == packet
        ? whole::yes
        : whole::no;
}

} // namespace

frame_splitter::frame_splitter(form_t form, uint8_t address) : form(form), address(address)
{
}

void frame_splitter::configure(form_t new_form, uint8_t new_address)
{
    form = new_form;
    address = new_address;
    behind_from = 1;
    rescan();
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
    rescan();
    return n;
}

void frame_splitter::rescan()
{
    behind = 0;
    if (count == 0) {
        front = frame_scan();
        return;
    }
    front = form == form_t::MBAP ? scan_mbap(address, bytes, count) : scan_rtu(address, bytes, count);
    // A front waiting for bytes a damaged length promised, or one taken
    // only as the whole run, yields to a whole frame behind it.
    if (front.result == frame_scan::INCOMPLETE || front.length_only) {
        bool started = false;
        behind = frame_behind(started);
        // The whole run is no frame while a frame begun behind it may yet
        // come whole: the answers straddle reads.
        if (behind == 0 && started)
            front = frame_scan();
    }
}

int frame_splitter::frame_behind(bool& started)
{
    // Only the places that may still become a frame are looked at again, so
    // the bytes of a tick are searched about once however often they change.
    int open = 0;
    for (int at = behind_from > 1 ? behind_from : 1; at < count; ++at) {
        const whole w = whole_frame_at(form, address, bytes + at, count - at);
        if (w == whole::yes) {
            behind_from = open > 0 ? open : at;
            return at;
        }
        if (w != whole::no && open == 0)
            open = at;
        started = started || w == whole::header;
    }
    behind_from = open > 0 ? open : count;
    return 0;
}

int frame_splitter::take(uint8_t* out)
{
    const bool arrived = fresh;
    fresh = false;
    if (count == 0)
        return -1;
    // What stands behind the front is a whole frame: the front was damaged.
    if (behind > 0)
        drop(behind);
    if (front.result == frame_scan::BAD) {
        // Every bad front goes at once: what stands behind it is taken next.
        resync();
        return -1;
    }
    if (front.result == frame_scan::INCOMPLETE) {
        idle_receives = arrived ? 0 : idle_receives + 1;
        // Only the front waited in vain; a frame may start behind it.
        if (idle_receives >= TAIL_RECEIVES)
            resync();
        return -1;
    }
    const int length = front.length;
    const int n = form == form_t::MBAP ? unpack_mbap(address, bytes, length, out)
                                       : unpack_rtu(address, bytes, length, out);
    drop(length);
    // A bad frame behind this one goes now: a good one behind it is then pending.
    if (front.result == frame_scan::BAD)
        resync();
    return n;
}

void frame_splitter::resync()
{
    do {
        int at = 1;
        while (at < count && !can_start(form, address, bytes + at, count - at))
            ++at;
        drop(at);
    } while (front.result == frame_scan::BAD);
}

void frame_splitter::drop(int n)
{
    if (n > count)
        n = count;
    count -= n;
    if (count > 0)
        std::memmove(bytes, bytes + n, size_t(count));
    behind_from = behind_from > n + 1 ? behind_from - n : 1;
    idle_receives = 0;
    rescan();
}

void frame_splitter::clear()
{
    count = 0;
    idle_receives = 0;
    fresh = false;
    behind_from = 1;
    rescan();
}

} // namespace modbus_tunnel
