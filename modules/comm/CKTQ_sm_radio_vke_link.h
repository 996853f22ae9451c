#pragma once
#include "framework/CKTQ_submodule_base.h"

#include <cstdint>

namespace __ktq_sm_radio_vke_link {

// The radio link to up to 30 remote sensors: its settings, every unit's live
// values polled one kind per tick, and the commands to the sensors.
// Index 0 of every per-unit array is the modem, index k sensor k.
class CKTQ_sm_radio_vke_link : public __ktq_submodule::CKTQ_submodule_base
{
public:
    static constexpr uint8_t CODE_TOTAL_ERRORS = 60;
    static constexpr uint8_t CODE_SERIES_ERRORS = 61;
    static constexpr uint8_t CODE_RESET_ERRORS = 62;
    static constexpr uint8_t CODE_POSITIONS = 63;
    static constexpr uint8_t CODE_VOLTAGES = 64;
    static constexpr uint8_t CODE_TEMPERATURES = 65;
    static constexpr uint8_t CODE_RSSI = 66;
    static constexpr uint8_t CODE_LQI = 67;
    static constexpr uint8_t CODE_SENSOR_STATUS = 68;
    static constexpr uint8_t CODE_LINK_STATE = 69;
    static constexpr uint8_t CODE_SENSORS_OFF = 70;
    static constexpr uint8_t CODE_RELATIVE_ZERO = 71;
    static constexpr uint8_t CODE_SET_TASK = 72;
    static constexpr uint8_t CODE_ABSOLUTE = 73;
    static constexpr uint8_t CODE_SET_OFFSET = 74;

    static constexpr int settings_size = 8;
    static constexpr int max_sensors = 30;
    static constexpr int units = max_sensors + 1;
    static constexpr uint16_t no_position = 10001;

    static constexpr int OFF_RADIO_CHANNEL = 0, OFF_ENC_NUM = 3, OFF_CRIT_ERR_RATE = 4,
                         OFF_STRICT_CMD = 6;

    CKTQ_sm_radio_vke_link(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void poll() override;
    void process_reply(const record_descriptor& reply) override;

    void sensors_off();
    void switch_relative_zero();
    void set_task(uint16_t argument);
    void switch_absolute();
    void set_sensor_offset(uint16_t argument);
    void clear_error_counters();

    // The sensor count the block gives, or -1 when it is more than the arrays hold.
    int sensor_count() const;
    bool commands_allowed() const { return link_state < 3; }

    uint8_t settings[settings_size];
    uint8_t applied_sensor_count = 1;
    uint8_t link_state = 3;
    uint16_t positions[units] = {};
    uint16_t voltages[units] = {};
    uint16_t temperatures[units] = {};
    int16_t rssi[units] = {};
    uint16_t lqi[units] = {};
    uint16_t total_errors[units] = {};
    uint16_t series_errors[units] = {};
    uint8_t sensor_status[units] = {};

    // Shared by every object of the class: selects the request of each tick.
    static uint32_t poll_phase;

private:
    void command(uint8_t code, const uint16_t* argument, const char* queued);
    void apply_sensor_count();
};

} // namespace __ktq_sm_radio_vke_link
