#pragma once
#include "link/packet_buffer.h"
#include <QString>
#include <cstdint>

namespace __ktq_submodule { class CKTQ_submodule_interface; }

namespace __ktq_module {

// What the poll cycle, discovery and the windows know of a module.
class CKTQ_module_interface
{
public:
    virtual ~CKTQ_module_interface() = default;
    virtual uint8_t get_state() = 0;
    virtual uint8_t get_mode() = 0;
    virtual void request_settings() = 0;
    virtual void load_settings_from_nv() = 0;
    virtual void save_settings_to_nv() = 0;
    virtual uint16_t get_type() = 0;
    virtual uint16_t get_submodule_type(uint8_t i) = 0;
    virtual uint8_t get_index() = 0;
    virtual void set_state(uint8_t s) = 0;
    virtual void set_mode(uint8_t m) = 0;
    virtual void write_settings(const uint8_t* data, uint8_t length) = 0;
    virtual void send_command(const record_descriptor& d) = 0;
    virtual void process_reply(const record_descriptor& d) = 0;
    virtual void poll() = 0;
    virtual const QString& get_name() = 0;
    virtual const QString& get_submodule_name(uint8_t i) = 0;
    virtual void refresh_view() = 0;
    virtual void add_submodule(__ktq_submodule::CKTQ_submodule_interface* s) = 0;
    virtual int get_submodule_count() = 0;
    virtual const QString& get_input_function_name(uint8_t i) = 0;
    virtual const QString& get_output_function_name(uint8_t i) = 0;
    // The module's page became the shown one after another page.
    virtual void page_shown() {}
    // One tick, before poll: the waits for acknowledgements that did not come end.
    virtual void step_waits() {}
    // The device may have restarted: what the module fetched counts as not
    // fetched, and a transfer under way has ended.
    virtual void settings_lost() {}
    // The device loaded its stored settings: they count as not fetched; a
    // transfer under way goes on.
    virtual void settings_reloaded() {}
};

} // namespace __ktq_module
