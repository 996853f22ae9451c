/*
 * Turns the type words reported by a device into window or placeholder objects. The low byte of a
 * module's type word is its kind; the kind, joined by the device type for panels or the custom id
 * for custom modules, finds a row in one static table, and the row's maker builds the window.
 * make_module returns the object together with the rule for its submodules, and the caller then
 * follows that rule, going through make_submodule when it is by_kind. Both functions end in a
 * placeholder when no window can be made.
 */
#include "discovery/module_factory.h"
#include "framework/CKTQ_dummy.h"
#include <QWidget>
#include "modules/io/module_func_remap_wnd.h"
#include "modules/io/module_io_wnd.h"
#include "modules/io/module_virtual_io_wnd.h"
#include "modules/comm/module_ethernet_wnd.h"
#include "modules/comm/module_radio_wnd.h"
#include "modules/comm/module_rs485_wnd.h"
#include "modules/comm/submodule_ethernet_modbus_rtu_wnd.h"
#include "modules/comm/submodule_ethernet_modbus_tcp_wnd.h"
#include "modules/comm/submodule_radio_sync_wnd.h"
#include "modules/comm/submodule_radio_vke_link_wnd.h"
#include "modules/comm/submodule_rs485_dav233_2_wnd.h"
#include "modules/comm/submodule_rs485_kvro_wnd.h"
#include "modules/comm/submodule_rs485_modbus_wnd.h"
#include "modules/motion/module_math_wnd.h"
#include "modules/motion/module_telemetry_wnd.h"
#include "modules/motion/module_zone_wnd.h"
#include "modules/panels/module_gui_dav320_04_wnd.h"
#include "modules/panels/module_gui_dav740m_wnd.h"
#include "modules/motion/module_positioner_wnd.h"
#include "modules/motion/submodule_positioner_discrete_wnd.h"
#include "modules/motion/module_g_code_wnd.h"
#include "modules/panels/module_custom_dav320_04k_control_wnd.h"
#include "modules/panels/module_custom_dav320_04k_wnd.h"
#include "modules/panels/module_zelmarin_wnd.h"
#include "modules/sensor/module_sensor_wnd.h"
#include "modules/sensor/module_virtual_sensor_wnd.h"
#include "modules/sensor/submodule_sensor_analog_wnd.h"
#include "modules/sensor/submodule_sensor_biss_b_wnd.h"
#include "modules/sensor/submodule_sensor_biss_c_wnd.h"
#include "modules/sensor/submodule_sensor_inc_wnd.h"
#include "modules/sensor/submodule_sensor_ssi_wnd.h"
#include "modules/system/module_system_wnd.h"

namespace module_factory {

namespace {
// make_window does not fit here, because this constructor also takes the device identity, ahead of
// the user data.
__ktq_module::CKTQ_module_interface* make_system_window(const module_args& a)
{
    // Used when the caller gave no identity, so that a null pointer is not dereferenced. It ends
    // with this call, so the window must keep a copy and no reference to it.
    const device_identity none;
    return new module_system_wnd(a.parent, a.type, a.link, a.index,
                                 a.identity ? *a.identity : none, a.user_data);
}

// Radio sync's "Установить" has the device keep all its settings as well.
__ktq_submodule::CKTQ_submodule_interface* make_radio_sync_window(const submodule_args& a)
{
    return new submodule_radio_sync_wnd(nullptr, a.type, a.link, a.parent_index, a.user_data,
                                        a.save_all_settings);
}

// The panel and custom kinds' windows are picked by a second value.
module_key key_of(module_kind kind, uint16_t device_type, uint32_t custom_id)
{
    // Device type 740 makes a panel's key {panel, 740}, and custom id 2 makes {custom, 2}. For
    // other kinds the default converts the bare kind to a key without a value, so a custom id left
    // from an earlier module has no influence.
    switch (kind) {
    case module_kind::panel: return {kind, device_type};
    case module_kind::custom: return {kind, custom_id};
    default: return kind;
    }
}

// Null when the kind has no row at all, such as kind 200. Otherwise the pointer leads into the
// static table and holds only as long as that row is not removed.
const module_row* find_row(const module_key& key)
{
    const auto& table = module_table();
    auto row = table.constFind(key);
    // Falls back to the kind's general row: {panel, 900} is not found, {panel} is. The test asks
    // whether a value is present, not whether it is nonzero, so custom id 0 falls back too. A key
    // without a value has already been looked up as the bare kind.
    if (row == table.constEnd() && key.value)
        row = table.constFind(module_key(key.kind));
    return row == table.constEnd() ? nullptr : &*row;
}
} // namespace

// The table is built at the first call and shared from then on. The reference is not const, so a
// row changed through it affects later lookups.
QMap<module_key, module_row>& module_table()
{
    using k = module_kind;
    using rule = submodule_rule;
    // Each entry is a key, then the maker, the submodule rule and the windows by submodule kind. A
    // null maker gives a placeholder but keeps the rule: an unlisted panel gets no submodule
    // objects, an unlisted custom id gets placeholders.
    static QMap<module_key, module_row> table{
        {{k::system}, {make_system_window, rule::placeholders}},
        {{k::sensor}, {make_window<module_sensor_wnd>, rule::by_kind,
                       {{0, make_submodule_window<submodule_sensor_inc_wnd>},
                        {1, make_submodule_window<submodule_sensor_ssi_wnd>},
                        {2, make_submodule_window<submodule_sensor_biss_c_wnd>},
                        {3, make_submodule_window<submodule_sensor_analog_wnd>},
                        {4, make_submodule_window<submodule_sensor_biss_b_wnd>}}}},
        {{k::rs485}, {make_window<module_rs485_wnd>, rule::by_kind,
                      {{0, make_submodule_window<submodule_rs485_modbus_wnd>},
                       {1, make_submodule_window<submodule_rs485_kvro_wnd>},
                       {2, make_submodule_window<submodule_rs485_dav233_2_wnd>}}}},
        {{k::io}, {make_window<module_io_wnd>, rule::none}},
        {{k::virtual_io}, {make_window<module_virtual_io_wnd>, rule::none}},
        {{k::func_remap}, {make_window<module_func_remap_wnd>, rule::none}},
        {{k::positioner}, {make_window<module_positioner_wnd>, rule::by_kind,
                           {{0, make_submodule_window<submodule_positioner_discrete_wnd>}}}},
        {{k::g_code}, {make_window<module_g_code_wnd>, rule::none}},
        {{k::telemetry}, {make_window<module_telemetry_wnd>, rule::none}},
        {{k::zone}, {make_window<module_zone_wnd>, rule::none}},
        {{k::ethernet}, {make_window<module_ethernet_wnd>, rule::by_kind,
                         {{0, make_submodule_window<submodule_ethernet_modbus_rtu_wnd>},
                          {1, make_submodule_window<submodule_ethernet_modbus_tcp_wnd>}}}},
        {{k::panel, 740}, {make_window<module_gui_dav740m_wnd>, rule::none}},
        {{k::panel, 2320}, {make_window<module_gui_dav320_04_wnd>, rule::none}},
        {{k::panel}, {nullptr, rule::none}},   // another device type
        {{k::math}, {make_window<module_math_wnd>, rule::none}},
        {{k::custom, 1}, {make_window<module_zelmarin_wnd>, rule::none}},
        {{k::custom, 2}, {make_window<module_custom_dav320_04k_control_wnd>, rule::none}},
        {{k::custom, 32041}, {make_window<module_custom_dav320_04k_wnd>, rule::none}},
        {{k::custom}, {nullptr, rule::placeholders}},   // another custom id
        {{k::radio}, {make_window<module_radio_wnd>, rule::by_kind,
                      {{0, make_radio_sync_window},
                       {1, make_submodule_window<submodule_radio_vke_link_wnd>}}}},
        {{k::virtual_sensor}, {make_window<module_virtual_sensor_wnd>, rule::none}},
    };
    return table;
}

made_module make_module(const module_args& a, uint16_t device_type, uint32_t custom_id)
{
    // Only the low byte counts: type 0x0103 is kind 3, io.
    const module_kind kind = kind_of(a.type);
    made_module made;
    made.submodules = submodule_rule::placeholders;
    if (const module_row* row = find_row(key_of(kind, device_type, custom_id))) {
        made.submodules = row->submodules;
        if (row->maker)
            made.module = row->maker(a);
    }
    // Reached without a row, with a row that has no maker, or when a maker returned null. The
    // submodule rule chosen above stays as it is.
    if (!made.module)
        made.module = new __ktq_m_dummy::CKTQ_dummy(a.type, a.link, a.index, a.user_data);
    // Submodule windows are pages of their container window; a container
    // without one (a placeholder) could not own them.
    if (made.submodules == submodule_rule::by_kind && !dynamic_cast<QWidget*>(made.module))
        made.submodules = submodule_rule::placeholders;
    return made;
}

__ktq_submodule::CKTQ_submodule_interface* make_submodule(uint8_t kind, const submodule_args& a)
{
    // The kind converts to a key without a value, so submodule windows listed in a row with a
    // device type or custom id would not be found here.
    if (const module_row* row = find_row(module_kind(kind))) {
        // For a submodule kind not in the row, value() returns an empty function, which must be
        // tested before the call. Type 0x0201 in a sensor module gives 1, the SSI window.
        const submodule_maker maker = row->submodule_windows.value(uint8_t(a.type & 0xFF));
        if (maker)
            if (auto* s = maker(a))
                return s;
    }
    // Returning a placeholder instead of null keeps the list in the device's order. The module
    // finds its active submodule by position, so a gap would shift those after it.
    return new __ktq_sm_dummy::CKTQ_submodule_dummy(a.type, a.link, a.parent_index, a.user_data);
}

} // namespace module_factory
