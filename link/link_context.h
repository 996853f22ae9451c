#pragma once
#include "link/packet_buffer.h"
#include <cstdint>

class link_base;
class QTimer;
struct device_record;

enum connection_state_t : uint32_t {
    CONNECTION_CONNECTED = 0,
    CONNECTION_NONE = 1,
    CONNECTION_DISCONNECTED = 2,
};

// Shared by pointer with every module object. tx_packet comes first: module
// code reaches the outgoing packet through the context's address.
struct link_context
{
    packet_buffer tx_packet;
    packet_buffer rx_packet;
    device_record* device = nullptr;
    link_base* transport = nullptr;
    uint32_t connection_state = CONNECTION_DISCONNECTED;
    uint8_t rx_buffer[255] = {};
    uint8_t tx_buffer[255] = {};
    uint8_t disconnect_request = 0;
    // 64 bits: weeks of 10 ms ticks must not overflow.
    int64_t packets_total = 0;
    int64_t packets_failed = 0;
    int64_t max_error_series = 0;
    int64_t error_series = 0;
    uint8_t skip_receive = 1;
    QTimer* timer = nullptr;

    // Outgoing packet empty, sized to what the transport can carry in one send.
    void reset_tx();
};
