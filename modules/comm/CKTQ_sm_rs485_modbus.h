#pragma once
#include "framework/CKTQ_submodule_base.h"
#include "requests/bounded_request.h"
#include "requests/operator_read.h"

#include <cstdint>

namespace __ktq_sm_rs485_modbus {

struct master_request_params
{
    uint32_t slave = 0;       // low 8 bits used
    uint32_t function = 0;
    uint16_t start = 0;
    uint8_t count = 0;
    uint8_t auto_repeat = 0;
};

// Cursor over the request area.
struct request_cursor
{
    uint8_t* bytes;
    uint16_t position;
};

// The RS-485 port's Modbus settings and the master request tool: the device
// performs one Modbus transaction on its line for the tool and hands back the
// slave's reply.
class CKTQ_sm_rs485_modbus : public __ktq_submodule::CKTQ_submodule_base
{
public:
    enum master_state : int32_t {
        MASTER_IDLE = 0,
        MASTER_SUBMIT = 1,
        MASTER_AWAIT_ACCEPT = 2,
        MASTER_POLL_STATUS = 3,
        MASTER_AWAIT_STATUS = 4,
        MASTER_FETCH_REPLY = 5,
        MASTER_AWAIT_REPLY = 6,
    };
    // 1 to 8: the slave's exception codes; the rest the device's own.
    enum result : int32_t {
        RESULT_UNKNOWN = 0,
        RESULT_BAD_FUNCTION = 1,
        RESULT_BAD_ADDRESS = 2,
        RESULT_BAD_REGISTER = 3,
        RESULT_DEVICE_FAILURE = 4,
        RESULT_SLOW_DEVICE = 5,
        RESULT_DEVICE_BUSY = 6,
        RESULT_BAD_PROGRAM_FUNCTION = 7,
        RESULT_DEVICE_BROKEN = 8,
        RESULT_TIMEOUT = 9,
        RESULT_CRC_ERROR = 10,
        RESULT_SUCCESS = 11,
        RESULT_LINE_ERROR = 12,
        RESULT_OTHER_SLAVE = 13,
    };
    // The Modbus functions the master tool knows.
    static constexpr uint32_t FN_READ_COILS = 1;
    static constexpr uint32_t FN_READ_DISCRETE_INPUTS = 2;
    static constexpr uint32_t FN_READ_HOLDING_REGISTERS = 3;
    static constexpr uint32_t FN_READ_INPUT_REGISTERS = 4;
    static constexpr uint32_t FN_WRITE_COIL = 5;
    static constexpr uint32_t FN_WRITE_REGISTER = 6;
    static constexpr uint32_t FN_WRITE_COILS = 15;
    static constexpr uint32_t FN_WRITE_REGISTERS = 16;

    static constexpr uint8_t CODE_ERROR_COUNTER = 60;
    static constexpr uint8_t CODE_RESET_ERRORS = 61;
    static constexpr uint8_t CODE_MASTER_STATUS = 62;
    static constexpr uint8_t CODE_MASTER_SUBMIT = 63;
    static constexpr uint8_t CODE_MASTER_REPLY = 64;

    static constexpr int settings_size = 10;
    static constexpr int request_area = 254;
    static constexpr int value_count = 2000;

    // Settings block offsets.
    static constexpr int OFF_MODE = 0, OFF_ADDRESS = 1, OFF_FRAME_TIMEOUT = 2, OFF_BAUDRATE = 4,
                         OFF_PARITY = 8, OFF_STOP_BITS = 9;

    CKTQ_sm_rs485_modbus(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void build_master_request(const master_request_params& p);
    // reply: record 64's data, length its size. Never reads past it.
    bool parse_master_reply(const uint8_t* reply, int length);
    void pack_coils(int first, int count, request_cursor& c);
    void pack_registers(int first, int count, request_cursor& c);

    // The largest element count a function's request and reply can carry in one record each.
    static int max_count(uint32_t function);
    // Functions that change the slave: 5, 6, 15 and 16.
    static bool writes(uint32_t function);
    // A repeating transaction ends after the one under way; nothing more is submitted.
    void stop_auto_repeat() { auto_repeat = 0; }
    // The submission's acknowledgement never came: the transaction ends there
    // (its failure text is logged already), a repeating one too.
    void write_lost(uint8_t code) override;
    // The text the page shows for a result code.
    static QString result_text(int32_t code);

    void poll() override;
    void process_reply(const record_descriptor& reply) override;

    int32_t master_request_state = MASTER_IDLE;
    uint32_t request_slave = 0;
    uint32_t request_function = 0;
    uint16_t request_start = 0;
    uint8_t request_count = 0;
    uint8_t auto_repeat = 0;
    // A slave on a slow line may take seconds to answer: each transaction may
    // ask for its status this many times (about five seconds while every
    // answer says "not ready yet", one ask a poll).
    static constexpr int status_most_sends = 499;
    // The reads of the transaction under way: a lost answer is asked again.
    // The submission is a command (it may write to the slave): never sent
    // twice, its acknowledgement awaited as every command's.
    bounded_request status_request;
    bounded_request reply_request;
    uint8_t settings[settings_size];
    uint8_t values_updated = 0;
    uint8_t request_length = 0;
    uint8_t request_bytes[request_area] = {};
    uint16_t values[value_count] = {};
    uint32_t error_counter = 0;
    // The error counter's "Обновить".
    operator_read error_read{clock_of(link), CODE_ERROR_COUNTER, 4};
    // Nothing is known until a transaction has ended.
    int32_t result_code = RESULT_UNKNOWN;

    // Shared by every Modbus submodule: paces the settings requests.
    static uint32_t settings_poll_counter;

private:
    void end_transaction_failed();
    // The transaction ended refused or lost, a repeating one too: its result is unknown.
    void end_unknown();
    // One step of a transaction's read: sent, the state is `waiting`; a read
    // that gave up (its failure text logged) ends the transaction.
    void step_request(bounded_request& r, master_state waiting, uint8_t code, int answer);
    // The oldest submission awaited has its answer or was given up: true when
    // it is the transaction's under way, not one the operator replaced.
    bool submission_ended();

    // Submissions whose acknowledgement is awaited, and how many of those
    // (the oldest) belong to transactions the operator has replaced since.
    int submissions_awaited = 0;
    int submissions_replaced = 0;
};

} // namespace __ktq_sm_rs485_modbus
