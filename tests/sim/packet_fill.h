#pragma once
#include "link/link_context.h"
#include "link/packet_room.h"
#include "link/request_queue.h"

#include <QtTest>

// The rest of the packet being filled taken by requests of another module,
// queued as any module's would be, but `free_bytes`: one request where one
// can take it, else a second takes what the first may not (one alone keeps
// the room of the tick's state and mode requests). `free_bytes` counts the
// record bytes a request of the tested module may still use (its header
// included).
inline void fill_rest(link_context& link, int free_bytes, uint8_t module = 9, uint8_t code = 99)
{
    constexpr int header = packet_room::record_header;
    const int capacity = int(link.tx_packet.get_capacity());
    const int most = packet_room::for_record(capacity);
    static const uint8_t filler[255] = {};
    int take = capacity - int(link.tx_packet.get_length()) - free_bytes;
    QVERIFY(take >= 0);
    while (take >= header) {
        const int data = take - header <= most ? take - header : qMin(most, take - 2 * header);
        QVERIFY(link.request(module, code, filler, data, 0));
        take -= data + header;
    }
}

// A fresh tick's packet with only `free_bytes` of room left in it.
inline void fill_packet(link_context& link, int free_bytes, uint8_t module = 9, uint8_t code = 99)
{
    link.reset_tx();
    fill_rest(link, free_bytes, module, code);
    QCOMPARE(int(link.tx_packet.get_length()), int(link.tx_packet.get_capacity()) - free_bytes);
}

// A tick whose packet is full but `free_bytes`, and whose next packet is
// full already (nothing is carried): the module's own state and mode
// requests first, as the poll cycle queues them, then another module's
// taking the rest.
inline void fill_after_own_requests(link_context& link, uint8_t own_module, int free_bytes = 0)
{
    link.reset_tx();
    QVERIFY(link.request(own_module, 3, nullptr, 0, 1, request_kind::read));
    QVERIFY(link.request(own_module, 5, nullptr, 0, 1, request_kind::read));
    fill_rest(link, free_bytes);
    QCOMPARE(int(link.tx_packet.get_capacity()) - int(link.tx_packet.get_length()), free_bytes);
    link.queue.close_carry();
}
