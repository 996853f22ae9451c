#pragma once

#include "framework/CKTQ_module_base.h"
#include "requests/bounded_request.h"
#include "requests/item_read.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>
#include <cstdint>

namespace __ktq_m_telemetry {

// Measured channels: learnt once, channel by channel (name, unit, decimal
// places), then one value asked every fourth tick, channel after channel.
class CKTQ_telemetry : public __ktq_module::CKTQ_module_base
{
public:
    static constexpr uint8_t CODE_COUNT = 20;
    static constexpr uint8_t CODE_DECIMALS = 21;
    static constexpr uint8_t CODE_NAME = 22;
    static constexpr uint8_t CODE_UNIT = 23;
    static constexpr uint8_t CODE_VALUE = 24;

    CKTQ_telemetry(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // A discovery question that gave up is asked again.
    void page_shown() override;
    // The device may have restarted: the channels are learnt again.
    void settings_lost() override;

    // The text a channel's LCD shows: value / 10^decimals exactly, in fixed
    // notation with that many decimals ("-0.05", "1234567").
    static QString value_text(int32_t value, uint8_t decimals);

    // Discovery: the count (code 20), then of each channel in turn its name
    // (22), unit (23) and decimal places (21); its code and item (the
    // channel) say where it is. Idle once the channels are known.
    item_read discovery{clock_of(link), "не удалось получить параметры модуля"};
    // The value of one channel, asked on the value polls until answered: its
    // answer names no channel, so only an answer to this channel's ask moves on.
    bounded_request value_request{clock_of(link), nullptr, value_rules()};
    QVector<int32_t> channel_values;
    QByteArray channel_decimals;
    QStringList channel_names;
    QStringList channel_units;
    uint8_t channel_count;
    // The channel whose value is asked.
    uint8_t channel_cursor;
    // Discoveries completed: a page shows the channels of the last.
    uint32_t discoveries = 0;

    // Shared by all telemetry modules: paces the value requests.
    static uint32_t value_poll_counter;

private:
    // A value poll's rules: asked at every value poll until answered, an ask
    // open for 500 ms (value polls are four ticks apart), never given up.
    static request_rules value_rules();
    void ask_discovery();
    void poll_value();
    void take_discovery(const record_descriptor& reply);
    // The last channel's decimal places were taken (or there are none).
    void channels_known();
};

} // namespace __ktq_m_telemetry
