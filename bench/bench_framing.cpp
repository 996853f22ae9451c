// Times the per-tick work of the serial and TCP paths: framing a packet,
// checking an answer frame, and walking an answer packet.
#include "link/modbus_tunnel.h"
#include "link/packet_buffer.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

constexpr int ROUNDS = 1000000;

template <typename F>
double ns_per_op(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ROUNDS; ++i)
        f(i);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / ROUNDS;
}

volatile unsigned sink;   // keeps the optimiser from dropping the loops

} // namespace

int main()
{
    // A typical tick: a state request, a mode request and a 40-byte settings write.
    uint8_t packet[255];
    packet_buffer tx;
    tx.init(packet, sizeof(packet), true);
    tx.push_request(1, 3);
    tx.push_request(1, 5);
    uint8_t block[40];
    for (int i = 0; i < 40; ++i)
        block[i] = uint8_t(i);
    tx.push_record(1, 8, block, sizeof(block));
    const int length = tx.get_length();

    uint8_t frame[modbus_tunnel::MAX_FRAME];
    uint8_t out[255];

    const double build = ns_per_op([&](int i) {
        packet[1] = uint8_t(i);
        sink = sink + unsigned(modbus_tunnel::build_rtu(1, packet, length, frame));
    });

    const int frame_length = modbus_tunnel::build_rtu(1, packet, length, frame);
    const double check = ns_per_op([&](int) {
        sink = sink + unsigned(modbus_tunnel::unpack_rtu(1, frame, frame_length, out));
    });

    // A frame for another address is turned down before the CRC is computed.
    const double reject = ns_per_op([&](int) {
        sink = sink + unsigned(modbus_tunnel::unpack_rtu(2, frame, frame_length, out));
    });

    uint8_t rx[255];
    std::memcpy(rx, packet, size_t(length));
    const double walk = ns_per_op([&](int) {
        rx[0] = 3;
        packet_buffer reader;
        reader.init(rx, sizeof(rx), false);
        reader.set_received_length(length);
        record_descriptor d;
        unsigned sum = 0;
        while (reader.has_records())
            sum += reader.next_record(d) + d.length;
        sink = sink + sum;
    });

    std::printf("packet of %d bytes, %d rounds\n", length, ROUNDS);
    std::printf("build RTU frame      %8.1f ns/op\n", build);
    std::printf("check RTU frame      %8.1f ns/op\n", check);
    std::printf("reject wrong address %8.1f ns/op\n", reject);
    std::printf("walk answer packet   %8.1f ns/op\n", walk);
    return 0;
}
