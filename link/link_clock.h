#pragma once
#include "link/answer_time.h"
#include <cstdint>
#include <deque>

// Where one request went: the packet that carried it, and the link's
// restarts then.
struct ask_stamp
{
    int64_t packet = 0;
    uint32_t restart = 0;
};

// The link's own time: its polls, its packets with the time each went, its
// restarts, and how far the line's order shows it has answered. Every ask is
// stamped with its packet, so it ages whether or not its request is stepped:
// it can be answered until the link restarts, the line has answered a later
// packet (the line keeps the order of its answer packets), or more than an
// answer's time and one poll more have passed since its packet went
// (measured in time, not in polls: polls may come in bursts). It also keeps
// the answer time it measures, smoothed with a margin for its variation as
// TCP's retransmission timer does, which a re-ask waits for.
class link_clock
{
public:
    // Milliseconds of a monotonic clock.
    using time_source = int64_t (*)();
    // The system's monotonic clock, which the program runs on.
    static int64_t steady_ms();
    // Until then the clock's time is its polls, 10 ms each, so that a test
    // or a fuzzer steps it exactly.
    void run_on(time_source source);

    // A poll starts: its receive comes next. A packet built since the last
    // poll that sent() did not report counts as gone at the last poll.
    void advance();
    // The answers this poll's receive read have been dispatched: whatever
    // could come by the time it started has come.
    void received();
    // The packet built so far went now; the next one starts.
    void sent();
    // The device may have restarted (a restored or new connection): nothing
    // asked before is answered now.
    void restart();
    // A new connection: its first packet is the one being built, and it goes
    // with the next poll's send (not at the last poll).
    void connected();

    // The line's order. The poll cycle's state request goes in every packet,
    // and each answer packet answers it once: counted in order, those answers
    // tell the oldest packet an answer packet can be for, and every packet
    // before that one has been answered or lost.
    // The packet being built carries the state request.
    void mark();
    // The answer packet being dispatched answers a state request.
    void mark_answered();
    // The answer packet being dispatched answers the packet this stamp went
    // with: it carried the answer of the one ask then open of a request. It
    // puts the line's place right where answer packets lost whole (or
    // copies) left the count of state answers behind (or ahead), and every
    // ask of that packet whose answer is not in it is lost.
    void answer_of(const ask_stamp& s);
    // The answer packet has been dispatched: what it showed holds from now.
    void answer_packet_done();

    // A request was queued now: in the packet being built, or, carried, in
    // the next one.
    void queued(bool carried);
    // Requests queued so far (tells whether a send queued one).
    uint64_t queued_count() const { return queues; }
    // The packet of the request queued last.
    ask_stamp last_queued() const { return {queued_packet, restarts}; }
    // The packet being built.
    ask_stamp stamp() const { return {packet, restarts}; }

    // An answer to what went with this stamp may still come.
    bool may_answer(const ask_stamp& s) const;
    // More than `ms` and one poll more have passed since it went (or the
    // link restarted since): an answer within `ms` would have been read.
    bool waited_past(const ask_stamp& s, int ms) const;
    // Polls started, and time passed, since it went (0 before it went).
    int polls_since(const ask_stamp& s) const;
    int64_t ms_since(const ask_stamp& s) const;

    // An answer came now to what went with this stamp, the only ask of its
    // request (an answer to a request asked again could be either ask's).
    void measured(const ask_stamp& s);
    // An ask that waited `ms` got no answer, and the line did not show it
    // lost: until an answer is measured again, a new request's first ask
    // waits twice as long (the line may have become slower than measured).
    void timed_out(int ms);
    // Milliseconds a re-ask waits for an answer: the measured answer time and
    // its margin, at most an answer's time; an answer's time until something
    // was measured.
    int answer_wait_ms() const;
    // The same for the first ask of a request, after a time-out too.
    int first_wait_ms() const;

    int64_t now() const { return tick; }
    uint32_t restart_count() const { return restarts; }

private:
    struct gone
    {
        int64_t packet;
        int64_t at_ms;
        int64_t at_tick;
    };
    int64_t time_now() const;
    const gone* find(int64_t p) const;
    void record_sent(int64_t at_ms);
    void forget_old();

    time_source time = nullptr;
    int64_t tick = 0;            // polls started
    int64_t poll_at = 0;         // when this poll started
    int64_t read_at = 0;         // when the last receive whose answers are dispatched started
    int64_t read_tick = 0;       // and its poll
    int64_t packet = 0;          // being built
    bool sent_this_poll = false;
    uint32_t restarts = 0;
    uint64_t queues = 0;
    int64_t queued_packet = 0;
    std::deque<gone> sends;      // the packets an answer may still come for, oldest first

    std::deque<int64_t> marks;   // packets whose state request is not yet answered
    int64_t passed = -1;         // the line has answered or lost every packet up to this one
    int64_t answered_mark = -1;  // shown by the answer packet under way
    bool answered_exactly = false;   // and that is the packet it answers

    double smoothed = 0;    // ms
    double variation = 0;
    bool sampled = false;
    int backed_off = 0;     // ms, 0: no time-out since the last measure
};

// The clock of a link, or a stopped one where there is no link.
struct link_context;
link_clock& clock_of(link_context* link);
