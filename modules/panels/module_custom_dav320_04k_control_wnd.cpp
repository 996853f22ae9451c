/*
 * A page that is both the widget and the control module. A click reads the selectors and calls the
 * inherited command, which queues a record; the click itself changes none of the status labels.
 * They follow in refresh_view, which copies the state, result and key name last stored by
 * process_reply.
 */
#include "modules/panels/module_custom_dav320_04k_control_wnd.h"

#include "forms/ui_module_custom_dav320_04k_control_wnd.h"

module_custom_dav320_04k_control_wnd::module_custom_dav320_04k_control_wnd(
    QWidget* parent, uint16_t t, link_context* l, uint8_t i, void* ud)
    : QWidget(parent),
      module_custom_dav320_04k_control(t, l, i, ud),
      ui(new Ui::module_custom_dav320_04k_control_wnd)
{
    ui->setupUi(this);
}

module_custom_dav320_04k_control_wnd::~module_custom_dav320_04k_control_wnd()
{
    delete ui;
}

void module_custom_dav320_04k_control_wnd::refresh_view()
{
    ui->State_TxtLbl->setText(run_state_text(run_state));
    ui->OpResult_TxtLbl->setText(run_result_text(run_result));
    ui->HKeyName_TxtLbl->setText(key_name_text());
}

void module_custom_dav320_04k_control_wnd::on_ChangeGSMode_Btn_clicked()
{
    // A selector without a row has no mode to send.
    const int row = ui->GSMode_CmbBx->currentIndex();
    // An empty selector gives −1, which the cast would turn into mode 255.
    if (row >= 0)
        set_run_mode(uint8_t(row));
}

void module_custom_dav320_04k_control_wnd::on_ChangeHKey_Btn_clicked()
{
    select_key(uint8_t(ui->SelHKey_SpnBx->value()));
}

void module_custom_dav320_04k_control_wnd::on_ChangeCyclesNum_Btn_clicked()
{
    set_cycles(uint8_t(ui->SelCyclNum_SpnBx->value()));
}

void module_custom_dav320_04k_control_wnd::on_ChangeScrewTorque_Btn_clicked()
{
    set_torque(uint16_t(ui->SetScrewTorque_SpnBx->value()));
}

void module_custom_dav320_04k_control_wnd::on_StartGS_Btn_clicked()
{
    const int direction = ui->SelDir_CmbBx->currentIndex();
    // The same guard as for the mode: without a chosen direction nothing is sent.
    if (direction >= 0)
        start_run(uint8_t(direction), uint16_t(ui->SelTask_SpnBx->value()));
}

void module_custom_dav320_04k_control_wnd::on_FastStartGS_Btn_clicked()
{
    // Everything the run needs is taken from the selectors at once, so the separate change buttons
    // need not be pressed before. Both lists must have a row chosen.
    const int mode = ui->GSMode_CmbBx->currentIndex();
    const int direction = ui->SelDir_CmbBx->currentIndex();
    if (mode >= 0 && direction >= 0)
        fast_start(uint8_t(mode), uint8_t(ui->SelHKey_SpnBx->value()), uint8_t(direction),
                   uint8_t(ui->SelCyclNum_SpnBx->value()), uint16_t(ui->SelTask_SpnBx->value()));
}

void module_custom_dav320_04k_control_wnd::on_StopGS_Btn_clicked()
{
    stop_run();
}

void module_custom_dav320_04k_control_wnd::on_UpdHKeysList_Btn_clicked()
{
    update_key_list();
}

void module_custom_dav320_04k_control_wnd::on_GetHKeyName_Btn_clicked()
{
    // Uses the same selector as the change button, but only reads the name; the active key stays
    // as it is.
    request_key_name(uint8_t(ui->SelHKey_SpnBx->value()));
}
