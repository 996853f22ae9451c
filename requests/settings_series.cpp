/*
 * Runs one owner's settings fetch on top of a bounded_request, which keeps the state of the
 * series. retry() opens a series when none exists and sends through send_request() or the owner's
 * own queue function. A reply must pass take_answer() and the size check before take_block()
 * copies it and arrived() closes the fetch. The needed flag links the two sides: unknown() sets
 * it, arrived() clears it.
 */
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

// The kind and the target are kept by reference, so both must outlive the series.
settings_series::settings_series(const settings_kind& k, const request_target& t, const settings_config& c)
    : fetch(std::make_unique<bounded_request>(clock_of(t.link), c.failure ? c.failure : k.failure, c.rules)), of_kind(k), target(t)
{
}

settings_series::~settings_series() = default;

bool settings_series::wanted() const
{
    return needed && !fetch->given_up();
}

bool settings_series::given_up() const
{
    return fetch->given_up();
}

bool settings_series::take_answer()
{
    // Read before take_answer(), which may close an ask and change the count.
    const bool open = fetch->open_asks() > 0;
    if (fetch->take_answer())
        return true;
    // Accepts a block nobody asked for, but only while one is needed and no ask is open that it
    // could be confused with.
    return needed && !open && !fetch->expecting();
}

bool settings_series::asked() const
{
    return fetch->expecting();
}

void settings_series::wrong()
{
    fetch->wrong();
}

void settings_series::stop()
{
    fetch->stop();
}

void settings_series::start_series()
{
    fetch->start();
    retry();
}

bool settings_series::idle() const
{
    return fetch->idle();
}

bool settings_series::retry()
{
    return retry([this](bool first) { return send_request(first); });
}

bool settings_series::turn_due() const
{
    return fetch->ready();
}

bool settings_series::retry(const queue_fn& queue)
{
    // Only an idle fetch is started here; one that gave up is not idle and needs start_series(),
    // unknown() or restart_given_up().
    if (fetch->idle())
        fetch->start();
    return fetch->send(target.name, queue);
}

bool settings_series::send_request(bool logged)
{
    if (!logged)
        return queue_quiet(target.link, target.index, of_kind.code, nullptr, 0, answer_size,
                           request_kind::read);
    return queue_logged(target.link, target.index, of_kind.code, nullptr, 0, target.name, of_kind.queued,
                        of_kind.postponed, answer_size, request_kind::read);
}

bool settings_series::refresh_step()
{
    if (needed)
        return false;
    // Flips on each call while the block is known. Starting from false, the first call skips, the
    // second may ask, the third skips again.
    refresh_turn = !refresh_turn;
    if (fetch->expecting() && !refresh_turn)
        retry();
    return true;
}

void settings_series::arrived()
{
    needed = 0;
    fetch->answered();
}

bool settings_series::answer_fits(const record_descriptor& reply, int size)
{
    if (!take_answer())
        return false;
    // take_answer() has already closed the ask, so a bad length must be reported through wrong()
    // for the series to go on.
    if (reply.length != size || !reply.data) {
        fetch->wrong();
        return false;
    }
    return true;
}

bool settings_series::take_block(const record_descriptor& reply, uint8_t* block, int size)
{
    // The code is tested first, so a foreign reply never reaches take_answer() and closes no ask.
    if (reply.code != of_kind.code || !answer_fits(reply, size))
        return false;
    // The length equals size by now, so the copy stays within the reply; block must have room for
    // size bytes.
    std::memcpy(block, reply.data, size_t(size));
    arrived();
    log_named(target.name, QString::fromUtf8(of_kind.updated), LOG_SUCCESS);
    return true;
}

void settings_series::unknown()
{
    needed = 1;
    fetch->renew();
}

bool settings_series::restart_given_up()
{
    return fetch->restart_if_given_up();
}
