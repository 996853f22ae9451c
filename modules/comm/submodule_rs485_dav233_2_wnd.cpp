/*
 * Edits the settings block of an RS-485 sensor submodule. Most widgets are bound to their bytes in
 * the block, but the extended mode box is handled by hand because the block stores its opposite.
 * refresh_view() copies the block into the widgets and enables the status-bit switches to suit.
 * Edits stay in the block until the set button sends it whole.
 */
#include "modules/comm/submodule_rs485_dav233_2_wnd.h"
#include "forms/ui_submodule_rs485_dav233_2_wnd.h"

submodule_rs485_dav233_2_wnd::submodule_rs485_dav233_2_wnd(QWidget* parent, uint16_t t,
                                                           link_context* l, uint8_t i, void* ud)
    : QWidget(parent), CKTQ_sm_rs485_233_2(t, l, i, ud), ui(new Ui::submodule_rs485_dav233_2_wnd)
{
    ui->setupUi(this);
    // The field kind has to match the width in the block: the baud rate takes four bytes, the
    // timeout two and the rest one each.
    bindings.bind(ui->Device_Address_SpnBx, field_ref(settings + OFF_DEVICE_ADDRESS, field_kind::u8));
    bindings.bind(ui->Baudrate_SpnBx, field_ref(settings + OFF_BAUDRATE, field_kind::u32));
    bindings.bind(ui->Ena_SensorAlarms_Error_ChkBx, field_ref(settings + OFF_SENSOR_ALARMS, field_kind::u8));
    bindings.bind(ui->Ena_SensorConnection_Error_ChkBx,
                  field_ref(settings + OFF_SENSOR_CONNECTION, field_kind::u8));
    bindings.bind(ui->Ena_CorTableCorruption_Error_ChkBx,
                  field_ref(settings + OFF_COR_TABLE_CORRUPTION, field_kind::u8));
    bindings.bind(ui->Ena_OffsetCorruption_Error_ChkBx,
                  field_ref(settings + OFF_OFFSET_CORRUPTION, field_kind::u8));
    bindings.bind(ui->Module_Mode_CmbBx, field_ref(settings + OFF_MODE, field_kind::u8));
    bindings.bind(ui->Timeout_SpnBx, field_ref(settings + OFF_TIMEOUT, field_kind::u16));
}

submodule_rs485_dav233_2_wnd::~submodule_rs485_dav233_2_wnd()
{
    delete ui;
}

void submodule_rs485_dav233_2_wnd::refresh_view()
{
    bindings.refresh();
    const bool extended_off = settings[OFF_EXTENDED_MODE_OFF] != 0;
    // setChecked() does not emit clicked(), so showing the stored state never runs the slot that
    // writes it back.
    ui->ExtendedMode_ChkBx->setChecked(!extended_off);
    // The status-bit switches count only without the extended mode.
    for (QWidget* w : {static_cast<QWidget*>(ui->Ena_SensorAlarms_Error_ChkBx),
                       static_cast<QWidget*>(ui->Ena_SensorConnection_Error_ChkBx),
                       static_cast<QWidget*>(ui->Ena_CorTableCorruption_Error_ChkBx),
                       static_cast<QWidget*>(ui->Ena_OffsetCorruption_Error_ChkBx),
                       static_cast<QWidget*>(ui->Ena_SensorAlarm_Error_Txt),
                       static_cast<QWidget*>(ui->Ena_SensorConnection_Error_Txt),
                       static_cast<QWidget*>(ui->Ena_CorrectionTableCorruption_Error_Txt),
                       static_cast<QWidget*>(ui->Ena_OffsetCorruption_Error_Txt)})
        w->setEnabled(extended_off);
}

void submodule_rs485_dav233_2_wnd::on_ExtendedMode_ChkBx_clicked(bool checked)
{
    // Writes the inverted flag into the block only: a tick stores 0, a cleared box stores 1. The
    // switches below it are enabled or disabled at the next refresh_view(), and the device learns
    // of it when the block is sent.
    settings[OFF_EXTENDED_MODE_OFF] = checked ? 0 : 1;
}

void submodule_rs485_dav233_2_wnd::on_Settings_Upd_Btn_clicked()
{
    request_settings();
}

void submodule_rs485_dav233_2_wnd::on_Settings_Set_Btn_clicked()
{
    write_settings(settings, settings_size);
}
