#include "requests/item_transfer.h"
#include "framework/device_record.h"
#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "link/packet_buffer.h"

#include <algorithm>

namespace {
// A write's acknowledgement may take as long as any answer: it goes again
// once that answer can no longer come, as often as a lost read is asked
// again; a refused one goes again at once, within its own bound.
request_rules write_rules()
{
    request_rules r;
    r.wait = answer_ticks;
    r.refusable = true;
    // The device may take its time over a write: its answers do not tell
    // the line's.
    r.measured = false;
    return r;
}
} // namespace

item_transfer::item_transfer(request_owner& o, const char* text, bool s) : owner(o), unfinished(text), settings(s)
{
}

item_transfer::~item_transfer()
{
    // What it left is nobody's any more.
    owner.acks.silence(this);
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
        writes.push_back(write{code, bounded_request(clock_of(owner.link), nullptr, write_rules())});
        i = int(writes.size()) - 1;
    }
    current = i;
    current_item = item;
    on_its_way = false;
    refused_last = false;
    writes[size_t(i)].sends.start();
}

void item_transfer::begin(uint8_t code)
{
    leave();
    enter(code, 0);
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
        // Its answer may still come: the owner awaits it for the rest of its
        // time, as this transfer's, for its item.
        ack_wait how;
        how.settings = settings;
        owner.acks.expect(owner.name, w.code, how, w.sends.last_sent(), this, current_item);
    }
    // Its open ask stays: the next series of this code waits for its answer.
    w.sends.stop();
    current = -1;
    on_its_way = false;
}

void item_transfer::end_with(const char* text)
{
    leave();
    log_named(owner.name, QString::fromUtf8(text), LOG_FAILURE);
    owner.acks.silence(this);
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
    // Its end is said: what it left says nothing after it.
    owner.acks.silence(this);
    // What the device holds is not known: it is read again.
    if (settings)
        owner.settings_fetch.unknown();
}

bool item_transfer::send_settings_block(const void* data, int length, bool first)
{
    const settings_kind& k = owner.settings_fetch.kind();
    if (!first)
        return queue_quiet(owner.link, owner.index, k.write_code, data, length, 1);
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
    const ack_outcome outcome = reply.data[0] == ACK_ACCEPTED ? ack_outcome::accepted : ack_outcome::refused;
    // The oldest open ask of its code is the one it answers.
    if (w.sends.take_answer() && i == current) {
        on_its_way = false;
        a.outcome = outcome;
        a.item = current_item;
        return a;
    }
    if (owner.acks.take(reply.code, this, &a.item)) {
        a.outcome = outcome;
        a.left = true;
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
