#pragma once
#include "framework/CKTQ_module_base.h"

#include <QPointer>

class QComboBox;
class QObject;
class QSize;
class QStackedWidget;
class QWidget;

// The part every container window (sensor, RS-485, Ethernet, radio,
// positioner) has in common: a selector row per submodule, a stack page per
// submodule window, the active submodule's page found by its widget (a
// placeholder has a row but no page), and the mode button.
//
// Only the active submodule's page is ever enabled, so no page writes into a
// submodule other than the one the device runs: with no page for the active
// submodule (a placeholder, a mode beyond the rows, the mode not known yet)
// the stack shows nothing. The stack grows to the largest page it holds.
//
// A container window holds one, attaches its selector and stack after
// setupUi, and forwards add_submodule to add().
class container_pages
{
public:
    explicit container_pages(__ktq_module::CKTQ_module_base* module) : module(module) {}
    ~container_pages();
    container_pages(const container_pages&) = delete;
    container_pages& operator=(const container_pages&) = delete;

    void attach(QComboBox* selector, QStackedWidget* stack);

    // The submodule's name as a new last row, the base's append, and for a
    // submodule window a new last page (the stack then owns it). The stack,
    // and what holds it up to the module's window, grow to take the page at
    // its form size (never shrink).
    void add(__ktq_submodule::CKTQ_submodule_interface* s);

    // The page of submodule i; null for a placeholder or beyond the list.
    QWidget* page_of(int i) const;

    // The active submodule (mode below the count), or null. Its page, when it
    // has one and the mode is known, becomes the current one and the only
    // enabled one; otherwise the current page is hidden and disabled. The
    // same happens whenever the stack comes into view.
    __ktq_submodule::CKTQ_submodule_interface* show_active();

    // The mode button: set_mode of the selected row; with no row selected
    // nothing is sent.
    void request_mode();

private:
    void show_page_of_active();
    void grow_area(QSize need);

    __ktq_module::CKTQ_module_base* module;
    QComboBox* selector = nullptr;
    QStackedWidget* stack = nullptr;
    QPointer<QObject> watcher;
};
