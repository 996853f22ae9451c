#pragma once

#include "framework/CKTQ_submodule_base.h"

#include <cstdint>

namespace __ktq_sm_positioner_discrete {

// Discrete drive of the positioner: a brake zone and three deceleration
// zones (four signed 32-bit values, as they travel).
class CKTQ_sm_positioner_discrete : public __ktq_submodule::CKTQ_submodule_base
{
public:
    static constexpr int zone_count = 4;
    static constexpr int block_size = 4 * zone_count;

    CKTQ_sm_positioner_discrete(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;

    int32_t zone(int i) const;
    uint8_t stop_zone[block_size];

    // Shared by all objects of this class.
    static uint32_t settings_poll_counter;
};

} // namespace __ktq_sm_positioner_discrete
