// The 740M panel page as the operator uses it: the four settings pages, the
// element editors and the parameter selector, the key pictures, the texts.
#include "module_rig.h"
#include "panel_test_support.h"
#include "warning_guard.h"

#include "framework/device_text.h"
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

constexpr uint8_t panel_index = 1;

QByteArray layout(int n, int m, int r, int size, int b)
{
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
    QByteArray e(13, '\0');
    e[0] = enabled ? 1 : 0;
    e[1] = char(type);
    qToLittleEndian<quint16>(quint16(x), e.data() + 2);
    qToLittleEndian<quint16>(quint16(y), e.data() + 4);
    int i = 6;
    for (int v : rest)
        e[i++] = char(v);
    return e;
}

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
    qToLittleEndian<quint32>(123456u, h.data() + 10);
    h[14] = 1;
    return h;
}

struct page_rig : module_rig
{
    module_gui_dav740m_wnd* wnd = nullptr;

    // elements, messages (offsets), r, keys (actions)
    page_rig(const QVector<QByteArray>& elements, const QVector<int>& offsets, int r,
             const QByteArray& actions, const QByteArray& strings)
    {
        sim.device_type = 740;
        sim.add_system_module();
        sim.add_module(0x010B);
        SimModule& m = sim.modules[panel_index];
        m.blobs[QStringLiteral("layout")] = layout(elements.size(), offsets.size(), r, strings.size(), actions.size());
        QByteArray block = header();
        for (const auto& e : elements)
            block += e;
        for (int o : offsets) {
            char le[2];
            qToLittleEndian<quint16>(quint16(o), le);
            block.append(le, 2);
        }
        block += QByteArray(11 * r, char(0x22));
        block += actions;
        m.settings = block;
        m.blobs[QStringLiteral("strings")] = strings;
        add<__ktq_module::CKTQ_module_interface>(nullptr);
        wnd = add(new module_gui_dav740m_wnd(nullptr, 0x010B, &link, panel_index, device.user_data));
        show(panel_index);
        tabs.show();
    }

    void bring_up()
    {
        ticks(16);
        QCOMPARE(int(wnd->settings_needed), 0);
        QCOMPARE(int(wnd->strings_state), int(M::STRINGS_IDLE));
    }

    template <class T>
    T* w(const char* name) const { return child<T>(wnd, name); }

    void select_element(int row)
    {
        w<QComboBox>("GUI_Settings_CurUIEl_CmbBx")->setCurrentIndex(row);
        tick();
    }
    void next_page()
    {
        QTest::mouseClick(w<QPushButton>("GUI_SettingsFieldSelect_Btn"), Qt::LeftButton);
        tick();
    }
    QStringList rows(const char* combo) const
    {
        QStringList out;
        auto* c = w<QComboBox>(combo);
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
        return out;
    }
    int field16(int e, int offset) const { return qFromLittleEndian<quint16>(wnd->element(e) + offset); }
    // Types into a focused editor, replacing its text.
    static void type_into(QWidget* editor, const QString& text)
    {
        editor->setFocus();
        QLineEdit* line = qobject_cast<QLineEdit*>(editor);
        if (!line)
            line = editor->findChild<QLineEdit*>();
        line->selectAll();
        // Key by key with the character as its text: keyClicks takes Latin-1 only.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(line, &press);
            QApplication::sendEvent(line, &release);
        }
    }
    // Where the operator clicks a check box without a text: on its box.
    static void click(QCheckBox* box)
    {
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    }
};

QByteArray strings_with(const QByteArray& texts, int size = 384)
{
    return texts + QByteArray(size - texts.size(), '\0');
}

// A text element, a line element and a number element; two messages.
page_rig* mixed_rig()
{
    const QByteArray texts = QByteArray(1, '\0') + encode_device_text(QStringLiteral("Ось X")) + QByteArray(1, '\0')
        + encode_device_text(QStringLiteral("Авария")) + QByteArray(1, '\0');
    return new page_rig({element(M::ELEMENT_TEXT, 3, 4, {1, 1, 0}), element(M::ELEMENT_LINE, 0, 0, {100, 0, 30, 0}),
                         element(M::ELEMENT_NUMBER, 200, 40, {1, 0, 2, 4, 3, 8, 1})},
                        {7, 0}, 0, QByteArray::fromHex("000102030405"), strings_with(texts));
}

} // namespace

class tst_gui_dav740m_wnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        install_warning_guard();
        Q_INIT_RESOURCE(resources);
    }
    void init()
    {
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
    void texts_take_only_what_the_device_holds();
    void selectors_follow_the_counts();
};

void tst_gui_dav740m_wnd::form_and_start_page()
{
    std::unique_ptr<page_rig> r(mixed_rig());
    QCOMPARE(r->wnd->objectName(), QStringLiteral("module_gui_dav740m_wnd"));
    {
        module_gui_dav740m_wnd alone(nullptr, 0x010B, &r->link, 2, nullptr);
        QCOMPARE(alone.size(), QSize(741, 421));
    }
    QCOMPARE(r->w<QGroupBox>("GUI_SettingsField_GpBx")->geometry(), QRect(20, 60, 621, 331));
    QCOMPARE(r->w<QStackedWidget>("GUI_Settings_Field_StkWdg")->currentIndex(), 1);
    QCOMPARE(r->w<QStackedWidget>("GUI_Settings_Field_StkWdg")->count(), 4);
    QCOMPARE(r->w<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->currentIndex(), 0);
    QCOMPARE(r->w<QLabel>("GUI_Mode_Txt")->text(), QStringLiteral("Текущий режим: "));
    QCOMPARE(r->rows("GUI_ModeSel_CmbBx"), (QStringList{"индикация", "тестирование"}));
    QCOMPARE(r->rows("GUI_Settings_ValueShow_CmbBx").size(), 9);
    QCOMPARE(r->rows("GUI_BtnActionActionSelect_CmbBx").size(), 11);
    QCOMPARE(r->w<QPushButton>("PanelView_Btn")->text(), QStringLiteral("Панель"));
    const struct { const char* name; int min; int max; } ranges[] = {
        {"GUI_Settings_UIElX_SpnBx", 0, 127}, {"GUI_Settings_UIElY_SpnBx", 0, 31},
        {"GUI_Settings_LineX_SpbNx", 0, 127}, {"GUI_Settings_LineY_SpnBx", 0, 31},
        {"GUI_Settings_MarkerParam_SpnBx", 0, 255}, {"GUI_Settings_ValuePoint_SpnBx", 0, 99},
        {"GUI_Settings_ValueWidth_SpnBx", 0, 99}, {"GUI_Settings_Password_SpnBx", 0, 999999999},
    };
    for (const auto& s : ranges) {
        QCOMPARE(r->w<QSpinBox>(s.name)->minimum(), s.min);
        QCOMPARE(r->w<QSpinBox>(s.name)->maximum(), s.max);
    }
}

void tst_gui_dav740m_wnd::switched_off_disables_the_settings()
{
    std::unique_ptr<page_rig> r(mixed_rig());
    r->sim.modules[panel_index].state = 1;
    r->ticks(3);
    QCOMPARE(r->w<QLabel>("GUI_State_Txt")->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(r->w<QPushButton>("GUI_StateChange_Btn")->text(), QStringLiteral("Включить"));
    QVERIFY(!r->w<QGroupBox>("GUI_SettingsField_GpBx")->isEnabled());
    QVERIFY(!r->w<QPushButton>("GUI_Settings_Set_Btn")->isEnabled());
    QVERIFY(!r->w<QPushButton>("GUI_Settings_Upd_Btn")->isEnabled());
    QTest::mouseClick(r->w<QPushButton>("GUI_StateChange_Btn"), Qt::LeftButton);
    r->bring_up();
    QCOMPARE(r->sent(panel_index, 4), QVector<QByteArray>{QByteArray(1, 0)});
    QCOMPARE(r->w<QLabel>("GUI_State_Txt")->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(r->w<QPushButton>("GUI_StateChange_Btn")->text(), QStringLiteral("Выключить"));
    QVERIFY(r->w<QGroupBox>("GUI_SettingsField_GpBx")->isEnabled());
    QVERIFY(r->w<QPushButton>("GUI_Settings_Set_Btn")->isEnabled());
}

void tst_gui_dav740m_wnd::mode_text_and_button()
{
    std::unique_ptr<page_rig> r(mixed_rig());
    r->ticks(4);
    QCOMPARE(r->w<QLabel>("GUI_Mode_Txt")->text(), QStringLiteral("Режим: индикация"));
    r->w<QComboBox>("GUI_ModeSel_CmbBx")->setCurrentIndex(1);
    QTest::mouseClick(r->w<QPushButton>("GUI_ModeChange_Btn"), Qt::LeftButton);
    r->ticks(3);
    QCOMPARE(r->sent(panel_index, 6), QVector<QByteArray>{QByteArray(1, 1)});
    QCOMPARE(r->w<QLabel>("GUI_Mode_Txt")->text(), QStringLiteral("Режим: тестирование"));
    // A mode the page has no text for leaves the label.
    r->sim.modules[panel_index].mode = 7;
    r->ticks(3);
    QCOMPARE(int(r->wnd->mode), 7);
    QCOMPARE(r->w<QLabel>("GUI_Mode_Txt")->text(), QStringLiteral("Режим: тестирование"));
    // No row selected: nothing sent.
    r->w<QComboBox>("GUI_ModeSel_CmbBx")->setCurrentIndex(-1);
    QTest::mouseClick(r->w<QPushButton>("GUI_ModeChange_Btn"), Qt::LeftButton);
    r->ticks(2);
    QCOMPARE(r->sent(panel_index, 6).size(), 1);
}

void tst_gui_dav740m_wnd::page_cycle_and_titles()
{
    std::unique_ptr<page_rig> r(mixed_rig());
    r->bring_up();
    auto* pages = r->w<QStackedWidget>("GUI_Settings_Field_StkWdg");
    auto* box = r->w<QGroupBox>("GUI_SettingsField_GpBx");
    QCOMPARE(box->title(), QStringLiteral("Настройки главного экрана"));
    const struct { int page; const char* title; } cycle[] = {
        {2, "Настройки кнопок"}, {3, "Настройки сигналов"}, {0, "Настройки главного экрана"},
        {1, "Настройки главного экрана"}, {2, "Настройки кнопок"},
    };
    for (const auto& step : cycle) {
        r->next_page();
        QCOMPARE(pages->currentIndex(), step.page);
        QCOMPARE(box->title(), QString::fromUtf8(step.title));
    }
}

void tst_gui_dav740m_wnd::general_page_shows_and_stores_the_header()
{
    std::unique_ptr<page_rig> r(mixed_rig());
    r->bring_up();
    r->next_page();
    r->next_page();
    r->next_page();   // page 0
    QCOMPARE(r->w<QComboBox>("GUI_Settings_DefMode_CmbBx")->currentIndex(), 1);
    QCOMPARE(r->w<QComboBox>("GUI_Settings_DefUnits_CmbBx")->currentIndex(), 0);
    QCOMPARE(r->w<QComboBox>("GUI_Settings_Language_CmbBx")->currentIndex(), 1);
    QVERIFY(r->w<QCheckBox>("GUI_Settings_GsysSync_ChBx")->isChecked());
    QVERIFY(!r->w<QCheckBox>("GUI_Settings_ModeSync_ChBx")->isChecked());
    QVERIFY(r->w<QCheckBox>("GUI_Settings_UnitsSync_ChBx")->isChecked());
    QVERIFY(r->w<QCheckBox>("GUI_Settings_HotUnitsSwitch_ChBx")->isChecked());
    QVERIFY(r->w<QCheckBox>("GUI_Settings_DeblinkEna_ChBx")->isChecked());
    QCOMPARE(r->w<QSpinBox>("GUI_Settings_Password_SpnBx")->value(), 123456);

    page_rig::click(r->w<QCheckBox>("GUI_Settings_RefSync_ChBx"));
    page_rig::click(r->w<QCheckBox>("GUI_Settings_GsysSync_ChBx"));
    r->w<QComboBox>("GUI_Settings_DefUnits_CmbBx")->setCurrentIndex(1);
    r->tick();
    QCOMPARE(int(r->wnd->screen_header[6]), 1);
    QCOMPARE(int(r->wnd->screen_header[3]), 0);
    QCOMPARE(int(r->wnd->screen_header[1]), 1);
    QTest::mouseClick(r->w<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    r->ticks(10);
    const QByteArray written = r->sent(panel_index, 8).last();
    QCOMPARE(written.left(15), QByteArray::fromHex("010107000001010001014" "0e2010001"));
}

void tst_gui_dav740m_wnd::element_editors()
{
    std::unique_ptr<page_rig> r(mixed_rig());
    r->bring_up();
    QCOMPARE(r->rows("GUI_Settings_CurUIEl_CmbBx"), (QStringList{"1", "2", "3"}));
    // The text element.
    QCOMPARE(r->w<QComboBox>("GUI_Settings_UIElType_CmbBx")->currentIndex(), 1);
    QCOMPARE(r->w<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->currentIndex(), 1);
    QCOMPARE(r->w<QSpinBox>("GUI_Settings_UIElX_SpnBx")->value(), 3);
    QCOMPARE(r->w<QComboBox>("GUI_Settings_TextFont_CmbBx")->currentIndex(), 1);
    QCOMPARE(r->w<QLineEdit>("GUI_Settings_TextStr_LnEt")->text(), QStringLiteral("Ось X"));

    // The number element: x 200 shows as 127 and goes back as 127.
    r->select_element(2);
    QCOMPARE(r->w<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->currentIndex(), 0);
    QCOMPARE(r->w<QSpinBox>("GUI_Settings_UIElX_SpnBx")->value(), 127);
    QCOMPARE(r->field16(2, 2), 127);
    QCOMPARE(r->w<QSpinBox>("GUI_Settings_UIElY_SpnBx")->value(), 31);
    QCOMPARE(r->w<QComboBox>("GUI_Settings_ValueShow_CmbBx")->currentIndex(), 2);
    QCOMPARE(r->w<QSpinBox>("GUI_Settings_ValuePoint_SpnBx")->value(), 3);
    QCOMPARE(r->w<QSpinBox>("GUI_Settings_ValueWidth_SpnBx")->value(), 8);
    QVERIFY(r->w<QCheckBox>("GUI_Settings_ValueSign_ChkBx")->isChecked());

    // Typed by the operator, kept by the next ticks.
    page_rig::type_into(r->w<QSpinBox>("GUI_Settings_UIElX_SpnBx"), QStringLiteral("42"));
    r->ticks(2);
    QCOMPARE(r->field16(2, 2), 42);
    page_rig::type_into(r->w<QSpinBox>("GUI_Settings_ValueWidth_SpnBx"), QStringLiteral("12"));
    r->w<QComboBox>("GUI_Settings_ValueShow_CmbBx")->setCurrentIndex(8);
    r->ticks(2);
    QCOMPARE(int(r->wnd->element(2)[11]), 12);
    QCOMPARE(int(r->wnd->element(2)[8]), 8);
    // Changing the type turns the inner page.
    r->w<QComboBox>("GUI_Settings_UIElType_CmbBx")->setCurrentIndex(3);
    r->tick();
    QCOMPARE(int(r->wnd->element(2)[1]), 3);
    QCOMPARE(r->w<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->currentIndex(), 3);
    QCOMPARE(r->w<QSpinBox>("GUI_Settings_MarkerParam_SpnBx")->value(), 8);   // byte 8, as set above
}

void tst_gui_dav740m_wnd::disabled_element()
{
    std::unique_ptr<page_rig> r(new page_rig({element(M::ELEMENT_TEXT, 3, 4, {1, 1, 0}, false)}, {}, 0, QByteArray(),
                                             strings_with(QByteArray("\0Hi\0", 4))));
    r->bring_up();
    QVERIFY(!r->w<QCheckBox>("GUI_Settings_UIElEna_ChkBx")->isChecked());
    QVERIFY(!r->w<QComboBox>("GUI_Settings_UIElType_CmbBx")->isEnabled());
    QVERIFY(!r->w<QSpinBox>("GUI_Settings_UIElX_SpnBx")->isEnabled());
    QVERIFY(!r->w<QSpinBox>("GUI_Settings_UIElY_SpnBx")->isEnabled());
    QVERIFY(!r->w<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->isEnabled());
    // Its text is kept, so writing does not delete it.
    QCOMPARE(r->wnd->element_texts, QStringList{QStringLiteral("Hi")});
    page_rig::click(r->w<QCheckBox>("GUI_Settings_UIElEna_ChkBx"));
    r->tick();
    QCOMPARE(int(r->wnd->element(0)[0]), 1);
    QVERIFY(r->w<QComboBox>("GUI_Settings_UIElType_CmbBx")->isEnabled());
    QCOMPARE(r->w<QLineEdit>("GUI_Settings_TextStr_LnEt")->text(), QStringLiteral("Hi"));
}

void tst_gui_dav740m_wnd::parameter_selector_by_variable()
{
    // Variables: position, position, program cycle, program parameter, turn;
    // byte 9 of the second has no row.
    std::unique_ptr<page_rig> r(new page_rig(
        {element(0, 0, 0, {0, 0, 0, 4}), element(0, 0, 0, {0, 0, 0, 200}), element(0, 0, 0, {0, 3, 0, 1}),
         element(0, 0, 0, {0, 2, 0, 2}), element(0, 0, 0, {0, 1, 0, 0})},
        {}, 3, QByteArray(), strings_with(QByteArray(1, '\0'))));
    r->bring_up();
    auto* label = r->w<QLabel>("GUI_Settings_ValueParam_Txt");
    auto* param = r->w<QComboBox>("GUI_Settings_ValueParam_CmbBx");
    QStringList axes{QStringLiteral("своя")};
    for (int i = 1; i <= 10; ++i)
        axes << QStringLiteral("ведомый %1").arg(i);
    QCOMPARE(label->text(), QStringLiteral("Ось:"));
    QCOMPARE(r->rows("GUI_Settings_ValueParam_CmbBx"), axes);
    QCOMPARE(param->currentIndex(), 4);

    r->select_element(1);
    QCOMPARE(r->rows("GUI_Settings_ValueParam_CmbBx"), axes);
    QCOMPARE(param->currentIndex(), -1);
    QCOMPARE(int(r->wnd->element(1)[9]), 200);

    r->select_element(2);
    QCOMPARE(label->text(), QStringLiteral("Цикл:"));
    QCOMPARE(r->rows("GUI_Settings_ValueParam_CmbBx"), (QStringList{"задание", "текущий"}));
    QCOMPARE(param->currentIndex(), 1);

    r->select_element(3);
    QCOMPARE(label->text(), QStringLiteral("Номер параметра:"));
    QCOMPARE(r->rows("GUI_Settings_ValueParam_CmbBx"), (QStringList{"1", "2", "3"}));
    QCOMPARE(param->currentIndex(), 2);

    r->select_element(4);
    QCOMPARE(label->text(), QStringLiteral("Ось:"));
    QCOMPARE(param->currentIndex(), 0);
    // Showing them changed none of their bytes 9.
    const int expected[] = {4, 200, 1, 2, 0};
    for (int e = 0; e < 5; ++e)
        QCOMPARE(int(r->wnd->element(e)[9]), expected[e]);

    // The operator's choice goes into byte 9.
    r->select_element(0);
    param->setCurrentIndex(7);
    r->tick();
    QCOMPARE(int(r->wnd->element(0)[9]), 7);
}

void tst_gui_dav740m_wnd::parameter_selector_after_a_reconnection()
{
    // A reconnection deletes the used window and makes a new one for the same panel.
    for (int connection = 1; connection <= 2; ++connection) {
        std::unique_ptr<page_rig> r(new page_rig({element(M::ELEMENT_NUMBER, 0, 0, {0, 0, 0, 2})}, {}, 0,
                                                 QByteArray(), strings_with(QByteArray(1, '\0'))));
        r->bring_up();
        QCOMPARE(r->w<QLabel>("GUI_Settings_ValueParam_Txt")->text(), QStringLiteral("Ось:"));
        QCOMPARE(r->rows("GUI_Settings_ValueParam_CmbBx").size(), 11);
        QCOMPARE(r->w<QComboBox>("GUI_Settings_ValueParam_CmbBx")->currentIndex(), 2);
    }
}

void tst_gui_dav740m_wnd::key_pictures_and_actions()
{
    std::unique_ptr<page_rig> r(mixed_rig());
    r->bring_up();
    r->next_page();
    QCOMPARE(r->rows("GUI_BtnActionBtnSelect_CmbBx"), (QStringList{"1", "2", "3", "4", "5", "6"}));
    auto* picture = r->w<QLabel>("GUI_BtnActionBtnPicture_Lb");
    auto* key = r->w<QComboBox>("GUI_BtnActionBtnSelect_CmbBx");
    auto* action = r->w<QComboBox>("GUI_BtnActionActionSelect_CmbBx");
    const struct { int row; const char* file; QSize size; } keys[] = {
        {0, "zero_btn.bmp", QSize(154, 119)}, {2, "delta_btn.bmp", QSize(155, 119)},
        {5, "up_btn.bmp", QSize(122, 83)}, {1, "abs_btn.bmp", QSize(154, 119)},
        {3, "menu_btn.bmp", QSize(122, 83)}, {4, "down_btn.bmp", QSize(122, 83)},
    };
    for (const auto& k : keys) {
        if (key->currentIndex() != k.row)
            key->setCurrentIndex(k.row);
        r->tick();
        QCOMPARE(picture->size(), k.size);
        const QImage expected(QStringLiteral(":/DAV740M/images/DAV740M/") + QLatin1String(k.file));
        QCOMPARE(picture->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32),
                 expected.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(action->currentIndex(), k.row);
    }
    key->setCurrentIndex(3);
    action->setCurrentIndex(10);
    r->tick();
    QCOMPARE(int(r->wnd->button_actions[3]), 10);
    QCOMPARE(int(r->wnd->button_actions[2]), 2);
}

void tst_gui_dav740m_wnd::line_ends_keep_their_values()
{
    std::unique_ptr<page_rig> r(mixed_rig());
    r->bring_up();
    r->select_element(1);
    QCOMPARE(r->w<QStackedWidget>("GUI_Settings_UIELSettingsField_StcWdg")->currentIndex(), 2);
    QCOMPARE(r->w<QSpinBox>("GUI_Settings_LineX_SpbNx")->value(), 100);
    QCOMPARE(r->w<QSpinBox>("GUI_Settings_LineY_SpnBx")->value(), 30);
    r->ticks(3);
    QCOMPARE(r->field16(1, 6), 100);
    QCOMPARE(r->field16(1, 8), 30);
}

void tst_gui_dav740m_wnd::password_is_masked_and_never_logged()
{
    std::unique_ptr<page_rig> r(mixed_rig());
    r->bring_up();
    r->next_page();
    r->next_page();
    r->next_page();
    auto* box = r->w<QSpinBox>("GUI_Settings_Password_SpnBx");
    QCOMPARE(box->findChild<QLineEdit*>()->echoMode(), QLineEdit::Password);
    page_rig::type_into(box, QStringLiteral("987654321"));
    r->tick();
    QCOMPARE(qFromLittleEndian<quint32>(r->wnd->screen_header + 10), 987654321u);
    // Above the box's range: shown as its maximum, stored as shown.
    qToLittleEndian<quint32>(4000000000u, r->wnd->screen_header + 10);
    box->clearFocus();
    r->tick();
    QCOMPARE(box->value(), 999999999);
    QCOMPARE(qFromLittleEndian<quint32>(r->wnd->screen_header + 10), 999999999u);
    QTest::mouseClick(r->w<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    r->ticks(10);
    for (const QString& line : r->log_lines())
        QVERIFY(!line.contains(QStringLiteral("999999999")));
}

void tst_gui_dav740m_wnd::typed_texts_are_written()
{
    std::unique_ptr<page_rig> r(mixed_rig());
    r->bring_up();
    QCOMPARE(r->wnd->message_texts, (QStringList{QStringLiteral("Авария"), QString()}));
    page_rig::type_into(r->w<QLineEdit>("GUI_Settings_TextStr_LnEt"), QStringLiteral("Ж"));
    r->next_page();
    r->next_page();   // messages
    QCOMPARE(r->w<QLineEdit>("GUI_SignalMsg_LnEdt")->text(), QStringLiteral("Авария"));
    r->w<QComboBox>("GUI_SignalMsgSel_CmbBx")->setCurrentIndex(1);
    r->tick();
    QCOMPARE(r->w<QLineEdit>("GUI_SignalMsg_LnEdt")->text(), QString());
    page_rig::type_into(r->w<QLineEdit>("GUI_SignalMsg_LnEdt"), QStringLiteral("Сигнал"));
    r->tick();
    QCOMPARE(r->wnd->message_texts, (QStringList{QStringLiteral("Авария"), QStringLiteral("Сигнал")}));
    r->w<QComboBox>("GUI_SignalMsgSel_CmbBx")->setCurrentIndex(0);
    r->w<QLineEdit>("GUI_SignalMsg_LnEdt")->setFocus();
    r->w<QLineEdit>("GUI_SignalMsg_LnEdt")->selectAll();
    QTest::keyClick(r->w<QLineEdit>("GUI_SignalMsg_LnEdt"), Qt::Key_Delete);
    r->tick();

    QTest::mouseClick(r->w<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    r->ticks(12);
    const QByteArray device = r->sim.modules[panel_index].blobs[QStringLiteral("strings")];
    // "Ж" at 1, "Сигнал" at 3; the emptied message has offset 0.
    QCOMPARE(device.left(10), QByteArray::fromHex("00c600d1e8e3ede0eb00"));
    const QByteArray block = r->sim.modules[panel_index].settings;
    QCOMPARE(int(qFromLittleEndian<quint16>(block.constData() + 15 + 7)), 1);
    QCOMPARE(int(qFromLittleEndian<quint16>(block.constData() + 15 + 39)), 0);
    QCOMPARE(int(qFromLittleEndian<quint16>(block.constData() + 15 + 41)), 3);
    QVERIFY(r->log_lines().contains(QStringLiteral("2 Графический интерфейс:  пользовательские строки записаны")));
}

void tst_gui_dav740m_wnd::texts_take_only_what_the_device_holds()
{
    std::unique_ptr<page_rig> r(mixed_rig());
    r->bring_up();
    auto* text = r->w<QLineEdit>("GUI_Settings_TextStr_LnEt");
    page_rig::type_into(text, QStringLiteral("Ось★日本"));
    QCOMPARE(text->text(), QStringLiteral("Ось"));
    r->next_page();
    r->next_page();   // messages
    auto* message = r->w<QLineEdit>("GUI_SignalMsg_LnEdt");
    page_rig::type_into(message, QStringLiteral("Сбой★"));
    QCOMPARE(message->text(), QStringLiteral("Сбой"));
    QTest::mouseClick(r->w<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    r->ticks(12);
    const QByteArray device = r->sim.modules[panel_index].blobs[QStringLiteral("strings")];
    QCOMPARE(device.left(10), QByteArray(1, '\0') + encode_device_text(QStringLiteral("Ось")) + QByteArray(1, '\0')
                                  + encode_device_text(QStringLiteral("Сбой")) + QByteArray(1, '\0'));
}

void tst_gui_dav740m_wnd::selectors_follow_the_counts()
{
    std::unique_ptr<page_rig> r(new page_rig({}, {}, 0, QByteArray(), strings_with(QByteArray(1, '\0'))));
    r->bring_up();
    QCOMPARE(r->w<QComboBox>("GUI_Settings_CurUIEl_CmbBx")->count(), 0);
    r->next_page();
    QCOMPARE(r->w<QComboBox>("GUI_BtnActionBtnSelect_CmbBx")->count(), 0);
    QVERIFY(r->w<QLabel>("GUI_BtnActionBtnPicture_Lb")->pixmap(Qt::ReturnByValue).isNull());
    r->next_page();
    QCOMPARE(r->w<QComboBox>("GUI_SignalMsgSel_CmbBx")->count(), 0);
    page_rig::type_into(r->w<QLineEdit>("GUI_SignalMsg_LnEdt"), QStringLiteral("x"));
    r->tick();
    QVERIFY(r->wnd->message_texts.isEmpty());
    QTest::mouseClick(r->w<QPushButton>("GUI_Settings_Set_Btn"), Qt::LeftButton);
    r->ticks(4);
    QCOMPARE(r->sent(panel_index, 8).last(), header());
}

QTEST_MAIN(tst_gui_dav740m_wnd)
#include "tst_gui_dav740m_wnd.moc"
