// No key acts unasked: after a page key the focus is on the new page's first
// editor, or on the page itself, drawn so the operator sees it; Space and
// Return then send nothing, on every page of a device with one module of
// every kind. Tab from "Отключить" goes into the page, not to its area.
#include "focus_fixture.h"
#include "warning_guard.h"

#include <QImage>
#include <QRegularExpression>
#include <QSet>

namespace {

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

} // namespace

class tst_page_keys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void page_key_then_space_and_return_data();
    void page_key_then_space_and_return();
    void first_tab_goes_into_the_page();
};

void tst_page_keys::page_key_then_space_and_return_data()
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
void tst_page_keys::page_key_then_space_and_return()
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
void tst_page_keys::first_tab_goes_into_the_page()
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

QTEST_MAIN(tst_page_keys)
#include "tst_page_keys.moc"
