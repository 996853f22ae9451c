#pragma once
#include "framework/CKTQ_module_base.h"

namespace __ktq_m_comm {

// What the RS-485, radio and Ethernet modules share: state, mode and
// settings acknowledgements of their own, every other record to the active
// submodule, and polls only for the active submodule of a switched-on module.
class CKTQ_comm_container : public __ktq_module::CKTQ_module_base
{
public:

    // ethernet_rules: code 3 takes the first byte of any non-empty reply and
    // code 8 goes to the submodule like the rest.
    CKTQ_comm_container(const QString& name, uint16_t type, link_context* link, uint8_t index,
                        void* user_data, bool ethernet_rules);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;

private:
    bool ethernet_rules;
};

} // namespace __ktq_m_comm
