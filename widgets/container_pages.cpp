#include "widgets/container_pages.h"
#include "widgets/page_area.h"

#include <QComboBox>
#include <QEvent>
#include <QLayout>
#include <QStackedWidget>

#include <functional>

namespace {
// Calls back when the watched widget is shown (a tab or an outer page switched to it).
class show_watch : public QObject
{
public:
    show_watch(QObject* parent, std::function<void()> f) : QObject(parent), on_show(std::move(f)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            on_show();
        return false;
    }

private:
    std::function<void()> on_show;
};
} // namespace

container_pages::~container_pages()
{
    delete watcher;
}

void container_pages::attach(QComboBox* sel, QStackedWidget* st)
{
    selector = sel;
    stack = st;
    if (stack) {
        delete watcher;
        watcher = new show_watch(stack, [this] { show_page_of_active(); });
        stack->installEventFilter(watcher);
    }
}

void container_pages::add(__ktq_submodule::CKTQ_submodule_interface* s)
{
    if (!s)
        return;
    if (selector)
        selector->addItem(s->get_name());
    module->__ktq_module::CKTQ_module_base::add_submodule(s);
    auto* page = dynamic_cast<QWidget*>(s);
    if (!page || !stack)
        return;
    // The form's size, or more when its layout or its children need more.
    QSize need = page->size().expandedTo(page->minimumSizeHint());
    if (!page->layout()) {
        page_area::fit_to_children(page);
        need = need.expandedTo(page->minimumSize());
    }
    stack->addWidget(page);
    // Not active until the device's mode says so.
    page->setEnabled(false);
    grow_area(need);
}

void container_pages::grow_area(QSize need)
{
    // Up from the stack to the module's window: a parent with a layout takes
    // the new minimum by itself; one that places its children by hand must
    // cover the child, with the child's offset as the margin on the far
    // sides too. (The parent's own size says nothing yet: a stack page not
    // laid out still has the size of a new window.)
    auto* top = dynamic_cast<QWidget*>(module);
    QWidget* w = stack;
    while (w) {
        QWidget* p = w == top ? nullptr : w->parentWidget();
        w->setMinimumSize(w->minimumSize().expandedTo(need));
        if (!p)
            break;
        if (p->layout()) {
            p->layout()->invalidate();
            need = p->minimumSizeHint();
        } else {
            const QRect g = w->geometry();
            const int margin = qMax(0, qMin(g.x(), g.y()));
            need = QSize(g.right() + 1 + margin, g.bottom() + 1 + margin);
        }
        w = p;
    }
}

QWidget* container_pages::page_of(int i) const
{
    if (i < 0 || i >= module->submodules.size() || !stack)
        return nullptr;
    auto* page = dynamic_cast<QWidget*>(module->submodules[i]);
    return page && stack->indexOf(page) >= 0 ? page : nullptr;
}

void container_pages::show_page_of_active()
{
    if (!stack)
        return;
    QWidget* active = module->mode_known ? page_of(module->mode) : nullptr;
    for (int i = 0; i < module->submodules.size(); ++i)
        if (QWidget* page = page_of(i))
            page->setEnabled(page == active);
    if (active) {
        if (stack->currentWidget() != active)
            stack->setCurrentWidget(active);
        if (active->isHidden())
            active->show();
    } else if (QWidget* current = stack->currentWidget()) {
        // Nothing of another submodule stays on screen: the area is left empty.
        current->hide();
    }
}

__ktq_submodule::CKTQ_submodule_interface* container_pages::show_active()
{
    show_page_of_active();
    const int m = module->mode;
    return m < module->submodules.size() ? module->submodules[m] : nullptr;
}

void container_pages::request_mode()
{
    if (!selector)
        return;
    const int row = selector->currentIndex();
    if (row < 0 || row > 255)
        return;
    module->set_mode(uint8_t(row));
}
