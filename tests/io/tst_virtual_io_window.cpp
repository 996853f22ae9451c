/*
 * Drives the virtual inputs/outputs window against a simulated device and checks its form, its
 * status texts and how edits land in the settings blob. Each test builds its own
 * virtual_io_fixture, so window, device and request log start fresh. Device data and line faults
 * are set first, then run_until_loaded() brings the settings in, then f.pick(), key presses or
 * clicks edit them, with ticks in between. Results are read from the widgets, from f.model_blob(),
 * from f.written() and from the request log. Expected bytes are spelled out by offset, so these
 * tests also pin the binary layout of the settings.
 */
#include <QtTest>

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QtEndian>

#include "virtual_io_fixture.h"
#include "warning_guard.h"
#include "widgets/wide_spin_box.h"

namespace {

// Lists the item texts from top to bottom, so one comparison checks wording, order and count
// together. An empty box gives an empty list.
QStringList rows(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Encodes in little-endian whatever the host byte order, matching the words in the settings blob
// and the live data. For example u32(1234) gives D2 04 00 00.
QByteArray u32(uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// Expected answers to clicks made before the settings have loaded: kFirst for the update button,
// kWait for the set button. The leading digit is part of the string that f.texts() returns, so it
// must stay in the comparison.
const QString kWait = QStringLiteral("3 необходимо дождаться получения всех параметров модуля");
const QString kFirst = QStringLiteral("3 сперва необходимо получить параметры модуля");

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name, which then runs once per row.
class tst_virtual_io_window : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test, so the guard is installed before any window
    // exists.
    void initTestCase() { install_warning_guard(); }

    void form();
    void captions_over_editors_data();
    void captions_over_editors();
    void status_labels();
    void forcing_mask_element();
    void mask_bits_data();
    void mask_bits();
    void address_clamp_by_group();
    void address_clamp_without_records();
    void timer_time_beyond_the_box_data();
    void timer_time_beyond_the_box();
    void record_fields_data();
    void record_fields();
    void bytes_without_rows_stay();
    void no_timers();
    void page_cycle_and_titles();
    void refusals_before_the_load();
    void update_reads_the_blob();
    void state_button();
};

// Checks the form as built, before any tick or load. The object names matter as much as the texts,
// because the other tests find their widgets by them.
void tst_virtual_io_window::form()
{
    virtual_io_fixture f;
    QWidget* w = f.w;
    QCOMPARE(w->objectName(), QStringLiteral("module_virtual_io_wnd"));
    QCOMPARE(f.w->get_name(), QStringLiteral("Виртуальные входы/выходы"));
    QCOMPARE(f.child<QLabel>("label_9")->text(), QStringLiteral("Настройки:"));
    QCOMPARE(f.child<QGroupBox>("VirtualIO_GroupFieldName_GpBx")->geometry(), QRect(20, 60, 701, 321));
    QCOMPARE(f.child<QPushButton>("VirtualIO_GroupField_Switch_Btn")->text(), QStringLiteral(">"));
    auto* stack = f.child<QStackedWidget>("VirtualIO_GroupField_StcWdg");
    // Page order is inputs 0, outputs 1, status 2. Tests reach a page by counting next_page()
    // calls, so a reordered stack would send them to the wrong editors.
    QCOMPARE(stack->count(), 3);
    QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("VirtualIO_GroupField_Inputs_page"));
    QCOMPARE(stack->widget(2)->objectName(), QStringLiteral("VirtualIO_GroupField_Status_page"));
    // Row order in these lists is part of the data format, since record_fields() expects the
    // picked row number as the stored byte. In the operation list of the logic outputs, for
    // example, "=" is row 3 and is stored as 3.
    QCOMPARE(rows(f.child("VirtualIO_inputs_type_CmbBx")), (QStringList{"Входы1", "Входы2", "Логические", "Таймеры"}));
    QCOMPARE(rows(f.child("VirtualIO_log_inputs_src2_type_CmbBx")),
             (QStringList{"Входы1", "Входы2", "Таймер", "Логические входы"}));
    QCOMPARE(rows(f.child("VirtualIO_log_inputs_src1_trigger_CmbBx")),
             (QStringList{"\"1\"", "\"0\"", "Фронты", "Нарастающий", "Убывающий"}));
    QCOMPARE(rows(f.child("VirtualIO_log_outputs_op_CmbBx")), (QStringList{"&", "|", "^", "="}));
    QCOMPARE(rows(f.child("VirtualIO_outputs_Inv_CmbBx")), (QStringList{"Нет", "Есть"}));
    // Despite the ending of its name this child is a combo box: it is passed to rows(), which
    // takes a QComboBox. The time editor checked below is the real spin box.
    QCOMPARE(rows(f.child("VirtualIO_timers_pulse_SpnBx")), (QStringList{"Меандр", "Импульсы"}));
    QCOMPARE(rows(f.child("VirtualIO_log_outputs_dst_CmbBx")), (QStringList{"Выходы1", "Выходы2"}));
    // Captions count from 1 and rows from 0, so row 31 reads "32". The masks and address bytes use
    // the row number.
    QCOMPARE(f.child("VirtualIO_outputs_addr_CmbBx")->itemText(31), QStringLiteral("32"));
    QCOMPARE(f.child<wide_spin_box>("VirtualIO_timers_time_SpnBx")->maximum(), 10000);
    QCOMPARE(f.child<QLabel>("VirtualIO_Status_LogOutputs_Txt")->text(), QStringLiteral("Логические выходы:"));
}

// Each row names a group box, its title and the captions expected above its editors.
void tst_virtual_io_window::captions_over_editors_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("pairs");   // "caption|editor", the caption in the grid cell above
    QTest::newRow("inputs") << "groupBox_16" << "Настройки входов"
        << QStringList{"Тип|VirtualIO_inputs_type_CmbBx", "Адрес|VirtualIO_inputs_addr_CmbBx",
                       "Всегда в \"1\"|VirtualIO_inputs_trigger_CmbBx", "Инверсия|VirtualIO_inputs_inv_CmbBx"};
    QTest::newRow("logic inputs") << "groupBox_17" << "Настройки логических входов"
        << QStringList{"Адрес|VirtualIO_log_inputs_addr_CmbBx", "Состояние|VirtualIO_log_inputs_state_CmbBx",
                       "Источник1|VirtualIO_log_inputs_src_type_CmbBx", "Адрес1|VirtualIO_log_inputs_src1_addr_CmbBx",
                       "Триггер1|VirtualIO_log_inputs_src1_trigger_CmbBx",
                       "Операция|VirtualIO_log_inputs_operation_CmbBx", "Источник2|VirtualIO_log_inputs_src2_type_CmbBx",
                       "Адрес2|VirtualIO_log_inputs_src2_addr_CmbBx", "Триггер2|VirtualIO_log_inputs_src2_trigger_CmbBx"};
    QTest::newRow("timers") << "groupBox_18" << "Настройки таймеров"
        << QStringList{"Таймер|VirtualIO_timers_addr_CmbBx", "Время|VirtualIO_timers_time_SpnBx",
                       "Режим|VirtualIO_timers_pulse_SpnBx"};
    QTest::newRow("outputs") << "groupBox_15" << "Настройки выходов"
        << QStringList{"Тип|VirtualIO_outputs_type_CmbBx", "Адрес|VirtualIO_outputs_addr_CmbBx",
                       "Инверсия|VirtualIO_outputs_Inv_CmbBx"};
    // "Адрес" occurs twice in this group, once for the record and once for the destination. The
    // test therefore goes from editor to caption by grid position rather than searching for the
    // text.
    QTest::newRow("logic outputs") << "groupBox_14" << "Настройки логических выходов"
        << QStringList{"Адрес|VirtualIO_log_outputs_addr_CmbBx", "Состояние|VirtualIO_log_outputs_state_CmbBx",
                       "Получатель|VirtualIO_log_outputs_dst_CmbBx", "Адрес|VirtualIO_log_outputs_dst_addr_CmbBx",
                       "Операция|VirtualIO_log_outputs_op_CmbBx"};
}

// Finds each editor in the grid of its group box and requires a label with the expected text in
// the cell directly above it.
void tst_virtual_io_window::captions_over_editors()
{
    // QFETCH looks a column up by variable name and checks its type, so these declarations must
    // agree with the addColumn calls in the _data slot.
    QFETCH(QString, box);
    QFETCH(QString, title);
    QFETCH(QStringList, pairs);
    virtual_io_fixture f;
    auto* group = f.child<QGroupBox>(box.toLatin1().constData());
    QCOMPARE(group->title(), title);
    auto* grid = group->findChild<QGridLayout*>();
    QVERIFY(grid);
    // Counting the labels first catches a surplus caption, which the loop over the pairs would
    // never visit.
    int labels = 0;
    for (int i = 0; i < grid->count(); ++i)
        labels += qobject_cast<QLabel*>(grid->itemAt(i)->widget()) ? 1 : 0;
    QCOMPARE(labels, pairs.size());
    for (const QString& pair : pairs) {
        const QString caption = pair.section('|', 0, 0);
        QWidget* editor = f.child<QWidget>(pair.section('|', 1).toLatin1().constData());
        // indexOf gives -1 for a widget that is not directly in this grid, for instance one placed
        // in a nested layout. The check must come before getItemPosition, which needs a valid
        // index.
        const int at = grid->indexOf(editor);
        QVERIFY2(at >= 0, qPrintable(pair));
        // The local rows hides the rows() helper inside this loop body.
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(at, &row, &column, &rows, &columns);
        // An editor in row 0 has no cell above it. The null result, like an empty cell or one
        // without a label, ends in the QVERIFY2 failure that names the pair.
        QLayoutItem* above = row > 0 ? grid->itemAtPosition(row - 1, column) : nullptr;
        auto* label = above ? qobject_cast<QLabel*>(above->widget()) : nullptr;
        QVERIFY2(label, qPrintable(pair));
        QCOMPARE(label->text(), caption);
    }
}

// Each live word is shown as 32 binary digits, highest bit first and with leading zeros kept. Thus
// 5 becomes 29 zeros and "101", and 0x00010000, bit 16, becomes 15 zeros, "1" and 16 zeros.
void tst_virtual_io_window::status_labels()
{
    virtual_io_fixture f;
    // The words follow group order: own inputs, ДАВ462 inputs, logic inputs, and a fourth that
    // none of the labels checked here shows. 0x80000000 tests the top bit, which a signed
    // conversion could spoil.
    f.dev().blobs[QStringLiteral("live_inputs")] = u32(5) + u32(0x80000000u) + u32(0xFFFFFFFFu) + u32(1);
    f.dev().blobs[QStringLiteral("live_outputs")] = u32(0) + u32(2) + u32(0x00010000u);
    QVERIFY(f.run_until_loaded());
    // Two steps lead from the inputs page to the status page, and the ticks after them let the
    // labels take up the live words.
    f.next_page();
    f.next_page();
    f.r.ticks(3);
    const QString zeros(32, '0');
    QCOMPARE(f.child<QLabel>("VirtualIO_Status_SelfInputs_Txt")->text(),
             QStringLiteral("Входы: \t\t\t") + QString(29, '0') + "101");
    QCOMPARE(f.child<QLabel>("VirtualIO_Status_ExtInputs_Txt")->text(),
             QStringLiteral("Входы ДАВ462: \t\t1") + QString(31, '0'));
    QCOMPARE(f.child<QLabel>("VirtualIO_Status_LogInputs_Txt")->text(),
             QStringLiteral("Логические входы: \t") + QString(32, '1'));
    QCOMPARE(f.child<QLabel>("VirtualIO_Status_SelfOutputs_Txt")->text(), QStringLiteral("Выходы: \t\t") + zeros);
    QCOMPARE(f.child<QLabel>("VirtualIO_Status_ExtOutputs_Txt")->text(),
             QStringLiteral("Выходы ДАВ462: \t\t") + QString(30, '0') + "10");
    QCOMPARE(f.child<QLabel>("VirtualIO_Status_LogOutputs_Txt")->text(),
             QStringLiteral("Логические выходы: \t") + QString(15, '0') + "1" + QString(16, '0'));
}

// Follows one forcing edit from the combo boxes to the bytes written to the device, where
// mask_bits() stops at the model.
void tst_virtual_io_window::forcing_mask_element()
{
    virtual_io_fixture f;
    QVERIFY(f.run_until_loaded());
    f.pick("VirtualIO_inputs_type_CmbBx", 1);
    f.pick("VirtualIO_inputs_addr_CmbBx", 4);
    QCOMPARE(f.child("VirtualIO_inputs_addr_CmbBx")->currentText(), QStringLiteral("5"));
    f.pick("VirtualIO_inputs_trigger_CmbBx", 1);
    f.r.tick();
    QCOMPARE(f.child("VirtualIO_inputs_trigger_CmbBx")->currentText(), QStringLiteral("Вкл"));
    QByteArray expected(88, '\0');
    // The blob starts with an inversion word and a forcing word for each input group, 8 bytes a
    // group. Group 1 forcing is therefore at 1 * 8 + 4 = 12, and address "5" is bit 4, 0x10.
    expected.replace(12, 4, hex("10 00 00 00"));
    QCOMPARE(f.written(), expected);
}

// With the default 88-byte blob, input inversion is at 8 * group and input forcing 4 bytes later:
// timers, group 3, give 24 + 4 = 28. Output inversion words start at 72, after 32 bytes of input
// masks, three 8-byte logic inputs and two 8-byte timers, and take 4 bytes a group. The bit is the
// address row, so row 8 is 0x100, stored as 00 01 00 00.
void tst_virtual_io_window::mask_bits_data()
{
    QTest::addColumn<QByteArray>("type_editor");
    QTest::addColumn<QByteArray>("address_editor");
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("inversion, Входы1, 32") << QByteArray("VirtualIO_inputs_type_CmbBx") << QByteArray("VirtualIO_inputs_addr_CmbBx")
                                           << QByteArray("VirtualIO_inputs_inv_CmbBx") << 0 << 31 << 0 << hex("00 00 00 80");
    QTest::newRow("forcing, Таймеры, 2") << QByteArray("VirtualIO_inputs_type_CmbBx") << QByteArray("VirtualIO_inputs_addr_CmbBx")
                                         << QByteArray("VirtualIO_inputs_trigger_CmbBx") << 3 << 1 << 28 << hex("02 00 00 00");
    QTest::newRow("inversion, Логические, 3") << QByteArray("VirtualIO_inputs_type_CmbBx") << QByteArray("VirtualIO_inputs_addr_CmbBx")
                                              << QByteArray("VirtualIO_inputs_inv_CmbBx") << 2 << 2 << 16 << hex("04 00 00 00");
    QTest::newRow("output inversion, Выходы2, 9") << QByteArray("VirtualIO_outputs_type_CmbBx") << QByteArray("VirtualIO_outputs_addr_CmbBx")
                                                  << QByteArray("VirtualIO_outputs_Inv_CmbBx") << 1 << 8 << 76 << hex("00 01 00 00");
    QTest::newRow("output inversion, Логические, 1") << QByteArray("VirtualIO_outputs_type_CmbBx") << QByteArray("VirtualIO_outputs_addr_CmbBx")
                                                     << QByteArray("VirtualIO_outputs_Inv_CmbBx") << 2 << 0 << 80 << hex("01 00 00 00");
}

// Sets one flag and compares the whole blob, so a stray bit in another group or record fails as
// well. Clearing the flag must bring back all zeros.
void tst_virtual_io_window::mask_bits()
{
    QFETCH(QByteArray, type_editor);
    QFETCH(QByteArray, address_editor);
    QFETCH(QByteArray, editor);
    QFETCH(int, group);
    QFETCH(int, address);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);

    virtual_io_fixture f;
    QVERIFY(f.run_until_loaded());
    // Group 2 occurs for inputs and outputs alike, so the editor name decides whether the page has
    // to change.
    if (group == 1 || group == 2)   // the outputs page
        if (type_editor.startsWith("VirtualIO_outputs"))
            f.next_page();
    // Type goes before address because changing the type resets the address to "1". In the
    // opposite order the flag would land on bit 0.
    f.pick(type_editor.constData(), group);
    f.pick(address_editor.constData(), address);
    f.pick(editor.constData(), 1);
    f.r.tick();
    QCOMPARE(f.child(editor.constData())->currentIndex(), 1);
    QByteArray expected(88, '\0');
    expected.replace(offset, 4, bytes);
    QCOMPARE(f.model_blob(), expected);
    // And off again.
    f.pick(editor.constData(), 0);
    QCOMPARE(f.model_blob(), QByteArray(88, '\0'));
}

// The address list offers 32 rows, but groups backed by records accept only as many as there are
// records. A pick beyond that falls back to the last one: row 4 with three logic inputs becomes
// "3", row 9 with two timers becomes "2". Group 1 keeps its full range up to "32".
void tst_virtual_io_window::address_clamp_by_group()
{
    virtual_io_fixture f;   // 3 logic inputs, 2 timers, 1 logic output
    QVERIFY(f.run_until_loaded());
    f.pick("VirtualIO_inputs_addr_CmbBx", 7);
    f.pick("VirtualIO_inputs_type_CmbBx", 2);
    // Changing the group selects address "1".
    QCOMPARE(f.child("VirtualIO_inputs_addr_CmbBx")->currentText(), QStringLiteral("1"));
    f.pick("VirtualIO_inputs_addr_CmbBx", 4);
    QCOMPARE(f.child("VirtualIO_inputs_addr_CmbBx")->currentText(), QStringLiteral("3"));
    f.pick("VirtualIO_inputs_type_CmbBx", 3);
    f.pick("VirtualIO_inputs_addr_CmbBx", 9);
    QCOMPARE(f.child("VirtualIO_inputs_addr_CmbBx")->currentText(), QStringLiteral("2"));
    f.pick("VirtualIO_inputs_type_CmbBx", 1);
    f.pick("VirtualIO_inputs_addr_CmbBx", 31);
    QCOMPARE(f.child("VirtualIO_inputs_addr_CmbBx")->currentText(), QStringLiteral("32"));

    f.next_page();
    f.pick("VirtualIO_outputs_type_CmbBx", 2);
    f.pick("VirtualIO_outputs_addr_CmbBx", 5);
    QCOMPARE(f.child("VirtualIO_outputs_addr_CmbBx")->currentText(), QStringLiteral("1"));
}

// With no records there is no last address to fall back to, so the selection becomes -1 and edits
// of the flags must change nothing. The blob is then only masks: 32 bytes for inputs and 12 for
// outputs, 44 in all.
void tst_virtual_io_window::address_clamp_without_records()
{
    virtual_io_fixture f(hex("00 00 00"));
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    // Address row "1" is already selected; the logic inputs still have none.
    QCOMPARE(f.child("VirtualIO_inputs_addr_CmbBx")->currentIndex(), 0);
    f.pick("VirtualIO_inputs_type_CmbBx", 2);
    QCOMPARE(f.child("VirtualIO_inputs_addr_CmbBx")->currentIndex(), -1);
    // With no address selected these picks have no bit to act on. Using -1 as a shift count would
    // be undefined behaviour in C++, so the all-zero blob below guards that path too.
    f.pick("VirtualIO_inputs_inv_CmbBx", 1);
    f.pick("VirtualIO_inputs_trigger_CmbBx", 1);
    f.r.tick();
    QCOMPARE(f.model_blob(), QByteArray(44, '\0'));
    f.pick("VirtualIO_inputs_type_CmbBx", 3);
    QCOMPARE(f.child("VirtualIO_inputs_addr_CmbBx")->currentIndex(), -1);

    f.next_page();
    f.r.tick();
    f.pick("VirtualIO_outputs_type_CmbBx", 2);
    QCOMPARE(f.child("VirtualIO_outputs_addr_CmbBx")->currentIndex(), -1);
    f.pick("VirtualIO_outputs_Inv_CmbBx", 1);
    f.r.tick();
    QCOMPARE(f.model_blob(), QByteArray(44, '\0'));
    QCOMPARE(f.child("VirtualIO_log_outputs_addr_CmbBx")->count(), 0);
}

// All three times exceed the maximum of the spin box, 10000. The last two also exceed INT_MAX:
// narrowed to a 32-bit int before limiting, 3000000000 would turn into -1294967296 and 0xFFFFFFFF
// into -1, and the box would not show 10000.
void tst_virtual_io_window::timer_time_beyond_the_box_data()
{
    QTest::addColumn<uint32_t>("time");
    QTest::newRow("20000") << 20000u;
    QTest::newRow("above INT_MAX") << 3000000000u;
    QTest::newRow("largest") << 0xFFFFFFFFu;
}

// The box shows its maximum for a larger time, but showing must not edit: the stored value goes
// back to the device unchanged until the operator types something.
void tst_virtual_io_window::timer_time_beyond_the_box()
{
    QFETCH(uint32_t, time);
    virtual_io_fixture f;
    QByteArray blob(88, '\0');
    // Timers start at 56 in the default layout and take 8 bytes each with the time first, so timer
    // 1 has its time at 64.
    blob.replace(56, 4, u32(time));
    blob.replace(64, 4, u32(1234));
    f.dev().settings = blob;
    QVERIFY(f.run_until_loaded());
    f.r.ticks(2);
    auto* spin = f.child<wide_spin_box>("VirtualIO_timers_time_SpnBx");
    QCOMPARE(spin->value(), 10000);
    QCOMPARE(f.written(), blob);

    // The operator's own value is stored; the other timer shows its own.
    spin->setFocus();
    // Selecting the text makes the typed digits replace the displayed 10000 instead of being
    // inserted into it.
    spin->selectAll();
    QTest::keyClicks(spin, "77");
    f.r.tick();
    // The model keeps the time in wire byte order, so it has to be converted before comparing.
    QCOMPARE(qFromLittleEndian<quint32>(f.w->timers[0].time), 77u);
    f.pick("VirtualIO_timers_addr_CmbBx", 1);
    f.r.tick();
    QCOMPARE(spin->value(), 1234);
}

// Each offset is the record start plus the place of the field. Logic input, 8 bytes: state, source
// 1 type, trigger, address, operation, source 2 type, trigger, address. Timer, 8 bytes: time in 4,
// then mode. Logic output, 4 bytes: state, operation, destination, address. For example, the
// operation of logic input 1 is at 32 + 8 + 4 = 44, and the mode of timer 1 is at 48 + 8 + 4 = 60.
void tst_virtual_io_window::record_fields_data()
{
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<int>("record");
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("stored");
    // Counts 2, 2, 2: logic inputs at 32, timers at 48, logic outputs at 76.
    const QByteArray li("VirtualIO_log_inputs_addr_CmbBx"), tm("VirtualIO_timers_addr_CmbBx"),
        lo("VirtualIO_log_outputs_addr_CmbBx");
    QTest::newRow("logic input state Вкл") << li << 1 << QByteArray("VirtualIO_log_inputs_state_CmbBx") << 1 << 40 << 1;
    QTest::newRow("source 1 Логические входы") << li << 1 << QByteArray("VirtualIO_log_inputs_src_type_CmbBx") << 3 << 41 << 3;
    QTest::newRow("source 1 trigger") << li << 0 << QByteArray("VirtualIO_log_inputs_src1_trigger_CmbBx") << 4 << 34 << 4;
    QTest::newRow("source 1 address 32") << li << 0 << QByteArray("VirtualIO_log_inputs_src1_addr_CmbBx") << 31 << 35 << 31;
    QTest::newRow("operation ^") << li << 1 << QByteArray("VirtualIO_log_inputs_operation_CmbBx") << 2 << 44 << 2;
    QTest::newRow("source 2 Таймер") << li << 1 << QByteArray("VirtualIO_log_inputs_src2_type_CmbBx") << 2 << 45 << 2;
    QTest::newRow("source 2 trigger") << li << 0 << QByteArray("VirtualIO_log_inputs_src2_trigger_CmbBx") << 3 << 38 << 3;
    QTest::newRow("source 2 address") << li << 1 << QByteArray("VirtualIO_log_inputs_src2_addr_CmbBx") << 6 << 47 << 6;
    QTest::newRow("timer Импульсы") << tm << 1 << QByteArray("VirtualIO_timers_pulse_SpnBx") << 1 << 60 << 1;
    QTest::newRow("logic output state Вкл") << lo << 1 << QByteArray("VirtualIO_log_outputs_state_CmbBx") << 1 << 80 << 1;
    QTest::newRow("logic output operation =") << lo << 0 << QByteArray("VirtualIO_log_outputs_op_CmbBx") << 3 << 77 << 3;
    QTest::newRow("logic output Выходы2") << lo << 1 << QByteArray("VirtualIO_log_outputs_dst_CmbBx") << 1 << 82 << 1;
    QTest::newRow("logic output address") << lo << 0 << QByteArray("VirtualIO_log_outputs_dst_addr_CmbBx") << 19 << 79 << 19;
}

// Edits one field of one record and expects exactly one byte of the blob to differ, first in the
// model and then in what is written to the device.
void tst_virtual_io_window::record_fields()
{
    QFETCH(QByteArray, selector);
    QFETCH(int, record);
    QFETCH(QByteArray, editor);
    QFETCH(int, row);
    QFETCH(int, offset);
    QFETCH(int, stored);

    virtual_io_fixture f(hex("02 02 02"));
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    if (selector.startsWith("VirtualIO_log_outputs"))
        f.next_page();
    QCOMPARE(rows(f.child(selector.constData())), (QStringList{"1", "2"}));
    // Taken before the record is selected, so the comparison also proves that changing the
    // selection alone alters no byte.
    const QByteArray before = f.model_blob();
    f.pick(selector.constData(), record);
    f.r.tick();
    // The log is cleared after loading and selecting, so the count below covers just the edit and
    // the ticks after it.
    f.r.sim.clear_log();
    f.pick(editor.constData(), row);
    f.r.ticks(2);
    // After two ticks the editor must still show the picked row, so the periodic refresh has not
    // put an older value back.
    QCOMPARE(f.child(editor.constData())->currentIndex(), row);
    QByteArray expected = before;
    expected[offset] = char(stored);
    QCOMPARE(f.model_blob(), expected);
    // Checked before f.written() is called: the edit itself must stay local and cause no such
    // request.
    QCOMPARE(f.r.sim.count_requests(vio_index, 8), 0);
    QCOMPARE(f.written(), expected);
}

// Values with no matching row must survive display and writing. Lists show them as no selection,
// -1, while the state and timer mode editors treat a non-zero value as their second row: state 5
// shows "Вкл" and mode 3 shows "Импульсы". Writing the displayed row back would turn that 5 into
// 1, which the final comparisons would catch.
void tst_virtual_io_window::bytes_without_rows_stay()
{
    virtual_io_fixture f;
    QByteArray blob(88, '\0');
    // Address 0x20 is 32, the first value past the last row, 31. The 0xFF in the source 2 type
    // would become -1 if read as a signed byte.
    blob.replace(32, 8, hex("05 07 09 40 04 ff 05 20"));   // logic input 0, every field beyond its rows
    blob.replace(60, 1, hex("03"));                         // timer 0 mode 3
    blob.replace(84, 4, hex("02 04 02 21"));                // logic output 0
    f.dev().settings = blob;
    QVERIFY(f.run_until_loaded());
    f.r.ticks(2);
    QCOMPARE(f.child("VirtualIO_log_inputs_state_CmbBx")->currentText(), QStringLiteral("Вкл"));
    for (const char* name : {"VirtualIO_log_inputs_src_type_CmbBx", "VirtualIO_log_inputs_src1_trigger_CmbBx",
                             "VirtualIO_log_inputs_src1_addr_CmbBx", "VirtualIO_log_inputs_operation_CmbBx",
                             "VirtualIO_log_inputs_src2_type_CmbBx", "VirtualIO_log_inputs_src2_trigger_CmbBx",
                             "VirtualIO_log_inputs_src2_addr_CmbBx"})
        QCOMPARE(f.child(name)->currentIndex(), -1);
    QCOMPARE(f.child("VirtualIO_timers_pulse_SpnBx")->currentText(), QStringLiteral("Импульсы"));
    f.next_page();
    f.r.ticks(2);
    QCOMPARE(f.child("VirtualIO_log_outputs_state_CmbBx")->currentIndex(), 1);
    QCOMPARE(f.child("VirtualIO_log_outputs_op_CmbBx")->currentIndex(), -1);
    QCOMPARE(f.child("VirtualIO_log_outputs_dst_CmbBx")->currentIndex(), -1);
    QCOMPARE(f.child("VirtualIO_log_outputs_dst_addr_CmbBx")->currentIndex(), -1);
    QCOMPARE(f.model_blob(), blob);
    QCOMPARE(f.written(), blob);
}

// Typing a time and picking a mode while there is no timer must leave the blob alone. One logic
// input and one logic output make it 32 + 8 + 12 + 4 = 56 bytes, so a stray write at the timer
// position, 40, would hit the output masks.
void tst_virtual_io_window::no_timers()
{
    virtual_io_fixture f(hex("01 00 01"));
    QByteArray blob(f.blob_size(), '\0');
    f.dev().settings = blob;
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    auto* spin = f.child<wide_spin_box>("VirtualIO_timers_time_SpnBx");
    QCOMPARE(f.child("VirtualIO_timers_addr_CmbBx")->count(), 0);
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, "500");
    f.pick("VirtualIO_timers_pulse_SpnBx", 1);
    f.r.tick();
    QCOMPARE(f.model_blob(), blob);
}

// Pages cycle 0, 1, 2 and back to 0. The group title follows the page only once the settings are
// loaded, and on loading it catches up with the page already shown.
void tst_virtual_io_window::page_cycle_and_titles()
{
    virtual_io_fixture f;
    auto* group = f.child<QGroupBox>("VirtualIO_GroupFieldName_GpBx");
    auto* stack = f.child<QStackedWidget>("VirtualIO_GroupField_StcWdg");
    // The fault keeps the load from finishing, and its number is kept so that it can be removed
    // later to let the same window load.
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.r.ticks(5);
    // Before the load the title stays whatever page is shown.
    f.next_page();
    f.r.tick();
    QCOMPARE(stack->currentIndex(), 1);
    QCOMPARE(group->title(), QStringLiteral("Входы"));
    f.r.sim.faults.remove_line_fault(unheard);
    QVERIFY(f.run_until_loaded());
    QCOMPARE(group->title(), QStringLiteral("Выходы"));
    const QStringList titles{"Состояние", "Входы", "Выходы", "Состояние"};
    for (int i = 0; i < titles.size(); ++i) {
        f.next_page();
        f.r.tick();
        // The loop starts on page 1 and steps before checking, so pass i = 0 expects page 2 and
        // pass i = 1 expects page 0.
        QCOMPARE(stack->currentIndex(), (i + 2) % 3);
        QCOMPARE(group->title(), titles[i]);
    }
}

// Before the load both settings buttons answer with a refusal, and no request with code 8 goes
// out.
void tst_virtual_io_window::refusals_before_the_load()
{
    virtual_io_fixture f;
    f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.r.ticks(6);
    // Takes out the messages gathered so far, so that the comparison below sees only the answers
    // to the two clicks, in click order.
    f.texts();
    f.r.sim.clear_log();
    QTest::mouseClick(f.child<QPushButton>("VirtualIO_SettingsUpd_Btn"), Qt::LeftButton);
    QTest::mouseClick(f.child<QPushButton>("VirtualIO_SettingsSet_Btn"), Qt::LeftButton);
    f.r.tick();
    QCOMPARE(f.texts(), (QStringList{kFirst, kWait}));
    QCOMPARE(f.r.sim.count_requests(vio_index, 8), 0);
}

// An update replaces local edits with the device's settings. The state is set to 1 in the window
// only, the device still holds 0, and after the update both the model and the editor are back at
// 0.
void tst_virtual_io_window::update_reads_the_blob()
{
    virtual_io_fixture f;
    QVERIFY(f.run_until_loaded());
    f.pick("VirtualIO_log_inputs_state_CmbBx", 1);
    QCOMPARE(int(f.w->logic_inputs[0].state), 1);
    f.texts();
    QTest::mouseClick(f.child<QPushButton>("VirtualIO_SettingsUpd_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.texts(), (QStringList{"0 обновление настроек модуля...", "2 настройки модуля обновлены"}));
    QCOMPARE(int(f.w->logic_inputs[0].state), 0);
    QCOMPARE(f.child("VirtualIO_log_inputs_state_CmbBx")->currentIndex(), 0);
}

// Device state 1 means switched off: the label says so, the button offers to switch on, and the
// settings group and set button are disabled. A click switches the module on, after which the
// settings load.
void tst_virtual_io_window::state_button()
{
    virtual_io_fixture f;
    auto* text = f.child<QLabel>("VirtualIO_State_Txt");
    auto* button = f.child<QPushButton>("VirtualIO_StateChange_Btn");
    f.dev().state = 1;
    f.r.ticks(2);
    QCOMPARE(text->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(button->text(), QStringLiteral("Включить"));
    QVERIFY(!f.child<QGroupBox>("VirtualIO_GroupFieldName_GpBx")->isEnabled());
    QVERIFY(!f.child<QPushButton>("VirtualIO_SettingsSet_Btn")->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(f.run_until_loaded());
    // Exactly one request with payload 00 is expected, so neither a repeat nor a different state
    // value passes.
    QCOMPARE(f.r.sent(vio_index, 4), QVector<QByteArray>{hex("00")});
    QCOMPARE(text->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(button->text(), QStringLiteral("Выключить"));
    QVERIFY(f.child<QPushButton>("VirtualIO_SettingsUpd_Btn")->isEnabled());
}

// Supplies main() with the application object the widgets need. The moc include must follow
// because the Q_OBJECT class is defined in this source file, and without it the meta-object code
// would be missing at link time.
QTEST_MAIN(tst_virtual_io_window)
#include "tst_virtual_io_window.moc"
