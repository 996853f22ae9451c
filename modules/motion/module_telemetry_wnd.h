#pragma once

#include "modules/motion/CKTQ_telemetry.h"

#include <QList>
#include <QWidget>

class QLCDNumber;

namespace Ui {
class module_telemetry_wnd;
}

// The telemetry page: one row per channel, its name and unit beside an LCD
// with the scaled value.
class module_telemetry_wnd : public QWidget, public __ktq_m_telemetry::CKTQ_telemetry
{
    Q_OBJECT

public:
    module_telemetry_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index, void* user_data);
    ~module_telemetry_wnd() override;

    void refresh_view() override;

    // One per row, in channel order; owned by the page's widgets.
    QList<QLCDNumber*> channel_lcds;

private slots:
    void on_StateChange_Btn_clicked();

private:
    void rebuild_rows();

    Ui::module_telemetry_wnd* ui;
    // The discovery whose channels the rows show.
    uint32_t rows_of = 0;
};
