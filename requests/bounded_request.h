#pragma once
#include "link/link_clock.h"
#include "requests/request_rules.h"
#include <QString>
#include <cstdint>
#include <vector>

// One request that waits a bounded time for its answer: the ask, its wait,
// its sends and its failure text. Its time is the link's clock: an ask ages
// whether or not its request is stepped, and a restart of the link closes
// it. A step is one turn of its owner (a poll, or a paced turn) at which it
// may send.
//
//   start -> due -> (sent) waiting -> answered          -> idle
//                                  -> unusable (a read)  -> due, spaced (up to lost_asks times)
//                                  -> refused (command)  -> due   (counted)
//                                  -> lost (a read)      -> due   (up to lost_asks times)
//                                  -> lost (command)     -> given up
//
// Every series ends: when one more send than most_sends would be due, or at
// the last lost or unusable answer, the failure text is logged (level 3)
// under the owner's name, once, and nothing more is asked until a new series
// starts. A series whose last answer came but could not be used ends with its
// unusable text, never with "нет ответа на запрос". A send the queue refused
// is not counted (send() and not_sent()).
//
// A read counts as lost when its answer has not come within the line's
// measured answer time (never less than rules.wait polls, never more than an
// answer's time), and each re-ask waits a poll longer than the one before,
// over a cycle of five, so a loss that repeats every N polls cannot take
// every ask. A command waits rules.wait polls and as long in time.
//
// Each answer belongs to one ask, the oldest that may still be answered (a
// line keeps their order), and is taken only when that ask is of the series
// under way. An ask can be answered until an answer closed it, the line has
// answered a later packet, more than an answer's time and a poll went by, or
// the link restarted (link_clock). A new series of a request that reads item
// after item (rules.items) is not asked while an earlier item's ask may
// still be answered: the late answer or copy that may still come is dropped
// first, so it never lands in the next item; the next item goes at the poll
// that ask can no longer be answered.
class bounded_request
{
public:
    // What a lost command or write ends with, unless its owner has its own text.
    static constexpr const char* no_answer = "нет ответа на запрос";

    // unusable: what a series whose last answer could not be used ends with
    // (null: failure).
    bounded_request(link_clock& clock, const char* failure, request_rules r = request_rules(),
                    const char* unusable = nullptr);

    // A new series, asked at the next step.
    void start();
    // A new series whose first ask the caller has just queued (and logged),
    // in the packet of this stamp.
    void start_sent(const ask_stamp& went);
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
        const uint64_t before = clock->queued_count();
        if (queue(first)) {
            // Carried to the next packet, it goes with that one.
            if (clock->queued_count() != before)
                went_with(clock->last_queued());
            return true;
        }
        not_sent();
        return false;
    }

    // An answer of the request's code came: it closes the oldest ask that
    // may still be answered. True when it answers this series and may be
    // taken (then answered() or wrong()); false for an answer of an earlier
    // series' ask, a copy, or one nobody asked for.
    bool take_answer();
    // This series has asked and is not yet answered (nothing is closed).
    bool expecting() const { return state == WAITING || (state == DUE && sent > 0); }
    // The awaited answer came: the series ends.
    void answered();
    // An answer came but cannot be used (a read: wrong length; a command:
    // refused): asked again, counted against the series; a read's re-asks are
    // spaced as lost ones are and bounded by the same number.
    void wrong();
    // The owner's own reason to give up (logged like a spent series).
    void give_up(const QString& owner);

    bool idle() const { return state == IDLE; }
    bool given_up() const { return state == GAVE_UP; }
    // Sends of this series so far.
    int sends() const { return sent; }
    // Re-asks of this series after a lost answer.
    int re_asks() const { return lost; }
    // Where the last send went.
    ask_stamp last_sent() const { return sent_at; }
    // Asks whose answer may still come, of this series and of earlier ones.
    int open_asks() const;

    // Re-asks a poll apart from each other before the spacing starts over.
    static constexpr int spread = 5;

private:
    enum phase { IDLE, DUE, WAITING, GAVE_UP };

    struct ask
    {
        ask_stamp went;
        unsigned series;
    };

    bool is_open(const ask& a) const;
    void close_old_asks();
    bool earlier_ask_open() const;
    // The re-ask after an unusable answer is spaced: not before this many polls.
    int spacing() const;
    // The last send's wait has passed: its answer counts as lost.
    bool wait_over() const;
    // Nothing holds a due send back: its spacing, an earlier item's ask.
    bool may_send() const;
    void went_with(const ask_stamp& s);

    link_clock* clock;
    const char* failure;
    const char* unusable;
    request_rules limits;
    phase state = IDLE;
    int sent = 0;            // sends of this series
    ask_stamp sent_at;       // where the last send went
    int lost = 0;            // re-asks of lost or unusable answers in this series
    int wrongs = 0;          // unusable answers in this series
    bool exhausted = false;  // the last unusable answer spent the re-asks: give up
    bool last_unusable = false;   // the series' last answer came but could not be used
    ask_stamp wrong_at;      // the packet being built when the last unusable answer came
    bool announced = false;  // the series' opening send has gone
    bool announced_now = false;   // by the last send, taken back when it did not fit
    unsigned series = 0;
    std::vector<ask> asks;   // open, oldest first
};
