/*
 * Reads the display geometry once and then the frame buffer chunk by chunk. poll drives the load
 * through fetch_state, while process_reply moves it to FETCH_KNOWN when a geometry answer is
 * accepted. The poll after that closes settings_fetch, and from then on each poll goes straight to
 * the chunk step.
 */
#include "modules/panels/CKTQ_gui_dav320_04.h"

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
        if (answer_geometry(reply, geometry_fetch, fetch_state == FETCH_GEOMETRY, frame_read, display_geometry,
                            frame_buffer, frame_chunk))
            fetch_state = FETCH_KNOWN;
        break;
    case CODE_FRAME_CHUNK:
        answer_frame_chunk(reply, frame_read, display_geometry, frame_buffer, frame_chunk);
        break;
    default:
        break;
    }
}

void CKTQ_gui_dav320_04::page_shown()
{
    CKTQ_module_base::page_shown();
    geometry_fetch.restart_if_given_up();
}

void CKTQ_gui_dav320_04::settings_lost()
{
    CKTQ_module_base::settings_lost();
    // The next poll starts the geometry's read afresh.
    frame_read.stop();
    // poll looks at this only while settings_fetch.needed is set, so the base call above belongs
    // to the restart as well.
    fetch_state = FETCH_START;
}

void CKTQ_gui_dav320_04::poll()
{
    if (state != 0)
        return;
    if (settings_fetch.needed) {
        switch (fetch_state) {
        case FETCH_START:
            fetch_state = FETCH_GEOMETRY;
            // Only opens the fetch; the request itself goes from the FETCH_GEOMETRY branch at the
            // next poll.
            geometry_fetch.start();
            return;
        case FETCH_GEOMETRY:
            // Waiting, or given up: nothing else this poll.
            if (ask_geometry(*this, geometry_fetch))
                chunk_step();
            return;
        case FETCH_KNOWN:
            // Ends the load, so later polls pass the switch by.
            settings_fetch.arrived();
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
    request_frame_chunk(*this, frame_read, panel_open, frame_counter, frame_chunk);
}

} // namespace __ktq_m_gui
