/*
 * Implements the hidapi calls in memory, over devices that a test describes. hid_write stores each
 * report with its device and, when a SimDevice is attached, hands it the packet inside and queues
 * its answers; hid_read_timeout then takes those out one report at a time. The hidapi calls and
 * the fake_hid switches and counters share one state object reached through st(), so what one case
 * leaves behind is seen by the next until reset() runs. Devices are addressed by their index in
 * that state, and a handle holds nothing but this index.
 */
#include "fake_hidapi.h"
#include "SimDevice.h"

#include <QList>
#include <QSet>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

struct hid_device_
{
    int device = -1;
};

namespace {

struct fake_device
{
    unsigned short vendor_id = 0;
    unsigned short product_id = 0;
    std::string path;
    std::optional<std::wstring> manufacturer;
    std::optional<std::wstring> product;
    std::optional<std::wstring> serial;
    // Borrowed: nothing here deletes it, so the test keeps it alive while the device may be
    // written to.
    SimDevice* sim = nullptr;
    bool present = true;
    QList<QByteArray> input;
    QVector<QByteArray> written;
};

struct state
{
    QVector<fake_device> devices;
    // The handles now open. known() looks a pointer up here by value, without reading through it,
    // so even a handle already deleted can be checked.
    QSet<hid_device*> handles;
    bool open_fails = false;
    bool read_fails = false;
    bool write_fails = false;
    int input_report_size = 249;
    int open_calls = 0;
    int close_calls = 0;
    int misuse = 0;
    int init_calls = 0;
    int exit_calls = 0;
    int enumerations = 0;
    // Starts at -2 because hid_read passes on -1, so "no read yet" stays distinct from a blocking
    // read.
    int last_read_timeout = -2;
    int last_read_length = -1;
    QString last_open_path;
};

state& st()
{
    static state s;
    return s;
}

std::optional<std::wstring> copy(const wchar_t* s)
{
    if (!s)
        return std::nullopt;
    return std::wstring(s);
}

wchar_t* dup(const std::optional<std::wstring>& s)
{
    if (!s)
        return nullptr;
    // malloc rather than new, since hid_free_enumeration releases the strings with free; the extra
    // element holds the terminator.
    auto* out = static_cast<wchar_t*>(std::malloc((s->size() + 1) * sizeof(wchar_t)));
    std::wmemcpy(out, s->c_str(), s->size() + 1);
    return out;
}

bool known(hid_device* dev)
{
    if (dev && st().handles.contains(dev))
        return true;
    ++st().misuse;
    return false;
}

hid_device* open_index(int i)
{
    // Counted before any check, so failed opens count too. The test for a negative index comes
    // first and keeps devices[i] from being reached with -1.
    ++st().open_calls;
    if (i < 0 || st().open_fails || !st().devices[i].present)
        return nullptr;
    auto* dev = new hid_device_;
    dev->device = i;
    st().handles.insert(dev);
    return dev;
}

} // namespace

namespace fake_hid {

void reset()
{
    // The handles must be deleted before the assignment below drops the set, the last place that
    // knows them.
    for (hid_device* d : st().handles)
        delete d;
    st() = state();
}

int add_device(const device_spec& spec)
{
    fake_device d;
    d.vendor_id = spec.vendor_id;
    d.product_id = spec.product_id;
    d.path = spec.path ? spec.path : "";
    d.manufacturer = copy(spec.manufacturer);
    d.product = copy(spec.product);
    d.serial = copy(spec.serial);
    d.sim = spec.sim;
    st().devices.append(d);
    // Devices are appended and not removed one by one, so the index stays valid until reset().
    return st().devices.size() - 1;
}

void attach(int device, SimDevice* sim)
{
    st().devices[device].sim = sim;
}

void set_open_fails(bool fail) { st().open_fails = fail; }
void set_read_fails(bool fail) { st().read_fails = fail; }
void set_write_fails(bool fail) { st().write_fails = fail; }
void set_input_report_size(int size) { st().input_report_size = size; }

void set_present(int device, bool present, const char* new_path)
{
    fake_device& d = st().devices[device];
    d.present = present;
    if (new_path)
        d.path = new_path;
    // What was waiting in the unplugged device is gone.
    if (!present)
        d.input.clear();
}

void queue_input(int device, const QByteArray& data)
{
    st().devices[device].input.append(data);
}

int pending_input(int device)
{
    return st().devices[device].input.size();
}

QVector<QByteArray> written_reports(int device)
{
    return st().devices[device].written;
}

int opened_device()
{
    for (hid_device* d : st().handles)
        return d->device;
    return -1;
}

QString last_open_path() { return st().last_open_path; }
int open_calls() { return st().open_calls; }
int close_calls() { return st().close_calls; }
int open_handles() { return st().handles.size(); }
int misuse_count() { return st().misuse; }
int init_calls() { return st().init_calls; }
int exit_calls() { return st().exit_calls; }
int enumerations_outstanding() { return st().enumerations; }
int last_read_timeout() { return st().last_read_timeout; }
int last_read_length() { return st().last_read_length; }

} // namespace fake_hid

// ---- the hidapi calls ----

int hid_init(void)
{
    ++st().init_calls;
    return 0;
}

int hid_exit(void)
{
    ++st().exit_calls;
    return 0;
}

struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    hid_device_info* head = nullptr;
    // tail points at the link to fill next: head at first, then the last entry's next. Entries so
    // keep the order of add_device.
    hid_device_info** tail = &head;
    for (const fake_device& d : st().devices) {
        // A zero vendor or product id matches any device.
        if (!d.present || (vendor_id && vendor_id != d.vendor_id) || (product_id && product_id != d.product_id))
            continue;
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = strdup(d.path.c_str());
        info->vendor_id = d.vendor_id;
        info->product_id = d.product_id;
        info->serial_number = dup(d.serial);
        info->manufacturer_string = dup(d.manufacturer);
        info->product_string = dup(d.product);
        info->bus_type = HID_API_BUS_USB;
        *tail = info;
        tail = &info->next;
    }
    // An empty result is a null list and is not counted, matching hid_free_enumeration, which
    // ignores null.
    if (head)
        ++st().enumerations;
    return head;
}

void hid_free_enumeration(struct hid_device_info* devs)
{
    if (devs)
        --st().enumerations;
    while (devs) {
        // Read before the entry that holds it is freed.
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number)
{
    for (int i = 0; i < st().devices.size(); ++i) {
        const fake_device& d = st().devices[i];
        if (d.vendor_id != vendor_id || d.product_id != product_id)
            continue;
        if (serial_number && (!d.serial || *d.serial != serial_number))
            continue;
        st().last_open_path = QString::fromStdString(d.path);
        return open_index(i);
    }
    // No match goes through open_index as well, so the attempt is counted before null is returned.
    return open_index(-1);
}

hid_device* hid_open_path(const char* path)
{
    st().last_open_path = QString::fromUtf8(path ? path : "");
    for (int i = 0; i < st().devices.size(); ++i)
        if (path && st().devices[i].path == path)
            return open_index(i);
    return open_index(-1);
}

void hid_close(hid_device* dev)
{
    // Counted ahead of the check, so a double close raises both close_calls and misuse.
    ++st().close_calls;
    if (!known(dev))
        return;
    st().handles.remove(dev);
    delete dev;
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length)
{
    if (!known(dev))
        return -1;
    fake_device& d = st().devices[dev->device];
    if (!d.present)
        return -1;
    const QByteArray report(reinterpret_cast<const char*>(data), int(length));
    // Stored before the write_fails test, so a write made to fail still shows in written_reports;
    // one to an absent device does not.
    d.written.append(report);
    if (st().write_fails)
        return -1;
    if (d.sim && report.size() > 1) {
        // The device walks the count and lengths; the report's padding is not part of the packet.
        QByteArray packet = report.mid(1);
        int extent = 0;
        parse_packet(packet, &extent);
        packet.truncate(extent);
        for (QByteArray answer : d.sim->answer_packets(packet)) {
            // With a size of 249 a 10-byte answer gets 239 zeros. A longer answer is left whole,
            // and size 0 adds nothing.
            if (answer.size() < st().input_report_size)
                answer.append(QByteArray(st().input_report_size - answer.size(), '\0'));
            d.input.append(answer);
        }
    }
    return int(length);
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds)
{
    st().last_read_timeout = milliseconds;
    st().last_read_length = int(length);
    if (!known(dev) || st().read_fails)
        return -1;
    fake_device& d = st().devices[dev->device];
    if (!d.present)
        return -1;
    // Returns at once instead of waiting out the timeout, which is merely recorded.
    if (d.input.isEmpty())
        return 0;
    const QByteArray in = d.input.takeFirst();
    // The whole report has left the queue by now: reading 64 bytes of a 249-byte report drops the
    // other 185.
    const int n = qMin(int(length), in.size());
    std::memcpy(data, in.constData(), size_t(n));
    return n;
}

int hid_read(hid_device* dev, unsigned char* data, size_t length)
{
    return hid_read_timeout(dev, data, length, -1);
}

int hid_set_nonblocking(hid_device* dev, int)
{
    return known(dev) ? 0 : -1;
}

const wchar_t* hid_error(hid_device*)
{
    return L"";
}
