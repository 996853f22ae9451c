/*
 * Checks that discovery picks the page class of a kind 13 module from its custom id, and that an
 * id without a page leaves a generic module. Four modules go in behind the system module, are
 * discovered together, and are then compared by class, name, submodule count and tab text.
 */
#include "module_rig.h"
#include "warning_guard.h"
#include "modules/panels/module_custom_dav320_04k_control_wnd.h"
#include "modules/panels/module_custom_dav320_04k_wnd.h"
#include "modules/panels/module_zelmarin_wnd.h"

#include <QtTest>

// Discovery gives kind 13 its pages by custom id, without submodule objects.
class tst_custom_pages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void pages_by_custom_id();
};

void tst_custom_pages::pages_by_custom_id()
{
    module_rig r;
    r.sim.add_system_module();
    r.sim.add_module(0x010D, {0x0100, 0x0101}, 32041);
    r.sim.add_module(0x020D, {0x0100}, 2);
    r.sim.add_module(0x010D, {}, 1);
    r.sim.add_module(0x010D, {0x0100}, 3);
    QVERIFY(r.discover());

    QVERIFY(dynamic_cast<module_custom_dav320_04k_wnd*>(r.module(1)));
    QVERIFY(dynamic_cast<module_custom_dav320_04k_control_wnd*>(r.module(2)));
    QVERIFY(dynamic_cast<module_zelmarin_wnd*>(r.module(3)));
    QCOMPARE(r.module(4)->get_name(), QStringLiteral("Неизвестный"));

    const QStringList names{"ДАВ-320-04К", "ДАВ-857ВКЕ КГС", "Зельмаринтех"};
    for (int i = 1; i <= 3; ++i) {
        QCOMPARE(r.module(i)->get_name(), names[i - 1]);
        QCOMPARE(r.module(i)->get_submodule_count(), 0);
        QCOMPARE(r.tabs.tabText(r.tabs.indexOf(page_area::tab_of(dynamic_cast<QWidget*>(r.module(i))))), names[i - 1]);
    }
    // Module 4 has no page of its own and keeps its submodule; modules 1 and 2 were given
    // submodules too, yet report none.
    QCOMPARE(r.module(4)->get_submodule_count(), 1);
}

QTEST_MAIN(tst_custom_pages)
#include "tst_custom_pages.moc"
