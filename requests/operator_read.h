#pragma once
#include "requests/bounded_request.h"
#include "requests/request_owner.h"

#include <cstdint>

// A value the operator reads with "Обновить" (an error counter, a temporary
// parameter): a read, so an answer the line loses is asked again, and only
// when its asks run out does it end with "нет ответа на запрос". An answer
// of another size is asked again within the same bound, spaced, and then
// ends with "не удалось выполнить команду" (its start line is the command's
// "запрос выполнения команды..."): an answer came. A press while one is on
// its way joins it when both want the same value; one for another item is a
// read of its own, and the earlier one's answer is never its value.
class operator_read
{
public:
    enum class answer { none, value, refused };

    // size: the value's data bytes, the only answer length taken as the
    // value; refusable: a one-byte answer is the device's refusal.
    operator_read(link_clock& clock, uint8_t code, int size, bool refusable = false,
                  const request_rules& rules = same_value_rules());

    static constexpr const char* unusable = "не удалось выполнить команду";

    // "Обновить": asked at the owner's next poll.
    void press();
    // "Обновить" of one item (its number goes with the request): a new read.
    void press(uint8_t item);
    // One poll of its owner.
    void poll(request_owner& owner);
    // Nothing more is asked, nothing logged (a switch-off, a restart).
    void stop() { request.stop(); }
    // A reply of the read's code: the value, of the value's size, or the
    // refusal, when it is this read's answer; one of another size is asked
    // again.
    answer take(const record_descriptor& reply);

    // Every read asks for the same value: an answer to an earlier one that
    // is still on its way holds nothing back.
    static request_rules same_value_rules()
    {
        request_rules r;
        r.items = false;
        return r;
    }

private:
    uint8_t code;
    int size;
    bool refusable;
    bool with_item = false;
    uint8_t item = 0;
    bounded_request request;
};
