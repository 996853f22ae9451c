/*
 * Shows the system module's state, cycle time and device description, and turns the buttons into
 * commands. Most commands go through the base class, whose process_reply logs the outcome, so the
 * slots here do not wait for an answer. A firmware update needs a strict order: check for the
 * tool, queue the mode command, start the tool, then ask for the link to close.
 */
#include "modules/system/module_system_wnd.h"
#include "framework/device_record.h"
#include "framework/program_launcher.h"
#include "framework/system_log.h"
#include "forms/ui_module_system_wnd.h"

#include <QtEndian>
#include <cstring>

namespace {
// A version in tenths as the operator reads it: 15 -> "1.5".
QString version_text(unsigned tenths)
{
    return QString::number(tenths / 10.0, 'f', 1);
}
} // namespace

QString device_model_name(uint16_t device_type)
{
    // By device type.
    static const struct
    {
        uint16_t type;
        const char* name;
    } models[] = {
        {371, "ДАВ-371"},
        {1371, "ДАВ-371Д"},
        {2371, "ДАВ-371П"},
        {740, "ДАВ-740М"},
        {1320, "ДАВ-320-04К"},
        {265, "ДАВ-265"},
        {857, "ДАВ-857"},
        {2320, "ДАВ-320-04П"},
    };
    // Types are compared exactly, so variants such as 371 and 1371 need entries of their own; an
    // unlisted type gets the fallback text.
    for (const auto& m : models)
        if (m.type == device_type)
            return QString::fromUtf8(m.name);
    return QStringLiteral("неизвестное устройство");
}

module_system_wnd::module_system_wnd(QWidget* parent, uint16_t type, link_context* link,
                                     uint8_t index, const device_identity& identity,
                                     void* user_data)
    : QWidget(parent), CKTQ_system(type, link, index, identity, user_data),
      ui(new Ui::module_system_wnd)
{
    ui->setupUi(this);
    // The editor is tied to the cycle_time member, the same value that process_reply fills and the
    // set button sends.
    bindings.bind(ui->System_Settings_ProcessTime_SpnBx, field_of(cycle_time));
}

module_system_wnd::~module_system_wnd()
{
    delete ui;
}

std::function<void()> save_all_settings_of(device_record* device)
{
    // Only the device pointer is captured and the page is looked up at each call, so a page made
    // later is found too. The device record must outlive the returned function.
    return [device] {
        // A null device, an empty place 0 or a module of another class all give null here, and the
        // call does nothing.
        if (auto* page = device ? dynamic_cast<module_system_wnd*>(device->module_at(0)) : nullptr)
            page->on_System_Settings_Save_Btn_clicked();
    };
}

void module_system_wnd::refresh_view()
{
    QLabel* status = ui->System_Status_Txt;
    switch (state) {
    case STATE_STARTED: status->setText(QStringLiteral("Состояние: нормально запущен")); break;
    case STATE_SETTINGS_DAMAGED: status->setText(QStringLiteral("Состояние: настройки повреждены")); break;
    case STATE_PROGRAMMING: status->setText(QStringLiteral("Состояние: режим программирования")); break;
    default: break;   // a reboot in progress keeps the last text
    }

    bindings.refresh();
}

void module_system_wnd::show_device_info()
{
    // The length is bounded by the field, so a serial number that fills it without a closing zero
    // is still read correctly.
    const int serial_length = int(qstrnlen(reinterpret_cast<const char*>(identity.serial_number),
                                           sizeof(identity.serial_number)));
    const QString serial =
        QString::fromUtf8(reinterpret_cast<const char*>(identity.serial_number), serial_length);

    QString text = device_model_name(identity.device_type);
    text += QStringLiteral("\nСерийный номер: %1\nАппаратная версия: %2\nПрограммная версия: %3\n\n")
                .arg(serial, version_text(identity.hardware_version),
                     version_text(identity.software_version));
    text += QStringLiteral("Модули:\n");

    if (link && link->device) {
        const auto& modules = link->device->modules;
        // The last entry is the discovery object, no device module.
        for (int i = 0; i + 1 < modules.size(); ++i) {
            __ktq_module::CKTQ_module_interface* m = modules[i];
            // The first empty place ends the list; modules after it are not shown.
            if (!m)
                break;
            text += m->get_name();
            // The high byte of the type is the version in tenths: 0x0F02 >> 8 is 15, shown as
            // "1.5". Submodule types are read the same way.
            text += QStringLiteral("  %1\n").arg(version_text(m->get_type() >> 8));
            for (int j = 0; j < m->get_submodule_count(); ++j) {
                text += QStringLiteral("   %1").arg(m->get_submodule_name(uint8_t(j)));
                text += QStringLiteral("  %1\n").arg(version_text(m->get_submodule_type(uint8_t(j)) >> 8));
            }
        }
    }

    ui->System_Info_Txt->clear();
    ui->System_Info_Txt->setPlainText(text);
}

void module_system_wnd::on_System_Reboot_Btn_clicked()
{
    // The reboot is asked for as a state change; its acknowledgement is taken without a message.
    set_state(STATE_REBOOT);
}

void module_system_wnd::on_System_Settings_Save_Btn_clicked()
{
    send_code(CODE_SAVE_TO_DEVICE);
}

void module_system_wnd::on_System_Setting_Load_Btn_clicked()
{
    // Once the device confirms the load, process_reply marks the settings of all its modules as
    // reloaded.
    send_code(CODE_LOAD_FROM_DEVICE);
}

void module_system_wnd::on_System_Settings_PCSave_Btn_clicked()
{
    system_log.append(QStringLiteral("Данная опция будет доступна в следующих версиях программы"),
                      LOG_INFO);
}

void module_system_wnd::on_System_Settings_PCLoad_Btn_clicked()
{
    system_log.append(QStringLiteral("Данная опция будет доступна в следующих версиях программы"),
                      LOG_INFO);
}

void module_system_wnd::on_System_FirmwareUpd_clicked()
{
    // Without the download tool the device would leave normal operation and
    // wait for a download that never comes: nothing is sent, the link stays.
    if (!program_launcher::can_start(QStringLiteral("Flashvint.exe")))
        return;
    // Without the command in the packet the device would stay in normal
    // operation while the download tool waits for it: stop here.
    if (!enter_programming_mode())
        return;
    // Reached only with the command queued; the link is still open at this point.
    program_launcher::start(QStringLiteral("Flashvint.exe"));
    system_log.append(QStringLiteral("Отключение..."), LOG_QUEUED);
    // The next tick sends the command, then closes the link for the download tool.
    link->disconnect_request = 1;
}

void module_system_wnd::on_System_Settings_upd_Btn_clicked()
{
    request_settings();
}

void module_system_wnd::on_System_Settings_set_Btn_clicked()
{
    uint8_t block[2];
    // Low byte first, as process_reply reads it: a cycle time of 300 (0x012C) goes out as 2C 01.
    qToLittleEndian(cycle_time, block);
    write_settings(block, sizeof(block));
}
