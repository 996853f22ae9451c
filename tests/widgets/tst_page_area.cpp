#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "framework/CKTQ_module_base.h"
#include "widgets/page_area.h"
#include "link/link_context.h"
#include "warning_guard.h"

namespace {
// A module that is its own page, as module windows are.
class page_module : public QWidget, public __ktq_module::CKTQ_module_base
{
public:
    page_module(link_context* link, uint8_t index)
        : QWidget(nullptr), CKTQ_module_base(QStringLiteral("Страница"), 0x0A01, link, index, nullptr)
    {
    }
    void process_reply(const record_descriptor&) override {}
    void poll() override {}
    void refresh_view() override {}
};
} // namespace

// A module page in the main window's tab widget: in its scroll area, at its
// form geometry, every control reached by scrolling, gone with its module.
class tst_page_area : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void placed_page_scrolls_to_every_control();
    void laid_out_page_keeps_its_minimum();
    void lookups_and_deletion();
    void page_key_focus_data();
    void page_key_focus();
};

void tst_page_area::placed_page_scrolls_to_every_control()
{
    QTabWidget tabs;
    tabs.resize(400, 200);
    auto* page = new QWidget;
    page->resize(741, 421);
    auto* far = new QPushButton(QStringLiteral("Далеко"), page);
    far->setGeometry(600, 380, 91, 23);
    auto* hidden = new QPushButton(QStringLiteral("Позже"), page);
    hidden->setGeometry(20, 500, 75, 23);
    hidden->hide();
    tabs.addTab(new page_area(page), QString());
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));

    // Nothing moved, the page is not squeezed into the window: it covers its
    // children, the hidden one too, and the area scrolls both ways.
    QCOMPARE(far->geometry(), QRect(600, 380, 91, 23));
    QVERIFY(page->width() >= 691 && page->height() >= 523);
    auto* area = qobject_cast<page_area*>(tabs.currentWidget());
    QVERIFY(area);
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
    QVERIFY(area->horizontalScrollBar()->maximum() > 0);
    area->ensureWidgetVisible(far);
    const QRect seen(far->mapTo(area->viewport(), QPoint()), far->size());
    QVERIFY(area->viewport()->rect().contains(seen));

    // Enlarged beyond the page, the page takes the room and nothing scrolls.
    tabs.resize(1000, 700);
    QTRY_COMPARE(area->verticalScrollBar()->maximum(), 0);
    QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(far->geometry(), QRect(600, 380, 91, 23));
}

void tst_page_area::laid_out_page_keeps_its_minimum()
{
    QTabWidget tabs;
    tabs.resize(300, 150);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    QList<QPushButton*> buttons;
    for (int i = 0; i < 12; ++i) {
        buttons << new QPushButton(QStringLiteral("Кнопка %1").arg(i));
        column->addWidget(buttons.last());
    }
    tabs.addTab(new page_area(page), QString());
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QTRY_VERIFY(page->height() >= page->minimumSizeHint().height());
    for (QPushButton* b : buttons)
        QVERIFY(b->height() >= b->minimumSizeHint().height());
}

void tst_page_area::lookups_and_deletion()
{
    link_context link;
    QTabWidget tabs;
    auto* wrapped = new page_module(&link, 1);
    tabs.addTab(new page_area(wrapped), QString());
    auto* direct = new page_module(&link, 2);   // a page added as it is, as some tests do
    tabs.addTab(direct, QString());
    QCOMPARE(tabs.count(), 2);

    QVERIFY(qobject_cast<page_area*>(tabs.widget(0)));
    QCOMPARE(page_area::page_in(tabs.widget(0)), static_cast<QWidget*>(wrapped));
    QCOMPARE(page_area::page_in(tabs.widget(1)), static_cast<QWidget*>(direct));
    QCOMPARE(page_area::tab_of(wrapped), tabs.widget(0));
    QCOMPARE(page_area::tab_of(direct), static_cast<QWidget*>(direct));
    QVERIFY(!page_area::tab_of(nullptr));

    // Deleting the module takes its area and tab with it.
    QPointer<QWidget> area = tabs.widget(0);
    page_area::delete_module(wrapped);
    QVERIFY(area.isNull());
    QCOMPARE(tabs.count(), 1);
    page_area::delete_module(direct);
    QCOMPARE(tabs.count(), 0);
}

void tst_page_area::page_key_focus_data()
{
    QTest::addColumn<QString>("controls");   // the page's controls in Tab order
    QTest::addColumn<QString>("focused");    // "area": the area holds the focus

    QTest::newRow("buttons before a spin box") << "button check spin line" << "spin";
    QTest::newRow("a read-only line edit is no editor") << "button readonly-line combo" << "combo";
    QTest::newRow("hidden and disabled editors are passed") << "hidden-spin disabled-line text" << "text";
    QTest::newRow("read-only text, then a line edit") << "readonly-text button line" << "line";
    QTest::newRow("buttons and check boxes only") << "button check button" << "area";
    QTest::newRow("nothing at all") << "" << "area";
}

// After a page key the focus is on the page's first editor, never on a
// button or a check box; a page without one has it on its area, which draws
// a frame that an unfocused area does not. Tab from before the area goes
// straight into the page.
void tst_page_area::page_key_focus()
{
    QFETCH(QString, controls);
    QFETCH(QString, focused);

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton(QStringLiteral("Отключить"));
    column->addWidget(before);
    auto* page = new QWidget;
    auto* inner = new QVBoxLayout(page);
    QMap<QString, QWidget*> made;
    for (const QString& c : controls.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QWidget* w = nullptr;
        const QString kind = c.section(QLatin1Char('-'), -1);
        if (kind == QLatin1String("button"))
            w = new QPushButton(QStringLiteral("Выключить"));
        else if (kind == QLatin1String("check"))
            w = new QCheckBox;
        else if (kind == QLatin1String("spin"))
            w = new QSpinBox;
        else if (kind == QLatin1String("line"))
            w = new QLineEdit;
        else if (kind == QLatin1String("combo"))
            w = new QComboBox;
        else if (kind == QLatin1String("text"))
            w = new QTextEdit;
        QVERIFY2(w, qPrintable(c));
        if (c.startsWith(QLatin1String("readonly"))) {
            if (auto* e = qobject_cast<QLineEdit*>(w))
                e->setReadOnly(true);
            if (auto* t = qobject_cast<QTextEdit*>(w))
                t->setReadOnly(true);
        }
        inner->addWidget(w);
        if (c.startsWith(QLatin1String("hidden")))
            w->hide();
        if (c.startsWith(QLatin1String("disabled")))
            w->setEnabled(false);
        made.insert(c, w);
    }
    auto* area = new page_area(page);
    column->addWidget(area);
    window.resize(300, 300);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    before->setFocus(Qt::TabFocusReason);
    const QImage unfocused = area->grab().toImage();
    QTest::keyClick(before, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != area);

    before->setFocus(Qt::TabFocusReason);
    const bool editor = page_area::focus_page(area);
    QCOMPARE(editor, focused != QLatin1String("area"));
    if (editor) {
        QCOMPARE(QApplication::focusWidget(), made.value(focused));
        return;
    }
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(area));
    const QImage framed = area->grab().toImage();
    QCOMPARE(framed.size(), unfocused.size());
    for (const QPoint& edge : {QPoint(0, framed.height() / 2), QPoint(framed.width() / 2, 0),
                               QPoint(framed.width() - 1, framed.height() / 2),
                               QPoint(framed.width() / 2, framed.height() - 1)})
        QVERIFY2(framed.pixel(edge) != unfocused.pixel(edge), qPrintable(QStringLiteral("%1,%2").arg(edge.x()).arg(edge.y())));
}

QTEST_MAIN(tst_page_area)
#include "tst_page_area.moc"
