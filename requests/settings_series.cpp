#include "requests/settings_series.h"
#include "requests/bounded_request.h"
#include "framework/system_log.h"

#include <cstring>

const settings_kind settings_series::module_settings{
    7, "обновление настроек модуля...", "обновление настроек отложено, т.к. буфер связи переполнен",
    "настройки модуля обновлены", "не удалось получить параметры модуля",
    8, "изменение настроек модуля...", "изменение настроек модуля отложено, т.к. буфер связи переполнен"};

const settings_kind settings_series::submodule_settings{
    9, "обновление настроек подмодуля...",
    "обновление настроек подмодуля отложено, т.к. буфер связи переполнен", "настройки подмодуля обновлены",
    "не удалось получить параметры подмодуля",
    10, "изменение настроек подмодуля...", "изменение настроек подмодуля отложено, т.к. буфер связи переполнен"};

settings_series::settings_series(const settings_kind& k, const request_target& t, const settings_config& c)
    : fetch(std::make_unique<bounded_request>(clock_of(t.link), c.failure ? c.failure : k.failure, c.rules)), kind(k), target(t)
{
}

settings_series::~settings_series() = default;

bool settings_series::settings_wanted() const
{
    return settings_needed && !fetch->given_up();
}

bool settings_series::settings_given_up() const
{
    return fetch->given_up();
}

bool settings_series::take_settings_answer()
{
    const bool open = fetch->open_asks() > 0;
    if (fetch->take_answer())
        return true;
    return settings_needed && !open && !fetch->expecting();
}

bool settings_series::settings_asked() const
{
    return fetch->expecting();
}

void settings_series::settings_wrong()
{
    fetch->wrong();
}

void settings_series::stop_settings_fetch()
{
    fetch->stop();
}

void settings_series::start_settings_series()
{
    fetch->start();
    retry_settings();
}

bool settings_series::settings_fetch_idle() const
{
    return fetch->idle();
}

bool settings_series::retry_settings()
{
    return retry_settings([this](bool first) { return send_settings_request(first); });
}

bool settings_series::settings_turn_due() const
{
    return fetch->ready();
}

bool settings_series::retry_settings(const queue_fn& queue)
{
    if (fetch->idle())
        fetch->start();
    return fetch->send(target.name, queue);
}

bool settings_series::send_settings_request(bool logged)
{
    if (!logged)
        return queue_quiet(target.link, target.index, kind.code, nullptr, 0, settings_answer,
                           request_kind::read);
    return queue_logged(target.link, target.index, kind.code, nullptr, 0, target.name, kind.queued,
                        kind.postponed, settings_answer, request_kind::read);
}

bool settings_series::refresh_settings_step()
{
    if (settings_needed)
        return false;
    refresh_turn = !refresh_turn;
    if (fetch->expecting() && !refresh_turn)
        retry_settings();
    return true;
}

void settings_series::settings_arrived()
{
    settings_needed = 0;
    fetch->answered();
}

bool settings_series::settings_answer_fits(const record_descriptor& reply, int size)
{
    if (!take_settings_answer())
        return false;
    if (reply.length != size || !reply.data) {
        fetch->wrong();
        return false;
    }
    return true;
}

bool settings_series::take_settings_block(const record_descriptor& reply, uint8_t* block, int size)
{
    if (reply.code != kind.code || !settings_answer_fits(reply, size))
        return false;
    std::memcpy(block, reply.data, size_t(size));
    settings_arrived();
    log_named(target.name, QString::fromUtf8(kind.updated), LOG_SUCCESS);
    return true;
}

void settings_series::settings_unknown()
{
    settings_needed = 1;
    fetch->renew();
}

void settings_series::settings_restarted()
{
    // What was asked before is closed by the link's restart.
    settings_unknown();
}

bool settings_series::restart_given_up_fetch()
{
    return fetch->restart_if_given_up();
}
