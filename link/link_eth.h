#pragma once
#include "link/link_base.h"
#include "link/modbus_tunnel.h"

#include <QHostAddress>
#include <QTcpSocket>

// Ethernet transport: packets in Modbus function-43 frames over TCP, in RTU
// form (protocol 0) or with an MBAP header (protocol 1).
class link_eth : public link_base
{
public:
    link_eth();
    ~link_eth() override;

    bool open(uint8_t device) override;
    bool close() override;
    QStringList list_devices() override;
    void configure(const void* record, uint8_t size) override;
    bool send(const uint8_t* packet, uint8_t length) override;
    uint8_t receive(uint8_t* buffer) override;
    bool frame_pending() const override;
    int max_packet() const override;
    int max_answer() const override;
    void recover() override;

    QTcpSocket socket;
    QHostAddress host;
    uint16_t port = 0;
    uint32_t protocol = 0;
    uint8_t address = 0;
    uint16_t transaction_id = 0;
    // What the reads brought that is not yet taken, split into frames.
    modbus_tunnel::frame_splitter frames;

private:
    modbus_tunnel::form_t form() const;
};
