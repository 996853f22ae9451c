#pragma once
// For a test that ticks by hand (its link's reset_tx(), then a module's
// poll): the place in the line the poll cycle would know. Each tick's packet
// carries the state request and the device answered the packet of the tick
// before (without whatever the test leaves out), so what went two packets
// ago is known answered or lost, as on a line that answers at once.
#include "link/link_clock.h"
#include "link/link_context.h"

inline void ordered_tick(link_context& link)
{
    link.reset_tx();
    link.clock.mark_answered();
    link.clock.answer_packet_done();
    link.clock.received();
    link.clock.mark();
}

// The clock of a tick without the line: it moves, and what could have come
// by its receive has come.
inline void clock_tick(link_context& link)
{
    link.clock.advance();
    link.clock.received();
}
