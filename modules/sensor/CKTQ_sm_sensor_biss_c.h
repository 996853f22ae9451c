#pragma once
#include "framework/CKTQ_submodule_base.h"
#include "modules/sensor/CKTQ_sensor.h"
#include "modules/sensor/biss_transfer.h"

#include <cstdint>

// The BiSS-C encoder interface, with access to the encoder's registers.

namespace __ktq_sm_sensor_biss_c {

namespace field {
constexpr int NDataBits = 0;
constexpr int NAlarmBits = 1;
constexpr int FreqCode = 2;
constexpr int PolCRC = 3;
constexpr int CRCStartValue = 4;
constexpr int AlarmInvert = 5;
constexpr int RevCalc = 6;
constexpr int ZeroShift = 7;
constexpr int size = 8;
} // namespace field

// Number of the highest set bit of the polynomial (x^6 + x + 1 -> 6); 0 for 0 and 1.
uint8_t crc_length_of(uint8_t polynomial);

class CKTQ_sm_sensor_biss_c : public __ktq_submodule::CKTQ_submodule_base,
                              public __ktq_m_sensor::CKTQ_sensor_submodule_interface,
                              public biss_transfer
{
public:
    CKTQ_sm_sensor_biss_c(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    int get_data_bits() override;

    uint8_t crc_length() const { return crc_length_of(settings[field::PolCRC]); }
    bool start_register_transfer(const uint8_t request[4]) { return start(request); }

    // Data, error and CRC bits fit 64; the stored value stays within the
    // editors' ranges (data 1..62, error 0..8), also when the limit is below them.
    void set_data_bits(int v);
    void set_alarm_bits(int v);

    uint8_t settings[field::size];

    static uint32_t poll_counter;
};

} // namespace __ktq_sm_sensor_biss_c
