#pragma once
#include "framework/CKTQ_submodule_base.h"
#include "modules/sensor/CKTQ_sensor.h"
#include "modules/sensor/encoder_frequency.h"

#include <cstdint>

// The absolute encoder on the synchronous serial interface.

namespace __ktq_sm_sensor_ssi {

namespace field {
constexpr int AlarmInvert = 0;
constexpr int NDataBits = 2;
constexpr int NAlarmBits = 3;
constexpr int DataStartPos = 4;
constexpr int FreqCode = 5;
constexpr int StartInterval = 6;
constexpr int SecondRead = 7;
constexpr int RevCalc = 8;
constexpr int ZeroShift = 9;
constexpr int AlarmSlope = 10;
constexpr int size = 11;
} // namespace field

// The frequency box's rows: every clock, 2 MHz first.
inline uint8_t frequency_code_of_row(int row)
{
    return __ktq_m_sensor::ssi_frequencies.code_of_row(row);
}
inline int frequency_row_of_code(uint8_t code)   // -1: no row
{
    return __ktq_m_sensor::ssi_frequencies.row_of_code(code);
}

class CKTQ_sm_sensor_ssi : public __ktq_submodule::CKTQ_submodule_base,
                           public __ktq_m_sensor::CKTQ_sensor_submodule_interface
{
public:

    CKTQ_sm_sensor_ssi(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    int get_data_bits() override;

    // The bit-count rules: data + status bits fit 64, the first data bit lies
    // within the status bits. Stored values stay within the editors' ranges.
    void set_data_bits(int v);
    void set_alarm_bits(int v);
    void set_data_start(int v);

    uint8_t settings[field::size];

    static int32_t poll_counter;
};

} // namespace __ktq_sm_sensor_ssi
