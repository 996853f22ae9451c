#pragma once

#include "framework/CKTQ_module_base.h"
#include "requests/bounded_request.h"
#include "modules/io/io_shared.h"

#include <cstdint>
#include <vector>

namespace __ktq_m_virtual_io {

// Source types of a logic input: the timer (2) comes before the logic input (3).
struct vio_logic_input
{
    uint8_t state;
    uint8_t source1_type;
    uint8_t source1_trigger;
    uint8_t source1_address;
    uint8_t operation;
    uint8_t source2_type;
    uint8_t source2_trigger;
    uint8_t source2_address;
};

struct vio_timer
{
    uint8_t time[4];       // little-endian; no unit of the tool's own
    uint8_t mode;
    uint8_t reserved[3];   // sent back as read
};

struct vio_logic_output
{
    uint8_t state;
    uint8_t operation;
    uint8_t destination_type;
    uint8_t destination_address;
};

static_assert(sizeof(vio_logic_input) == 8, "wire layout");
static_assert(sizeof(vio_timer) == 8, "wire layout");
static_assert(sizeof(vio_logic_output) == 4, "wire layout");

// The device's configurable logic: input masks, logic inputs, timers,
// output masks and logic outputs as one settings blob, and the live state
// words while the page is shown.
class CKTQ_virtual_io : public __ktq_module::CKTQ_module_base
{
public:
    // The fetch's own steps: the counts, then the blob (the base's settings fetch).
    enum fetch_step : uint32_t {
        FETCH_NOT_STARTED = 0,
        FETCH_COUNTS = 1,
        FETCH_KNOWN = 3,
    };

    static constexpr uint8_t CODE_COUNTS = 20;
    static constexpr uint8_t CODE_LIVE_INPUTS = 21;
    static constexpr uint8_t CODE_LIVE_OUTPUTS = 22;
    // The live answer that shares the tick with the blob: 16 data bytes and its header.
    static constexpr int live_answer_room = 19;

    CKTQ_virtual_io(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // Counts that gave up are asked again, as is the blob (the base's).
    void page_shown() override;
    // The device may have restarted: the counts are asked again, then the blob.
    void settings_lost() override;

    // "Установить": the blob to the device, or a refusal.
    void send_settings();

    int blob_size() const;
    // The blob and its answer fit the link's packets together with the live answer.
    bool blob_travels() const;
    // The blob arrived since the counts did.
    bool blob_loaded() const { return loaded; }
    std::vector<uint8_t> build_blob() const;

    uint32_t fetch_state = FETCH_NOT_STARTED;
    // The code-20 question: a lost answer is asked again, then given up.
    bounded_request counts_fetch{clock_of(link), "не удалось получить параметры модуля"};
    uint8_t n_logic_inputs = 0;
    uint8_t n_timers = 0;
    uint8_t n_logic_outputs = 0;
    uint32_t input_masks[8] = {};
    std::vector<vio_logic_input> logic_inputs;
    std::vector<vio_timer> timers;
    uint32_t output_masks[3] = {};
    std::vector<vio_logic_output> logic_outputs;
    uint32_t live_inputs[4] = {};
    uint32_t live_outputs[3] = {};

    // Shared by all virtual I/O modules.
    static uint32_t fetch_counter;
    static uint32_t live_counter;

private:
    void take_counts(const record_descriptor& reply);
    void take_blob(const record_descriptor& reply);

    bool loaded = false;
    bool size_logged = false;
    refresh_stepper refresh;
};

} // namespace __ktq_m_virtual_io
