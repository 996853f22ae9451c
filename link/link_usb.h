#pragma once
#include "link/link_base.h"

#include <hidapi.h>

#include <string>
#include <vector>

// USB HID transport: one 250-byte output report per packet (report ID 0, then
// the packet), answers read as single input reports with a 1 ms timeout.
class link_usb : public link_base
{
public:
    static constexpr int REPORT_SIZE = 250;
    static constexpr int MAX_PACKET = REPORT_SIZE - 1;
    static constexpr int READ_TIMEOUT_MS = 1;

    // What open needs of one listed device.
    struct listed_device
    {
        unsigned short vendor_id = 0;
        unsigned short product_id = 0;
        std::wstring serial;
        // Opened by path: two devices with empty or equal serials stay apart.
        std::string path;
        // What tells the same device again after it was plugged back in.
        std::wstring manufacturer;
        std::wstring product;
    };

    link_usb();
    ~link_usb() override;

    bool open(uint8_t device) override;
    bool close() override;
    QStringList list_devices() override;
    void configure(const void* record, uint8_t size) override;
    bool send(const uint8_t* packet, uint8_t length) override;
    uint8_t receive(uint8_t* buffer) override;
    int max_packet() const override { return MAX_PACKET; }
    int max_answer() const override { return MAX_PACKET; }
    void recover() override;

    hid_device* device = nullptr;
    uint8_t is_open = 0;
    uint8_t report[REPORT_SIZE] = {};
    std::vector<listed_device> listed_devices;

private:
    // After a read or write error the handle is dead: it is dropped while the
    // transport stays open, and the same device is looked for again.
    void drop_handle();

    listed_device opened;
    bool lost = false;
};
