#pragma once
#include <QString>

// Steps of one series before a request gives up: its sends are one fewer
// (the step that would make the limit-th send gives up instead).
constexpr int settings_retry_limit = 50;

// How long a bounded_request waits and how often it asks.
struct request_rules
{
    int wait = 10;          // steps the first answer may take before it counts as lost
    bool read = true;       // a lost read is asked again; a lost command ends
    int lost_asks = 4;      // re-asks of a lost read in one series
    int most_sends = settings_retry_limit - 1;   // sends of one series, lost or refused ones included
    // Each re-ask of a lost read waits one step longer than the one before,
    // so a loss that repeats every N steps cannot take every ask.
    bool spaced = true;
};

// One request that waits a bounded number of steps for its answer: the ask,
// its wait, its sends and its failure text. A step is one poll of its owner
// (or one paced turn of it).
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
class bounded_request
{
public:
    using rules = request_rules;
    // The rules of a fetch that asks again at every step until answered (a
    // settings fetch on its paced turns): only its sends bound it, and with
    // an ask at every step there is no wait to space.
    static rules every_step()
    {
        rules r;
        r.wait = 1;
        r.lost_asks = settings_retry_limit;
        r.spaced = false;
        return r;
    }

    // The rules of a command or write: never sent again unasked, it ends with
    // its failure text when its answer has not come within `wait` steps.
    static rules command(int wait = rules().wait)
    {
        rules r;
        r.wait = wait;
        r.read = false;
        return r;
    }

    // What a lost command or write ends with, unless its owner has its own text.
    static constexpr const char* no_answer = "нет ответа на запрос";

    explicit bounded_request(const char* failure, rules r = rules());

    // A new series, asked at the next step.
    void start();
    // A new series whose first ask the caller has just sent (and logged).
    void start_sent();
    // The series starts over, asked at the next step; one that was under way
    // has said its start already and does not say it again (a fetch that the
    // device's restart interrupted).
    void renew();
    // Back to idle, nothing logged (a switch-off, a new connection, a step of
    // the owner's that no longer needs it).
    void stop();
    // A series that gave up starts again (its page shown again); true when it did.
    bool restart_if_given_up();

    // One step. True when the request is to be sent now; first tells whether
    // this send opens the series (the one to log).
    bool step(const QString& owner, bool* first = nullptr);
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

    // An answer of its code may be taken: the request was asked and not yet answered.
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

private:
    enum phase { IDLE, DUE, WAITING, GAVE_UP };

    const char* failure;
    rules limits;
    phase state = IDLE;
    int sent = 0;            // sends of this series
    int waited = 0;          // steps since the last send
    int lost = 0;            // re-asks of lost answers in this series
    bool announced = false;  // the series' opening send has gone
    bool announced_now = false;   // by the last send, taken back when it did not fit
};
