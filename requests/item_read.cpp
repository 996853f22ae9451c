/*
 * Keeps one bounded request a code and an index to the step under way; a request outlives its
 * step, so a late answer still finds the ask it belongs to.
 */
#include "requests/item_read.h"

item_read::item_read(link_clock& c, const char* f, request_rules r) : clock(c), failure(f), rules(r) {}

int item_read::find(uint8_t code) const
{
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].code == code)
            return int(i);
    return -1;
}

int item_read::part_of(uint8_t code)
{
    const int i = find(code);
    if (i >= 0)
        return i;
    // Growing the vector may move the parts, so the current step is held as an index.
    parts.push_back({code, bounded_request(clock, failure, rules)});
    return int(parts.size()) - 1;
}

void item_read::begin(uint8_t code, int item)
{
    next(code, item);
}

void item_read::next(uint8_t code, int item)
{
    stop();
    current = part_of(code);
    current_item = item;
    // With the code unchanged, the new series still marks the previous item's open asks as earlier
    // ones.
    parts[size_t(current)].asks.start();
}

void item_read::finish()
{
    stop();
}

void item_read::stop()
{
    for (part& p : parts)
        p.asks.stop();
    current = -1;
}

bool item_read::restart_if_given_up()
{
    return current >= 0 && parts[size_t(current)].asks.restart_if_given_up();
}

bool item_read::take(uint8_t code)
{
    const int i = find(code);
    if (i < 0)
        return false;
    // take_answer() goes first, even when i is not current: skipped, the late answer's ask would
    // stay open and could delay that code's next item.
    return parts[size_t(i)].asks.take_answer() && i == current;
}

void item_read::wrong()
{
    if (current >= 0)
        parts[size_t(current)].asks.wrong();
}

bool item_read::answers_may_come() const
{
    for (const part& p : parts)
        if (p.asks.open_asks() > 0)
            return true;
    return false;
}
