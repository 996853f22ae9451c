/*
 * Maps frequency box rows to codes and back through one table: row 3 gives code 5, while code 3
 * has no row.
 */
#include "modules/sensor/biss_frequency.h"

namespace __ktq_sm_sensor_biss {

uint8_t frequency_code_of_row(int row)
{
    if (row < 0 || row >= int(sizeof(frequency_codes)))
        return 1;
    return frequency_codes[row];
}

int frequency_row_of_code(uint8_t code)
{
    for (int row = 0; row < int(sizeof(frequency_codes)); ++row)
        if (frequency_codes[row] == code)
            return row;
    return -1;
}

} // namespace __ktq_sm_sensor_biss
