/*
 * Declares a widget that is its own protocol object: the second base holds the settings and the
 * register image and does the transfers. Slots turn clicks and edits into calls on that base, and
 * refresh_view shows its data.
 */
#pragma once
#include "widgets/editor_binding.h"
#include "modules/sensor/CKTQ_sm_sensor_biss_c.h"

#include <QWidget>

class QTableWidgetItem;

namespace Ui { class submodule_sensor_biss_c_wnd; }

// Page of the BiSS-C encoder interface: its settings and the encoder's registers.
class submodule_sensor_biss_c_wnd : public QWidget, public __ktq_sm_sensor_biss_c::CKTQ_sm_sensor_biss_c
{
    Q_OBJECT
public:
    submodule_sensor_biss_c_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                                void* user_data);
    ~submodule_sensor_biss_c_wnd() override;
    void refresh_view() override;

private slots:
    void on_Sensor_BISS_Settings_SetRefresh_Btn_clicked();
    void on_Sensor_BISS_Settings_SetSet_Btn_clicked();
    void on_Sensor_BISS_Settings_Freq_CmbBx_currentIndexChanged(int row);
    void on_Sensor_BISS_Settings_RegsDisplay_Btn_clicked();
    void on_Sensor_BISS_Regs_SettingsDisplay_Btn_clicked();
    void on_Sensor_BISS_Regs_Addr_SpnBx_valueChanged(int address);
    void on_Sensor_BISS_Regs_NRegs_SpnBx_valueChanged(int count);
    void on_Sensor_BISS_Regs_Write_Btn_clicked();
    void on_Sensor_BISS_Regs_Read_Btn_clicked();
    void on_Sensor_BISS_Regs_RegTbl_TblWdg_itemChanged(QTableWidgetItem* item);
    void on_Sensor_BISS_Regs_RegTbl_TblWdg_cellClicked(int row, int column);

private:
    // Shared by the count box and the grid selection; keeps address plus count within 128 by
    // moving the address.
    void count_rule(int count);
    // Builds the request from the ID, address and count boxes; both transfer buttons end here.
    void start(uint8_t operation);

    // Owned: created in the constructor, deleted in the destructor.
    Ui::submodule_sensor_biss_c_wnd* ui;
    editor_bindings bindings;
};
