#include "framework/device_record.h"
#include "framework/CKTQ_module_interface.h"
#include "framework/page_area.h"

void device_record::insert_module(__ktq_module::CKTQ_module_interface* m)
{
    if (modules.isEmpty())
        modules.append(m);
    else
        modules.insert(modules.size() - 1, m);
}

void device_record::clear_modules()
{
    while (!modules.isEmpty()) {
        page_area::delete_module(modules.takeLast());
    }
    settings_stale.clear();
}

void device_record::settings_lost_all()
{
    settings_stale.fill(false, modules.size());
    for (int i = 0; i < modules.size(); ++i) {
        if (!modules[i])
            continue;
        if (i == 0 || i == current_module)
            modules[i]->settings_lost();
        else
            settings_stale[i] = true;
    }
}

void device_record::take_lost_settings(int i)
{
    if (i < 0 || i >= settings_stale.size() || !settings_stale[i])
        return;
    settings_stale[i] = false;
    if (auto* m = module_at(i))
        m->settings_lost();
}
