/*
 * Keeps a column of axis rows in step with the number of enabled axes, passes values down to them
 * and hands their requests up as signals. set_axis_num() has to run before values for a new row
 * arrive, since the value setters ignore positions that have no row yet.
 */
#include "modules/sensor/axis_indication_wnd.h"

#include "modules/sensor/axis_widget.h"
#include "forms/ui_axis_indication_wnd.h"

axis_indication_wnd::axis_indication_wnd(QWidget* parent)
    : QWidget(parent), ui(new Ui::axis_indication_wnd)
{
    ui->setupUi(this);
}

axis_indication_wnd::~axis_indication_wnd()
{
    // The Ui object is no QObject, so no parent frees it; the rows are children of this window and
    // go with it.
    delete ui;
}

void axis_indication_wnd::set_axis_num(uint8_t n)
{
    // Rows go from the end, so the remaining ones keep their numbers.
    while (axis_widgets.size() > n) {
        axis_widget* w = axis_widgets.takeLast();
        ui->Layout->removeWidget(w);
        delete w;
    }
    while (axis_widgets.size() < n) {
        // The list size before the append serves as both axis number and grid row: the third
        // widget gets 2.
        auto* w = new axis_widget(this, uint8_t(axis_widgets.size()));
        ui->Layout->addWidget(w, axis_widgets.size(), 0);
        axis_widgets.append(w);
        connect(w, &axis_widget::set_offset, this, &axis_indication_wnd::widget_set_offset);
        connect(w, &axis_widget::start_ref_search, this, &axis_indication_wnd::widget_start_ref_search);
        connect(w, &axis_widget::stop_ref_search, this, &axis_indication_wnd::widget_stop_ref_search);
    }
}

void axis_indication_wnd::set_coordinate(uint8_t axis, __ktq_m_sensor::__SENS_DATA_TYPEDEF data)
{
    if (axis >= axis_widgets.size())
        return;
    axis_widget* w = axis_widgets[axis];
    w->show_coordinate(data.coordinate, data.status);
    w->show();
}

void axis_indication_wnd::set_status(uint8_t axis,
                                     __ktq_m_virtual_sensor::__VIRTUAL_AXIS_STATUS::__TYPEDEF status)
{
    if (axis >= axis_widgets.size())
        return;
    axis_widget* w = axis_widgets[axis];
    w->show_status(status);
    w->show();
}

void axis_indication_wnd::widget_set_offset(uint8_t axis, int64_t offset)
{
    emit set_offset(axis, offset);
}

void axis_indication_wnd::widget_start_ref_search(uint8_t axis)
{
    emit start_ref_search(axis);
}

void axis_indication_wnd::widget_stop_ref_search(uint8_t axis)
{
    emit stop_ref_search(axis);
}

void axis_indication_wnd::on_SetGlobalOffset_Btn_clicked()
{
    emit set_offset_all();
}

void axis_indication_wnd::on_GSysSet_Btn_clicked()
{
    const int row = ui->GSysSelect_CmbBx->currentIndex();
    if (row < 0)
        return;
    // Box rows count from 0, the values sent from 1: row 0 gives 1.
    emit set_g_system(__ktq_m_sensor::__G_SYSTEM::__TYPEDEF(row + 1));
}
