#pragma once
#include "widgets/editor_binding.h"
#include "modules/panels/CKTQ_zelmarin.h"

#include <QWidget>

namespace Ui {
class module_zelmarin_wnd;
}

// The spreading machine's page: its settings in millimetres, the commands
// and the status record as text.
class module_zelmarin_wnd : public QWidget, public __ktq_m_custom_dav857_zelmarin::CKTQ_zelmarin
{
    Q_OBJECT

public:
    module_zelmarin_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                        void* user_data);
    ~module_zelmarin_wnd() override;

    void refresh_view() override;

    // Millimetres as the device counts them: the nearest micrometre.
    static int64_t micrometres(double millimetres);

private slots:
    void on_StateChange_Btn_clicked();
    void on_SettingsUpd_Btn_clicked();
    void on_SettingsSet_Btn_clicked();
    void on_InputPos_Btn_clicked();
    void on_Start_Btn_clicked();
    void on_Stop_Btn_clicked();
    void on_EmergencyStop_Btn_clicked();
    void on_ClearError_Btn_clicked();
    void on_SwitchToPosInputMode_Btn_clicked();

private:
    Ui::module_zelmarin_wnd* ui;
    editor_bindings bindings;
};
