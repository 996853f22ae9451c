#pragma once
// What the I/O modules share beyond their base.
#include "framework/CKTQ_module_base.h"
#include "framework/settings_series.h"

#include <QString>

// The base's paced settings fetch (settings_series::fetch_settings_paced),
// with a send of the module's own: the I/O modules ask for their block
// quietly, or for their counts under a code and a text of their own, which
// the base's logged code-7 send cannot do. queue(first) queues the request
// and tells whether the queue took it.
template <class Counter, class Queue>
void fetch_paced_by(settings_series& series, const QString& owner, Counter& counter, Queue&& queue)
{
    if (series.refresh_settings_step() || !series.settings_wanted())
        return;
    if (counter % settings_series::pacing != 0) {
        if (series.settings_fetch.idle())
            series.settings_fetch.start();
        series.settings_fetch.send(owner, queue);
    }
    ++counter;
}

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
        if (!series.settings_fetch.expecting()) {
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
