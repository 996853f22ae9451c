/*
 * Holds the state, mode and submodule list that module classes share. The setters only queue a
 * command; state and mode change when a reply passes through take_common_reply and reaches
 * apply_state or apply_mode. The mode is the position of the active submodule in the list, and
 * page and settings events go on to that submodule only while mode_known is set.
 */
#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_dummy.h"
#include "requests/bounded_request.h"
#include "requests/module_requests.h"
#include "framework/system_log.h"

namespace __ktq_module {

CKTQ_module_base::CKTQ_module_base(const QString& n, uint16_t t, link_context* l, uint8_t i,
                                   void* ud, const settings_config& c)
    : request_owner(settings_series::module_settings, n, t, l, i, ud, c)
{
}

CKTQ_module_base::~CKTQ_module_base()
{
    // Placeholders have no window that would take them along.
    for (auto* s : submodules)
        if (dynamic_cast<__ktq_sm_dummy::CKTQ_submodule_dummy*>(s))
            delete s;
}

void CKTQ_module_base::page_shown()
{
    settings_fetch.restart_given_up();
    if (mode_known)
        if (auto* s = active_submodule())
            s->page_shown();
}

void CKTQ_module_base::step_waits()
{
    step_acks();
    // While a mode change is on its way the device may address another
    // submodule already.
    const bool settled = mode_known && !acks_waiting(CODE_SET_MODE);
    // Every submodule is stepped, but only the active one is told true, and none is while a mode
    // change awaits its answer.
    for (auto* s : submodules)
        s->step_waits(settled && s == active_submodule());
}

void CKTQ_module_base::settings_lost()
{
    settings_fetch.unknown();
    if (mode_known)
        if (auto* s = active_submodule())
            s->settings_lost();
}

void CKTQ_module_base::settings_reloaded()
{
    settings_fetch.unknown();
    if (mode_known)
        if (auto* s = active_submodule())
            s->settings_reloaded();
}

void CKTQ_module_base::load_settings_from_nv()
{
    queue_command(CODE_LOAD_FROM_NV, nullptr, 0, "загрузка настроек модуля из энергонезависимой памяти...",
                  "загрузка настроек модуля отложена, т.к. буфер связи переполнен");
}

void CKTQ_module_base::save_settings_to_nv()
{
    queue_command(CODE_SAVE_TO_NV, nullptr, 0, "сохранение настроек модуля в энергонезависимую память...",
                  "сохранение настроек модуля отложено, т.к. буфер связи переполнен");
}

void CKTQ_module_base::set_state(uint8_t s)
{
    queue_command(CODE_SET_STATE, &s, 1, "изменение состояния модуля...",
                  "изменение состояние модуля отложено, т.к. буфер связи переполнен", 1, state_wait);
}

void CKTQ_module_base::set_mode(uint8_t m)
{
    queue_command(CODE_SET_MODE, &m, 1, "изменение режима модуля...",
                  "изменение режима модуля отложено, т.к. буфер связи переполнен");
}

uint16_t CKTQ_module_base::get_submodule_type(uint8_t i)
{
    // An index past the end gives 0, which is also a real submodule type, so the result alone does
    // not prove that the submodule exists.
    return i < submodules.size() ? submodules[i]->get_type() : 0;
}

const QString& CKTQ_module_base::get_submodule_name(uint8_t i)
{
    // Static because a reference is returned; a local string would be gone by then.
    static const QString empty;
    return i < submodules.size() ? submodules[i]->get_name() : empty;
}

void CKTQ_module_base::add_submodule(__ktq_submodule::CKTQ_submodule_interface* s)
{
    submodules.append(s);
}

// Looks at the mode alone, which keeps its old number after state 0, so callers check mode_known
// first. Mode 3 with two submodules gives null.
__ktq_submodule::CKTQ_submodule_interface* CKTQ_module_base::active_submodule() const
{
    return mode < submodules.size() ? submodules[mode] : nullptr;
}

void CKTQ_module_base::apply_state(uint8_t s)
{
    if (s == state)
        return;
    settings_fetch.stop();
    // Forgetting the mode makes the next mode reply count as new. With mode 1 active, a change to
    // state 2 deactivates submodule 1; back in state 0, a reply of mode 1 activates it again,
    // where a mode still known would be ignored as a repeat.
    if (s == 0) {
        settings_fetch.needed = 1;
        mode_known = 0;
        state = 0;
        return;
    }
    // mode_known stays set here, so a change from state 2 to 3 calls deactivate() again on the
    // same submodule.
    settings_fetch.needed = 0;
    if (mode_known && mode < submodules.size())
        submodules[mode]->deactivate();
    state = s;
}

void CKTQ_module_base::apply_mode(uint8_t m)
{
    if (mode_known && m == mode)
        return;
    // The old submodule is deactivated while mode still holds its position; after the assignment
    // it could no longer be found.
    if (mode_known && mode < submodules.size())
        submodules[mode]->deactivate();
    mode = m;
    if (m < submodules.size())
        submodules[m]->activate();
    // Set even if the mode has no submodule, so that repeats of it are ignored as well.
    mode_known = 1;
}

bool CKTQ_module_base::take_value_or_ack(const record_descriptor& reply, uint8_t value_code,
                                         void (CKTQ_module_base::*take)(uint8_t), uint8_t write_code,
                                         const char* accepted, const char* refused)
{
    // A reply with the value's code is claimed even when its length is wrong. It then changes
    // nothing, but is not mistaken for the answer to a write.
    if (reply.code == value_code) {
        if (reply.length == 1 && reply.data)
            (this->*take)(reply.data[0]);
        return true;
    }
    return answer_write(reply, write_code, accepted, refused);
}

bool CKTQ_module_base::take_state_reply(const record_descriptor& reply)
{
    return take_value_or_ack(reply, CODE_STATE, &CKTQ_module_base::apply_state, CODE_SET_STATE,
                             "состояние изменено", "в изменении состояния отказано");
}

bool CKTQ_module_base::take_mode_reply(const record_descriptor& reply)
{
    return take_value_or_ack(reply, CODE_MODE, &CKTQ_module_base::apply_mode, CODE_SET_MODE,
                             "режим изменен", "в изменении режима отказано");
}

bool CKTQ_module_base::take_write_reply(const record_descriptor& reply)
{
    return answer_write(reply, CODE_WRITE_SETTINGS, "настройки изменены", "в изменении настроек отказано");
}

bool CKTQ_module_base::take_common_reply(const record_descriptor& reply)
{
    // Stops at the first taker that claims the reply, so each reply is handled once; false means
    // that none did.
    return take_state_reply(reply) || take_mode_reply(reply) || take_write_reply(reply);
}

} // namespace __ktq_module
