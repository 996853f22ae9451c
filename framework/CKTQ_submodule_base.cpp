#include "framework/CKTQ_submodule_base.h"
#include "framework/module_requests.h"
#include "framework/system_log.h"

namespace __ktq_submodule {

CKTQ_submodule_base::CKTQ_submodule_base(const QString& n, uint16_t t, link_context* l,
                                         uint8_t i, void* ud)
    : settings_series(settings_series::submodule_settings, link, index, name), type(t), index(i),
      link(l), user_data(ud), name(n)
{
}

void CKTQ_submodule_base::request_settings()
{
    start_settings_series();
}

bool CKTQ_submodule_base::queue_command(uint8_t code, const void* data, int length, const char* queued,
                                        const char* postponed, int answer)
{
    const bool queued_now = queue_logged(link, index, code, data, length, name, queued, postponed, answer);
    if (queued_now)
        acks.expect(name, code, answer > 1);
    return queued_now;
}

void CKTQ_submodule_base::step_waits()
{
    acks.step(name, [this](uint8_t code) {
        if (code == CODE_WRITE_SUBMODULE_SETTINGS)
            settings_unknown();
    });
}

void CKTQ_submodule_base::write_settings(const uint8_t* data, uint8_t length)
{
    queue_command(CODE_WRITE_SUBMODULE_SETTINGS, data, length, "изменение настроек подмодуля...",
                  "изменение настроек подмодуля отложено, т.к. буфер связи переполнен");
}

void CKTQ_submodule_base::send_command(const record_descriptor& d)
{
    queue_command(d.code, d.data, d.length, "запрос выполнения команды...",
                  "запрос выполнения команды отложен, т.к. буфер связи переполнен", d.answer);
}

void CKTQ_submodule_base::log_message(const QString& text, uint32_t level)
{
    log_named(name, text, level);
}

bool CKTQ_submodule_base::check_ack(const record_descriptor& reply, const QString& accepted,
                                    const QString& refused)
{
    if (!is_ack(reply) || !acks.take(reply.code))
        return false;
    return check_ack_named(name, reply, accepted, refused);
}

bool CKTQ_submodule_base::take_settings_reply(const record_descriptor& reply, uint8_t* block,
                                              int size)
{
    switch (reply.code) {
    case CODE_SUBMODULE_SETTINGS:
        take_settings_block(reply, block, size);
        return true;
    case CODE_WRITE_SUBMODULE_SETTINGS:
        check_ack(reply, QStringLiteral("настройки установлены"),
                  QStringLiteral("в изменении настроек отказано"));
        return true;
    default:
        return false;
    }
}

} // namespace __ktq_submodule
