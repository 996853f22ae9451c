#pragma once
#include "framework/CKTQ_module_base.h"
#include "requests/bounded_request.h"

#include <QString>
#include <cstdint>

namespace __ktq_m_custom_dav320_04k_ctrl {

// Run control of the hydraulic wrench: run mode, key, cycles and torque,
// start, fast start and stop; while its page is shown it asks for the run
// state and the last result on alternate ticks. No settings block.
class module_custom_dav320_04k_control : public __ktq_module::CKTQ_module_base
{
public:
    static constexpr int name_size = 20;

    static constexpr uint8_t CODE_RUN_MODE = 30;
    static constexpr uint8_t CODE_SELECT_KEY = 31;
    static constexpr uint8_t CODE_CYCLES = 32;
    static constexpr uint8_t CODE_TORQUE = 33;
    static constexpr uint8_t CODE_UPDATE_KEYS = 34;
    static constexpr uint8_t CODE_START = 35;
    static constexpr uint8_t CODE_FAST_START = 36;
    static constexpr uint8_t CODE_STOP = 37;
    static constexpr uint8_t CODE_RUN_STATE = 38;
    static constexpr uint8_t CODE_KEY_NAME = 39;
    static constexpr uint8_t CODE_RESULT = 40;

    module_custom_dav320_04k_control(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;

    // Each queues one record, unlogged; a record that does not fit is
    // dropped. A command that went waits for its acknowledgement.
    // request_key_name is a read instead: asked at the next poll, asked again
    // while its answer is lost, and given up with its failure text.
    void set_run_mode(uint8_t mode);
    void select_key(uint8_t key);
    void set_cycles(uint8_t cycles);
    void set_torque(uint16_t torque);
    void update_key_list();
    void start_run(uint8_t direction, uint16_t task);
    void fast_start(uint8_t mode, uint8_t key, uint8_t direction, uint8_t cycles, uint16_t task);
    void stop_run();
    void request_key_name(uint8_t key);

    // Texts of the status labels; a value without a text shows its number.
    static QString run_state_text(uint8_t value);
    static QString run_result_text(uint8_t value);
    QString key_name_text() const;

    uint8_t run_state = 0;
    uint8_t run_result = 0;
    uint8_t key_name[name_size] = {};
    // The key-name read under way and the key it asks for.
    bounded_request key_name_read{clock_of(link), "не удалось получить название гидроключа"};
    uint8_t key_name_key = 0;

    // Shared by all objects of the class: alternates the two status requests.
    static uint8_t status_counter;

private:
    void queue(uint8_t code, const void* data, int length);
};

} // namespace __ktq_m_custom_dav320_04k_ctrl
