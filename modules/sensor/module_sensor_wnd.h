#pragma once
#include "widgets/container_pages.h"
#include "widgets/editor_binding.h"
#include "modules/sensor/CKTQ_sensor.h"

#include <QWidget>

namespace Ui { class module_sensor_wnd; }

// Page of a sensor module: the coordinate, the axis settings, the encoder
// interface (the active submodule's page) and the correction table.
class module_sensor_wnd : public QWidget, public __ktq_m_sensor::CKTQ_sensor
{
    Q_OBJECT
public:
    module_sensor_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                      void* user_data);
    ~module_sensor_wnd() override;

    void refresh_view() override;
    void add_submodule(__ktq_submodule::CKTQ_submodule_interface* s) override;

private slots:
    void on_Sensor_ModeChange_Btn_clicked();
    void on_Sensor_StateChange_Btn_clicked();
    void on_Axis_SetSet_Btn_clicked();
    void on_Axis_SetUpd_Btn_clicked();
    void on_Sensor_Correction_UpdTbl_Btn_clicked();
    void on_Sensor_Correction_ClearTbl_Btn_clicked();
    void on_Sensor_Correction_SaveTbl_Btn_clicked();
    void on_Sensor_Correction_AddPointTbl_Btn_clicked();
    void on_Sensor_SetOffset_Btn_clicked();
    void on_AB_Calc_Btn_clicked();
    void on_PositionSave_Btn_clicked();
    void on_PositionRestore_Btn_clicked();

private:
    // The rows of the section box, one page of the section stack each.
    enum section : int {
        SECTION_AXIS = 0,
        SECTION_INTERFACE = 1,
        SECTION_CORRECTION = 2,
    };

    void refresh_axis_page();
    void refresh_interface_page();
    void refresh_correction_page();
    void set_enabled_and_refresh(QWidget* editor, bool enabled);

    Ui::module_sensor_wnd* ui;
    editor_bindings bindings;       // axis page
    editor_bindings top_bindings;   // reference system
    container_pages pages;
};
