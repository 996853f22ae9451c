/*
 * Declares a widget that is also the protocol object of its interface: slots call the requests of
 * the second base, and refresh_view brings its settings to the editors.
 */
#pragma once
#include "widgets/editor_binding.h"
#include "modules/sensor/CKTQ_sm_sensor_inc.h"

#include <QWidget>

namespace Ui { class submodule_sensor_inc_wnd; }

// Page of the incremental encoder interface, shown inside the sensor module's page.
class submodule_sensor_inc_wnd : public QWidget, public __ktq_sm_sensor_inc::CKTQ_sm_sensor_inc
{
    Q_OBJECT
public:
    submodule_sensor_inc_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                             void* user_data);
    ~submodule_sensor_inc_wnd() override;
    void refresh_view() override;

private slots:
    void on_Sensor_Encoder_SetZero_Btn_clicked();
    // The double underscore must match the widget's object name, or Qt finds nothing to connect.
    void on_Sensor__Encoder_RefSearch_Btn_clicked();
    void on_Sensor__Encoder_RefCancelSearch_Btn_clicked();
    void on_Sensor_Encoder_SetSet_Btn_clicked();
    void on_Sensor_Encoder_UpdSet_Btn_clicked();

private:
    Ui::submodule_sensor_inc_wnd* ui;
    editor_bindings bindings;
};
