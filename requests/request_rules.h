#pragma once
#include "link/answer_time.h"

// Sends of one settings series before it gives up.
constexpr int settings_most_sends = 49;

// How long a bounded_request waits and how often it asks.
struct request_rules
{
    // Polls the first answer may take before it counts as lost, at the least:
    // a slow line's measured answer time makes it longer (link_clock).
    int wait = 10;
    bool read = true;       // a lost read is asked again; a lost command ends
    int lost_asks = 4;      // re-asks of a lost read in one series
    int most_sends = settings_most_sends;   // sends of one series, lost or refused ones included
    // A new series is an item of its own (the next chunk, key or point): it
    // is not asked while an ask of an earlier item may still be answered, so
    // a lost answer costs a wait, never the next item's asks.
    bool items = true;
    // Its answer may be a refusal (a write of a transfer): a refused send goes
    // again at once, counted among most_sends only.
    bool refusable = false;
    // Its answers tell the line's answer time (a write the device may take
    // its time over does not).
    bool measured = true;

    // A fetch that asks again at every step once its answer is due (a settings
    // fetch on its paced turns): only its sends bound it.
    static request_rules every_step()
    {
        request_rules r;
        r.wait = 1;
        r.lost_asks = settings_most_sends;
        // Every series asks for the same block.
        r.items = false;
        return r;
    }

    // A command or write: never sent again unasked, it ends with its failure
    // text when its answer has not come within `wait` polls.
    static request_rules command(int wait)
    {
        request_rules r;
        r.wait = wait;
        r.read = false;
        return r;
    }
};
