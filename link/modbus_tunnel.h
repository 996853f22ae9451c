#pragma once
#include <cstdint>

// The packet tunnelled in Modbus function 43 / MEI type 1 frames, in RTU form
// (address, function, MEI, packet, CRC) or MBAP form (transaction, protocol 0,
// length, unit, function, MEI, packet). Shared by the serial and TCP transports.
namespace modbus_tunnel {

constexpr uint8_t FUNCTION_CODE = 0x2B;
constexpr uint8_t MEI_TYPE = 0x01;

constexpr int RTU_OVERHEAD = 5;        // address, function, MEI, two CRC bytes
constexpr int RTU_PACKET_OFFSET = 3;
constexpr int RTU_MAX_PACKET = 252;

constexpr int MBAP_OVERHEAD = 9;       // 7-byte header with the unit, function, MEI
constexpr int MBAP_PACKET_OFFSET = 9;
constexpr int MBAP_MAX_PACKET = 255;

// One read takes at most this many bytes; more stay for the next read. It is
// also the largest answer frame: an RTU packet of 251 bytes, an MBAP one of 247.
constexpr int MAX_READ = 256;
// Room a frame builder may need.
constexpr int MAX_FRAME = MBAP_OVERHEAD + MBAP_MAX_PACKET;

// Write the frame into out (MAX_FRAME bytes of room); the frame length,
// or 0 when the packet does not fit the form.
int build_rtu(uint8_t address, const uint8_t* packet, int length, uint8_t* out);
int build_mbap(uint16_t transaction, uint8_t unit, const uint8_t* packet, int length, uint8_t* out);

// Check length bytes as a single frame. When valid, copy its packet
// into out (255 bytes of room) and return the packet length; otherwise return -1
// and leave out untouched.
int unpack_rtu(uint8_t address, const uint8_t* frame, int length, uint8_t* out);
int unpack_mbap(uint8_t unit, const uint8_t* frame, int length, uint8_t* out);

enum class form_t { RTU, MBAP };

// What the front of a run of received bytes holds.
struct frame_scan
{
    enum result_t { INCOMPLETE, FRAME, BAD } result = INCOMPLETE;
    int length = 0;   // FRAME: the bytes of the frame at the front
};

// Finds the frame at the front of length bytes without copying anything.
// RTU: the packet's own structure gives the frame's length (byte 3 counts the
// records, each starts with its length); when that frame fails its CRC, or the
// structure cannot be walked, the whole run taken as one frame is tried. MBAP:
// the length field gives it; a packet whose records disagree with the field is
// taken only when it is the whole run. BAD: the front can never become a valid
// frame (address, function, MEI, CRC, length).
frame_scan scan_rtu(uint8_t address, const uint8_t* bytes, int length);
frame_scan scan_mbap(uint8_t unit, const uint8_t* bytes, int length);

// Collects what the reads of one connection bring and hands out its whole
// frames in order. An incomplete tail waits for the next reads and is dropped
// after TAIL_RECEIVES receives that add nothing to it; a bad frame drops
// everything held, so the next read starts clean.
class frame_splitter
{
public:
    static constexpr int CAPACITY = 2 * MAX_READ;
    static constexpr int TAIL_RECEIVES = 3;

    // Bytes the next read may take: at most MAX_READ.
    int room() const;
    // Appends up to room() bytes; returns how many were taken.
    int append(const uint8_t* bytes, int length);
    // A whole valid frame is at the front.
    bool frame_ready(form_t form, uint8_t address) const;
    // One receive: the frame at the front, its packet copied into out (255
    // bytes of room) and its length returned; -1 when there is none (nothing
    // held, an incomplete tail, or a bad frame, which is dropped).
    int take(form_t form, uint8_t address, uint8_t* out);
    void clear();

    int held() const { return count; }

private:
    uint8_t bytes[CAPACITY] = {};
    int count = 0;
    int idle_receives = 0;   // receives the tail has waited without new bytes
    bool fresh = false;      // bytes arrived since the last take
};

} // namespace modbus_tunnel
