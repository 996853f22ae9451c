#pragma once
#include "modules/comm/block_submodule.h"
#include "requests/operator_read.h"

#include <cstdint>

namespace __ktq_sm_ethernet_modbus {

// What both Modbus framings of the Ethernet port share: the port's 22-byte
// settings block and its error counter. Each framing keeps its own class-wide
// poll counter.
class CKTQ_sm_ethernet_modbus : public __ktq_m_comm::block_submodule<22>
{
public:
    static constexpr uint8_t CODE_ERROR_COUNTER = 60;
    static constexpr uint8_t CODE_RESET_ERRORS = 61;

    static constexpr int OFF_MODBUS_ADDRESS = 0, OFF_GATEWAY_IP = 1, OFF_SUBNET_MASK = 5,
                         OFF_MAC = 9, OFF_DEVICE_IP = 15, OFF_PORT = 19, OFF_RETRANSMIT = 21;

    CKTQ_sm_ethernet_modbus(const QString& name, uint16_t type, link_context* link, uint8_t index,
                            void* user_data, uint32_t& poll_counter);

    void poll() override;
    void process_reply(const record_descriptor& reply) override;

    uint32_t ErrCntr = 0;
    // The error counter's "Обновить".
    operator_read error_read{clock_of(link), CODE_ERROR_COUNTER, 4};
};

} // namespace __ktq_sm_ethernet_modbus

namespace __ktq_sm_ethernet_modbus_rtu {

// Modbus RTU frames carried over TCP.
class CKTQ_sm_ethernet_modbus_rtu : public __ktq_sm_ethernet_modbus::CKTQ_sm_ethernet_modbus
{
public:
    CKTQ_sm_ethernet_modbus_rtu(uint16_t type, link_context* link, uint8_t index, void* user_data);
    static uint32_t settings_poll_counter;
};

} // namespace __ktq_sm_ethernet_modbus_rtu

namespace __ktq_sm_ethernet_modbus_tcp {

// The Modbus TCP framing; the device also counts global errors for it.
class CKTQ_sm_ethernet_modbus_tcp : public __ktq_sm_ethernet_modbus::CKTQ_sm_ethernet_modbus
{
public:
    static constexpr uint8_t CODE_GLOBAL_ERRORS = 63;

    CKTQ_sm_ethernet_modbus_tcp(uint16_t type, link_context* link, uint8_t index, void* user_data);
    void poll() override;
    void process_reply(const record_descriptor& reply) override;

    uint16_t FailCntr = 0;
    // The global error counter's "Обновить".
    operator_read global_read{clock_of(link), CODE_GLOBAL_ERRORS, 2};
    static uint32_t settings_poll_counter;
};

} // namespace __ktq_sm_ethernet_modbus_tcp
