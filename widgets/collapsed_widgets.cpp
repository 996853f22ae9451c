#include "widgets/collapsed_widgets.h"

#include <QWidget>

namespace collapsed_widgets {

namespace {
bool is_collapsed(const QWidget* w)
{
    return w->maximumWidth() == 0 || w->maximumHeight() == 0;
}

void unfocusable(QWidget* w)
{
    if (w->hasFocus())
        w->clearFocus();
    w->setFocusPolicy(Qt::NoFocus);
}

// Windows of their own (a combo box's list) are not part of the form.
void walk(QWidget* w, bool inside_collapsed)
{
    inside_collapsed = inside_collapsed || is_collapsed(w);
    if (inside_collapsed)
        unfocusable(w);
    for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isWindow())
            walk(child, inside_collapsed);
}
} // namespace

void take_no_focus(QWidget* root)
{
    if (root)
        walk(root, false);
}

} // namespace collapsed_widgets
