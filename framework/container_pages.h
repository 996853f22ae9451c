#pragma once
#include "framework/CKTQ_module_base.h"

class QComboBox;
class QStackedWidget;
class QWidget;

// The part every container window (sensor, RS-485, Ethernet, radio,
// positioner) has in common: a selector row per submodule, a stack page per
// submodule window, the active submodule's page found by its widget (a
// placeholder has a row but no page), and the mode button.
//
// A container window holds one, attaches its selector and stack after
// setupUi, and forwards add_submodule to add().
class container_pages
{
public:
    explicit container_pages(__ktq_module::CKTQ_module_base* module) : module(module) {}

    void attach(QComboBox* selector, QStackedWidget* stack);

    // The submodule's name as a new last row, the base's append, and for a
    // submodule window a new last page (the stack then owns it).
    void add(__ktq_submodule::CKTQ_submodule_interface* s);

    // The page of submodule i; null for a placeholder or beyond the list.
    QWidget* page_of(int i) const;

    // The active submodule (mode below the count), or null. When it has a
    // page, that page becomes the current one; otherwise the page stays.
    __ktq_submodule::CKTQ_submodule_interface* show_active();

    // The mode button: set_mode of the selected row; with no row selected
    // nothing is sent.
    void request_mode();

private:
    __ktq_module::CKTQ_module_base* module;
    QComboBox* selector = nullptr;
    QStackedWidget* stack = nullptr;
};
