/*
 * Declares the settings page together with the byte layout of its block, which the bindings and
 * the extended mode slot share.
 */
#pragma once
#include "widgets/editor_binding.h"
#include "modules/comm/CKTQ_sm_rs485_233_2.h"

#include <QWidget>

namespace Ui { class submodule_rs485_dav233_2_wnd; }

class submodule_rs485_dav233_2_wnd : public QWidget, public __ktq_sm_rs485_233_2::CKTQ_sm_rs485_233_2
{
    Q_OBJECT
public:
    // Byte offsets into the settings block. The baud rate fills bytes 0 to 3 and the timeout bytes
    // 4 and 5; from 6 to 12 each field is a single byte, so widening one would shift all that
    // follow.
    static constexpr int OFF_BAUDRATE = 0, OFF_TIMEOUT = 4, OFF_MODE = 6, OFF_DEVICE_ADDRESS = 7,
                         OFF_SENSOR_ALARMS = 8, OFF_SENSOR_CONNECTION = 9,
                         OFF_COR_TABLE_CORRUPTION = 10, OFF_OFFSET_CORRUPTION = 11,
                         OFF_EXTENDED_MODE_OFF = 12;

    submodule_rs485_dav233_2_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                                 void* user_data);
    ~submodule_rs485_dav233_2_wnd() override;

    void refresh_view() override;

private slots:
    // Ticked means extended mode on, which the block holds as 0.
    void on_ExtendedMode_ChkBx_clicked(bool checked);
    void on_Settings_Upd_Btn_clicked();
    void on_Settings_Set_Btn_clicked();

private:
    Ui::submodule_rs485_dav233_2_wnd* ui;
    editor_bindings bindings;
};
