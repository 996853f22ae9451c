#pragma once
#include "widgets/editor_binding.h"
#include "modules/comm/CKTQ_sm_radio_vke_link.h"

#include <QWidget>

namespace Ui { class submodule_radio_vke_link_wnd; }

// Page of the radio link: its settings, and the status of the modem and of
// every remote sensor with the commands to the sensors.
class submodule_radio_vke_link_wnd : public QWidget,
                                     public __ktq_sm_radio_vke_link::CKTQ_sm_radio_vke_link
{
    Q_OBJECT
public:
    submodule_radio_vke_link_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                                 void* user_data);
    ~submodule_radio_vke_link_wnd() override;

    void refresh_view() override;

    // The command argument in thousandths, as it travels.
    static uint16_t argument_of(double value);
    static QString thousandths(uint16_t raw);

private slots:
    void on_ErrorCntrsClear_Btn_clicked();
    void on_OptionFieldSelect_Btn_clicked();
    void on_ExecPwrOff_Btn_clicked();
    void on_ExecRelSwitch_Btn_clicked();
    void on_ExecAbsSwitch_Btn_clicked();
    void on_ExecTaskSet_Btn_clicked();
    void on_ExecOffsetSet_Btn_clicked();
    void on_UpdConf_Btn_clicked();
    void on_SetConf_Btn_clicked();

private:
    void show_status();

    Ui::submodule_radio_vke_link_wnd* ui;
    editor_bindings bindings;
};
