#pragma once
#include "link/link_context.h"
#include "link/request_queue.h"

#include <QtTest>

// A fresh tick's packet, as the poll cycle starts it.
inline void fresh_packet(link_context& link)
{
    link.reset_tx();
}

// A fresh tick's packet with only `free_bytes` of room left in it: the rest
// taken by one request of another module, queued as any module's would be.
// `free_bytes` counts the record bytes a request of the tested module may
// still use (its header included).
inline void fill_packet(link_context& link, int free_bytes, uint8_t module = 9, uint8_t code = 99)
{
    link.reset_tx();
    static const uint8_t filler[255] = {};
    const int length = int(link.tx_packet.get_capacity()) - 1 - request_queue::record_header - free_bytes;
    QVERIFY(length >= 0);
    QVERIFY(link.request(module, code, filler, length, 0));
    QCOMPARE(int(link.tx_packet.get_length()), int(link.tx_packet.get_capacity()) - free_bytes);
}
