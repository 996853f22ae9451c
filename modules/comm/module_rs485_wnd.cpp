/*
 * Shows the RS-485 module's on/off state and the page of its current mode, and passes button
 * clicks on to the module and the page selector. A redraw starts from the state: when it is not 0,
 * the mode controls are disabled and drawing stops.
 */
#include "modules/comm/module_rs485_wnd.h"
#include "forms/ui_module_rs485_wnd.h"
#include "widgets/on_off_view.h"

module_rs485_wnd::module_rs485_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i, void* ud)
    : QWidget(parent), CKTQ_rs485(t, l, i, ud), ui(new Ui::module_rs485_wnd), pages(this)
{
    ui->setupUi(this);
    pages.attach(ui->Modbus_ModeSel_CmbBx, ui->rs485_Mode_StkWdg);
}

module_rs485_wnd::~module_rs485_wnd()
{
    delete ui;
}

void module_rs485_wnd::add_submodule(__ktq_submodule::CKTQ_submodule_interface* s)
{
    pages.add(s);
}

void module_rs485_wnd::refresh_view()
{
    const bool on = state == 0;
    show_on_off(ui->Modbus_State_Txt, ui->Modbus_StateChange_Btn, on);
    ui->rs485_Mode_StkWdg->setEnabled(on);
    // The state button is not disabled with these, as it is the way to switch the module back on.
    ui->Modbus_ModeChange_Btn->setEnabled(on);
    ui->Modbus_ModeSel_CmbBx->setEnabled(on);
    if (!on)
        return;
    // Also with no submodule for the mode: the stale page must not stay enabled.
    auto* s = pages.show_active();
    if (!s)
        return;
    ui->Modbus_Mode_Txt->setText(QStringLiteral("Текущий режим: %1").arg(s->get_name()));
    s->refresh_view();
}

void module_rs485_wnd::on_Modbus_StateChange_Btn_clicked()
{
    // Any nonzero state counts as off, so a click then asks for 0.
    set_state(state == 0 ? 1 : 0);
}

void module_rs485_wnd::on_Modbus_ModeChange_Btn_clicked()
{
    pages.request_mode();
}
