#include "modules/comm/module_radio_wnd.h"
#include "forms/ui_module_radio_wnd.h"
#include "widgets/on_off_view.h"

module_radio_wnd::module_radio_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i, void* ud)
    : QWidget(parent), CKTQ_radio(t, l, i, ud), ui(new Ui::module_radio_wnd), pages(this)
{
    ui->setupUi(this);
    pages.attach(ui->ModuleModeSel_CmbBx, ui->ModuleMode_StkWdg);
    // The radio module works as soon as it is found: its page is the one shown.
    set_state(0);
}

module_radio_wnd::~module_radio_wnd()
{
    delete ui;
}

void module_radio_wnd::add_submodule(__ktq_submodule::CKTQ_submodule_interface* s)
{
    pages.add(s);
}

void module_radio_wnd::refresh_view()
{
    const bool on = state == 0;
    show_on_off(ui->ModuleState_Txt, ui->ModuleStateChange_Btn, on);
    ui->ModuleMode_StkWdg->setEnabled(on);
    ui->ModuleModeChange_Btn->setEnabled(on);
    ui->ModuleModeSel_CmbBx->setEnabled(on);
    if (!on)
        return;
    // Also with no submodule for the mode: the stale page must not stay enabled.
    auto* s = pages.show_active();
    if (!s)
        return;
    ui->ModuleMode_Txt->setText(QStringLiteral("Текущий режим: %1").arg(s->get_name()));
    s->refresh_view();
}

void module_radio_wnd::on_ModuleStateChange_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

void module_radio_wnd::on_ModuleModeChange_Btn_clicked()
{
    pages.request_mode();
}
