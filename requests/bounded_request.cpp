#include "requests/bounded_request.h"
#include "framework/system_log.h"

#include <algorithm>

bounded_request::bounded_request(link_clock& c, const char* f, request_rules r, const char* u)
    : clock(&c), failure(f), unusable(u), limits(r)
{
}

void bounded_request::start()
{
    stop();
    ++series;
    state = DUE;
}

void bounded_request::went_with(const ask_stamp& s)
{
    sent_at = s;
    if (!asks.empty())
        asks.back().went = s;
}

void bounded_request::start_sent(const ask_stamp& went)
{
    start();
    sent = 1;
    announced = true;
    state = WAITING;
    sent_at = went;
    asks.push_back({went, series});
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
    wrongs = 0;
    exhausted = false;
    last_unusable = false;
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
    // An answer came: "no answer" would not be true.
    const char* text = last_unusable && unusable ? unusable : failure;
    if (text)
        system_log.append(QStringLiteral("%1:  %2").arg(owner, QString::fromUtf8(text)), LOG_FAILURE);
}

bool bounded_request::is_open(const ask& a) const
{
    if (limits.read)
        return clock->may_answer(a.went);
    // The wait of a command may be longer than an answer's time.
    return a.went.restart == clock->restart_count()
        && !clock->waited_past(a.went, std::max(answer_ms, limits.wait * poll_ms));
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

int bounded_request::spacing() const
{
    return wrongs == 0 ? 0 : 1 + (wrongs - 1) % spread;
}

bool bounded_request::wait_over() const
{
    if (!limits.read)
        return clock->polls_since(sent_at) >= limits.wait && clock->waited_past(sent_at, limits.wait * poll_ms);
    // Each re-ask waits a poll longer than the one before, over a cycle of
    // five, in polls and in time: polls may come in bursts.
    const int space = lost % spread;
    const bool closed = !clock->may_answer(sent_at);
    // A wait as long as an answer may take ends when the answer can no
    // longer come: the line shows it lost, or its time is over.
    if (limits.wait >= answer_ticks)
        return closed && clock->polls_since(sent_at) >= 2 + space;
    if (clock->polls_since(sent_at) < limits.wait + space)
        return false;
    // Known lost: no use waiting longer.
    if (closed)
        return true;
    // Else as long as the line's answers take (an answer's time until it
    // was measured); a wait as long as an answer may take ends when the
    // answer can no longer come.
    const int measured = lost == 0 ? clock->first_wait_ms() : clock->answer_wait_ms();
    if (measured + space * poll_ms >= answer_ms)
        return false;
    return clock->ms_since(sent_at) >= measured + space * poll_ms;
}

bool bounded_request::may_send() const
{
    if (exhausted)
        return true;
    if (wrongs > 0 && clock->polls_since(wrong_at) < spacing())
        return false;
    // An earlier item's answer may still come: this item waits for it to
    // come (and be dropped) or for the line to show it never will.
    return !(limits.items && sent == 0 && earlier_ask_open());
}

bool bounded_request::ready() const
{
    switch (state) {
    case IDLE:
        return true;
    case DUE:
        return may_send();
    case WAITING:
        return wait_over();
    case GAVE_UP:
        break;
    }
    return false;
}

bool bounded_request::step(const QString& owner, bool* first)
{
    close_old_asks();
    if (state == WAITING) {
        if (!wait_over())
            return false;
        // Not answered, though the line did not show it lost: the line may
        // have become slower than measured.
        if (limits.read && limits.measured && clock->may_answer(sent_at))
            clock->timed_out(int(clock->ms_since(sent_at)));
        // Its last ask went unanswered.
        last_unusable = false;
        if (!limits.read || lost >= limits.lost_asks) {
            give_up(owner);
            return false;
        }
        ++lost;
        state = DUE;
    }
    if (state != DUE || !may_send())
        return false;
    if (exhausted || sent >= limits.most_sends) {
        give_up(owner);
        return false;
    }
    ++sent;
    announced_now = !announced;
    announced = true;
    if (first)
        *first = announced_now;
    state = WAITING;
    sent_at = clock->stamp();
    asks.push_back({sent_at, series});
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
    // Its own ask, the one just opened.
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
    // The only ask open: this answer is its packet's.
    if (asks.size() == 1)
        clock->answer_of(oldest.went);
    asks.erase(asks.begin());
    const bool ours = oldest.series == series && expecting();
    // Only the answer of a single ask tells the line's answer time.
    if (ours && limits.read && limits.measured && sent == 1)
        clock->measured(oldest.went);
    return ours;
}

void bounded_request::answered()
{
    stop();
}

void bounded_request::wrong()
{
    if (state != WAITING && state != DUE)
        return;
    last_unusable = true;
    state = DUE;
    if (!limits.read || limits.refusable)
        return;
    // Spent: the next step gives up, with the unusable text.
    if (lost >= limits.lost_asks) {
        exhausted = true;
        return;
    }
    ++lost;
    ++wrongs;
    wrong_at = clock->stamp();
}
