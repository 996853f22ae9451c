/*
 * Binds four one-byte settings to their editors and turns the buttons into requests of the base
 * class. The zero and reference commands go out as codes, while the settings are fetched and
 * written as one block.
 */
#include "modules/sensor/submodule_sensor_inc_wnd.h"

#include "forms/ui_submodule_sensor_inc_wnd.h"

submodule_sensor_inc_wnd::submodule_sensor_inc_wnd(QWidget* parent, uint16_t type,
                                                   link_context* link, uint8_t index,
                                                   void* user_data)
    : QWidget(parent), CKTQ_sm_sensor_inc(type, link, index, user_data),
      ui(new Ui::submodule_sensor_inc_wnd)
{
    ui->setupUi(this);
    using namespace __ktq_sm_sensor_inc::field;
    // Each binding gets an address inside settings itself, so the editors and the set button work
    // on the same bytes.
    bindings.bind(ui->Sensor_Encoder_RefExist_ChkBx, field_ref(settings + RefExist, field_kind::u8));
    bindings.bind(ui->Sensor_Encoder_SwapAB_ChkBx, field_ref(settings + SwapAB, field_kind::u8));
    bindings.bind(ui->Sensor_Encoder_FilterEn_ChkBx, field_ref(settings + FilterEn, field_kind::u8));
    bindings.bind(ui->Sensor_Encoder_FiltrLvl_SpnBx, field_ref(settings + FiltrLvl, field_kind::u8));
}

submodule_sensor_inc_wnd::~submodule_sensor_inc_wnd()
{
    delete ui;
}

void submodule_sensor_inc_wnd::refresh_view()
{
    bindings.refresh();
}

void submodule_sensor_inc_wnd::on_Sensor_Encoder_SetZero_Btn_clicked()
{
    // The code alone makes the command; there is no payload.
    send_code(CODE_SET_ZERO);
}

void submodule_sensor_inc_wnd::on_Sensor__Encoder_RefSearch_Btn_clicked()
{
    send_code(CODE_REF_SEARCH);
}

void submodule_sensor_inc_wnd::on_Sensor__Encoder_RefCancelSearch_Btn_clicked()
{
    // Room for the two bytes its unfilled answer may take.
    send_code(CODE_REF_CANCEL, nullptr, 0, 2);
}

void submodule_sensor_inc_wnd::on_Sensor_Encoder_SetSet_Btn_clicked()
{
    // The whole block goes out, not just the field edited last.
    write_settings(settings, sizeof(settings));
}

void submodule_sensor_inc_wnd::on_Sensor_Encoder_UpdSet_Btn_clicked()
{
    request_settings();
}
