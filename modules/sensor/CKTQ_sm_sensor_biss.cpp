/*
 * Keeps the settings of BiSS-B and BiSS-C encoders and drives their register transfer. A poll
 * first asks for the settings while they are pending, then moves the transfer on. A reply is
 * offered to the settings code first, and only what that turns down goes to the transfer.
 */
#include "modules/sensor/CKTQ_sm_sensor_biss.h"

#include "framework/system_log.h"

#include <cstring>

namespace {
void fetch_settings(__ktq_submodule::CKTQ_submodule_base& s, uint32_t& counter)
{
    if (!s.settings_needed)
        return;
    // Asks on every second call: counter 0 skips, 1 asks, 2 skips. Once the settings are loaded
    // the counter stands still.
    if (counter % 2 != 0)
        s.request_settings();
    ++counter;
}

// Codes 9 and 10; false for any other code.
bool take_settings_reply(__ktq_submodule::CKTQ_submodule_base& s, const record_descriptor& reply,
                         uint8_t* block, int size)
{
    if (reply.code == 9) {
        // A block of the wrong size changes nothing and leaves settings_needed set, so it is asked
        // for again; the code still counts as handled.
        if (reply.length == size && reply.data) {
            std::memcpy(block, reply.data, size_t(size));
            s.log_message(QStringLiteral("настройки подмодуля обновлены"), LOG_SUCCESS);
            s.settings_needed = 0;
        }
        return true;
    }
    if (reply.code == 10) {
        s.check_ack(reply, QStringLiteral("настройка установлены"),
                    QStringLiteral("в изменении настроек отказано"));
        return true;
    }
    return false;
}
} // namespace

namespace __ktq_sm_sensor_biss {

uint8_t frequency_code_of_row(int row)
{
    // A row outside the table, -1 included, gives code 1.
    if (row < 0 || row >= int(sizeof(frequency_codes)))
        return 1;
    return frequency_codes[row];
}

int frequency_row_of_code(uint8_t code)
{
    for (int row = 0; row < int(sizeof(frequency_codes)); ++row)
        if (frequency_codes[row] == code)
            return row;
    return -1;
}

} // namespace __ktq_sm_sensor_biss

namespace __ktq_sm_sensor_biss_b {

uint32_t CKTQ_sm_sensor_biss_b::poll_counter = 0;

CKTQ_sm_sensor_biss_b::CKTQ_sm_sensor_biss_b(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("BiSS B"), t, l, i, ud)
{
    settings[field::NDataBits] = 21;
    settings[field::FreqCode] = 1;
    settings[field::RevCalc] = 0;
    settings[field::ZeroShift] = 0;
}

void CKTQ_sm_sensor_biss_b::poll()
{
    fetch_settings(*this, poll_counter);
    step(*this);
}

int CKTQ_sm_sensor_biss_b::get_data_bits()
{
    // The constructor's 21 is not the device's value, so 0 is reported until its block has
    // arrived.
    return settings_needed ? 0 : settings[field::NDataBits];
}

void CKTQ_sm_sensor_biss_b::process_reply(const record_descriptor& reply)
{
    if (!take_settings_reply(*this, reply, settings, field::size))
        take_reply(*this, reply);
}

} // namespace __ktq_sm_sensor_biss_b

namespace __ktq_sm_sensor_biss_c {

uint32_t CKTQ_sm_sensor_biss_c::poll_counter = 0;

uint8_t crc_length_of(uint8_t polynomial)
{
    uint8_t n = 0;
    // Climbs, so the last set bit found is the highest: 0x43 has bits 0, 1 and 6 set and gives 6.
    for (uint8_t bit = 1; bit < 8; ++bit)
        if (polynomial & (1u << bit))
            n = bit;
    return n;
}

CKTQ_sm_sensor_biss_c::CKTQ_sm_sensor_biss_c(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("BiSS C"), t, l, i, ud)
{
    const uint8_t defaults[field::size] = {21, 2, 1, 0x43, 0, 0, 0, 0};
    std::memcpy(settings, defaults, sizeof(settings));
}

void CKTQ_sm_sensor_biss_c::poll()
{
    fetch_settings(*this, poll_counter);
    step(*this);
}

int CKTQ_sm_sensor_biss_c::get_data_bits()
{
    return settings_needed ? 0 : settings[field::NDataBits];
}

void CKTQ_sm_sensor_biss_c::set_data_bits(int v)
{
    // With 6 CRC bits and 2 alarm bits the limit is 64 - 6 - 2 = 56, so a wish for 60 is stored as
    // 56.
    const int limit = 64 - int(crc_length()) - int(settings[field::NAlarmBits]);
    settings[field::NDataBits] = uint8_t(qBound(1, qMin(v, limit), 62));
}

void CKTQ_sm_sensor_biss_c::set_alarm_bits(int v)
{
    // The data bits are left as they are and the alarm bits give way: 6 CRC and 56 data bits leave
    // 2.
    const int limit = 64 - int(crc_length()) - int(settings[field::NDataBits]);
    settings[field::NAlarmBits] = uint8_t(qBound(0, qMin(v, limit), 8));
}

void CKTQ_sm_sensor_biss_c::process_reply(const record_descriptor& reply)
{
    if (!take_settings_reply(*this, reply, settings, field::size))
        take_reply(*this, reply);
}

} // namespace __ktq_sm_sensor_biss_c
