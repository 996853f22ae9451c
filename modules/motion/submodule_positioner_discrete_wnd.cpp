/*
 * Edits the stop zones of a discrete positioner in spin boxes bound straight to the block held by
 * the base class. The bindings are made once; the two buttons then ask for the block or send it
 * whole.
 */
#include "modules/motion/submodule_positioner_discrete_wnd.h"

#include "forms/ui_submodule_positioner_discrete_wnd.h"

submodule_positioner_discrete_wnd::submodule_positioner_discrete_wnd(QWidget* parent, uint16_t t,
                                                                     link_context* l, uint8_t i, void* ud)
    : QWidget(parent),
      CKTQ_sm_positioner_discrete(t, l, i, ud),
      ui(new Ui::submodule_positioner_discrete_wnd)
{
    ui->setupUi(this);
    // The list must keep pace with zone_count, since a larger count would leave null boxes for the
    // loop. Box 2 is bound at stop_zone + 8.
    QSpinBox* const boxes[zone_count] = {
        ui->Positioner_Settings_StopZone0_SpnBx, ui->Positioner_Settings_StopZone1_SpnBx,
        ui->Positioner_Settings_StopZone2_SpnBx, ui->Positioner_Settings_StopZone3_SpnBx};
    for (int z = 0; z < zone_count; ++z)
        bindings.bind(boxes[z], field_ref(stop_zone + 4 * z, field_kind::s32));
}

submodule_positioner_discrete_wnd::~submodule_positioner_discrete_wnd()
{
    delete ui;
}

void submodule_positioner_discrete_wnd::refresh_view()
{
    bindings.refresh();
}

void submodule_positioner_discrete_wnd::on_Positioner_SubSettings_Upd_Btn_clicked()
{
    request_settings();
}

void submodule_positioner_discrete_wnd::on_Positioner_SubSettings_Set_Btn_clicked()
{
    write_settings(stop_zone, block_size);
}
