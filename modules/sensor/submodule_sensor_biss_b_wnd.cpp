/*
 * Edits the BiSS-B settings block and requests or writes it on a button press. Three fields are
 * bound to their editors directly; the clock goes through the shared frequency table, because the
 * box's row differs from the stored code.
 */
#include "modules/sensor/submodule_sensor_biss_b_wnd.h"

#include "forms/ui_submodule_sensor_biss_b_wnd.h"
#include "modules/sensor/encoder_frequency.h"

submodule_sensor_biss_b_wnd::submodule_sensor_biss_b_wnd(QWidget* parent, uint16_t type,
                                                         link_context* link, uint8_t index,
                                                         void* user_data)
    : QWidget(parent), CKTQ_sm_sensor_biss_b(type, link, index, user_data),
      ui(new Ui::submodule_sensor_biss_b_wnd)
{
    ui->setupUi(this);
    ui->Sensor_BISS_OptionField_StcWdg->setCurrentIndex(0);
    using namespace __ktq_sm_sensor_biss_b::field;
    bindings.bind(ui->Sensor_BISS_Settings_NDataBits_SpnBx, field_ref(settings + NDataBits, field_kind::u8));
    bindings.bind(ui->Sensor_BISS_Settings_RevCalc_ChkBx, field_ref(settings + RevCalc, field_kind::u8));
    bindings.bind(ui->Sensor_BISS_Settings_ZeroShift_ChkBx, field_ref(settings + ZeroShift, field_kind::u8));
}

submodule_sensor_biss_b_wnd::~submodule_sensor_biss_b_wnd()
{
    delete ui;
}

void submodule_sensor_biss_b_wnd::refresh_view()
{
    bindings.refresh();
    // Code 4 selects row 2, for example. Code 0 has no row in this box, so the selection stays as
    // it was.
    __ktq_m_sensor::biss_frequencies.show(ui->Sensor_BISS_Settings_Freq_CmbBx,
                                          settings[__ktq_sm_sensor_biss_b::field::FreqCode]);
}

void submodule_sensor_biss_b_wnd::on_Sensor_BISS_Settings_SetRefresh_Btn_clicked()
{
    request_settings();
}

void submodule_sensor_biss_b_wnd::on_Sensor_BISS_Settings_SetSet_Btn_clicked()
{
    write_settings(settings, sizeof(settings));
}

void submodule_sensor_biss_b_wnd::on_Sensor_BISS_Settings_Freq_CmbBx_currentIndexChanged(int row)
{
    // Row 3 stores code 5, and a cleared selection (-1) stores 1. The slot also runs when
    // refresh_view moves the box, and then writes back the code just shown.
    settings[__ktq_sm_sensor_biss_b::field::FreqCode] = __ktq_m_sensor::biss_frequencies.code_of_row(row);
}
