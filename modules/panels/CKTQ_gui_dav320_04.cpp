#include "modules/panels/CKTQ_gui_dav320_04.h"

#include "framework/system_log.h"
#include "modules/panels/front_panel_mirror.h"

namespace __ktq_m_gui {

uint32_t CKTQ_gui_dav320_04::frame_counter = 0;

CKTQ_gui_dav320_04::CKTQ_gui_dav320_04(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Графический интерфейс"), t, l, i, ud)
{
}

void CKTQ_gui_dav320_04::process_reply(const record_descriptor& reply)
{
    if (take_state_reply(reply) || take_mode_reply(reply))
        return;
    switch (reply.code) {
    case CODE_DISPLAY_GEOMETRY:
        if (take_geometry(reply, display_geometry, frame_buffer, frame_chunk)) {
            fetch_state = FETCH_KNOWN;
            settings_tries = 0;
        } else {
            fetch_state = FETCH_ASK;
        }
        break;
    case CODE_FRAME_CHUNK:
        take_frame_chunk(reply, display_geometry, frame_buffer, frame_chunk);
        break;
    default:
        break;
    }
}

void CKTQ_gui_dav320_04::poll()
{
    if (state != 0)
        return;
    if (settings_needed) {
        switch (fetch_state) {
        case FETCH_START:
            fetch_state = FETCH_ASK;
            return;
        case FETCH_ASK:
            // Answered with the wrong length, asked again, not for ever.
            if (!next_try(settings_tries, name, "не удалось получить параметры модуля")) {
                fetch_state = FETCH_GAVE_UP;
                return;
            }
            link->request(index, CODE_DISPLAY_GEOMETRY, nullptr, 0, display_geometry_size);
            fetch_state = FETCH_WAIT;
            chunk_step();
            return;
        case FETCH_WAIT:
            if (wait_ticks == wait_limit) {
                log_message(QStringLiteral("не удалось получить параметры модуля"), LOG_FAILURE);
                fetch_state = FETCH_GAVE_UP;
            } else {
                ++wait_ticks;
            }
            return;
        case FETCH_KNOWN:
            settings_arrived();
            chunk_step();
            return;
        default:
            return;
        }
    }
    chunk_step();
}

void CKTQ_gui_dav320_04::chunk_step()
{
    wait_ticks = 0;
    request_frame_chunk(link, index, panel_open, frame_counter, frame_chunk);
}

} // namespace __ktq_m_gui
