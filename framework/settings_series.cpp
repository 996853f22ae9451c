/*
 * Runs the settings fetch of one module or submodule, from the request to the copied block.
 * settings_needed says that the block is missing, while settings_fetch keeps the state of the
 * running series; an answer is taken when either still waits for one. Tries go through
 * retry_settings, and a fitting reply ends the series in settings_arrived. settings_unknown puts
 * the object back to the state where the block must be fetched.
 */
#include "framework/settings_series.h"
#include "framework/bounded_request.h"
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

settings_series::settings_series(const settings_kind& k, const request_target& t)
    : fetch(std::make_unique<bounded_request>(k.failure, bounded_request::every_step())),
      settings_fetch(*fetch), kind(k), target(t)
{
}

settings_series::~settings_series() = default;

bool settings_series::settings_wanted() const
{
    return settings_needed && !settings_fetch.given_up();
}

bool settings_series::settings_given_up() const
{
    return settings_fetch.given_up();
}

bool settings_series::settings_awaited() const
{
    return settings_needed || settings_fetch.expecting();
}

void settings_series::start_settings_series()
{
    settings_fetch.start();
    retry_settings();
}

void settings_series::retry_settings()
{
    retry_settings([this](bool first) { return send_settings_request(first); });
}

// Starts a series only when none is running, so repeated tries count towards the same one.
void settings_series::retry_settings(const queue_fn& queue)
{
    if (settings_fetch.idle())
        settings_fetch.start();
    settings_fetch.send(target.name, queue);
}

// The first ask of a series is logged and the later ones go out quietly, so a fetch that repeats
// does not fill the log.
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
    // The turn flips on each call made while the block is known. Starting from false, the first
    // call only flips it and the second may send, so a refresh asks on every second call.
    refresh_turn = !refresh_turn;
    if (settings_fetch.expecting() && !refresh_turn)
        retry_settings();
    return true;
}

void settings_series::settings_arrived()
{
    settings_needed = 0;
    settings_fetch.answered();
}

bool settings_series::settings_answer_fits(const record_descriptor& reply, int size)
{
    // Tested before the length, so a stray reply that nobody waits for is not counted as a wrong
    // answer.
    if (!settings_awaited())
        return false;
    if (reply.length != size || !reply.data) {
        settings_fetch.wrong();
        return false;
    }
    return true;
}

bool settings_series::take_settings_block(const record_descriptor& reply, uint8_t* block, int size)
{
    // The code is compared first: a reply to another request must not reach settings_answer_fits,
    // which could count it against this series.
    if (reply.code != kind.code || !settings_answer_fits(reply, size))
        return false;
    // The fit check has made sure of the data pointer and the length; the caller must provide room
    // for size bytes in block.
    std::memcpy(block, reply.data, size_t(size));
    settings_arrived();
    log_named(target.name, QString::fromUtf8(kind.updated), LOG_SUCCESS);
    return true;
}

void settings_series::settings_unknown()
{
    // The flag alone would not do after a series that gave up, since settings_wanted also asks
    // given_up; hence the renew.
    settings_needed = 1;
    settings_fetch.renew();
}

bool settings_series::restart_given_up_fetch()
{
    return settings_fetch.restart_if_given_up();
}
