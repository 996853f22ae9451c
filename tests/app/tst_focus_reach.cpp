// What the keyboard reaches: a widget the form keeps at no size, or one that
// lies in such a widget, takes no focus, in the main window and on every page
// and sub-page of a device with one module of every kind; Tab walks only
// through what can be seen, and the poll interval cannot be typed into; the
// page keys change the page from anywhere in the window.
#include "focus_fixture.h"
#include "framework/CKTQ_module_interface.h"
#include "widgets/page_area.h"
#include "requests/request_codes.h"
#include "full_device.h"
#include "module_rig.h"
#include "page_tour.h"
#include "warning_guard.h"

#include <QApplication>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// w, or a widget it lies in below top, has no room at all.
bool kept_at_nothing(const QWidget* w, const QWidget* top)
{
    for (const QWidget* c = w; c && c != top; c = c->parentWidget())
        if (c->maximumWidth() == 0 || c->maximumHeight() == 0)
            return true;
    return false;
}

// Every widget below top kept at nothing that would take focus.
QStringList focus_takers(QWidget* top)
{
    QStringList out;
    for (QWidget* w : top->findChildren<QWidget*>())
        if (w->window() == top->window() && kept_at_nothing(w, top) && w->focusPolicy() != Qt::NoFocus)
            out << describe(w);
    return out;
}

// The widgets focus lands on as the operator presses Tab (or Shift+Tab) from
// start, until it is back at start or after limit presses.
QList<QWidget*> tab_round(QWidget* start, bool forward, int limit = 300)
{
    start->setFocus(Qt::TabFocusReason);
    QList<QWidget*> out;
    for (int i = 0; i < limit; ++i) {
        QWidget* f = QApplication::focusWidget();
        if (!f)
            break;
        if (forward)
            QTest::keyClick(f, Qt::Key_Tab);
        else
            QTest::keyClick(f, Qt::Key_Backtab, Qt::ShiftModifier);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == start)
            break;
        out << now;
    }
    return out;
}

QStringList collapsed_in_round(const QList<QWidget*>& round, const QWidget* top)
{
    QStringList out;
    for (const QWidget* w : round)
        if (kept_at_nothing(w, top))
            out << describe(w);
    out.removeDuplicates();
    return out;
}

// Where a tab widget of its own goes from page start of n on Ctrl+Tab (or
// Ctrl+Shift+Tab) with the focus in the page. Run while no main window is
// there: its page keys would take the key first.
int own_page_step(int n, int start, bool forward)
{
    QTabWidget tabs;
    for (int i = 0; i < n; ++i)
        tabs.addTab(new QWidget, QString());
    tabs.setCurrentIndex(start);
    if (forward)
        QTest::keyClick(tabs.currentWidget(), Qt::Key_Tab, Qt::ControlModifier);
    else
        QTest::keyClick(tabs.currentWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    return tabs.currentIndex();
}

} // namespace

class tst_focus_reach : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void main_window_collapsed_take_no_focus();
    void tab_skips_collapsed_data();
    void tab_skips_collapsed();
    void typed_interval_does_not_reach_the_timer();
    void page_navigation_keys_stay();
    void page_keys_from_anywhere_data();
    void page_keys_from_anywhere();
    void page_keys_wait_for_the_connection();
    void page_keys_before_the_first_page();
    void every_page_collapsed_take_no_focus_data();
    void every_page_collapsed_take_no_focus();
    void cleanupTestCase();

private:
    std::unique_ptr<module_rig> r;
};

void tst_focus_reach::initTestCase()
{
    install_warning_guard();
    fake_hid::reset();
    r = std::make_unique<module_rig>();
    build_full_device(r->sim);
    QVERIFY(r->discover());
    page_tour::show_like_main_window(*r, page_tour::default_page_area());
    r->tabs.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&r->tabs));
}

void tst_focus_reach::main_window_collapsed_take_no_focus()
{
    MainWindow w;
    stop_timer(w);
    const QStringList takers = focus_takers(&w);
    QVERIFY2(takers.isEmpty(), qPrintable(takers.join(QStringLiteral(", "))));
    // Among them the poll interval with its editor and the serial and
    // Ethernet settings in the collapsed stack.
    for (const char* name : {"ReqInterval_SpnBx", "Connection_Baudrate_SpnBx", "Connection_Settings_EthIP0_SpnBx",
                             "Connection_Parity_CmbBx", "Connection_UsbSel_RdBtn", "SystemLog_TxtEdt"}) {
        auto* c = widget<QWidget>(w, name);
        QVERIFY2(c->focusPolicy() == Qt::NoFocus, name);
        for (QWidget* inner : c->findChildren<QWidget*>())
            QVERIFY2(inner->focusPolicy() == Qt::NoFocus, qPrintable(describe(inner)));
    }
    // What the operator sees still takes focus.
    for (const char* name : {"Connection_DeviceList_CmbBx", "Connection_Refresh_Btn", "Connection_Dis_Connect_Btn"})
        QVERIFY2(widget<QWidget>(w, name)->focusPolicy() & Qt::TabFocus, name);
}

void tst_focus_reach::tab_skips_collapsed_data()
{
    QTest::addColumn<bool>("forward");
    QTest::newRow("Tab") << true;
    QTest::newRow("Shift+Tab") << false;
}

// With each page of the whole device shown in turn, Tab and Shift+Tab from
// "Отключить" go round without landing on anything collapsed.
void tst_focus_reach::tab_skips_collapsed()
{
    QFETCH(bool, forward);
    focus_fixture f;
    QVERIFY(f.bring_up());
    QStringList problems;
    int in_pages = 0;
    for (int i = 0; i < f.tabs->count(); ++i) {
        f.tabs->setCurrentIndex(i);
        f.ticks(5);
        const QList<QWidget*> round = tab_round(f.disconnect_button(), forward);
        for (const QString& p : collapsed_in_round(round, &f.w))
            problems << QStringLiteral("page %1 %2: %3").arg(i).arg(f.tabs->tabText(i), p);
        for (QWidget* w : round)
            in_pages += f.tabs->isAncestorOf(w) ? 1 : 0;
    }
    for (const QString& p : problems)
        qInfo().noquote() << p;
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 collapsed widgets reached, listed above").arg(problems.size())));
    // The pages' own controls are reached.
    QVERIFY(in_pages > 0);
}

void tst_focus_reach::typed_interval_does_not_reach_the_timer()
{
    focus_fixture f;
    QVERIFY(f.bring_up());
    auto* box = widget<QSpinBox>(f.w, "ReqInterval_SpnBx");
    for (int tabs = 1; tabs <= 4; ++tabs) {
        f.disconnect_button()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < tabs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClicks(focused, QStringLiteral("99"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
        f.ticks(2);
        QCOMPARE(box->value(), 10);
        QCOMPARE(f.interval(), 10);
        QVERIFY2(focused != box && !box->isAncestorOf(focused), qPrintable(describe(focused)));
    }
}

// Ctrl+Tab and Ctrl+Shift+Tab in a page still switch between the pages.
void tst_focus_reach::page_navigation_keys_stay()
{
    focus_fixture f;
    QVERIFY(f.bring_up());
    f.tabs->setCurrentIndex(0);
    f.ticks(5);
    f.disconnect_button()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* in_page = QApplication::focusWidget();
    QVERIFY(in_page && f.tabs->isAncestorOf(in_page));
    QTest::keyClick(in_page, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(f.tabs->currentIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.tabs->currentIndex(), 0);
}

void tst_focus_reach::page_keys_from_anywhere_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");   // where the tab widget's own key goes
    QTest::addColumn<int>("then");       // and pressed once more
    QTest::addColumn<QString>("from");

    const struct
    {
        const char* name;
        int key;
        int modifiers;
        bool forward;
    } keys[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, true},
        {"Ctrl+PgDown", Qt::Key_PageDown, Qt::ControlModifier, true},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, false},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, false},
    };
    // The whole device's pages, as the main window will have them.
    const int n = r->tabs.count();
    for (const auto& k : keys)
        for (const char* from : {"connect button", "page control", "window"})
            for (bool at_end : {false, true}) {
                if (QByteArray(from) == "window" && at_end)
                    continue;
                // From the page the step leaves the row at, or from inside.
                const int start = at_end ? (k.forward ? n - 1 : 0) : (k.forward ? 1 : 2);
                const int expected = own_page_step(n, start, k.forward);
                QTest::newRow(qPrintable(QStringLiteral("%1 from the %2%3").arg(k.name, from, at_end ? " at the end" : "")))
                    << k.key << k.modifiers << n << start << expected << own_page_step(n, expected, k.forward)
                    << QString::fromLatin1(from);
            }
}

// The page keys show the next page or the one before wherever the focus is,
// and go where the tab widget's own Ctrl+Tab goes (round past either end);
// the module of the page shown is the one polled from the next tick on.
void tst_focus_reach::page_keys_from_anywhere()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, pages);
    QFETCH(int, start);
    QFETCH(int, expected);
    QFETCH(int, then);
    QFETCH(QString, from);

    focus_fixture f;
    QVERIFY(f.bring_up());
    QCOMPARE(f.tabs->count(), pages);
    QVERIFY(expected != start);
    f.tabs->setCurrentIndex(start);
    f.ticks(5);
    QCOMPARE(int(f.w.get_device()->current_module), f.module_of(start));

    QWidget* target = &f.w;
    f.disconnect_button()->setFocus(Qt::TabFocusReason);
    if (from == QLatin1String("page control")) {
        QWidget* in_page = nullptr;
        for (QWidget* c : f.tabs->currentWidget()->findChildren<QWidget*>())
            if (!in_page && can_take_tab(c) && !kept_at_nothing(c, f.tabs))
                in_page = c;
        QVERIFY(in_page);
        in_page->setFocus(Qt::TabFocusReason);
    }
    if (from != QLatin1String("window"))
        target = QApplication::focusWidget();
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);

    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.tabs->currentIndex(), expected);
    QCOMPARE(int(f.w.get_device()->current_module), f.module_of(expected));
    QVERIFY(f.tabs->tabBar()->isHidden());
    // Nothing collapsed is given the focus; from outside the pages it stays.
    QWidget* now = QApplication::focusWidget();
    QVERIFY(now && !kept_at_nothing(now, &f.w));
    // From a page: its first editor, or with none the page itself.
    if (from != QLatin1String("page control"))
        QCOMPARE(now, focused);
    else
        QVERIFY2(now == f.tabs->currentWidget() || is_first_editor(now, page_area::page_in(f.tabs->currentWidget())),
                 qPrintable(describe(now)));

    // The next tick asks the state of the module shown, and only of it.
    f.ticks(1);
    QCOMPARE(f.w.get_device()->shown_module, f.module_of(expected));
    QStringList states;
    for (const QString& c : codes_of(f.sim.packets.last()))
        if (c.endsWith(QStringLiteral(":%1").arg(request_codes::CODE_STATE)))
            states << c;
    QCOMPARE(states, QStringList({QStringLiteral("%1:%2").arg(f.module_of(expected)).arg(request_codes::CODE_STATE)}));

    QTest::keyClick(from == QLatin1String("window") ? &f.w : QApplication::focusWidget(), Qt::Key(key),
                    Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.tabs->currentIndex(), then);
}

// Disconnected, the pages stay as they were, whatever is pressed.
void tst_focus_reach::page_keys_wait_for_the_connection()
{
    focus_fixture f;
    QVERIFY(f.bring_up());
    f.tabs->setCurrentIndex(1);
    f.ticks(5);
    button(f.w, "Connection_Dis_Connect_Btn")->click();
    for (int i = 0; i < 50 && button(f.w, "Connection_Dis_Connect_Btn")->text() != QStringLiteral("Подключить"); ++i)
        f.ticks(1);
    QCOMPARE(button(f.w, "Connection_Dis_Connect_Btn")->text(), QStringLiteral("Подключить"));
    QVERIFY(!f.tabs->isEnabled());
    const int pages = f.tabs->count();
    QVERIFY(pages > 2);
    f.disconnect_button()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    QTest::keyClick(&f.w, Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(f.tabs->currentIndex(), 1);
}

// Connected, the tab widget is enabled before discovery has made a page;
// the keys then change nothing.
void tst_focus_reach::page_keys_before_the_first_page()
{
    focus_fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.w));
    button(f.w, "Connection_Dis_Connect_Btn")->click();
    f.ticks(1);
    QVERIFY(f.tabs->isEnabled());
    QCOMPARE(f.tabs->count(), 0);
    QCOMPARE(QApplication::focusWidget(), f.disconnect_button());
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_PageDown, Qt::Key_PageUp})
        QTest::keyClick(QApplication::focusWidget(), key, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.tabs->currentIndex(), -1);
    QCOMPARE(f.w.get_device()->current_module, uint8_t(0));
    // Discovery goes on to the pages, and the keys step through them.
    QVERIFY(f.bring_up_pages());
    const int shown = f.tabs->currentIndex();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(f.tabs->currentIndex(), (shown + 1) % f.tabs->count());
}

void tst_focus_reach::every_page_collapsed_take_no_focus_data()
{
    QTest::addColumn<int>("tab");
    for (int i = 0; i < r->tabs.count(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(i).arg(r->tabs.tabText(i)))) << i;
}

// At every stop of the tour: nothing kept at no size takes focus, and Tab
// from the first control goes round without landing on such a widget.
void tst_focus_reach::every_page_collapsed_take_no_focus()
{
    QFETCH(int, tab);
    QStringList problems;
    page_tour::visit(*r, tab, [&](const page_tour::stop& s) {
        const QString where = QStringLiteral("%1 [%2]").arg(s.module_name, s.state);
        for (const QString& t : focus_takers(s.page))
            problems << QStringLiteral("%1: %2 takes focus").arg(where, t);
        QWidget* first = nullptr;
        for (QWidget* w : s.page->findChildren<QWidget*>())
            if (!first && can_take_tab(w) && !kept_at_nothing(w, s.page))
                first = w;
        if (!first)
            return;
        for (const QString& t : collapsed_in_round(tab_round(first, true), &r->tabs))
            problems << QStringLiteral("%1: Tab reaches %2").arg(where, t);
    });
    problems.removeDuplicates();
    for (const QString& p : problems)
        qInfo().noquote() << p;
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 collapsed widgets take focus, listed above").arg(problems.size())));
}

void tst_focus_reach::cleanupTestCase()
{
    r.reset();
}

QTEST_MAIN(tst_focus_reach)
#include "tst_focus_reach.moc"
