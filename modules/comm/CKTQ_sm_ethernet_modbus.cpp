/*
 * Keeps the settings block and error counters of Modbus over Ethernet in two framings. A poll runs
 * the settings block's own polling, then the error counter read the operator asked for; a reply is
 * tried as a settings record first and sorted by code after that. The TCP framing puts a second
 * counter on top of both paths and leaves the rest to the shared class.
 */
#include "modules/comm/CKTQ_sm_ethernet_modbus.h"
#include "framework/system_log.h"

#include <QtEndian>

namespace __ktq_sm_ethernet_modbus {

namespace {
// Modbus address 247, every address and the MAC 0, port 90, no relay.
const uint8_t default_settings[CKTQ_sm_ethernet_modbus::settings_size] = {
    247, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 90, 0, 0};
} // namespace

// The counter goes on by reference, so the base works on the framing's own static and not on a
// copy.
CKTQ_sm_ethernet_modbus::CKTQ_sm_ethernet_modbus(const QString& n, uint16_t t, link_context* l,
                                                 uint8_t i, void* ud, uint32_t& counter)
    : block_submodule(n, default_settings, t, l, i, ud, counter)
{
}

void CKTQ_sm_ethernet_modbus::poll()
{
    block_submodule::poll();
    error_read.poll(*this);
}

void CKTQ_sm_ethernet_modbus::process_reply(const record_descriptor& r)
{
    // A settings record ends here; the switch below sees only the other codes.
    if (take_settings_reply(r, settings, settings_size))
        return;
    switch (r.code) {
    case CODE_ERROR_COUNTER:
        // Only the answer of a read the page asked for and still waits for.
        if (error_read.take(r) == operator_read::answer::value) {
            // Low byte first: 10 27 00 00 in hex gives 10000.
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

void CKTQ_sm_ethernet_modbus_tcp::poll()
{
    // Without this call the TCP framing would poll neither its settings nor the error counter.
    CKTQ_sm_ethernet_modbus::poll();
    global_read.poll(*this);
}

void CKTQ_sm_ethernet_modbus_tcp::process_reply(const record_descriptor& r)
{
    // Only the global counter's code is handled here; settings records, resets and the error
    // counter must reach the base.
    if (r.code != CODE_GLOBAL_ERRORS) {
        CKTQ_sm_ethernet_modbus::process_reply(r);
        return;
    }
    if (global_read.take(r) == operator_read::answer::value) {
        // Two bytes, low first, unlike the four of the error counter: 2C 01 in hex gives 300.
        FailCntr = qFromLittleEndian<quint16>(r.data);
        log_message(QStringLiteral("счетчик глобальных проблем обновлен"), LOG_SUCCESS);
    }
}

} // namespace __ktq_sm_ethernet_modbus_tcp
