#pragma once
#include "framework/CKTQ_submodule_base.h"

#include <cstdint>
#include <cstring>

namespace __ktq_m_comm {

// A submodule whose exchange is its settings block: fetched on every second
// poll while it is to come (the poll counter is its class's own, shared by
// every object of that class), taken only at its exact size, and written by
// its page.
template <int Size>
class block_submodule : public __ktq_submodule::CKTQ_submodule_base
{
public:
    static constexpr int settings_size = Size;

    block_submodule(const QString& name, const uint8_t (&defaults)[Size], uint16_t type,
                    link_context* link, uint8_t index, void* user_data, uint32_t& counter)
        : CKTQ_submodule_base(name, type, link, index, user_data), poll_counter(counter)
    {
        settings_fetch.answer_size = Size;
        std::memcpy(settings, defaults, sizeof settings);
    }

    void poll() override { settings_fetch.paced(poll_counter); }
    void process_reply(const record_descriptor& reply) override
    {
        take_settings_reply(reply, settings, Size);
    }

    uint8_t settings[Size];

private:
    uint32_t& poll_counter;
};

} // namespace __ktq_m_comm
