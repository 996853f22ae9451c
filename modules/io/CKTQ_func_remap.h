#pragma once

#include "framework/CKTQ_module_base.h"
#include "requests/item_read.h"
#include "requests/item_transfer.h"
#include "modules/io/io_shared.h"

#include <cstdint>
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
    // Neither a read of the structure or the records nor a record write under
    // way (the blob's fetch aside), nor a read that gave up.
    bool transfer_idle() const { return reads.code() == 0 && !writes.active(); }

    uint8_t n_input_functions = 0;
    uint8_t n_output_functions = 0;
    uint8_t n_bypasses = 0;
    std::vector<remap_input_record> input_records;
    std::vector<remap_output_record> output_records;
    std::vector<remap_bypass_record> bypass_records;
    std::vector<remap_function_ref> input_functions;
    std::vector<remap_function_ref> output_functions;
    // Structure reads completed: a page shows the function names of the last.
    uint32_t structure_reads = 0;

    // The structure (codes 20 to 24, each answer the next step's size), then
    // record by record (25 to 27): reads.code() and reads.item() say where
    // the read is.
    item_read reads;
    // Record by record (28 to 30): writes.item() is the record on its way.
    item_transfer writes;

    // Shared by all function-remap modules: paces the blob requests.
    static uint32_t fetch_counter;

private:
    // The records of group g (0 inputs, 1 outputs, 2 bypasses).
    int count_of(int group) const;
    void read_step();
    void write_step();
    // The record after record `item` of group `group`: the next of its
    // group, or the first of the next group that has records; false at the end.
    bool record_after(int group, int item, int& next_group, int& next_item) const;
    // A record write that ended without its records (lost or refused past its sends).
    void end_write();
    void poll_blob();
    void start_record_read();
    void start_record_write();
    void finish_transfer(bool writing);
    void take_blob(const record_descriptor& reply);
    void take_record(const record_descriptor& reply);
    void take_record_ack(const record_descriptor& reply);
    void take_structure(const record_descriptor& reply);

    // "Загрузить" came during a transfer: the tables are read after it.
    bool read_after = false;
    bool loaded = false;
    bool structure_known = false;
    refresh_stepper refresh;
};

} // namespace __ktq_m_func_remap
