/*
 * Declares a widget that is also the protocol object of its interface, so its slots call requests
 * of the second base directly.
 */
#pragma once
#include "widgets/editor_binding.h"
#include "modules/sensor/CKTQ_sm_sensor_ssi.h"

#include <QWidget>

namespace Ui { class submodule_sensor_ssi_wnd; }

// Page of the SSI encoder interface, shown inside the sensor module's page.
class submodule_sensor_ssi_wnd : public QWidget, public __ktq_sm_sensor_ssi::CKTQ_sm_sensor_ssi
{
    Q_OBJECT
public:
    submodule_sensor_ssi_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                             void* user_data);
    ~submodule_sensor_ssi_wnd() override;
    void refresh_view() override;

private slots:
    void on_Sensor_SSI_SetUpdate_Btn_clicked();
    void on_Sensor_SSI_SetSet_Btn_clicked();
    // Gets the row of the box; the slot stores the code that belongs to it.
    void on_Sensor_SSI_Freq_CmbBx_currentIndexChanged(int row);

private:
    Ui::submodule_sensor_ssi_wnd* ui;
    editor_bindings bindings;
};
