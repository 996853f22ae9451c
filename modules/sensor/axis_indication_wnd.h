/*
 * Declares the window that mirrors a list of axes as rows: public slots take values in, signals
 * carry the user's requests out, and the widget_ slots between them relay the signals of a row. It
 * holds no pointer to a sensor module, so its user has to connect both directions.
 */
#pragma once
#include "modules/sensor/CKTQ_sensor.h"
#include "modules/sensor/CKTQ_virtual_sensor.h"

#include <QList>
#include <QWidget>

class axis_widget;

namespace Ui { class axis_indication_wnd; }

// Top-level window showing the enabled virtual axes, one row each; axis
// numbers in and out are list positions among the enabled axes.
class axis_indication_wnd : public QWidget
{
    Q_OBJECT
public:
    explicit axis_indication_wnd(QWidget* parent = nullptr);
    ~axis_indication_wnd() override;

    // The pointers belong to the window; set_axis_num() with a smaller count deletes the rows past
    // it, so don't keep them.
    const QList<axis_widget*>& widgets() const { return axis_widgets; }

signals:
    void set_g_system(__ktq_m_sensor::__G_SYSTEM::__TYPEDEF _sys);
    void set_offset(uint8_t _axis, int64_t _offset);
    void set_offset_all();
    void start_ref_search(uint8_t _axis);
    void stop_ref_search(uint8_t _axis);

public slots:
    void set_coordinate(uint8_t _axis, __ktq_m_sensor::__SENS_DATA_TYPEDEF _coordinate);
    void set_status(uint8_t _axis, __ktq_m_virtual_sensor::__VIRTUAL_AXIS_STATUS::__TYPEDEF _status);
    void set_axis_num(uint8_t _axis_n);
    void widget_set_offset(uint8_t _axis, int64_t _offset);
    void widget_start_ref_search(uint8_t _axis);
    void widget_stop_ref_search(uint8_t _axis);

private slots:
    void on_SetGlobalOffset_Btn_clicked();
    void on_GSysSet_Btn_clicked();

private:
    Ui::axis_indication_wnd* ui;
    QList<axis_widget*> axis_widgets;
};
