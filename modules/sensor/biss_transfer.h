#pragma once
#include "framework/CKTQ_submodule_base.h"
#include "requests/bounded_request.h"

#include <cstdint>

// The register transfer of the BiSS encoders: the tool's register image goes
// to the device and from there into the encoder (write), or from the encoder
// through the device into the image (read), one step per poll.
class biss_transfer
{
public:
    static constexpr uint8_t CODE_POSITION = 21;
    static constexpr uint8_t CODE_LOAD_REGISTERS = 62;
    static constexpr uint8_t CODE_FETCH_REGISTERS = 63;
    static constexpr uint8_t CODE_START_OPERATION = 64;
    static constexpr uint8_t CODE_OPERATION_RESULT = 65;

    // The operation byte of a register request.
    enum register_operation : uint8_t {
        OPERATION_WRITE = 1,
        OPERATION_READ = 2,
    };
    // The result byte of an operation the device finished well.
    static constexpr uint8_t RESULT_DONE = 3;

    enum transfer_step : uint32_t {
        IDLE = 0,
        WRITE_START = 1,       // queue CODE_START_OPERATION
        WRITE_START_WAIT = 2,
        WRITE_LOAD = 3,        // queue CODE_LOAD_REGISTERS
        WRITE_LOAD_WAIT = 4,
        WRITE_BUSY = 5,        // device writes the encoder
        WRITE_RESULT = 6,      // queue CODE_OPERATION_RESULT
        WRITE_RESULT_WAIT = 7,
        READ_START = 8,        // queue CODE_START_OPERATION
        READ_START_WAIT = 9,
        READ_BUSY = 10,        // device reads the encoder
        READ_RESULT = 11,      // queue CODE_OPERATION_RESULT
        READ_RESULT_WAIT = 12,
        READ_FETCH = 13,       // queue CODE_FETCH_REGISTERS
        READ_FETCH_WAIT = 14,
    };

    // How long a step's answer may take: the steps that load or start are
    // commands, never sent again unasked, whose acknowledgement may take
    // 500 ms; the result and the register fetch are reads, asked again when
    // lost. The device's busy time while it works on the encoder is a wait
    // of its own.
    static request_rules command_rules();
    static request_rules read_rules();
    static request_rules busy_rules();

    explicit biss_transfer(link_clock& clock);

    // [slave][operation][address][count]; false, changing nothing, for a slave
    // above 7, an operation above 3, registers outside 0..127, or while a
    // transfer runs.
    bool start(const uint8_t request[4]);
    bool running() const { return register_request[1] != 0; }

    // One step; s queues and logs under its name.
    void step(__ktq_submodule::CKTQ_submodule_base& s);
    // The position (CODE_POSITION) and the codes of the steps; true when the
    // code is one of them.
    bool take_reply(__ktq_submodule::CKTQ_submodule_base& s, const record_descriptor& reply);
    // A BiSS interface's replies: its settings block (CODE_SUBMODULE_SETTINGS and
    // CODE_WRITE_SUBMODULE_SETTINGS), the rest as take_reply.
    void take_encoder_reply(__ktq_submodule::CKTQ_submodule_base& s, const record_descriptor& reply,
                            uint8_t* block, int size);

    link_clock& clock;
    uint32_t transfer_state;
    uint8_t register_request[4];   // slave, operation, address, count
    uint8_t register_image[128];
    uint8_t image_updated;

    // One request a code, so that an answer closes an ask of its own code
    // only. CODE_LOAD_REGISTERS, CODE_START_OPERATION: commands, whose answer
    // lost ends the transfer as every unanswered command ends.
    bounded_request load_request{clock, bounded_request::no_answer, command_rules()};
    bounded_request start_request{clock, bounded_request::no_answer, command_rules()};
    // CODE_OPERATION_RESULT, CODE_FETCH_REGISTERS
    bounded_request result_request{clock, "операция завершилась неудачно", read_rules()};
    bounded_request fetch_request{clock, "операция завершилась неудачно", read_rules()};
    // Ends with a position reply whose busy bits are clear, not with an answer of its own.
    bounded_request busy_wait{clock, "операция завершилась неудачно", busy_rules()};

private:
    // One step of a request's series: sent (its text logged with the first
    // send), or, once it gave up, the transfer ends.
    void ask_step(__ktq_submodule::CKTQ_submodule_base& s, bounded_request& r, uint8_t code,
                  const void* data, int length, const char* text);
    void finish();
    void fail(__ktq_submodule::CKTQ_submodule_base& s);
    uint8_t operation() const { return register_request[1]; }
    uint8_t address() const { return register_request[2]; }
    uint8_t count() const { return register_request[3]; }
};
