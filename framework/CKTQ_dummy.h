#pragma once
#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_submodule_base.h"

namespace __ktq_m_dummy {

// Stands in for a module of a kind the tool does not know: takes part in the
// list and the poll cycle, has no page, does nothing.
class CKTQ_dummy : public __ktq_module::CKTQ_module_base
{
public:
    CKTQ_dummy(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor&) override {}
    void poll() override {}
    void refresh_view() override {}
};

} // namespace __ktq_m_dummy

namespace __ktq_sm_dummy {

class CKTQ_submodule_dummy : public __ktq_submodule::CKTQ_submodule_base
{
public:
    CKTQ_submodule_dummy(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor&) override {}
    void poll() override {}
    void refresh_view() override {}
};

} // namespace __ktq_sm_dummy
