#pragma once
#include "requests/request_rules.h"
#include <QString>
#include <cstdint>
#include <vector>

// One request that waits a bounded time for its answer: the ask, its wait,
// its sends and its failure text. Its time is the link's clock: an ask ages
// with the link's polls whether or not its request is stepped, and a restart
// of the link closes it. A step is one turn of its owner (a poll, or a paced
// turn) at which it may send.
//
//   start -> due -> (sent) waiting -> answered       -> idle
//                                  -> wrong / refused -> due   (counted)
//                                  -> lost (a read)   -> due   (up to lost_asks times)
//                                  -> lost (command)  -> given up
//
// Every series ends: when one more send than most_sends would be due, or at
// the last lost ask, the failure text is logged (level 3) under the owner's
// name, once, and nothing more is asked until a new series starts. A send the
// queue refused is not counted (send() and not_sent()).
//
// A read counts as lost when its answer has not come within the line's
// measured answer time (never less than rules.wait, never more than an
// answer's time), and each re-ask waits a poll longer than the one before,
// over a cycle of five, so a loss that repeats every N polls cannot take
// every ask. A command waits rules.wait polls.
//
// Each answer belongs to one ask, the oldest still open (a line keeps their
// order), and is taken only when that ask is of the series under way. An ask
// stays open until an answer closed it, an answer's time went by, or the link
// restarted. A new series of a request that reads item after item
// (rules.items) is not asked while an earlier item's ask is open: the late
// answer or copy that may still come is dropped first, so it never lands in
// the next item, and a lost one costs that wait, not the next item's asks.
class bounded_request
{
public:
    // What a lost command or write ends with, unless its owner has its own text.
    static constexpr const char* no_answer = "нет ответа на запрос";

    bounded_request(link_clock& clock, const char* failure, request_rules r = request_rules());

    // A new series, asked at the next step.
    void start();
    // A new series whose first ask the caller has just sent (and logged).
    void start_sent();
    // The series starts over, asked at the next step; one that was under way
    // has said its start already and does not say it again (a fetch that the
    // device's restart interrupted).
    void renew();
    // Back to idle, nothing logged (a switch-off, a new connection, a step of
    // the owner's that no longer needs it). Its open asks stay open.
    void stop();
    // The answer of a request asked after this one's asks came: the line keeps
    // the answers' order, so each of them was answered or lost.
    void overtaken() { asks.clear(); }
    // A series that gave up starts again (its page shown again), for the same
    // item: its open asks are still its own. True when it did.
    bool restart_if_given_up();

    // One step. True when the request is to be sent now; first tells whether
    // this send opens the series (the one to log).
    bool step(const QString& owner, bool* first = nullptr);
    // A step now would send, start or give up: the series is idle, due, or its
    // wait has passed (a paced owner takes its turn only then).
    bool ready() const;
    // The send step() asked for did not fit the packet: it is not counted and
    // goes at the next step.
    void not_sent();
    // One step and, when it asks, the send: queue(first) queues the request
    // (first: the send that opens the series, the one to log) and tells
    // whether the queue took it; one it refused is not counted and goes at
    // the next step. True when the request went.
    template <class Queue>
    bool send(const QString& owner, Queue&& queue)
    {
        bool first = false;
        if (!step(owner, &first))
            return false;
        if (queue(first))
            return true;
        not_sent();
        return false;
    }

    // An answer of the request's code came: it closes the oldest open ask.
    // True when it answers this series and may be taken (then answered() or
    // wrong()); false for an answer of an earlier series' ask, a copy, or
    // one nobody asked for.
    bool take_answer();
    // This series has asked and is not yet answered (nothing is closed).
    bool expecting() const { return state == WAITING || (state == DUE && sent > 0); }
    // The awaited answer came: the series ends.
    void answered();
    // An answer came but cannot be used (wrong length, refused): asked again
    // at the next step, counted against the sends.
    void wrong();
    // The owner's own reason to give up (logged like a spent series).
    void give_up(const QString& owner);

    bool idle() const { return state == IDLE; }
    bool given_up() const { return state == GAVE_UP; }
    // Sends of this series so far.
    int sends() const { return sent; }
    // Re-asks of this series after a lost answer.
    int re_asks() const { return lost; }
    // Polls since the last send.
    int since_sent() const { return int(clock->now() - sent_at); }
    // Asks whose answer may still come, of this series and of earlier ones.
    int open_asks() const;

    // Re-asks a poll apart from each other before the spacing starts over.
    static constexpr int spread = 5;

private:
    enum phase { IDLE, DUE, WAITING, GAVE_UP };

    struct ask
    {
        int64_t tick;
        uint32_t restart;
        unsigned series;
    };

    bool is_open(const ask& a) const;
    void close_old_asks();
    bool earlier_ask_open() const;
    // Polls the last send waits for its answer before it counts as lost.
    int wait_polls() const;

    link_clock* clock;
    const char* failure;
    request_rules limits;
    phase state = IDLE;
    int sent = 0;            // sends of this series
    int64_t sent_at = 0;     // the clock at the last send
    int lost = 0;            // re-asks of lost answers in this series
    bool announced = false;  // the series' opening send has gone
    bool announced_now = false;   // by the last send, taken back when it did not fit
    unsigned series = 0;
    std::vector<ask> asks;   // open, oldest first
};
