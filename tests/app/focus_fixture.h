#pragma once
// The main window on the whole simulated device (one module of every kind),
// shown and active, the test running every tick; and what the focus tests
// ask of a widget.
#include "app_fixture.h"
#include "framework/CKTQ_module_interface.h"
#include "full_device.h"
#include "widgets/page_area.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

namespace focus_checks {

inline QString describe(const QWidget* w)
{
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

inline bool can_take_tab(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled();
}

// A box the operator types into or chooses from.
inline bool is_editor(const QWidget* w)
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
    return false;
}

// w is an editor of page, and the first of them in the Tab order: Shift+Tab
// from it meets no editor before it leaves the page.
inline bool is_first_editor(QWidget* w, QWidget* page)
{
    if (!is_editor(w) || !page->isAncestorOf(w))
        return false;
    bool first = true;
    for (int i = 0; i < 300; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* before = QApplication::focusWidget();
        if (!before || !page->isAncestorOf(before) || before == w)
            break;
        first = first && !is_editor(before);
    }
    w->setFocus(Qt::TabFocusReason);
    return first;
}

} // namespace focus_checks

using namespace focus_checks;

// The main window connected to the whole device, shown and active; the test
// runs every tick.
struct focus_fixture
{
    SimDevice sim;
    MainWindow w;
    QTabWidget* tabs = nullptr;

    focus_fixture()
    {
        stop_timer(w);
        install(w, new StubLink)->sim = &sim;
        build_full_device(sim);
        tabs = widget<QTabWidget>(w, "CtrlSwitch_TabBx");
        w.show();
        w.activateWindow();
    }
    bool bring_up()
    {
        if (!QTest::qWaitForWindowActive(&w))
            return false;
        button(w, "Connection_Dis_Connect_Btn")->click();
        return bring_up_pages();
    }
    // Connected: until discovery has made every page.
    bool bring_up_pages()
    {
        for (int i = 0; i < 3000 && log_count(w, QStringLiteral("Структура устройства определена")) == 0; ++i)
            w.screen_update();
        ticks(10);
        return tabs->count() == sim.modules.size()
            && button(w, "Connection_Dis_Connect_Btn")->text() == QStringLiteral("Отключить");
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            w.screen_update();
            QApplication::processEvents();
        }
    }
    QWidget* disconnect_button() { return button(w, "Connection_Dis_Connect_Btn"); }
    // The module index of the page at tab.
    int module_of(int tab)
    {
        auto* m = dynamic_cast<__ktq_module::CKTQ_module_interface*>(page_area::page_in(tabs->widget(tab)));
        return m ? m->get_index() : -1;
    }
    int interval() { return w.get_link()->timer->interval(); }
};
