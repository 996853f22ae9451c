#pragma once
#include "widgets/editor_binding.h"
#include "modules/comm/CKTQ_sm_rs485_modbus.h"

#include <QWidget>

class QTableWidgetItem;
namespace Ui { class submodule_rs485_modbus_wnd; }

// Page of the RS-485 Modbus submodule: the port settings, the error counter
// and, for a master port, the request tool.
class submodule_rs485_modbus_wnd : public QWidget, public __ktq_sm_rs485_modbus::CKTQ_sm_rs485_modbus
{
    Q_OBJECT
public:
    submodule_rs485_modbus_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                               void* user_data);
    ~submodule_rs485_modbus_wnd() override;

    void refresh_view() override;

    // The Modbus function of a row of the function box.
    static uint32_t function_of_row(int row);

private slots:
    void on_Modbus_SettingsRefresh_Btn_clicked();
    void on_Modbus_SetSet_Btn_clicked();
    void on_Modbus_UpdErrCntr_Btn_clicked();
    void on_Modbus_ResetErrCntr_Btn_clicked();
    void on_Modbus_MasterFunc_CmbBx_currentIndexChanged(int index);
    void on_Modbus_MasterElNum_SpnBx_valueChanged(int count);
    void on_Modbus_MasterElList_TblWdg_itemChanged(QTableWidgetItem* item);
    void on_Modbus_MasterReqSend_Btn_clicked();
    void on_Modbus_MasterRegAddr_SpnBx_valueChanged(int start);
    void on_Modbus_MasterAutoUpd_ChkBx_clicked(bool checked);

private:
    void run_request();
    // A changed field submits a read at once; a write waits for "Выполнить".
    void submit_change();
    int display_base() const;

    Ui::submodule_rs485_modbus_wnd* ui;
    editor_bindings bindings;
};
