#pragma once
#include "framework/CKTQ_submodule_base.h"
#include "requests/bounded_request.h"

#include <cstdint>

namespace __ktq_sm_radio_sync {

// Radio synchronisation of several devices: its settings with a cell table per
// device, and per-device radio statistics while the statistics page is shown.
class CKTQ_sm_radio_sync : public __ktq_submodule::CKTQ_submodule_base
{
public:
    enum fetch_step : uint32_t {
        FETCH_START = 0,
        FETCH_ASK = 1,
        FETCH_WAIT = 2,
        FETCH_KNOWN = 3,
    };
    enum measure_step : uint32_t {
        MEASURE_IDLE = 0,
        MEASURE_AWAIT_ACK = 1,
        MEASURE_ACKED = 2,
        MEASURE_DUE = 3,   // its request found no room yet
    };
    // The statistics cycle's turns, one a poll.
    enum stats_turn : uint32_t {
        STATS_MEASURE = 0,
        STATS_TOTAL_ERRORS = 1,
        STATS_SERIES_ERRORS = 2,
        STATS_TURNS = 3,
    };

    static constexpr uint8_t CODE_TOTAL_ERRORS = 60;
    static constexpr uint8_t CODE_SERIES_ERRORS = 61;
    static constexpr uint8_t CODE_RESET_ERRORS = 62;
    static constexpr uint8_t CODE_MEASURE = 63;
    static constexpr uint8_t CODE_MEASURE_RESULT = 64;
    static constexpr uint8_t CODE_AXIS_LIMIT = 65;

    static constexpr int settings_size = 52;
    static constexpr int max_devices = 20;

    // Settings block offsets.
    static constexpr int OFF_RADIO_SPEED = 0, OFF_RADIO_CHANNEL = 1, OFF_SYNC_MODE = 2,
                         OFF_SYNC_ADDRESS = 3, OFF_SYNC_AXIS_NUM = 4, OFF_COORDINATE_SIZE = 5,
                         OFF_CRITICAL_SERIES = 6, OFF_SIMULTANEOUS_LATCH = 7, OFF_TIMEOUT = 8,
                         OFF_SYNC_LVL = 10, OFF_CELLS = 11, OFF_RESERVED = 51;

    CKTQ_sm_radio_sync(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void poll() override;
    void process_reply(const record_descriptor& reply) override;
    // The axis question that gave up is asked again, and the base's fetch.
    void page_shown() override;
    // The axis limit counts as not fetched too.
    void settings_lost() override;
    // A measurement whose acknowledgement never came ends; the next one goes
    // with the other selector.
    void write_lost(uint8_t code) override;

    void clear_error_counters();
    // Device a swaps its cells with device 0; every other device keeps cell k.
    void set_default_cells(int address);
    // The device count the block gives, or -1 when it is more than the arrays hold.
    int device_count() const;

    uint32_t fetch_state = FETCH_START;
    uint32_t measure_state = MEASURE_IDLE;
    // The start-up question for the axis limit, before the block.
    bounded_request axis_request;
    // A measurement's result, asked at each measurement turn until it comes.
    bounded_request result_request;
    uint8_t settings[settings_size];
    uint8_t axis_limit = 0;
    uint16_t total_errors[max_devices] = {};
    uint16_t series_errors[max_devices] = {};
    uint8_t measure_kind = 0;
    uint8_t answered_mask[3] = {};
    int16_t measure_values[max_devices] = {};
    uint8_t measure_selector = 0;
    uint8_t debug_enabled = 0;

    // Shared by every object of the class.
    static uint32_t fetch_divider;
    static uint32_t stats_phase;

private:
    void poll_statistics();
    // The measurement command; awaited once it went, but quietly: a lost
    // answer says nothing.
    void send_measure();
};

} // namespace __ktq_sm_radio_sync
