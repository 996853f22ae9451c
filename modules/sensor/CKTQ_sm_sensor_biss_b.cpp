/*
 * Keeps the settings of a BiSS-B encoder and drives its register transfer, both from the same
 * poll. take_encoder_reply() gets each reply together with the settings block to fill.
 */
#include "modules/sensor/CKTQ_sm_sensor_biss_b.h"

#include <cstring>

namespace __ktq_sm_sensor_biss_b {

uint32_t CKTQ_sm_sensor_biss_b::poll_counter = 0;

CKTQ_sm_sensor_biss_b::CKTQ_sm_sensor_biss_b(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("BiSS B"), t, l, i, ud), biss_transfer(clock_of(l))
{
    settings_fetch.answer_size = field::size;
    settings[field::NDataBits] = 21;
    settings[field::FreqCode] = 1;
    settings[field::RevCalc] = 0;
    settings[field::ZeroShift] = 0;
}

void CKTQ_sm_sensor_biss_b::poll()
{
    settings_fetch.paced(poll_counter);
    step(*this);
}

int CKTQ_sm_sensor_biss_b::get_data_bits()
{
    // While the fetch is pending the block holds only defaults, so 0 is reported instead of 21.
    return settings_fetch.needed ? 0 : settings[field::NDataBits];
}

void CKTQ_sm_sensor_biss_b::process_reply(const record_descriptor& reply)
{
    take_encoder_reply(*this, reply, settings, field::size);
}

} // namespace __ktq_sm_sensor_biss_b
