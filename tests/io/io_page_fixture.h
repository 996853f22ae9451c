#pragma once
// What the function-remap and virtual I/O fixtures share: one page as module
// `index` of the shared rig, run until it holds the device's tables, and its
// own codes on the wire.
#include "module_rig.h"

#include <QComboBox>
#include <QStringList>
#include <QVector>

#include <functional>

template <class Window>
struct io_page_fixture
{
    module_rig r;
    Window* w = nullptr;

    // loaded: the window holds the device's records (tables or blob);
    // load_ticks: how long run_until_loaded waits unless told.
    io_page_fixture(uint8_t page_index, int max_packet, std::function<bool(const Window&)> loaded, int load_ticks)
        : r(max_packet), index(page_index), records_loaded(loaded), default_ticks(load_ticks)
    {
    }

    // Ticks until the module is on, its settings fetched and its records loaded.
    bool run_until_loaded(int max_ticks = 0)
    {
        for (int i = 0; i < (max_ticks > 0 ? max_ticks : default_ticks); ++i) {
            r.tick();
            if (w->get_state() == 0 && !w->settings_fetch.needed && records_loaded(*w))
                return true;
        }
        return false;
    }

    // The module's own codes on the wire, state and mode left out.
    QVector<int> codes() const
    {
        QVector<int> out;
        for (const auto& q : r.sim.requests)
            if (q.module == index && q.code != 3 && q.code != 5)
                out << q.code;
        return out;
    }

    // The ticks (the next one is 1) at which a request of the module with
    // this code went out, over n ticks.
    QVector<int> ask_ticks(uint8_t code, int n)
    {
        QVector<int> at;
        for (int t = 1; t <= n; ++t) {
            const int before = r.sim.count_requests(index, code);
            r.tick();
            if (r.sim.count_requests(index, code) > before)
                at << t;
        }
        return at;
    }

    // Only the module's texts, "level text" without the name.
    QStringList texts()
    {
        QStringList out;
        const QString prefix = w->get_name() + QStringLiteral(":  ");
        for (const QString& l : r.take_logs()) {
            const int at = l.indexOf(prefix);
            if (at > 0)
                out << l.left(at) + l.mid(at + prefix.size());
        }
        return out;
    }

    SimModule& dev() { return r.sim.modules[index]; }

    template <class T = QComboBox>
    T* child(const char* name) const { return module_rig::child<T>(w, name); }

private:
    uint8_t index;
    std::function<bool(const Window&)> records_loaded;
    int default_ticks;
};
