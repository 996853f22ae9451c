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

} // namespace modbus_tunnel
