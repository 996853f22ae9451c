#pragma once
#include "framework/CKTQ_module_base.h"

#include <QString>
#include <cstdint>

// The texts the acknowledgements of a module's own commands log, by code.
namespace __ktq_panels {

struct command_ack
{
    uint8_t code;
    const char* accepted;   // level 2
    const char* refused;    // level 3
};

// A reply of one of the table's codes goes to check_ack with its texts;
// false when the table has no row for its code.
template <size_t N>
bool take_command_ack(__ktq_module::CKTQ_module_base& module, const record_descriptor& reply,
                      const command_ack (&table)[N])
{
    for (const command_ack& c : table) {
        if (c.code != reply.code)
            continue;
        module.check_ack(reply, QString::fromUtf8(c.accepted), QString::fromUtf8(c.refused));
        return true;
    }
    return false;
}

} // namespace __ktq_panels
