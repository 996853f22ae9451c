/*
 * Lays out the settings block of the analog input and declares the submodule that fetches it, with
 * one poll counter for all its objects.
 */
#pragma once
#include "framework/CKTQ_submodule_base.h"

#include <cstdint>

// The analog sensor interface.

namespace __ktq_sm_sensor_sui {

namespace field {
constexpr int Min = 0;
constexpr int Max = 2;
constexpr int MinCrit = 4;
constexpr int MaxCrit = 6;
constexpr int K = 8;
// Five fields of two bytes each.
constexpr int size = 10;
} // namespace field

class CKTQ_sm_sensor_analog : public __ktq_submodule::CKTQ_submodule_base
{
public:
    CKTQ_sm_sensor_analog(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;

    uint8_t settings[field::size];

    static int32_t poll_counter;
};

} // namespace __ktq_sm_sensor_sui
