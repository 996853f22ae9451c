#pragma once
#include "framework/CKTQ_module_interface.h"
#include "framework/CKTQ_submodule_interface.h"
#include "framework/module_requests.h"
#include "framework/request_codes.h"
#include "framework/settings_series.h"
#include "link/link_context.h"
#include <QVector>

namespace __ktq_module {

// Everything modules have in common: identity, state and mode as the device
// reports them, the settings fetch, the logged common requests and the
// acknowledgements they wait for.
class CKTQ_module_base : public CKTQ_module_interface, public request_codes, public settings_series
{
public:
    CKTQ_module_base(const QString& name, uint16_t type, link_context* link, uint8_t index,
                     void* user_data);
    // Deletes the placeholder submodules; submodule windows go with the module window.
    ~CKTQ_module_base() override;

    uint8_t get_state() override { return state; }
    uint8_t get_mode() override { return mode; }
    void request_settings() override;
    void load_settings_from_nv() override;
    void save_settings_to_nv() override;
    uint16_t get_type() override { return type; }
    uint16_t get_submodule_type(uint8_t i) override;
    uint8_t get_index() override { return index; }
    void set_state(uint8_t s) override;
    void set_mode(uint8_t m) override;
    void write_settings(const uint8_t* data, uint8_t length) override;
    // write_settings that tells whether the block is on its way.
    bool queue_settings_write(const uint8_t* data, int length);
    void send_command(const record_descriptor& d) override;
    // send_command of the record of this code and data (make_record).
    void send_code(uint8_t code, const void* data = nullptr, int length = 0, int answer = 1)
    {
        send_command(make_record(code, data, length, answer));
    }
    const QString& get_name() override { return name; }
    const QString& get_submodule_name(uint8_t i) override;
    void add_submodule(__ktq_submodule::CKTQ_submodule_interface* s) override;
    int get_submodule_count() override { return submodules.size(); }
    const QString& get_input_function_name(uint8_t i) override;
    const QString& get_output_function_name(uint8_t i) override;

    // Queues a write or command logged with these texts; once queued, its
    // answer is awaited (bounded): an acknowledgement, or the data of a
    // command whose stated answer is longer. True when queued.
    bool queue_command(uint8_t code, const void* data, int length, const char* queued,
                       const char* postponed, int answer = 1);
    // A write of this code is on its way: its acknowledgement will be awaited.
    void expect_ack(uint8_t code) { acks.expect(name, code); }
    // Ends the waits whose acknowledgement did not come; a settings write that
    // ended so fetches the settings again. The same for every submodule.
    void step_waits() override;
    // The device may have restarted: the settings (and the active
    // submodule's) are fetched again.
    void settings_lost() override;
    // A command that reads (its stated answer more than one byte) has its
    // answer once any reply of its code has been handed over; also in the
    // active submodule, which the module passed it to.
    void reply_taken(const record_descriptor& reply) override;

    void apply_state(uint8_t s);
    void apply_mode(uint8_t m);
    // An acknowledgement (exactly one byte) is taken only while a write or
    // command of its code waits for it; then the accepted or refused text is
    // logged. A copy, a late answer or a malformed one logs nothing.
    bool check_ack(const record_descriptor& reply, const QString& accepted, const QString& refused);
    // The module's page is shown after another page: a fetch that gave up
    // starts again, here and in the active submodule.
    void page_shown() override;
    // Codes 3 and 4: the state (exactly one byte) and its acknowledgement;
    // true when the reply was one of those.
    bool take_state_reply(const record_descriptor& reply);
    // Codes 5 and 6: the mode (exactly one byte) and its acknowledgement.
    bool take_mode_reply(const record_descriptor& reply);
    // Codes 3 to 6 and 8 as most modules take them; true when the reply was one of those.
    bool take_common_reply(const record_descriptor& reply);
    void log_message(const QString& text, uint32_t level);

    // The active submodule, or null when mode selects none.
    __ktq_submodule::CKTQ_submodule_interface* active_submodule() const;

    uint8_t state = 1;
    uint8_t mode = 0;
    uint16_t type;
    uint8_t index;
    uint8_t mode_known = 0;
    awaited_acks acks;
    link_context* link;
    void* user_data;
    QString name;
    QVector<__ktq_submodule::CKTQ_submodule_interface*> submodules;   // not owned
    // What the device's input and output functions of this module are called.
    function_names input_functions;
    function_names output_functions;
};

} // namespace __ktq_module
