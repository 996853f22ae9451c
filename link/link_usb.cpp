/*
 * Exchanges packets with a USB HID device through HIDAPI, one report each. Listing fills the table
 * that opening indexes, and opening keeps a copy of the chosen entry. A failed read or write drops
 * the handle but leaves the link logically open, and the periodic recovery then looks for the same
 * device by that copy.
 */
#include "link/link_usb.h"

#include <cstring>
#include <cwchar>

namespace {

// hid_exit tears down the library for every handle, and the main window may
// create the next transport before it deletes the old one.
int instances = 0;

QString wide(const wchar_t* s)
{
    return s ? QString::fromWCharArray(s) : QString();
}

} // namespace

link_usb::link_usb() : link_base(0)
{
    if (instances++ == 0)
        hid_init();
}

link_usb::~link_usb()
{
    if (is_open && device)
        hid_close(device);
    device = nullptr;
    is_open = 0;
    if (--instances == 0)
        hid_exit();
}

QStringList link_usb::list_devices()
{
    QStringList out;
    listed_devices.clear();
    hid_device_info* all = hid_enumerate(0, 0);
    // Zero for vendor and product matches every HID device, so the manufacturer string does the
    // filtering.
    for (hid_device_info* d = all; d; d = d->next) {
        // A device without a manufacturer string is not ours.
        if (!d->manufacturer_string || std::wcscmp(d->manufacturer_string, L"QELVO") != 0)
            continue;
        listed_device entry;
        entry.vendor_id = d->vendor_id;
        entry.product_id = d->product_id;
        if (d->serial_number)
            entry.serial = d->serial_number;
        if (d->path)
            entry.path = d->path;
        entry.manufacturer = d->manufacturer_string;
        if (d->product_string)
            entry.product = d->product_string;
        // Added together with its text row: if the second of three devices is skipped, the third
        // gets index 1 in both lists.
        listed_devices.push_back(entry);
        out << QStringLiteral("Device: %1, Serial: %2")
                   .arg(wide(d->product_string), wide(d->serial_number));
    }
    if (all)
        hid_free_enumeration(all);
    return out;
}

bool link_usb::open(uint8_t n)
{
    // Done before the index check, so every failure below leaves the link closed.
    close();
    if (size_t(n) >= listed_devices.size())
        return false;
    const listed_device& entry = listed_devices[n];
    // The path names one particular device; without it the ids decide, and a null serial takes the
    // first match.
    if (!entry.path.empty())
        device = hid_open_path(entry.path.c_str());
    else
        device = hid_open(entry.vendor_id, entry.product_id,
                          entry.serial.empty() ? nullptr : entry.serial.c_str());
    if (!device)
        return false;
    is_open = 1;
    closed = 0;
    // A copy, because list_devices may refill the table while recover still needs the identity.
    opened = entry;
    lost = false;
    attempt_made();
    return true;
}

bool link_usb::close()
{
    // After drop_handle is_open is already 0, so the handle is not closed twice.
    if (is_open) {
        hid_close(device);
        device = nullptr;
        is_open = 0;
    }
    lost = false;
    closed = 1;
    return true;
}

// Leaves closed at 0, which is how recover tells a lost device from one closed on purpose; send
// and receive refuse meanwhile.
void link_usb::drop_handle()
{
    hid_close(device);
    device = nullptr;
    is_open = 0;
    lost = true;
}

void link_usb::recover()
{
    if (closed || !lost || !attempt_due())
        return;
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d; d = d->next) {
        // Plugged back in, the device may have a new path, never a new identity.
        if (d->vendor_id != opened.vendor_id || d->product_id != opened.product_id
            || !d->manufacturer_string || opened.manufacturer != d->manufacturer_string
            || opened.product != (d->product_string ? d->product_string : L"")
            || opened.serial != (d->serial_number ? d->serial_number : L"")
            || !d->path)
            continue;
        device = hid_open_path(d->path);
        if (device) {
            opened.path = d->path;
            is_open = 1;
            lost = false;
        }
        // Only the first match is tried; if it does not open, lost stays set for the next due
        // attempt.
        break;
    }
    if (all)
        hid_free_enumeration(all);
}

void link_usb::configure(const void*, uint8_t)
{
}

bool link_usb::send(const uint8_t* packet, uint8_t length)
{
    if (!is_open)
        return false;
    // Refused whole rather than cut: a truncated packet would mislead the device.
    if (int(length) > MAX_PACKET)
        return false;
    // HIDAPI expects the report ID first, 0 where reports are not numbered.
    report[0] = 0;
    if (length > 0)
        std::memcpy(report + 1, packet, length);
    // The buffer is reused, so the tail is cleared: after a 10-byte packet, zeros start at
    // report[11].
    std::memset(report + 1 + length, 0, size_t(MAX_PACKET - length));
    const int written = hid_write(device, report, REPORT_SIZE);
    if (written < 0)
        drop_handle();
    return written > 0;
}

uint8_t link_usb::receive(uint8_t* buffer)
{
    if (!is_open)
        return 0;
    // A timed-out read must leave a packet without records.
    buffer[0] = 0;
    const int got = hid_read_timeout(device, buffer, REPORT_SIZE, READ_TIMEOUT_MS);
    // Negative is a failure and drops the handle; 0 is only a timeout and keeps it.
    if (got < 0)
        drop_handle();
    if (got <= 0)
        return 0;
    return uint8_t(got);
}
