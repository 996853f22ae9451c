/*
 * Keeps selector rows, the module's submodule list and the stack pages in step, so that a row
 * number is also a submodule index and a mode.
 */
#include "framework/container_pages.h"

#include <QComboBox>
#include <QStackedWidget>

void container_pages::attach(QComboBox* sel, QStackedWidget* st)
{
    selector = sel;
    stack = st;
}

void container_pages::add(__ktq_submodule::CKTQ_submodule_interface* s)
{
    if (!s)
        return;
    if (selector)
        selector->addItem(s->get_name());
    // Qualified to bypass the window's override, which forwards here and would recurse.
    module->__ktq_module::CKTQ_module_base::add_submodule(s);
    if (auto* page = dynamic_cast<QWidget*>(s)) {
        if (stack)
            stack->addWidget(page);
    }
}

QWidget* container_pages::page_of(int i) const
{
    if (i < 0 || i >= module->submodules.size() || !stack)
        return nullptr;
    auto* page = dynamic_cast<QWidget*>(module->submodules[i]);
    // Looked up by widget because placeholders shift the numbering: with a window, a placeholder
    // and a window, submodule 2 is stack page 1.
    return page && stack->indexOf(page) >= 0 ? page : nullptr;
}

__ktq_submodule::CKTQ_submodule_interface* container_pages::show_active()
{
    const int m = module->mode;
    if (m >= module->submodules.size())
        return nullptr;
    if (QWidget* page = page_of(m)) {
        if (stack->currentWidget() != page)
            stack->setCurrentWidget(page);
    }
    return module->submodules[m];
}

void container_pages::request_mode()
{
    if (!selector)
        return;
    const int row = selector->currentIndex();
    // No selection gives -1; above 255 the cast would wrap to another mode.
    if (row < 0 || row > 255)
        return;
    module->set_mode(uint8_t(row));
}
