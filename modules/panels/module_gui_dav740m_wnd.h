#pragma once
#include "widgets/editor_binding.h"
#include "modules/panels/CKTQ_gui_dav740m.h"
#include "modules/panels/front_panel_host.h"

#include <QStringList>
#include <QWidget>

class dav740_front_panel;
class QTimer;

namespace Ui {
class module_gui_dav740m_wnd;
}

// The 740M panel page: state and mode, the main-screen configuration in four
// pages (general settings, screen elements, key actions, signal messages),
// and the front-panel dialog with the live display and the keys.
class module_gui_dav740m_wnd : public QWidget, public __ktq_m_gui::CKTQ_gui_dav740m
{
    Q_OBJECT

public:
    module_gui_dav740m_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                           void* user_data);
    ~module_gui_dav740m_wnd() override;

    void refresh_view() override;
    void pack_user_strings();
    void unpack_user_strings();

public slots:
    void on_GUI_StateChange_Btn_clicked();
    void on_GUI_ModeChange_Btn_clicked();
    void on_GUI_Settings_Upd_Btn_clicked();
    void on_GUI_Settings_Set_Btn_clicked();
    void on_GUI_SettingsFieldSelect_Btn_clicked();
    void on_PanelView_Btn_clicked();
    void on_GUI_BtnActionBtnSelect_CmbBx_currentIndexChanged(int row);
    void key_pressed(uint8_t _key_code);
    void panel_closaed(QObject* _obj);
    void panel_upd();

public:
    dav740_front_panel* panel = nullptr;   // the newest open dialog
    QStringList element_texts;             // index = element number
    QStringList message_texts;             // index = message number
    QTimer* panel_timer;                   // redraws the dialog while held

private:
    void bind_editors();
    void rebuild_selectors();
    void refresh_general();
    void refresh_element();
    void refresh_keys();
    void refresh_messages();
    void fill_parameter_selector(uint8_t variable);

    int selected_element() const;
    int selected_key() const;
    int selected_message() const;
    uint8_t* element_field(int offset);

    Ui::module_gui_dav740m_wnd* ui;
    __ktq_m_gui::panel_connections panel_links;
    bool texts_fit = true;                 // the last packing fitted the area
    // The variable kind this window's parameter selector was last filled for.
    uint8_t selector_variable = 5;
    editor_bindings general_bindings;
    editor_bindings element_bindings;      // the fields every element has
    editor_bindings type_bindings[4];      // the fields of each element type
    editor_bindings key_bindings;
    editor_bindings message_bindings;
};
