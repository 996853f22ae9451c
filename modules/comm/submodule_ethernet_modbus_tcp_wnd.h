/*
 * Declares a Qt page that is its own submodule object: the widget half shows the form, the
 * inherited half holds the settings and talks to the device.
 */
#pragma once
#include "widgets/editor_binding.h"
#include "modules/comm/CKTQ_sm_ethernet_modbus.h"

#include <QWidget>

namespace Ui { class submodule_ethernet_modbus_tcp_wnd; }

/* QWidget has to stay the first base, because moc requires the QObject-derived class to lead the
   list. */
class submodule_ethernet_modbus_tcp_wnd : public QWidget,
                                          public __ktq_sm_ethernet_modbus_tcp::CKTQ_sm_ethernet_modbus_tcp
{
    Q_OBJECT
public:
    submodule_ethernet_modbus_tcp_wnd(QWidget* parent, uint16_t type, link_context* link,
                                      uint8_t index, void* user_data);
    ~submodule_ethernet_modbus_tcp_wnd() override;

    void refresh_view() override;

public slots:
    void on_Ethernet_Settings_Upd_Btn_clicked();
    void on_Ethernet_Settings_Set_Btn_clicked();
    void on_Ethernet_UpdErrCntr_Btn_clicked();
    void on_Ethernet_ResetErrCntr_Btn_clicked();
    void on_pushButton_clicked();

private:
    Ui::submodule_ethernet_modbus_tcp_wnd* ui;
    editor_bindings bindings;
};
