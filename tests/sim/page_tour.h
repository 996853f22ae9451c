#pragma once
// Every page and sub-page of a discovered device, one after another, as the
// operator opens them: each module page, each page of its stacks, and for a
// container each submodule's page with the device switched to that
// submodule. Used by the layout check and the page pictures.
#include "module_rig.h"
#include "app/MainWindow.h"
#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_submodule_interface.h"
#include "widgets/page_area.h"

#include <QApplication>
#include <QComboBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

#include <functional>

namespace page_tour {

// Where the tour stands: the module page, and a name for what it shows
// (the window's class, then the stack page or the submodule's window).
struct stop
{
    int tab = 0;
    QWidget* page = nullptr;
    QString module_name;
    QString state;
};

// The main window at its default size, shown: it sets the program's font and
// gives its page area the size a module page gets. That size.
inline QSize default_page_area()
{
    MainWindow w;
    w.get_link()->timer->stop();
    w.show();
    QApplication::processEvents();
    return w.findChild<QTabWidget*>(QStringLiteral("CtrlSwitch_TabBx"))->size();
}

// The rig's tab widget as the main window's: its size, shown.
inline void show_like_main_window(module_rig& r, const QSize& area)
{
    r.tabs.resize(area);
    r.tabs.show();
    QApplication::processEvents();
}

inline bool is_submodule_page(const QWidget* w)
{
    return dynamic_cast<const __ktq_submodule::CKTQ_submodule_interface*>(w) != nullptr;
}

// The stack of a container: its pages are submodule windows.
inline bool holds_submodules(const QStackedWidget* s)
{
    for (int i = 0; i < s->count(); ++i)
        if (is_submodule_page(s->widget(i)))
            return true;
    return false;
}

// The submodule window w lies in (w itself included) below top, or null.
inline QWidget* submodule_page_of(QWidget* w, const QWidget* top)
{
    for (; w && w != top; w = w->parentWidget())
        if (is_submodule_page(w))
            return w;
    return nullptr;
}

// Every stack that holds w, up to top, shows the page that holds w.
inline void reveal(QWidget* w, const QWidget* top)
{
    for (QWidget* c = w; c && c != top; c = c->parentWidget())
        if (auto* s = qobject_cast<QStackedWidget*>(c->parentWidget()))
            if (s->currentWidget() != c && !holds_submodules(s))
                s->setCurrentWidget(c);
}

inline void settle()
{
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
}

// The selector a page switches a stack from in its refresh: as many rows as
// the stack has pages, on the row of the page the refresh chose, the name
// closest to the stack's.
inline QComboBox* selector_of(QStackedWidget* s, QWidget* top)
{
    QComboBox* best = nullptr;
    int best_common = -1;
    for (QComboBox* c : top->findChildren<QComboBox*>()) {
        if (c->count() != s->count() || c->currentIndex() != s->currentIndex())
            continue;
        int common = 0;
        const QString a = c->objectName(), b = s->objectName();
        while (common < a.size() && common < b.size() && a[common] == b[common])
            ++common;
        if (common > best_common) {
            best = c;
            best_common = common;
        }
    }
    return best;
}

// Shows w: every stack above it on the page holding it, with the tick
// running. A stack its page switches back from a selector is switched
// through that selector, so the page refreshes what it shows.
inline void show_widget(module_rig& r, QWidget* w, QWidget* top)
{
    reveal(w, top);
    r.ticks(2);
    bool selected = false;
    for (QWidget* c = w; c && c != top; c = c->parentWidget()) {
        auto* s = qobject_cast<QStackedWidget*>(c->parentWidget());
        if (!s || holds_submodules(s) || s->currentWidget() == c)
            continue;
        if (QComboBox* sel = selector_of(s, top)) {
            sel->setCurrentIndex(s->indexOf(c));
            selected = true;
        }
    }
    if (selected)
        r.ticks(2);
    reveal(w, top);
    settle();
}

// The stacks of top that are not a container's and lie in no submodule window
// other than within (null: in none).
inline QList<QStackedWidget*> own_stacks(QWidget* top, const QWidget* within)
{
    QList<QStackedWidget*> out;
    for (QStackedWidget* s : top->findChildren<QStackedWidget*>())
        if (!holds_submodules(s) && submodule_page_of(s, top) == within)
            out << s;
    return out;
}

inline QString state_name(QWidget* top, const QString& extra = QString())
{
    const QString base = QString::fromLatin1(top->metaObject()->className());
    return extra.isEmpty() ? base : base + QLatin1Char(' ') + extra;
}

// Shows every page and sub-page of tab `tab` in turn and calls at() on each.
// The rig's tab widget must be shown.
inline void visit(module_rig& r, int tab, const std::function<void(const stop&)>& at)
{
    QWidget* top = page_area::page_in(r.tabs.widget(tab));
    auto* m = dynamic_cast<__ktq_module::CKTQ_module_interface*>(top);
    if (!top || !m)
        return;
    r.tabs.setCurrentIndex(tab);
    // Long enough for what a page fetches once it is shown (the math page's
    // parameters and paced settings read, every telemetry channel's value).
    r.ticks(30);
    settle();
    stop s{tab, top, m->get_name(), state_name(top)};
    at(s);

    auto stacks_of = [&](const QWidget* within, const QString& prefix) {
        for (QStackedWidget* st : own_stacks(top, within)) {
            for (int i = 0; i < st->count(); ++i) {
                show_widget(r, st->widget(i), top);
                s.state = state_name(top, prefix + st->objectName() + QLatin1Char(' ') + QString::number(i));
                at(s);
            }
        }
    };
    stacks_of(nullptr, QString());

    auto* container = dynamic_cast<__ktq_module::CKTQ_module_base*>(m);
    if (!container)
        return;
    const int index = m->get_index();
    const uint8_t device_mode = r.sim.modules[index].mode;
    for (int k = 0; k < container->submodules.size(); ++k) {
        auto* page = dynamic_cast<QWidget*>(container->submodules[k]);
        if (!page || index >= r.sim.modules.size())
            continue;
        r.sim.modules[index].mode = uint8_t(k);
        for (int t = 0; t < 20 && (container->mode != k || !container->mode_known); ++t)
            r.tick();
        show_widget(r, page->parentWidget(), top);
        const QString prefix = QString::fromLatin1(page->metaObject()->className()) + QLatin1Char(' ');
        s.state = state_name(top, prefix.trimmed());
        at(s);
        stacks_of(page, prefix);
    }
    r.sim.modules[index].mode = device_mode;
    r.ticks(3);
}

} // namespace page_tour
