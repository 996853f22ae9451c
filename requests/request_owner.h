#pragma once
#include "requests/awaited_acks.h"
#include "requests/request_target.h"
#include "requests/settings_series.h"
#include <QString>
#include <cstdint>

// What a module and a submodule share of their requests: the target they are
// addressed by, the settings series, the logged writes and commands and the
// acknowledgements they wait for. Each base keeps only what differs.
class request_owner : public request_target
{
public:
    enum class ack_outcome { none, accepted, refused };

    request_owner(const settings_kind& kind, const QString& name, uint16_t type, link_context* link,
                  uint8_t index, void* user_data, const settings_config& settings = settings_config());
    virtual ~request_owner();

    // A request that logs nothing (live values, the steps of a transfer);
    // answer: the most data bytes its answer can take. False when it did not
    // fit this tick nor the next. postponed: what it logs under the owner's
    // name should it be carried and never go (a literal; null: nothing).
    bool ask(uint8_t code, const void* data, int length, int answer,
             request_kind kind = request_kind::command, const char* postponed = nullptr);
    // The owner's page is the one shown (a submodule's: its module's).
    bool page_is_shown() const;

    // Queues a write or command logged with these texts; once queued, its
    // answer is awaited as `how` says (a settings write of the owner's kind
    // fetches the settings again when lost). answer: the most data bytes its
    // answer can take. True when queued.
    bool queue_command(uint8_t code, const void* data, int length, const char* queued,
                       const char* postponed, int answer = 1, ack_wait how = ack_wait());
    // The operator's command of this record, logged as a command.
    bool queue_record(const record_descriptor& d);
    // send_command of the record of this code and data (make_record).
    void send_code(uint8_t code, const void* data = nullptr, int length = 0, int answer = 1)
    {
        queue_record(make_record(code, data, length, answer));
    }
    // The block's write (code 8 or 10); true when it is on its way.
    bool queue_settings_write(const uint8_t* data, int length, const ack_wait& how = ack_wait());
    // A write of this code is on its way: its acknowledgement will be awaited.
    void expect_ack(uint8_t code, const ack_wait& how = ack_wait()) { acks.expect(name, code, how); }

    // An acknowledgement (exactly one byte) is taken only while a write or
    // command of its code waits for it: how it ended, nothing logged. A copy,
    // a late answer or a malformed one is none.
    ack_outcome take_ack(const record_descriptor& reply);
    // The answer of a command whose answer the device does not fill: of any
    // length, it ends the oldest wait of its code, nothing logged. True when
    // one waited (a copy or a late one is not taken).
    bool take_any_answer(const record_descriptor& reply) { return acks.take(reply.code); }
    // take_ack, and then the accepted or refused text is logged.
    ack_outcome answer_ack(const record_descriptor& reply, const QString& accepted, const QString& refused);
    // answer_ack, true when accepted; a refused settings write of the owner's
    // kind fetches the settings, so the page shows what the device kept.
    bool check_ack(const record_descriptor& reply, const QString& accepted, const QString& refused);
    void log_message(const QString& text, uint32_t level);

    // One tick: the waits whose answer did not come end with their failure
    // text; one that leaves the settings unknown fetches them again.
    // may_write_again: a lost block may go again (a submodule's only while
    // its module's mode still selects it); else its loss ends its wait.
    void step_acks(bool may_write_again = true);
    // A write or command of this code waited for its answer in vain (its
    // failure text is logged already).
    virtual void write_lost(uint8_t) {}
    // Nothing is asked nor waited for any more, nothing logged: the owner as
    // made, with its settings to fetch (a device built once and reused).
    void reset_requests();
    // The waits of this code no longer belong to what sent them: one lost
    // ends with "нет ответа на запрос".
    void release_acks(uint8_t code) { acks.release(code); }
    // A write or command of this code waits for its answer.
    bool acks_waiting(uint8_t code) const { return acks.waiting(code); }

protected:
    // The bases' own: a reply of code `code` is acknowledged with these texts
    // (check_ack); true when the reply was of that code.
    bool answer_write(const record_descriptor& reply, uint8_t code, const char* accepted, const char* refused);

public:
    // The settings fetch, addressed through this owner.
    settings_series settings_fetch;

private:
    // A transfer leaves its writes here, and takes their answers back.
    friend class item_transfer;
    awaited_acks acks;
};
