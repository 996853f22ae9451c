#pragma once
#include "widgets/editor_binding.h"
#include "modules/comm/CKTQ_sm_radio_sync.h"

#include <QWidget>
#include <functional>

namespace Ui { class submodule_radio_sync_wnd; }

// Page of the radio sync submodule: the settings grid, and the statistics
// page behind the (collapsed) page switch.
class submodule_radio_sync_wnd : public QWidget, public __ktq_sm_radio_sync::CKTQ_sm_radio_sync
{
    Q_OBJECT
public:
    // save_all_settings: has the device keep all its settings ("Установить"
    // needs that for the new sync settings to stay); empty: nothing is called.
    submodule_radio_sync_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                             void* user_data, std::function<void()> save_all_settings = {});
    ~submodule_radio_sync_wnd() override;

    void refresh_view() override;

private slots:
    void on_SettingsUpd_Btn_clicked();
    void on_SettingsSet_Btn_clicked();
    void on_OptionFieldSelect_Btn_clicked();
    void on_CellSettings_Axis_SpnBx_valueChanged(int value);
    void on_CellSettings_StartCell_SpnBx_valueChanged(int value);
    void on_CellSettings_CPD_SpnBx_valueChanged(int value);
    void on_ErrorCntrsClear_Btn_clicked();

private:
    void show_settings();
    void show_statistics();
    uint8_t* selected_pair();

    Ui::submodule_radio_sync_wnd* ui;
    editor_bindings bindings;
    std::function<void()> save_all_settings;
};
