/*
 * Keeps the settings block of an analog input: poll() paces its fetch, and the base class sorts
 * the replies and fills the block.
 */
#include "modules/sensor/CKTQ_sm_sensor_analog.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_sm_sensor_sui {

int32_t CKTQ_sm_sensor_analog::poll_counter = 0;

CKTQ_sm_sensor_analog::CKTQ_sm_sensor_analog(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("Аналоговый"), t, l, i, ud)
{
    settings_fetch.answer_size = field::size;
    std::memset(settings, 0, sizeof(settings));
    // Until the device answers, Max and MaxCrit stand at the 16-bit ceiling and Min and MinCrit at
    // 0.
    qToLittleEndian<quint16>(65535, settings + field::Max);
    qToLittleEndian<quint16>(65535, settings + field::MaxCrit);
    qToLittleEndian<quint16>(1, settings + field::K);
}

void CKTQ_sm_sensor_analog::poll()
{
    settings_fetch.paced(poll_counter);
}

void CKTQ_sm_sensor_analog::process_reply(const record_descriptor& reply)
{
    take_settings_reply(reply, settings, field::size);
}

} // namespace __ktq_sm_sensor_sui
