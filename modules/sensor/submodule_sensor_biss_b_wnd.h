/*
 * Combines a widget with the BiSS-B interface's device side; the editors change the inherited
 * settings, which go out only when the SetSet button is pressed.
 */
#pragma once
#include "widgets/editor_binding.h"
#include "modules/sensor/CKTQ_sm_sensor_biss_b.h"

#include <QWidget>

namespace Ui { class submodule_sensor_biss_b_wnd; }

// Page of the BiSS-B encoder interface: its settings only.
class submodule_sensor_biss_b_wnd : public QWidget, public __ktq_sm_sensor_biss_b::CKTQ_sm_sensor_biss_b
{
    Q_OBJECT
public:
    submodule_sensor_biss_b_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                                void* user_data);
    ~submodule_sensor_biss_b_wnd() override;
    void refresh_view() override;

private slots:
    void on_Sensor_BISS_Settings_SetRefresh_Btn_clicked();
    void on_Sensor_BISS_Settings_SetSet_Btn_clicked();
    // Connected by its name when the form is set up, so it must keep matching the box's object
    // name.
    void on_Sensor_BISS_Settings_Freq_CmbBx_currentIndexChanged(int row);

private:
    Ui::submodule_sensor_biss_b_wnd* ui;
    // Covers the directly bound fields, not the frequency box.
    editor_bindings bindings;
};
