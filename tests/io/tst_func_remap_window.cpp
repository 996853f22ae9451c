/*
 * Runs the function-remap page against a simulated device and checks what its boxes show, what
 * they store and what goes out. A typical test puts raw bytes on the device, waits for the load,
 * then lets a tick refresh the page before reading it. An operator's pick changes the tables held
 * on the host at once, while the device gets them on an explicit send. The tables lie back to
 * back, inputs of 4 bytes, then outputs of 3, then bypasses of 6, so a field stored at a wrong
 * place fails the comparison.
 */
#include <QtTest>
#include <QSignalSpy>

#include <QGroupBox>
#include <QLabel>

#include "framework/CKTQ_dummy.h"
#include "func_remap_fixture.h"
#include "ack_faults.h"
#include "modules/motion/CKTQ_positioner.h"
#include "warning_guard.h"

using __ktq_m_func_remap::CKTQ_func_remap;

namespace {

// Collects the item texts from top to bottom, so a position in the result is the same number that
// currentIndex() reports. An empty box gives an empty list; the box itself must exist, as it is
// dereferenced at once.
QStringList rows(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// The positioner as the device's module 2, without its page (never shown, it stays off).
struct positioner_module : __ktq_m_positioner::CKTQ_positioner
{
    explicit positioner_module(link_context* l) : CKTQ_positioner(0x0A06, l, 2, nullptr) {}
    void refresh_view() override {}
};

// Module 2 is a positioner, module 3 has no table, module 4 is the last
// entry, where discovery sits.
struct named_func_remap_fixture : func_remap_fixture
{
    // Six inputs, two outputs and three bypasses make 6*4 + 2*3 + 3*6 = 48 bytes of tables. The
    // offsets written out in the tests hold for these counts, so a change here moves them.
    explicit named_func_remap_fixture(const QByteArray& counts = QByteArray("\x06\x02\x03", 3))
        : func_remap_fixture(counts)
    {
        r.add(new positioner_module(&r.link));
        r.add(new __ktq_m_dummy::CKTQ_dummy(0x0120, &r.link, 3, nullptr));
        r.add(new named_module(4, QStringLiteral("Не модуль"), QStringLiteral("Не модуль")));
    }
};

} // namespace

// The tests share no state through this class: a slot builds its own fixture, so an edit in one
// test cannot reach the next.
class tst_func_remap_window : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void form();
    void names_from_the_modules();
    void bypass_rows();
    void field_slots_data();
    void field_slots();
    void shown_values_stay_as_the_device_sent_them();
    void picking_an_entry_shows_its_record();
    void switched_off_and_busy();
    void counts_unchanged_keep_rows();
    void refresh_after_update();
    void restored_link_names_again();
};

// Checks the page without running a tick or a load: the fixed lists are filled already, while the
// function selector has no rows yet. The state label has no state word either;
// switched_off_and_busy sees one after a tick.
void tst_func_remap_window::form()
{
    func_remap_fixture f;
    QWidget* w = f.w;
    QCOMPARE(w->objectName(), QStringLiteral("module_func_remap_wnd"));
    QCOMPARE(f.w->get_name(), QStringLiteral("Функциональные сигналы"));
    QCOMPARE(module_rig::child<QLabel>(w, "Remap_State_Txt")->text(), QStringLiteral("Состояние:"));
    QCOMPARE(module_rig::child<QGroupBox>(w, "Remap_InFunc_GrpBx")->title(), QStringLiteral("Входные функции"));
    QCOMPARE(module_rig::child<QGroupBox>(w, "Remap_OutFunc_GrpBx")->title(), QStringLiteral("Выходные функции"));
    QCOMPARE(module_rig::child<QGroupBox>(w, "Remap_BypassFunc_GrpBx")->geometry(), QRect(20, 239, 661, 121));
    // The order of the rows matters, because the row number is the byte stored in the record:
    // "Убывающий" is row 4 and travels as 04.
    QCOMPARE(rows(f.child("Remap_InFunc_trg_CmbBx")),
             (QStringList{"\"1\"", "\"0\"", "Фронты", "Нарастающий", "Убывающий"}));
    QCOMPARE(rows(f.child("Remap_Bypass_src_type_CmbBx")),
             (QStringList{"Входы1", "Входы2", "Логические входы", "Таймеры"}));
    QCOMPARE(rows(f.child("Remap_OutFunc_dst_CmbBx")), (QStringList{"Выходы1", "Выходы2", "Логические выходы"}));
    QCOMPARE(f.child("Remap_Bypass_dst_addr_CmbBx")->count(), 32);
    QCOMPARE(f.child("Remap_Bypass_dst_addr_CmbBx")->itemText(31), QStringLiteral("31"));
    QCOMPARE(rows(f.child("Remap_OutFunc_state_CmbBx")), (QStringList{"Выкл", "Вкл"}));
    QCOMPARE(f.child("Remap_InFunc_func_CmbBx")->count(), 0);
    QCOMPARE(f.child("Remap_InFunc_func_CmbBx")->minimumWidth(), 200);
    QCOMPARE(f.child("Remap_Bypass_dst_addr_CmbBx")->maximumWidth(), 60);
}

void tst_func_remap_window::names_from_the_modules()
{
    named_func_remap_fixture f;
    // Entries: a named function, one past the module's names, a module
    // without a table, the discovery slot, beyond the list, the empty slot 0.
    f.dev().blobs[QStringLiteral("inputs")] = hex("02 03 02 07 03 03 04 03 09 03 00 03");
    // Outputs have names of their own: function 9 of module 2 is the named one here, while the
    // inputs reach the same text with function 3.
    f.dev().blobs[QStringLiteral("outputs")] = hex("02 09 04 09");
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    QCOMPARE(rows(f.child("Remap_InFunc_func_CmbBx")),
             (QStringList{"Выбор оси", "Неизвестный", "Неизвестный", "Неизвестный", "Неизвестный", "Неизвестный"}));
    QCOMPARE(rows(f.child("Remap_OutFunc_func_CmbBx")), (QStringList{"Выбор оси", "Неизвестный"}));
    QCOMPARE(f.child("Remap_InFunc_func_CmbBx")->currentIndex(), 0);
}

void tst_func_remap_window::bypass_rows()
{
    named_func_remap_fixture f;
    // Six input records (4 bytes), two output records (3), then the bypasses.
    QByteArray tables(f.tables_size(), '\0');
    // The bypasses begin at 6*4 + 2*3 = 30, and the second one at 36. Its bytes are state 1,
    // source type 2, trigger 3, source address 0x1e = 30, destination type 1 and destination
    // address 5, in the order checked below.
    tables.replace(30, 6, hex("00 01 04 07 00 11"));
    tables.replace(36, 6, hex("01 02 03 1e 01 05"));
    f.dev().settings = tables;
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    QCOMPARE(rows(f.child("Remap_Bypass_func_CmbBx")), (QStringList{"1", "2", "3"}));
    f.pick("Remap_Bypass_func_CmbBx", 1);
    f.r.tick();
    QCOMPARE(f.child("Remap_Bypass_state_CmbBx")->currentIndex(), 1);
    QCOMPARE(f.child("Remap_Bypass_src_type_CmbBx")->currentIndex(), 2);
    QCOMPARE(f.child("Remap_Bypass_src_trg_CmbBx")->currentIndex(), 3);
    QCOMPARE(f.child("Remap_Bypass_src_addr_CmbBx")->currentIndex(), 30);
    QCOMPARE(f.child("Remap_Bypass_dst_type_CmbBx")->currentIndex(), 1);
    QCOMPARE(f.child("Remap_Bypass_dst_addr_CmbBx")->currentIndex(), 5);
    // Filling the editors from a record must not count as an edit, or merely showing a bypass
    // would alter the tables.
    QCOMPARE(f.tables(), tables);
}

// A row gives the entry to select, the row to pick in the editor and the one byte that must
// change. The offset is the group's start plus entry times record size plus the field's place: the
// address of output 0 is 24 + 0*3 + 2 = 26.
void tst_func_remap_window::field_slots_data()
{
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("offset");   // of the byte in the whole table set
    QTest::addColumn<int>("stored");

    // Six input records (4 bytes), two output records (3), three bypasses (6).
    const int out0 = 24, byp0 = 30;
    // The names are wrapped in QByteArray because a bare literal would be stored as QString, which
    // does not fit the column's type. Entry 4 starts at 4*4 = 16 with its state byte.
    QTest::newRow("input state on") << QByteArray("Remap_InFunc_state_CmbBx") << QByteArray("Remap_InFunc_func_CmbBx") << 4 << 1 << 16 << 1;
    QTest::newRow("input source Таймеры") << QByteArray("Remap_InFunc_src_CmbBx") << QByteArray("Remap_InFunc_func_CmbBx") << 4 << 3 << 17 << 3;
    QTest::newRow("input trigger Убывающий") << QByteArray("Remap_InFunc_trg_CmbBx") << QByteArray("Remap_InFunc_func_CmbBx") << 2 << 4 << 10 << 4;
    QTest::newRow("input address 31") << QByteArray("Remap_InFunc_addr_CmbBx") << QByteArray("Remap_InFunc_func_CmbBx") << 0 << 31 << 3 << 31;
    QTest::newRow("output state on") << QByteArray("Remap_OutFunc_state_CmbBx") << QByteArray("Remap_OutFunc_func_CmbBx") << 1 << 1 << out0 + 3 << 1;
    QTest::newRow("output destination") << QByteArray("Remap_OutFunc_dst_CmbBx") << QByteArray("Remap_OutFunc_func_CmbBx") << 1 << 2 << out0 + 4 << 2;
    QTest::newRow("output address") << QByteArray("Remap_OutFunc_addr_CmbBx") << QByteArray("Remap_OutFunc_func_CmbBx") << 0 << 17 << out0 + 2 << 17;
    QTest::newRow("bypass state on") << QByteArray("Remap_Bypass_state_CmbBx") << QByteArray("Remap_Bypass_func_CmbBx") << 2 << 1 << byp0 + 12 << 1;
    QTest::newRow("bypass source type") << QByteArray("Remap_Bypass_src_type_CmbBx") << QByteArray("Remap_Bypass_func_CmbBx") << 2 << 2 << byp0 + 13 << 2;
    QTest::newRow("bypass trigger") << QByteArray("Remap_Bypass_src_trg_CmbBx") << QByteArray("Remap_Bypass_func_CmbBx") << 1 << 3 << byp0 + 8 << 3;
    QTest::newRow("bypass source address") << QByteArray("Remap_Bypass_src_addr_CmbBx") << QByteArray("Remap_Bypass_func_CmbBx") << 1 << 30 << byp0 + 9 << 30;
    QTest::newRow("bypass destination type") << QByteArray("Remap_Bypass_dst_type_CmbBx") << QByteArray("Remap_Bypass_func_CmbBx") << 0 << 1 << byp0 + 4 << 1;
    QTest::newRow("bypass destination address") << QByteArray("Remap_Bypass_dst_addr_CmbBx") << QByteArray("Remap_Bypass_func_CmbBx") << 0 << 5 << byp0 + 5 << 5;
}

// Starts from all-zero tables, so the expected result has a single byte set, and a value written
// to a neighbouring field or record shows up as a difference.
void tst_func_remap_window::field_slots()
{
    QFETCH(QByteArray, editor);
    QFETCH(QByteArray, selector);
    QFETCH(int, entry);
    QFETCH(int, row);
    QFETCH(int, offset);
    QFETCH(int, stored);

    named_func_remap_fixture f;
    QVERIFY(f.run_until_loaded());   // all records zero
    f.r.tick();
    f.pick(selector.constData(), entry);
    f.r.tick();
    // The load has left its own traffic in the log; clearing it leaves only what the edit causes.
    f.r.sim.clear_log();
    f.pick(editor.constData(), row);
    f.r.ticks(3);
    QCOMPARE(f.child(editor.constData())->currentIndex(), row);

    QByteArray expected(f.tables_size(), '\0');
    expected[offset] = char(stored);
    QCOMPARE(f.tables(), expected);
    // Nothing goes to the device before "Установить".
    QCOMPARE(f.codes(), QVector<int>());
    // The click sends the whole table set in one message with code 8, not just the edited byte.
    // The expected list has exactly one element, so a second send fails too.
    QTest::mouseClick(f.child<QPushButton>("Remap_Settings_set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.r.sent(remap_index, 8), QVector<QByteArray>{expected});
}

// Values outside a list must survive being shown. The lists show no row (-1) for them, the state
// boxes show 5 and 2 as on, and neither may write its row back: state 5 stays 05 in the tables
// though the box stands at row 1.
void tst_func_remap_window::shown_values_stay_as_the_device_sent_them()
{
    named_func_remap_fixture f;
    QByteArray tables(f.tables_size(), '\0');
    // Input 0: state 5, source 9, trigger 7, address 40; bypass 0: state 2, destination address 200.
    tables.replace(0, 4, hex("05 09 07 28"));
    tables.replace(30, 6, hex("02 01 01 01 01 c8"));
    f.dev().settings = tables;
    QVERIFY(f.run_until_loaded());
    f.r.ticks(3);
    QCOMPARE(f.child("Remap_InFunc_state_CmbBx")->currentText(), QStringLiteral("Вкл"));
    QCOMPARE(f.child("Remap_InFunc_src_CmbBx")->currentIndex(), -1);
    QCOMPARE(f.child("Remap_InFunc_trg_CmbBx")->currentIndex(), -1);
    QCOMPARE(f.child("Remap_InFunc_addr_CmbBx")->currentIndex(), -1);
    QCOMPARE(f.child("Remap_Bypass_state_CmbBx")->currentIndex(), 1);
    QCOMPARE(f.child("Remap_Bypass_dst_addr_CmbBx")->currentIndex(), -1);
    QCOMPARE(f.tables(), tables);

    // Another entry and back: still nothing changed.
    f.pick("Remap_InFunc_func_CmbBx", 1);
    f.r.tick();
    QCOMPARE(f.child("Remap_InFunc_state_CmbBx")->currentIndex(), 0);
    f.pick("Remap_InFunc_func_CmbBx", 0);
    f.r.tick();
    QCOMPARE(f.tables(), tables);
    f.w->send_settings();
    f.r.ticks(2);
    QCOMPARE(f.r.sent(remap_index, 8), QVector<QByteArray>{tables});

    // An operator's edit of one field stores only that field.
    f.pick("Remap_InFunc_trg_CmbBx", 2);
    // The pick stores at once, without a tick: 07 becomes 02, and the bytes around it keep values
    // that no row stands for.
    QCOMPARE(f.tables().mid(0, 4), hex("05 09 02 28"));
}

// Record 2 begins at 2*4 = 8 and holds 1, 2, 3, 4, so a mix-up of its fields is visible. Entry 0
// is checked first to prove that the values come with the pick.
void tst_func_remap_window::picking_an_entry_shows_its_record()
{
    named_func_remap_fixture f;
    QByteArray tables(f.tables_size(), '\0');
    tables.replace(8, 4, hex("01 02 03 04"));
    f.dev().settings = tables;
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    QCOMPARE(f.child("Remap_InFunc_src_CmbBx")->currentIndex(), 0);
    f.pick("Remap_InFunc_func_CmbBx", 2);
    f.r.tick();
    QCOMPARE(f.child("Remap_InFunc_state_CmbBx")->currentIndex(), 1);
    QCOMPARE(f.child("Remap_InFunc_src_CmbBx")->currentIndex(), 2);
    QCOMPARE(f.child("Remap_InFunc_trg_CmbBx")->currentIndex(), 3);
    QCOMPARE(f.child("Remap_InFunc_addr_CmbBx")->currentIndex(), 4);
}

void tst_func_remap_window::switched_off_and_busy()
{
    // The length 3 is given because the last count is zero, and a plain C string would end before
    // it. The counts 0x2e = 46 inputs and 0x16 = 22 outputs need 46*4 + 22*3 = 250 bytes, the size
    // of the tables below.
    func_remap_fixture f(QByteArray("\x2e\x16\x00", 3));
    auto* in = f.child<QGroupBox>("Remap_InFunc_GrpBx");
    auto* byp = f.child<QGroupBox>("Remap_BypassFunc_GrpBx");
    f.r.tick();
    QCOMPARE(f.child<QLabel>("Remap_State_Txt")->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(f.child<QPushButton>("Remap_StateChange_Btn")->text(), QStringLiteral("Включить"));
    QVERIFY(!in->isEnabled() && !byp->isEnabled());

    QByteArray tables(250, '\0');
    tables[1] = 1;
    f.dev().settings = tables;
    QVERIFY(f.run_until_loaded(800));
    f.r.tick();
    QVERIFY(in->isEnabled());
    QCOMPARE(f.child<QLabel>("Remap_State_Txt")->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(f.child("Remap_InFunc_src_CmbBx")->currentIndex(), 1);

    // During a record-by-record read the page keeps what it shows.
    f.w->update_settings();
    f.dev().settings[1] = 3;
    // Six ticks must fall in the middle of the read: enough for input 0 to arrive with its new
    // source 3, too few for the whole set, so the fetch is still pending and the box still shows
    // 1.
    f.r.ticks(6);
    QVERIFY(f.w->settings_fetch.needed);
    QCOMPARE(int(f.w->input_records[0].source_type), 3);
    QCOMPARE(f.child("Remap_InFunc_src_CmbBx")->currentIndex(), 1);
    QVERIFY(f.run_until_loaded(800));
    f.r.tick();
    QCOMPARE(f.child("Remap_InFunc_src_CmbBx")->currentIndex(), 3);

    QTest::mouseClick(f.child<QPushButton>("Remap_StateChange_Btn"), Qt::LeftButton);
    f.r.ticks(3);
    QCOMPARE(f.r.sent(remap_index, 4), QVector<QByteArray>{hex("01")});
    QVERIFY(!in->isEnabled());
}

// The module is switched off and on and loaded again. With the same counts the picked entries 3
// and 2 must remain; a selector refilled without restoring its row would lose them.
void tst_func_remap_window::counts_unchanged_keep_rows()
{
    named_func_remap_fixture f;
    f.set_tables();
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    f.pick("Remap_InFunc_func_CmbBx", 3);
    f.pick("Remap_Bypass_func_CmbBx", 2);
    f.r.off_and_on(remap_index);
    QVERIFY(f.run_until_loaded());
    f.r.ticks(2);
    QCOMPARE(f.child("Remap_InFunc_func_CmbBx")->currentIndex(), 3);
    QCOMPARE(f.child("Remap_Bypass_func_CmbBx")->currentIndex(), 2);
}

void tst_func_remap_window::refresh_after_update()
{
    named_func_remap_fixture f;
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    f.pick("Remap_InFunc_addr_CmbBx", 9);
    // The edit is in the record already, before a tick or a send, so the update below has
    // something to discard.
    QCOMPARE(int(f.w->input_records[0].source_address), 9);
    QByteArray tables(f.tables_size(), '\0');
    tables[3] = 12;
    f.dev().settings = tables;
    QTest::mouseClick(f.child<QPushButton>("Remap_Settings_upd_Btn"), Qt::LeftButton);
    f.r.ticks(3);
    // The edit is gone; the device's value is shown.
    QCOMPARE(f.child("Remap_InFunc_addr_CmbBx")->currentIndex(), 12);
    QCOMPARE(f.tables(), tables);
}

// After a restored link the structure is read again: the same counts with
// other functions show the new names, and the entry picked stays picked.
void tst_func_remap_window::restored_link_names_again()
{
    named_func_remap_fixture f;
    f.dev().blobs[QStringLiteral("inputs")] = hex("02 03 02 07 03 03 04 03 09 03 00 03");
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    f.pick("Remap_InFunc_func_CmbBx", 2);
    f.r.tick();
    // Only the first entry differs, function 3 of module 2 becoming 4. The count stays at six, so
    // a check on the counts alone would not notice that the names are stale.
    f.dev().blobs[QStringLiteral("inputs")] = hex("02 04 02 07 03 03 04 03 09 03 00 03");
    QVERIFY(lose_and_restore_link(f.r));
    // The refresh of the tick that completes the load shows the new names.
    QVERIFY(f.run_until_loaded());
    QCOMPARE(rows(f.child("Remap_InFunc_func_CmbBx")).value(0), QStringLiteral("Поиск референтной метки"));
    QCOMPARE(f.child("Remap_InFunc_func_CmbBx")->currentIndex(), 2);

    // Then the names stay: the selectors are not filled again at every tick.
    QSignalSpy filled(f.child("Remap_InFunc_func_CmbBx")->model(), &QAbstractItemModel::rowsInserted);
    // The spy is attached after the load, so it counts only later refills: filling a combo box
    // inserts rows in its model and would raise the signal.
    f.r.ticks(5);
    QCOMPARE(filled.count(), 0);
}

QTEST_MAIN(tst_func_remap_window)
#include "tst_func_remap_window.moc"
