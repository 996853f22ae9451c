#pragma once
#include "framework/CKTQ_module_base.h"
#include "modules/sensor/CKTQ_sensor.h"

#include <array>
#include <cstdint>
#include <deque>

namespace __ktq_m_virtual_sensor {

namespace __VIRTUAL_AXIS_STATUS {
enum __TYPEDEF : uint8_t {
    no_connection = 0,
    error = 1,
    normal = 2,
    wait_offset = 3,
    wait_ref_start = 4,
    wait_ref_stop = 5,
    wait_g_system = 6,
};
}

constexpr int axis_count = 20;

namespace field {
constexpr int AxisEna = 0;        // one byte per physical axis
constexpr int UpdInterval = 20;
constexpr int AutoUpd = 22;
constexpr int LogSave = 23;
constexpr int size = 24;
} // namespace field

// Up to 20 virtual axes of the device: which are in use, and while the
// indication is open their positions and states.
class CKTQ_virtual_sensor : public __ktq_module::CKTQ_module_base
{
public:
    static constexpr uint8_t CODE_LIVE_POSITIONS = 22;
    static constexpr uint8_t CODE_LIVE_STATUSES = 23;
    static constexpr uint8_t CODE_START_REF_SEARCH = 25;
    static constexpr uint8_t CODE_STOP_REF_SEARCH = 26;
    static constexpr uint8_t CODE_SET_G_SYSTEM = 27;
    static constexpr uint8_t CODE_SET_OFFSET = 28;
    static constexpr uint8_t CODE_SET_ORIGIN = 29;

    // The live requests take turns over a cycle of four polls.
    static constexpr uint32_t live_cycle = 4;
    enum live_turn : uint32_t {
        TURN_POSITIONS = 0,
        TURN_STATUSES = 2,
    };

    CKTQ_virtual_sensor(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // A settings write whose acknowledgement is lost takes its flags along.
    void write_lost(uint8_t code) override;

    // Axis numbers are list positions among the enabled axes.
    void start_ref_search(uint8_t position);
    void stop_ref_search(uint8_t position);
    void set_g_system(uint8_t system);
    void set_offset(uint8_t position, int64_t offset);
    void set_offset_all();
    void write_virtual_settings();

    void count_enabled_axes();
    // Physical axis index at a list position of the confirmed set; -1 when none.
    int physical_axis(int position) const;

    uint8_t settings[field::size];                           // the block being edited
    __ktq_m_sensor::__SENS_DATA_TYPEDEF positions[axis_count];
    __VIRTUAL_AXIS_STATUS::__TYPEDEF statuses[axis_count];
    uint8_t enabled_axis_count;
    uint8_t indication_open;

    // Enable flags of the last block the device confirmed (read, or written
    // and accepted): counting, live records and commands all go by them, so a
    // command row addresses the axis whose value it shows.
    uint8_t confirmed_axes[axis_count];
    // Flags of the settings writes whose acknowledgements are awaited, oldest
    // first, one for each wait of the base's: a write whose acknowledgement is
    // lost is not sent again, and a later acceptance is another write's.
    std::deque<std::array<uint8_t, axis_count>> sent_axes;

    // Per object: several virtual sensors with open indications all get polled.
    uint32_t live_counter;

    // Shared by all virtual sensor modules.
    static int32_t fetch_counter;

private:
    // Codes 22 and 23: one record per enabled axis, in list order.
    void take_live(const record_descriptor& reply);
    void axis_command(uint8_t code, uint8_t position, const char* text);
};

} // namespace __ktq_m_virtual_sensor
