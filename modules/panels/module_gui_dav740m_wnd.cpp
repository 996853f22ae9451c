/*
 * Edits the panel's main-screen configuration, switches its state and mode, and hosts the
 * front-panel dialog. Most editors work straight on the settings data of the base class: header
 * fields at fixed addresses, element and key fields at an address looked up from the current
 * selector row. Texts take a detour: they live in two string lists, are unpacked once when
 * strings_ready is set, and must be packed before send_settings. refresh_view gives the selectors
 * their rows first and then updates just the page on top.
 */
#include "modules/panels/module_gui_dav740m_wnd.h"

#include "modules/panels/dav740_front_panel.h"
#include "modules/panels/front_panel_mirror.h"
#include "modules/panels/text_entry_binding.h"
#include "forms/ui_module_gui_dav740m_wnd.h"
#include "widgets/on_off_view.h"

#include <QLineEdit>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTimer>

using namespace __ktq_m_gui;

namespace {

// The values are page indexes of the stacked widget, so they must follow its page order;
// PAGE_COUNT is the modulus for stepping through the pages.
enum settings_page { PAGE_GENERAL = 0, PAGE_ELEMENTS = 1, PAGE_KEYS = 2, PAGE_MESSAGES = 3, PAGE_COUNT };

// What a number element shows (its byte OFF_NUMBER_VARIABLE).
enum number_variable : uint8_t {
    VARIABLE_POSITION = 0,
    VARIABLE_TURN = 1,
    VARIABLE_PARAMETER = 2,
    VARIABLE_CYCLE = 3,
};

// Indexed by the row of the key selector. The slot that loads a picture bounds the row by 5, the
// last index here, so the two change together.
const char* const key_pictures[] = {
    ":/DAV740M/images/DAV740M/zero_btn.bmp", ":/DAV740M/images/DAV740M/abs_btn.bmp",
    ":/DAV740M/images/DAV740M/delta_btn.bmp", ":/DAV740M/images/DAV740M/menu_btn.bmp",
    ":/DAV740M/images/DAV740M/down_btn.bmp", ":/DAV740M/images/DAV740M/up_btn.bmp",
};

// Rows 1..count, rebuilt only when the count differs.
bool rebuild_rows(QComboBox* box, int count)
{
    // clear() drops the current selection, so an unchanged count must leave the box alone or each
    // refresh would throw the user back to the first row.
    if (box->count() == count)
        return false;
    box->clear();
    for (int row = 1; row <= count; ++row)
        box->addItem(QString::number(row));
    return true;
}

} // namespace

module_gui_dav740m_wnd::module_gui_dav740m_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i,
                                               void* ud)
    : QWidget(parent),
      CKTQ_gui_dav740m(t, l, i, ud),
      panel_timer(new QTimer),
      ui(new Ui::module_gui_dav740m_wnd)
{
    // Creates the widgets that the lines below and bind_editors use. It also connects the
    // on_widget_signal slots by name, so a widget and its slot have to be renamed together.
    ui->setupUi(this);
    ui->GUI_Settings_Field_StkWdg->setCurrentIndex(PAGE_ELEMENTS);
    connect(panel_timer, &QTimer::timeout, this, &module_gui_dav740m_wnd::panel_upd);
    // The password is not shown to whoever looks over the shoulder.
    if (auto* edit = ui->GUI_Settings_Password_SpnBx->findChild<QLineEdit*>())
        edit->setEchoMode(QLineEdit::Password);
    bind_editors();
}

module_gui_dav740m_wnd::~module_gui_dav740m_wnd()
{
    // The dialogs are closed while the timer and this window's members still exist; the helper is
    // given both the timer and the links.
    close_front_panels(this, panel, panel_links, panel_timer, panel_open);
    delete ui;
    delete panel_timer;
}

// Row of the element selector, or -1 when nothing is picked. The row is checked against
// element_count and not against the box, which may still hold the rows of an older, larger count:
// with 8 elements left, row 9 gives -1.
int module_gui_dav740m_wnd::selected_element() const
{
    const int row = ui->GUI_Settings_CurUIEl_CmbBx->currentIndex();
    return row >= 0 && row < int(element_count) ? row : -1;
}

int module_gui_dav740m_wnd::selected_key() const
{
    const int row = ui->GUI_BtnActionBtnSelect_CmbBx->currentIndex();
    return row >= 0 && row < int(button_count) ? row : -1;
}

int module_gui_dav740m_wnd::selected_message() const
{
    const int row = ui->GUI_SignalMsgSel_CmbBx->currentIndex();
    return row >= 0 && row < int(message_count) ? row : -1;
}

// Address of one field of the picked element, null without a pick. It is valid for the current
// selector row only, so it should be asked for anew at each use.
uint8_t* module_gui_dav740m_wnd::element_field(int offset)
{
    const int e = selected_element();
    return e < 0 ? nullptr : element(e) + offset;
}

// Runs once, from the constructor. Each editor gets the place of its value, and the bindings are
// grouped by page or element type so that a refresh can touch one group and leave the others
// alone.
void module_gui_dav740m_wnd::bind_editors()
{
    // Header fields never move with a selector, so their addresses are fixed here; screen_header
    // has to stay in place as long as the window lives. The kind defaults to one byte.
    auto header = [this](int offset, field_kind k = field_kind::u8) {
        return field_ref(screen_header + offset, k);
    };
    general_bindings.bind(ui->GUI_Settings_DefMode_CmbBx, header(OFF_DEFAULT_MODE));
    general_bindings.bind(ui->GUI_Settings_DefUnits_CmbBx, header(OFF_DEFAULT_UNITS));
    general_bindings.bind(ui->GUI_Settings_GsysSync_ChBx, header(OFF_SYNC_SYSTEM));
    general_bindings.bind(ui->GUI_Settings_ModeSync_ChBx, header(OFF_SYNC_MODE));
    general_bindings.bind(ui->GUI_Settings_UnitsSync_ChBx, header(OFF_SYNC_UNITS));
    general_bindings.bind(ui->GUI_Settings_RefSync_ChBx, header(OFF_SYNC_REFERENCE));
    general_bindings.bind(ui->GUI_Settings_HotModeSwitch_ChBx, header(OFF_QUICK_MODE));
    general_bindings.bind(ui->GUI_Settings_HotUnitsSwitch_ChBx, header(OFF_QUICK_UNITS));
    general_bindings.bind(ui->GUI_Settings_DeblinkEna_ChBx, header(OFF_STEADY_DIGITS));
    general_bindings.bind(ui->GUI_Settings_Password_SpnBx, header(OFF_PASSWORD, field_kind::u32));
    general_bindings.bind(ui->GUI_Settings_Language_CmbBx, header(OFF_LANGUAGE));

    // Fields of the element the selector shows; none while no element is selected.
    auto field = [this](int offset, field_kind k = field_kind::u8) {
        field_ref f(nullptr, k);
        // The address is looked up later through the selector. Fixing it here would tie the
        // editors to whatever row is picked during construction.
        f.locate = [this, offset]() -> void* { return element_field(offset); };
        return f;
    };
    element_bindings.bind(ui->GUI_Settings_UIElEna_ChkBx, field(OFF_ENABLED));
    element_bindings.bind(ui->GUI_Settings_UIElType_CmbBx, field(OFF_TYPE));
    element_bindings.bind(ui->GUI_Settings_UIElX_SpnBx, field(OFF_X, field_kind::u16));
    element_bindings.bind(ui->GUI_Settings_UIElY_SpnBx, field(OFF_Y, field_kind::u16));

    // The groups are indexed by element type, and refresh_element picks one with the type byte.
    // The same font offset is bound in three groups, each with the box of its own page.
    editor_bindings& number = type_bindings[ELEMENT_NUMBER];
    number.bind(ui->GUI_Settings_ValueFont_CmbBx, field(OFF_FONT));
    number.bind(ui->GUI_Settings_ValueType_CmbBx, field(OFF_NUMBER_VARIABLE));
    number.bind(ui->GUI_Settings_ValueShow_CmbBx, field(OFF_NUMBER_FORMAT));
    number.bind(ui->GUI_Settings_ValueParam_CmbBx, field(OFF_NUMBER_PARAMETER));
    number.bind(ui->GUI_Settings_ValuePoint_SpnBx, field(OFF_NUMBER_DECIMALS));
    number.bind(ui->GUI_Settings_ValueWidth_SpnBx, field(OFF_NUMBER_WIDTH));
    number.bind(ui->GUI_Settings_ValueSign_ChkBx, field(OFF_NUMBER_SIGN));

    editor_bindings& text = type_bindings[ELEMENT_TEXT];
    text.bind(ui->GUI_Settings_TextFont_CmbBx, field(OFF_FONT));
    __ktq_panels::bind_text_entry(text, ui->GUI_Settings_TextStr_LnEt,
                                  [this] { return __ktq_panels::entry_at(element_texts, selected_element()); });

    editor_bindings& line = type_bindings[ELEMENT_LINE];
    line.bind(ui->GUI_Settings_LineX_SpbNx, field(OFF_LINE_X2, field_kind::u16));
    line.bind(ui->GUI_Settings_LineY_SpnBx, field(OFF_LINE_Y2, field_kind::u16));

    editor_bindings& marker = type_bindings[ELEMENT_MARKER];
    marker.bind(ui->GUI_Settings_MarkerFont_CmbBx, field(OFF_FONT));
    marker.bind(ui->GUI_Settings_MarkerType_CmbBx, field(OFF_MARKER_TYPE));
    marker.bind(ui->GUI_Settings_MarkerParam_SpnBx, field(OFF_MARKER_PARAMETER));

    field_ref action(nullptr, field_kind::u8);
    // One byte per key: the row of the selector is the index into button_actions.
    action.locate = [this]() -> void* {
        const int k = selected_key();
        return k < 0 ? nullptr : button_actions.data() + k;
    };
    key_bindings.bind(ui->GUI_BtnActionActionSelect_CmbBx, action);

    __ktq_panels::bind_text_entry(message_bindings, ui->GUI_SignalMsg_LnEdt,
                                  [this] { return __ktq_panels::entry_at(message_texts, selected_message()); });
}

// ---- refresh ----

void module_gui_dav740m_wnd::refresh_view()
{
    // State 0 is on; any other value counts as off, which disables the settings and leaves the
    // rest of the page as it was.
    const bool on = state == 0;
    show_on_off(ui->GUI_State_Txt, ui->GUI_StateChange_Btn, on);
    ui->GUI_SettingsField_GpBx->setEnabled(on);
    ui->GUI_Settings_Set_Btn->setEnabled(on);
    ui->GUI_Settings_Upd_Btn->setEnabled(on);
    if (!on)
        return;
    // Any other mode value leaves the label with its previous text.
    if (mode == 0)
        ui->GUI_Mode_Txt->setText(QStringLiteral("Режим: индикация"));
    else if (mode == 1)
        ui->GUI_Mode_Txt->setText(QStringLiteral("Режим: тестирование"));
    // Until the settings are read there are no counts or fields worth showing, so selectors and
    // editors are left alone.
    if (settings_fetch.needed)
        return;

    rebuild_selectors();
    // The flag is cleared so that one arrival is unpacked once. Unpacking on each refresh would
    // overwrite texts the user has edited but not yet sent.
    if (strings_ready) {
        strings_ready = 0;
        unpack_user_strings();
    }
    switch (ui->GUI_Settings_Field_StkWdg->currentIndex()) {
    case PAGE_GENERAL:
        refresh_general();
        break;
    case PAGE_ELEMENTS:
        refresh_element();
        break;
    case PAGE_KEYS:
        refresh_keys();
        break;
    case PAGE_MESSAGES:
        refresh_messages();
        break;
    default:
        break;
    }
}

// Brings the selectors and text lists in line with the counts. The lists are padded with empty
// texts because entry_at gives null past the end, and an edit of such a row would be lost: going
// from 4 elements to 6 appends two. They only grow here; a smaller count leaves the extra texts in
// place.
void module_gui_dav740m_wnd::rebuild_selectors()
{
    if (rebuild_rows(ui->GUI_Settings_CurUIEl_CmbBx, element_count))
        while (element_texts.size() < int(element_count))
            element_texts.append(QString());
    if (rebuild_rows(ui->GUI_SignalMsgSel_CmbBx, message_count))
        while (message_texts.size() < int(message_count))
            message_texts.append(QString());
    rebuild_rows(ui->GUI_BtnActionBtnSelect_CmbBx, button_count);
}

void module_gui_dav740m_wnd::refresh_general()
{
    ui->GUI_SettingsField_GpBx->setTitle(QStringLiteral("Настройки главного экрана"));
    general_bindings.refresh();
}

// Shows the picked element from the general to the specific: enabled flag, common fields, then the
// fields of its type. Each stage decides whether the next one is shown.
void module_gui_dav740m_wnd::refresh_element()
{
    const int e = selected_element();
    if (e < 0)
        return;
    // Refreshed alone and before the check below, so that a disabled element still shows its flag
    // and can be switched on again.
    element_bindings.refresh(ui->GUI_Settings_UIElEna_ChkBx);
    const uint8_t* el = element(e);
    const bool enabled = el[OFF_ENABLED] != 0;
    ui->GUI_Settings_UIElType_CmbBx->setEnabled(enabled);
    ui->GUI_Settings_UIElX_SpnBx->setEnabled(enabled);
    ui->GUI_Settings_UIElY_SpnBx->setEnabled(enabled);
    ui->GUI_Settings_UIELSettingsField_StcWdg->setEnabled(enabled);
    if (!enabled)
        return;
    element_bindings.refresh(ui->GUI_Settings_UIElType_CmbBx);
    element_bindings.refresh(ui->GUI_Settings_UIElX_SpnBx);
    element_bindings.refresh(ui->GUI_Settings_UIElY_SpnBx);

    const uint8_t type = el[OFF_TYPE];
    // The type byte indexes both the stacked pages and type_bindings, which has four entries, so a
    // larger value must stop here.
    if (type > ELEMENT_MARKER)
        return;
    ui->GUI_Settings_UIELSettingsField_StcWdg->setCurrentIndex(type);
    // The rows depend on the variable, so they are refilled when it changes or the box is still
    // empty. This has to precede the refresh of the bindings, which would otherwise pick a row
    // from the old list.
    if (type == ELEMENT_NUMBER
        && (el[OFF_NUMBER_VARIABLE] != selector_variable || ui->GUI_Settings_ValueParam_CmbBx->count() == 0)) {
        fill_parameter_selector(el[OFF_NUMBER_VARIABLE]);
        selector_variable = el[OFF_NUMBER_VARIABLE];
    }
    type_bindings[type].refresh();
}

// Gives the parameter box the rows that fit the variable. The row index is what the parameter byte
// means: for a position or turn, row 0 is the own axis and row 3 is follower 3, while for a
// parameter number row 0 is labelled 1.
void module_gui_dav740m_wnd::fill_parameter_selector(uint8_t variable)
{
    QStringList rows;
    QString label;
    switch (variable) {
    case VARIABLE_POSITION:
    case VARIABLE_TURN:
        label = QStringLiteral("Ось:");
        rows << QStringLiteral("своя");
        for (int i = 1; i <= 10; ++i)
            rows << QStringLiteral("ведомый %1").arg(i);
        break;
    case VARIABLE_PARAMETER:
        label = QStringLiteral("Номер параметра:");
        for (int i = 1; i <= int(parameter_count); ++i)
            rows << QString::number(i);
        break;
    case VARIABLE_CYCLE:
        label = QStringLiteral("Цикл:");
        rows << QStringLiteral("задание") << QStringLiteral("текущий");
        break;
    // An unknown variable keeps the label and rows already shown.
    default:
        return;
    }
    ui->GUI_Settings_ValueParam_Txt->setText(label);
    // Refilling is no edit: the parameter byte keeps its value.
    const QSignalBlocker quiet(ui->GUI_Settings_ValueParam_CmbBx);
    ui->GUI_Settings_ValueParam_CmbBx->clear();
    ui->GUI_Settings_ValueParam_CmbBx->addItems(rows);
}

void module_gui_dav740m_wnd::refresh_keys()
{
    ui->GUI_SettingsField_GpBx->setTitle(QStringLiteral("Настройки кнопок"));
    key_bindings.refresh();
}

void module_gui_dav740m_wnd::refresh_messages()
{
    ui->GUI_SettingsField_GpBx->setTitle(QStringLiteral("Настройки сигналов"));
    message_bindings.refresh();
}

// ---- texts ----

void module_gui_dav740m_wnd::pack_user_strings()
{
    // The result is kept because the Set handler sends only when the texts fitted.
    texts_fit = pack_texts(element_texts, message_texts);
}

void module_gui_dav740m_wnd::unpack_user_strings()
{
    unpack_texts(element_texts, message_texts);
}

// ---- slots ----

void module_gui_dav740m_wnd::on_GUI_StateChange_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

void module_gui_dav740m_wnd::on_GUI_ModeChange_Btn_clicked()
{
    // The row number is itself the mode sent; an empty selection, -1, sends nothing.
    const int row = ui->GUI_ModeSel_CmbBx->currentIndex();
    if (row >= 0)
        set_mode(uint8_t(row));
}

void module_gui_dav740m_wnd::on_GUI_Settings_Upd_Btn_clicked()
{
    request_settings();
}

void module_gui_dav740m_wnd::on_GUI_Settings_Set_Btn_clicked()
{
    // Packing first would write the page's texts, empty before the read,
    // over the device's.
    if (!check_all_received())
        return;
    // Packing moves the edited lists into the data to be sent, so it comes before sending. Texts
    // that do not fit stop the whole write, settings included.
    pack_user_strings();
    if (texts_fit)
        send_settings();
}

void module_gui_dav740m_wnd::on_GUI_SettingsFieldSelect_Btn_clicked()
{
    QStackedWidget* pages = ui->GUI_Settings_Field_StkWdg;
    // Steps through the pages in a circle: from page 3, (3 + 1) % 4 gives page 0. The new page
    // gets its values at the next refresh_view.
    pages->setCurrentIndex((pages->currentIndex() + 1) % PAGE_COUNT);
}

void module_gui_dav740m_wnd::on_PanelView_Btn_clicked()
{
    open_front_panel(this, panel, panel_links, panel_timer, panel_open);
}

// Shows the picture of the picked key. It also runs while rebuild_rows refills the box, first with
// -1 from clear() and then with 0 from the first row added.
void module_gui_dav740m_wnd::on_GUI_BtnActionBtnSelect_CmbBx_currentIndexChanged(int row)
{
    if (row < 0)
        return;
    if (row >= int(button_count))
        row = int(button_count) - 1;
    // Checked again after the clamp: with no keys the clamp yields -1, and with more than six keys
    // the row can pass the end of key_pictures.
    if (row < 0 || row > 5)
        return;
    const QPixmap picture(QString::fromLatin1(key_pictures[row]));
    QLabel* label = ui->GUI_BtnActionBtnPicture_Lb;
    label->resize(picture.size());
    label->setPixmap(picture);
    label->show();
}

void module_gui_dav740m_wnd::key_pressed(uint8_t _key_code)
{
    queue_key(*this, _key_code);
}

void module_gui_dav740m_wnd::panel_closaed(QObject*)
{
    forget_front_panel(panel, panel_links, panel_timer, panel_open);
}

void module_gui_dav740m_wnd::panel_upd()
{
    // Rendering is skipped when no dialog is there to take the frame.
    if (panel)
        panel->show_screen(render_frame(display_geometry, frame_buffer));
}
