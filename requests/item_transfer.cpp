#include "requests/item_transfer.h"
#include "framework/device_record.h"
#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "link/packet_buffer.h"

#include <algorithm>

namespace {
// A write's acknowledgement may take as long as any answer; one lost goes
// again, as one refused does, until the item's sends are spent.
request_rules write_rules()
{
    request_rules r;
    r.wait = answer_ticks;
    r.lost_asks = settings_most_sends;
    r.most_sends = settings_most_sends;
    // The device may take its time over a write: its answers do not tell
    // the line's.
    r.measured = false;
    return r;
}
} // namespace

item_transfer::item_transfer(request_owner& o, const char* text, bool s) : owner(o), unfinished(text), settings(s)
{
}

int item_transfer::index_of(uint8_t code) const
{
    for (size_t i = 0; i < writes.size(); ++i)
        if (writes[i].code == code)
            return int(i);
    return -1;
}

uint8_t item_transfer::code() const
{
    return current < 0 ? 0 : writes[size_t(current)].code;
}

void item_transfer::enter(uint8_t code, int item)
{
    int i = index_of(code);
    if (i < 0) {
        // Its own failure texts are the transfer's.
        writes.push_back(write{code, bounded_request(clock_of(owner.link), nullptr, write_rules()), {}});
        i = int(writes.size()) - 1;
    }
    current = i;
    current_item = item;
    on_its_way = false;
    refused_last = false;
    writes[size_t(i)].sends.start();
}

void item_transfer::begin(uint8_t code, int item)
{
    leave();
    enter(code, item);
}

void item_transfer::next(uint8_t code, int item)
{
    if (current >= 0)
        writes[size_t(current)].sends.answered();
    enter(code, item);
}

void item_transfer::finish()
{
    if (current >= 0)
        writes[size_t(current)].sends.answered();
    current = -1;
    on_its_way = false;
}

void item_transfer::leave()
{
    if (current < 0)
        return;
    write& w = writes[size_t(current)];
    if (on_its_way) {
        // Its answer may still come: the owner awaits it for the rest of its time.
        ack_wait how;
        how.wait = std::max(1, answer_ticks - w.sends.since_sent());
        how.settings = settings;
        owner.expect_ack(w.code, how);
        w.left.push_back(current_item);
    }
    // Its open ask stays: the next series of this code waits for its answer.
    w.sends.stop();
    current = -1;
    on_its_way = false;
}

void item_transfer::sent_now()
{
    on_its_way = true;
    refused_last = false;
}

void item_transfer::end_unfinished()
{
    if (!refused_last)
        log_named(owner.name, QString::fromUtf8(bounded_request::no_answer), LOG_FAILURE);
    log_named(owner.name, QString::fromUtf8(unfinished), LOG_FAILURE);
    writes[size_t(current)].sends.stop();
    current = -1;
    on_its_way = false;
    // What the device holds is not known: it is read again.
    if (settings)
        owner.settings_unknown();
}

bool item_transfer::send_settings_block(const void* data, int length)
{
    const settings_kind& k = owner.settings_of();
    if (queue_logged(owner.link, owner.index, k.write_code, data, length, owner.name, k.write_queued,
                     k.write_postponed))
        return true;
    dropped = true;
    return false;
}

item_transfer::answer item_transfer::take(const record_descriptor& reply)
{
    answer a;
    const int i = index_of(reply.code);
    // A reply of another length is none: the wait goes on.
    if (i < 0 || !is_ack(reply))
        return a;
    write& w = writes[size_t(i)];
    // The oldest open ask of its code is the one it answers.
    if (w.sends.take_answer() && i == current) {
        on_its_way = false;
        a.outcome = reply.data[0] == ACK_ACCEPTED ? ack_outcome::accepted : ack_outcome::refused;
        a.item = current_item;
        return a;
    }
    a.outcome = owner.take_ack(reply);
    if (a.outcome != ack_outcome::none && !w.left.empty()) {
        a.left = true;
        a.item = w.left.front();
        w.left.pop_front();
    }
    return a;
}

bool item_transfer::take_other(uint8_t code)
{
    const int i = index_of(code);
    if (i < 0 || i != current || !writes[size_t(i)].sends.take_answer())
        return false;
    on_its_way = false;
    return true;
}

void item_transfer::refused()
{
    if (current < 0)
        return;
    refused_last = true;
    writes[size_t(current)].sends.wrong();
}

void item_transfer::lost(uint8_t code)
{
    const int i = index_of(code);
    if (i >= 0 && !writes[size_t(i)].left.empty())
        writes[size_t(i)].left.pop_front();
}
