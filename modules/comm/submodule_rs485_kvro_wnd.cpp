/*
 * Edits a settings block of six single-byte fields, with one widget bound to each. The bindings
 * carry values between widgets and block, refresh_view() brings the widgets up to date, and the
 * two button slots request the block or send it whole.
 */
#include "modules/comm/submodule_rs485_kvro_wnd.h"
#include "forms/ui_submodule_rs485_kvro_wnd.h"

submodule_rs485_kvro_wnd::submodule_rs485_kvro_wnd(QWidget* parent, uint16_t t, link_context* l,
                                                   uint8_t i, void* ud)
    : QWidget(parent), CKTQ_sm_rs485_kvro(t, l, i, ud), ui(new Ui::submodule_rs485_kvro_wnd)
{
    ui->setupUi(this);
    // Block order: Mode, AxisN, DAV462_Ena, DAV462_Addr, MaxErrCntr, SensUpd.
    bindings.bind(ui->Kvro_Mode_CmbBx, field_ref(settings + 0, field_kind::u8));
    bindings.bind(ui->Kvro_AxisN_SpnBx, field_ref(settings + 1, field_kind::u8));
    bindings.bind(ui->Kvro_DAV462_Ena_ChkBx, field_ref(settings + 2, field_kind::u8));
    bindings.bind(ui->Kvro_DAV462_Addr_SpnBx, field_ref(settings + 3, field_kind::u8));
    bindings.bind(ui->Kvro_MaxErrCntr_SpnBx, field_ref(settings + 4, field_kind::u8));
    // The offsets are written out here, so a change in the block's order has to be repeated in
    // these calls.
    bindings.bind(ui->Kvro_SensUpd_ChkBx, field_ref(settings + 5, field_kind::u8));
}

submodule_rs485_kvro_wnd::~submodule_rs485_kvro_wnd()
{
    delete ui;
}

void submodule_rs485_kvro_wnd::refresh_view()
{
    bindings.refresh();
}

void submodule_rs485_kvro_wnd::on_Kvro_Settings_Upd_Btn_clicked()
{
    request_settings();
}

void submodule_rs485_kvro_wnd::on_Kvro_Settings_Set_Btn_clicked()
{
    write_settings(settings, settings_size);
}
