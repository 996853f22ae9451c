#include "modules/comm/CKTQ_sm_ethernet_modbus.h"
#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_sm_ethernet_modbus {

CKTQ_sm_ethernet_modbus::CKTQ_sm_ethernet_modbus(const QString& n, uint16_t t, link_context* l,
                                                 uint8_t i, void* ud, uint32_t& counter)
    : CKTQ_submodule_base(n, t, l, i, ud), poll_counter(counter)
{
    settings_answer = settings_size;
    std::memset(settings, 0, sizeof settings);
    settings[OFF_MODBUS_ADDRESS] = 247;
    qToLittleEndian<quint16>(90, settings + OFF_PORT);
}

void CKTQ_sm_ethernet_modbus::poll()
{
    fetch_settings_paced(poll_counter);
}

void CKTQ_sm_ethernet_modbus::process_reply(const record_descriptor& r)
{
    if (take_settings_reply(r, settings, settings_size))
        return;
    switch (r.code) {
    case CODE_ERROR_COUNTER:
        if (r.length == 4) {
            ErrCntr = qFromLittleEndian<quint32>(r.data);
            log_message(QStringLiteral("значение счетчика ошибок обновлено"), LOG_SUCCESS);
        }
        break;
    case CODE_RESET_ERRORS:
        check_ack(r, QStringLiteral("счетчик ошибок сброшен"),
                  QStringLiteral("в сбросе счетчика ошибок отказано"));
        break;
    default:
        break;
    }
}

} // namespace __ktq_sm_ethernet_modbus

namespace __ktq_sm_ethernet_modbus_rtu {

uint32_t CKTQ_sm_ethernet_modbus_rtu::settings_poll_counter = 0;

CKTQ_sm_ethernet_modbus_rtu::CKTQ_sm_ethernet_modbus_rtu(uint16_t t, link_context* l, uint8_t i,
                                                         void* ud)
    : CKTQ_sm_ethernet_modbus(QStringLiteral("Modbus RTU over TCP/IP"), t, l, i, ud,
                              settings_poll_counter)
{
}

} // namespace __ktq_sm_ethernet_modbus_rtu

namespace __ktq_sm_ethernet_modbus_tcp {

uint32_t CKTQ_sm_ethernet_modbus_tcp::settings_poll_counter = 0;

CKTQ_sm_ethernet_modbus_tcp::CKTQ_sm_ethernet_modbus_tcp(uint16_t t, link_context* l, uint8_t i,
                                                         void* ud)
    : CKTQ_sm_ethernet_modbus(QStringLiteral("Modbus TCP/IP"), t, l, i, ud, settings_poll_counter)
{
}

void CKTQ_sm_ethernet_modbus_tcp::process_reply(const record_descriptor& r)
{
    if (r.code != CODE_GLOBAL_ERRORS) {
        CKTQ_sm_ethernet_modbus::process_reply(r);
        return;
    }
    if (r.length == 2) {
        FailCntr = qFromLittleEndian<quint16>(r.data);
        log_message(QStringLiteral("счетчик глобальных проблем обновлен"), LOG_SUCCESS);
    }
}

} // namespace __ktq_sm_ethernet_modbus_tcp
