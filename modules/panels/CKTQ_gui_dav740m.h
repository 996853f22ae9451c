#pragma once
#include "framework/CKTQ_module_base.h"
#include "requests/bounded_request.h"
#include "requests/item_read.h"
#include "requests/item_transfer.h"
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
    // Geometry, layout, then the block; each read asks, waits and gives up.
    enum fetch_step : uint32_t {
        FETCH_START = 0,
        FETCH_LAYOUT = 1,      // by layout_fetch
        FETCH_GEOMETRY = 3,    // by geometry_fetch
        FETCH_SETTINGS = 5,
        FETCH_TOO_LARGE = 6,   // the announced block can never travel: nothing more is asked
    };
    static constexpr uint8_t CODE_LAYOUT = 23;
    static constexpr uint8_t CODE_WRITE_STRINGS = 30;
    static constexpr uint8_t CODE_READ_STRINGS = 31;
    enum element_type : uint8_t { ELEMENT_NUMBER = 0, ELEMENT_TEXT = 1, ELEMENT_LINE = 2, ELEMENT_MARKER = 3 };

    // Byte offsets of the layout reply (code 23).
    static constexpr int OFF_LAYOUT_ELEMENTS = 0, OFF_LAYOUT_MESSAGES = 1, OFF_LAYOUT_BYTE2 = 2,
                         OFF_LAYOUT_PARAMETERS = 3, OFF_LAYOUT_STRINGS_SIZE = 4, OFF_LAYOUT_BUTTONS = 6;
    // Byte offsets of the screen header, the block's first part.
    static constexpr int OFF_DEFAULT_MODE = 0, OFF_DEFAULT_UNITS = 1, OFF_HEADER_CARRIED = 2,
                         OFF_SYNC_SYSTEM = 3, OFF_SYNC_MODE = 4, OFF_SYNC_UNITS = 5, OFF_SYNC_REFERENCE = 6,
                         OFF_QUICK_MODE = 7, OFF_QUICK_UNITS = 8, OFF_STEADY_DIGITS = 9, OFF_PASSWORD = 10,
                         OFF_LANGUAGE = 14;
    // Byte offsets of a screen element; those after its position depend on its type.
    static constexpr int OFF_ENABLED = 0, OFF_TYPE = 1, OFF_X = 2, OFF_Y = 4;
    static constexpr int OFF_FONT = 6;   // number, text and marker
    static constexpr int OFF_NUMBER_VARIABLE = 7, OFF_NUMBER_FORMAT = 8, OFF_NUMBER_PARAMETER = 9,
                         OFF_NUMBER_DECIMALS = 10, OFF_NUMBER_WIDTH = 11, OFF_NUMBER_SIGN = 12;
    static constexpr int OFF_TEXT_OFFSET = 7;
    static constexpr int OFF_LINE_X2 = 6, OFF_LINE_Y2 = 8;
    static constexpr int OFF_MARKER_TYPE = 7, OFF_MARKER_PARAMETER = 8;
    // Byte offsets of a parameter record's two 32-bit words.
    static constexpr int OFF_RECORD_FIRST = 3, OFF_RECORD_SECOND = 7;

    static constexpr int header_size = 15;
    static constexpr int element_size = 13;
    static constexpr int parameter_record_size = 11;
    static constexpr int layout_size = 8;
    static constexpr int strings_chunk_size = 128;
    static constexpr int max_strings_chunks = 256;   // chunk numbers are one byte

    CKTQ_gui_dav740m(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // The block and then the user strings, read afresh; a transfer on its
    // way is left (a write of it still logs how it ended).
    void request_settings() override;
    // A read that gave up (a parameter, the block, a chunk) is asked again.
    void page_shown() override;
    // The device may have restarted: geometry, layout, block and strings are
    // all fetched again.
    void settings_lost() override;
    // "Загрузить" needs nothing of its own: the base marks the settings, and
    // the block and its strings are read after a write under way has ended;
    // geometry and layout stay.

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
    // One read a code, so that a late answer of one is never taken for another's.
    bounded_request geometry_fetch{clock_of(link), "не удалось получить параметры модуля", start_up_read_rules()};
    bounded_request layout_fetch{clock_of(link), "не удалось получить параметры модуля", start_up_read_rules()};
    // The block (code 7), then the user strings chunk by chunk. One that
    // gave up stays at its step, so the page shown again goes on from there.
    item_read reads{clock_of(link), "не удалось синхронизовать пользовательские строки"};
    // "Установить": the block, then the strings chunk by chunk.
    item_transfer writes{*this, "не удалось синхронизовать пользовательские строки", true};
    // Neither a read nor a write of the block and its strings under way, nor
    // a read that gave up.
    bool transfer_idle() const { return reads.code() == 0 && !writes.active(); }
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
    // The frame read chunk by chunk while the dialog is open.
    bounded_request frame_read{clock_of(link), nullptr, frame_read_rules()};

    // A settings block of length L arrived since the module was switched on.
    uint8_t settings_received = 0;
    // And the user strings read after the last such block.
    uint8_t strings_received = 0;

    // Shared by every object of this class: paces the chunk requests.
    static uint32_t frame_counter;

private:
    void poll_steps();
    void read_step();
    void chunk_step();
    bool send_chunk_write();
    // A write that ended (written, refused, lost) leaves the transfer idle;
    // settings marked unknown meanwhile are read at the next poll.
    void write_step();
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
