/*
 * Three sensor submodules, incremental, SSI and analog, that work alike: poll() asks for the
 * settings until they are loaded, and process_reply() copies the block that comes back or logs how
 * a command was answered. The settings start with defaults that the first good block replaces. The
 * SSI setters also keep its bit counts consistent with each other, so the fields should be changed
 * through them.
 */
#include "modules/sensor/CKTQ_sm_sensor_encoders.h"

#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace {
// A pending fetch goes out on every second poll.
void fetch_settings(__ktq_submodule::CKTQ_submodule_base& s, int32_t& counter)
{
    if (!s.settings_needed)
        return;
    // The counter starts at 0, so the first poll only counts and the second asks. It is one for
    // all objects of a class and stands still while nothing is pending.
    if (counter % 2 != 0)
        s.request_settings();
    ++counter;
}

bool take_block(__ktq_submodule::CKTQ_submodule_base& s, const record_descriptor& reply,
                uint8_t* block, int size)
{
    // On a wrong length or missing data settings_needed stays set, so the next polls ask again and
    // the old block is kept whole.
    if (reply.code != 9 || reply.length != size || !reply.data)
        return false;
    std::memcpy(block, reply.data, size_t(size));
    s.settings_needed = 0;
    s.log_message(QStringLiteral("настройки подмодуля обновлены"), LOG_SUCCESS);
    return true;
}
} // namespace

namespace __ktq_sm_sensor_inc {

int32_t CKTQ_sm_sensor_inc::poll_counter = 0;

CKTQ_sm_sensor_inc::CKTQ_sm_sensor_inc(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("Инкрементный"), t, l, i, ud)
{
    std::memset(settings, 0, sizeof(settings));
}

void CKTQ_sm_sensor_inc::poll()
{
    fetch_settings(*this, poll_counter);
}

void CKTQ_sm_sensor_inc::command(uint8_t code)
{
    // The record is given only a code and the marker here; the outcome comes later as a reply
    // handled in process_reply().
    record_descriptor d;
    d.code = code;
    d.marker = RECORD_MARKER;
    send_command(d);
}

void CKTQ_sm_sensor_inc::process_reply(const record_descriptor& reply)
{
    switch (reply.code) {
    case 9:
        take_block(*this, reply, settings, field::size);
        break;
    case 10:
        check_ack(reply, QStringLiteral("настройки установлены"),
                  QStringLiteral("в изменении настроек отказано"));
        break;
    case 60:
        check_ack(reply, QStringLiteral("команда поиска референтной метки принята"),
                  QStringLiteral("в поиске референтной метки отказано"));
        break;
    case 63:
        check_ack(reply, QStringLiteral("команда обнуления принята"),
                  QStringLiteral("в обнулении отказано"));
        break;
    default:
        break;
    }
}

} // namespace __ktq_sm_sensor_inc

namespace __ktq_sm_sensor_ssi {

int32_t CKTQ_sm_sensor_ssi::poll_counter = 0;

uint8_t frequency_code_of_row(int row)
{
    // A row outside the table falls back to code 1, the same code the constructor sets.
    if (row < 0 || row >= int(sizeof(frequency_codes)))
        return 1;
    return frequency_codes[row];
}

int frequency_row_of_code(uint8_t code)
{
    for (int row = 0; row < int(sizeof(frequency_codes)); ++row)
        if (frequency_codes[row] == code)
            return row;
    // The code is not in the table, so no row stands for it; given back to
    // frequency_code_of_row(), -1 turns into code 1.
    return -1;
}

CKTQ_sm_sensor_ssi::CKTQ_sm_sensor_ssi(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("SSI"), t, l, i, ud)
{
    std::memset(settings, 0, sizeof(settings));
    settings[field::NDataBits] = 24;
    settings[field::FreqCode] = 1;
    settings[field::SecondRead] = 1;
}

void CKTQ_sm_sensor_ssi::poll()
{
    fetch_settings(*this, poll_counter);
}

int CKTQ_sm_sensor_ssi::get_data_bits()
{
    // 0 tells the sensor module that the width is not known yet; the default of 24 is not passed
    // off as the device's.
    return settings_needed ? 0 : settings[field::NDataBits];
}

// In int, then clamped to the editors' ranges: a device block outside the
// rules must not wrap into a garbage byte.
void CKTQ_sm_sensor_ssi::set_data_bits(int v)
{
    const int alarm = settings[field::NAlarmBits];
    // The field being set gives way to the other one: with 16 alarm bits, a wish for 60 makes 76,
    // so 64 - 16 = 48 is stored.
    if (v + alarm > 64)
        v = 64 - alarm;
    settings[field::NDataBits] = uint8_t(qBound(4, v, 64));
}

void CKTQ_sm_sensor_ssi::set_alarm_bits(int v)
{
    const int data = settings[field::NDataBits];
    // The same rule the other way round: 60 data bits leave room for 4 alarm bits, whatever more
    // is asked.
    if (v + data > 64)
        v = 64 - data;
    settings[field::NAlarmBits] = uint8_t(qBound(0, v, 16));
    // The data start may not lie beyond the alarm bits, so it follows them down: with a start of
    // 6, going from 8 alarm bits to 4 moves it to 4.
    if (settings[field::DataStartPos] > settings[field::NAlarmBits])
        settings[field::DataStartPos] = settings[field::NAlarmBits];
}

void CKTQ_sm_sensor_ssi::set_data_start(int v)
{
    // qMin<int> is spelled out because the two arguments differ in type, int and uint8_t.
    settings[field::DataStartPos] = uint8_t(qBound(0, qMin<int>(v, settings[field::NAlarmBits]), 16));
}

void CKTQ_sm_sensor_ssi::process_reply(const record_descriptor& reply)
{
    switch (reply.code) {
    case 9:
        take_block(*this, reply, settings, field::size);
        break;
    case 10:
        check_ack(reply, QStringLiteral("настройка установлены"),
                  QStringLiteral("в изменении настроек отказано"));
        break;
    default:
        break;
    }
}

} // namespace __ktq_sm_sensor_ssi

namespace __ktq_sm_sensor_sui {

int32_t CKTQ_sm_sensor_analog::poll_counter = 0;

CKTQ_sm_sensor_analog::CKTQ_sm_sensor_analog(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("Аналоговый"), t, l, i, ud)
{
    std::memset(settings, 0, sizeof(settings));
    // Stored little-endian, as the bytes are replaced as they are by the device's block.
    qToLittleEndian<quint16>(65535, settings + field::Max);
    qToLittleEndian<quint16>(65535, settings + field::MaxCrit);
    qToLittleEndian<quint16>(1, settings + field::K);
}

void CKTQ_sm_sensor_analog::poll()
{
    fetch_settings(*this, poll_counter);
}

void CKTQ_sm_sensor_analog::process_reply(const record_descriptor& reply)
{
    switch (reply.code) {
    case 9:
        take_block(*this, reply, settings, field::size);
        break;
    case 10:
        check_ack(reply, QStringLiteral("настройки установлены"),
                  QStringLiteral("в изменении настроек отказано"));
        break;
    default:
        break;
    }
}

} // namespace __ktq_sm_sensor_sui
