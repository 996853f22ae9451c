/*
 * Binds the editors to the settings block of the base class and sends or fetches that block on a
 * button press. The frequency stands apart from the bindings: its box shows rows, and a table
 * translates between row and stored code in both directions.
 */
#include "modules/sensor/submodule_sensor_ssi_wnd.h"

#include "forms/ui_submodule_sensor_ssi_wnd.h"

submodule_sensor_ssi_wnd::submodule_sensor_ssi_wnd(QWidget* parent, uint16_t type,
                                                   link_context* link, uint8_t index,
                                                   void* user_data)
    : QWidget(parent), CKTQ_sm_sensor_ssi(type, link, index, user_data),
      ui(new Ui::submodule_sensor_ssi_wnd)
{
    ui->setupUi(this);
    using namespace __ktq_sm_sensor_ssi::field;
    // Gives an address inside the live settings block for a field's byte offset.
    auto at = [this](int offset) { return static_cast<void*>(settings + offset); };
    // Data bits before status bits before the start position: a device block
    // of 60/16/10 then ends as 48/16/10.
    bindings.bind_rule(ui->Sensor_SSI_NDataBits_SpnBx, field_ref(at(NDataBits), field_kind::u8),
                       [this](int v) { set_data_bits(v); });
    bindings.bind_rule(ui->Sensor_SSI_NAlarmBits_SpnBx, field_ref(at(NAlarmBits), field_kind::u8),
                       [this](int v) { set_alarm_bits(v); });
    bindings.bind_rule(ui->Sensor_SSI_DataStartPos_SpnBx, field_ref(at(DataStartPos), field_kind::u8),
                       [this](int v) { set_data_start(v); });
    // Bound as a 16-bit field, unlike its neighbours: it takes two bytes of the block, and u8
    // would leave one of them out.
    bindings.bind(ui->Sensor_SSI_AlarmInvert_SpnBx, field_ref(at(AlarmInvert), field_kind::u16));
    bindings.bind(ui->Sensor_SSI_StartInterval_SpnBx, field_ref(at(StartInterval), field_kind::u8));
    bindings.bind(ui->Sensor_SSI_SecondRead_ChkBx, field_ref(at(SecondRead), field_kind::u8));
    bindings.bind(ui->Sensor_SSI_RevCalc_ChkBx, field_ref(at(RevCalc), field_kind::u8));
    bindings.bind(ui->Sensor_SSI__ZeroShift_ChkBx, field_ref(at(ZeroShift), field_kind::u8));
    bindings.bind(ui->Sensor_SSI__AlarmSlope_ChkBx, field_ref(at(AlarmSlope), field_kind::u8));
}

submodule_sensor_ssi_wnd::~submodule_sensor_ssi_wnd()
{
    delete ui;
}

void submodule_sensor_ssi_wnd::refresh_view()
{
    bindings.refresh();
    // Shown separately because the frequency box has no binding; bindings.refresh() does not reach
    // it.
    __ktq_m_sensor::ssi_frequencies.show(ui->Sensor_SSI_Freq_CmbBx,
                                         settings[__ktq_sm_sensor_ssi::field::FreqCode]);
}

void submodule_sensor_ssi_wnd::on_Sensor_SSI_Freq_CmbBx_currentIndexChanged(int row)
{
    // Qt raises this signal for changes made by code too, unless signals are blocked, so the table
    // must turn a shown row back into its own code.
    settings[__ktq_sm_sensor_ssi::field::FreqCode] = __ktq_m_sensor::ssi_frequencies.code_of_row(row);
}

void submodule_sensor_ssi_wnd::on_Sensor_SSI_SetUpdate_Btn_clicked()
{
    request_settings();
}

void submodule_sensor_ssi_wnd::on_Sensor_SSI_SetSet_Btn_clicked()
{
    write_settings(settings, sizeof(settings));
}
