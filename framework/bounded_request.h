#pragma once
#include <QString>
#include <cstdint>
#include <vector>

struct link_context;

// Sends in one series before a request gives up.
constexpr int settings_retry_limit = 50;

// How long a bounded_request waits and how often it asks.
struct request_rules
{
    int wait = 10;          // steps an answer may take before it counts as lost
    bool read = true;       // a lost read is asked again; a lost command ends
    int lost_asks = 4;      // re-asks of a lost read in one series
    int tries = settings_retry_limit;   // sends in one series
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
// Every series ends: at the `tries`-th send or the last lost ask the failure
// text is logged (level 3) under the owner's name, once, and nothing more is
// asked until a new series starts.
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
    // its failure text when its answer is lost.
    static rules command()
    {
        rules r;
        r.read = false;
        return r;
    }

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

// The acknowledgements one owner waits for, by code: a reply of that code is
// taken only while a write of it is on its way, so a copy logs nothing twice.
// An acknowledgement that never came stops being waited for after `window`
// ticks of the link.
class awaited_acks
{
public:
    static constexpr int window = settings_retry_limit;

    // A write of this code went out (or was queued) now.
    void expect(const link_context* link, uint8_t code);
    // An acknowledgement of this code arrived: true when one was waited for.
    bool take(const link_context* link, uint8_t code);
    void clear();

private:
    struct entry
    {
        uint8_t code;
        int64_t until;
    };
    static int64_t now(const link_context* link);
    static constexpr int most = 8;   // writes of one owner on their way at once
    std::vector<entry> pending;
};
