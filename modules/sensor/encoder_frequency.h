#pragma once
#include <cstdint>

class QComboBox;

namespace __ktq_m_sensor {

// The clock of the serial encoder interfaces. Its code is the divisor of
// 1 MHz (2 MHz has code 0); every frequency box lists the same clocks in the
// same order, the BiSS boxes from 1 MHz on. A box without a row stores code 1.
class frequency_rows
{
public:
    explicit constexpr frequency_rows(int first_code) : first(first_code) {}

    uint8_t code_of_row(int row) const;
    int row_of_code(uint8_t code) const;   // -1: no row
    // The box on the code's row; a code without a row leaves the selection as it is.
    void show(QComboBox* box, uint8_t code) const;

private:
    int first;   // the code table's entry of the box's row 0
};

constexpr frequency_rows ssi_frequencies{0};
constexpr frequency_rows biss_frequencies{1};

} // namespace __ktq_m_sensor
