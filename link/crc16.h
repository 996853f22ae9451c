#pragma once
#include <cstdint>

// CRC-16/MODBUS: polynomial 0x8005 reflected, initial value 0xFFFF, no final XOR.
// On the wire the low byte goes first.
uint16_t crc16_modbus(const uint8_t* data, int length);
