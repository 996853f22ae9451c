#include "framework/CKTQ_submodule_base.h"
#include "requests/bounded_request.h"

namespace __ktq_submodule {

CKTQ_submodule_base::CKTQ_submodule_base(const QString& n, uint16_t t, link_context* l,
                                         uint8_t i, void* ud, const settings_config& c)
    : request_owner(settings_series::submodule_settings, n, t, l, i, ud, c)
{
}

// A write still waiting when the mode changes goes on waiting: it ends with
// its own word either way.
void CKTQ_submodule_base::activate()
{
    settings_fetch.needed = 1;
    settings_fetch.stop();
}

void CKTQ_submodule_base::deactivate()
{
    settings_fetch.needed = 0;
    settings_fetch.stop();
}

bool CKTQ_submodule_base::take_settings_reply(const record_descriptor& reply, uint8_t* block,
                                              int size)
{
    if (reply.code == CODE_SUBMODULE_SETTINGS) {
        settings_fetch.take_block(reply, block, size);
        return true;
    }
    return answer_write(reply, CODE_WRITE_SUBMODULE_SETTINGS, "настройки установлены",
                        "в изменении настроек отказано");
}

} // namespace __ktq_submodule
