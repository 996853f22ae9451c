/*
 * Sets up the communication container named Ethernet; it alone passes true as the base's last
 * argument, radio and RS-485 false.
 */
#pragma once
#include "modules/comm/comm_container.h"

namespace __ktq_m_ethernet {

class CKTQ_ethernet : public __ktq_m_comm::CKTQ_comm_container
{
public:
    CKTQ_ethernet(uint16_t type, link_context* link, uint8_t index, void* user_data)
        : CKTQ_comm_container(QStringLiteral("Ethernet"), type, link, index, user_data, true)
    {
    }
};

} // namespace __ktq_m_ethernet
