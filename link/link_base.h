#pragma once
#include <QElapsedTimer>
#include <QStringList>
#include <cstdint>

// Serial line settings the connection panel hands to link_com::configure.
struct serial_settings_record
{
    uint8_t address = 247;      // Modbus address of the device
    uint32_t baud_rate = 115200;
    uint8_t parity = 0;         // 0 none, 1 even, 2 odd
    uint8_t stop_bits = 0;      // 0 one, 1 two, 2 one and a half
};
static_assert(sizeof(serial_settings_record) == 12, "serial settings record layout");

// Ethernet settings the connection panel hands to link_eth::configure.
struct ethernet_settings_record
{
    uint8_t ip[4] = {0, 0, 0, 0}; // most significant first
    uint16_t port = 90;
    uint32_t protocol = 0;      // 0 RTU form, 1 MBAP form
    uint8_t address = 247;      // unit address
};
static_assert(sizeof(ethernet_settings_record) == 16, "ethernet settings record layout");

// One transport: moves one packet per call between the tool and the device.
class link_base
{
public:
    explicit link_base(uint32_t type) : link_type(type) {}
    virtual ~link_base() = default;

    virtual bool open(uint8_t device) = 0;
    virtual bool close() = 0;
    virtual QStringList list_devices() = 0;
    virtual void configure(const void* record, uint8_t size) = 0;
    virtual bool send(const uint8_t* packet, uint8_t length) = 0;
    // Writes the next received packet into a 255-byte buffer; 0 when nothing valid arrived.
    virtual uint8_t receive(uint8_t* buffer) = 0;
    // A further whole frame is held from an earlier read, so the next receive
    // returns it at once: a slow tick finds several answers waiting. A USB
    // report is always one packet.
    virtual bool frame_pending() const { return false; }

    // Largest packet one send can carry (report or frame limit).
    virtual int max_packet() const = 0;
    // Largest answer packet one receive can take (report or frame limit).
    virtual int max_answer() const = 0;

    // Called every tick while open: when the endpoint has gone (socket dropped,
    // device unplugged, adapter removed), reopens that same endpoint. Never
    // waits, and tries at most once per reopen_interval_ms.
    virtual void recover() {}

    uint32_t closed = 1;
    const uint32_t link_type;
    int reopen_interval_ms = 1000;

protected:
    // The open or the last reopen attempt; a new attempt is due once the
    // interval has passed since.
    void attempt_made() { last_attempt.start(); }
    bool attempt_due()
    {
        if (last_attempt.isValid() && last_attempt.elapsed() < reopen_interval_ms)
            return false;
        last_attempt.start();
        return true;
    }

private:
    QElapsedTimer last_attempt;
};
