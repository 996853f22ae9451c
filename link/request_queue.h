#pragma once
#include "link/packet_buffer.h"
#include "link/packet_room.h"
#include "link/request_kind.h"

#include <QByteArray>
#include <QVector>
#include <cstdint>

// What every module of a tick shares: the outgoing packet, and the answer
// packet the device sends back, which the transport limits as well. A request
// states the most its answer can take; it goes into this tick's packet only
// when both its record and that answer fit beside everything queued before.
//
// A request that does not fit is carried to the head of the next tick's
// packet, ahead of anything queued then (the live requests every tick
// repeats), so nothing starves. Each module's order is kept: once one of its
// requests waits, its later ones of that tick wait behind it; the system
// module's requests (saving, loading, rebooting the whole device) wait behind
// anything that waits. The carry never holds
// more than one empty packet takes beside the tick's own state and mode
// requests, so whatever is carried goes out with the very next packet. A
// command or write goes as many times as it was given; only reads are merged.
class request_queue
{
public:
    // A fresh packet in tx with this much answer room (the transport's limit,
    // count byte included). keep_carried: the next tick of one connection
    // (what was carried goes first); otherwise the carry is dropped.
    void start(packet_buffer& tx, int answer_capacity, bool keep_carried);

    // True when the record is in this packet or carried to the next one;
    // false when it can never travel or the carry is full (nothing written).
    bool queue(packet_buffer& tx, uint8_t module, uint8_t code, const void* data, int length,
               int answer, request_kind kind = request_kind::command, const request_note& note = {});

    // True when a block request of this size could ever travel with its answer.
    bool could_travel(const packet_buffer& tx, int length, int answer) const;

    int answers_queued() const { return answers; }

    // What each request of the packet before this one said its answer takes:
    // lets a test hold every answer against it.
    struct stated_answer
    {
        uint8_t module;
        uint8_t code;
        int answer;
    };
    const QVector<stated_answer>& stated_before() const { return before; }
    // Nothing more is carried this tick: what does not fit now is refused.
    // Lets a test stand for a tick whose next packet is full already.
    void close_carry() { carry_closed = true; }
    int carried_count() const { return carried.size(); }
    // The request queued last goes with the next packet, not this one.
    bool last_carried() const { return carried_last; }
    // Nothing carried goes any more (the link closes): the notes of the
    // requests that were logged as queued, in order.
    QVector<request_note> drop_carried();

private:
    struct held
    {
        uint8_t module;
        uint8_t code;
        QByteArray data;
        int answer;
        request_kind kind;
        request_note note;

        bool same_read(uint8_t m, uint8_t c, const QByteArray& d, request_kind k) const
        {
            return k == request_kind::read && kind == request_kind::read && module == m && code == c
                && data == d;
        }
    };
    QVector<held> carried;   // for the next packet
    QVector<held> placed;    // this packet's head, carried from the last one
    QVector<stated_answer> stated;   // this packet's requests
    QVector<stated_answer> before;   // the last packet's
    int answer_capacity = 255;
    int answers = 1;         // answer bytes this tick, count byte included
    int carried_records = 0;
    int carried_answers = 0;
    QVector<uint8_t> waiting;   // modules with a request of this tick waiting
    bool carry_closed = false;
    bool carried_last = false;
};
