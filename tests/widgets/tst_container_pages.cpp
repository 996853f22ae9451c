#include <QtTest>

#include <QComboBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "framework/CKTQ_dummy.h"
#include "widgets/container_pages.h"
#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "link/link_context.h"
#include "module_rig.h"
#include "warning_guard.h"

namespace {

int submodule_windows_alive = 0;
int placeholders_alive = 0;

// A container window as the real ones are built: selector, stack, mode button.
class test_container_wnd : public QWidget, public __ktq_module::CKTQ_module_base
{
public:
    test_container_wnd(link_context* link, uint8_t index)
        : QWidget(nullptr), CKTQ_module_base(QStringLiteral("Контейнер"), 0x0A02, link, index, nullptr)
    {
        selector = new QComboBox(this);
        stack = new QStackedWidget(this);
        pages.attach(selector, stack);
    }
    void process_reply(const record_descriptor& d) override
    {
        if (d.code == 5 && d.length == 1)
            apply_mode(d.data[0]);
        else if (d.code == 3 && d.length == 1)
            apply_state(d.data[0]);
    }
    void poll() override {}
    void refresh_view() override
    {
        if (auto* s = pages.show_active())
            s->refresh_view();
    }
    void add_submodule(__ktq_submodule::CKTQ_submodule_interface* s) override { pages.add(s); }

    QComboBox* selector;
    QStackedWidget* stack;
    container_pages pages{this};
};

class test_submodule_wnd : public QWidget, public __ktq_submodule::CKTQ_submodule_base
{
public:
    test_submodule_wnd(const QString& name, link_context* link, uint8_t index)
        : QWidget(nullptr), CKTQ_submodule_base(name, 0x0A00, link, index, nullptr)
    {
        ++submodule_windows_alive;
    }
    ~test_submodule_wnd() override { --submodule_windows_alive; }
    void process_reply(const record_descriptor&) override {}
    void poll() override {}
    void refresh_view() override { ++refreshes; }
    int refreshes = 0;
};

class counted_placeholder : public __ktq_sm_dummy::CKTQ_submodule_dummy
{
public:
    counted_placeholder(link_context* link, uint8_t index)
        : CKTQ_submodule_dummy(0x0A07, link, index, nullptr)
    {
        ++placeholders_alive;
    }
    ~counted_placeholder() override { --placeholders_alive; }
};

} // namespace

class tst_container_pages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }

    void rows_pages_and_the_active_page();
    void mode_button();
    void page_follows_the_mode_when_shown();
    void no_page_while_the_mode_is_not_known();
    void area_takes_the_largest_page();
    void area_grows_through_an_outer_stack();
    void deleting_the_container_deletes_its_submodules_once();
};

void tst_container_pages::rows_pages_and_the_active_page()
{
    link_context link;
    link.reset_tx();
    auto* w = new test_container_wnd(&link, 2);
    auto* first = new test_submodule_wnd(QStringLiteral("Первый"), &link, 2);
    auto* second = new test_submodule_wnd(QStringLiteral("Второй"), &link, 2);
    w->add_submodule(first);
    w->add_submodule(new counted_placeholder(&link, 2));
    w->add_submodule(second);

    QCOMPARE(w->selector->count(), 3);
    QCOMPARE(w->selector->itemText(1), QStringLiteral("Неизвестный"));
    QCOMPARE(w->stack->count(), 2);
    QCOMPARE(w->get_submodule_count(), 3);
    QCOMPARE(w->pages.page_of(0), static_cast<QWidget*>(first));
    QVERIFY(!w->pages.page_of(1));
    QCOMPARE(w->pages.page_of(2), static_cast<QWidget*>(second));
    QCOMPARE(first->parentWidget(), static_cast<QWidget*>(w->stack));

    // Mode 2: the second window's page, not stack page 2 (there is none).
    w->apply_mode(2);
    w->refresh_view();
    QCOMPARE(w->stack->currentWidget(), static_cast<QWidget*>(second));
    QCOMPARE(second->refreshes, 1);

    QVERIFY(second->isEnabled() && !first->isEnabled());

    // Mode 1 is the placeholder: the second page is neither shown nor enabled.
    w->apply_mode(1);
    QVERIFY(w->pages.show_active() == w->submodules[1]);
    QVERIFY(second->isHidden() && !second->isEnabled() && !first->isEnabled());

    // A mode beyond the rows: no submodule, nothing refreshed.
    w->apply_mode(5);
    QVERIFY(!w->pages.show_active());
    w->refresh_view();
    QCOMPARE(first->refreshes + second->refreshes, 1);

    w->apply_mode(0);
    w->refresh_view();
    QCOMPARE(w->stack->currentWidget(), static_cast<QWidget*>(first));
    QVERIFY(!first->isHidden() && first->isEnabled() && !second->isEnabled());
    QCOMPARE(first->refreshes, 1);
    delete w;
}

void tst_container_pages::page_follows_the_mode_when_shown()
{
    link_context link;
    link.reset_tx();
    QTabWidget tabs;
    auto* w = new test_container_wnd(&link, 2);
    auto* other = new QWidget;
    tabs.addTab(w, QString());
    tabs.addTab(other, QString());
    auto* first = new test_submodule_wnd(QStringLiteral("Первый"), &link, 2);
    w->add_submodule(first);
    w->add_submodule(new counted_placeholder(&link, 2));
    // Not enabled before the device said which submodule runs.
    QVERIFY(!first->isEnabled());
    w->apply_mode(0);
    w->refresh_view();
    tabs.show();
    QVERIFY(first->isVisible() && first->isEnabled());

    // The mode changes while another page is shown, so the container is not
    // refreshed; switching back shows no stale page, before any refresh.
    tabs.setCurrentWidget(other);
    w->apply_mode(1);
    tabs.setCurrentWidget(w);
    QVERIFY(!first->isVisible() && !first->isEnabled());
    tabs.setCurrentWidget(other);
    w->apply_mode(0);
    tabs.setCurrentWidget(w);
    QVERIFY(first->isVisible() && first->isEnabled());
}

// Through the tick: before the device has told its mode, at the start and
// again after it was switched off and on, no page is enabled or shown, not
// even the page of the mode it had before.
void tst_container_pages::no_page_while_the_mode_is_not_known()
{
    module_rig r;
    r.sim.add_system_module();
    r.sim.add_module(0x0A02, {0x0A00, 0x0A00});
    r.sim.modules[1].mode = 1;
    r.add<__ktq_module::CKTQ_module_interface>(nullptr);
    auto* w = r.add(new test_container_wnd(&r.link, 1));
    auto* first = new test_submodule_wnd(QStringLiteral("Первый"), &r.link, 1);
    auto* second = new test_submodule_wnd(QStringLiteral("Второй"), &r.link, 1);
    w->add_submodule(first);
    w->add_submodule(second);
    r.tabs.show();
    r.show(1);
    auto none_shown = [&] {
        return !first->isEnabled() && !second->isEnabled() && !first->isVisible() && !second->isVisible();
    };

    // Switched on, its mode answers lost.
    int unheard = r.sim.faults.add_line_fault({1, 5, line_mode::unheard});
    r.ticks(4);
    QCOMPARE(int(w->state), 0);
    QCOMPARE(int(w->mode_known), 0);
    QVERIFY(none_shown());
    r.sim.faults.remove_line_fault(unheard);
    r.ticks(2);
    QVERIFY(second->isEnabled() && second->isVisible() && !first->isEnabled());

    // Off, and on again: the mode it had is not known again until it says so.
    r.sim.modules[1].state = 1;
    r.ticks(2);
    QCOMPARE(int(w->state), 1);
    unheard = r.sim.faults.add_line_fault({1, 5, line_mode::unheard});
    r.sim.modules[1].state = 0;
    r.ticks(4);
    QCOMPARE(int(w->state), 0);
    QCOMPARE(int(w->mode_known), 0);
    QCOMPARE(int(w->mode), 1);
    QVERIFY(none_shown());
    r.sim.faults.remove_line_fault(unheard);
    r.ticks(2);
    QVERIFY(second->isEnabled() && second->isVisible() && !first->isEnabled());
}

void tst_container_pages::area_takes_the_largest_page()
{
    link_context link;
    link.reset_tx();
    // The stack placed by hand inside a group box inside the window, as the forms do.
    test_container_wnd w(&link, 2);
    w.resize(300, 200);
    auto* group = new QWidget(&w);
    group->setGeometry(10, 40, 280, 150);
    w.stack->setParent(group);
    w.stack->setGeometry(5, 20, 260, 100);
    // A page placing its children by hand, one with a layout.
    auto* placed = new test_submodule_wnd(QStringLiteral("Первый"), &link, 2);
    placed->resize(200, 80);
    (new QPushButton(QStringLiteral("Далеко"), placed))->setGeometry(300, 150, 80, 23);
    auto* laid = new test_submodule_wnd(QStringLiteral("Второй"), &link, 2);
    laid->resize(100, 50);
    auto* column = new QVBoxLayout(laid);
    for (int i = 0; i < 8; ++i)
        column->addWidget(new QPushButton(QStringLiteral("Кнопка %1").arg(i)));
    w.add_submodule(placed);
    w.add_submodule(laid);

    QVERIFY(w.stack->width() >= 380 && w.stack->height() >= 173);
    QVERIFY(w.stack->height() >= laid->minimumSizeHint().height());
    // Its holders grew with it, with its offset as their margin.
    QCOMPARE(group->width() - w.stack->geometry().right() - 1, 5);
    QCOMPARE(group->height() - w.stack->geometry().bottom() - 1, 5);
    QCOMPARE(w.minimumWidth() - group->geometry().right() - 1, 10);
    QCOMPARE(w.minimumHeight() - group->geometry().bottom() - 1, 10);
    QVERIFY(w.width() >= w.minimumWidth() && w.height() >= w.minimumHeight());

    // A smaller page changes nothing.
    const QSize before = w.stack->size();
    auto* small = new test_submodule_wnd(QStringLiteral("Третий"), &link, 2);
    small->resize(50, 30);
    w.add_submodule(small);
    QCOMPARE(w.stack->size(), before);
}

void tst_container_pages::area_grows_through_an_outer_stack()
{
    // As on the positioner page: the stack on a page of another stack, whose
    // pages are not laid out before the window is shown.
    link_context link;
    link.reset_tx();
    test_container_wnd w(&link, 2);
    w.resize(400, 300);
    auto* outer = new QStackedWidget(&w);
    outer->setGeometry(10, 10, 300, 200);
    auto* holder = new QWidget;   // as uic makes stack pages: no parent at first
    outer->addWidget(new QWidget);
    outer->addWidget(holder);
    w.stack->setParent(holder);
    w.stack->setGeometry(10, 10, 200, 100);
    auto* page = new test_submodule_wnd(QStringLiteral("Первый"), &link, 2);
    page->resize(250, 120);
    w.add_submodule(page);
    QCOMPARE(w.stack->size(), QSize(250, 120));
    QCOMPARE(holder->minimumSize(), QSize(270, 140));
    QCOMPARE(outer->minimumSize(), QSize(270, 140));
    QCOMPARE(outer->size(), QSize(300, 200));
    QCOMPARE(w.minimumSize(), QSize(320, 220));
}

void tst_container_pages::mode_button()
{
    module_rig r;
    r.sim.add_system_module();
    r.sim.add_module(0x0A02);
    r.add<__ktq_module::CKTQ_module_interface>(nullptr);
    auto* w = r.add(new test_container_wnd(&r.link, 1));
    auto* button = new QPushButton(w);
    QObject::connect(button, &QPushButton::clicked, [w] { w->pages.request_mode(); });
    r.show(1);
    r.tick();

    // No rows: the button sends nothing (never mode 255).
    QTest::mouseClick(button, Qt::LeftButton);
    r.ticks(2);
    QVERIFY(r.sent(1, 6).isEmpty());
    QVERIFY(r.take_logs().filter(QStringLiteral("изменение режима")).isEmpty());

    w->add_submodule(new test_submodule_wnd(QStringLiteral("Первый"), &r.link, 1));
    w->add_submodule(new counted_placeholder(&r.link, 1));
    w->selector->setCurrentIndex(1);
    QTest::mouseClick(button, Qt::LeftButton);
    r.ticks(2);
    QCOMPARE(r.sent(1, 6), QVector<QByteArray>{QByteArray(1, '\x01')});
    QVERIFY(r.take_logs().contains(QStringLiteral("0 Контейнер:  изменение режима модуля...")));
}

void tst_container_pages::deleting_the_container_deletes_its_submodules_once()
{
    link_context link;
    {
        auto* w = new test_container_wnd(&link, 1);
        w->add_submodule(new test_submodule_wnd(QStringLiteral("Первый"), &link, 1));
        w->add_submodule(new counted_placeholder(&link, 1));
        w->add_submodule(new test_submodule_wnd(QStringLiteral("Второй"), &link, 1));
        w->add_submodule(new counted_placeholder(&link, 1));
        QCOMPARE(submodule_windows_alive, 2);
        QCOMPARE(placeholders_alive, 2);
        // Deleted through the module interface, as the module list does.
        __ktq_module::CKTQ_module_interface* m = w;
        delete m;
    }
    QCOMPARE(submodule_windows_alive, 0);
    QCOMPARE(placeholders_alive, 0);
}

QTEST_MAIN(tst_container_pages)
#include "tst_container_pages.moc"
