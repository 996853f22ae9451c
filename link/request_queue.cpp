#include "link/request_queue.h"

bool request_queue::could_travel(const packet_buffer& tx, int length, int answer) const
{
    return packet_room::travels(length, answer, int(tx.get_capacity()), answer_capacity);
}

void request_queue::start(packet_buffer& tx, int capacity, bool keep_carried)
{
    tx.init(tx.get_buffer(), tx.get_capacity(), true);
    answer_capacity = capacity;
    answers = 1;
    waiting.clear();
    carry_closed = false;
    placed.clear();
    before.swap(stated);
    stated.clear();
    QVector<held> now;
    if (keep_carried)
        now.swap(carried);
    carried.clear();
    carried_records = 0;
    carried_answers = 0;
    for (const held& h : now) {
        // Sized to fit an empty packet: they all go in.
        if (tx.push_record(h.module, h.code, h.data.constData(), h.data.size())) {
            answers += h.answer + packet_room::record_header;
            placed.append(h);
            stated.append({h.module, h.code, h.answer});
        }
    }
}

bool request_queue::queue(packet_buffer& tx, uint8_t module, uint8_t code, const void* data,
                          int length, int answer, request_kind kind, const request_note& note)
{
    if (!tx.get_buffer() || !could_travel(tx, length, answer))
        return false;
    const QByteArray bytes = length > 0 && data
        ? QByteArray(static_cast<const char*>(data), length)
        : QByteArray(length, '\0');
    // A read already on its way (a live value asked again while its carried
    // copy leads this packet) is not sent twice.
    carried_last = false;
    for (const held& h : placed)
        if (h.same_read(module, code, bytes, kind))
            return true;

    const int record = length + packet_room::record_header;
    const int reply = answer + packet_room::record_header;
    const bool behind = waiting.contains(module) || (module == 0 && !waiting.isEmpty());
    if (!behind && answers + reply <= answer_capacity
        && int(tx.get_length()) + record <= int(tx.get_capacity())
        && tx.push_record(module, code, bytes.constData(), length)) {
        answers += reply;
        stated.append({module, code, answer});
        return true;
    }
    for (held& h : carried)
        if (h.same_read(module, code, bytes, kind)) {
            // A logged copy merged into a quiet one is logged should it never go.
            if (!h.note.postponed)
                h.note = note;
            carried_last = true;
            return true;
        }
    // The carry must fit an empty packet beside the state and mode requests.
    if (carry_closed || 1 + packet_room::own_records + carried_records + record > int(tx.get_capacity())
        || 1 + packet_room::own_answers + carried_answers + reply > answer_capacity)
        return false;
    carried.append({module, code, bytes, answer, kind, note});
    carried_records += record;
    carried_answers += reply;
    if (!waiting.contains(module))
        waiting.append(module);
    carried_last = true;
    return true;
}

QVector<request_note> request_queue::drop_carried()
{
    QVector<request_note> notes;
    for (const held& h : carried)
        if (h.note.postponed)
            notes.append(h.note);
    carried.clear();
    carried_records = 0;
    carried_answers = 0;
    return notes;
}
