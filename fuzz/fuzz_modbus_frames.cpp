// The RTU and MBAP receive path. Two kinds of input:
// - any bytes, checked as one read and cut into reads of any size: a rejected
//   frame leaves the packet buffer untouched, an accepted one fits it, and the
//   splitter never holds more than its capacity;
// - a line: answers back to back, straddling reads at a rate the input sets,
//   with stray bytes, spoilt frames, raw bytes and pauses between them. Every
//   whole answer that comes a margin after the last such upset is taken, in
//   order.
#include "fuzz/fuzz_support.h"
#include "link/modbus_tunnel.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace mt = modbus_tunnel;

namespace {

constexpr uint8_t FILL = 0xA5;
// Past an upset, a false start can hold at most one read before it is told
// apart; what starts after twice that is clean.
constexpr int MARGIN = 2 * mt::MAX_READ;
constexpr int MAX_WIRE = 3000;

// A packet of one record filling n bytes (n >= 4), its data from seed.
void make_packet(int n, uint8_t seed, uint8_t* p)
{
    p[0] = 1;
    p[1] = uint8_t(n - 1);
    p[2] = uint8_t(seed & 0x1F);
    p[3] = uint8_t(seed >> 3);
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 4; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        p[i] = uint8_t(x >> 16);
    }
}

int build(mt::form_t form, uint8_t address, uint16_t transaction, const uint8_t* packet, int n, uint8_t* out)
{
    return form == mt::form_t::MBAP ? mt::build_mbap(transaction, address, packet, n, out)
                                    : mt::build_rtu(address, packet, n, out);
}

bool untouched(const uint8_t* out, int from)
{
    // memcmp, not a loop: the fuzzer traces every comparison a loop makes.
    static const struct filled
    {
        uint8_t bytes[255];
        filled() { std::memset(bytes, FILL, sizeof(bytes)); }
    } fill;
    return std::memcmp(out + from, fill.bytes, size_t(255 - from)) == 0;
}

void check_unpack(uint8_t address, bool mbap, const uint8_t* read, int n)
{
    uint8_t out[255];
    std::memset(out, FILL, sizeof(out));
    const int got = mbap ? mt::unpack_mbap(address, read, n, out) : mt::unpack_rtu(address, read, n, out);
    if (got > 255 || got < -1 || (got == -1 && !untouched(out, 0)))
        std::abort();
}

// One receive's take: a rejected one writes nothing, an accepted one only its packet.
int take(mt::frame_splitter& s, mt::form_t form, uint8_t* out)
{
    std::memset(out, FILL, 255);
    const bool ready = s.frame_ready();
    const int n = s.take(out);
    if (n < -1 || n > mt::max_answer(form) || (ready && n < 0) || !untouched(out, n < 0 ? 0 : n))
        std::abort();
    if (s.held() < 0 || s.held() > mt::frame_splitter::CAPACITY)
        std::abort();
    return n;
}

// With nothing more arriving, whatever is held is gone after a few receives.
void drain(mt::frame_splitter& s, mt::form_t form)
{
    uint8_t out[255];
    for (int i = 0; i <= (mt::frame_splitter::TAIL_RECEIVES + 1) * (mt::frame_splitter::CAPACITY + 1) && s.held() > 0; ++i)
        take(s, form, out);
    if (s.held() != 0)
        std::abort();
}

void check_any_bytes(uint8_t address, mt::form_t form, uint8_t cut, const uint8_t* stream, int size)
{
    mt::frame_splitter s(form, address);
    uint8_t out[255];
    // Read sizes from the cut byte: 1 to 128, or varying from read to read.
    uint32_t state = cut;
    int pos = 0;
    while (pos < size) {
        state = state * 1103515245u + 12345u;
        const int want = cut & 1 ? int((state >> 16) % 300) + 1 : int(cut >> 1) + 1;
        const int room = s.room();
        if (room < 0 || room > mt::MAX_READ)
            std::abort();
        const int n = want < size - pos ? want : size - pos;
        const int took = s.append(stream + pos, n);
        // Whatever is left after a receive leaves room for the next read.
        if (took < 0 || took > n || took > room || (n > 0 && took == 0))
            std::abort();
        pos += took;
        do
            take(s, form, out);
        while (s.frame_ready());
    }
    drain(s, form);
}

struct answer_on_wire
{
    int start;
    int packet;   // offset into packets
    int length;
};

// [op] per step: 0-4 an answer (size, seed follow), 5 stray bytes, 6 a
// spoilt answer, 7 raw bytes, 8 a pause; the rate byte sets the bytes
// arriving per tick (0: a varying amount).
void check_line(uint8_t address, mt::form_t form, uint8_t rate, fuzz_input& in)
{
    // Kept from input to input: allocations would cost more than the splitter.
    static std::vector<uint8_t> wire;
    static std::vector<uint8_t> packets;
    static std::vector<answer_on_wire> answers;
    static std::vector<uint8_t> got;          // the packets taken, back to back
    static std::vector<int> got_length;
    wire.clear();
    packets.clear();
    answers.clear();
    got.clear();
    got_length.clear();
    static std::vector<std::pair<int, int>> pauses;   // at wire offset, ticks
    pauses.clear();
    int clean_from = 0;                        // answers starting here or later must arrive
    uint8_t frame[mt::MAX_FRAME];
    uint8_t packet[255];
    uint16_t transaction = 0;
    const int largest = mt::max_answer(form);
    auto raw = [&](int k) {
        for (int i = 0; i < k; ++i)
            wire.push_back(in.byte());
        clean_from = int(wire.size()) + MARGIN;
    };
    while (!in.empty() && int(wire.size()) < MAX_WIRE) {
        const uint8_t op = in.byte() % 9;
        if (op <= 4 || op == 6) {
            const int n = 4 + in.byte() % (largest - 3);
            make_packet(n, in.byte(), packet);
            const int len = build(form, address, transaction++, packet, n, frame);
            if (op == 6) {
                frame[in.byte() % len] ^= uint8_t(in.byte() | 1);
                clean_from = int(wire.size()) + len + MARGIN;
            } else {
                answers.push_back({int(wire.size()), int(packets.size()), n});
                packets.insert(packets.end(), packet, packet + n);
            }
            wire.insert(wire.end(), frame, frame + len);
        } else if (op == 5) {
            raw(1 + in.byte() % 3);
        } else if (op == 7) {
            raw(in.byte() % 32);
        } else {
            pauses.push_back({int(wire.size()) + in.byte() % 200, 1 + in.byte() % 6});
        }
    }

    mt::frame_splitter s(form, address);
    uint8_t out[255];
    const int size = int(wire.size());
    int arrived = 0;
    int read = 0;
    size_t pause = 0;
    int silent = 0;
    uint32_t state = rate;
    for (int tick = 0; read < size || s.held() > 0; ++tick) {
        if (tick > 4 * size + 1000)
            std::abort();   // the splitter never lets go
        if (silent > 0) {
            --silent;
        } else if (pause < pauses.size() && arrived >= pauses[pause].first) {
            silent = pauses[pause].second - 1;
            // The answers that arrive after a pause inside a frame are clean again.
            const int resumed = arrived + MARGIN;
            if (resumed > clean_from)
                clean_from = resumed;
            ++pause;
        } else {
            state = state * 1103515245u + 12345u;
            // 9600 baud and up: at least ten bytes a tick.
            const int step = rate ? 10 + rate % 247 : int((state >> 16) % 300) + 1;
            arrived = arrived + step < size ? arrived + step : size;
        }
        int n = s.receive(out, [&](uint8_t* chunk, int room) {
            const int k = room < arrived - read ? room : arrived - read;
            std::memcpy(chunk, wire.data() + read, size_t(k));
            read += k;
            return k;
        });
        for (;;) {
            if (n >= 0) {
                got.insert(got.end(), out, out + n);
                got_length.push_back(n);
            }
            if (!s.frame_ready())
                break;
            n = take(s, form, out);
        }
    }
    drain(s, form);

    // The clean answers are the last ones taken, every one of them, in order.
    size_t first = 0;
    while (first < answers.size() && answers[first].start < clean_from)
        ++first;
    const size_t clean = answers.size() - first;
    if (got_length.size() < clean)
        std::abort();
    size_t at = got.size();
    for (size_t i = 0; i < clean; ++i)
        at -= size_t(got_length[got_length.size() - 1 - i]);
    for (size_t i = 0; i < clean; ++i) {
        const answer_on_wire& a = answers[first + i];
        const int n = got_length[got_length.size() - clean + i];
        if (n != a.length || std::memcmp(got.data() + at, packets.data() + a.packet, size_t(n)) != 0)
            std::abort();
        at += size_t(n);
    }
}

std::string line_seed(bool mbap, uint8_t rate, std::initializer_list<int> ops)
{
    std::string s;
    s += char(1);
    s += char(0x80 | (mbap ? 1 : 0));
    s += char(rate);
    for (int v : ops)
        s += char(v);
    return s;
}

} // namespace

std::vector<std::string> ktq_fuzz_seeds()
{
    std::vector<std::string> seeds;
    // Any bytes: whole frames, then answers back to back read in pieces.
    for (bool mbap : {false, true}) {
        const mt::form_t form = mbap ? mt::form_t::MBAP : mt::form_t::RTU;
        std::string run;
        for (int n : {5, 40, 4, 200, 9}) {
            uint8_t p[255];
            uint8_t f[mt::MAX_FRAME];
            make_packet(n, uint8_t(n), p);
            const int len = build(form, 1, 7, p, n, f);
            run.append(reinterpret_cast<const char*>(f), size_t(len));
        }
        for (uint8_t cut : {0, 2, 6, 50, 126, 127, 1, 3, 77})
            seeds.push_back(std::string(1, char(1)) + char(((cut & 0x3F) << 1) | (mbap ? 1 : 0)) + run);
    }
    // A line: answers, a stray byte, a spoilt answer, raw bytes, a pause.
    for (bool mbap : {false, true})
        for (uint8_t rate : {115, 40, 0, 255}) {
            seeds.push_back(line_seed(mbap, rate, {0, 200, 1, 1, 50, 2, 0, 230, 3, 1, 9, 4}));
            seeds.push_back(line_seed(mbap, rate, {0, 200, 1, 5, 1, 0x5A, 0, 100, 2, 1, 30, 3, 0, 230, 4, 1, 9, 5}));
            seeds.push_back(line_seed(mbap, rate, {0, 120, 1, 6, 60, 2, 3, 1, 0, 80, 4, 1, 200, 5, 2, 9, 6}));
            seeds.push_back(line_seed(mbap, rate, {0, 200, 1, 8, 20, 4, 0, 200, 2, 1, 40, 3, 0, 230, 4}));
            seeds.push_back(line_seed(mbap, rate, {0, 50, 1, 7, 5, 1, 0x2B, 1, 0, 0, 0, 150, 2, 2, 20, 3}));
        }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input in(data, size);
    const uint8_t address = in.byte();
    const uint8_t flags = in.byte();
    const mt::form_t form = flags & 1 ? mt::form_t::MBAP : mt::form_t::RTU;
    if (flags & 0x80) {
        check_line(address, form, in.byte(), in);
        return 0;
    }
    const std::string stream = in.bytes(4 * mt::MAX_READ);
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    const int n = int(stream.size());
    // What one read can take, in a buffer of exactly that size.
    check_unpack(address, form == mt::form_t::MBAP, bytes, n < mt::MAX_READ ? n : mt::MAX_READ);
    check_any_bytes(address, form, uint8_t(flags >> 1), bytes, n);
    return 0;
}
