#include "link/link_context.h"
#include "link/link_base.h"

void link_context::reset_tx()
{
    int cap = int(sizeof(tx_buffer));
    if (transport && transport->max_packet() < cap)
        cap = transport->max_packet();
    tx_packet.init(tx_buffer, uint16_t(cap), true);
}
