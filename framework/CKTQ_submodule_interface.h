#pragma once
#include "link/packet_buffer.h"
#include <QString>
#include <cstdint>

namespace __ktq_submodule {

// A selectable way a container module works; its records carry the parent's index.
class CKTQ_submodule_interface
{
public:
    virtual ~CKTQ_submodule_interface() = default;
    virtual void request_settings() = 0;
    virtual uint16_t get_type() = 0;
    virtual void write_settings(const uint8_t* data, uint8_t length) = 0;
    virtual void send_command(const record_descriptor& d) = 0;
    virtual void process_reply(const record_descriptor& d) = 0;
    virtual void poll() = 0;
    virtual const QString& get_name() = 0;
    virtual void refresh_view() = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    // Its module's page became the shown one after another page.
    virtual void page_shown() {}
    // One tick: the waits for acknowledgements that did not come end.
    // selected: its module's mode is this submodule, so a block written
    // again still reaches it (the device addresses the current mode's).
    virtual void step_waits(bool selected) { (void)selected; }
    // The device may have restarted: the settings count as not fetched.
    virtual void settings_lost() {}
    // The device loaded its stored settings: they count as not fetched.
    virtual void settings_reloaded() {}
};

} // namespace __ktq_submodule
