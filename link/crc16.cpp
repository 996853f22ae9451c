#include "link/crc16.h"

#include <array>
#include <cstddef>

namespace {

constexpr std::array<uint16_t, 256> make_table()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t c = uint16_t(i);
        for (int b = 0; b < 8; ++b)
            c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
        t[std::size_t(i)] = c;
    }
    return t;
}

// Byte-wise table: the serial and TCP paths run it on every frame of every tick.
constexpr std::array<uint16_t, 256> table = make_table();

} // namespace

uint16_t crc16_modbus(const uint8_t* data, int length)
{
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < length; ++i)
        crc = uint16_t((crc >> 8) ^ table[(crc ^ data[i]) & 0xFF]);
    return crc;
}
