#include "widgets/page_area.h"
#include "framework/CKTQ_module_interface.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>

namespace {

// Drawn over the area while it holds the focus: the page under it gets no
// focus frame of its own, and the area's viewport covers the area whole.
class focus_frame_view : public QWidget
{
public:
    explicit focus_frame_view(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        constexpr int width = 2;
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Highlight), width));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));
    }
};

bool can_take_tab(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled();
}

} // namespace

page_area::page_area(QWidget* page, QWidget* parent)
    : QScrollArea(parent), focus_frame(new focus_frame_view(this))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // A scroll area takes Tab by default, and with no frame nothing would
    // show that it has the focus.
    setFocusPolicy(Qt::NoFocus);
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

bool page_area::is_editor(const QWidget* w)
{
    if (!w)
        return false;
    if (qobject_cast<const QComboBox*>(w))
        return true;
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w))
        return !s->isReadOnly();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return !e->isReadOnly();
    if (auto* t = qobject_cast<const QTextEdit*>(w))
        return !t->isReadOnly();
    if (auto* t = qobject_cast<const QPlainTextEdit*>(w))
        return !t->isReadOnly();
    return false;
}

bool page_area::focus_page(QWidget* tab)
{
    QWidget* page = page_in(tab);
    if (!page)
        return false;
    // The Tab order is the window's focus chain: the page's first editor is
    // the first of its own editors after it. A spin box's line edit comes
    // after its box, which is found first.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain())
        if (page->isAncestorOf(w) && can_take_tab(w) && is_editor(w)) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    // Space or Return on a button would act on the device: the page holds
    // the focus itself, and the area shows it.
    if (tab->isEnabled())
        tab->setFocus(Qt::TabFocusReason);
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

void page_area::focusInEvent(QFocusEvent* e)
{
    QScrollArea::focusInEvent(e);
    focus_frame->setGeometry(rect());
    focus_frame->raise();
    focus_frame->show();
}

void page_area::focusOutEvent(QFocusEvent* e)
{
    QScrollArea::focusOutEvent(e);
    focus_frame->hide();
}

void page_area::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    focus_frame->setGeometry(rect());
}
