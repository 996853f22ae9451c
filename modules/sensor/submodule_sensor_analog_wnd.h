/*
 * Combines a widget with the analog interface's device side, so that the editors work directly on
 * the inherited settings.
 */
#pragma once
#include "widgets/editor_binding.h"
#include "modules/sensor/CKTQ_sm_sensor_analog.h"

#include <QWidget>

namespace Ui { class submodule_sensor_analog_wnd; }

// Page of the analog sensor interface, shown inside the sensor module's page.
class submodule_sensor_analog_wnd : public QWidget, public __ktq_sm_sensor_sui::CKTQ_sm_sensor_analog
{
    Q_OBJECT
public:
    submodule_sensor_analog_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                                void* user_data);
    ~submodule_sensor_analog_wnd() override;
    // Only updates the editors from settings; new values are asked for with the SetUpd button.
    void refresh_view() override;

private slots:
    void on_Sensor_SUI_Settings_SetUpd_Btn_clicked();
    void on_Sensor_SUI_Settings_SetSet_Btn_clicked();

private:
    // Owned by the page and deleted in its destructor.
    Ui::submodule_sensor_analog_wnd* ui;
    editor_bindings bindings;
};
