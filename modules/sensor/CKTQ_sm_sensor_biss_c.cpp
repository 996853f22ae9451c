/*
 * Keeps the settings of a BiSS-C encoder, fetched at a paced rate, and drives its register
 * transfer from the same poll. The setters keep data, alarm and CRC bits within one 64-bit word.
 */
#include "modules/sensor/CKTQ_sm_sensor_biss_c.h"

#include <cstring>

namespace __ktq_sm_sensor_biss_c {

uint32_t CKTQ_sm_sensor_biss_c::poll_counter = 0;

uint8_t crc_length_of(uint8_t polynomial)
{
    uint8_t n = 0;
    // Bit 0 is not looked at, as it would give 0 anyway.
    for (uint8_t bit = 1; bit < 8; ++bit)
        if (polynomial & (1u << bit))
            n = bit;
    return n;
}

CKTQ_sm_sensor_biss_c::CKTQ_sm_sensor_biss_c(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("BiSS C"), t, l, i, ud), biss_transfer(clock_of(l))
{
    settings_fetch.answer_size = field::size;
    const uint8_t defaults[field::size] = {21, 2, 1, 0x43, 0, 0, 0, 0};
    std::memcpy(settings, defaults, sizeof(settings));
}

void CKTQ_sm_sensor_biss_c::poll()
{
    settings_fetch.paced(poll_counter);
    step(*this);
}

int CKTQ_sm_sensor_biss_c::get_data_bits()
{
    return settings_fetch.needed ? 0 : settings[field::NDataBits];
}

void CKTQ_sm_sensor_biss_c::set_data_bits(int v)
{
    // Worked out in int so that it may go below zero without wrapping; qBound() then lifts it to
    // 1. With 7 CRC and 8 alarm bits the limit is 49.
    const int limit = 64 - int(crc_length()) - int(settings[field::NAlarmBits]);
    settings[field::NDataBits] = uint8_t(qBound(1, qMin(v, limit), 62));
}

void CKTQ_sm_sensor_biss_c::set_alarm_bits(int v)
{
    const int limit = 64 - int(crc_length()) - int(settings[field::NDataBits]);
    settings[field::NAlarmBits] = uint8_t(qBound(0, qMin(v, limit), 8));
}

void CKTQ_sm_sensor_biss_c::process_reply(const record_descriptor& reply)
{
    take_encoder_reply(*this, reply, settings, field::size);
}

} // namespace __ktq_sm_sensor_biss_c
