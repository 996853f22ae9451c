#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_dummy.h"
#include "framework/module_requests.h"
#include "framework/system_log.h"

#include <cstring>

namespace __ktq_module {

CKTQ_module_base::CKTQ_module_base(const QString& n, uint16_t t, link_context* l, uint8_t i,
                                   void* ud)
    : type(t), index(i), link(l), user_data(ud), name(n)
{
}

CKTQ_module_base::~CKTQ_module_base()
{
    // Placeholders have no window that would take them along.
    for (auto* s : submodules)
        if (dynamic_cast<__ktq_sm_dummy::CKTQ_submodule_dummy*>(s))
            delete s;
}

void CKTQ_module_base::request_settings()
{
    // A new series, logged here; a fetch that polls goes on quietly from it.
    settings_fetch.start_sent();
    send_settings_request(true);
}

void CKTQ_module_base::send_settings_request(bool logged)
{
    if (!logged) {
        queue_quiet(link, index, 7, nullptr, 0, settings_answer, request_kind::read);
        return;
    }
    queue_logged(link, index, 7, nullptr, 0, name, "обновление настроек модуля...",
                 "обновление настроек отложено, т.к. буфер связи переполнен", settings_answer,
                 request_kind::read);
}

void CKTQ_module_base::retry_settings()
{
    if (settings_fetch.idle())
        settings_fetch.start();
    bool first = false;
    if (settings_fetch.step(name, &first))
        send_settings_request(first);
}

bool CKTQ_module_base::refresh_settings_step()
{
    if (settings_needed)
        return false;
    refresh_turn = !refresh_turn;
    if (settings_fetch.expecting() && !refresh_turn)
        retry_settings();
    return true;
}

void CKTQ_module_base::settings_arrived()
{
    settings_needed = 0;
    settings_fetch.answered();
}

void CKTQ_module_base::page_shown()
{
    settings_fetch.restart_if_given_up();
    if (mode_known)
        if (auto* s = active_submodule())
            s->page_shown();
}

void CKTQ_module_base::load_settings_from_nv()
{
    queue_logged(link, index, 12, nullptr, 0, name,
                 "загрузка настроек модуля из энергонезависимой памяти...",
                 "загрузка настроек модуля отложена, т.к. буфер связи переполнен");
}

void CKTQ_module_base::save_settings_to_nv()
{
    queue_logged(link, index, 11, nullptr, 0, name,
                 "сохранение настроек модуля в энергонезависимую память...",
                 "сохранение настроек модуля отложено, т.к. буфер связи переполнен");
}

void CKTQ_module_base::set_state(uint8_t s)
{
    if (queue_logged(link, index, 4, &s, 1, name, "изменение состояния модуля...",
                     "изменение состояние модуля отложено, т.к. буфер связи переполнен"))
        expect_ack(4);
}

void CKTQ_module_base::set_mode(uint8_t m)
{
    if (queue_logged(link, index, 6, &m, 1, name, "изменение режима модуля...",
                     "изменение режима модуля отложено, т.к. буфер связи переполнен"))
        expect_ack(6);
}

void CKTQ_module_base::write_settings(const uint8_t* data, uint8_t length)
{
    queue_settings_write(data, length);
}

bool CKTQ_module_base::queue_settings_write(const uint8_t* data, int length)
{
    const bool queued = queue_logged(link, index, 8, data, length, name, "изменение настроек модуля...",
                                     "изменение настроек модуля отложено, т.к. буфер связи переполнен");
    if (queued)
        expect_ack(8);
    return queued;
}

void CKTQ_module_base::send_command(const record_descriptor& d)
{
    queue_logged(link, index, d.code, d.data, d.length, name, "запрос выполнения команды...",
                 "запрос выполнения команды отложен, т.к. буфер связи переполнен", d.answer);
}

uint16_t CKTQ_module_base::get_submodule_type(uint8_t i)
{
    return i < submodules.size() ? submodules[i]->get_type() : 0;
}

const QString& CKTQ_module_base::get_submodule_name(uint8_t i)
{
    static const QString empty;
    return i < submodules.size() ? submodules[i]->get_name() : empty;
}

void CKTQ_module_base::add_submodule(__ktq_submodule::CKTQ_submodule_interface* s)
{
    submodules.append(s);
}

const QString& CKTQ_module_base::get_input_function_name(uint8_t)
{
    return unknown_name();
}

const QString& CKTQ_module_base::get_output_function_name(uint8_t)
{
    return unknown_name();
}

__ktq_submodule::CKTQ_submodule_interface* CKTQ_module_base::active_submodule() const
{
    return mode < submodules.size() ? submodules[mode] : nullptr;
}

void CKTQ_module_base::apply_state(uint8_t s)
{
    if (s == state)
        return;
    settings_fetch.stop();
    if (s == 0) {
        settings_needed = 1;
        mode_known = 0;
        state = 0;
        return;
    }
    settings_needed = 0;
    if (mode_known && mode < submodules.size())
        submodules[mode]->deactivate();
    state = s;
}

void CKTQ_module_base::apply_mode(uint8_t m)
{
    if (mode_known && m == mode)
        return;
    if (mode_known && mode < submodules.size())
        submodules[mode]->deactivate();
    mode = m;
    if (m < submodules.size())
        submodules[m]->activate();
    mode_known = 1;
}

bool CKTQ_module_base::check_ack(const record_descriptor& reply, const QString& accepted,
                                 const QString& refused)
{
    if ((reply.code == 4 || reply.code == 6 || reply.code == 8) && !acks.take(link, reply.code))
        return false;
    return check_ack_named(name, reply, accepted, refused);
}

bool CKTQ_module_base::take_state_reply(const record_descriptor& reply)
{
    switch (reply.code) {
    case 3:
        if (reply.length == 1 && reply.data)
            apply_state(reply.data[0]);
        return true;
    case 4:
        check_ack(reply, QStringLiteral("состояние изменено"),
                  QStringLiteral("в изменении состояния отказано"));
        return true;
    default:
        return false;
    }
}

bool CKTQ_module_base::take_mode_reply(const record_descriptor& reply)
{
    switch (reply.code) {
    case 5:
        if (reply.length == 1 && reply.data)
            apply_mode(reply.data[0]);
        return true;
    case 6:
        check_ack(reply, QStringLiteral("режим изменен"), QStringLiteral("в изменении режима отказано"));
        return true;
    default:
        return false;
    }
}

bool CKTQ_module_base::take_common_reply(const record_descriptor& reply)
{
    if (take_state_reply(reply) || take_mode_reply(reply))
        return true;
    if (reply.code != 8)
        return false;
    check_ack(reply, QStringLiteral("настройки изменены"), QStringLiteral("в изменении настроек отказано"));
    return true;
}

bool CKTQ_module_base::take_settings_block(const record_descriptor& reply, uint8_t* block, int size)
{
    if (reply.code != 7 || !settings_awaited())
        return false;
    if (reply.length != size || !reply.data) {
        settings_fetch.wrong();
        return false;
    }
    std::memcpy(block, reply.data, size_t(size));
    log_message(QStringLiteral("настройки модуля обновлены"), LOG_SUCCESS);
    settings_arrived();
    return true;
}

void CKTQ_module_base::log_message(const QString& text, uint32_t level)
{
    log_named(name, text, level);
}

} // namespace __ktq_module
