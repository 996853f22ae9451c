// The 740M panel page as the operator uses it: the four settings pages, the
// element editors and the parameter selector, the key pictures, the texts.
#include "operator_edit.h"
#include "panel_fixture.h"
#include "typing.h"
#include "warning_guard.h"
#include "widgets/wide_spin_box.h"

#include "widgets/device_text.h"
#include "modules/panels/module_gui_dav740m_wnd.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

using namespace __ktq_m_gui;
using M = CKTQ_gui_dav740m;

namespace {

// Builds the eight-byte layout blob the simulated device answers with: element count, message
// count, a zero, parameter record count, the size of the strings area as little-endian 16 bits in
// bytes 4 and 5, the key count, and a zero. A strings area of 384 bytes gives 80 01 there.
QByteArray layout(int n, int m, int r, int size, int b)
{
    // The array starts as zeros, so bytes 2 and 7, which nothing sets, go out as 0. Counts are cut
    // to one byte by the casts.
    QByteArray l(8, '\0');
    l[0] = char(n);
    l[1] = char(m);
    l[3] = char(r);
    qToLittleEndian<quint16>(quint16(size), l.data() + 4);
    l[6] = char(b);
    return l;
}

// Element bytes: enabled, type, x, y, then bytes 6 to 12.
QByteArray element(int type, int x, int y, std::initializer_list<int> rest, bool enabled = true)
{
    // An element takes 13 bytes whatever its type, and bytes that rest does not reach stay 0. A
    // caller may therefore pass just the leading bytes its type needs: {1, 1, 0} for a text fills
    // bytes 6, 7 and 8. At most seven values fit.
    QByteArray e(13, '\0');
    e[0] = enabled ? 1 : 0;
    e[1] = char(type);
    qToLittleEndian<quint16>(quint16(x), e.data() + 2);
    qToLittleEndian<quint16>(quint16(y), e.data() + 4);
    // Byte 6 is the first one whose meaning depends on the type. Bytes 0 to 5 are laid out alike
    // for numbers, texts, lines and markers.
    int i = 6;
    for (int v : rest)
        e[i++] = char(v);
    return e;
}

// The 15 bytes before the first element: display mode, units, a byte no editor in these tests
// shows, seven flags in bytes 3 to 9, the 32-bit password at 10 and the language at 14. The flags
// mix ones and zeros, so an editor bound to a neighbouring byte can be noticed.
QByteArray header()
{
    QByteArray h(15, '\0');
    h[0] = 1;    // diameter
    h[1] = 0;
    h[2] = 7;    // carried unchanged
    h[3] = 1;
    h[5] = 1;
    h[8] = 1;
    h[9] = 1;
    // The password is little-endian: 123456 is 0x0001E240, so bytes 10 to 13 are 40 E2 01 00.
    qToLittleEndian<quint32>(123456u, h.data() + 10);
    h[14] = 1;
    return h;
}

// Prepares the simulated panel before the first tick and drives the page the way an operator does.
// Edits go into the window's editors, a tick gives the page its turn, and results are read from
// the window's memory (screen_header, element(), button_actions), from the packets sent, or from
// the simulated device.
struct gui_dav740m_page_fixture : panel_fixture<module_gui_dav740m_wnd>
{
    // elements, messages (offsets), parameter records, keys (actions)
    gui_dav740m_page_fixture(const QVector<QByteArray>& elements, const QVector<int>& offsets, int parameters,
                             const QByteArray& actions, const QByteArray& strings)
        : panel_fixture(740)
    {
        // The panel's entry in the simulation is filled in here and not at the first request, so a
        // test can still replace parts of it before it calls ticks() or bring_up().
        SimModule& m = r.sim.modules[panel_index];
        // The counts come from the same containers the block below is built from, so layout and
        // block agree. A test that replaces the settings afterwards has to keep these counts.
        m.blobs[QStringLiteral("layout")] =
            layout(elements.size(), offsets.size(), parameters, strings.size(), actions.size());
        // The order of the parts is fixed: header, elements, message offsets, parameter records,
        // key actions. The length is 15 + 13 per element + 2 per message + 11 per parameter record
        // + 1 per key, which makes 15 + 39 + 4 + 0 + 6 = 64 bytes for mixed_fixture().
        QByteArray block = header();
        for (const auto& e : elements)
            block += e;
        // Message texts live in the strings blob. The block holds a two-byte offset into it for
        // each message, low byte first.
        for (int o : offsets) {
            char le[2];
            qToLittleEndian<quint16>(quint16(o), le);
            block.append(le, 2);
        }
        // Parameter records are filler here, 11 bytes of 0x22 each. They put the key actions at
        // their right distance, and their count decides how many rows the parameter number
        // selector gets.
        block += QByteArray(11 * parameters, char(0x22));
        block += actions;
        m.settings = block;
        m.blobs[QStringLiteral("strings")] = strings;
        // The widgets have to be visible for the focus changes and mouse clicks the tests make.
        r.tabs.show();
    }

    // Runs the page until it has read what it needs from the device: nothing left to fetch and no
    // transfer under way. A test that edits or writes calls this first, as the editors have no
    // device data before. A failing check returns from this helper alone, not from the calling
    // test.
    void bring_up()
    {
        r.ticks(16);
        QCOMPARE(int(w->settings_fetch.needed), 0);
        QVERIFY(w->transfer_idle());
    }

    // Finds a widget by its object name in the window under test. The names must match the form
    // letter by letter, odd spellings such as GUI_Settings_LineX_SpbNx included.
    template <class T>
    T* child(const char* name) const { return module_rig::child<T>(w, name); }

    // Rows count from 0 while the selector shows numbers from 1. The tick lets the page bring the
    // newly chosen element into the editors before the caller reads them.
    void select_element(int row)
    {
        child<QComboBox>("GUI_Settings_CurUIEl_CmbBx")->setCurrentIndex(row);
        r.tick();
    }
    // Moves one settings page on through the page button. From the start page 1 the order is 2, 3,
    // 0 and back to 1, so the general page 0 is three calls away.
    void next_page()
    {
        QTest::mouseClick(child<QPushButton>("GUI_SettingsFieldSelect_Btn"), Qt::LeftButton);
        r.tick();
    }
    QStringList rows(const char* combo) const
    {
        QStringList out;
        auto* c = child<QComboBox>(combo);
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    // Reads a two-byte field of element e from the window's memory. Offsets count from the
    // element's start: 2 and 4 are x and y, 6 and 8 are the second end of a line.
    int field16(int e, int offset) const { return qFromLittleEndian<quint16>(w->element(e) + offset); }
    // Types into a focused editor, replacing its text.
    static void type_into(QWidget* editor, const QString& text)
    {
        // A spin box is not a QLineEdit itself, so the cast fails for it and the line edit inside
        // it is used. The focus goes to the outer widget, as it would with an operator.
        editor->setFocus();
        QLineEdit* line = qobject_cast<QLineEdit*>(editor);
        if (!line)
            line = editor->findChild<QLineEdit*>();
        // With the old text selected, the first typed character replaces it, so typing 42 over 127
        // gives 42 and not 12742.
        line->selectAll();
        // Key by key with the character as its text: keyClicks takes Latin-1 only.
        for (const QChar c : text) {
            // The loop sends one UTF-16 unit per press. A character outside the basic plane, such
            // as an emoji, would arrive as two halves, so the test that types one uses
            // type_characters instead.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(line, &press);
            QApplication::sendEvent(line, &release);
        }
    }
    // Where the operator clicks a check box without a text: on its box.
    static void click(QCheckBox* box)
    {
        // A check box reacts to clicks on its indicator and label. The middle of a wide box
        // without a text may lie outside both, so the click lands 8 pixels from the left edge at
        // half height.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    }
};

// Pads the packed texts with zeros to the size of the device's strings area. The size ends up in
// the layout blob through the fixture, and texts must not be longer than it.
QByteArray strings_with(const QByteArray& texts, int size = 384)
{
    return texts + QByteArray(size - texts.size(), '\0');
}

// A text element, a line element and a number element; two messages.
gui_dav740m_page_fixture* mixed_fixture()
{
    // The strings area begins with a zero byte, so offset 0 stands for an empty text. "Ось X"
    // takes offsets 1 to 5 with its end at 6, and "Авария" starts at 7. These are the 1 in the
    // text element's bytes 7 and 8 and the 7 of the first message.
    const QByteArray texts = QByteArray(1, '\0') + encode_device_text(QStringLiteral("Ось X")) + QByteArray(1, '\0')
        + encode_device_text(QStringLiteral("Авария")) + QByteArray(1, '\0');
    // The caller owns the fixture. The number element carries font 1, variable 0, format 2,
    // parameter 4, 3 decimals, width 8 and a sign. Its position 200, 40 lies beyond the editors'
    // ranges on purpose of the clamping check. The six actions equal their key's row, so the key
    // test can compare both with one number.
    return new gui_dav740m_page_fixture(
        {element(M::ELEMENT_TEXT, 3, 4, {1, 1, 0}), element(M::ELEMENT_LINE, 0, 0, {100, 0, 30, 0}),
         element(M::ELEMENT_NUMBER, 200, 40, {1, 0, 2, 4, 3, 8, 1})},
        {7, 0}, 0, QByteArray::fromHex("000102030405"), strings_with(texts));
}

} // namespace

// Each test builds its own fixture with its own simulated device, so the tests do not depend on
// their order. Functions ending in _data supply the rows for the test of the same name, which runs
// once per row.
class tst_gui_dav740m_wnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        install_warning_guard();
        // Registers the compiled-in resources under ":/". The key pictures that
        // key_pictures_and_actions() loads for its comparison come from there.
        Q_INIT_RESOURCE(resources);
    }
    void init()
    {
        // The counter is static and outlives a window. QtTest calls init() before each test and
        // each data row, so they start from the same count.
        M::frame_counter = 0;
    }

    void form_and_start_page();
    void switched_off_disables_the_settings();
    void mode_text_and_button();
    void page_cycle_and_titles();
    void general_page_shows_and_stores_the_header();
    void element_editors();
    void disabled_element();
    void parameter_selector_by_variable();
    void parameter_selector_after_a_reconnection();
    void key_pictures_and_actions();
    void line_ends_keep_their_values();
    void password_is_masked_and_never_logged();
    void typed_texts_are_written();
    void texts_take_only_what_the_device_holds_data();
    void texts_written_with_a_lost_chunk_acknowledgement_data();
    void texts_written_with_a_lost_chunk_acknowledgement();
    void second_press_waits_for_the_first_block_answer();
    void texts_take_only_what_the_device_holds();
    void selectors_follow_the_counts();
    void settings_block_layout_data();
    void settings_block_layout();
};

// Checks what the form shows before the first tick, so bring_up() is left out: the mode label
// still has its initial text and the inner page is 0, although the first element is a text.
void tst_gui_dav740m_wnd::form_and_start_page()
{
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    QCOMPARE(f->w->objectName(), QStringLiteral("module_gui_dav740m_wnd"));
    {
        // A second window made directly and never shown, to read the size the form has by itself.
        // The inner scope destroys it before the checks on the fixture's window go on.
        module_gui_dav740m_wnd alone(nullptr, 0x010B, &f->r.link, 2, nullptr);
        QCOMPARE(alone.size(), QSize(741, 421));
    }
    QCOMPARE(f->child<QGroupBox>("GUI_SettingsField_GpBx")->geometry(), QRect(20, 60, 621, 331));
    // Index 1, the page of the elements, is the one an operator sees first. Page 0 holds the
    // general settings.
    QCOMPARE(f->child<QStackedWidget>("GUI_Settings_Field_StkWdg")->currentIndex(), 1);
    QCOMPARE(f->child<QStackedWidget>("GUI_Settings_Field_StkWdg")->count(), 4);
    QCOMPARE(f->child<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->currentIndex(), 0);
    QCOMPARE(f->child<QLabel>("GUI_Mode_Txt")->text(), QStringLiteral("Текущий режим: "));
    QCOMPARE(f->rows("GUI_ModeSel_CmbBx"), (QStringList{"индикация", "тестирование"}));
    QCOMPARE(f->rows("GUI_Settings_ValueShow_CmbBx").size(), 9);
    QCOMPARE(f->rows("GUI_BtnActionActionSelect_CmbBx").size(), 11);
    QCOMPARE(f->child<QPushButton>("PanelView_Btn")->text(), QStringLiteral("Панель"));
    const struct { const char* name; int min; int max; } ranges[] = {
        {"GUI_Settings_UIElX_SpnBx", 0, 127}, {"GUI_Settings_UIElY_SpnBx", 0, 31},
        {"GUI_Settings_LineX_SpbNx", 0, 127}, {"GUI_Settings_LineY_SpnBx", 0, 31},
        {"GUI_Settings_MarkerParam_SpnBx", 0, 255}, {"GUI_Settings_ValuePoint_SpnBx", 0, 99},
        {"GUI_Settings_ValueWidth_SpnBx", 0, 99}, {"GUI_Settings_Password_SpnBx", 0, 999999999},
    };
    for (const auto& s : ranges) {
        // The password editor is a wide_spin_box and the others are QSpinBox. Their common base
        // QAbstractSpinBox has no minimum or maximum functions, so the limits are read as
        // properties and compared as 64-bit numbers.
        QCOMPARE(f->child<QAbstractSpinBox>(s.name)->property("minimum").toLongLong(), qint64(s.min));
        QCOMPARE(f->child<QAbstractSpinBox>(s.name)->property("maximum").toLongLong(), qint64(s.max));
    }
}

void tst_gui_dav740m_wnd::switched_off_disables_the_settings()
{
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    // State 1 means switched off, and 0, sent further down with code 4, switches the panel on. The
    // three ticks give the page time to read the state and grey out its settings.
    f->r.sim.modules[panel_index].state = 1;
    f->r.ticks(3);
    QCOMPARE(f->child<QLabel>("GUI_State_Txt")->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(f->child<QPushButton>("GUI_StateChange_Btn")->text(), QStringLiteral("Включить"));
    QVERIFY(!f->child<QGroupBox>("GUI_SettingsField_GpBx")->isEnabled());
    QVERIFY(!f->child<QPushButton>("GUI_Settings_Set_Btn")->isEnabled());
    QVERIFY(!f->child<QPushButton>("GUI_Settings_Upd_Btn")->isEnabled());
    QTest::mouseClick(f->child<QPushButton>("GUI_StateChange_Btn"), Qt::LeftButton);
    // Once the panel is on, the page still has to fetch its settings. This call checks that it
    // does so after a start in the off state too.
    f->bring_up();
    QCOMPARE(f->r.sent(panel_index, 4), QVector<QByteArray>{QByteArray(1, 0)});
    QCOMPARE(f->child<QLabel>("GUI_State_Txt")->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(f->child<QPushButton>("GUI_StateChange_Btn")->text(), QStringLiteral("Выключить"));
    QVERIFY(f->child<QGroupBox>("GUI_SettingsField_GpBx")->isEnabled());
    QVERIFY(f->child<QPushButton>("GUI_Settings_Set_Btn")->isEnabled());
}

void tst_gui_dav740m_wnd::mode_text_and_button()
{
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    f->r.ticks(4);
    QCOMPARE(f->child<QLabel>("GUI_Mode_Txt")->text(), QStringLiteral("Режим: индикация"));
    f->child<QComboBox>("GUI_ModeSel_CmbBx")->setCurrentIndex(1);
    QTest::mouseClick(f->child<QPushButton>("GUI_ModeChange_Btn"), Qt::LeftButton);
    f->r.ticks(3);
    // The mode goes out under code 6 as one byte, the row of the selector: row 1 is
    // "тестирование". The label follows what the device reports back, which the next steps show by
    // changing the mode in the simulation.
    QCOMPARE(f->r.sent(panel_index, 6), QVector<QByteArray>{QByteArray(1, 1)});
    QCOMPARE(f->child<QLabel>("GUI_Mode_Txt")->text(), QStringLiteral("Режим: тестирование"));
    // A mode the page has no text for leaves the label.
    f->r.sim.modules[panel_index].mode = 7;
    f->r.ticks(3);
    // The number itself is taken over. Just the label keeps the text of the last known mode.
    QCOMPARE(int(f->w->mode), 7);
    QCOMPARE(f->child<QLabel>("GUI_Mode_Txt")->text(), QStringLiteral("Режим: тестирование"));
    // No row selected: nothing sent.
    f->child<QComboBox>("GUI_ModeSel_CmbBx")->setCurrentIndex(-1);
    QTest::mouseClick(f->child<QPushButton>("GUI_ModeChange_Btn"), Qt::LeftButton);
    f->r.ticks(2);
    // Still the one packet from the first press, so the click without a row added none.
    QCOMPARE(f->r.sent(panel_index, 6).size(), 1);
}

void tst_gui_dav740m_wnd::page_cycle_and_titles()
{
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    f->bring_up();
    auto* pages = f->child<QStackedWidget>("GUI_Settings_Field_StkWdg");
    auto* box = f->child<QGroupBox>("GUI_SettingsField_GpBx");
    QCOMPARE(box->title(), QStringLiteral("Настройки главного экрана"));
    // Pages 0 and 1 share a title, so the index is what tells them apart. Five steps go once
    // around the four pages and one further, which covers the wrap from 3 to 0.
    const struct { int page; const char* title; } cycle[] = {
        {2, "Настройки кнопок"}, {3, "Настройки сигналов"}, {0, "Настройки главного экрана"},
        {1, "Настройки главного экрана"}, {2, "Настройки кнопок"},
    };
    for (const auto& step : cycle) {
        f->next_page();
        QCOMPARE(pages->currentIndex(), step.page);
        QCOMPARE(box->title(), QString::fromUtf8(step.title));
    }
}

void tst_gui_dav740m_wnd::general_page_shows_and_stores_the_header()
{
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    f->bring_up();
    f->next_page();
    f->next_page();
    f->next_page();   // page 0
    // The expected values are those of header(): mode from byte 0, units from 1, language from 14,
    // then the flags at 3, 4, 5, 8 and 9 and the password from 10.
    QCOMPARE(f->child<QComboBox>("GUI_Settings_DefMode_CmbBx")->currentIndex(), 1);
    QCOMPARE(f->child<QComboBox>("GUI_Settings_DefUnits_CmbBx")->currentIndex(), 0);
    QCOMPARE(f->child<QComboBox>("GUI_Settings_Language_CmbBx")->currentIndex(), 1);
    QVERIFY(f->child<QCheckBox>("GUI_Settings_GsysSync_ChBx")->isChecked());
    QVERIFY(!f->child<QCheckBox>("GUI_Settings_ModeSync_ChBx")->isChecked());
    QVERIFY(f->child<QCheckBox>("GUI_Settings_UnitsSync_ChBx")->isChecked());
    QVERIFY(f->child<QCheckBox>("GUI_Settings_HotUnitsSwitch_ChBx")->isChecked());
    QVERIFY(f->child<QCheckBox>("GUI_Settings_DeblinkEna_ChBx")->isChecked());
    QCOMPARE(f->child<wide_spin_box>("GUI_Settings_Password_SpnBx")->value(), 123456);

    gui_dav740m_page_fixture::click(f->child<QCheckBox>("GUI_Settings_RefSync_ChBx"));
    gui_dav740m_page_fixture::click(f->child<QCheckBox>("GUI_Settings_GsysSync_ChBx"));
    f->child<QComboBox>("GUI_Settings_DefUnits_CmbBx")->setCurrentIndex(1);
    f->r.tick();
    // One tick carries all three edits into the header in memory, before anything is written to
    // the device: byte 6 goes from 0 to 1, byte 3 from 1 to 0 and byte 1 from 0 to 1.
    QCOMPARE(int(f->w->screen_header[6]), 1);
    QCOMPARE(int(f->w->screen_header[3]), 0);
    QCOMPARE(int(f->w->screen_header[1]), 1);
    QTest::mouseClick(f->child<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    f->r.ticks(10);
    const QByteArray written = f->r.sent(panel_index, 8).last();
    // The block sent under code 8 begins with the header. Byte 2 is still the 07 the device
    // delivered, bytes 1, 3 and 6 have the edits, and the password 123456 appears as 40 e2 01 00.
    // A header rebuilt from the editors alone would lose byte 2.
    QCOMPARE(written.left(15), QByteArray::fromHex("010107000001010001014" "0e2010001"));
}

void tst_gui_dav740m_wnd::element_editors()
{
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    f->bring_up();
    QCOMPARE(f->rows("GUI_Settings_CurUIEl_CmbBx"), (QStringList{"1", "2", "3"}));
    // The text element.
    QCOMPARE(f->child<QComboBox>("GUI_Settings_UIElType_CmbBx")->currentIndex(), 1);
    QCOMPARE(f->child<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->currentIndex(), 1);
    QCOMPARE(f->child<QSpinBox>("GUI_Settings_UIElX_SpnBx")->value(), 3);
    QCOMPARE(f->child<QComboBox>("GUI_Settings_TextFont_CmbBx")->currentIndex(), 1);
    QCOMPARE(f->child<QLineEdit>("GUI_Settings_TextStr_LnEt")->text(), QStringLiteral("Ось X"));

    // The number element: x 200 shows as 127 and goes back as 127.
    f->select_element(2);
    QCOMPARE(f->child<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->currentIndex(), 0);
    QCOMPARE(f->child<QSpinBox>("GUI_Settings_UIElX_SpnBx")->value(), 127);
    // The editor's limit reaches the stored element: once shown, the 200 from the device is 127 in
    // memory as well. In the same way y 40 is shown as 31.
    QCOMPARE(f->field16(2, 2), 127);
    QCOMPARE(f->child<QSpinBox>("GUI_Settings_UIElY_SpnBx")->value(), 31);
    QCOMPARE(f->child<QComboBox>("GUI_Settings_ValueShow_CmbBx")->currentIndex(), 2);
    QCOMPARE(f->child<QSpinBox>("GUI_Settings_ValuePoint_SpnBx")->value(), 3);
    QCOMPARE(f->child<QSpinBox>("GUI_Settings_ValueWidth_SpnBx")->value(), 8);
    QVERIFY(f->child<QCheckBox>("GUI_Settings_ValueSign_ChkBx")->isChecked());

    // Typed by the operator, kept by the next ticks.
    gui_dav740m_page_fixture::type_into(f->child<QSpinBox>("GUI_Settings_UIElX_SpnBx"), QStringLiteral("42"));
    // The second tick matters. It would bring the old value back if the page refilled the editor
    // from the element without first storing what was typed.
    f->r.ticks(2);
    QCOMPARE(f->field16(2, 2), 42);
    gui_dav740m_page_fixture::type_into(f->child<QSpinBox>("GUI_Settings_ValueWidth_SpnBx"), QStringLiteral("12"));
    f->child<QComboBox>("GUI_Settings_ValueShow_CmbBx")->setCurrentIndex(8);
    f->r.ticks(2);
    // Width is byte 11 and format is byte 8 of a number element.
    QCOMPARE(int(f->w->element(2)[11]), 12);
    QCOMPARE(int(f->w->element(2)[8]), 8);
    // Changing the type turns the inner page.
    f->child<QComboBox>("GUI_Settings_UIElType_CmbBx")->setCurrentIndex(3);
    f->r.tick();
    QCOMPARE(int(f->w->element(2)[1]), 3);
    QCOMPARE(f->child<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->currentIndex(), 3);
    QCOMPARE(f->child<QSpinBox>("GUI_Settings_MarkerParam_SpnBx")->value(), 8);   // byte 8, as set above
}

void tst_gui_dav740m_wnd::disabled_element()
{
    // The length 4 is given because the text starts with a zero byte, where a plain C string would
    // end. "Hi" then lies at offset 1, the value in bytes 7 and 8 of the element.
    std::unique_ptr<gui_dav740m_page_fixture> f(new gui_dav740m_page_fixture(
        {element(M::ELEMENT_TEXT, 3, 4, {1, 1, 0}, false)}, {}, 0, QByteArray(),
        strings_with(QByteArray("\0Hi\0", 4))));
    f->bring_up();
    QVERIFY(!f->child<QCheckBox>("GUI_Settings_UIElEna_ChkBx")->isChecked());
    QVERIFY(!f->child<QComboBox>("GUI_Settings_UIElType_CmbBx")->isEnabled());
    QVERIFY(!f->child<QSpinBox>("GUI_Settings_UIElX_SpnBx")->isEnabled());
    QVERIFY(!f->child<QSpinBox>("GUI_Settings_UIElY_SpnBx")->isEnabled());
    QVERIFY(!f->child<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->isEnabled());
    // Its text is kept, so writing does not delete it.
    QCOMPARE(f->w->element_texts, QStringList{QStringLiteral("Hi")});
    // Enabling sets byte 0 alone, so the type and the text offset come back with the values they
    // had, and so does the text in the editor.
    gui_dav740m_page_fixture::click(f->child<QCheckBox>("GUI_Settings_UIElEna_ChkBx"));
    f->r.tick();
    QCOMPARE(int(f->w->element(0)[0]), 1);
    QVERIFY(f->child<QComboBox>("GUI_Settings_UIElType_CmbBx")->isEnabled());
    QCOMPARE(f->child<QLineEdit>("GUI_Settings_TextStr_LnEt")->text(), QStringLiteral("Hi"));
}

void tst_gui_dav740m_wnd::parameter_selector_by_variable()
{
    // Variables: position, position, program cycle, program parameter, turn;
    // byte 9 of the second has no row.
    std::unique_ptr<gui_dav740m_page_fixture> f(new gui_dav740m_page_fixture(
        {element(0, 0, 0, {0, 0, 0, 4}), element(0, 0, 0, {0, 0, 0, 200}), element(0, 0, 0, {0, 3, 0, 1}),
         element(0, 0, 0, {0, 2, 0, 2}), element(0, 0, 0, {0, 1, 0, 0})},
        {}, 3, QByteArray(), strings_with(QByteArray(1, '\0'))));
    f->bring_up();
    auto* label = f->child<QLabel>("GUI_Settings_ValueParam_Txt");
    auto* param = f->child<QComboBox>("GUI_Settings_ValueParam_CmbBx");
    // For an axis the selector has eleven rows, the panel's own and ten driven ones, so byte 9
    // values from 0 to 10 have a row.
    QStringList axes{QStringLiteral("своя")};
    for (int i = 1; i <= 10; ++i)
        axes << QStringLiteral("ведомый %1").arg(i);
    QCOMPARE(label->text(), QStringLiteral("Ось:"));
    QCOMPARE(f->rows("GUI_Settings_ValueParam_CmbBx"), axes);
    QCOMPARE(param->currentIndex(), 4);

    f->select_element(1);
    QCOMPARE(f->rows("GUI_Settings_ValueParam_CmbBx"), axes);
    // 200 is beyond the eleven rows, so no row is selected. The byte must stay 200: storing the
    // missing row would overwrite a value the device sent.
    QCOMPARE(param->currentIndex(), -1);
    QCOMPARE(int(f->w->element(1)[9]), 200);

    f->select_element(2);
    QCOMPARE(label->text(), QStringLiteral("Цикл:"));
    QCOMPARE(f->rows("GUI_Settings_ValueParam_CmbBx"), (QStringList{"задание", "текущий"}));
    QCOMPARE(param->currentIndex(), 1);

    f->select_element(3);
    QCOMPARE(label->text(), QStringLiteral("Номер параметра:"));
    // The rows are numbered from 1 and there are as many as parameter records, three in this
    // fixture. Byte 9 counts from 0, so its value 2 selects the row "3".
    QCOMPARE(f->rows("GUI_Settings_ValueParam_CmbBx"), (QStringList{"1", "2", "3"}));
    QCOMPARE(param->currentIndex(), 2);

    f->select_element(4);
    QCOMPARE(label->text(), QStringLiteral("Ось:"));
    QCOMPARE(param->currentIndex(), 0);
    // Showing them changed none of their bytes 9.
    const int expected[] = {4, 200, 1, 2, 0};
    for (int e = 0; e < 5; ++e)
        QCOMPARE(int(f->w->element(e)[9]), expected[e]);

    // The operator's choice goes into byte 9.
    f->select_element(0);
    param->setCurrentIndex(7);
    f->r.tick();
    QCOMPARE(int(f->w->element(0)[9]), 7);
}

void tst_gui_dav740m_wnd::parameter_selector_after_a_reconnection()
{
    // A reconnection deletes the used window and makes a new one for the same panel.
    for (int connection = 1; connection <= 2; ++connection) {
        // Both rounds run inside one test, so init() does not reset the static counter between
        // them. The second window meets whatever static state the first one left, and its selector
        // must be filled all the same: eleven axis rows with row 2 chosen.
        std::unique_ptr<gui_dav740m_page_fixture> f(new gui_dav740m_page_fixture(
            {element(M::ELEMENT_NUMBER, 0, 0, {0, 0, 0, 2})}, {}, 0, QByteArray(),
            strings_with(QByteArray(1, '\0'))));
        f->bring_up();
        QCOMPARE(f->child<QLabel>("GUI_Settings_ValueParam_Txt")->text(), QStringLiteral("Ось:"));
        QCOMPARE(f->rows("GUI_Settings_ValueParam_CmbBx").size(), 11);
        QCOMPARE(f->child<QComboBox>("GUI_Settings_ValueParam_CmbBx")->currentIndex(), 2);
    }
}

void tst_gui_dav740m_wnd::key_pictures_and_actions()
{
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    f->bring_up();
    f->next_page();
    QCOMPARE(f->rows("GUI_BtnActionBtnSelect_CmbBx"), (QStringList{"1", "2", "3", "4", "5", "6"}));
    auto* picture = f->child<QLabel>("GUI_BtnActionBtnPicture_Lb");
    auto* key = f->child<QComboBox>("GUI_BtnActionBtnSelect_CmbBx");
    auto* action = f->child<QComboBox>("GUI_BtnActionActionSelect_CmbBx");
    // The rows are visited out of order so that the picture's size changes in both directions
    // between 154 or 155 by 119 and 122 by 83. A label that kept the size of the picture before
    // would be noticed.
    const struct { int row; const char* file; QSize size; } keys[] = {
        {0, "zero_btn.bmp", QSize(154, 119)}, {2, "delta_btn.bmp", QSize(155, 119)},
        {5, "up_btn.bmp", QSize(122, 83)}, {1, "abs_btn.bmp", QSize(154, 119)},
        {3, "menu_btn.bmp", QSize(122, 83)}, {4, "down_btn.bmp", QSize(122, 83)},
    };
    for (const auto& k : keys) {
        // The selector starts at row 0, so the first round checks the picture shown without any
        // choice by the operator.
        if (key->currentIndex() != k.row)
            key->setCurrentIndex(k.row);
        f->r.tick();
        QCOMPARE(picture->size(), k.size);
        // Images compare equal just when their formats match too. The pixmap may have another
        // format than the loaded file, so both sides are converted to RGB32.
        const QImage expected(QStringLiteral(":/DAV740M/images/DAV740M/") + QLatin1String(k.file));
        QCOMPARE(picture->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32),
                 expected.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(action->currentIndex(), k.row);
    }
    key->setCurrentIndex(3);
    action->setCurrentIndex(10);
    f->r.tick();
    // The action goes to the selected key. Its neighbour still has action 2 from the fixture.
    QCOMPARE(int(f->w->button_actions[3]), 10);
    QCOMPARE(int(f->w->button_actions[2]), 2);
}

void tst_gui_dav740m_wnd::line_ends_keep_their_values()
{
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    f->bring_up();
    f->select_element(1);
    // 100 and 30 are within the line editors' ranges, so showing the line and ticking on must
    // leave bytes 6 to 9 as they came.
    QCOMPARE(f->child<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->currentIndex(), 2);
    QCOMPARE(f->child<QSpinBox>("GUI_Settings_LineX_SpbNx")->value(), 100);
    QCOMPARE(f->child<QSpinBox>("GUI_Settings_LineY_SpnBx")->value(), 30);
    f->r.ticks(3);
    QCOMPARE(f->field16(1, 6), 100);
    QCOMPARE(f->field16(1, 8), 30);
}

void tst_gui_dav740m_wnd::password_is_masked_and_never_logged()
{
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    f->bring_up();
    f->next_page();
    f->next_page();
    f->next_page();
    auto* box = f->child<wide_spin_box>("GUI_Settings_Password_SpnBx");
    QCOMPARE(box->findChild<QLineEdit*>()->echoMode(), QLineEdit::Password);
    // Nine digits are the longest password the box accepts, as its maximum is 999999999.
    gui_dav740m_page_fixture::type_into(box, QStringLiteral("987654321"));
    f->r.tick();
    QCOMPARE(qFromLittleEndian<quint32>(f->w->screen_header + 10), 987654321u);
    // Above the box's range: shown as its maximum, stored as shown.
    qToLittleEndian<quint32>(4000000000u, f->w->screen_header + 10);
    // The focus is dropped first, so the box is no longer being edited when the tick brings the
    // changed header to it.
    box->clearFocus();
    f->r.tick();
    QCOMPARE(box->value(), 999999999);
    QCOMPARE(qFromLittleEndian<quint32>(f->w->screen_header + 10), 999999999u);
    QTest::mouseClick(f->child<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    f->r.ticks(10);
    // The password goes out within the settings block. The search covers the log of the whole
    // write and would find the number in any line that printed it.
    for (const QString& line : f->r.log_lines())
        QVERIFY(!line.contains(QStringLiteral("999999999")));
}

void tst_gui_dav740m_wnd::typed_texts_are_written()
{
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    f->bring_up();
    QCOMPARE(f->w->message_texts, (QStringList{QStringLiteral("Авария"), QString()}));
    // No tick of its own follows the typing. The text has to be kept although the next thing the
    // operator does is to leave the page.
    gui_dav740m_page_fixture::type_into(f->child<QLineEdit>("GUI_Settings_TextStr_LnEt"), QStringLiteral("Ж"));
    f->next_page();
    f->next_page();   // messages
    QCOMPARE(f->child<QLineEdit>("GUI_SignalMsg_LnEdt")->text(), QStringLiteral("Авария"));
    f->child<QComboBox>("GUI_SignalMsgSel_CmbBx")->setCurrentIndex(1);
    f->r.tick();
    QCOMPARE(f->child<QLineEdit>("GUI_SignalMsg_LnEdt")->text(), QString());
    gui_dav740m_page_fixture::type_into(f->child<QLineEdit>("GUI_SignalMsg_LnEdt"), QStringLiteral("Сигнал"));
    f->r.tick();
    QCOMPARE(f->w->message_texts, (QStringList{QStringLiteral("Авария"), QStringLiteral("Сигнал")}));
    // No tick comes between choosing message 0 and emptying the editor. The deletion must hit the
    // newly chosen message and leave "Сигнал" in message 1, which the offsets at the end confirm.
    f->child<QComboBox>("GUI_SignalMsgSel_CmbBx")->setCurrentIndex(0);
    f->child<QLineEdit>("GUI_SignalMsg_LnEdt")->setFocus();
    f->child<QLineEdit>("GUI_SignalMsg_LnEdt")->selectAll();
    QTest::keyClick(f->child<QLineEdit>("GUI_SignalMsg_LnEdt"), Qt::Key_Delete);
    f->r.tick();

    QTest::mouseClick(f->child<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    f->r.ticks(12);
    const QByteArray device = f->r.sim.modules[panel_index].blobs[QStringLiteral("strings")];
    // "Ж" at 1, "Сигнал" at 3; the emptied message has offset 0.
    QCOMPARE(device.left(10), QByteArray::fromHex("00c600d1e8e3ede0eb00"));
    const QByteArray block = f->r.sim.modules[panel_index].settings;
    // 15 is the header's length. Byte 7 of the first element is its text offset, and three
    // elements of 13 bytes put the message offsets at 39 and 41.
    QCOMPARE(int(qFromLittleEndian<quint16>(block.constData() + 15 + 7)), 1);
    QCOMPARE(int(qFromLittleEndian<quint16>(block.constData() + 15 + 39)), 0);
    QCOMPARE(int(qFromLittleEndian<quint16>(block.constData() + 15 + 41)), 3);
    QVERIFY(f->r.log_lines().contains(QStringLiteral("2 Графический интерфейс:  пользовательские строки записаны")));
}

void tst_gui_dav740m_wnd::texts_take_only_what_the_device_holds_data()
{
    QTest::addColumn<QString>("typed_text");
    QTest::addColumn<QString>("shown_text");
    QTest::addColumn<QString>("typed_message");
    QTest::addColumn<QString>("shown_message");
    QTest::newRow("a star and kanji") << QStringLiteral("Ось★日本") << QStringLiteral("Ось")
                                      << QStringLiteral("Сбой★") << QStringLiteral("Сбой");
    // The ellipsis has a byte in Windows-1251 and stays, while é, the emoji and the kanji have
    // none. Characters are dropped one by one, so the space before the é remains at the end of
    // "Сигнал ".
    QTest::newRow("kanji, an emoji, é, an ellipsis")
        << QStringLiteral("測試😀é…Ж") << QStringLiteral("…Ж") << QStringLiteral("😀Сигнал é")
        << QStringLiteral("Сигнал ");
}

// Typed into the element text and the message, key by key (an emoji as one
// press): a character Windows-1251 has no byte for never gets into the
// editor, so what the device gets is exactly what the editors show, never a "?".
namespace {
// A text typed on the elements' page and a message typed on the messages'
// page, as the operator does.
void type_texts(gui_dav740m_page_fixture& f)
{
    // Needs a page that has been brought up and stands on the elements with the first one
    // selected. It leaves the page on the messages with message 1 selected, and message 0 keeps
    // its "Авария".
    gui_dav740m_page_fixture::type_into(f.child<QLineEdit>("GUI_Settings_TextStr_LnEt"), QStringLiteral("Ж"));
    f.next_page();
    f.next_page();   // messages
    f.child<QComboBox>("GUI_SignalMsgSel_CmbBx")->setCurrentIndex(1);
    f.r.tick();
    gui_dav740m_page_fixture::type_into(f.child<QLineEdit>("GUI_SignalMsg_LnEdt"), QStringLiteral("Сигнал"));
    f.r.tick();
}

// Lists the strings chunks in the order they were sent, repeats included. The first byte of a
// packet with code 30 is the chunk's number, read as unsigned.
QVector<int> chunks_written(const module_rig& r)
{
    QVector<int> out;
    for (const QByteArray& d : r.sent(panel_index, 30))
        out << int(uint8_t(d.at(0)));
    return out;
}
} // namespace

void tst_gui_dav740m_wnd::texts_written_with_a_lost_chunk_acknowledgement_data()
{
    QTest::addColumn<int>("chunk");   // the chunk whose acknowledgement the line loses
    QTest::addColumn<QVector<int>>("written");
    // The strings area goes out in three chunks, 0 to 2. A lost acknowledgement shows as that
    // chunk's number twice in a row, with the next one held back until the repeat.
    QTest::newRow("the first") << 0 << QVector<int>{0, 0, 1, 2};
    QTest::newRow("the second") << 1 << QVector<int>{0, 1, 1, 2};
}

// Texts typed, "Установить", one chunk's acknowledgement lost on the line:
// that chunk goes again after its wait, every chunk is written, the strings
// say so once, no failure is said, and the device holds the texts.
void tst_gui_dav740m_wnd::texts_written_with_a_lost_chunk_acknowledgement()
{
    QFETCH(int, chunk);
    QFETCH(QVector<int>, written);
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    f->bring_up();
    type_texts(*f);
    QCOMPARE(f->w->message_texts, (QStringList{QStringLiteral("Авария"), QStringLiteral("Сигнал")}));
    // Empties the log first, so that the counts below see just the lines of this write.
    f->r.take_logs();
    QTest::mouseClick(f->child<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    // Stops as soon as the chunks before the chosen one have been sent, so that the fault meets
    // exactly that chunk. For chunk 0 the loop ends at once, and the fault is in place before the
    // first tick after the press.
    for (int i = 0; i < 20 && f->r.sent(panel_index, 30).size() < chunk; ++i)
        f->r.tick();
    QCOMPARE(f->r.sent(panel_index, 30).size(), chunk);
    line_fault once;
    once.module = panel_index;
    once.code = 30;
    // The fault strikes once. The repeated chunk is therefore acknowledged and the write can end.
    once.count = 1;
    f->r.sim.faults.add_line_fault(once);
    const QString written_line = QStringLiteral("2 Графический интерфейс:  пользовательские строки записаны");
    for (int i = 0; i < 200 && !f->r.log_lines().contains(written_line); ++i)
        f->r.tick();
    // The ticks go on after the success line, so that a late repeat, a second success line or a
    // failure reported afterwards would still be caught by the checks.
    f->r.ticks(60);
    QCOMPARE(chunks_written(f->r), written);
    const QStringList logs = f->r.log_lines();
    // Lines beginning with "3 " report failures, as the refusal in the next test does. The wait
    // for the repeat must not be reported as one.
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))), QStringList());
    QCOMPARE(logs.count(written_line), 1);
    QCOMPARE(logs.count(QStringLiteral("2 Графический интерфейс:  настройки модуля изменены")), 1);
    const SimModule& device = f->r.sim.modules[panel_index];
    // The whole strings area is compared, padding included, as a chunk stored in the wrong place
    // could leave the texts themselves readable.
    QCOMPARE(device.blobs[QStringLiteral("strings")], QByteArray(reinterpret_cast<const char*>(f->w->user_strings.data()),
                                                                 int(f->w->user_strings.size())));
    QCOMPARE(device.settings, f->w->assemble_settings());
    QVERIFY(f->w->transfer_idle());
}

// "Установить" twice, the first block's answer late and the second block
// refused: the second block goes only after the first one's answer came
// (its text, moving nothing), and no chunk follows the refusal.
void tst_gui_dav740m_wnd::second_press_waits_for_the_first_block_answer()
{
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    f->bring_up();
    type_texts(*f);
    f->r.take_logs();
    line_fault late;
    late.module = panel_index;
    late.code = 8;
    // The first block does arrive and is accepted. Its answer alone is held back by five packets,
    // so the second press falls into the wait for it.
    late.mode = line_mode::late;
    late.packets = 5;
    late.count = 1;
    f->r.sim.faults.add_line_fault(late);
    auto* set = f->child<QPushButton>("GUI_Settings_Set_Btn");
    QTest::mouseClick(set, Qt::LeftButton);
    f->r.tick();
    QCOMPARE(f->r.sent(panel_index, 8).size(), 1);
    // Set after the first block has been sent, so the refusal meets the second block and not the
    // first. Setting it before the first press would change what is tested.
    f->r.sim.faults.refuse_codes << 8;
    QTest::mouseClick(set, Qt::LeftButton);
    f->r.ticks(30);
    QCOMPARE(f->r.sent(panel_index, 8).size(), 2);
    // Chunks follow an accepted block. With the second press pending, the first block's late
    // acceptance must not start them, and the refusal of the second leaves nothing to send.
    QVERIFY(f->r.sent(panel_index, 30).isEmpty());
    const QStringList logs = f->r.take_logs();
    const QString name = QStringLiteral("Графический интерфейс:  ");
    // The pattern matches both "изменены" and "изменении", so the list holds the acceptance and
    // the refusal. Their order shows that each answer was matched to its own block.
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^[23] .*изменен"))),
             (QStringList{"2 " + name + "настройки модуля изменены",
                          "3 " + name + "в изменении настроек модуля отказано"}));
    QVERIFY(!logs.contains("2 " + name + "пользовательские строки записаны"));
    QVERIFY(f->w->transfer_idle());
}

void tst_gui_dav740m_wnd::texts_take_only_what_the_device_holds()
{
    QFETCH(QString, typed_text);
    QFETCH(QString, shown_text);
    QFETCH(QString, typed_message);
    QFETCH(QString, shown_message);
    std::unique_ptr<gui_dav740m_page_fixture> f(mixed_fixture());
    f->bring_up();
    auto type = [](QLineEdit* edit, const QString& typed) {
        edit->setFocus();
        edit->selectAll();
        type_characters(edit, typed);
    };
    auto* text = f->child<QLineEdit>("GUI_Settings_TextStr_LnEt");
    type(text, typed_text);
    // Checked without a tick in between: the unwanted characters are kept out while typing and not
    // removed later.
    QCOMPARE(text->text(), shown_text);
    f->next_page();
    f->next_page();   // messages
    auto* message = f->child<QLineEdit>("GUI_SignalMsg_LnEdt");
    type(message, typed_message);
    QCOMPARE(message->text(), shown_message);
    QTest::mouseClick(f->child<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    f->r.ticks(12);
    const QByteArray device = f->r.sim.modules[panel_index].blobs[QStringLiteral("strings")];
    // In the first row this is the zero, "Ось" at 1 to 3, its end, "Сбой" at 5 to 8 and its end,
    // ten bytes in all. The typed message replaces "Авария" in message 0. Message 1 is empty and
    // takes no bytes, as it uses offset 0.
    const QByteArray expected = QByteArray(1, '\0') + encode_device_text(shown_text) + QByteArray(1, '\0')
        + encode_device_text(shown_message) + QByteArray(1, '\0');
    QCOMPARE(device.left(expected.size()), expected);
    QVERIFY(!device.contains('?'));
}

void tst_gui_dav740m_wnd::selectors_follow_the_counts()
{
    // The smallest device: no elements, messages, parameter records or keys, so the settings block
    // is the header alone.
    std::unique_ptr<gui_dav740m_page_fixture> f(
        new gui_dav740m_page_fixture({}, {}, 0, QByteArray(), strings_with(QByteArray(1, '\0'))));
    f->bring_up();
    QCOMPARE(f->child<QComboBox>("GUI_Settings_CurUIEl_CmbBx")->count(), 0);
    f->next_page();
    QCOMPARE(f->child<QComboBox>("GUI_BtnActionBtnSelect_CmbBx")->count(), 0);
    QVERIFY(f->child<QLabel>("GUI_BtnActionBtnPicture_Lb")->pixmap(Qt::ReturnByValue).isNull());
    f->next_page();
    QCOMPARE(f->child<QComboBox>("GUI_SignalMsgSel_CmbBx")->count(), 0);
    // The editor can be typed into even though no message is selected. The text has nowhere to go
    // and must not create a message.
    gui_dav740m_page_fixture::type_into(f->child<QLineEdit>("GUI_SignalMsg_LnEdt"), QStringLiteral("x"));
    f->r.tick();
    QVERIFY(f->w->message_texts.isEmpty());
    QTest::mouseClick(f->child<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    f->r.ticks(4);
    // Nothing follows the 15 bytes, and the header is unchanged although pages with empty
    // selectors were visited.
    QCOMPARE(f->r.sent(panel_index, 8).last(), header());
}

void tst_gui_dav740m_wnd::settings_block_layout_data()
{
    QTest::addColumn<int>("page");              // of the settings field
    QTest::addColumn<QByteArray>("selector");   // the page's element or key selector; empty: none
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<int>("offset");            // in the whole block
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QByteArray>("written");    // at the offset; every other byte as the device sent it

    // Here element and key are names of selector widgets, and element hides the helper function of
    // that name within this function. A row with none needs no choice before its editor can be
    // used.
    const QByteArray none, element("GUI_Settings_CurUIEl_CmbBx"), key("GUI_BtnActionBtnSelect_CmbBx");
    // The header, bytes 0 to 14.
    QTest::newRow("display mode") << 0 << none << 0 << QByteArray("GUI_Settings_DefMode_CmbBx") << 0 << "1" << "0"
                                  << hex("00");
    QTest::newRow("units") << 0 << none << 0 << QByteArray("GUI_Settings_DefUnits_CmbBx") << 1 << "1" << "0" << hex("00");
    // Check boxes have no value to enter: the entered text is empty and the box changes to the
    // other state, so shown "1" is written as 00 and shown "0" as 01.
    QTest::newRow("sync reference system") << 0 << none << 0 << QByteArray("GUI_Settings_GsysSync_ChBx") << 3 << "1"
                                           << "" << hex("00");
    QTest::newRow("sync display mode") << 0 << none << 0 << QByteArray("GUI_Settings_ModeSync_ChBx") << 4 << "0" << ""
                                       << hex("01");
    QTest::newRow("sync units") << 0 << none << 0 << QByteArray("GUI_Settings_UnitsSync_ChBx") << 5 << "1" << ""
                                << hex("00");
    QTest::newRow("sync mark search") << 0 << none << 0 << QByteArray("GUI_Settings_RefSync_ChBx") << 6 << "0" << ""
                                      << hex("01");
    QTest::newRow("quick display mode") << 0 << none << 0 << QByteArray("GUI_Settings_HotModeSwitch_ChBx") << 7 << "1"
                                        << "" << hex("00");
    QTest::newRow("quick units") << 0 << none << 0 << QByteArray("GUI_Settings_HotUnitsSwitch_ChBx") << 8 << "0" << ""
                                 << hex("01");
    QTest::newRow("no flickering digits") << 0 << none << 0 << QByteArray("GUI_Settings_DeblinkEna_ChBx") << 9 << "1"
                                          << "" << hex("00");
    // All four bytes are rewritten: 123456789 comes in as 15 CD 5B 07, and 42 has to clear the
    // three upper bytes.
    QTest::newRow("password") << 0 << none << 0 << QByteArray("GUI_Settings_Password_SpnBx") << 10 << "123456789"
                              << "42" << hex("2A 00 00 00");
    QTest::newRow("language") << 0 << none << 0 << QByteArray("GUI_Settings_Language_CmbBx") << 14 << "0" << "1"
                              << hex("01");

    // Element 1, a number, from byte 15.
    QTest::newRow("number enabled") << 1 << element << 0 << QByteArray("GUI_Settings_UIElEna_ChkBx") << 15 << "1" << ""
                                    << hex("00");
    // A new type changes byte 16 alone. The bytes after it stay although a marker reads them
    // differently.
    QTest::newRow("number type") << 1 << element << 0 << QByteArray("GUI_Settings_UIElType_CmbBx") << 16 << "0" << "3"
                                 << hex("03");
    QTest::newRow("number x") << 1 << element << 0 << QByteArray("GUI_Settings_UIElX_SpnBx") << 17 << "100" << "127"
                              << hex("7F 00");
    QTest::newRow("number y") << 1 << element << 0 << QByteArray("GUI_Settings_UIElY_SpnBx") << 19 << "20" << "31"
                              << hex("1F 00");
    QTest::newRow("number font") << 1 << element << 0 << QByteArray("GUI_Settings_ValueFont_CmbBx") << 21 << "2" << "0"
                                 << hex("00");
    // Going from the program parameter to the cycle refills the parameter selector. Byte 24 holds
    // 1, which has a row in both lists, and must come out unchanged.
    QTest::newRow("number variable") << 1 << element << 0 << QByteArray("GUI_Settings_ValueType_CmbBx") << 22 << "2"
                                     << "3" << hex("03");
    QTest::newRow("number format") << 1 << element << 0 << QByteArray("GUI_Settings_ValueShow_CmbBx") << 23 << "5" << "8"
                                   << hex("08");
    QTest::newRow("number parameter") << 1 << element << 0 << QByteArray("GUI_Settings_ValueParam_CmbBx") << 24 << "1"
                                      << "0" << hex("00");
    QTest::newRow("number decimals") << 1 << element << 0 << QByteArray("GUI_Settings_ValuePoint_SpnBx") << 25 << "3"
                                     << "12" << hex("0C");
    QTest::newRow("number width") << 1 << element << 0 << QByteArray("GUI_Settings_ValueWidth_SpnBx") << 26 << "9"
                                  << "20" << hex("14");
    QTest::newRow("number sign") << 1 << element << 0 << QByteArray("GUI_Settings_ValueSign_ChkBx") << 27 << "1" << ""
                                 << hex("00");
    // Element 2, a text, from byte 28.
    QTest::newRow("text x") << 1 << element << 1 << QByteArray("GUI_Settings_UIElX_SpnBx") << 30 << "7" << "50"
                            << hex("32 00");
    QTest::newRow("text font") << 1 << element << 1 << QByteArray("GUI_Settings_TextFont_CmbBx") << 34 << "1" << "2"
                               << hex("02");
    // Element 3, a line, from byte 41.
    QTest::newRow("line y") << 1 << element << 2 << QByteArray("GUI_Settings_UIElY_SpnBx") << 45 << "5" << "0"
                            << hex("00 00");
    QTest::newRow("line x2") << 1 << element << 2 << QByteArray("GUI_Settings_LineX_SpbNx") << 47 << "90" << "99"
                             << hex("63 00");
    QTest::newRow("line y2") << 1 << element << 2 << QByteArray("GUI_Settings_LineY_SpnBx") << 49 << "25" << "7"
                             << hex("07 00");
    // Element 4, a marker, from byte 54.
    QTest::newRow("marker enabled") << 1 << element << 3 << QByteArray("GUI_Settings_UIElEna_ChkBx") << 54 << "1" << ""
                                    << hex("00");
    QTest::newRow("marker x") << 1 << element << 3 << QByteArray("GUI_Settings_UIElX_SpnBx") << 56 << "120" << "0"
                              << hex("00 00");
    QTest::newRow("marker font") << 1 << element << 3 << QByteArray("GUI_Settings_MarkerFont_CmbBx") << 60 << "2" << "1"
                                 << hex("01");
    // The marker's type is byte 7 of the element, 54 + 7 = 61, and its parameter byte 8 at 62. The
    // parameter takes values up to 255, so it has to be treated as unsigned.
    QTest::newRow("marker type") << 1 << element << 3 << QByteArray("GUI_Settings_MarkerType_CmbBx") << 61 << "1" << "2"
                                 << hex("02");
    QTest::newRow("marker parameter") << 1 << element << 3 << QByteArray("GUI_Settings_MarkerParam_SpnBx") << 62 << "200"
                                      << "255" << hex("FF");
    // The key actions, from byte 91.
    QTest::newRow("Zero key") << 2 << key << 0 << QByteArray("GUI_BtnActionActionSelect_CmbBx") << 91 << "0" << "7"
                              << hex("07");
    QTest::newRow("ABS key") << 2 << key << 1 << QByteArray("GUI_BtnActionActionSelect_CmbBx") << 92 << "3" << "1"
                             << hex("01");
    QTest::newRow("Up key") << 2 << key << 5 << QByteArray("GUI_BtnActionActionSelect_CmbBx") << 96 << "10" << "0"
                            << hex("00");
}

void tst_gui_dav740m_wnd::settings_block_layout()
{
    QFETCH(int, page);
    QFETCH(QByteArray, selector);
    QFETCH(int, row);
    QFETCH(QByteArray, editor);
    QFETCH(int, offset);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(QByteArray, written);

    // Four elements, one message, two parameter records, six keys: 97 bytes.
    //  header: diameter, inches, byte 2 0x77, sync of the reference system and
    //          of the units, quick display-mode switching, no flickering digits,
    //          password 123456789, English;
    //  a number at 100, 20: font 24, program parameter, format 5, parameter 2,
    //          3 decimals, width 9, sign;
    //  a text at 7, 3: font 16, text at 1, bytes 9 to 12 the device's;
    //  a line from 10, 5 to 90, 25, bytes 10 to 12 the device's;
    //  a marker at 120, 30: font 24, display mode, parameter 200, bytes 9 to 12 the device's;
    //  the message text at 4; the parameter records; the actions 0, 3, 5, 7, 9, 10.
    const QByteArray device = hex("01 01 77 01 00 01 00 01 00 01 15 CD 5B 07 00"
                                  "01 00 64 00 14 00 02 02 05 01 03 09 01"
                                  "01 01 07 00 03 00 01 01 00 0A 0B 0C 0D"
                                  "01 02 0A 00 05 00 5A 00 19 00 0E 0F 10"
                                  "01 03 78 00 1E 00 02 01 C8 11 12 13 14"
                                  "04 00")
        + pattern(22, 0x30, 1) + hex("00 03 05 07 09 0A");
    QCOMPARE(device.size(), 97);
    // "Hi" starts at 1 and "Go" at 4, the offsets the block already has. Packing the texts again
    // gives the same offsets, so a write changes no bytes besides the edited ones.
    const QByteArray texts = strings_with(QByteArray("\0Hi\0Go\0", 7));
    const QByteArray any(13, '\0');
    // The blank elements and actions just give the layout its counts: 4 elements, 1 message, 2
    // parameter records and 6 keys. The real block replaces the fixture's before the first tick,
    // so the page never reads the blank one.
    gui_dav740m_page_fixture f({any, any, any, any}, {4}, 2, QByteArray(6, '\0'), texts);
    f.r.sim.modules[panel_index].settings = device;
    f.bring_up();
    f.r.tick();
    // The element page is the first; the general one the last.
    for (int p = 1; p != page; p = (p + 1) % 4)
        f.next_page();
    if (!selector.isEmpty()) {
        enter_value(f.child<QComboBox>(selector.constData()), QString::number(row));
        f.r.tick();
    }
    // The editor may be a combo box, a check box or a spin box, so it is looked up as a plain
    // QWidget and the helpers deal with its kind.
    QWidget* e = f.child<QWidget>(editor.constData());
    QCOMPARE(shown_value(e), shown);
    enter_value(e, entered);
    f.r.tick();
    QTest::mouseClick(f.child<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.r.sent(panel_index, 8).size(), 1);
    // The whole block is compared, so an edit that also touched another byte fails here. As hex
    // text, a mismatch can be read in the test's output.
    QCOMPARE(f.r.sent(panel_index, 8).last().toHex(' '), with_bytes(device, offset, written).toHex(' '));
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the test class is declared in a source file and not in a header.
QTEST_MAIN(tst_gui_dav740m_wnd)
#include "tst_gui_dav740m_wnd.moc"
