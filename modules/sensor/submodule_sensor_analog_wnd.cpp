/*
 * Ties five 16-bit fields of the analog interface's settings to spin boxes. A refresh brings the
 * boxes in line with the settings, and the two buttons request the block from the device or write
 * it back whole.
 */
#include "modules/sensor/submodule_sensor_analog_wnd.h"

#include "forms/ui_submodule_sensor_analog_wnd.h"

submodule_sensor_analog_wnd::submodule_sensor_analog_wnd(QWidget* parent, uint16_t type,
                                                         link_context* link, uint8_t index,
                                                         void* user_data)
    : QWidget(parent), CKTQ_sm_sensor_analog(type, link, index, user_data),
      ui(new Ui::submodule_sensor_analog_wnd)
{
    ui->setupUi(this);
    using namespace __ktq_sm_sensor_sui::field;
    // The offsets come from the field namespace and must agree with the block's layout, each
    // covering two bytes.
    bindings.bind(ui->Sensor_SUI_Settings_Min_SpnBx, field_ref(settings + Min, field_kind::u16));
    bindings.bind(ui->Sensor_SUI_Settings_Max_SpnBx, field_ref(settings + Max, field_kind::u16));
    bindings.bind(ui->Sensor_SUI_Settings_MinCrit_SpnBx, field_ref(settings + MinCrit, field_kind::u16));
    bindings.bind(ui->Sensor_SUI_Settings_MaxCrit_SpnBx, field_ref(settings + MaxCrit, field_kind::u16));
    bindings.bind(ui->Sensor_SUI_Settings_K_SpnBx, field_ref(settings + K, field_kind::u16));
}

submodule_sensor_analog_wnd::~submodule_sensor_analog_wnd()
{
    delete ui;
}

void submodule_sensor_analog_wnd::refresh_view()
{
    bindings.refresh();
}

void submodule_sensor_analog_wnd::on_Sensor_SUI_Settings_SetUpd_Btn_clicked()
{
    request_settings();
}

void submodule_sensor_analog_wnd::on_Sensor_SUI_Settings_SetSet_Btn_clicked()
{
    // The size is that of the entire settings array, so bytes without an editor are sent as well,
    // with the values they hold.
    write_settings(settings, sizeof(settings));
}
