#pragma once
#include "framework/CKTQ_module_base.h"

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
        FETCH_ASK = 1,
        FETCH_WAIT = 2,
        FETCH_KNOWN = 3,
        FETCH_GAVE_UP = 4,
    };
    static constexpr uint16_t wait_limit = 10;

    CKTQ_gui_dav320_04(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;

    uint32_t fetch_state = FETCH_START;
    uint16_t wait_ticks = 0;
    uint8_t display_geometry[16] = {};
    QByteArray frame_buffer;
    uint8_t panel_open = 0;
    uint16_t frame_chunk = 0;

    // Shared by every object of this class: paces the chunk requests.
    static uint32_t frame_counter;

private:
    void chunk_step();
};

} // namespace __ktq_m_gui
