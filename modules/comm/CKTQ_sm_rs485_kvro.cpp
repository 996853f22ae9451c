/*
 * Sets up the "Квро" submodule from six default bytes and a poll counter its objects share,
 * leaving the work to block_submodule.
 */
#include "modules/comm/CKTQ_sm_rs485_kvro.h"

namespace __ktq_sm_rs485_kvro {

uint32_t CKTQ_sm_rs485_kvro::settings_poll_counter = 0;

namespace {
const uint8_t default_settings[] = {0x01, 0x00, 0x00, 0x01, 0x14, 0x00};
}

CKTQ_sm_rs485_kvro::CKTQ_sm_rs485_kvro(uint16_t t, link_context* l, uint8_t i, void* ud)
    : block_submodule(QStringLiteral("Квро"), default_settings, t, l, i, ud, settings_poll_counter)
{
}

} // namespace __ktq_sm_rs485_kvro
