#pragma once
#include "modules/comm/block_submodule.h"

#include <cstdint>

namespace __ktq_sm_rs485_kvro {

// The Kvro link of the RS-485 port: one 6-byte settings block.
class CKTQ_sm_rs485_kvro : public __ktq_m_comm::block_submodule<6>
{
public:
    CKTQ_sm_rs485_kvro(uint16_t type, link_context* link, uint8_t index, void* user_data);

    // Shared by every object of the class: paces the settings requests.
    static uint32_t settings_poll_counter;
};

} // namespace __ktq_sm_rs485_kvro
