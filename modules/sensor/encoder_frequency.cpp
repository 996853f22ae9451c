/*
 * Turns box rows into clock codes and back by shifting one shared code table by the entry that
 * stands in the box's row 0.
 */
#include "modules/sensor/encoder_frequency.h"

#include <QComboBox>

namespace __ktq_m_sensor {

namespace {
constexpr uint8_t frequency_codes[] = {0, 1, 2, 4, 5, 8, 10};
constexpr int code_count = int(sizeof(frequency_codes));
} // namespace

uint8_t frequency_rows::code_of_row(int row) const
{
    // With first = 1, row 0 gives code 1 and row 5 gives code 10; row 6, or -1 for no selection,
    // falls back to 1.
    if (row < 0 || first + row >= code_count)
        return 1;
    return frequency_codes[first + row];
}

int frequency_rows::row_of_code(uint8_t code) const
{
    for (int i = first; i < code_count; ++i)
        if (frequency_codes[i] == code)
            return i - first;
    return -1;
}

void frequency_rows::show(QComboBox* box, uint8_t code) const
{
    const int row = row_of_code(code);
    if (row >= 0 && box->currentIndex() != row)
        box->setCurrentIndex(row);
}

} // namespace __ktq_m_sensor
