#pragma once
#include "link/link_context.h"
#include "link/modbus_tunnel.h"
#include "link/packet_room.h"
#include <QString>
#include <cstdint>

// Queues one record into the outgoing packet and logs either the queued text
// (level 0) or the postponement text (level 3) under the object's name; one
// that is carried and never goes, because the link closes first, logs the
// postponement text then (it is kept by pointer: a literal). Shared by the
// module and the submodule bases.
// answer: the most data bytes the request's answer can take.
bool queue_logged(link_context* link, uint8_t index, uint8_t code, const void* data, int length,
                  const QString& name, const char* queued, const char* postponed, int answer = 1,
                  request_kind kind = request_kind::command);

// Queues a request silently (live values, the steps of a transfer); false when
// it did not fit this tick nor the next.
bool queue_quiet(link_context* link, uint8_t index, uint8_t code, const void* data, int length,
                 int answer, request_kind kind = request_kind::command);

// The most data bytes one answer record can take over this link beside the
// tick's own state and mode answers: the bound for replies of unknown size.
int largest_answer(const link_context* link);

// "%1:  %2" under the object's name.
void log_named(const QString& name, const QString& text, uint32_t level);

// An acknowledgement is a reply of exactly one data byte.
inline bool is_ack(const record_descriptor& reply)
{
    return reply.length == 1 && reply.data;
}

// A request record of the windows' and modules' own: code, data, and the
// most its answer can take.
record_descriptor make_record(uint8_t code, const void* data = nullptr, int length = 0,
                              int answer = 1);

// The name placeholders answer with.
const QString& unknown_name();

// The names of a module's input or output functions, by number; a number
// beyond them is unknown_name().
struct function_names
{
    const QString* names = nullptr;
    size_t count = 0;

    function_names() = default;
    template <size_t N>
    function_names(const QString (&table)[N]) : names(table), count(N) {}

    const QString& operator[](uint8_t i) const { return i < count ? names[i] : unknown_name(); }
};

// The answer packet every transport takes: MBAP's, a read of 256 bytes less
// its 9-byte header, is the smallest.
constexpr int largest_answer_packet = modbus_tunnel::max_answer(modbus_tunnel::form_t::MBAP);
// The largest settings block any transport carries: what one answer record
// takes in the MBAP answer packet beside the state and mode answers.
constexpr int largest_block = packet_room::for_answer(largest_answer_packet);

// True when a block of n data bytes can be requested, written or accepted in
// one record over any transport: the queue's travel rule, with the block as
// both record and answer, in the smaller of the active link's outgoing packet
// and the answer packet every transport takes. other_answers makes room for
// further answers the module gets in the same tick.
bool block_travels(const link_context* link, int n, int other_answers = 0);

// As block_travels; a block that cannot travel logs "размер настроек модуля
// превышает размер пакета управления" (level 3) under the name, once: the
// caller keeps `logged`.
bool check_block_travels(const link_context* link, int n, const QString& name, bool& logged,
                         int other_answers = 0);
