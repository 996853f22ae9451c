#pragma once
#include "framework/CKTQ_submodule_base.h"

#include <cstdint>

namespace __ktq_sm_rs485_kvro {

// The Kvro link of the RS-485 port: one 6-byte settings block.
class CKTQ_sm_rs485_kvro : public __ktq_submodule::CKTQ_submodule_base
{
public:
    static constexpr int settings_size = 6;

    CKTQ_sm_rs485_kvro(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void poll() override;
    void process_reply(const record_descriptor& reply) override;

    uint8_t settings[settings_size];

    // Shared by every object of the class: paces the settings requests.
    static uint32_t settings_poll_counter;
};

} // namespace __ktq_sm_rs485_kvro
