#pragma once
#include "framework/bounded_request.h"

#include <QString>
#include <cstdint>

// A write of a transfer (the 740M block and its strings chunks, the wrench's
// block and key records) waits for its acknowledgement with the transfer's
// own request, tries and failure text. The acknowledgement is taken only
// while the owner's acks wait for it; that wait runs beside this one.
namespace __ktq_panels {

// From the owner's step_waits, before the base's: one step of a write on its
// way. True when its acknowledgement is lost now: the failure text is logged
// and the base's wait of that code goes without a word.
inline bool write_lost(bounded_request& write, awaited_acks& acks, uint8_t code, const QString& owner)
{
    if (!code || !acks.waiting(code))
        return false;
    write.step(owner);
    if (!write.given_up())
        return false;
    acks.take(code);
    return true;
}

// From the owner's poll: a write that is due goes (one on its way waits in
// step_waits); a refusal of the queue is not counted. Once it went, its
// acknowledgement is awaited.
template <class Queue>
void send_write(bounded_request& write, awaited_acks& acks, uint8_t code, const QString& owner, Queue&& queue)
{
    if (!acks.waiting(code) && write.send(owner, queue))
        acks.expect(owner, code);
}

} // namespace __ktq_panels
