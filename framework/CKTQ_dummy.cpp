/*
 * Constructs the placeholder module and submodule, which add to their bases only the name from
 * unknown_name() and empty handlers for replies, polling and refreshing.
 */
#include "framework/CKTQ_dummy.h"
#include "requests/module_requests.h"

namespace __ktq_m_dummy {

CKTQ_dummy::CKTQ_dummy(uint16_t type, link_context* link, uint8_t index, void* user_data)
    : CKTQ_module_base(unknown_name(), type, link, index, user_data)
{
}

} // namespace __ktq_m_dummy

namespace __ktq_sm_dummy {

CKTQ_submodule_dummy::CKTQ_submodule_dummy(uint16_t type, link_context* link, uint8_t index,
                                           void* user_data)
    : CKTQ_submodule_base(unknown_name(), type, link, index, user_data)
{
}

} // namespace __ktq_sm_dummy

