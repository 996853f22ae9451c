#include "modules/comm/CKTQ_sm_rs485_233_2.h"

#include <cstring>

namespace __ktq_sm_rs485_233_2 {

uint32_t CKTQ_sm_rs485_233_2::settings_poll_counter = 0;

namespace {
const uint8_t default_settings[CKTQ_sm_rs485_233_2::settings_size] = {0x80, 0x25, 0x00, 0x00, 0x88, 0x13, 0x01, 0xF7, 0x01, 0x01, 0x01, 0x01, 0x00};
}

CKTQ_sm_rs485_233_2::CKTQ_sm_rs485_233_2(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("233/2"), t, l, i, ud)
{
    settings_answer = settings_size;
    std::memcpy(settings, default_settings, sizeof settings);
}

void CKTQ_sm_rs485_233_2::poll()
{
    fetch_settings_paced(settings_poll_counter);
}

void CKTQ_sm_rs485_233_2::process_reply(const record_descriptor& r)
{
    take_settings_reply(r, settings, settings_size);
}

} // namespace __ktq_sm_rs485_233_2
