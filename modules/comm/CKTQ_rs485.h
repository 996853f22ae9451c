/*
 * Sets up the communication container named RS-485; like radio, it passes false last and adds no
 * behaviour to the base.
 */
#pragma once
#include "modules/comm/comm_container.h"

namespace __ktq_m_rs485 {

class CKTQ_rs485 : public __ktq_m_comm::CKTQ_comm_container
{
public:
    CKTQ_rs485(uint16_t type, link_context* link, uint8_t index, void* user_data)
        : CKTQ_comm_container(QStringLiteral("RS-485"), type, link, index, user_data, false)
    {
    }
};

} // namespace __ktq_m_rs485
