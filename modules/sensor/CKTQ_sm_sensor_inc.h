/*
 * Declares a sensor submodule that holds four bytes of settings as one raw block, indexed through
 * the field constants, and overrides the base's hooks for polling and for replies.
 */
#pragma once
#include "framework/CKTQ_submodule_base.h"
#include "modules/sensor/CKTQ_sensor.h"

#include <cstdint>

// The incremental encoder interface: channels A and B with a reference mark.

namespace __ktq_sm_sensor_inc {

namespace field {
constexpr int RefExist = 0;
constexpr int SwapAB = 1;
constexpr int FilterEn = 2;
constexpr int FiltrLvl = 3;
constexpr int size = 4;
} // namespace field

class CKTQ_sm_sensor_inc : public __ktq_submodule::CKTQ_submodule_base,
                           public __ktq_m_sensor::CKTQ_sensor_submodule_interface
{
public:
    static constexpr uint8_t CODE_REF_SEARCH = 60;
    static constexpr uint8_t CODE_REF_CANCEL = 62;
    static constexpr uint8_t CODE_SET_ZERO = 63;

    CKTQ_sm_sensor_inc(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;

    // One byte per field constant; a new field needs field::size raised with it, or its index
    // falls outside.
    uint8_t settings[field::size];

    // Static, so the submodule objects share one counter.
    static int32_t poll_counter;
};

} // namespace __ktq_sm_sensor_inc
