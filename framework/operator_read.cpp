#include "framework/operator_read.h"
#include "framework/system_log.h"

namespace {
request_rules read_rules()
{
    request_rules r;
    // Every read asks for the same value: an answer to an earlier one that is
    // still on its way holds nothing back.
    r.items = false;
    return r;
}
} // namespace

operator_read::operator_read(link_clock& clock, uint8_t c, int s)
    : code(c), size(s), request(clock, bounded_request::no_answer, read_rules())
{
}

void operator_read::press()
{
    if (!request.expecting())
        request.start();
}

void operator_read::poll(request_owner& owner)
{
    request.send(owner.name, [&](bool first) {
        if (!owner.ask(code, nullptr, 0, size, request_kind::read))
            return false;
        // The operator's press, logged once however often it is asked.
        if (first)
            owner.log_message(QStringLiteral("запрос выполнения команды..."), LOG_QUEUED);
        return true;
    });
}

bool operator_read::take(const record_descriptor& reply)
{
    if (reply.code != code || !request.take_answer())
        return false;
    if (reply.length != size || !reply.data) {
        request.wrong();
        return false;
    }
    request.answered();
    return true;
}
