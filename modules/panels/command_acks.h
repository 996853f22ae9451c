#pragma once
#include "requests/request_owner.h"

#include <QString>
#include <cstddef>
#include <cstdint>

// The texts the acknowledgements of a module's own commands log, by code:
// the module takes the acknowledgement itself (check_ack) with the row's texts.
namespace __ktq_panels {

struct command_ack
{
    uint8_t code;
    const char* accepted;   // level 2
    const char* refused;    // level 3
};

// A reply of one of the table's codes is its command's acknowledgement,
// taken with its row's texts; true when it was of one of them.
template <size_t N>
bool take_command_ack(request_owner& owner, const record_descriptor& reply, const command_ack (&table)[N])
{
    for (const command_ack& c : table)
        if (c.code == reply.code) {
            owner.check_ack(reply, QString::fromUtf8(c.accepted), QString::fromUtf8(c.refused));
            return true;
        }
    return false;
}

} // namespace __ktq_panels
