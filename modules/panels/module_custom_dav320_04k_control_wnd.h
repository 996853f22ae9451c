#pragma once
#include "modules/panels/module_custom_dav320_04k_control.h"

#include <QWidget>

namespace Ui {
class module_custom_dav320_04k_control_wnd;
}

// The wrench run-control page: one button per command, the run state, the
// last result and the key name the controller reported.
class module_custom_dav320_04k_control_wnd
    : public QWidget,
      public __ktq_m_custom_dav320_04k_ctrl::module_custom_dav320_04k_control
{
    Q_OBJECT

public:
    module_custom_dav320_04k_control_wnd(QWidget* parent, uint16_t type, link_context* link,
                                         uint8_t index, void* user_data);
    ~module_custom_dav320_04k_control_wnd() override;

    void refresh_view() override;

private slots:
    void on_ChangeGSMode_Btn_clicked();
    void on_ChangeHKey_Btn_clicked();
    void on_ChangeCyclesNum_Btn_clicked();
    void on_ChangeScrewTorque_Btn_clicked();
    void on_StartGS_Btn_clicked();
    void on_FastStartGS_Btn_clicked();
    void on_StopGS_Btn_clicked();
    void on_UpdHKeysList_Btn_clicked();
    void on_GetHKeyName_Btn_clicked();

private:
    Ui::module_custom_dav320_04k_control_wnd* ui;
};
