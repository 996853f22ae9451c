/*
 * Sets up the communication container named "Радио", with false as the base's last argument; all
 * behaviour comes from the base.
 */
#pragma once
#include "modules/comm/comm_container.h"

namespace __ktq_m_radio {

class CKTQ_radio : public __ktq_m_comm::CKTQ_comm_container
{
public:
    CKTQ_radio(uint16_t type, link_context* link, uint8_t index, void* user_data)
        : CKTQ_comm_container(QStringLiteral("Радио"), type, link, index, user_data, false)
    {
    }
};

} // namespace __ktq_m_radio
