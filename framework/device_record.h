#pragma once
#include <QVector>
#include <cstdint>

namespace __ktq_module { class CKTQ_module_interface; }

// The module list: position i holds device module i; the discovery object is
// always the last entry.
struct device_record
{
    uint8_t current_module = 0;
    // The module whose page the poll cycle last saw shown (-1: none yet).
    int shown_module = -1;
    uint8_t user_data[16] = {};   // opaque; handed to every module, read by none
    QVector<__ktq_module::CKTQ_module_interface*> modules;

    // In front of the last entry (the discovery object); appends to an empty list.
    void insert_module(__ktq_module::CKTQ_module_interface* m);
    // Deletes from the back.
    void clear_modules();
    __ktq_module::CKTQ_module_interface* module_at(int i) const
    {
        return i >= 0 && i < modules.size() ? modules[i] : nullptr;
    }
    // The device may have restarted: the shown module and the system module
    // fetch again now, every other module when its page is next shown.
    void settings_lost_all();
    // The device loaded its stored settings: the same, but only the settings
    // count as lost (settings_reloaded), a transfer goes on.
    void settings_reloaded_all();
    // Module i's page is shown: what it fetched before a restart or a load is fetched again.
    void take_lost_settings(int i);

    enum class staleness : uint8_t { fresh, reloaded, restarted };
    // Modules whose settings were lost while their page was not shown, and how.
    QVector<staleness> settings_stale;

private:
    void mark_all(staleness how);
};
