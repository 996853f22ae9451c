#include "widgets/page_area.h"
#include "framework/CKTQ_module_interface.h"

#include <QStyle>

page_area::page_area(QWidget* page, QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    if (!page->layout())
        fit_to_children(page);
    setWidget(page);
}

QWidget* page_area::page_in(QWidget* tab)
{
    if (auto* area = qobject_cast<page_area*>(tab))
        return area->widget();
    return tab;
}

QWidget* page_area::tab_of(QWidget* page)
{
    if (!page)
        return nullptr;
    // An area's widget sits in the area's viewport.
    QWidget* viewport = page->parentWidget();
    auto* area = viewport ? qobject_cast<page_area*>(viewport->parentWidget()) : nullptr;
    return area && area->widget() == page ? area : page;
}

bool page_area::focus_first_control(QWidget* page)
{
    if (!page)
        return false;
    // The Tab order is the window's focus chain: the page's first control is
    // the first of its own widgets after it.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain())
        if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    return false;
}

void page_area::fit_to_children(QWidget* page)
{
    QRect covered;
    for (QObject* o : page->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && !w->isWindow())
            covered |= w->geometry();
    }
    if (covered.isEmpty())
        return;
    const QSize need(covered.right() + 1 + page->style()->pixelMetric(QStyle::PM_LayoutRightMargin),
                     covered.bottom() + 1 + page->style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
    page->setMinimumSize(page->minimumSize().expandedTo(need));
}

void page_area::delete_module(__ktq_module::CKTQ_module_interface* m)
{
    QWidget* tab = tab_of(dynamic_cast<QWidget*>(m));
    if (tab && tab != dynamic_cast<QWidget*>(m))
        delete tab;   // the page with it
    else
        delete m;
}
