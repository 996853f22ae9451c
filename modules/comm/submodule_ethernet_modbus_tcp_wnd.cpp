/*
 * Shows and edits the Ethernet settings of a Modbus TCP submodule and displays its two error
 * counters. The editors are bound to the inherited settings block, so the refresh button asks for
 * that block and the set button sends it as it stands. Button slots only start requests; what they
 * bring shows at a later refresh_view().
 */
#include "modules/comm/submodule_ethernet_modbus_tcp_wnd.h"
#include "modules/comm/ethernet_settings_view.h"
#include "forms/ui_submodule_ethernet_modbus_tcp_wnd.h"

submodule_ethernet_modbus_tcp_wnd::submodule_ethernet_modbus_tcp_wnd(QWidget* parent, uint16_t t,
                                                                     link_context* l, uint8_t i,
                                                                     void* ud)
    : QWidget(parent), CKTQ_sm_ethernet_modbus_tcp(t, l, i, ud),
      ui(new Ui::submodule_ethernet_modbus_tcp_wnd)
{
    ui->setupUi(this);
    bind_ethernet_settings(bindings, this, settings);
}

submodule_ethernet_modbus_tcp_wnd::~submodule_ethernet_modbus_tcp_wnd()
{
    delete ui;
}

void submodule_ethernet_modbus_tcp_wnd::refresh_view()
{
    bindings.refresh();
    // Both counters are inherited members, so the labels show whatever they hold at this refresh.
    ui->Ethernet_ErrCntr_Txt->setText(QStringLiteral("Количество ошибок: %1").arg(ErrCntr));
    ui->Ethernet_FailCntr_Txt->setText(QStringLiteral("Глобальных ошибок: %1").arg(FailCntr));
}

void submodule_ethernet_modbus_tcp_wnd::on_Ethernet_Settings_Upd_Btn_clicked()
{
    request_settings();
}

void submodule_ethernet_modbus_tcp_wnd::on_Ethernet_Settings_Set_Btn_clicked()
{
    write_settings(settings, settings_size);
}

void submodule_ethernet_modbus_tcp_wnd::on_Ethernet_UpdErrCntr_Btn_clicked()
{
    error_read.press();
}

void submodule_ethernet_modbus_tcp_wnd::on_Ethernet_ResetErrCntr_Btn_clicked()
{
    send_code(CODE_RESET_ERRORS);
}

void submodule_ethernet_modbus_tcp_wnd::on_pushButton_clicked()
{
    global_read.press();
}
