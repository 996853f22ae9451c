/*
 * Combines the RS-485 module with the window that shows it, so one object takes both the replies
 * and the clicks.
 */
#pragma once
#include "widgets/container_pages.h"
#include "modules/comm/CKTQ_rs485.h"

#include <QWidget>

namespace Ui { class module_rs485_wnd; }

class module_rs485_wnd : public QWidget, public __ktq_m_rs485::CKTQ_rs485
{
    Q_OBJECT
public:
    module_rs485_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index, void* user_data);
    ~module_rs485_wnd() override;

    void refresh_view() override;
    void add_submodule(__ktq_submodule::CKTQ_submodule_interface* s) override;

public slots:
    void on_Modbus_StateChange_Btn_clicked();
    void on_Modbus_ModeChange_Btn_clicked();

private:
    /* Owned and deleted in the destructor; the widgets it points to belong to the window. */
    Ui::module_rs485_wnd* ui;
    container_pages pages;
};
