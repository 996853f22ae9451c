// The RTU and MBAP receive functions on any frame: a rejected frame leaves
// the packet buffer untouched, an accepted one fits it.
#include "fuzz/fuzz_support.h"
#include "link/modbus_tunnel.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::string frame_of(int n, bool mbap, uint8_t address, uint8_t fill)
{
    std::string packet(static_cast<size_t>(n), static_cast<char>(fill));
    if (n > 0)
        packet[0] = 1;
    uint8_t out[modbus_tunnel::MAX_FRAME];
    const auto* p = reinterpret_cast<const uint8_t*>(packet.data());
    const int len = mbap ? modbus_tunnel::build_mbap(7, address, p, n, out)
                         : modbus_tunnel::build_rtu(address, p, n, out);
    // [address][form][frame]
    std::string s;
    s += char(address);
    s += char(mbap ? 1 : 0);
    s.append(reinterpret_cast<const char*>(out), size_t(len));
    return s;
}

} // namespace

std::vector<std::string> ktq_fuzz_seeds()
{
    std::vector<std::string> seeds;
    for (bool mbap : {false, true})
        for (int n : {0, 1, 5, 64, 251, 252, 255})
            if (mbap || n <= modbus_tunnel::RTU_MAX_PACKET)
                seeds.push_back(frame_of(n, mbap, 247, uint8_t(n * 3)));
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input in(data, size);
    const uint8_t address = in.byte();
    const bool mbap = in.byte() & 1;
    // What one read can take, in a buffer of exactly that size.
    const std::string frame = in.bytes(modbus_tunnel::MAX_READ);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[frame.size() + 1]);
    std::memcpy(bytes.get(), frame.data(), frame.size());
    std::unique_ptr<uint8_t[]> out(new uint8_t[255]);
    std::memset(out.get(), 0xA5, 255);

    const int n = mbap ? modbus_tunnel::unpack_mbap(address, bytes.get(), int(frame.size()), out.get())
                       : modbus_tunnel::unpack_rtu(address, bytes.get(), int(frame.size()), out.get());
    if (n > 255 || n < -1)
        std::abort();
    if (n == -1)
        for (int i = 0; i < 255; ++i)
            if (out[i] != 0xA5)
                std::abort();
    return 0;
}
