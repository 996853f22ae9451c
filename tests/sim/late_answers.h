#pragma once
// A slow line for one module: its answers of the given codes (every code
// when none is given) reach the tool a number of answer packets (polls)
// after the device gave them, in their order; everything else as the device
// answers. A fault of the simulated device, so it chains with any other.
#include "ack_faults.h"
#include "module_rig.h"

#include <QSet>

inline int delay_answers(module_rig& r, uint8_t module, const QSet<int>& codes, int packets)
{
    line_fault f{module, line_fault::any, line_mode::late, packets};
    f.codes = codes;
    return r.sim.faults.add_line_fault(f);
}
