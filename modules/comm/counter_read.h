#pragma once
#include "framework/bounded_request.h"
#include "framework/request_owner.h"
#include "link/link_context.h"

#include <cstdint>

namespace __ktq_m_comm {

// A counter the operator reads with "Обновить": a read, so an answer the line
// loses is asked again, and only when its asks run out does it end with
// "нет ответа на запрос". A press while one is on its way joins it: both want
// the same value.
class counter_read
{
public:
    // size: the counter's data bytes, the only answer length taken.
    counter_read(uint8_t code, int size);

    // "Обновить": asked at the owner's next poll.
    void press();
    // One poll of its owner.
    void poll(request_owner& owner);
    // A reply of the counter's code: true when it is this read's answer, of
    // the counter's size, to be taken; one of another size is asked again.
    bool take(const record_descriptor& reply);

private:
    uint8_t code;
    int size;
    bounded_request request;
};

} // namespace __ktq_m_comm
