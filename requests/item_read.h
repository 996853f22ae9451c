#pragma once
#include "requests/bounded_request.h"

#include <cstdint>
#include <vector>

// One read of a block (or a count), then of its items, one after another
// with one code each (key records, string chunks, table points, channel
// names), one ask on its way at a time; the reads' counterpart of
// item_transfer. Each code has a bounded request of its own, so an answer
// closes an ask of its own code only, and an item is not asked while an
// earlier item's ask of its code may still be answered: a late answer or a
// copy is dropped (or the line shows it never comes) before the next item
// goes, so it never lands in that item, for any answer time up to the end
// of an answer's time. A lost answer is asked again as bounded_request says;
// when the asks run out the read ends with its failure text.
//
// The owner says what each step asks and where its answer goes: begin() with
// the first step's code, next() once a step's answer was taken, finish() at
// the end.
class item_read
{
public:
    item_read(link_clock& clock, const char* failure, request_rules rules = request_rules());

    // A new read whose first step is of this code (and item); one under way
    // is left, its open asks still closing by their own answers.
    void begin(uint8_t code, int item = 0);
    // The current step's answer was taken: the next step, asked at the next send().
    void next(uint8_t code, int item);
    // The last step's answer was taken: idle.
    void finish();
    // Left, nothing logged.
    void stop();

    // A step is under way (it has not given up).
    bool active() const { return current >= 0 && !parts[size_t(current)].asks.given_up(); }
    // The current step's asks ran out, its failure text logged.
    bool given_up() const { return current >= 0 && parts[size_t(current)].asks.given_up(); }
    // A read that gave up asks its step again, for the same item: a late
    // answer of its earlier asks is its own. True when it did.
    bool restart_if_given_up();
    // The current step's code (0 when idle) and item.
    uint8_t code() const { return current >= 0 ? parts[size_t(current)].code : 0; }
    int item() const { return current_item; }
    // Where the current step's last send went.
    ask_stamp last_sent() const { return current >= 0 ? parts[size_t(current)].asks.last_sent() : ask_stamp(); }
    // An answer to one of its asks, of any step, may still come.
    bool answers_may_come() const;

    // One poll: when the current step is due, queue(first) queues its ask
    // and tells whether the queue took it (first: the step's first send, the
    // one to log). True when it went.
    template <class Queue>
    bool send(const QString& owner, Queue&& queue)
    {
        if (current < 0)
            return false;
        return parts[size_t(current)].asks.send(owner, queue);
    }

    // An answer of this code came: it closes its code's oldest open ask.
    // True when it answers the current step (then next(), finish() or
    // wrong()); false for an earlier step's late answer, a copy, or a code
    // the read does not ask.
    bool take(uint8_t code);
    // The answer take() let through cannot be used (its length): asked
    // again, spaced, within the lost asks' bound.
    void wrong();

private:
    struct part
    {
        uint8_t code;
        bounded_request asks;
    };
    int part_of(uint8_t code);
    int find(uint8_t code) const;

    link_clock& clock;
    const char* failure;
    request_rules rules;
    std::vector<part> parts;   // one a code, in the order first used
    int current = -1;
    int current_item = 0;
};
