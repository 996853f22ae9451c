#pragma once
#include "framework/CKTQ_submodule_interface.h"
#include "framework/module_requests.h"
#include "link/link_context.h"

namespace __ktq_submodule {

class CKTQ_submodule_base : public CKTQ_submodule_interface
{
public:
    // index is the PARENT module's index: a submodule's records are addressed to it.
    CKTQ_submodule_base(const QString& name, uint16_t type, link_context* link, uint8_t index,
                        void* user_data);
    ~CKTQ_submodule_base() override = default;

    void request_settings() override;
    uint16_t get_type() override { return type; }
    void write_settings(const uint8_t* data, uint8_t length) override;
    void send_command(const record_descriptor& d) override;
    // send_command of the record of this code and data (make_record).
    void send_code(uint8_t code, const void* data = nullptr, int length = 0, int answer = 1)
    {
        send_command(make_record(code, data, length, answer));
    }
    const QString& get_name() override { return name; }
    void activate() override
    {
        settings_needed = 1;
        settings_fetch.stop();
        acks.clear();
    }
    void deactivate() override
    {
        settings_needed = 0;
        settings_fetch.stop();
    }
    // A fetch that gave up starts again when the page is shown again.
    void page_shown() override { settings_fetch.restart_if_given_up(); }

    void log_message(const QString& text, uint32_t level);
    // Code 10 is logged only while a settings write waits for it; any other code as it comes.
    void check_ack(const record_descriptor& reply, const QString& accepted, const QString& refused);
    void expect_ack(uint8_t code) { acks.expect(link, code); }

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
    bool settings_wanted() const
    {
        return settings_needed && !settings_fetch.given_up();
    }
    bool settings_given_up() const { return settings_fetch.given_up(); }
    // "Обновить" on a page whose block is known: its fetch is asked again on
    // every second poll of its own until answered or given up, and leaves the
    // shared counter alone. True when the block is known.
    bool refresh_settings_step();
    // As the module base's: logged once per series, given up with "не удалось
    // получить параметры подмодуля" after settings_retry_limit tries.
    void retry_settings();
    bool settings_awaited() const { return settings_needed || settings_fetch.expecting(); }
    void settings_arrived();
    void send_settings_request(bool logged);
    // A code-9 reply of exactly the block's size replaces the block; any other
    // length changes nothing. False when the reply was not taken.
    bool take_settings_block(const record_descriptor& reply, uint8_t* block, int size);
    // Codes 9 and 10 as most submodules take them; true when the reply was one of those.
    bool take_settings_reply(const record_descriptor& reply, uint8_t* block, int size);

    uint16_t type;
    uint8_t index;
    uint8_t settings_needed = 1;
    int settings_answer = largest_block;
    bounded_request settings_fetch{"не удалось получить параметры подмодуля", bounded_request::every_step()};
    awaited_acks acks;
    bool refresh_turn = false;
    link_context* link;
    void* user_data;
    QString name;
};

} // namespace __ktq_submodule
