// The receive path as the tick runs it: a device whose identity, modules and
// submodules the input chooses is discovered through the real discovery and
// factory, then the input's reply packets are fed tick by tick through
// run_exchange, with the shown page refreshed after each tick and every
// module window destroyed at the end. A module kind joins this target as
// soon as the factory makes it.
#include "fuzz/fuzz_support.h"

#include "app/poll_cycle.h"
#include "framework/CKTQ_module_interface.h"
#include "framework/Cdevice_invetigator.h"
#include "framework/system_log.h"
#include "link/link_base.h"
#include "link/link_context.h"
#include "SimDevice.h"

#include <QApplication>
#include <QQueue>
#include <QTabWidget>

#include <cstdlib>
#include <cstring>

using __ktq_module::CKTQ_module_interface;

namespace {

// A transport whose receive hands over whatever the input says arrived.
class fuzz_link : public link_base
{
public:
    fuzz_link() : link_base(0) {}
    bool open(uint8_t) override { closed = 0; return true; }
    bool close() override { closed = 1; return true; }
    QStringList list_devices() override { return {}; }
    void configure(const void*, uint8_t) override {}
    bool send(const uint8_t* packet, uint8_t length) override
    {
        last_sent = QByteArray(reinterpret_cast<const char*>(packet), length);
        return true;
    }
    uint8_t receive(uint8_t* buffer) override
    {
        // A real transport writes only what arrived; the rest of the buffer
        // keeps the earlier packet.
        const int n = next.size() > 255 ? 255 : next.size();
        std::memcpy(buffer, next.constData(), size_t(n));
        next.clear();
        return uint8_t(n);
    }
    int max_packet() const override { return 249; }

    QByteArray last_sent;
    QByteArray next;
};

QApplication* app()
{
    static int argc = 1;
    static char name[] = "fuzz_receive_path";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return a;
}

uint16_t pick_device_type(fuzz_input& in)
{
    switch (in.byte() % 4) {
    case 0: return 740;
    case 1: return 2320;
    case 2: return 371;
    default: return in.u16();
    }
}

uint32_t pick_custom_id(fuzz_input& in)
{
    switch (in.byte() % 4) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 32041;
    default: return in.u32();
    }
}

// A type word: a kind 0-15 mostly, any kind now and then, and a version.
uint16_t pick_type(fuzz_input& in)
{
    const uint8_t k = in.byte();
    const uint8_t kind = k & 0x80 ? in.byte() : uint8_t(k % 16);
    return uint16_t(kind | (uint16_t(in.byte()) << 8));
}

void drain_log()
{
    log_entry e;
    while (system_log.take(e)) {
    }
}

// What the main window's tick does with the device and the shown page.
struct rig
{
    QTabWidget tabs;
    device_record device;
    link_context link;
    fuzz_link transport;
    SimDevice sim;

    rig()
    {
        link.device = &device;
        link.transport = &transport;
        link.reset_tx();
        link.rx_packet.init(link.rx_buffer, sizeof(link.rx_buffer), false);
        transport.open(0);
        link.connection_state = CONNECTION_NONE;
        link.skip_receive = 1;
    }
    ~rig()
    {
        device.clear_modules();
        drain_log();
    }

    void tick()
    {
        run_exchange(link, device);
        if (device.current_module < device.modules.size() && device.modules[device.current_module])
            device.modules[device.current_module]->refresh_view();
        drain_log();
    }
    // As the main window's page-change slot.
    void show_page(int i)
    {
        if (tabs.count() == 0)
            return;
        tabs.setCurrentIndex(i % tabs.count());
        auto* page = dynamic_cast<CKTQ_module_interface*>(tabs.currentWidget());
        if (page && page->get_index() < device.modules.size())
            device.current_module = page->get_index();
    }
};

constexpr int kDiscoveryTicks = 600;
constexpr int kReplyTicks = 256;

} // namespace

std::vector<std::string> ktq_fuzz_seeds()
{
    // [device type][module count][per module: type, submodules, custom id][ticks]
    std::vector<std::string> seeds;
    for (int kind = 0; kind < 16; ++kind) {
        std::string s;
        auto add = [&](std::initializer_list<int> b) {
            for (int v : b)
                s += char(v);
        };
        add({2, 0});                           // device type 371, no serial
        add({2});                              // three modules: system, the kind, math
        add({0, 0, 0, 0});                     // system: kind, version, no submodules, custom id 1
        add({kind, 10, 2, kind, 0, 3, 1});     // the kind with two submodules
        add({kind % 4});                       // custom id 1, 2, 32041 or the next four bytes
        if (kind % 4 == 3)
            add({0x39, 0x30, 0, 0});
        add({12, 10, 0, 0});                   // math
        add({kind});                           // page
        for (int t = 0; t < 40; ++t)
            add({t % 5 == 4 ? 3 : 0, 0, 0});   // device answers, now and then altered
        seeds.push_back(s);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    app();
    fuzz_input in(data, size);
    rig r;
    r.sim.device_type = pick_device_type(in);
    r.sim.serial = QByteArray::fromStdString(in.bytes(in.byte() % 16));
    const int count = 1 + in.byte() % 6;
    for (int m = 0; m < count; ++m) {
        const uint16_t type = pick_type(in);
        QVector<uint16_t> subs;
        const int n = in.byte() % 4;
        for (int s = 0; s < n; ++s)
            subs.append(pick_type(in));
        r.sim.add_module(type, subs, pick_custom_id(in));
    }
    const uint8_t page = in.byte();

    auto* discovery = new Cdevice_invetigator(&r.link, &r.tabs, r.device.user_data);
    r.device.insert_module(discovery);
    discovery->start();
    for (int t = 0; t < kDiscoveryTicks && discovery->step != 0; ++t) {
        r.tick();
        r.transport.next = r.sim.handle_packet(r.transport.last_sent);
    }
    r.show_page(page);

    // Each tick: the device's answer, bytes of the input, nothing, or the
    // answer with one byte altered; now and then another page is shown.
    for (int t = 0; t < kReplyTicks && !in.empty(); ++t) {
        const uint8_t c = in.byte();
        r.tick();
        const QByteArray answer = r.sim.handle_packet(r.transport.last_sent);
        switch (c & 3) {
        case 0: r.transport.next = answer; break;
        case 1: r.transport.next = QByteArray::fromStdString(in.bytes(in.byte())); break;
        case 2: r.transport.next.clear(); break;
        default: {
            QByteArray altered = answer;
            const uint8_t at = in.byte();
            const uint8_t value = in.byte();
            if (!altered.isEmpty())
                altered[at % altered.size()] = char(value);
            r.transport.next = altered;
            break;
        }
        }
        if (c & 0x80)
            r.show_page(in.byte());
    }
    r.tick();
    return 0;
}
