#pragma once
#include "framework/CKTQ_module_base.h"
#include "framework/device_identity.h"

namespace __ktq_m_system {

// Guard word of the programming-mode command; the device's boot switch checks it.
constexpr uint16_t PROGRAMMING_MODE_GUARD = 0xA55A;

// Module 0: the device as a whole. Keeps the state byte as the device reports
// it and fetches the cycle time whether or not the device reports it switched on.
class CKTQ_system : public __ktq_module::CKTQ_module_base
{
public:
    static constexpr uint8_t CODE_SAVE_TO_DEVICE = 25;
    static constexpr uint8_t CODE_LOAD_FROM_DEVICE = 26;
    static constexpr uint8_t CODE_PROGRAMMING_MODE = 112;

    // The device's state as the state byte tells it.
    enum device_state : uint8_t {
        STATE_STARTED = 0,
        STATE_REBOOT = 1,   // asked for; also the state at construction
        STATE_SETTINGS_DAMAGED = 2,
        STATE_PROGRAMMING = 3,
    };

    CKTQ_system(uint16_t type, link_context* link, uint8_t index, const device_identity& identity,
                void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;

    // Queues CODE_PROGRAMMING_MODE with the guard word. False (and logged) when it did not
    // fit: then the device must not be handed to the download tool.
    bool enter_programming_mode();

    uint16_t cycle_time = 1;
    device_identity identity;

    // One tick counter for all system module objects.
    static uint32_t settings_poll_ticks;
};

} // namespace __ktq_m_system
