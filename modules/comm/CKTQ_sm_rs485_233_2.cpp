/*
 * Sets up the 233/2 submodule by handing its name, default block and class-wide poll counter to
 * block_submodule, with no polling or reply code added here.
 */
#include "modules/comm/CKTQ_sm_rs485_233_2.h"

namespace __ktq_sm_rs485_233_2 {

uint32_t CKTQ_sm_rs485_233_2::settings_poll_counter = 0;

namespace {
const uint8_t default_settings[] = {0x80, 0x25, 0x00, 0x00, 0x88, 0x13, 0x01,
                                    0xF7, 0x01, 0x01, 0x01, 0x01, 0x00};
}

CKTQ_sm_rs485_233_2::CKTQ_sm_rs485_233_2(uint16_t t, link_context* l, uint8_t i, void* ud)
    : block_submodule(QStringLiteral("233/2"), default_settings, t, l, i, ud, settings_poll_counter)
{
}

} // namespace __ktq_sm_rs485_233_2
