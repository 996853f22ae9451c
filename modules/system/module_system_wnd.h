#pragma once
#include "widgets/editor_binding.h"
#include "modules/system/CKTQ_system.h"

#include <QWidget>
#include <functional>

struct device_record;

namespace Ui { class module_system_wnd; }

// Page of the system module: state, reboot, firmware, saving and loading all
// settings in the device, the cycle time and what the device is made of.
class module_system_wnd : public QWidget, public __ktq_m_system::CKTQ_system
{
    Q_OBJECT
public:
    module_system_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                      const device_identity& identity, void* user_data);
    ~module_system_wnd() override;

    void refresh_view() override;
    // Model, serial, versions and the module list; called once discovery is done.
    void show_device_info();

public slots:
    // Also called by other pages that want their settings kept by the device
    // (see save_all_settings_of).
    void on_System_Settings_Save_Btn_clicked();

private slots:
    void on_System_Reboot_Btn_clicked();
    void on_System_Setting_Load_Btn_clicked();
    void on_System_Settings_PCSave_Btn_clicked();
    void on_System_Settings_PCLoad_Btn_clicked();
    void on_System_FirmwareUpd_clicked();
    void on_System_Settings_upd_Btn_clicked();
    void on_System_Settings_set_Btn_clicked();

private:
    Ui::module_system_wnd* ui;
    editor_bindings bindings;
};

// What another page of the device calls to have the device keep all its
// settings: the "Сохранить" of that device's system page, found when called;
// nothing while the device has none.
std::function<void()> save_all_settings_of(device_record* device);

// Model name for a device type code.
QString device_model_name(uint16_t device_type);
