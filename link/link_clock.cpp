#include "link/link_clock.h"
#include "link/link_context.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
// How long a packet's send time is kept: far past any wait of an answer.
constexpr int64_t kept_ms = 60000;
constexpr size_t kept_most = 16384;
} // namespace

int64_t link_clock::steady_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void link_clock::run_on(time_source source)
{
    time = source;
    poll_at = read_at = time_now();
}

int64_t link_clock::time_now() const
{
    return time ? time() : tick * poll_ms;
}

void link_clock::record_sent(int64_t at_ms)
{
    sends.push_back({packet, at_ms, tick});
    ++packet;
    forget_old();
}

void link_clock::forget_old()
{
    while (sends.size() > kept_most || (!sends.empty() && read_at - sends.front().at_ms > kept_ms))
        sends.pop_front();
}

const link_clock::gone* link_clock::find(int64_t p) const
{
    // Every packet is recorded, in order: its place is its distance from the first.
    if (sends.empty() || p < sends.front().packet || p > sends.back().packet)
        return nullptr;
    return &sends[size_t(p - sends.front().packet)];
}

void link_clock::advance()
{
    if (!sent_this_poll)
        record_sent(poll_at);
    sent_this_poll = false;
    // The last poll's receive has been dispatched, whether or not it said so.
    read_at = poll_at;
    read_tick = tick;
    ++tick;
    poll_at = time_now();
}

void link_clock::received()
{
    read_at = poll_at;
    read_tick = tick;
}

void link_clock::sent()
{
    record_sent(time_now());
    sent_this_poll = true;
}

void link_clock::restart()
{
    ++restarts;
    marks.clear();
    answered_mark = -1;
    answered_exactly = false;
}

void link_clock::connected()
{
    sent_this_poll = true;
}

void link_clock::mark()
{
    while (!marks.empty() && waited_past({marks.front(), restarts}, answer_ms))
        marks.pop_front();
    marks.push_back(packet);
}

void link_clock::mark_answered()
{
    // One state answer an answer packet: a second one is a copy.
    if (answered_mark >= 0)
        return;
    while (!marks.empty()) {
        const int64_t m = marks.front();
        marks.pop_front();
        // A state request whose answer could no longer come was lost.
        if (!waited_past({m, restarts}, answer_ms)) {
            answered_mark = m;
            return;
        }
    }
}

void link_clock::answer_of(const ask_stamp& s)
{
    if (s.restart != restarts)
        return;
    // A state answer counted for a later packet (after a copy) was not its own.
    if (answered_mark > s.packet)
        marks.push_front(answered_mark);
    while (!marks.empty() && marks.front() <= s.packet)
        marks.pop_front();
    answered_mark = s.packet;
    answered_exactly = true;
}

void link_clock::answer_packet_done()
{
    // The answer packet is for the marked packet or a later one, so every
    // packet before it has been answered or lost. One packet less where its
    // state answer alone tells: a copy of an answer packet would count as
    // the next packet's answer.
    if (answered_mark >= 0)
        passed = std::max(passed, answered_exactly ? answered_mark : answered_mark - 1);
    answered_mark = -1;
    answered_exactly = false;
}

void link_clock::queued(bool carried)
{
    ++queues;
    queued_packet = packet + (carried ? 1 : 0);
}

bool link_clock::waited_past(const ask_stamp& s, int ms) const
{
    if (s.restart != restarts)
        return true;
    const gone* g = find(s.packet);
    if (!g)
        return s.packet < packet;   // long gone, or not gone yet
    // A dispatched receive came after it went, and more than ms after.
    return g->at_tick < read_tick && read_at - g->at_ms > ms;
}

bool link_clock::may_answer(const ask_stamp& s) const
{
    return s.restart == restarts && s.packet > passed && !waited_past(s, answer_ms);
}

int link_clock::polls_since(const ask_stamp& s) const
{
    const gone* g = find(s.packet);
    if (!g)
        return s.packet < packet ? 1 << 30 : 0;
    return int(tick - g->at_tick);
}

int64_t link_clock::ms_since(const ask_stamp& s) const
{
    const gone* g = find(s.packet);
    if (!g)
        return s.packet < packet ? kept_ms : 0;
    return poll_at - g->at_ms;
}

void link_clock::measured(const ask_stamp& s)
{
    const gone* g = find(s.packet);
    if (!g || s.restart != restarts)
        return;
    backed_off = 0;
    const double r = double(std::max<int64_t>(poll_at - g->at_ms, 0));
    if (!sampled) {
        smoothed = r;
        variation = r / 2;
        sampled = true;
        return;
    }
    // Gains of 1/4 for the variation and 1/8 for the mean; the variation is
    // measured against the mean before this answer.
    variation += (std::fabs(smoothed - r) - variation) / 4;
    smoothed += (r - smoothed) / 8;
}

int link_clock::answer_wait_ms() const
{
    // Nothing measured yet: an answer may take its whole time.
    if (!sampled)
        return answer_ms;
    // At least a poll of margin: the answer to one packet comes with the next.
    const double ms = smoothed + std::max(double(poll_ms), 4 * variation);
    return std::min(answer_ms, int(std::ceil(ms - 1e-9)));
}

void link_clock::timed_out(int ms)
{
    backed_off = std::min(answer_ms, std::max(backed_off, 2 * ms));
}

int link_clock::first_wait_ms() const
{
    return std::max(answer_wait_ms(), std::min(backed_off, answer_ms));
}

link_clock& clock_of(link_context* link)
{
    static link_clock stopped;
    return link ? link->clock : stopped;
}
