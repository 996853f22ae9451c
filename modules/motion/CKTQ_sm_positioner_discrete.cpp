#include "modules/motion/CKTQ_sm_positioner_discrete.h"

#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_sm_positioner_discrete {

uint32_t CKTQ_sm_positioner_discrete::settings_poll_counter = 0;

CKTQ_sm_positioner_discrete::CKTQ_sm_positioner_discrete(uint16_t t, link_context* l, uint8_t i,
                                                         void* ud)
    : CKTQ_submodule_base(QStringLiteral("Дискретный"), t, l, i, ud)
{
    std::memset(stop_zone, 0, sizeof(stop_zone));
}

int32_t CKTQ_sm_positioner_discrete::zone(int i) const
{
    return qFromLittleEndian<qint32>(stop_zone + 4 * i);
}

void CKTQ_sm_positioner_discrete::poll()
{
    if (!settings_needed)
        return;
    if (settings_poll_counter % 2 != 0)
        request_settings();
    ++settings_poll_counter;
}

void CKTQ_sm_positioner_discrete::process_reply(const record_descriptor& reply)
{
    switch (reply.code) {
    case 9:
        if (reply.length == block_size) {
            std::memcpy(stop_zone, reply.data, block_size);
            settings_needed = 0;
            log_message(QStringLiteral("настройки подмодуля обновлены"), LOG_SUCCESS);
        }
        break;
    case 10:
        check_ack(reply, QStringLiteral("настройки установлены"), QStringLiteral("в изменении настроек отказано"));
        break;
    default:
        break;
    }
}

} // namespace __ktq_sm_positioner_discrete
