#include "framework/CKTQ_submodule_base.h"
#include "framework/module_requests.h"
#include "framework/system_log.h"

#include <cstring>

namespace __ktq_submodule {

CKTQ_submodule_base::CKTQ_submodule_base(const QString& n, uint16_t t, link_context* l,
                                         uint8_t i, void* ud)
    : type(t), index(i), link(l), user_data(ud), name(n)
{
}

void CKTQ_submodule_base::request_settings()
{
    // A new series, logged here; a fetch that polls goes on quietly from it.
    settings_fetch.start_sent();
    send_settings_request(true);
}

void CKTQ_submodule_base::send_settings_request(bool logged)
{
    if (!logged) {
        queue_quiet(link, index, 9, nullptr, 0, settings_answer, request_kind::read);
        return;
    }
    queue_logged(link, index, 9, nullptr, 0, name, "обновление настроек подмодуля...",
                 "обновление настроек подмодуля отложено, т.к. буфер связи переполнен", settings_answer,
                 request_kind::read);
}

void CKTQ_submodule_base::retry_settings()
{
    if (settings_fetch.idle())
        settings_fetch.start();
    bool first = false;
    if (settings_fetch.step(name, &first))
        send_settings_request(first);
}

bool CKTQ_submodule_base::refresh_settings_step()
{
    if (settings_needed)
        return false;
    refresh_turn = !refresh_turn;
    if (settings_fetch.expecting() && !refresh_turn)
        retry_settings();
    return true;
}

void CKTQ_submodule_base::settings_arrived()
{
    settings_needed = 0;
    settings_fetch.answered();
}

void CKTQ_submodule_base::write_settings(const uint8_t* data, uint8_t length)
{
    if (queue_logged(link, index, 10, data, length, name, "изменение настроек подмодуля...",
                     "изменение настроек подмодуля отложено, т.к. буфер связи переполнен"))
        expect_ack(10);
}

void CKTQ_submodule_base::send_command(const record_descriptor& d)
{
    queue_logged(link, index, d.code, d.data, d.length, name, "запрос выполнения команды...",
                 "запрос выполнения команды отложен, т.к. буфер связи переполнен", d.answer);
}

void CKTQ_submodule_base::log_message(const QString& text, uint32_t level)
{
    log_named(name, text, level);
}

void CKTQ_submodule_base::check_ack(const record_descriptor& reply, const QString& accepted,
                                    const QString& refused)
{
    if (reply.code == 10 && !acks.take(link, reply.code))
        return;
    check_ack_named(name, reply, accepted, refused);
}

bool CKTQ_submodule_base::take_settings_block(const record_descriptor& reply, uint8_t* block,
                                              int size)
{
    if (reply.code != 9 || !settings_awaited())
        return false;
    if (reply.length != size || !reply.data) {
        settings_fetch.wrong();
        return false;
    }
    std::memcpy(block, reply.data, size_t(size));
    settings_arrived();
    log_message(QStringLiteral("настройки подмодуля обновлены"), LOG_SUCCESS);
    return true;
}

bool CKTQ_submodule_base::take_settings_reply(const record_descriptor& reply, uint8_t* block,
                                              int size)
{
    switch (reply.code) {
    case 9:
        take_settings_block(reply, block, size);
        return true;
    case 10:
        check_ack(reply, QStringLiteral("настройки установлены"),
                  QStringLiteral("в изменении настроек отказано"));
        return true;
    default:
        return false;
    }
}

} // namespace __ktq_submodule
