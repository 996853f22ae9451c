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
// also the largest answer frame.
constexpr int MAX_READ = 256;
// Room a frame builder may need.
constexpr int MAX_FRAME = MBAP_OVERHEAD + MBAP_MAX_PACKET;

enum class form_t { RTU, MBAP };

// Largest packet an answer frame of the form carries, the frame being one
// read: an RTU packet of 251 bytes, an MBAP one of 247.
constexpr int max_answer(form_t form)
{
    return MAX_READ - (form == form_t::MBAP ? MBAP_OVERHEAD : RTU_OVERHEAD);
}

// Write the frame into out (MAX_FRAME bytes of room); the frame length,
// or 0 when the packet does not fit the form.
int build_rtu(uint8_t address, const uint8_t* packet, int length, uint8_t* out);
int build_mbap(uint16_t transaction, uint8_t unit, const uint8_t* packet, int length, uint8_t* out);

// Check length bytes as a single frame. When valid, copy its packet
// into out (255 bytes of room) and return the packet length; otherwise return -1
// and leave out untouched.
int unpack_rtu(uint8_t address, const uint8_t* frame, int length, uint8_t* out);
int unpack_mbap(uint8_t unit, const uint8_t* frame, int length, uint8_t* out);

// What the front of a run of received bytes holds.
struct frame_scan
{
    enum result_t { INCOMPLETE, FRAME, BAD } result = INCOMPLETE;
    int length = 0;   // FRAME: the bytes of the frame at the front
    // FRAME by the MBAP length field alone, its records disagreeing: nothing
    // but being the whole run vouches for it.
    bool length_only = false;
};

// Finds the frame at the front of length bytes without copying anything.
// RTU: the packet's own structure gives the frame's length (byte 3 counts the
// records, each starts with its length), and until that many bytes are held
// the frame is incomplete; when that frame fails its CRC, or the structure
// cannot be walked, the whole run taken as one frame is tried. MBAP:
// the length field gives it; a packet whose records disagree with the field is
// taken only when it is the whole run (length_only). BAD: the front can never
// become a valid frame (address, function, MEI, CRC, length).
frame_scan scan_rtu(uint8_t address, const uint8_t* bytes, int length);
frame_scan scan_mbap(uint8_t unit, const uint8_t* bytes, int length);

// True when a frame of the form can start at p, as far as the n bytes there
// tell (fewer than a header: the ones present agree). RTU: the address, the
// function and the MEI byte; MBAP: protocol identifier 0, a length one read
// can hold, and the unit, function and MEI bytes.
bool can_start(form_t form, uint8_t address, const uint8_t* p, int n);

// Collects what the reads of one connection bring and hands out its whole
// frames in order. What can never become a frame (a stray byte, the rest of a
// frame whose start was dropped, a frame that fails its checks) is dropped up
// to the next place a frame can start, so the frames behind it are kept; an
// incomplete front waits for the next reads and is dropped the same way after
// TAIL_RECEIVES receives that add nothing to it. A front that only a damaged
// length keeps waiting (or, in MBAP, takes on trust as the whole run) is given
// up as soon as a whole valid frame stands behind it: its start, its records
// and, in RTU, its CRC; in MBAP its header, length and records, at least one.
class frame_splitter
{
public:
    static constexpr int CAPACITY = 2 * MAX_READ;
    static constexpr int TAIL_RECEIVES = 3;

    // The frames of a connection in this form, to or from this address (the
    // unit in MBAP).
    frame_splitter(form_t form, uint8_t address);
    // The connection configured anew: what is held and what comes is checked
    // against these from now on.
    void configure(form_t form, uint8_t address);

    // Bytes the next read may take: at most MAX_READ.
    int room() const;
    // Appends up to room() bytes; returns how many were taken.
    int append(const uint8_t* bytes, int length);
    // A whole valid frame is at the front, or behind a front it gives up.
    bool frame_ready() const { return behind > 0 || front.result == frame_scan::FRAME; }
    // One receive: the frame at the front, its packet copied into out (255
    // bytes of room) and its length returned; -1 when there is none (nothing
    // held, an incomplete front, or bytes that were dropped: frame_ready then
    // tells whether a frame stood behind them).
    int take(uint8_t* out);
    // One receive as the serial and TCP transports make it: a frame held from
    // an earlier read goes first and the line keeps its bytes meanwhile;
    // otherwise read(buffer, n) reads at most n bytes (its count, or <= 0 for
    // none) before the take.
    template <class Read>
    int receive(uint8_t* out, Read&& read)
    {
        if (!frame_ready()) {
            uint8_t chunk[MAX_READ];
            const auto got = read(chunk, room());
            if (got > 0)
                append(chunk, int(got));
        }
        return take(out);
    }
    void clear();

    int held() const { return count; }

private:
    // Drops the front up to the next place a frame can start, and so on
    // while the front left is bad.
    void resync();
    // Drops the first n bytes held.
    void drop(int n);
    // Looks at the front again after what is held changed: once per change,
    // however often a tick asks.
    void rescan();
    // Where the first whole valid frame behind the front starts; 0: none,
    // and started tells whether an MBAP header behind it waits for its rest.
    int frame_behind(bool& started);

    form_t form;
    uint8_t address;
    uint8_t bytes[CAPACITY] = {};
    int count = 0;
    // What the front holds (INCOMPLETE while nothing is held).
    frame_scan front;
    // Where a whole valid frame behind a front it gives up starts; 0: none.
    int behind = 0;
    // Places before this one (the front aside) can never start a whole
    // valid frame, whatever comes: a search behind the front resumes here.
    int behind_from = 1;
    int idle_receives = 0;   // receives the front has waited without new bytes
    bool fresh = false;      // bytes arrived since the last take
};

} // namespace modbus_tunnel
