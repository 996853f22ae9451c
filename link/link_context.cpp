/*
 * Sets up the outgoing packet for a new connection or the next tick, and queues requests into it
 * while keeping the link's clock in step.
 */
#include "link/link_context.h"
#include "link/link_base.h"
#include "link/link_clock.h"
#include "link/request_queue.h"

namespace {
void init_tx(link_context& c)
{
    // Without a transport the whole 255 bytes count; one that carries 60 lowers the cap to 60.
    int cap = int(sizeof(c.tx_buffer));
    if (c.transport && c.transport->max_packet() < cap)
        cap = c.transport->max_packet();
    c.tx_packet.init(c.tx_buffer, uint16_t(cap), true);
}
} // namespace

link_context::link_context()
    : owned_queue(new request_queue), owned_clock(new link_clock), queue(*owned_queue), clock(*owned_clock)
{
}

// Defaulted here, where the queue and clock types are complete.
link_context::~link_context() = default;

int link_context::answer_capacity() const
{
    int cap = int(sizeof(rx_buffer));
    if (transport && transport->max_answer() < cap)
        cap = transport->max_answer();
    return cap;
}

void link_context::reset_tx()
{
    init_tx(*this);
    queue.start(tx_packet, answer_capacity(), false);
    disconnect_waited = 0;
    clock.advance();
    // Read after advance, which may count a packet as gone and so move the number on.
    unanswered_since = clock.stamp().packet;
    lost = 0;
}

void link_context::next_tx()
{
    init_tx(*this);
    queue.start(tx_packet, answer_capacity(), true);
}

bool link_context::request(uint8_t module, uint8_t code, const void* data, int length, int answer,
                           request_kind kind, const request_note& note)
{
    if (!queue.queue(tx_packet, module, code, data, length, answer, kind, note))
        return false;
    // Only an accepted request is stamped.
    clock.queued(queue.last_carried());
    return true;
}
