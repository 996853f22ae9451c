// The receive path as the tick runs it: the input's reply packets are fed
// tick by tick through run_exchange, with the shown page refreshed after each
// tick, to one of two devices:
// - the whole device, one module of every kind with every submodule (most
//   inputs: the first byte's high nibble is not 0);
// - a device whose identity, modules and submodules the input chooses,
//   discovered through the real discovery and factory, so that every kind the
//   factory makes, and every odd structure, is reached.
// Building a device's pages costs far more than feeding it, so each device
// is built once and kept (the whole device always, the last few chosen ones);
// the next input that picks it gets it back reset: a new connection, every
// module and submodule switched off with its mode and settings unknown, the
// simulated device's log emptied. What a module keeps beyond that (its
// tables, class-wide counters) goes on from input to input.
// KTQ_FUZZ_FRESH=1 builds every device anew.
#include "fuzz/fuzz_support.h"

#include "full_device.h"
#include "module_rig.h"
#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_submodule_base.h"

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include "requests/bounded_request.h"
#include <string>
#include <vector>

using __ktq_module::CKTQ_module_interface;

namespace {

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

// As the main window's page change: the tab's module becomes the current one.
void show_page(module_rig& r, int i)
{
    if (r.tabs.count() > 0)
        r.tabs.setCurrentIndex(i % r.tabs.count());
}

constexpr int kDiscoveryTicks = 600;
constexpr int kReplyTicks = 256;
constexpr size_t kKept = 64;

// The device an input chooses; key() is what tells two devices apart (the
// serial number only shows).
struct device_choice
{
    struct module
    {
        uint16_t type;
        QVector<uint16_t> subs;
        uint32_t custom_id;
    };
    uint16_t device_type = 0;
    QByteArray serial;
    QVector<module> modules;

    explicit device_choice(fuzz_input& in)
    {
        device_type = pick_device_type(in);
        serial = QByteArray::fromStdString(in.bytes(in.byte() % 16));
        const int count = 1 + in.byte() % 6;
        for (int m = 0; m < count; ++m) {
            module d;
            d.type = pick_type(in);
            const int n = in.byte() % 4;
            for (int s = 0; s < n; ++s)
                d.subs.append(pick_type(in));
            d.custom_id = pick_custom_id(in);
            modules.append(d);
        }
    }
    std::string key() const
    {
        std::string k = std::to_string(device_type);
        for (const module& m : modules) {
            k += ':' + std::to_string(m.type) + '/' + std::to_string(m.custom_id);
            for (uint16_t t : m.subs)
                k += ',' + std::to_string(t);
        }
        return k;
    }
};

struct built
{
    std::string key;
    std::unique_ptr<module_rig> rig;
};

// As after discovery on a new connection: nothing carried or logged, every
// module switched off until the device says otherwise.
void reset(module_rig& r)
{
    r.transport.sim = &r.sim;
    r.transport.answers.clear();
    r.transport.sent.clear();
    r.sim.clear_log();
    r.link.reset_tx();
    // Nothing asked on the last run is answered on this one.
    r.link.clock.restart();
    r.link.connection_state = CONNECTION_CONNECTED;
    r.link.error_series = 0;
    r.link.skip_receive = 1;
    system_log.clear();
    r.logs.clear();
    for (auto* m : r.device.modules) {
        auto* base = dynamic_cast<__ktq_module::CKTQ_module_base*>(m);
        if (!base)
            continue;
        base->state = 1;
        base->mode = 0;
        base->mode_known = 0;
        base->reset_requests();
        for (auto* sub : base->submodules)
            if (auto* sb = dynamic_cast<__ktq_submodule::CKTQ_submodule_base*>(sub))
                sb->reset_requests();
    }
}

bool fresh_devices()
{
    static const bool fresh = qEnvironmentVariableIntValue("KTQ_FUZZ_FRESH") != 0;
    return fresh;
}

module_rig& whole_device()
{
    static std::unique_ptr<module_rig> r;
    if (r && !fresh_devices()) {
        reset(*r);
        return *r;
    }
    r.reset();
    r = std::make_unique<module_rig>();
    build_full_device(r->sim);
    r->discover(kDiscoveryTicks);
    return *r;
}

// The device the input chooses: built and discovered, or kept from an
// earlier input and reset.
module_rig& device_for(const device_choice& choice)
{
    static std::vector<built> kept;
    const bool fresh = fresh_devices();
    const std::string key = choice.key();
    for (size_t i = 0; i < kept.size() && !fresh; ++i)
        if (kept[i].key == key) {
            // Most recently used last.
            std::rotate(kept.begin() + long(i), kept.begin() + long(i) + 1, kept.end());
            reset(*kept.back().rig);
            return *kept.back().rig;
        }
    if (!kept.empty() && (fresh || kept.size() >= kKept))
        kept.erase(kept.begin());

    auto r = std::make_unique<module_rig>();
    r->sim.device_type = choice.device_type;
    r->sim.serial = choice.serial;
    for (const auto& m : choice.modules)
        r->sim.add_module(m.type, m.subs, m.custom_id);
    r->discover(kDiscoveryTicks);
    kept.push_back({key, std::move(r)});
    return *kept.back().rig;
}

} // namespace

std::vector<std::string> ktq_fuzz_seeds()
{
    // [0][device type][module count][per module: type, submodules, custom id][page][ticks]
    std::vector<std::string> seeds;
    for (int kind = 0; kind < 16; ++kind) {
        std::string s;
        auto add = [&](std::initializer_list<int> b) {
            for (int v : b)
                s += char(v);
        };
        add({0});                              // a device of the input's choice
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
    // [16][page][ticks]: the whole device, every page once.
    for (int page = 0; page < 20; ++page) {
        std::string s;
        s += char(0x10);
        s += char(page);
        for (int t = 0; t < 60; ++t) {
            s += char(t % 7 == 6 ? 3 : 0);
            if (t % 7 == 6) {
                s += char(t);
                s += char(0);
            }
        }
        seeds.push_back(s);
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    app();
    if (size == 0)
        return 0;
    fuzz_input rest(data, size);
    const bool chosen = (rest.byte() & 0xF0) == 0;
    module_rig& r = chosen ? device_for(device_choice(rest)) : whole_device();
    const uint8_t page = rest.byte();
    show_page(r, page);

    // From here the input says what arrives at each tick: the device's
    // answer, bytes of the input, nothing, or the answer with one byte
    // altered; now and then another page is shown.
    r.transport.sim = nullptr;
    r.transport.answers.clear();
    for (int t = 0; t < kReplyTicks && !rest.empty(); ++t) {
        const uint8_t c = rest.byte();
        r.tick();
        const QByteArray answer = r.sim.handle_packet(r.transport.sent.last());
        QByteArray next;
        switch (c & 3) {
        case 0: next = answer; break;
        case 1: next = QByteArray::fromStdString(rest.bytes(rest.byte())); break;
        case 2: break;
        default: {
            next = answer;
            const uint8_t at = rest.byte();
            const uint8_t value = rest.byte();
            if (!next.isEmpty())
                next[at % next.size()] = char(value);
            break;
        }
        }
        // One receive never delivers more than the 255-byte buffer.
        r.transport.answers.enqueue(next.left(255));
        if (c & 0x80)
            show_page(r, rest.byte());
    }
    r.tick();
    return 0;
}
