/*
 * Shows the machine's settings and status and sends its commands. Editors are bound once to fixed
 * places in the settings block, which send_settings and request_settings exchange with the device.
 * Command values do not pass through that block: they are read from their boxes on the click and
 * converted by micrometres().
 */
#include "modules/panels/module_zelmarin_wnd.h"

#include "forms/ui_module_zelmarin_wnd.h"
#include "widgets/on_off_view.h"

using namespace __ktq_m_custom_dav857_zelmarin;

namespace {
// Boxes show millimetres, the block holds micrometres.
constexpr double mm_per_um = 0.001;
} // namespace

module_zelmarin_wnd::module_zelmarin_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i, void* ud)
    : QWidget(parent),
      CKTQ_zelmarin(t, l, i, ud),
      ui(new Ui::module_zelmarin_wnd)
{
    ui->setupUi(this);
    // With this factor a stored 2500 shows as 2.5. The field kind must match the width of the
    // stored value.
    bindings.bind(ui->Settings_MAxBias_DSpnBx, field_ref(settings + MaxBias, field_kind::u16), mm_per_um);
    bindings.bind(ui->Settings_EmergensySpace_DSpnBx, field_ref(settings + EmergencySpace, field_kind::u32),
                  mm_per_um);
    bindings.bind(ui->MaxAllowedPosition_DSpnBx, field_ref(settings + MaxAllowedPosition, field_kind::u32),
                  mm_per_um);
    bindings.bind(ui->MinAllowedPosition_DSpnBx, field_ref(settings + MinAllowedPosition, field_kind::u32),
                  mm_per_um);
    // No factor here, unlike the lengths around it: the box shows the stored number as it is.
    bindings.bind(ui->Settings_BlindESpacingTime_SpnBx, field_ref(settings + BlindESpacingTime, field_kind::s32));
    bindings.bind(ui->Settings_ExtSignalPosInc_DSpnBx, field_ref(settings + ExtSignalPosInc, field_kind::u16),
                  mm_per_um);
    bindings.bind(ui->Settings_ESwSEna_ChBx, field_ref(settings + ESwSEna, field_kind::u8));
}

module_zelmarin_wnd::~module_zelmarin_wnd()
{
    delete ui;
}

int64_t module_zelmarin_wnd::micrometres(double millimetres)
{
    // Rounding matters because decimal fractions are inexact: 1.005 * 1000.0 comes out just below
    // 1005, and a plain cast would give 1004.
    return qRound64(millimetres * 1000.0);
}

void module_zelmarin_wnd::refresh_view()
{
    const bool on = state == 0;
    // The switch button keeps its one text.
    show_on_off(ui->StateTxt, nullptr, on);
    ui->Settings_GpBx->setEnabled(on);
    ui->Control_GpBx->setEnabled(on);
    ui->Status_GpBx->setEnabled(on);
    // The groups are already enabled at this point, but boxes and status text wait until the
    // settings have been read.
    if (!on || settings_fetch.needed)
        return;
    bindings.refresh();
    ui->Status_TxtLb->setText(status_text(status));
}

void module_zelmarin_wnd::on_StateChange_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

void module_zelmarin_wnd::on_SettingsUpd_Btn_clicked()
{
    request_settings();
}

void module_zelmarin_wnd::on_SettingsSet_Btn_clicked()
{
    send_settings();
}

void module_zelmarin_wnd::on_InputPos_Btn_clicked()
{
    // The row number is the side sent to the device; -1, nothing picked, sends no command.
    const int side = ui->InputPosChannel_CmbBx->currentIndex();
    if (side >= 0)
        set_position(uint8_t(side), micrometres(ui->InputPosValue_DSpnBx->value()));
}

void module_zelmarin_wnd::on_Start_Btn_clicked()
{
    change_spread(micrometres(ui->StartPos_DSpnBx->value()));
}

void module_zelmarin_wnd::on_Stop_Btn_clicked()
{
    stop();
}

void module_zelmarin_wnd::on_EmergencyStop_Btn_clicked()
{
    emergency_spread();
}

void module_zelmarin_wnd::on_ClearError_Btn_clicked()
{
    // Left and right sensor, left and right positioner.
    static const uint8_t codes[] = {0, 1, 5, 6};
    // The row is not the code: row 2 sends 5. Rows outside the table send nothing.
    const int row = ui->ClrErrorSel_CmbBx->currentIndex();
    if (row >= 0 && row < int(sizeof(codes)))
        clear_error(codes[row]);
}

void module_zelmarin_wnd::on_SwitchToPosInputMode_Btn_clicked()
{
    enter_position_input();
}
