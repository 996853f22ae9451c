#pragma once
#include "framework/CKTQ_submodule_interface.h"
#include "requests/module_requests.h"
#include "requests/request_codes.h"
#include "requests/request_owner.h"
#include "link/link_context.h"

namespace __ktq_submodule {

// A submodule's requests are its owner's (request_owner); what is its own is
// that its records carry its parent's index and its block is codes 9 and 10.
class CKTQ_submodule_base : public CKTQ_submodule_interface, public request_codes, public request_owner
{
public:
    // index is the PARENT module's index: a submodule's records are addressed to it.
    CKTQ_submodule_base(const QString& name, uint16_t type, link_context* link, uint8_t index,
                        void* user_data, const settings_config& settings = settings_config());
    ~CKTQ_submodule_base() override = default;

    void request_settings() override { settings_fetch.start_series(); }
    uint16_t get_type() override { return type; }
    void write_settings(const uint8_t* data, uint8_t length) override { queue_settings_write(data, length); }
    void send_command(const record_descriptor& d) override { queue_record(d); }
    const QString& get_name() override { return name; }
    void activate() override;
    void deactivate() override;
    // A fetch that gave up starts again when the page is shown again.
    void page_shown() override { settings_fetch.restart_given_up(); }
    void step_waits(bool selected) override { step_acks(selected); }
    void settings_lost() override { settings_fetch.unknown(); }
    void settings_reloaded() override { settings_fetch.unknown(); }

    // Codes 9 and 10 as most submodules take them; true when the reply was one of those.
    bool take_settings_reply(const record_descriptor& reply, uint8_t* block, int size);
};

} // namespace __ktq_submodule
