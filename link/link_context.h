#pragma once
#include "link/packet_buffer.h"
#include "link/request_kind.h"
#include <cstdint>
#include <memory>

class link_base;
class link_clock;
class request_queue;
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
    link_context();
    ~link_context();
    link_context(const link_context&) = delete;
    link_context& operator=(const link_context&) = delete;

    packet_buffer tx_packet;
    packet_buffer rx_packet;
    device_record* device = nullptr;
    link_base* transport = nullptr;
    uint32_t connection_state = CONNECTION_DISCONNECTED;
    uint8_t rx_buffer[255] = {};
    uint8_t tx_buffer[255] = {};
    uint8_t disconnect_request = 0;
    // The close has waited a tick for what was carried (until the next connect).
    uint8_t disconnect_waited = 0;
    // 64 bits: weeks of 10 ms ticks must not overflow.
    int64_t packets_total = 0;
    int64_t packets_failed = 0;
    int64_t max_error_series = 0;
    int64_t error_series = 0;
    uint8_t skip_receive = 1;
    QTimer* timer = nullptr;
    // Nothing has been answered since this packet went (the first packet
    // after the last answer); the link is lost once an answer to it can no
    // longer come.
    int64_t unanswered_since = 0;
    // "Соединение потеряно" was said and no answer has come since.
    uint8_t lost = 0;

private:
    std::unique_ptr<request_queue> owned_queue;
    std::unique_ptr<link_clock> owned_clock;

public:
    // What the modules of one tick share of both packets (see request_queue),
    // behind its own header so that a change to it rebuilds only its users.
    request_queue& queue;
    // The link's time (see link_clock), behind its own header as well: it
    // advances with every tick (run_exchange) and with a packet of a new
    // connection (reset_tx).
    link_clock& clock;

    // Outgoing packet empty, sized to what the transport can carry in one send;
    // nothing carried, the close not waited for (a new connection).
    void reset_tx();
    // The next tick's packet of the same connection: what waited goes first.
    void next_tx();
    // Queues a request whose answer takes at most `answer` data bytes: into
    // this tick's packet, or at the head of the next one. False when it can
    // never travel or the next packet is full already. Only a read may be
    // merged with its copy on the way. note: what the log says of it should
    // it be carried and never go.
    bool request(uint8_t module, uint8_t code, const void* data, int length, int answer,
                 request_kind kind = request_kind::command, const request_note& note = {});
    // The most the device can send back in one answer packet over this transport.
    int answer_capacity() const;
};
