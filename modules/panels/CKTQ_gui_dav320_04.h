#pragma once
#include "framework/CKTQ_module_base.h"
#include "requests/bounded_request.h"
#include "modules/panels/front_panel_mirror.h"

#include <QByteArray>
#include <cstdint>

namespace __ktq_m_gui {

// The 320-04P operator panel: the display geometry once, then the frame
// buffer while the front-panel dialog is open.
class CKTQ_gui_dav320_04 : public __ktq_module::CKTQ_module_base
{
public:
    enum fetch_step : uint32_t {
        FETCH_START = 0,
        FETCH_GEOMETRY = 1,   // asked, and asked again, by geometry_fetch
        FETCH_KNOWN = 2,
    };

    CKTQ_gui_dav320_04(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // A geometry fetch that gave up is asked again.
    void page_shown() override;
    // The device may have restarted: the geometry is asked again.
    void settings_lost() override;
    // The device loaded its stored settings: its display is the same, so
    // nothing is read again and a geometry read under way goes on.
    void settings_reloaded() override {}

    uint32_t fetch_state = FETCH_START;
    bounded_request geometry_fetch{clock_of(link), "не удалось получить параметры модуля", start_up_read_rules()};
    uint8_t display_geometry[16] = {};
    QByteArray frame_buffer;
    uint8_t panel_open = 0;
    uint16_t frame_chunk = 0;
    // The frame read chunk by chunk while the dialog is open.
    bounded_request frame_read{clock_of(link), nullptr, frame_read_rules()};

    // Shared by every object of this class: paces the chunk requests.
    static uint32_t frame_counter;

private:
    void chunk_step();
};

} // namespace __ktq_m_gui
