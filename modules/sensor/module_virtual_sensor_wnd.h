/*
 * Joins the widget and the module's device side in one object, so the page reads the inherited
 * settings, positions and statuses directly. Its signals carry axis data to the indication window,
 * and its public slots take that window's requests and its end.
 */
#pragma once
#include "widgets/editor_binding.h"
#include "modules/sensor/CKTQ_virtual_sensor.h"

#include <QPointer>
#include <QWidget>

class QTimer;
class axis_indication_wnd;

namespace Ui { class module_virtual_sensor_wnd; }

// Page of the virtual sensor module: which axes are in use, the device's poll
// settings, and the indication window of the enabled axes.
class module_virtual_sensor_wnd : public QWidget, public __ktq_m_virtual_sensor::CKTQ_virtual_sensor
{
    Q_OBJECT
public:
    module_virtual_sensor_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                              void* user_data);
    ~module_virtual_sensor_wnd() override;

    void refresh_view() override;

    // Null while no indication window is open.
    axis_indication_wnd* indication_window() const { return indication; }
    QTimer* timer() const { return indication_timer; }

signals:
    // In this and the next signal _axis is the place among the enabled axes, counted from 0, not
    // the physical axis number.
    void set_coordinate(uint8_t _axis, __ktq_m_sensor::__SENS_DATA_TYPEDEF _coordinate);
    void set_status(uint8_t _axis, __ktq_m_virtual_sensor::__VIRTUAL_AXIS_STATUS::__TYPEDEF _status);
    void set_axis_num(uint8_t _axis_n);

public slots:
    void indication_upd();
    void indication_closed(QObject* _obj);
    void s_set_g_system(__ktq_m_sensor::__G_SYSTEM::__TYPEDEF _sys);
    void s_set_offset(uint8_t _axis, int64_t _offset);
    void s_set_offset_all();
    void s_start_ref_search(uint8_t _axis);
    void s_stop_ref_search(uint8_t _axis);

private slots:
    void on_GetSettings_Btn_clicked();
    void on_SetSettings_Btn_clicked();
    void on_Indication_Btn_clicked();
    void on_State_Btn_clicked();

private:
    Ui::module_virtual_sensor_wnd* ui;
    // Has no parent; the destructor deletes it.
    QTimer* indication_timer;
    // Set when the window is created and cleared by indication_closed, so it does not outlive the
    // window it points to.
    axis_indication_wnd* indication = nullptr;
    editor_bindings bindings;
};
