#include "framework/settings_series.h"
#include "framework/system_log.h"

#include <cstring>

const settings_kind settings_series::module_settings{
    7, "обновление настроек модуля...", "обновление настроек отложено, т.к. буфер связи переполнен",
    "настройки модуля обновлены", "не удалось получить параметры модуля"};

const settings_kind settings_series::submodule_settings{
    9, "обновление настроек подмодуля...",
    "обновление настроек подмодуля отложено, т.к. буфер связи переполнен", "настройки подмодуля обновлены",
    "не удалось получить параметры подмодуля"};

settings_series::settings_series(const settings_kind& k, link_context* const& link, const uint8_t& index,
                                 const QString& name)
    : settings_fetch(k.failure, bounded_request::every_step()), kind(k), series_link(link),
      series_index(index), series_name(name)
{
}

void settings_series::start_settings_series()
{
    settings_fetch.start();
    retry_settings();
}

bool settings_series::send_settings_request(bool logged)
{
    if (!logged)
        return queue_quiet(series_link, series_index, kind.code, nullptr, 0, settings_answer,
                           request_kind::read);
    return queue_logged(series_link, series_index, kind.code, nullptr, 0, series_name, kind.queued,
                        kind.postponed, settings_answer, request_kind::read);
}

bool settings_series::refresh_settings_step()
{
    if (settings_needed)
        return false;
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
    if (reply.code != kind.code || !settings_answer_fits(reply, size))
        return false;
    std::memcpy(block, reply.data, size_t(size));
    settings_arrived();
    log_named(series_name, QString::fromUtf8(kind.updated), LOG_SUCCESS);
    return true;
}

void settings_series::settings_unknown()
{
    settings_needed = 1;
    settings_fetch.stop();
}
