#pragma once
#include "requests/bounded_request.h"
#include "requests/request_owner.h"

#include <cstdint>
#include <vector>

// One transfer of writes to the device: a block, then its items (string
// chunks, key records, program pages), one write on its way at a time. Each
// write carries its own index or offset, so one whose acknowledgement can no
// longer come goes again, as often as a lost read is asked again (1 + 4
// sends); one the device refused goes again too, within a bound of its own
// (49 sends an item). When they run out the transfer ends unfinished: "нет
// ответа на запрос" when the last one was lost, then its own text. An item's
// first send is the one its owner logs.
//
// Leaving it ("Обновить", a second press, a refusal, a restored link) is one
// call: a write on its way then waits among the owner's acknowledgements
// with this transfer and its item, so its answer still reaches the transfer
// (take(): left) and moves nothing, and its loss ends with its word. Once the
// transfer has said its own end, or the link restarted, a left write ends
// quietly. The next write of its code waits for that answer, or its time, so
// it never takes it.
class item_transfer
{
public:
    using ack_outcome = request_owner::ack_outcome;

    // unfinished: what a transfer that ended before the device took it all
    // says. settings: such an end, and a left write that was lost, leave the
    // owner's settings unknown, so they are fetched.
    item_transfer(request_owner& owner, const char* unfinished, bool settings);
    ~item_transfer();

    // A new transfer whose first write is of this code; one under way is
    // left. It goes at the next step.
    void begin(uint8_t code);
    // The current write was taken: the next one (another item, or the same
    // kind of write for the next), sent at the next step.
    void next(uint8_t code, int item);
    // The device took it all: idle.
    void finish();
    // The transfer is left; nothing logged.
    void leave();
    // The transfer ends with its owner's text (level 3: a refusal, a device
    // that may have restarted): it is left, and a write on its way then ends
    // quietly, its end said.
    void end_with(const char* text);

    bool active() const { return current >= 0; }
    // The current write's code (0 when idle) and item.
    uint8_t code() const;
    int item() const { return current_item; }
    // The current write went and its answer is awaited.
    bool awaiting() const { return on_its_way; }

    enum class step_result { idle, waiting, sent, ended };
    // One poll. When the current write is due, send(first) queues it and
    // tells whether the queue took it (first: the item's first send, the one
    // to log); one the queue refused goes at the next step, uncounted.
    // ended: the sends ran out, or a settings block could not go, and the
    // transfer has said so.
    template <class Send>
    step_result step(Send&& send)
    {
        if (current < 0)
            return step_result::idle;
        bounded_request& sends = writes[size_t(current)].sends;
        bool refused_by_queue = false;
        const bool went = sends.send(owner.name, [&](bool first) {
            refused_by_queue = !send(first);
            return !refused_by_queue;
        });
        if (went) {
            sent_now();
            return step_result::sent;
        }
        if (!refused_by_queue) {
            if (!sends.given_up())
                return step_result::waiting;
            end_unfinished();
            return step_result::ended;
        }
        if (!dropped)
            return step_result::waiting;
        dropped = false;
        leave();
        return step_result::ended;
    }

    // In send: the owner's settings block as the current write, logged as
    // its settings writes are when first. One the queue refused has logged
    // its postponement text, and the transfer ends there.
    bool send_settings_block(const void* data, int length, bool first);

    // A reply of one of the transfer's codes. outcome none: no
    // acknowledgement, or none awaited. left: the answer of a write the
    // transfer had left (nothing moves; item is the one it went for).
    struct answer
    {
        ack_outcome outcome = ack_outcome::none;
        bool left = false;
        int item = 0;
    };
    answer take(const record_descriptor& reply);
    // An answer of the current write that is no acknowledgement but ends the
    // transfer all the same (its owner's rule): true when it answered it.
    bool take_other(uint8_t code);
    // The current write was refused: it goes again, counted among its sends.
    void refused();

private:
    struct write
    {
        uint8_t code;
        bounded_request sends;
    };
    int index_of(uint8_t code) const;
    // The write of this code, made the current one with a new series.
    void enter(uint8_t code, int item);
    void sent_now();
    void end_unfinished();

    request_owner& owner;
    const char* unfinished;
    bool settings;
    std::vector<write> writes;   // one a code: an answer closes an ask of its own code
    int current = -1;
    int current_item = 0;
    bool on_its_way = false;     // the current write went and is not yet answered
    bool refused_last = false;   // the current write's last answer was a refusal
    bool dropped = false;        // the send under way could not go and said so
};
