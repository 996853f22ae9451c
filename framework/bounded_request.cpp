#include "framework/bounded_request.h"
#include "framework/system_log.h"

#include <algorithm>

bounded_request::bounded_request(const char* f, request_rules r) : failure(f), limits(r) {}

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
    asks.push_back({0, series});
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
    waited = 0;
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

void bounded_request::age_asks()
{
    // An ask its answer no longer comes to is closed; the wait of a command
    // may be longer than an answer's time.
    const int open_for = std::max(limits.late, limits.wait);
    for (ask& a : asks)
        ++a.age;
    asks.erase(std::remove_if(asks.begin(), asks.end(), [open_for](const ask& a) { return a.age >= open_for; }),
               asks.end());
}

bool bounded_request::earlier_ask_open() const
{
    return std::any_of(asks.begin(), asks.end(), [this](const ask& a) { return a.series != series; });
}

bool bounded_request::step(const QString& owner, bool* first)
{
    age_asks();
    if (state == WAITING) {
        if (++waited < limits.wait + (limits.spaced ? lost : 0))
            return false;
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
    waited = 0;
    asks.push_back({0, series});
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
    // Nothing asked is open: a copy, or an answer past its time.
    if (asks.empty())
        return false;
    const ask oldest = asks.front();
    asks.erase(asks.begin());
    return oldest.series == series && expecting();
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
