#pragma once
#include <cstdint>

// Polls an answer may take: 500 ms at the 10 ms poll. An acknowledgement is
// awaited this long, and an ask that has not been answered this long after
// it went counts as lost for good.
constexpr int answer_ticks = 50;

// The link's own time: the packets it has started and the restarts it has
// seen. Every ask is stamped with both, so it ages whether or not its
// request is stepped, and a restart closes it. It also keeps the answer time
// it measures, smoothed with a margin for its variation as TCP's
// retransmission timer does, which a re-ask waits for.
class link_clock
{
public:
    int64_t now() const { return tick; }
    uint32_t restart_count() const { return restarts; }

    // The next packet is started.
    void advance() { ++tick; }
    // The device may have restarted (a restored or new connection): nothing
    // asked before is answered now.
    void restart() { ++restarts; }

    // An answer came `polls` after its ask, the only one of its request
    // (an answer to a request asked again could be either ask's).
    void measured(int64_t polls);
    // An ask that waited `polls` got no answer: until an answer is measured
    // again, a new request's first ask waits twice as long (the line may have
    // become slower than measured).
    void timed_out(int polls);
    // Polls a re-ask waits for an answer: the measured answer time and its
    // margin, at least `floor`, at most an answer's time. Until something was
    // measured, `floor`.
    int answer_wait(int floor) const;
    // The same for the first ask of a request, after a time-out too.
    int first_wait(int floor) const;

private:
    int64_t tick = 0;
    uint32_t restarts = 0;
    double smoothed = 0;    // polls
    double variation = 0;
    bool sampled = false;
    int backed_off = 0;     // polls, 0: no time-out since the last measure
};

// The clock of a link, or a stopped one where there is no link.
struct link_context;
link_clock& clock_of(link_context* link);
