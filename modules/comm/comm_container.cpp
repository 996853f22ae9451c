/*
 * Sorts replies by code: state and mode records are applied here, acknowledgements of the
 * container's own changes are checked here, and the rest goes to the active submodule. Polling is
 * held to stricter conditions than forwarding, so a submodule can still receive a reply at a time
 * when it is not being polled.
 */
#include "modules/comm/comm_container.h"

namespace __ktq_m_comm {

CKTQ_comm_container::CKTQ_comm_container(const QString& n, uint16_t t, link_context* l,
                                         uint8_t i, void* ud, bool eth)
    : CKTQ_module_base(n, t, l, i, ud), ethernet_rules(eth)
{
    static const QString output_names[] = {QStringLiteral("Ошибка связи")};
    output_functions = output_names;
}

void CKTQ_comm_container::process_reply(const record_descriptor& reply)
{
    switch (reply.code) {
    case CODE_STATE:
        // A 3-byte state reply is taken by its first byte under ethernet_rules and dropped
        // otherwise. Both tests refuse an empty reply, so data[0] is read only when it exists.
        if (ethernet_rules ? reply.length >= 1 : reply.length == 1)
            apply_state(reply.data[0]);
        return;
    case CODE_SET_STATE:
        check_ack(reply, QStringLiteral("состояние изменено"),
                  QStringLiteral("в изменении состояния отказано"));
        return;
    case CODE_MODE:
        if (reply.length == 1)
            apply_mode(reply.data[0]);
        return;
    case CODE_SET_MODE:
        check_ack(reply, QStringLiteral("режим изменен"), QStringLiteral("в изменении режима отказано"));
        return;
    case CODE_WRITE_SETTINGS:
        if (!ethernet_rules) {
            check_ack(reply, QStringLiteral("настройки изменены"),
                      QStringLiteral("в изменении настроек отказано"));
            return;
        }
        break;
    default:
        break;
    }
    // Forwarded whatever the state and whether the mode is known yet.
    if (auto* s = active_submodule())
        s->process_reply(reply);
}

void CKTQ_comm_container::poll()
{
    // State 0 is switched on; any other state, or a mode not yet known, keeps the submodule from
    // being polled.
    if (state != 0 || !mode_known)
        return;
    if (auto* s = active_submodule())
        s->poll();
}

} // namespace __ktq_m_comm
