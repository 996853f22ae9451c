// What the keyboard reaches: a widget the form keeps at no size, or one that
// lies in such a widget, takes no focus, in the main window and on every page
// and sub-page of a device with one module of every kind; Tab walks only
// through what can be seen, and the poll interval cannot be typed into; the
// page keys change the page from anywhere in the window.
#include "app_fixture.h"
#include "framework/CKTQ_module_interface.h"
#include "widgets/page_area.h"
#include "requests/request_codes.h"
#include "full_device.h"
#include "module_rig.h"
#include "page_tour.h"
#include "warning_guard.h"

#include <QApplication>
#include <QAbstractSpinBox>
#include <QTextEdit>
#include <QLineEdit>
#include <QComboBox>
#include <QScrollArea>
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

QString describe(const QWidget* w)
{
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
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

bool can_take_tab(const QWidget* w)
{
    return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled();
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

// A box the operator types into or chooses from.
bool is_editor(const QWidget* w)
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
bool is_first_editor(QWidget* w, QWidget* page)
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

// The operator's key: to the open popup (a combo box's list) or the focus.
void press(Qt::Key key)
{
    QWidget* popup = QApplication::activePopupWidget();
    QWidget* to = popup ? (popup->focusWidget() ? popup->focusWidget() : popup) : QApplication::focusWidget();
    QVERIFY(to);
    QTest::keyClick(to, key);
}

// What the device received from request `from` on: module, code and data.
QSet<QString> received_since(const SimDevice& sim, int from)
{
    QSet<QString> out;
    for (int i = from; i < sim.requests.size(); ++i) {
        const SimRequest& q = sim.requests[i];
        out.insert(QStringLiteral("%1:%2 %3").arg(q.module).arg(q.code).arg(QString::fromLatin1(q.data.toHex())));
    }
    return out;
}

// The edge pixels of w as drawn now.
QVector<QRgb> edge_of(QWidget* w)
{
    const QImage image = w->grab().toImage();
    QVector<QRgb> out;
    for (int x = 0; x < image.width(); ++x)
        out << image.pixel(x, 0) << image.pixel(x, image.height() - 1);
    for (int y = 0; y < image.height(); ++y)
        out << image.pixel(0, y) << image.pixel(image.width() - 1, y);
    return out;
}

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
    void page_key_then_space_and_return_data();
    void page_key_then_space_and_return();
    void first_tab_goes_into_the_page();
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

void tst_focus_reach::page_key_then_space_and_return_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("off_meanwhile");   // the device switches the module off while its page is away
    // Each key once, each way with the module on and switched off.
    const struct
    {
        const char* name;
        int key;
        int modifiers;
        int step;
        bool off;
    } keys[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1, false},
        {"Ctrl+PgDown", Qt::Key_PageDown, Qt::ControlModifier, 1, true},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, -1, false},
        {"Ctrl+PgUp", Qt::Key_PageUp, Qt::ControlModifier, -1, true},
    };
    for (const auto& k : keys)
        QTest::newRow(qPrintable(QStringLiteral("%1%2").arg(QLatin1String(k.name), k.off ? ", switched off meanwhile" : "")))
            << k.key << k.modifiers << k.step << k.off;
}

// On every page of the whole device: the page key from the page before (or
// after) it, then Space, then Return, with the poll running between them.
// The device gets nothing beyond what showing every page the same way
// without the keys brings (the same reads, with the same data), and the
// focus is on an editor or on the page, which shows it; also when the page
// comes back with its editors open for a module the device has switched off.
void tst_focus_reach::page_key_then_space_and_return()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, step);
    QFETCH(bool, off_meanwhile);

    focus_fixture f;
    QVERIFY(f.bring_up());
    const int n = f.tabs->count();
    QStringList problems;
    // Page i shown from the one the key leaves; with the keys, the focus in
    // that page first. What the device received meanwhile.
    auto visit = [&](int i, bool keys) {
        const QString where = QStringLiteral("page %1 %2").arg(i).arg(f.tabs->tabText(i));
        const int m = f.module_of(i);
        const bool switch_off = off_meanwhile && m >= 0 && m < f.sim.modules.size();
        f.tabs->setCurrentIndex((i - step + n) % n);
        f.ticks(5);
        if (switch_off)
            f.sim.modules[m].state = 1;
        const int from = f.sim.requests.size();
        if (!keys) {
            f.disconnect_button()->setFocus(Qt::TabFocusReason);
            f.tabs->setCurrentIndex(i);
            f.ticks(36);
        } else {
            f.tabs->currentWidget()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QWidget* holder = QApplication::focusWidget();
            const bool on_page = holder == f.tabs->currentWidget();
            if (f.tabs->currentIndex() != i)
                problems << where + QStringLiteral(": not reached");
            else if (!on_page && !(is_editor(holder) && f.tabs->currentWidget()->isAncestorOf(holder)))
                problems << where + QStringLiteral(": the focus on %1").arg(holder ? describe(holder) : QStringLiteral("nothing"));
            f.ticks(3);
            // Space opens a combo box's list, a popup the offscreen platform cannot raise.
            if (qobject_cast<QComboBox*>(QApplication::focusWidget())) {
                expect_warning(QRegularExpression(QStringLiteral("does not support raise")));
                expect_warning(QRegularExpression(QStringLiteral("does not support grabbing the keyboard")));
            }
            press(Qt::Key_Space);
            f.ticks(3);
            press(Qt::Key_Return);
            f.ticks(30);
            if (QApplication::activePopupWidget())
                problems << where + QStringLiteral(": a popup stays open");
            QWidget* now = QApplication::focusWidget();
            if (now != holder && !is_editor(now) && now != f.tabs->currentWidget())
                problems << where + QStringLiteral(": the focus went on to %1").arg(now ? describe(now) : QStringLiteral("nothing"));
            // Holding the focus itself, the page draws what an unfocused one does not.
            if (on_page && now == holder) {
                const QVector<QRgb> focused = edge_of(holder);
                f.disconnect_button()->setFocus(Qt::TabFocusReason);
                if (edge_of(holder) == focused)
                    problems << where + QStringLiteral(": the page holds the focus and nothing shows it");
            }
        }
        if (switch_off)
            f.sim.modules[m].state = 0;
        f.ticks(30);
        return received_since(f.sim, from);
    };

    QSet<QString> anyway;
    for (int i = 0; i < n; ++i)
        anyway += visit(i, false);
    for (int i = 0; i < n; ++i) {
        QStringList extra = (visit(i, true) - anyway).values();
        extra.sort();
        for (const QString& q : extra)
            problems << QStringLiteral("page %1 %2: the device got %3").arg(i).arg(f.tabs->tabText(i), q);
    }
    for (const QString& p : problems)
        qInfo().noquote() << p;
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problems, listed above").arg(problems.size())));
}

// Tab from "Отключить" goes to the shown page's own controls, not to the
// area they scroll in.
void tst_focus_reach::first_tab_goes_into_the_page()
{
    focus_fixture f;
    QVERIFY(f.bring_up());
    QStringList problems;
    for (int i = 0; i < f.tabs->count(); ++i) {
        f.tabs->setCurrentIndex(i);
        f.ticks(5);
        f.disconnect_button()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.disconnect_button(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        QWidget* page = page_area::page_in(f.tabs->currentWidget());
        if (!now || !page->isAncestorOf(now))
            problems << QStringLiteral("page %1 %2: %3").arg(i).arg(f.tabs->tabText(i), now ? describe(now) : QStringLiteral("nothing"));
    }
    for (const QString& p : problems)
        qInfo().noquote() << p;
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 pages not entered, listed above").arg(problems.size())));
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
