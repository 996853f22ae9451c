#pragma once

#include "framework/CKTQ_module_base.h"
#include "requests/bounded_request.h"
#include "modules/io/io_shared.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace __ktq_m_func_remap {

// Which module and which of its functions a table entry stands for.
struct remap_function_ref
{
    uint8_t module;
    uint8_t function;
};

struct remap_input_record
{
    uint8_t state;
    uint8_t source_type;
    uint8_t trigger;
    uint8_t source_address;
};

struct remap_output_record
{
    uint8_t state;
    uint8_t destination_type;
    uint8_t destination_address;
};

struct remap_bypass_record
{
    uint8_t state;
    uint8_t source_type;
    uint8_t trigger;
    uint8_t source_address;
    uint8_t destination_type;
    uint8_t destination_address;
};

static_assert(sizeof(remap_function_ref) == 2, "wire layout");
static_assert(sizeof(remap_input_record) == 4, "wire layout");
static_assert(sizeof(remap_output_record) == 3, "wire layout");
static_assert(sizeof(remap_bypass_record) == 6, "wire layout");

// The routing of module functions to inputs, outputs and bypasses. The
// structure (counts and function lists) is read once; the three tables go
// as one blob when it can travel in one record, else record by record.
class CKTQ_func_remap : public __ktq_module::CKTQ_module_base
{
public:
    enum code : uint8_t {
        CODE_N_INPUTS = 20,
        CODE_N_OUTPUTS = 21,
        CODE_N_BYPASSES = 22,
        CODE_INPUT_LIST = 23,
        CODE_OUTPUT_LIST = 24,
        CODE_READ_INPUT = 25,
        CODE_READ_OUTPUT = 26,
        CODE_READ_BYPASS = 27,
        CODE_WRITE_INPUT = 28,
        CODE_WRITE_OUTPUT = 29,
        CODE_WRITE_BYPASS = 30,
    };

    // Transfer states: an odd one (1 to 21) begins its step, the even one after
    // it runs the step's request until its reply is taken; 0 starts the
    // structure read, 23 holds the tables (and fetches the blob while needed).
    enum transfer : uint32_t {
        ST_START = 0,
        ST_ASK_N_INPUTS = 1, ST_WAIT_N_INPUTS = 2,
        ST_ASK_N_OUTPUTS = 3, ST_WAIT_N_OUTPUTS = 4,
        ST_ASK_N_BYPASSES = 5, ST_WAIT_N_BYPASSES = 6,
        ST_ASK_INPUT_LIST = 7, ST_WAIT_INPUT_LIST = 8,
        ST_ASK_OUTPUT_LIST = 9, ST_WAIT_OUTPUT_LIST = 10,
        ST_READ_INPUT = 11, ST_WAIT_READ_INPUT = 12,
        ST_READ_OUTPUT = 13, ST_WAIT_READ_OUTPUT = 14,
        ST_READ_BYPASS = 15, ST_WAIT_READ_BYPASS = 16,
        ST_WRITE_INPUT = 17, ST_WAIT_WRITE_INPUT = 18,
        ST_WRITE_OUTPUT = 19, ST_WAIT_WRITE_OUTPUT = 20,
        ST_WRITE_BYPASS = 21, ST_WAIT_WRITE_BYPASS = 22,
        ST_LOADED = 23,
    };

    CKTQ_func_remap(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // A read that gave up (a structure step, a record, the blob) is asked again.
    void page_shown() override;
    // The device may have restarted: the structure is read again, then the tables.
    void settings_lost() override;
    // The device loaded its stored tables: a transfer under way goes on, and
    // the tables are read after it; the structure is not read again.
    void settings_reloaded() override;
    // A record write got no acknowledgement: the write ends.
    void write_lost(uint8_t code) override;

    // "Обновить" and "Установить".
    void update_settings();
    void send_settings();

    int settings_size() const;
    // The tables can go as one blob over the active link.
    bool blob_travels() const;
    // Tables read completely since the counts arrived.
    bool tables_loaded() const { return loaded; }
    // A read of the transfer gave up: nothing more is asked until the page is
    // shown again.
    bool transfer_given_up() const;

    uint32_t transfer_state = ST_START;
    uint8_t n_input_functions = 0;
    uint8_t n_output_functions = 0;
    uint8_t n_bypasses = 0;
    std::vector<remap_input_record> input_records;
    std::vector<remap_output_record> output_records;
    std::vector<remap_bypass_record> bypass_records;
    std::vector<remap_function_ref> input_functions;
    std::vector<remap_function_ref> output_functions;
    uint8_t transfer_index = 0;
    // Structure reads completed: a page shows the function names of the last.
    uint32_t structure_reads = 0;

    // Shared by all function-remap modules: paces the blob requests.
    static uint32_t fetch_counter;

private:
    // A record write on its way, until its acknowledgement or its wait's end.
    struct record_sent
    {
        uint8_t code;
        uint8_t index;
        bool abandoned;   // its transfer ended before the answer
    };

    bool writing() const { return transfer_state >= ST_WRITE_INPUT && transfer_state < ST_LOADED; }
    // The code a read state asks with (0: none).
    uint8_t read_code() const;
    // The read of that code: structure step or record read.
    bounded_request& read_of(uint8_t code) { return reads[size_t(code - CODE_N_INPUTS)]; }
    // Sends the request of the waiting state's read; false when it did not fit.
    bool send_step();
    void poll_read();
    void poll_write();
    // A record write ended without its records (lost or refused past its sends).
    void end_write();
    // Takes the oldest record write of the code on its way.
    record_sent take_sent(uint8_t code);
    void poll_blob();
    void start_record_read();
    void start_record_write();
    // Moves on after record `transfer_index` of a group: the next record,
    // the next group that has records, or the end of the transfer.
    void next_record(bool writing);
    void finish_transfer(bool writing);
    void take_blob(const record_descriptor& reply);
    void take_record(const record_descriptor& reply);
    void take_record_ack(const record_descriptor& reply);
    void take_structure(const record_descriptor& reply);

    // One step of the structure read or of a record read at a time, one
    // request a code (20 to 27), so an answer closes an ask of its own code:
    // a lost answer is asked again. A record write is a command, awaited as
    // every write is: never sent again unasked, only after a refusal.
    std::vector<bounded_request> reads;
    std::deque<record_sent> records_sent;
    int record_sends = 0;   // sends of the record being written
    // "Загрузить" came during a transfer: the tables are read after it.
    bool read_after = false;
    bool loaded = false;
    bool structure_known = false;
    refresh_stepper refresh;
};

} // namespace __ktq_m_func_remap
