#pragma once
#include "framework/bounded_request.h"
#include "framework/request_owner.h"

#include <cstdint>

// A value the operator reads with "Обновить" (an error counter): a read, so
// an answer the line loses is asked again, and only when its asks run out
// does it end with "нет ответа на запрос". A press while one is on its way
// joins it: both want the same value.
class operator_read
{
public:
    // size: the value's data bytes, the only answer length taken.
    operator_read(link_clock& clock, uint8_t code, int size);

    // "Обновить": asked at the owner's next poll.
    void press();
    // One poll of its owner.
    void poll(request_owner& owner);
    // A reply of the value's code: true when it is this read's answer, of
    // the value's size, to be taken; one of another size is asked again.
    bool take(const record_descriptor& reply);

private:
    uint8_t code;
    int size;
    bounded_request request;
};
