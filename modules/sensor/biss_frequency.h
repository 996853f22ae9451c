#pragma once
#include <cstdint>

namespace __ktq_sm_sensor_biss {
// Frequency codes by row of the BiSS frequency boxes; a missing row stores code 1.
constexpr uint8_t frequency_codes[] = {1, 2, 4, 5, 8, 10};
uint8_t frequency_code_of_row(int row);
int frequency_row_of_code(uint8_t code);   // -1: no row
} // namespace __ktq_sm_sensor_biss
