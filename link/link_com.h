#pragma once
#include "link/link_base.h"
#include "link/modbus_tunnel.h"

#include <QSerialPort>
#include <QString>
#include <QVector>

// RS-485 transport: packets in Modbus function-43 RTU frames over a serial port.
class link_com : public link_base
{
public:
    struct port_entry
    {
        QString name;         // what the port is opened by
        QString description;
    };

    link_com();
    ~link_com() override;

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

    // Test seam: while set, list_devices reports these ports instead of the
    // system's (which does not show pseudo-terminals).
    static void set_port_list_override(const QVector<port_entry>& list);
    static void clear_port_list_override();

    QSerialPort port;
    uint8_t address = 0;
    QVector<port_entry> ports;
    // What the reads brought that is not yet taken, split into frames.
    modbus_tunnel::frame_splitter frames;
};
