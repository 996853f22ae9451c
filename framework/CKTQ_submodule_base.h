#pragma once
#include "framework/CKTQ_submodule_interface.h"
#include "framework/module_requests.h"
#include "framework/request_codes.h"
#include "framework/settings_series.h"
#include "link/link_context.h"

namespace __ktq_submodule {

class CKTQ_submodule_base : public CKTQ_submodule_interface, public request_codes, public settings_series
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
    // As the module base's: taken and logged only while a write or command of
    // its code waits for it.
    bool check_ack(const record_descriptor& reply, const QString& accepted, const QString& refused);
    // As the module base's.
    bool queue_command(uint8_t code, const void* data, int length, const char* queued,
                       const char* postponed, int answer = 1);
    void expect_ack(uint8_t code) { acks.expect(name, code); }
    // A settings write that was never acknowledged fetches the settings again.
    void step_waits() override;
    void settings_lost() override { settings_unknown(); }
    void reply_taken(const record_descriptor& reply) override { acks.reply_came(reply.code); }

    // Codes 9 and 10 as most submodules take them; true when the reply was one of those.
    bool take_settings_reply(const record_descriptor& reply, uint8_t* block, int size);

    uint16_t type;
    uint8_t index;
    awaited_acks acks;
    link_context* link;
    void* user_data;
    QString name;
};

} // namespace __ktq_submodule
