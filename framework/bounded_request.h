#pragma once
#include <QString>
#include <cstdint>
#include <vector>

struct link_context;

// Steps of one series before a request gives up: its sends are one fewer
// (the step that would make the limit-th send gives up instead).
constexpr int settings_retry_limit = 50;

// How long a bounded_request waits and how often it asks.
struct request_rules
{
    int wait = 10;          // steps an answer may take before it counts as lost
    bool read = true;       // a lost read is asked again; a lost command ends
    int lost_asks = 4;      // re-asks of a lost read in one series
    int tries = settings_retry_limit;   // a series sends at most tries - 1 times
};

// One request that waits a bounded number of steps for its answer: the ask,
// its wait, its tries and its failure text. A step is one poll of its owner
// (or one paced turn of it).
//
//   start -> due -> (sent) waiting -> answered       -> idle
//                                  -> wrong / refused -> due   (counted)
//                                  -> lost (a read)   -> due   (up to lost_asks times)
//                                  -> lost (command)  -> given up
//
// Every series ends: when its `tries`-th send would be due, or at the last lost
// ask, the failure text is logged (level 3) under the owner's name, once, and
// nothing more is asked until a new series starts. A send the queue refused
// is not counted (send() and not_sent()).
class bounded_request
{
public:
    using rules = request_rules;
    // The rules of a fetch that asks again at every step until answered (a
    // settings fetch on its paced turns): only its tries bound it.
    static rules every_step()
    {
        rules r;
        r.wait = 1;
        r.lost_asks = settings_retry_limit;
        return r;
    }

    // The rules of a command or write: never sent again unasked, it ends with
    // its failure text when its answer has not come within `wait` steps.
    static rules command()
    {
        rules r;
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
    bool expecting() const { return state == WAITING || (state == DUE && tries > 0); }
    // The awaited answer came: the series ends.
    void answered();
    // An answer came but cannot be used (wrong length, refused): asked again
    // at the next step, counted against the tries.
    void wrong();
    // The owner's own reason to give up (logged like a spent series).
    void give_up(const QString& owner);

    bool idle() const { return state == IDLE; }
    bool given_up() const { return state == GAVE_UP; }
    int sends() const { return tries; }

private:
    enum phase { IDLE, DUE, WAITING, GAVE_UP };

    const char* failure;
    rules limits;
    phase state = IDLE;
    int tries = 0;
    int waited = 0;
    int lost = 0;
};

// The acknowledgements one owner's writes and commands wait for, by code:
// each waits as a bounded request in its command form. A reply of that code
// is taken only while a write of it waits (the oldest first), so a copy or a
// late answer changes nothing; a wait whose acknowledgement has not come
// within its steps ends with "нет ответа на запрос" under the owner's name.
class awaited_acks
{
public:
    // A write or command of this code went out (or was queued) now; data: its
    // answer is data, not an acknowledgement byte (a command that reads).
    void expect(const QString& owner, uint8_t code, bool data = false);
    // An acknowledgement of this code arrived: true when one was waited for.
    bool take(uint8_t code);
    // A reply of this code reached the owner: a command that reads has its
    // answer (the owner took the data), whatever its length.
    void reply_came(uint8_t code);
    bool waiting(uint8_t code) const;
    // One step of the owner (one tick): waits whose acknowledgement is lost
    // end with their failure text, and lost(code) is called for each.
    template <class Lost>
    void step(const QString& owner, Lost&& lost)
    {
        for (size_t i = 0; i < pending.size();) {
            pending[i].wait.step(owner);
            if (!pending[i].wait.given_up()) {
                ++i;
                continue;
            }
            const uint8_t code = pending[i].code;
            pending.erase(pending.begin() + long(i));
            lost(code);
        }
    }
    void step(const QString& owner)
    {
        step(owner, [](uint8_t) {});
    }
    // Nothing is waited for any more, nothing logged (a switch of submodule).
    void clear();
    int count() const { return int(pending.size()); }

    // Writes of one owner waiting at once; one more ends the oldest with its
    // failure text, so even then no action goes without a word.
    static constexpr int most = 32;

private:
    struct entry
    {
        uint8_t code;
        bool data;
        bounded_request wait;
    };
    std::vector<entry> pending;
};
