#include "framework/bounded_request.h"
#include "framework/system_log.h"

#include <algorithm>

bounded_request::bounded_request(const char* f, rules r) : failure(f), limits(r) {}

void bounded_request::start()
{
    stop();
    state = DUE;
}

void bounded_request::start_sent()
{
    start();
    tries = 1;
    state = WAITING;
}

void bounded_request::stop()
{
    state = IDLE;
    tries = 0;
    waited = 0;
    lost = 0;
}

bool bounded_request::restart_if_given_up()
{
    if (state != GAVE_UP)
        return false;
    start();
    return true;
}

void bounded_request::give_up(const QString& owner)
{
    state = GAVE_UP;
    if (failure)
        system_log.append(QStringLiteral("%1:  %2").arg(owner, QString::fromUtf8(failure)),
                          LOG_FAILURE);
}

bool bounded_request::step(const QString& owner, bool* first)
{
    if (state == WAITING) {
        if (++waited < limits.wait)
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
    if (++tries >= limits.tries) {
        give_up(owner);
        return false;
    }
    if (first)
        *first = tries == 1;
    state = WAITING;
    waited = 0;
    return true;
}

void bounded_request::not_sent()
{
    if (state != WAITING || tries == 0)
        return;
    --tries;
    state = DUE;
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

void awaited_acks::expect(const QString& owner, uint8_t code, bool data)
{
    if (int(pending.size()) >= most) {
        pending.front().wait.give_up(owner);
        pending.erase(pending.begin());
    }
    pending.push_back(entry{code, data, bounded_request(bounded_request::no_answer, bounded_request::command())});
    pending.back().wait.start_sent();
}

bool awaited_acks::take(uint8_t code)
{
    const auto found = std::find_if(pending.begin(), pending.end(),
                                    [code](const entry& e) { return e.code == code; });
    if (found == pending.end())
        return false;
    pending.erase(found);
    return true;
}

void awaited_acks::reply_came(uint8_t code)
{
    const auto found = std::find_if(pending.begin(), pending.end(),
                                    [code](const entry& e) { return e.code == code && e.data; });
    if (found != pending.end())
        pending.erase(found);
}

bool awaited_acks::waiting(uint8_t code) const
{
    return std::any_of(pending.begin(), pending.end(),
                       [code](const entry& e) { return e.code == code; });
}

void awaited_acks::clear()
{
    pending.clear();
}
