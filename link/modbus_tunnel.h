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

// One receive takes at most this many bytes; more stay for the next read.
constexpr int MAX_READ = 256;
// Room a frame builder may need.
constexpr int MAX_FRAME = MBAP_OVERHEAD + MBAP_MAX_PACKET;

// Write the frame into out (MAX_FRAME bytes of room); the frame length,
// or 0 when the packet does not fit the form.
int build_rtu(uint8_t address, const uint8_t* packet, int length, uint8_t* out);
int build_mbap(uint16_t transaction, uint8_t unit, const uint8_t* packet, int length, uint8_t* out);

// Check one read of length bytes as a single frame. When valid, copy its packet
// into out (255 bytes of room) and return the packet length; otherwise return -1
// and leave out untouched.
int unpack_rtu(uint8_t address, const uint8_t* frame, int length, uint8_t* out);
int unpack_mbap(uint8_t unit, const uint8_t* frame, int length, uint8_t* out);

} // namespace modbus_tunnel
