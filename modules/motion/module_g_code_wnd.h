#pragma once

#include "widgets/editor_binding.h"
#include "modules/motion/CKTQ_gmachine.h"

#include <QStringList>
#include <QWidget>
#include <functional>

namespace Ui {
class module_g_code_wnd;
}

// The G-code machine's page: run control and state, the settings block, and
// one program file per slot written to the device.
class module_g_code_wnd : public QWidget, public __ktq_m_gmachine::CKTQ_gmachine
{
    Q_OBJECT

public:
    module_g_code_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index, void* user_data);
    ~module_g_code_wnd() override;

    void refresh_view() override;

    // The open-file dialog (parent, caption, start directory, filter); a
    // test puts its own in place.
    using file_chooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    static file_chooser choose_file;

    // One path per program slot, in slot order.
    QStringList program_paths;

public slots:
    void on_Gmachine_StateChange_Bt_clicked();
    void on_Gmachine_ModeChange_Btn_clicked();
    void on_Gmachine_Settings_Upd_Btn_clicked();
    void on_Gmachine_Settings_Set_Btn_clicked();
    void on_Gmachine_Program_Write_Btn_clicked();
    void on_Gmachine_Control_Start_Btn_clicked();
    void on_Gmachine_Control_Start_N_Btn_clicked();
    void on_Gmachine_Control_Stop_Btn_clicked();
    void on_Gmachine_Control_Pause_Btn_clicked();
    void on_Gmachine_Control_NextFrame_Btn_clicked();
    void on_Gmachine_TmpParamSet_Btn_clicked();
    void on_Gmachine_TmpParamUpd_Btn_clicked();
    void on_GMachine_OptionFieldSwitch_Btn_clicked();

private slots:
    void on_Gmachine_TmpParamN_SpinBx_valueChanged(int value);
    void on_Gmachine_Program_Select_CmbBx_currentIndexChanged(int row);
    void on_Gmachine_Program_Path_LnEdt_textChanged(const QString& text);
    void on_Gmachine_Program_PathSelect_Btn_pressed();

private:
    void show_status();
    void rebuild_slots();
    // The selected axis record's byte (0 type, 1 address); null with no axis selected.
    void* axis_byte(int which);

    Ui::module_g_code_wnd* ui;
    editor_bindings bindings;
};
