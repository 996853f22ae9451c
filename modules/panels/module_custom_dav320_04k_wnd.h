#pragma once
#include "widgets/editor_binding.h"
#include "modules/panels/CKTQ_custom_dav320_04k.h"

#include <QWidget>

namespace Ui {
class module_custom_dav320_04k_wnd;
}

// The wrench controller's page: system and process settings, the hydro keys
// with their moment tables, and the buttons that read, write and reset them.
class module_custom_dav320_04k_wnd : public QWidget,
                                     public __ktq_m_custom_dav320_04k::CKTQ_custom_dav320_04k
{
    Q_OBJECT

public:
    module_custom_dav320_04k_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                                 void* user_data);
    ~module_custom_dav320_04k_wnd() override;

    void refresh_view() override;

    // Red where a moment list reads as invalid: non-zero moments must rise
    // strictly, stay below the maximum and come before every zero.
    static QVector<bool> moment_reds(const uint16_t moments[moment_count], uint16_t max_moment);

    uint8_t cell_clicked = 0;

private slots:
    void on_Settings_AutoSelectedHKey_SpnBx_valueChanged(int value);
    void on_Settings_HKMomentList_Tbl_cellChanged(int row, int column);
    void on_Settings_HKMomentList_Tbl_cellClicked(int row, int column);
    void on_SettingsFieldChange_Btn_clicked();
    void on_Settings_Def_Btn_clicked();
    void on_Settings_Set_Btn_clicked();
    void on_Settings_Upd_Btn_clicked();

private:
    // The key the page shows, 0-4; -1 while the selector is out of range.
    int selected_key() const;
    uint8_t* selected_field(int offset);
    void rewrite_moment_table(int key);

    Ui::module_custom_dav320_04k_wnd* ui;
    editor_bindings system_page;
    editor_bindings process_page;
    editor_bindings key_page;
};
