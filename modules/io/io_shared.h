#pragma once
// What the I/O modules share beyond their base.
#include "framework/CKTQ_module_base.h"
#include "framework/bounded_request.h"
#include "framework/settings_series.h"

#include <QString>

// Codes 3, 4 and 8 as the modules without modes take them (their mode
// replies are not theirs); true when the reply was one of those.
inline bool take_state_or_write_ack(__ktq_module::CKTQ_module_base& m, const record_descriptor& reply)
{
    if (m.take_state_reply(reply))
        return true;
    if (reply.code != request_codes::CODE_WRITE_SETTINGS)
        return false;
    m.check_ack(reply, QStringLiteral("настройки изменены"), QStringLiteral("в изменении настроек отказано"));
    return true;
}

// "Обновить" on a known block, stepped by the base's refresh step from the
// poll after the one that carried the request: stepped in that same poll, it
// may ask again in the very packet that carries the first ask.
class refresh_stepper
{
public:
    void step(settings_series& series)
    {
        if (!series.settings_asked()) {
            armed = false;
            return;
        }
        if (armed)
            series.refresh_settings_step();
        armed = true;
    }

private:
    bool armed = false;
};
