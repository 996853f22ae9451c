#pragma once

#include "framework/CKTQ_module_base.h"
#include "requests/bounded_request.h"
#include "modules/motion/formula_compiler.h"

#include <QByteArray>
#include <cstdint>

namespace __ktq_m_math {

// The formula computer: module parameters once, the program block as its
// settings, and the live value of one result while its page is shown.
class CKTQ_math : public __ktq_module::CKTQ_module_base
{
public:
    enum fetch_step : uint32_t {
        FETCH_NOT_STARTED = 0,
        FETCH_PARAMETERS = 1,
        FETCH_KNOWN = 2,
    };

    static constexpr uint8_t CODE_RESULT = 21;
    static constexpr uint8_t CODE_PARAMETERS = 22;

    CKTQ_math(uint16_t type, link_context* link, uint8_t index, void* user_data);

    // text: Latin-1. On failure the program block is left as it was.
    bool compile_formula(const QByteArray& text);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // A parameter question that gave up is asked again.
    void page_shown() override;
    // The device may have restarted: the parameters are asked again, then the program.
    void settings_lost() override;

    fetch_step fetch_state;
    bounded_request parameter_request{clock_of(link), "не удалось получить параметры модуля"};
    formula_compiler compiler;
    uint8_t program[formula_compiler::block_size];
    int64_t result_value;
    uint16_t result_status;
    uint8_t result_count;
    uint8_t device_axes;
    uint8_t sync_axes;
    uint8_t new_program;
    uint8_t selected_result;
    // Parameter answers taken: a page shows those of the last.
    uint32_t parameter_answers = 0;

    // Shared by all math modules: paces the settings requests.
    static uint32_t settings_poll_counter;

    // The texts the page shows for the block.
    static QString program_listing(const uint8_t* block);
    static QString constants_listing(const uint8_t* block);
    // The text of a result: the value as a floating-point number, as many
    // significant digits as the 64 the display holds allow.
    static QString result_text(int64_t value);
};

} // namespace __ktq_m_math
