#include "requests/awaited_acks.h"
#include "requests/bounded_request.h"
#include "requests/module_requests.h"
#include "framework/system_log.h"

#include <algorithm>

struct awaited_acks::entry
{
    uint8_t code;
    bool settings;
    const char* failure;   // null: says nothing
    bounded_request wait;   // says nothing itself: its failure is the entry's
    const void* from;
    int item;
    bool again;             // goes again when lost
    QByteArray data;        // what goes again
    bool stopped = false;   // went again, and may not any more
};

namespace {
// A wait whose write goes again: its answer may take an answer's time, and
// it goes again once the line shows it lost (or that time has passed).
request_rules rules_of(const ack_wait& how)
{
    if (how.sends <= 1)
        return request_rules::command(how.wait);
    request_rules r;
    r.wait = how.wait;
    r.lost_asks = how.sends - 1;
    r.most_sends = how.sends;
    r.items = false;
    r.measured = false;
    return r;
}
} // namespace

awaited_acks::awaited_acks(link_clock& c) : clock(c) {}
awaited_acks::~awaited_acks() = default;

void awaited_acks::expect(const QString& owner, uint8_t code, const ack_wait& how)
{
    expect(owner, code, how, clock.stamp());
}

void awaited_acks::expect(const QString& owner, uint8_t code, const ack_wait& how, const ask_stamp& went,
                          const void* from, int item, const QByteArray& data)
{
    if (int(pending.size()) >= most) {
        if (pending.front().failure)
            log_named(owner, QString::fromUtf8(pending.front().failure), LOG_FAILURE);
        pending.erase(pending.begin());
    }
    const char* failure = how.quiet ? nullptr : how.failure ? how.failure : bounded_request::no_answer;
    pending.push_back(entry{code, how.settings, failure, bounded_request(clock, nullptr, rules_of(how)), from, item,
                            how.sends > 1, how.sends > 1 ? data : QByteArray()});
    pending.back().wait.start_sent(went);
}

bool awaited_acks::take(uint8_t code, const void* from, int* item)
{
    const auto found = std::find_if(pending.begin(), pending.end(),
                                    [code, from](const entry& e) { return e.code == code && e.from == from; });
    if (found == pending.end())
        return false;
    // The only write of its code waiting: this answer is its packet's.
    if (std::count_if(pending.begin(), pending.end(), [code](const entry& e) { return e.code == code; }) == 1)
        clock.answer_of(found->wait.last_sent());
    if (item)
        *item = found->item;
    pending.erase(found);
    return true;
}

bool awaited_acks::waiting(uint8_t code) const
{
    return std::any_of(pending.begin(), pending.end(),
                       [code](const entry& e) { return e.code == code; });
}

bool awaited_acks::step(const QString& owner, const std::function<void(uint8_t)>& lost, const resend_fn& resend)
{
    bool settings = false;
    for (size_t i = 0; i < pending.size();) {
        entry& e = pending[i];
        // Nothing is written again after a restart (the device may hold
        // other settings now), nor once it may not reach its owner (even
        // should it again: the owner fetches what the device holds then).
        // Its loss ends the wait.
        const bool restarted = e.wait.last_sent().restart != clock.restart_count();
        if (e.again && (restarted || !resend))
            e.stopped = true;
        if (e.stopped) {
            if (restarted || e.wait.ready())
                e.wait.give_up(owner);
        } else
            e.wait.send(owner, [&](bool) { return resend && resend(e.code, e.data); });
        if (!e.wait.given_up()) {
            ++i;
            continue;
        }
        settings = settings || e.settings;
        // A left write after a restart could not be answered: its transfer
        // has ended, and says so itself.
        if (e.failure && !(e.from && restarted))
            log_named(owner, QString::fromUtf8(e.failure), LOG_FAILURE);
        const uint8_t code = e.code;
        const bool own = !e.from;
        pending.erase(pending.begin() + long(i));
        if (own && lost)
            lost(code);
    }
    return settings;
}

void awaited_acks::release(uint8_t code)
{
    for (entry& e : pending)
        if (e.code == code && !e.from && e.failure)
            e.failure = bounded_request::no_answer;
}

void awaited_acks::silence(const void* from)
{
    for (entry& e : pending)
        if (e.from == from)
            e.failure = nullptr;
}

void awaited_acks::clear()
{
    pending.clear();
}

int awaited_acks::count() const
{
    return int(pending.size());
}
