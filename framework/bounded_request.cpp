#include "framework/bounded_request.h"
#include "framework/system_log.h"

bounded_request::bounded_request(const char* f, rules r) : failure(f), limits(r) {}

void bounded_request::start()
{
    stop();
    state = DUE;
}

void bounded_request::start_sent()
{
    start();
    sent = 1;
    announced = true;
    state = WAITING;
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
