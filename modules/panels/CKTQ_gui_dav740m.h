#pragma once
#include "framework/CKTQ_module_base.h"
#include "framework/bounded_request.h"
#include "modules/panels/write_resends.h"
#include "modules/panels/front_panel_mirror.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace __ktq_m_gui {

// The 740M operator panel: the display mirror and keys, the main-screen
// configuration (a settings block sized by the layout the device announces)
// and the user strings it refers to, moved in 128-byte chunks.
class CKTQ_gui_dav740m : public __ktq_module::CKTQ_module_base
{
public:
    // Geometry, layout, then the block; a step's request asks, waits and gives up.
    enum fetch_step : uint32_t {
        FETCH_START = 0,
        FETCH_LAYOUT = 1,
        FETCH_GEOMETRY = 3,
        FETCH_SETTINGS = 5,
        FETCH_TOO_LARGE = 6,   // the announced block can never travel: nothing more is asked
    };
    // The transfer of the block and the user strings. A read step that gave up
    // stays where it was, so the page shown again goes on from there; a write
    // that ended goes back to idle.
    enum strings_step : uint32_t {
        STRINGS_IDLE = 0,
        STRINGS_WAIT_SETTINGS = 2,         // the block (code 7), by strings_read
        STRINGS_WAIT_WRITE = 4,            // the block's acknowledgement (code 8), by strings_write
        STRINGS_WAIT_CHUNK_WRITTEN = 6,    // chunk strings_chunk written (code 30), by strings_write
        STRINGS_WAIT_CHUNK = 8,            // chunk strings_chunk read (code 31), by strings_read
    };
    static constexpr uint8_t CODE_LAYOUT = 23;
    static constexpr uint8_t CODE_WRITE_STRINGS = 30;
    static constexpr uint8_t CODE_READ_STRINGS = 31;
    enum element_type : uint8_t { ELEMENT_NUMBER = 0, ELEMENT_TEXT = 1, ELEMENT_LINE = 2, ELEMENT_MARKER = 3 };

    static constexpr int header_size = 15;
    static constexpr int element_size = 13;
    static constexpr int parameter_record_size = 11;
    static constexpr int layout_size = 8;
    static constexpr int strings_chunk_size = 128;
    static constexpr int max_strings_chunks = 256;   // chunk numbers are one byte

    CKTQ_gui_dav740m(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // The block and then the user strings, read afresh.
    void request_settings() override;
    // A read that gave up (a parameter, the block, a chunk) is asked again.
    void page_shown() override;
    // The device may have restarted: geometry, layout, block and strings are
    // all fetched again.
    void settings_lost() override;

    // "Установить": the block of the members, then the user strings.
    void send_settings();
    // The block and the user strings read after it have both arrived since
    // the module was switched on; otherwise logs the refusal (level 3).
    bool check_all_received();

    // L = 15 + 13·n + 2·m + 11·r + b.
    int settings_length() const;
    // Chunks that move: size div 128, at most 256.
    int strings_chunk_count() const;
    QByteArray assemble_settings() const;

    // The texts into user_strings and their offsets into the elements and
    // message_offsets; refused (false, a level-3 log, nothing changed) when
    // they do not fit the bytes that travel.
    bool pack_texts(const QStringList& element_texts, const QStringList& message_texts);
    // The texts of the text elements (enabled or not) and of the messages.
    void unpack_texts(QStringList& element_texts, QStringList& message_texts) const;

    uint8_t* element(int i) { return elements.data() + i * element_size; }
    const uint8_t* element(int i) const { return elements.data() + i * element_size; }

    uint32_t fetch_state = FETCH_START;
    uint32_t strings_state = STRINGS_IDLE;
    // Geometry, then layout.
    bounded_request parameters_fetch{"не удалось получить параметры модуля", start_up_read_rules()};
    // The block, then its chunks.
    bounded_request strings_read{"не удалось синхронизовать пользовательские строки"};
    // The chunks' writes: never sent again unasked, a refused one again.
    __ktq_panels::write_resends chunk_write{"не удалось синхронизовать пользовательские строки"};
    uint8_t strings_chunk = 0;
    uint8_t display_geometry[16] = {};
    uint8_t element_count = 0;          // n
    uint8_t message_count = 0;          // m
    uint8_t layout_byte2 = 0;
    uint8_t parameter_count = 0;        // r
    uint16_t user_strings_size = 0;
    uint8_t button_count = 0;           // b
    uint8_t screen_header[15] = {};
    std::vector<uint16_t> message_offsets;
    std::vector<uint8_t> parameter_records;
    std::vector<uint8_t> elements;
    std::vector<uint8_t> button_actions;
    std::vector<uint8_t> user_strings;
    uint8_t strings_ready = 0;
    QByteArray frame_buffer;
    uint8_t panel_open = 0;
    uint16_t frame_chunk = 0;

    // A settings block of length L arrived since the module was switched on.
    uint8_t settings_received = 0;
    // And the user strings read after the last such block.
    uint8_t strings_received = 0;

    // Shared by every object of this class: paces the chunk requests.
    static uint32_t frame_counter;

private:
    void poll_steps();
    void strings_step();
    void chunk_step();
    bool send_chunk_write();
    void take_layout(const record_descriptor& reply);
    void take_settings(const record_descriptor& reply);
    void take_settings_written(const record_descriptor& reply);
    void take_chunk_written(const record_descriptor& reply);
    void take_chunk(const record_descriptor& reply);
    void strings_done_reading();

    bool large_answer_due = false;  // a settings block or a strings chunk comes back this tick
    bool size_logged = false;
};

} // namespace __ktq_m_gui
