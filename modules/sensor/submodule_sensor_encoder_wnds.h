/*
 * Declares three encoder pages of one shape. Each is a QWidget and, through its second base, the
 * protocol object of its interface, so a slot can call the requests of that base directly.
 * refresh_view is the override through which a page is told to show its current data.
 */
#pragma once
#include "framework/editor_binding.h"
#include "modules/sensor/CKTQ_sm_sensor_encoders.h"

#include <QWidget>

namespace Ui {
// Forward declarations are enough because the pages keep only pointers to their forms; users of
// this header need no generated form header.
class submodule_sensor_inc_wnd;
class submodule_sensor_ssi_wnd;
class submodule_sensor_analog_wnd;
}

// Pages of the incremental, SSI and analog encoder interfaces, shown inside
// the sensor module's page.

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
    // The double underscore belongs to the name: Qt connects slots by the widget's exact object
    // name.
    void on_Sensor__Encoder_RefSearch_Btn_clicked();
    void on_Sensor__Encoder_RefCancelSearch_Btn_clicked();
    void on_Sensor_Encoder_SetSet_Btn_clicked();
    void on_Sensor_Encoder_UpdSet_Btn_clicked();

private:
    Ui::submodule_sensor_inc_wnd* ui;
    editor_bindings bindings;
};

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
    // Receives the row of the box, not a frequency code.
    void on_Sensor_SSI_Freq_CmbBx_currentIndexChanged(int row);

private:
    Ui::submodule_sensor_ssi_wnd* ui;
    editor_bindings bindings;
};

// The namespace and the slot names say sui, while the class and its base say analog.
class submodule_sensor_analog_wnd : public QWidget, public __ktq_sm_sensor_sui::CKTQ_sm_sensor_analog
{
    Q_OBJECT
public:
    submodule_sensor_analog_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                                void* user_data);
    ~submodule_sensor_analog_wnd() override;
    void refresh_view() override;

private slots:
    void on_Sensor_SUI_Settings_SetUpd_Btn_clicked();
    void on_Sensor_SUI_Settings_SetSet_Btn_clicked();

private:
    Ui::submodule_sensor_analog_wnd* ui;
    editor_bindings bindings;
};
