/*
 * Keeps the module list and passes on the news that settings were lost. mark_all tells module 0
 * and the current module at once and notes the news for the others in settings_stale, which runs
 * index for index with modules. take_lost_settings later hands such a note to its module, once.
 */
#include "framework/device_record.h"
#include "framework/CKTQ_module_interface.h"
#include "widgets/page_area.h"

void device_record::insert_module(__ktq_module::CKTQ_module_interface* m)
{
    // From [A, D] the insert position is 1 and the list becomes [A, m, D].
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

namespace {
void lose(__ktq_module::CKTQ_module_interface* m, device_record::staleness how)
{
    if (how == device_record::staleness::restarted)
        m->settings_lost();
    else if (how == device_record::staleness::reloaded)
        m->settings_reloaded();
}
} // namespace

void device_record::mark_all(staleness how)
{
    // Entries the resize adds start as fresh, the enum's zero value.
    settings_stale.resize(modules.size());
    for (int i = 0; i < modules.size(); ++i) {
        if (!modules[i])
            continue;
        if (i == 0 || i == current_module) {
            lose(modules[i], how);
            settings_stale[i] = staleness::fresh;
        } else if (settings_stale[i] != staleness::restarted) {
            // A restart not yet taken stays one.
            settings_stale[i] = how;
        }
    }
}

void device_record::settings_lost_all()
{
    mark_all(staleness::restarted);
}

void device_record::settings_reloaded_all()
{
    mark_all(staleness::reloaded);
}

void device_record::take_lost_settings(int i)
{
    if (i < 0 || i >= settings_stale.size() || settings_stale[i] == staleness::fresh)
        return;
    const staleness how = settings_stale[i];
    // Cleared before the module is told, so a nested call for the same i returns at the check
    // above.
    settings_stale[i] = staleness::fresh;
    if (auto* m = module_at(i))
        lose(m, how);
}
