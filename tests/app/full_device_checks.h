#pragma once
// What the whole-device tests ask of a module (has it loaded) and of the
// device (what discovery made of it).
#include "module_rig.h"
#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_submodule_base.h"

namespace full_device_checks {
// Loaded: a module that fetches settings has them, and so has its active submodule.
inline bool loaded(const module_rig& r, int i)
{
    auto* m = dynamic_cast<__ktq_module::CKTQ_module_base*>(r.module(i));
    if (!m || m->state != 0)
        return false;
    const bool fetches = r.sim.count_requests(uint8_t(i), 7) > 0;
    if (fetches && m->settings_fetch.needed)
        return false;
    if (auto* s = dynamic_cast<__ktq_submodule::CKTQ_submodule_base*>(m->active_submodule()))
        return !s->settings_fetch.needed;
    return fetches || !m->settings_fetch.needed || m->submodules.isEmpty();
}

// Ticks until module i has loaded, at most `limit` ticks; whether it did.
inline bool tick_until_loaded(module_rig& r, int i, int limit)
{
    return r.tick_until([&r, i] { return loaded(r, i); }, limit);
}

inline QString not_loaded(const module_rig& r, int i)
{
    return QStringLiteral("module %1 (%2) did not load").arg(i).arg(r.module(i)->get_name());
}

inline int module_count(const module_rig& r) { return r.device.modules.size() - 1; }   // discovery last

// What discovery made: one line a module, its kind, name and submodules.
inline QStringList structure(const module_rig& r)
{
    QStringList out;
    for (int i = 0; i < module_count(r); ++i) {
        auto* m = r.module(i);
        QString line = QStringLiteral("%1 %2 %3:").arg(i).arg(m->get_type(), 4, 16, QLatin1Char('0')).arg(m->get_name());
        for (int s = 0; s < m->get_submodule_count(); ++s)
            line += QStringLiteral(" %1").arg(m->get_submodule_type(uint8_t(s)));
        out << line;
    }
    return out;
}

} // namespace full_device_checks

using namespace full_device_checks;
