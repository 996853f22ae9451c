#include "modules/motion/CKTQ_math.h"

#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_math {

uint32_t CKTQ_math::settings_poll_counter = 0;

CKTQ_math::CKTQ_math(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Математический"), t, l, i, ud),
      fetch_state(FETCH_NOT_STARTED),
      result_value(0),
      result_status(0),
      result_count(0),
      device_axes(0),
      sync_axes(0),
      new_program(0),
      selected_result(0)
{
    settings_fetch.answer_size = formula_compiler::block_size;
    std::memset(program, 0, sizeof(program));
    for (int slot = 0; slot < formula_compiler::instruction_slots; ++slot)
        program[formula_compiler::code_offset + 3 * slot] = formula_compiler::OP_RET;
}

bool CKTQ_math::compile_formula(const QByteArray& text)
{
    const bool ok = compiler.compile(text.constData(), program);
    // A refused formula changes nothing, so a listing still due stays due.
    if (ok)
        new_program = 1;
    return ok;
}

void CKTQ_math::poll()
{
    if (state != 0 || !link)
        return;

    // "Обновить" on a known block: its fetch is asked again until answered.
    if (!settings_fetch.needed)
        settings_fetch.refresh_step();
    // The parameter question runs to its end even when "Обновить" brought the
    // settings first; once it has given up, such a page goes on with its result.
    const bool asking = fetch_state == FETCH_PARAMETERS && !parameter_request.given_up();
    if (settings_fetch.needed || asking) {
        switch (fetch_state) {
        case FETCH_NOT_STARTED:
            fetch_state = FETCH_PARAMETERS;
            parameter_request.start();
            break;
        case FETCH_PARAMETERS: {
            // Nothing else while its answer is awaited, nor once it has given up.
            bool due = false;
            parameter_request.send(name, [this, &due](bool) {
                due = true;
                return ask(CODE_PARAMETERS, nullptr, 0, 3);
            });
            if (!due)
                return;
            break;
        }
        case FETCH_KNOWN:
            // On one poll in four, counted from the first; a fetch that gave up
            // leaves the shared counter to its siblings.
            settings_fetch.paced(settings_poll_counter, settings_series::every_fourth);
            break;
        default:
            return;
        }
    }

    if (page_is_shown())
        ask(CODE_RESULT, &selected_result, 1, 10, request_kind::read);
}

void CKTQ_math::page_shown()
{
    CKTQ_module_base::page_shown();
    parameter_request.restart_if_given_up();
}

void CKTQ_math::settings_lost()
{
    CKTQ_module_base::settings_lost();
    parameter_request.stop();
    fetch_state = FETCH_NOT_STARTED;
}

void CKTQ_math::process_reply(const record_descriptor& reply)
{
    const bool was_on = state == 0;
    if (take_common_reply(reply)) {
        // Switched on: a parameter question that gave up is asked again.
        if (!was_on && state == 0)
            parameter_request.restart_if_given_up();
        return;
    }
    switch (reply.code) {
    case CODE_SETTINGS:
        if (settings_fetch.take_block(reply, program, formula_compiler::block_size))
            new_program = 1;
        break;
    case CODE_RESULT:
        if (reply.length == 10) {
            result_value = qFromLittleEndian<qint64>(reply.data);
            result_status = qFromLittleEndian<quint16>(reply.data + 8);
        }
        break;
    case CODE_PARAMETERS:
        // Only the answer to the question's own ask: a copy would log it twice.
        if (!parameter_request.take_answer() || fetch_state != FETCH_PARAMETERS)
            break;
        if (reply.length != 3) {
            parameter_request.wrong();
            break;
        }
        result_count = reply.data[0];
        device_axes = reply.data[1];
        sync_axes = reply.data[2];
        ++parameter_answers;
        log_message(QStringLiteral("параметры модуля получены"), LOG_SUCCESS);
        parameter_request.answered();
        fetch_state = FETCH_KNOWN;
        break;
    default:
        break;
    }
}

QString CKTQ_math::program_listing(const uint8_t* block)
{
    QString text;
    for (int slot = 0; slot < formula_compiler::instruction_slots; ++slot) {
        const uint8_t* p = block + formula_compiler::code_offset + 3 * slot;
        const QString a = QString::number(p[1]);
        const QString b = QString::number(p[2]);
        switch (p[0]) {
        case formula_compiler::OP_ADD: text += QStringLiteral("ADD %1 %2\n").arg(a, b); break;
        case formula_compiler::OP_SUB: text += QStringLiteral("SUB %1 %2\n").arg(a, b); break;
        case formula_compiler::OP_MUL: text += QStringLiteral("MUL %1 %2\n").arg(a, b); break;
        case formula_compiler::OP_DIV: text += QStringLiteral("DIV %1 %2\n").arg(a, b); break;
        case formula_compiler::OP_MOD: text += QStringLiteral("MOD %1 %2\n").arg(a, b); break;
        // Operand A of SIN and COS is always the dummy 0: show the angle.
        case formula_compiler::OP_SIN: text += QStringLiteral("SIN %1\n").arg(b); break;
        case formula_compiler::OP_COS: text += QStringLiteral("COS %1\n").arg(b); break;
        case formula_compiler::OP_MOV: text += QStringLiteral("MOV %1 %2\n").arg(a, b); break;
        case formula_compiler::OP_RET: text += QStringLiteral("RET\n"); break;
        default: break;
        }
    }
    return text;
}

QString CKTQ_math::constants_listing(const uint8_t* block)
{
    QString text;
    for (int slot = 0; slot < formula_compiler::constant_slots; ++slot)
        text += QStringLiteral("%1: %2\n")
                    .arg(slot, 2, 10, QLatin1Char(' '))
                    .arg(formula_compiler::read_constant(block, slot));
    return text;
}

QString CKTQ_math::result_text(int64_t value)
{
    return QString::number(double(value), 'g', 64);
}

} // namespace __ktq_m_math
