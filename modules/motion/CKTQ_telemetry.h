#pragma once

#include "framework/CKTQ_module_base.h"
#include "requests/bounded_request.h"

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
    // The discovery steps: the count, then name, unit and decimal places of
    // each channel in turn.
    enum fetch_step : uint32_t {
        FETCH_NOT_STARTED = 0,
        FETCH_COUNT = 1,
        FETCH_NAME = 2,
        FETCH_UNIT = 3,
        FETCH_DECIMALS = 4,
        FETCH_KNOWN = 5,
    };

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

    fetch_step fetch_state;
    // One question of discovery at a time, the same request for each step.
    bounded_request discovery_request{clock_of(link), "не удалось получить параметры модуля"};
    // The value of one channel, asked on the value polls until answered: its
    // answer names no channel, so only an answer to this channel's ask moves on.
    bounded_request value_request{clock_of(link), nullptr, value_rules()};
    QVector<int32_t> channel_values;
    QByteArray channel_decimals;
    QStringList channel_names;
    QStringList channel_units;
    uint8_t channel_count;
    uint8_t channel_cursor;
    // Discoveries completed: a page shows the channels of the last.
    uint32_t discoveries = 0;

    // Shared by all telemetry modules: paces the value requests.
    static uint32_t value_poll_counter;

private:
    // A value poll's rules: asked at every value poll until answered, an ask
    // open for 500 ms (value polls are four ticks apart), never given up.
    static request_rules value_rules();
    void ask_discovery(uint8_t code, bool with_channel);
    void poll_value();
    // A discovery question of this code went in this discovery.
    bool asked_yet(uint8_t code) const;
    // The step's answer was taken: the next question, asked at the next poll.
    void next_step(fetch_step step);
};

} // namespace __ktq_m_telemetry
