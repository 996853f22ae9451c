#pragma once
#include "framework/CKTQ_module_interface.h"
#include "framework/CKTQ_submodule_interface.h"
#include "requests/module_requests.h"
#include "requests/request_codes.h"
#include "requests/request_owner.h"
#include "link/link_context.h"
#include <QVector>

namespace __ktq_module {

// Everything modules have in common: the requests (request_owner), state and
// mode as the device reports them, the submodules and the common requests.
class CKTQ_module_base : public CKTQ_module_interface, public request_codes, public request_owner
{
public:
    CKTQ_module_base(const QString& name, uint16_t type, link_context* link, uint8_t index,
                     void* user_data, const settings_config& settings = settings_config());
    // Deletes the placeholder submodules; submodule windows go with the module window.
    ~CKTQ_module_base() override;

    uint8_t get_state() override { return state; }
    uint8_t get_mode() override { return mode; }
    void request_settings() override { settings_fetch.start_series(); }
    void load_settings_from_nv() override;
    void save_settings_to_nv() override;
    uint16_t get_type() override { return type; }
    uint16_t get_submodule_type(uint8_t i) override;
    uint8_t get_index() override { return index; }
    void set_state(uint8_t s) override;
    void set_mode(uint8_t m) override;
    void write_settings(const uint8_t* data, uint8_t length) override { queue_settings_write(data, length); }
    void send_command(const record_descriptor& d) override { queue_record(d); }
    const QString& get_name() override { return name; }
    const QString& get_submodule_name(uint8_t i) override;
    void add_submodule(__ktq_submodule::CKTQ_submodule_interface* s) override;
    int get_submodule_count() override { return submodules.size(); }
    const QString& get_input_function_name(uint8_t i) override { return input_functions[i]; }
    const QString& get_output_function_name(uint8_t i) override { return output_functions[i]; }

    // How the state request waits for its answer (set at construction).
    ack_wait state_wait;

    // The waits of the module, then of every submodule.
    void step_waits() override;
    // The device may have restarted: the settings (and the active
    // submodule's) are fetched again.
    void settings_lost() override;
    // The stored settings were loaded: the settings (and the active
    // submodule's) are fetched again; nothing else changes.
    void settings_reloaded() override;

    void apply_state(uint8_t s);
    void apply_mode(uint8_t m);
    // The module's page is shown after another page: a fetch that gave up
    // starts again, here and in the active submodule.
    void page_shown() override;
    // Codes 3 and 4: the state (exactly one byte) and its acknowledgement;
    // true when the reply was one of those.
    bool take_state_reply(const record_descriptor& reply);
    // Codes 5 and 6: the mode (exactly one byte) and its acknowledgement.
    bool take_mode_reply(const record_descriptor& reply);
    // Code 8: the settings write's acknowledgement.
    bool take_write_reply(const record_descriptor& reply);
    // Codes 3 to 6 and 8 as most modules take them; true when the reply was one of those.
    bool take_common_reply(const record_descriptor& reply);

    // The active submodule, or null when mode selects none.
    __ktq_submodule::CKTQ_submodule_interface* active_submodule() const;

    uint8_t state = 1;
    uint8_t mode = 0;
    uint8_t mode_known = 0;
    QVector<__ktq_submodule::CKTQ_submodule_interface*> submodules;   // not owned
    // What the device's input and output functions of this module are called.
    function_names input_functions;
    function_names output_functions;

private:
    // A one-byte value of value_code goes to take (exactly one byte, or
    // nothing); a reply of write_code is its write's acknowledgement. True
    // when the reply was either.
    bool take_value_or_ack(const record_descriptor& reply, uint8_t value_code,
                           void (CKTQ_module_base::*take)(uint8_t), uint8_t write_code, const char* accepted,
                           const char* refused);
};

} // namespace __ktq_module
