/*
 * Sends one owner's requests and pairs its writes and commands with their acknowledgements.
 * Queuing a command registers a wait in acks; a reply is matched against those waits, and its
 * outcome is logged and acted on. step_acks() has to run on every tick to end or resend the waits
 * that got no answer. A refused settings write handled by check_ack(), or a lost one, marks the
 * settings unknown so that they are fetched again.
 */
#include "requests/request_owner.h"
#include "link/link_clock.h"
#include "requests/module_requests.h"
#include "framework/device_record.h"
#include "framework/system_log.h"

// The request_target base is built before the members, so settings_fetch can keep *this as its
// target and read the link from it during construction.
request_owner::request_owner(const settings_kind& kind, const QString& n, uint16_t t, link_context* l,
                             uint8_t i, void* ud, const settings_config& settings)
    : request_target(n, t, l, i, ud), settings_fetch(kind, *this, settings), acks(clock_of(l))
{
}

bool request_owner::ask(uint8_t code, const void* data, int length, int answer, request_kind kind,
                        const char* postponed)
{
    // Neither path logs at this point; the second only hands the link the name and text for a
    // request that is carried and never goes.
    if (!postponed)
        return queue_quiet(link, index, code, data, length, answer, kind);
    return link && link->request(index, code, data, length, answer, kind, {name, postponed});
}

bool request_owner::page_is_shown() const
{
    return link && link->device && link->device->current_module == index;
}

request_owner::~request_owner() = default;

// The wait is registered only after the queue took the request, or it would time out for something
// never sent. It gets its own copy of the data, empty for null data, so a resend does not depend
// on the caller's buffer.
bool request_owner::queue_command(uint8_t code, const void* data, int length, const char* queued,
                                  const char* postponed, int answer, ack_wait how)
{
    if (!queue_logged(link, index, code, data, length, name, queued, postponed, answer))
        return false;
    // A settings block is whole: a lost acknowledgement sends it again.
    if (code == settings_fetch.kind().write_code) {
        how.settings = true;
        // Replaces the caller's value: one first send plus the default 4 lost_asks gives 5.
        how.sends = 1 + request_rules().lost_asks;
    }
    // It went into this packet or, carried, the next one.
    acks.expect(name, code, how, clock_of(link).last_queued(), nullptr, 0,
                QByteArray(static_cast<const char*>(data), data ? length : 0));
    return true;
}

bool request_owner::queue_record(const record_descriptor& d)
{
    return queue_command(d.code, d.data, d.length, "запрос выполнения команды...",
                         "запрос выполнения команды отложен, т.к. буфер связи переполнен", d.answer);
}

bool request_owner::queue_settings_write(const uint8_t* data, int length, const ack_wait& how)
{
    const settings_kind& k = settings_fetch.kind();
    return queue_command(k.write_code, data, length, k.write_queued, k.write_postponed, 1, how);
}

request_owner::ack_outcome request_owner::take_ack(const record_descriptor& reply)
{
    // The shape is checked before acks.take(), so a malformed reply leaves the wait in place.
    if (!is_ack(reply) || !acks.take(reply.code))
        return ack_outcome::none;
    // Any byte other than ACK_ACCEPTED counts as a refusal.
    return reply.data[0] == ACK_ACCEPTED ? ack_outcome::accepted : ack_outcome::refused;
}

request_owner::ack_outcome request_owner::answer_ack(const record_descriptor& reply, const QString& accepted,
                                                     const QString& refused)
{
    const ack_outcome outcome = take_ack(reply);
    if (outcome != ack_outcome::none)
        log_named(name, outcome == ack_outcome::accepted ? accepted : refused,
                  outcome == ack_outcome::accepted ? LOG_SUCCESS : LOG_FAILURE);
    return outcome;
}

bool request_owner::check_ack(const record_descriptor& reply, const QString& accepted, const QString& refused)
{
    const ack_outcome outcome = answer_ack(reply, accepted, refused);
    // The device kept its own block: show that, not what was refused.
    if (outcome == ack_outcome::refused && reply.code == settings_fetch.kind().write_code)
        settings_fetch.unknown();
    // False covers both a refusal and a reply nobody waited for; answer_ack() tells them apart.
    return outcome == ack_outcome::accepted;
}

bool request_owner::answer_write(const record_descriptor& reply, uint8_t code, const char* accepted,
                                 const char* refused)
{
    if (reply.code != code)
        return false;
    check_ack(reply, QString::fromUtf8(accepted), QString::fromUtf8(refused));
    // True means only that the code matched, even when the write was refused or the reply was a
    // copy.
    return true;
}

void request_owner::reset_requests()
{
    acks.clear();
    // The order matters: unknown() sets needed and renews the fetch, then stop() ends the series
    // while needed stays 1.
    settings_fetch.unknown();
    settings_fetch.stop();
}

void request_owner::log_message(const QString& text, uint32_t level)
{
    log_named(name, text, level);
}

void request_owner::step_acks(bool may_write_again)
{
    // A write sent again is not logged again: its start line said it.
    awaited_acks::resend_fn resend;
    // Goes through ask(), as queue_command() would log the start again and register a second wait.
    if (may_write_again)
        resend = [this](uint8_t code, const QByteArray& data) { return ask(code, data.constData(), data.size(), 1); };
    if (acks.step(name, [this](uint8_t code) { write_lost(code); }, resend))
        settings_fetch.unknown();
}
