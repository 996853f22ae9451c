#pragma once

// Polls an answer may take: 500 ms at the 10 ms poll. An acknowledgement is
// awaited this long, and an ask that has not been answered this long after
// it went counts as lost for good.
constexpr int answer_ticks = 50;

// Sends of one settings series before it gives up.
constexpr int settings_most_sends = 49;

// How long a bounded_request waits and how often it asks.
struct request_rules
{
    int wait = 10;          // steps the first answer may take before it counts as lost
    bool read = true;       // a lost read is asked again; a lost command ends
    int lost_asks = 4;      // re-asks of a lost read in one series
    int most_sends = settings_most_sends;   // sends of one series, lost or refused ones included
    // Each re-ask of a lost read waits one step longer than the one before,
    // so a loss that repeats every N steps cannot take every ask.
    bool spaced = true;
    // Steps after an ask that its answer may still come: until then an answer
    // that comes counts for it first (see bounded_request).
    int late = answer_ticks;
    // A new series is an item of its own (the next chunk, key or point): it
    // is not asked while an ask of an earlier item may still be answered, so
    // a lost answer costs a wait, never the next item's asks.
    bool items = true;

    // A fetch that asks again at every step until answered (a settings fetch
    // on its paced turns): only its sends bound it. A step is a paced turn,
    // two polls at the least, so half the polls cover an answer's time.
    static request_rules every_step()
    {
        request_rules r;
        r.wait = 1;
        r.lost_asks = settings_most_sends;
        r.spaced = false;
        r.late = answer_ticks / 2;
        // Every series asks for the same block.
        r.items = false;
        return r;
    }

    // A command or write: never sent again unasked, it ends with its failure
    // text when its answer has not come within `wait` steps.
    static request_rules command(int wait)
    {
        request_rules r;
        r.wait = wait;
        r.read = false;
        return r;
    }
};
