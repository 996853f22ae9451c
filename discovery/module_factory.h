#pragma once
#include "framework/CKTQ_module_interface.h"
#include "framework/CKTQ_submodule_interface.h"
#include "framework/device_identity.h"

#include <QMap>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>

class QWidget;
struct link_context;

// Which class each module and submodule kind gets: one table of rows, each
// with the window's maker and what becomes of the module's submodules
// (module_factory.cpp fills it). Whatever has no row gets placeholders.
namespace module_factory {

// The kinds of module the table knows: the low byte of a module's type word.
enum class module_kind : uint8_t {
    system = 0,
    sensor = 1,
    rs485 = 2,
    io = 3,
    virtual_io = 4,
    func_remap = 5,
    positioner = 6,
    g_code = 7,
    telemetry = 8,
    zone = 9,
    ethernet = 10,
    panel = 11,            // the window is picked by the device type
    math = 12,
    custom = 13,           // the window is picked by the custom id
    radio = 14,
    virtual_sensor = 15,
};

inline module_kind kind_of(uint16_t type)
{
    return module_kind(type & 0xFF);
}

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
    // Has the device keep all its settings; for the pages whose settings it
    // keeps only so. Empty: nothing to call.
    std::function<void()> save_all_settings;
};

using module_maker = std::function<__ktq_module::CKTQ_module_interface*(const module_args&)>;
using submodule_maker =
    std::function<__ktq_submodule::CKTQ_submodule_interface*(const submodule_args&)>;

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
    by_kind,        // a container window: the row's submodule windows, placeholders for
                    // kinds not there; a container without a window gets placeholders
};

// A row of the table. A row without a maker stands for a kind that is known
// but has no window: a placeholder, its submodules as the row says.
struct module_row
{
    module_row(module_maker maker = {}, submodule_rule submodules = submodule_rule::placeholders,
               QMap<uint8_t, submodule_maker> submodule_windows = {})
        : maker(std::move(maker)), submodules(submodules),
          submodule_windows(std::move(submodule_windows))
    {
    }

    module_maker maker;
    submodule_rule submodules;
    QMap<uint8_t, submodule_maker> submodule_windows;   // by submodule kind (by_kind)
};

// What a row is found by: the kind and, for the panel and custom kinds, the
// device type or custom id. A row of one of those kinds without a value
// covers every value that has no row of its own.
struct module_key
{
    module_key(module_kind kind) : kind(kind) {}
    module_key(module_kind kind, uint32_t value) : kind(kind), value(value) {}

    module_kind kind;
    std::optional<uint32_t> value;

    bool operator<(const module_key& o) const
    {
        return std::tie(kind, value) < std::tie(o.kind, o.value);
    }
};

QMap<module_key, module_row>& module_table();

struct made_module
{
    __ktq_module::CKTQ_module_interface* module = nullptr;
    submodule_rule submodules = submodule_rule::none;
};

// Never fails: whatever is not in the table is a placeholder.
made_module make_module(const module_args& a, uint16_t device_type, uint32_t custom_id);
// kind: the low byte of the module's type word.
__ktq_submodule::CKTQ_submodule_interface* make_submodule(uint8_t kind, const submodule_args& a);

} // namespace module_factory
