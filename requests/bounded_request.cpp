#include "requests/bounded_request.h"
#include "framework/system_log.h"

#include <algorithm>

bounded_request::bounded_request(link_clock& c, const char* f, request_rules r) : clock(&c), failure(f), limits(r)
{
}

void bounded_request::start()
{
    stop();
    ++series;
    state = DUE;
}

void bounded_request::start_sent()
{
    start();
    sent = 1;
    announced = true;
    state = WAITING;
    sent_at = clock->now();
    asks.push_back({sent_at, clock->restart_count(), series});
}

void bounded_request::renew()
{
    const bool said = (state == DUE || state == WAITING) && announced;
    start();
    announced = said;
}

void bounded_request::stop()
{
    state = IDLE;
    sent = 0;
    lost = 0;
    announced = false;
    announced_now = false;
}

bool bounded_request::restart_if_given_up()
{
    if (state != GAVE_UP)
        return false;
    // The same item asked again: a late answer of its earlier asks is its own.
    const unsigned same = series;
    start();
    series = same;
    return true;
}

void bounded_request::give_up(const QString& owner)
{
    state = GAVE_UP;
    if (failure)
        system_log.append(QStringLiteral("%1:  %2").arg(owner, QString::fromUtf8(failure)),
                          LOG_FAILURE);
}

bool bounded_request::is_open(const ask& a) const
{
    // The wait of a command may be longer than an answer's time.
    const int open_for = std::max(answer_ticks, limits.read ? 0 : limits.wait);
    return a.restart == clock->restart_count() && clock->now() - a.tick < open_for;
}

void bounded_request::close_old_asks()
{
    asks.erase(std::remove_if(asks.begin(), asks.end(), [this](const ask& a) { return !is_open(a); }),
               asks.end());
}

int bounded_request::open_asks() const
{
    return int(std::count_if(asks.begin(), asks.end(), [this](const ask& a) { return is_open(a); }));
}

bool bounded_request::earlier_ask_open() const
{
    return std::any_of(asks.begin(), asks.end(),
                       [this](const ask& a) { return a.series != series && is_open(a); });
}

int bounded_request::wait_polls() const
{
    if (!limits.read)
        return limits.wait;
    // What the line's answer time adds stays within an answer's time with
    // the spacing; a longer wait of the request's own stays.
    const int measured = lost == 0 ? clock->first_wait(1) : clock->answer_wait(1);
    return std::max(limits.wait, std::min(measured, answer_ticks - (spread - 1))) + lost % spread;
}

bool bounded_request::ready() const
{
    switch (state) {
    case IDLE:
        return true;
    case DUE:
        return !(limits.items && sent == 0 && earlier_ask_open());
    case WAITING:
        return clock->now() - sent_at >= wait_polls();
    case GAVE_UP:
        break;
    }
    return false;
}

bool bounded_request::step(const QString& owner, bool* first)
{
    close_old_asks();
    if (state == WAITING) {
        const int waited = wait_polls();
        if (clock->now() - sent_at < waited)
            return false;
        if (limits.read && limits.measured)
            clock->timed_out(waited);
        if (!limits.read || lost >= limits.lost_asks) {
            give_up(owner);
            return false;
        }
        ++lost;
        state = DUE;
    }
    if (state != DUE)
        return false;
    // An earlier item's answer may still come: this item waits for it to
    // come (and be dropped) or for its time to pass.
    if (limits.items && sent == 0 && earlier_ask_open())
        return false;
    if (sent >= limits.most_sends) {
        give_up(owner);
        return false;
    }
    ++sent;
    announced_now = !announced;
    announced = true;
    if (first)
        *first = announced_now;
    state = WAITING;
    sent_at = clock->now();
    asks.push_back({sent_at, clock->restart_count(), series});
    return true;
}

void bounded_request::not_sent()
{
    if (state != WAITING || sent == 0)
        return;
    --sent;
    if (announced_now)
        announced = false;
    announced_now = false;
    state = DUE;
    if (!asks.empty())
        asks.pop_back();
}

bool bounded_request::take_answer()
{
    close_old_asks();
    // Nothing asked is open: a copy, or an answer past its time.
    if (asks.empty())
        return false;
    const ask oldest = asks.front();
    asks.erase(asks.begin());
    const bool ours = oldest.series == series && expecting();
    // Only the answer of a single ask tells the line's answer time.
    if (ours && limits.read && limits.measured && sent == 1)
        clock->measured(clock->now() - oldest.tick);
    return ours;
}

void bounded_request::answered()
{
    stop();
}

void bounded_request::wrong()
{
    if (state == WAITING || state == DUE)
        state = DUE;
}
