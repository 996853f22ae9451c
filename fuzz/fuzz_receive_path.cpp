// The receive path as the tick runs it: a device whose identity, modules and
// submodules the input chooses is discovered through the real discovery and
// factory, then the input's reply packets are fed tick by tick through
// run_exchange, with the shown page refreshed after each tick and every
// module window destroyed at the end. A module kind joins this target as
// soon as the factory makes it.
#include "fuzz/fuzz_support.h"

#include "module_rig.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>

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
    module_rig r;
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

    r.discover(kDiscoveryTicks);
    show_page(r, page);

    // From here the input says what arrives at each tick: the device's
    // answer, bytes of the input, nothing, or the answer with one byte
    // altered; now and then another page is shown.
    r.transport.sim = nullptr;
    r.transport.answers.clear();
    for (int t = 0; t < kReplyTicks && !in.empty(); ++t) {
        const uint8_t c = in.byte();
        r.tick();
        const QByteArray answer = r.sim.handle_packet(r.transport.sent.last());
        QByteArray next;
        switch (c & 3) {
        case 0: next = answer; break;
        case 1: next = QByteArray::fromStdString(in.bytes(in.byte())); break;
        case 2: break;
        default: {
            next = answer;
            const uint8_t at = in.byte();
            const uint8_t value = in.byte();
            if (!next.isEmpty())
                next[at % next.size()] = char(value);
            break;
        }
        }
        // One receive never delivers more than the 255-byte buffer.
        r.transport.answers.enqueue(next.left(255));
        if (c & 0x80)
            show_page(r, in.byte());
    }
    r.tick();
    // The module windows go with the rig.
    return 0;
}
