/*
 * Keeps the settings of an incremental encoder and reports how its commands were answered. poll()
 * paces the settings fetch; a reply goes to the settings code first and then, by its code, to the
 * reference search, zeroing or search cancel.
 */
#include "modules/sensor/CKTQ_sm_sensor_inc.h"

#include "framework/system_log.h"

#include <cstring>

namespace __ktq_sm_sensor_inc {

int32_t CKTQ_sm_sensor_inc::poll_counter = 0;

CKTQ_sm_sensor_inc::CKTQ_sm_sensor_inc(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("Инкрементный"), t, l, i, ud)
{
    settings_fetch.answer_size = field::size;
    std::memset(settings, 0, sizeof(settings));
}

void CKTQ_sm_sensor_inc::poll()
{
    settings_fetch.paced(poll_counter);
}

void CKTQ_sm_sensor_inc::process_reply(const record_descriptor& reply)
{
    // Settings replies end here, so the switch sees only the answers of commands.
    if (take_settings_reply(reply, settings, field::size))
        return;
    // Each command has texts of its own, and check_ack() gets one for acceptance and one for
    // refusal.
    switch (reply.code) {
    case CODE_REF_SEARCH:
        check_ack(reply, QStringLiteral("команда поиска референтной метки принята"),
                  QStringLiteral("в поиске референтной метки отказано"));
        break;
    case CODE_SET_ZERO:
        check_ack(reply, QStringLiteral("команда обнуления принята"),
                  QStringLiteral("в обнулении отказано"));
        break;
    case CODE_REF_CANCEL:
        // The device does not fill this answer: whatever it holds, even
        // nothing, it is the command taken.
        if (take_any_answer(reply))
            log_message(QStringLiteral("команда отмены поиска референтной метки принята"), LOG_SUCCESS);
        break;
    default:
        break;
    }
}

} // namespace __ktq_sm_sensor_inc
