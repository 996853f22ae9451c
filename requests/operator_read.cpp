/*
 * Turns an operator's press into one bounded read: a press starts the request, poll() sends it
 * through the owner, and take() checks the answer's code and length, then closes the read or has
 * it asked again.
 */
#include "requests/operator_read.h"
#include "framework/system_log.h"

operator_read::operator_read(link_clock& clock, uint8_t c, int s, bool r, const request_rules& rules)
    : code(c), size(s), refusable(r), request(clock, bounded_request::no_answer, rules, unusable)
{
}

void operator_read::press()
{
    if (!request.expecting())
        request.start();
}

void operator_read::press(uint8_t asked)
{
    with_item = true;
    item = asked;
    request.start();
}

void operator_read::poll(request_owner& owner)
{
    request.send(owner.name, [&](bool first) {
        // A refused ask returns before the log line, so the start text appears only for one the
        // queue took.
        if (!owner.ask(code, with_item ? &item : nullptr, with_item ? 1 : 0, size, request_kind::read))
            return false;
        // The operator's press, logged once however often it is asked.
        if (first)
            owner.log_message(QStringLiteral("запрос выполнения команды..."), LOG_QUEUED);
        return true;
    });
}

operator_read::answer operator_read::take(const record_descriptor& reply)
{
    // The code is compared first, so another request's reply does not use up an ask.
    if (reply.code != code || !request.take_answer())
        return answer::none;
    if (reply.data && reply.length == size) {
        request.answered();
        return answer::value;
    }
    // With size 1 a one-byte answer has already been taken as the value above.
    if (refusable && reply.data && reply.length == 1) {
        request.answered();
        return answer::refused;
    }
    // Malformed: no value and no refusal; asked again.
    request.wrong();
    return answer::none;
}
