#include "modules/system/CKTQ_system.h"
#include "framework/device_record.h"
#include "framework/system_log.h"

#include <QtEndian>

namespace __ktq_m_system {

uint32_t CKTQ_system::settings_poll_ticks = 0;

CKTQ_system::CKTQ_system(uint16_t type, link_context* link, uint8_t index,
                         const device_identity& id, void* user_data)
    : CKTQ_module_base(QStringLiteral("Системный"), type, link, index, user_data), identity(id)
{
    static const QString input_names[] = {QStringLiteral("Запись в буфер")};
    static const QString output_names[] = {QStringLiteral("Переполнение буфера")};
    input_functions = input_names;
    output_functions = output_names;
    settings_fetch.answer_size = 2;   // the cycle time
    // The state request is the device's reboot: a rebooting device may well
    // never answer, so its wait ends quietly.
    state_wait.quiet = true;
}

void CKTQ_system::process_reply(const record_descriptor& reply)
{
    switch (reply.code) {
    case CODE_STATE:
        // The state byte as it is: 2 and 3 mean more than "off" here.
        if (reply.length == 1 && reply.data)
            state = reply.data[0];
        break;
    case CODE_SET_STATE:
        // The reboot's acknowledgement ends its wait and says nothing.
        take_ack(reply);
        break;
    case CODE_SETTINGS:
        // Only the answer a fetch waits for: a copy would overwrite what the
        // operator is editing.
        if (settings_fetch.answer_fits(reply, 2)) {
            settings_fetch.arrived();
            cycle_time = qFromLittleEndian<uint16_t>(reply.data);
            log_message(QStringLiteral("настройки обновлены"), LOG_SUCCESS);
        }
        break;
    case CODE_WRITE_SETTINGS:
        check_ack(reply, QStringLiteral("настройки установлены"),
                  QStringLiteral("в изменении настроек отказано"));
        break;
    case CODE_SAVE_TO_DEVICE:
        check_ack(reply, QStringLiteral("настройки успешно сохранены в память устройства"),
                  QStringLiteral("сохранение настроек в память устройства не удалось"));
        break;
    case CODE_LOAD_FROM_DEVICE:
        // Every module now holds what the device had stored: no settings
        // fetched before count; what is under way goes on.
        if (check_ack(reply, QStringLiteral("настройки успешно загружены из памяти устройства"),
                      QStringLiteral("загрузка настроек из памяти устройства не удалась"))
            && link && link->device)
            link->device->settings_reloaded_all();
        break;
    default:
        break;
    }
}

void CKTQ_system::poll()
{
    settings_fetch.paced(settings_poll_ticks);
}

bool CKTQ_system::enter_programming_mode()
{
    static const char postponed[] = "запрос выполнения команды отложен, т.к. буфер связи переполнен";
    uint8_t guard[2];
    qToLittleEndian(PROGRAMMING_MODE_GUARD, guard);
    // No answer is awaited: the link closes right after the packet that
    // carries it. Should it be carried and never go, because the link closes
    // first, the carry logs it as postponed.
    if (!ask(CODE_PROGRAMMING_MODE, guard, 2, 1, request_kind::command, postponed)) {
        log_message(QString::fromUtf8(postponed), LOG_FAILURE);
        return false;
    }
    system_log.append(QStringLiteral("Перевод устройства в режим программирования"), LOG_INFO);
    return true;
}

} // namespace __ktq_m_system
