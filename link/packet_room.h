#pragma once

// What one packet holds besides a request's data, for the queue and for
// the modules that size a block by it.
namespace packet_room {

// A record's length, module and code bytes.
constexpr int record_header = 3;
// Room the tick's own state and mode requests keep in every packet.
constexpr int own_records = 2 * record_header;        // two requests without data
constexpr int own_answers = 2 * (record_header + 1);  // two one-byte answers

// The most data one record can carry in a packet of this capacity beside the
// count byte and the tick's state and mode requests; the same for one answer
// in an answer packet.
constexpr int for_record(int capacity) { return capacity - 1 - own_records - record_header; }
constexpr int for_answer(int capacity) { return capacity - 1 - own_answers - record_header; }

// The one rule whether a request can ever travel: its record of `length` data
// bytes fits the outgoing packet, and the most its answer takes fits the
// answer packet, each beside the tick's state and mode requests.
constexpr bool travels(int length, int answer, int packet_capacity, int answer_capacity)
{
    return length >= 0 && answer >= 0 && length <= for_record(packet_capacity)
        && answer <= for_answer(answer_capacity);
}

} // namespace packet_room
