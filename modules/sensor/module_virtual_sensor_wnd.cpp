/*
 * Shows a virtual sensor module's settings and feeds a separate indication window with live axis
 * data. Pressing the indication button creates the window, connects it in both directions and
 * starts a timer. Each tick emits the axis count and then the coordinate and status of the enabled
 * axes, while the window's own requests come back through slots that hand them to the inherited
 * sensor class. Destroying the window stops the timer and clears the pointer, so the next press
 * creates a new one.
 */
#include "modules/sensor/module_virtual_sensor_wnd.h"

#include "widgets/on_off_view.h"
#include "modules/sensor/axis_indication_wnd.h"
#include "forms/ui_module_virtual_sensor_wnd.h"

#include <QTimer>

using namespace __ktq_m_virtual_sensor;

module_virtual_sensor_wnd::module_virtual_sensor_wnd(QWidget* parent, uint16_t type,
                                                     link_context* link, uint8_t index,
                                                     void* user_data)
    : QWidget(parent), CKTQ_virtual_sensor(type, link, index, user_data),
      ui(new Ui::module_virtual_sensor_wnd), indication_timer(new QTimer)
{
    ui->setupUi(this);
    connect(indication_timer, &QTimer::timeout, this, &module_virtual_sensor_wnd::indication_upd);

    bindings.bind(ui->AutoUpd_ChBx, field_ref(settings + field::AutoUpd, field_kind::u8));
    bindings.bind(ui->UpdInterval_SpnBx, field_ref(settings + field::UpdInterval, field_kind::u16));
    bindings.bind(ui->LogSave_ChBx, field_ref(settings + field::LogSave, field_kind::u8));
    // The flag of the axis the operator selected (offered as 1 to 20).
    field_ref flag;
    flag.kind = field_kind::u8;
    // The address is worked out by a callable instead of being fixed, so one check box serves
    // whichever axis is selected: axis 3 leads to settings + AxisEna + 2. The bound keeps the
    // address inside the flags even if the box offers more than axis_count.
    flag.locate = [this]() -> void* {
        const int axis = qBound(1, ui->AxisSelect_SpnBx->value(), axis_count);
        return settings + field::AxisEna + axis - 1;
    };
    bindings.bind(ui->AxisEna_ChBx, flag);
}

module_virtual_sensor_wnd::~module_virtual_sensor_wnd()
{
    // Its destruction reaches indication_closed while this window still stands.
    delete indication;
    // Deleted after the indication, because indication_closed still stops this timer. It was
    // created without a parent, so nothing else frees it.
    delete indication_timer;
    delete ui;
}

void module_virtual_sensor_wnd::refresh_view()
{
    show_on_off(ui->State_Txt, ui->State_Btn, state == 0);
    if (state != 0)
        return;
    // While a settings fetch is pending the editors keep what they show; they are refreshed once
    // the fetch is no longer needed.
    if (!settings_fetch.needed)
        bindings.refresh();
}

void module_virtual_sensor_wnd::indication_upd()
{
    // The count goes out before the values, so the receiver knows how many axes to expect.
    emit set_axis_num(enabled_axis_count);
    for (int position = 0; position < enabled_axis_count; ++position) {
        // The signals carry the place among the enabled axes, while the arrays are indexed by
        // physical axis. If places 0 and 1 map to axes 1 and 4, the second pass sends place 1 with
        // positions[4]. A negative axis ends the pass.
        const int axis = physical_axis(position);
        if (axis < 0)
            break;
        emit set_coordinate(uint8_t(position), positions[axis]);
        emit set_status(uint8_t(position), statuses[axis]);
    }
}

// Runs from the window's destroyed signal, when the object is already being torn down, so it only
// resets this side and does not touch the window.
void module_virtual_sensor_wnd::indication_closed(QObject*)
{
    indication_timer->stop();
    indication_open = 0;
    indication = nullptr;
}

void module_virtual_sensor_wnd::s_set_g_system(__ktq_m_sensor::__G_SYSTEM::__TYPEDEF sys)
{
    set_g_system(sys);
}

void module_virtual_sensor_wnd::s_set_offset(uint8_t axis, int64_t offset)
{
    set_offset(axis, offset);
}

void module_virtual_sensor_wnd::s_set_offset_all()
{
    set_offset_all();
}

void module_virtual_sensor_wnd::s_start_ref_search(uint8_t axis)
{
    start_ref_search(axis);
}

void module_virtual_sensor_wnd::s_stop_ref_search(uint8_t axis)
{
    stop_ref_search(axis);
}

void module_virtual_sensor_wnd::on_GetSettings_Btn_clicked()
{
    request_settings();
}

void module_virtual_sensor_wnd::on_SetSettings_Btn_clicked()
{
    write_virtual_settings();
}

void module_virtual_sensor_wnd::on_State_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

void module_virtual_sensor_wnd::on_Indication_Btn_clicked()
{
    // One indication per module: a second press brings it to the front.
    if (indication) {
        indication->show();
        indication->raise();
        indication->activateWindow();
        return;
    }
    auto* w = new axis_indication_wnd(nullptr);
    indication = w;
    // Closing the window deletes it, which emits destroyed and so leads to indication_closed.
    // Without this the window would merely be hidden and the timer would go on.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();

    connect(w, &axis_indication_wnd::set_g_system, this, &module_virtual_sensor_wnd::s_set_g_system);
    connect(w, &axis_indication_wnd::set_offset, this, &module_virtual_sensor_wnd::s_set_offset);
    connect(w, &axis_indication_wnd::set_offset_all, this, &module_virtual_sensor_wnd::s_set_offset_all);
    connect(w, &axis_indication_wnd::start_ref_search, this, &module_virtual_sensor_wnd::s_start_ref_search);
    connect(w, &axis_indication_wnd::stop_ref_search, this, &module_virtual_sensor_wnd::s_stop_ref_search);
    connect(w, &QObject::destroyed, this, &module_virtual_sensor_wnd::indication_closed);
    connect(this, &module_virtual_sensor_wnd::set_axis_num, w, &axis_indication_wnd::set_axis_num);
    connect(this, &module_virtual_sensor_wnd::set_coordinate, w, &axis_indication_wnd::set_coordinate);
    connect(this, &module_virtual_sensor_wnd::set_status, w, &axis_indication_wnd::set_status);

    // One update every 20 ms, about 50 a second, until the window is destroyed.
    indication_timer->start(20);
    indication_open = 1;
}
