#pragma once
#include "framework/device_record.h"
#include "link/link_context.h"

// The part of the poll tick that talks to the device, run while the transport
// is open: read and dispatch the answer to the previous packet and every
// further whole frame the read held (not on the first tick after connecting),
// count the receive, queue the shown module's state and mode requests, poll
// every module in list order, send, then close the transport when a
// disconnect was requested or else empty the packet. What waits for the next
// packet when the disconnect comes delays the close by one tick, in which it
// goes first; what is carried past that tick is logged as postponed.
void run_exchange(link_context& link, device_record& device);
