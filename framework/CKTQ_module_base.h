#pragma once
#include "framework/CKTQ_module_interface.h"
#include "framework/CKTQ_submodule_interface.h"
#include "framework/module_requests.h"
#include "link/link_context.h"
#include <QVector>

namespace __ktq_module {

// Everything modules have in common: identity, state and mode as the device
// reports them, the logged common requests and the acknowledgement check.
class CKTQ_module_base : public CKTQ_module_interface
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

    void apply_state(uint8_t s);
    void apply_mode(uint8_t m);
    // An acknowledgement is logged only while a write of its code waits for it
    // (codes 4, 6 and 8: the base's own writes); any other code as it comes.
    bool check_ack(const record_descriptor& reply, const QString& accepted, const QString& refused);
    // A write of this code is on its way: its acknowledgement will be taken.
    void expect_ack(uint8_t code) { acks.expect(link, code); }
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
    // A code-7 reply of exactly the block's size replaces the block; any other
    // length changes nothing. False when the reply was not taken.
    bool take_settings_block(const record_descriptor& reply, uint8_t* block, int size);
    // A pending fetch goes out on every second poll; all objects of a class share
    // the counter. A fetch that has given up no longer moves it, or a sibling
    // would see the same parity on every poll and never send.
    template <class Counter>
    void fetch_settings_paced(Counter& counter)
    {
        if (refresh_settings_step() || !settings_wanted())
            return;
        if (counter % 2 != 0)
            retry_settings();
        ++counter;
    }
    // The block is still to come and the fetch has not given up.
    bool settings_wanted() const
    {
        return settings_needed && !settings_fetch.given_up();
    }
    // The fetch's tries reached settings_retry_limit: nothing is asked until a
    // new series starts.
    bool settings_given_up() const { return settings_fetch.given_up(); }
    // "Обновить" on a page whose block is known: its fetch is asked again on
    // every second poll of its own until answered or given up, and leaves the
    // shared counter alone. True when the block is known.
    bool refresh_settings_step();
    // One more try of a settings fetch that polls until answered: logged once
    // per series, and given up with "не удалось получить параметры модуля"
    // after settings_retry_limit tries. The series starts again with a
    // switch-on, an answer, the operator's request_settings() or the page
    // shown again.
    void retry_settings();
    // A settings answer may be taken: the block is still needed, or a fetch of
    // it is on its way. A copy that comes when neither holds changes nothing.
    bool settings_awaited() const { return settings_needed || settings_fetch.expecting(); }
    // The block a fetch waited for was taken.
    void settings_arrived();
    void send_settings_request(bool logged);
    void log_message(const QString& text, uint32_t level);

    // The active submodule, or null when mode selects none.
    __ktq_submodule::CKTQ_submodule_interface* active_submodule() const;

    uint8_t state = 1;
    uint8_t mode = 0;
    uint16_t type;
    uint8_t index;
    uint8_t settings_needed = 1;
    uint8_t mode_known = 0;
    // The most a settings answer can take: the block's size where the module
    // knows it, else the largest block that travels.
    int settings_answer = largest_block;
    bounded_request settings_fetch{"не удалось получить параметры модуля", bounded_request::every_step()};
    awaited_acks acks;
    bool refresh_turn = false;
    link_context* link;
    void* user_data;
    QString name;
    QVector<__ktq_submodule::CKTQ_submodule_interface*> submodules;   // not owned
};

} // namespace __ktq_module
