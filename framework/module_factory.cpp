/*
 * Chooses the class for each module and submodule and creates the object. make_module takes a
 * maker from the table that fits the kind, by device type for kind 11 and by custom id for kind
 * 13, and returns with the new object the rule for its submodules. make_submodule looks up the
 * module kind first, then the submodule kind. Both end in a dummy object when no maker is found or
 * the maker returns null.
 */
#include "framework/module_factory.h"
#include "framework/CKTQ_dummy.h"
#include <QWidget>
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
#include "modules/system/module_system_wnd.h"

namespace module_factory {

namespace {
// Needs a maker of its own because this window also takes the device identity. With a null
// identity it gets the default one: zero type and versions, empty serial number.
__ktq_module::CKTQ_module_interface* make_system_window(const module_args& a)
{
    const device_identity none;
    return new module_system_wnd(a.parent, a.type, a.link, a.index,
                                 a.identity ? *a.identity : none, a.user_data);
}

// Custom ids the table gives a window of their own. Such a module gets no
// submodule objects, also while its window is still a placeholder.
bool custom_id_has_window(uint32_t id)
{
    return id == 1 || id == 2 || id == 32041;
}

submodule_rule rule_for_kind(uint8_t kind)
{
    switch (kind) {
    case 0:
        return submodule_rule::placeholders;
    case 1: case 2: case 6: case 10: case 14:
        return submodule_rule::by_kind;
    case 3: case 4: case 5: case 7: case 8: case 9: case 11: case 12: case 15:
        return submodule_rule::none;
    // A kind not listed, such as 16, still gets an object for each submodule.
    default:
        return submodule_rule::placeholders;
    }
}
} // namespace

// The table is built on the first call, so it does not depend on the order in which static objects
// are initialised. It is returned by reference: an entry added by a caller is seen by every later
// make_module.
QMap<uint8_t, module_maker>& module_windows()
{
    // Kinds 1 to 10, 14 and 15 join here as their windows are written.
    static QMap<uint8_t, module_maker> table{
        {0, make_system_window},
        {8, make_window<module_telemetry_wnd>},
        {9, make_window<module_zone_wnd>},
        {12, make_window<module_math_wnd>},
        {6, make_window<module_positioner_wnd>},
        {7, make_window<module_g_code_wnd>},
    };
    return table;
}

QMap<uint16_t, module_maker>& panel_windows()
{
    static QMap<uint16_t, module_maker> table{
        {740, make_window<module_gui_dav740m_wnd>},
        {2320, make_window<module_gui_dav320_04_wnd>},
    };
    return table;
}

QMap<uint32_t, module_maker>& custom_windows()
{
    static QMap<uint32_t, module_maker> table{
        {32041, make_window<module_custom_dav320_04k_wnd>},
        {2, make_window<module_custom_dav320_04k_control_wnd>},
        {1, make_window<module_zelmarin_wnd>},
    };
    return table;
}

QMap<uint8_t, QMap<uint8_t, submodule_maker>>& submodule_windows()
{
    // Sensor (1), RS-485 (2), positioner (6), Ethernet (10) and radio (14) submodules join here.
    static QMap<uint8_t, QMap<uint8_t, submodule_maker>> table{
        {6, {{0, make_submodule_window<submodule_positioner_discrete_wnd>}}},
    };
    return table;
}

made_module make_module(const module_args& a, uint16_t device_type, uint32_t custom_id)
{
    // A type word of 0x010B has the low byte 0x0B, so it is kind 11 and takes the panel branch;
    // the high byte plays no part in the choice.
    const uint8_t kind = uint8_t(a.type & 0xFF);
    made_module made;
    module_maker maker;
    switch (kind) {
    case 11:
        // value() gives an empty maker for an unknown device type and, unlike operator[], adds no
        // entry to the table.
        maker = panel_windows().value(device_type);
        made.submodules = submodule_rule::none;
        break;
    case 13:
        maker = custom_windows().value(custom_id);
        // The || binds before the ?:, so a registered maker or a listed id is enough for none. Id
        // 5, which is in neither, gets placeholders.
        made.submodules = maker || custom_id_has_window(custom_id) ? submodule_rule::none
                                                                   : submodule_rule::placeholders;
        break;
    default:
        maker = module_windows().value(kind);
        // Only a first answer: by_kind is taken back below when the created module is no QWidget,
        // as for a kind 1 module that ends up as a dummy.
        made.submodules = rule_for_kind(kind);
        break;
    }
    if (maker)
        made.module = maker(a);
    if (!made.module)
        made.module = new __ktq_m_dummy::CKTQ_dummy(a.type, a.link, a.index, a.user_data);
    // Submodule windows are pages of their container window; a container
    // without one (a placeholder) could not own them.
    if (made.submodules == submodule_rule::by_kind && !dynamic_cast<QWidget*>(made.module))
        made.submodules = submodule_rule::placeholders;
    return made;
}

__ktq_submodule::CKTQ_submodule_interface* make_submodule(uint8_t module_kind,
                                                          const submodule_args& a)
{
    const auto kinds = submodule_windows().constFind(module_kind);
    if (kinds != submodule_windows().constEnd()) {
        // A submodule kind without an entry yields an empty maker. For module kind 6, submodule
        // kind 0 finds its window and kind 1 goes on to the dummy.
        const submodule_maker maker = kinds->value(uint8_t(a.type & 0xFF));
        if (maker)
            if (auto* s = maker(a))
                return s;
    }
    return new __ktq_sm_dummy::CKTQ_submodule_dummy(a.type, a.link, a.parent_index, a.user_data);
}

} // namespace module_factory
