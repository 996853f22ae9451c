#pragma once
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

// The table's row for this code; null when it has none.
template <size_t N>
const command_ack* command_ack_of(uint8_t code, const command_ack (&table)[N])
{
    for (const command_ack& c : table)
        if (c.code == code)
            return &c;
    return nullptr;
}

} // namespace __ktq_panels
