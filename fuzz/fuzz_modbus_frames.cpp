// The RTU and MBAP receive path on any bytes: one read checked as a single
// frame, and the same bytes cut into reads of any size and split into frames.
// A rejected frame leaves the packet buffer untouched, an accepted one fits
// it, and the splitter never holds more than its capacity.
#include "fuzz/fuzz_support.h"
#include "link/modbus_tunnel.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace mt = modbus_tunnel;

namespace {

constexpr uint8_t FILL = 0xA5;

std::string frame_of(int n, bool mbap, uint8_t address, uint8_t fill)
{
    std::string packet(static_cast<size_t>(n), static_cast<char>(fill));
    if (n > 0)
        packet[0] = 1;
    if (n > 1)
        packet[1] = char(n - 1);   // one record filling the packet
    uint8_t out[mt::MAX_FRAME];
    const auto* p = reinterpret_cast<const uint8_t*>(packet.data());
    const int len = mbap ? mt::build_mbap(7, address, p, n, out) : mt::build_rtu(address, p, n, out);
    return std::string(reinterpret_cast<const char*>(out), size_t(len));
}

// [address][form and cut][bytes]
std::string input(uint8_t address, bool mbap, uint8_t cut, const std::string& bytes)
{
    std::string s;
    s += char(address);
    s += char((cut << 1) | (mbap ? 1 : 0));
    return s + bytes;
}

bool untouched(const uint8_t* out, int from)
{
    for (int i = from; i < 255; ++i)
        if (out[i] != FILL)
            return false;
    return true;
}

void check_unpack(uint8_t address, bool mbap, const std::string& read)
{
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[read.size() + 1]);
    std::memcpy(bytes.get(), read.data(), read.size());
    std::unique_ptr<uint8_t[]> out(new uint8_t[255]);
    std::memset(out.get(), FILL, 255);
    const int n = mbap ? mt::unpack_mbap(address, bytes.get(), int(read.size()), out.get())
                       : mt::unpack_rtu(address, bytes.get(), int(read.size()), out.get());
    if (n > 255 || n < -1 || (n == -1 && !untouched(out.get(), 0)))
        std::abort();
}

// One receive: a rejected take writes nothing, an accepted one only its packet.
int take(mt::frame_splitter& s, mt::form_t form, uint8_t address)
{
    std::unique_ptr<uint8_t[]> out(new uint8_t[255]);
    std::memset(out.get(), FILL, 255);
    const bool ready = s.frame_ready(form, address);
    const int n = s.take(form, address, out.get());
    const int largest = form == mt::form_t::MBAP ? mt::MAX_READ - mt::MBAP_OVERHEAD : mt::MAX_READ - mt::RTU_OVERHEAD;
    if (n < -1 || n > largest || (ready && n < 0) || !untouched(out.get(), n < 0 ? 0 : n))
        std::abort();
    if (s.held() < 0 || s.held() > mt::frame_splitter::CAPACITY)
        std::abort();
    return n;
}

void check_splitter(uint8_t address, bool mbap, uint8_t cut, const std::string& stream)
{
    const mt::form_t form = mbap ? mt::form_t::MBAP : mt::form_t::RTU;
    mt::frame_splitter s;
    // Read sizes from the cut byte: 1 to 128, varying from read to read.
    uint32_t state = cut;
    size_t pos = 0;
    while (pos < stream.size()) {
        state = state * 1103515245u + 12345u;
        const int want = cut & 1 ? int((state >> 16) % 300) + 1 : int(cut >> 1) + 1;
        const int room = s.room();
        if (room < 0 || room > mt::MAX_READ)
            std::abort();
        const int left = int(stream.size() - pos);
        const int n = want < left ? want : left;
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[size_t(n)]);
        std::memcpy(chunk.get(), stream.data() + pos, size_t(n));
        const int took = s.append(chunk.get(), n);
        // Whatever is left after a receive leaves room for the next read.
        if (took < 0 || took > n || took > room || (n > 0 && took == 0))
            std::abort();
        pos += size_t(took);
        do
            take(s, form, address);
        while (s.frame_ready(form, address));
    }
    // With nothing more arriving, whatever is left is gone after a few receives.
    for (int i = 0; i <= mt::frame_splitter::TAIL_RECEIVES; ++i)
        while (take(s, form, address) >= 0) {
        }
    if (s.held() != 0)
        std::abort();
}

} // namespace

std::vector<std::string> ktq_fuzz_seeds()
{
    std::vector<std::string> seeds;
    for (bool mbap : {false, true})
        for (int n : {0, 1, 5, 64, 247, 251, 252, 255})
            if (mbap || n <= mt::RTU_MAX_PACKET)
                seeds.push_back(input(247, mbap, 127, frame_of(n, mbap, 247, uint8_t(n * 3))));
    // Answers back to back, read in pieces of every kind.
    for (bool mbap : {false, true}) {
        const std::string run = frame_of(5, mbap, 1, 2) + frame_of(40, mbap, 1, 9) + frame_of(1, mbap, 1, 0)
                              + frame_of(mbap ? 247 : 251, mbap, 1, 4) + frame_of(9, mbap, 1, 1);
        for (uint8_t cut : {0, 2, 6, 50, 126, 127, 1, 3, 77})
            seeds.push_back(input(1, mbap, cut, run));
        // A piece that never completes, and a bad frame ahead of a good one.
        std::string bad = frame_of(5, mbap, 1, 2);
        bad[bad.size() - 1] = char(bad[bad.size() - 1] ^ 0x5A);
        seeds.push_back(input(1, mbap, 127, frame_of(40, mbap, 1, 9).substr(0, 20)));
        seeds.push_back(input(1, mbap, 5, bad + frame_of(5, mbap, 1, 2)));
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input in(data, size);
    const uint8_t address = in.byte();
    const uint8_t flags = in.byte();
    const bool mbap = flags & 1;
    const uint8_t cut = uint8_t(flags >> 1);
    const std::string stream = in.bytes(4 * mt::MAX_READ);
    // What one read can take, in a buffer of exactly that size.
    check_unpack(address, mbap, stream.substr(0, size_t(mt::MAX_READ)));
    check_splitter(address, mbap, cut, stream);
    return 0;
}
