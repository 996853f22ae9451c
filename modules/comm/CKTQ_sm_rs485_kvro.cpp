#include "modules/comm/CKTQ_sm_rs485_kvro.h"

#include <cstring>

namespace __ktq_sm_rs485_kvro {

uint32_t CKTQ_sm_rs485_kvro::settings_poll_counter = 0;

namespace {
const uint8_t default_settings[CKTQ_sm_rs485_kvro::settings_size] = {0x01, 0x00, 0x00, 0x01, 0x14, 0x00};
}

CKTQ_sm_rs485_kvro::CKTQ_sm_rs485_kvro(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("Квро"), t, l, i, ud)
{
    settings_answer = settings_size;
    std::memcpy(settings, default_settings, sizeof settings);
}

void CKTQ_sm_rs485_kvro::poll()
{
    fetch_settings_paced(settings_poll_counter);
}

void CKTQ_sm_rs485_kvro::process_reply(const record_descriptor& r)
{
    take_settings_reply(r, settings, settings_size);
}

} // namespace __ktq_sm_rs485_kvro
