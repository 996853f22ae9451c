/*
 * Keeps the raw settings block of an SSI encoder: poll() paces its fetch, process_reply() stores
 * it or reports a write's acknowledgement, and the setters edit it in place. The two bit-count
 * setters look at each other's stored byte, so the order of edits matters: the later call gives
 * way to the count already stored.
 */
#include "modules/sensor/CKTQ_sm_sensor_ssi.h"

#include <cstring>

namespace __ktq_sm_sensor_ssi {

int32_t CKTQ_sm_sensor_ssi::poll_counter = 0;

CKTQ_sm_sensor_ssi::CKTQ_sm_sensor_ssi(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("SSI"), t, l, i, ud)
{
    settings_fetch.answer_size = field::size;
    std::memset(settings, 0, sizeof(settings));
    // Defaults that hold until the device's block is taken; get_data_bits() gives 0 instead while
    // the fetch is needed.
    settings[field::NDataBits] = 24;
    settings[field::FreqCode] = 1;
    settings[field::SecondRead] = 1;
}

void CKTQ_sm_sensor_ssi::poll()
{
    settings_fetch.paced(poll_counter);
}

int CKTQ_sm_sensor_ssi::get_data_bits()
{
    return settings_fetch.needed ? 0 : settings[field::NDataBits];
}

// In int, then clamped to the editors' ranges: a device block outside the
// rules must not wrap into a garbage byte.
void CKTQ_sm_sensor_ssi::set_data_bits(int v)
{
    // With 10 alarm bits stored, asking for 60 data bits gives 64 - 10 = 54.
    const int alarm = settings[field::NAlarmBits];
    if (v + alarm > 64)
        v = 64 - alarm;
    settings[field::NDataBits] = uint8_t(qBound(4, v, 64));
}

void CKTQ_sm_sensor_ssi::set_alarm_bits(int v)
{
    const int data = settings[field::NDataBits];
    if (v + data > 64)
        v = 64 - data;
    // Fewer alarm bits pull the data start down too: cutting 8 to 3 turns a start of 5 into 3.
    settings[field::NAlarmBits] = uint8_t(qBound(0, v, 16));
    if (settings[field::DataStartPos] > settings[field::NAlarmBits])
        settings[field::DataStartPos] = settings[field::NAlarmBits];
}

void CKTQ_sm_sensor_ssi::set_data_start(int v)
{
    settings[field::DataStartPos] = uint8_t(qBound(0, qMin<int>(v, settings[field::NAlarmBits]), 16));
}

void CKTQ_sm_sensor_ssi::process_reply(const record_descriptor& reply)
{
    switch (reply.code) {
    case CODE_SUBMODULE_SETTINGS:
        settings_fetch.take_block(reply, settings, field::size);
        break;
    case CODE_WRITE_SUBMODULE_SETTINGS:
        check_ack(reply, QStringLiteral("настройка установлены"),
                  QStringLiteral("в изменении настроек отказано"));
        break;
    default:
        break;
    }
}

} // namespace __ktq_sm_sensor_ssi
