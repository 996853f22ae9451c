#pragma once
#include "framework/CKTQ_submodule_base.h"
#include "modules/sensor/CKTQ_sensor.h"
#include "modules/sensor/biss_transfer.h"

#include <cstdint>

// The BiSS-B encoder interface. It carries the register transfer as well,
// though no page starts one.

namespace __ktq_sm_sensor_biss_b {

namespace field {
constexpr int NDataBits = 0;
constexpr int FreqCode = 1;
constexpr int RevCalc = 2;
constexpr int ZeroShift = 3;
constexpr int size = 4;
} // namespace field

class CKTQ_sm_sensor_biss_b : public __ktq_submodule::CKTQ_submodule_base,
                              public __ktq_m_sensor::CKTQ_sensor_submodule_interface,
                              public biss_transfer
{
public:
    CKTQ_sm_sensor_biss_b(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    int get_data_bits() override;

    bool start_register_transfer(const uint8_t request[4]) { return start(request); }

    uint8_t settings[field::size];

    static uint32_t poll_counter;
};

} // namespace __ktq_sm_sensor_biss_b
