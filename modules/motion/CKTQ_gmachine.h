#pragma once

#include "framework/CKTQ_module_base.h"
#include "requests/bounded_request.h"
#include "requests/item_transfer.h"
#include "requests/operator_read.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace __ktq_m_gmachine {

// The G-code machine: reads its program memory geometry at start-up, keeps
// the 32-byte settings block, reports the run state, runs and steps programs,
// and replaces the whole program set page by page.
class CKTQ_gmachine : public __ktq_module::CKTQ_module_base
{
public:
    // The start-up questions, one after the other, then the settings fetch.
    enum init_step : uint32_t {
        INIT_START = 0,
        INIT_MEMORY = 1,
        INIT_PAGE = 2,
        INIT_PROGRAMS = 3,
        INIT_PARAMETERS = 4,
        INIT_SETTINGS = 5,
    };

    // Common codes taken here, not by the base: the mode acknowledgement has a text of its own.

    static constexpr uint8_t CODE_MACHINE_STATE = 20;
    static constexpr uint8_t CODE_RUN_RESULT = 21;
    static constexpr uint8_t CODE_CYCLE = 22;
    static constexpr uint8_t CODE_FRAME_NUMBER = 23;
    static constexpr uint8_t CODE_FRAME_TEXT = 24;
    static constexpr uint8_t CODE_PROGRAM_NUMBER = 25;
    static constexpr uint8_t CODE_MEMORY_SIZE = 26;
    static constexpr uint8_t CODE_PAGE_SIZE = 27;
    static constexpr uint8_t CODE_MAX_PROGRAMS = 28;
    static constexpr uint8_t CODE_START = 29;
    static constexpr uint8_t CODE_START_ALT = 30;
    static constexpr uint8_t CODE_STOP = 31;
    static constexpr uint8_t CODE_PAUSE = 32;
    static constexpr uint8_t CODE_NEXT_FRAME = 33;
    static constexpr uint8_t CODE_DIRECTORY = 34;
    static constexpr uint8_t CODE_CHUNK = 36;
    static constexpr uint8_t CODE_WRITE_PAGE = 37;
    static constexpr uint8_t CODE_VALIDATE = 38;
    static constexpr uint8_t CODE_SET_PARAMETER = 40;
    static constexpr uint8_t CODE_READ_PARAMETER = 41;
    static constexpr uint8_t CODE_PARAMETER_COUNT = 42;

    // What an upload that did not reach its end says.
    static constexpr const char* unwritten = "программы не записаны в память устройства";

    static constexpr int settings_size = 32;
    static constexpr int chunk_size = 128;
    static constexpr int directory_entry_size = 8;

    // Settings block layout.
    static constexpr int SET_CYCLES = 0;          // u16
    static constexpr int SET_AUTOSTART_PAUSE = 2; // u16
    static constexpr int SET_AXES = 16;           // 6 x {type, address}
    static constexpr int SET_REF_CAPTURE = 28;    // u8
    static constexpr int SET_AUTOSTART = 29;      // u8
    static constexpr int axis_count = 6;

    CKTQ_gmachine(uint16_t type, link_context* link, uint8_t index, void* user_data);
    ~CKTQ_gmachine() override;

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // A start-up question that gave up is asked again.
    void page_shown() override;
    // The device may have restarted: a transfer under way ends, the geometry
    // is read again, then the settings.
    void settings_lost() override;

    // texts: count zero-terminated byte strings, one per program slot.
    // True when the image was built and the transfer started.
    bool build_program_image(const char* const* texts, uint8_t count);

    // Run and parameter commands.
    void command_start();
    void command_start_times(uint16_t times);
    void command_stop();
    void command_pause();
    void command_next_frame();
    void command_set_parameter(uint8_t number, int32_t value);
    void command_read_parameter(uint8_t number);

    // Pages of the program memory; 0 while the geometry is unknown.
    int page_count() const;
    // The geometry the image format can carry (page size, page count, directory).
    static bool geometry_fits(uint32_t memory_size, uint32_t page_size, uint8_t max_programs);
    bool geometry_known() const { return !image.empty(); }
    // The current frame text up to its first zero byte.
    QByteArray frame_string() const;

    init_step init_state;
    bounded_request startup_request{clock_of(link), "не удалось получить параметры модуля"};
    // The transfer: each chunk of a page (code 36), the page write (37), then
    // the directory (34) and the validation (38); its code says where it is.
    // Each record carries its own position, so one whose answer was lost goes
    // again.
    item_transfer upload{*this, unwritten, false};
    uint32_t memory_size;
    uint32_t page_size;
    std::vector<uint8_t> image;    // memory_size bytes once a valid geometry is known
    uint8_t settings[settings_size];
    uint8_t machine_state;
    uint8_t run_result;
    uint16_t cycle;
    uint16_t frame_number;
    uint8_t program_number;
    QByteArray frame_text;
    uint8_t write_page;
    uint8_t write_chunk;
    int32_t temp_param_value;
    uint8_t temp_param_count;
    uint8_t max_programs;
    // The temporary parameter's read: asked again when its answer is lost or
    // malformed; a one-byte answer is the device's refusal.
    operator_read param_read{clock_of(link), CODE_READ_PARAMETER, 4, true, parameter_read_rules()};

    // Shared by all G-code modules.
    static uint32_t settings_poll_counter;
    static uint32_t status_poll_counter;

private:
    // A read of the 4-byte value: asked again up to four times.
    static request_rules parameter_read_rules()
    {
        request_rules r;
        r.most_sends = 5;
        return r;
    }
    // One start-up step; false when poll ends with it.
    bool startup_step();
    // The question of the current start-up step, when it is due; false while
    // its answer is awaited and once it has given up.
    bool ask_geometry(uint8_t code, int answer);
    // The step's answer was taken: the next question, asked at the next poll.
    void next_startup_step(init_step step);
    // One transfer step; false when poll ends with it (waiting for an answer).
    bool transfer_step();
    void take_startup_answer(const record_descriptor& reply);
    void take_transfer_answer(const record_descriptor& reply);
    void take_parameter_answer(const record_descriptor& reply);
    // Queues the step's record; logs text when it went. False when the queue refused it.
    bool transfer_push(uint8_t code, const void* data, int length, bool first, const QString& text = QString());
    // The record of the current transfer step.
    bool push_transfer_record(bool first);
    size_t chunk_offset() const;
    void geometry_complete();
};

} // namespace __ktq_m_gmachine
