#pragma once

#include "framework/CKTQ_module_base.h"

#include <cstdint>

namespace __ktq_m_positioner {

// One axis: motion commands, reference search, live motion state and the
// 28-byte settings block. A container: the active submodule drives the axis.
class CKTQ_positioner : public __ktq_module::CKTQ_module_base
{
public:
    // The settings block as it travels.
    enum settings_offset : int {
        TOLERANCE = 0,           // u32
        BACKLASH_SPEED = 4,      // u16
        MAX_SPEED = 6,           // u16
        MANUAL_SPEED = 8,        // u16
        STOP_DETECT_RANGE = 10,  // u16
        STOP_DETECT_TIME = 12,   // u16
        SENS_ERR_SERIES = 14,    // u16
        BACKLASH_TIMEOUT = 16,   // u16
        REF_CMD = 18,            // two steps of {u8 action, u8 capture, u16 speed}
        BACKLASH_ENABLE = 26,    // u8
        AXIS_SEL_ENABLE = 27,    // u8
    };
    static constexpr int settings_size = 28;
    static constexpr int ref_step_size = 4;

    static constexpr uint8_t CODE_REF_SEARCH = 20;
    static constexpr uint8_t CODE_GO_TO = 21;
    static constexpr uint8_t CODE_GO_TO_WITH_SPEED = 22;
    static constexpr uint8_t CODE_STOP = 23;
    static constexpr uint8_t CODE_MOTION_STATE = 24;
    static constexpr uint8_t CODE_MOTION_RESULT = 25;
    static constexpr uint8_t CODE_MOTION_SPEED = 26;
    static constexpr uint8_t CODE_MOTION_DIRECTION = 27;

    CKTQ_positioner(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;

    // The motion commands the page's buttons queue.
    void command_stop();
    void command_reference_search();
    void command_go_to(int64_t target);
    void command_go_to_with_speed(int64_t target, uint16_t speed_number);

    uint8_t settings[settings_size];
    uint8_t motion_state;
    uint8_t motion_result;
    uint8_t motion_direction;
    uint16_t motion_speed;

    // Shared by all positioners.
    static uint32_t settings_poll_counter;
    static uint32_t status_poll_counter;
};

} // namespace __ktq_m_positioner
