#pragma once
#include <cstdint>

// The identity of the device as discovery read it; handed to the system module.
struct device_identity
{
    uint16_t device_type = 0;
    uint16_t software_version = 0;   // tenths
    uint16_t hardware_version = 0;   // tenths
    uint8_t serial_number[15] = {};  // up to the first zero byte; no terminator when all 15 are used
};
