#pragma once
#include "framework/CKTQ_module_base.h"

#include <QString>
#include <cstdint>

namespace __ktq_m_custom_dav857_zelmarin {

// Byte offsets of the spreading settings block (24 bytes, lengths in µm).
enum settings_field : int {
    MaxBias = 0,              // uint16: largest skew between the sides
    EmergencySpace = 4,       // uint32: spread taken on an emergency signal
    MaxAllowedPosition = 8,   // uint32
    MinAllowedPosition = 12,  // uint32
    BlindESpacingTime = 16,   // int32, ms: emergency spreading without a sensor signal
    ExtSignalPosInc = 20,     // uint16: spread step per external signal
    ESwSEna = 22,             // uint8: emergency spreading allowed without both sensors
};

// Byte offsets of the spreading status record (24 bytes).
enum status_field : int {
    ModeAndState = 0,         // bits 0-2 control mode, bits 3-7 spreading state
    Flags = 1,
    LeftPositioner = 2,
    RightPositioner = 3,
    LeftGap = 4,              // int64, µm
    LeftStatus = 12,          // uint16, not interpreted
    RightGap = 14,            // int64, µm
    RightStatus = 22,         // uint16, not interpreted
};

// The spreading machine: two sides with a positioner and a gap sensor each,
// kept within a permitted skew by the device.
class CKTQ_zelmarin : public __ktq_module::CKTQ_module_base
{
public:
    static constexpr int settings_size = 24;
    static constexpr int status_size = 24;

    static constexpr uint8_t CODE_STATUS = 30;
    static constexpr uint8_t CODE_SET_POSITION = 31;
    static constexpr uint8_t CODE_CHANGE_SPREAD = 32;
    static constexpr uint8_t CODE_STOP = 33;
    static constexpr uint8_t CODE_EMERGENCY_SPREAD = 34;
    static constexpr uint8_t CODE_CLEAR_ERROR = 36;
    static constexpr uint8_t CODE_POSITION_INPUT = 37;

    // The control mode in bits 0-2 of the status record's first byte.
    enum control_mode : uint8_t { CONTROL_MANUAL = 1, CONTROL_DAV = 2, CONTROL_PTK = 4 };

    CKTQ_zelmarin(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;

    // Commands; each logs its queuing through the base.
    void set_position(uint8_t side, int64_t position_um);
    void change_spread(int64_t amount_um);
    void stop();
    void emergency_spread();
    void clear_error(uint8_t code);
    void enter_position_input();

    // "Применить": refused until the device's settings have arrived.
    void send_settings();

    // What the status label shows for a status record.
    static QString status_text(const uint8_t* status);
    // |left - right| and (left + right) / 2 truncated toward zero, for any gaps.
    static uint64_t gap_skew(int64_t left, int64_t right);
    static int64_t gap_position(int64_t left, int64_t right);

    // The unused bytes start at zero too.
    uint8_t settings[settings_size] = {};
    uint8_t status[status_size] = {};
    // Set by the first settings block from the device.
    uint8_t settings_received = 0;

    // One counter for the whole class: polls made while settings are needed;
    // a fetch goes out on every fourth.
    static uint32_t settings_ticks;
    static constexpr uint32_t settings_pacing = 4;
};

} // namespace __ktq_m_custom_dav857_zelmarin
