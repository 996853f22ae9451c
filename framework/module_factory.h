#pragma once
#include "framework/CKTQ_module_interface.h"
#include "framework/CKTQ_submodule_interface.h"
#include "framework/device_identity.h"

#include <QMap>
#include <functional>

class QWidget;
struct link_context;

// Which class each module and submodule kind gets. A kind with a window
// registers its constructor in one of the tables below (module_factory.cpp
// fills them); kinds without an entry get placeholders.
namespace module_factory {

struct module_args
{
    QWidget* parent = nullptr;       // the module tab widget
    uint16_t type = 0;               // type word: kind in the low byte
    link_context* link = nullptr;
    uint8_t index = 0;
    void* user_data = nullptr;
    const device_identity* identity = nullptr;   // read by the system window only
};

struct submodule_args
{
    uint16_t type = 0;
    link_context* link = nullptr;
    uint8_t parent_index = 0;        // a submodule's records carry its module's index
    void* user_data = nullptr;
};

using module_maker = std::function<__ktq_module::CKTQ_module_interface*(const module_args&)>;
using submodule_maker =
    std::function<__ktq_submodule::CKTQ_submodule_interface*(const submodule_args&)>;

// One table per selector.
QMap<uint8_t, module_maker>& module_windows();          // by module kind (not 11, 13)
QMap<uint16_t, module_maker>& panel_windows();          // kind 11, by device type
QMap<uint32_t, module_maker>& custom_windows();         // kind 13, by custom id
QMap<uint8_t, QMap<uint8_t, submodule_maker>>& submodule_windows();  // module kind -> submodule kind

// The usual makers: a window taking (parent, type, link, index, user data),
// a submodule window taking (no parent, type, link, parent index, user data).
template <class W>
__ktq_module::CKTQ_module_interface* make_window(const module_args& a)
{
    return new W(a.parent, a.type, a.link, a.index, a.user_data);
}

template <class W>
__ktq_submodule::CKTQ_submodule_interface* make_submodule_window(const submodule_args& a)
{
    return new W(nullptr, a.type, a.link, a.parent_index, a.user_data);
}

// What a module kind does with the submodules the device reports.
enum class submodule_rule {
    none,           // read, but no objects
    placeholders,   // a placeholder for each
    by_kind,        // a container window: submodule_windows(), placeholders for kinds not
                    // there; a container without a window gets placeholders
};

struct made_module
{
    __ktq_module::CKTQ_module_interface* module = nullptr;
    submodule_rule submodules = submodule_rule::none;
};

// Never fails: whatever is not in the tables is a placeholder.
made_module make_module(const module_args& a, uint16_t device_type, uint32_t custom_id);
__ktq_submodule::CKTQ_submodule_interface* make_submodule(uint8_t module_kind,
                                                          const submodule_args& a);

} // namespace module_factory
