#pragma once
// A stand-in for hidapi, linked into the tests in place of the library, so
// link_usb runs unchanged against devices the test describes.
#include <hidapi.h>

#include <QByteArray>
#include <QString>
#include <QVector>

class SimDevice;

namespace fake_hid {

// One device as hid_enumerate reports it. Null strings stay null.
struct device_spec
{
    unsigned short vendor_id = 0x0483;
    unsigned short product_id = 0x5750;
    const char* path = "";
    const wchar_t* manufacturer = L"QELVO";
    const wchar_t* product = L"DAV";
    const wchar_t* serial = L"";
    // Answers every written report; none: reads time out.
    SimDevice* sim = nullptr;
};

// Forget every device, switch and record.
void reset();

// Returns the device's index, in enumeration order.
int add_device(const device_spec& spec);
void attach(int device, SimDevice* sim);

// Switches.
void set_open_fails(bool fail);
void set_read_fails(bool fail);     // hid_read_timeout returns -1
void set_write_fails(bool fail);    // hid_write returns -1
// Size of the input report a device answers with: the answer packet, then
// zero padding (249 as a real report); 0 reads exactly the answer packet.
void set_input_report_size(int size);
// Unplugged: not listed, not openable, and its open handles fail every read
// and write. Plugged back in, it may come with a new path.
void set_present(int device, bool present, const char* new_path = nullptr);

// Hands report bytes to the next read of that device, as the device would.
void queue_input(int device, const QByteArray& data);
int pending_input(int device);

// What happened.
QVector<QByteArray> written_reports(int device);   // whole, as given to hid_write
int opened_device();                // index of the device with an open handle, -1 none
QString last_open_path();
int open_calls();
int close_calls();
int open_handles();
int misuse_count();                 // calls on an unknown or closed handle, double closes
int init_calls();
int exit_calls();
int enumerations_outstanding();     // hid_enumerate lists not yet freed
int last_read_timeout();
int last_read_length();

} // namespace fake_hid
