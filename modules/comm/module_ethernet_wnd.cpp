/*
 * Draws the Ethernet module's state and mode and turns button clicks into requests. The pages
 * object links submodules to the mode selector and the page stack, and refresh_view works from it
 * and from the module's state.
 */
#include "modules/comm/module_ethernet_wnd.h"
#include "forms/ui_module_ethernet_wnd.h"
#include "widgets/on_off_view.h"

module_ethernet_wnd::module_ethernet_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i, void* ud)
    : QWidget(parent), CKTQ_ethernet(t, l, i, ud), ui(new Ui::module_ethernet_wnd), pages(this)
{
    ui->setupUi(this);
    // Has to follow setupUi, which creates the selector and the stack passed here.
    pages.attach(ui->Ethernet_ModeSel_CmbBx, ui->Ethernet_SubmoduleSettingsField_StcWdg);
}

module_ethernet_wnd::~module_ethernet_wnd()
{
    delete ui;
}

void module_ethernet_wnd::add_submodule(__ktq_submodule::CKTQ_submodule_interface* s)
{
    pages.add(s);
}

void module_ethernet_wnd::refresh_view()
{
    const bool on = state == 0;
    show_on_off(ui->Ethernet_State_Txt, ui->Ethernet_StateChange_Btn, on);
    ui->Ethernet_SubmoduleSettingsField_StcWdg->setEnabled(on);
    if (!on)
        return;
    // Before the mode is known too: the stale page must not stay enabled.
    auto* s = pages.show_active();
    // While the mode is unknown the label keeps its old text and the submodule is not asked to
    // draw.
    if (!s || !mode_known)
        return;
    ui->Ethernet_Mode_Txt->setText(QStringLiteral("Текущий режим: %1").arg(s->get_name()));
    s->refresh_view();
}

void module_ethernet_wnd::on_Ethernet_StateChange_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

void module_ethernet_wnd::on_Ethernet_ModeChange_Btn_clicked()
{
    pages.request_mode();
}
