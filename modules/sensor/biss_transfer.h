#pragma once
#include "framework/CKTQ_submodule_base.h"

#include <cstdint>

// The register transfer of the BiSS encoders: the tool's register image goes
// to the device and from there into the encoder (write), or from the encoder
// through the device into the image (read), one step per poll.
class biss_transfer
{
public:
    enum transfer_step : uint32_t {
        IDLE = 0,
        WRITE_START = 1,       // queue 64
        WRITE_START_WAIT = 2,
        WRITE_LOAD = 3,        // queue 62
        WRITE_LOAD_WAIT = 4,
        WRITE_BUSY = 5,        // device writes the encoder
        WRITE_RESULT = 6,      // queue 65
        WRITE_RESULT_WAIT = 7,
        READ_START = 8,        // queue 64
        READ_START_WAIT = 9,
        READ_BUSY = 10,        // device reads the encoder
        READ_RESULT = 11,      // queue 65
        READ_RESULT_WAIT = 12,
        READ_FETCH = 13,       // queue 63
        READ_FETCH_WAIT = 14,
    };

    // Polls without an answer before a request goes out again; repeats
    // without progress, and the busy wait in polls, before the transfer fails.
    static constexpr uint32_t answer_wait = 20;
    static constexpr uint32_t repeat_limit = 10;
    static constexpr uint32_t busy_limit = repeat_limit * answer_wait;

    biss_transfer();

    // [slave][operation][address][count]; false, changing nothing, for a slave
    // above 7, an operation above 3, registers outside 0..127, or while a
    // transfer runs.
    bool start(const uint8_t request[4]);
    bool running() const { return register_request[1] != 0; }

    // One step; s queues and logs under its name.
    void step(__ktq_submodule::CKTQ_submodule_base& s);
    // Codes 21, 62, 63, 64, 65; true when the code is one of them.
    bool take_reply(__ktq_submodule::CKTQ_submodule_base& s, const record_descriptor& reply);
    // A BiSS interface's replies: its settings block (codes 9 and 10), the rest
    // as take_reply.
    void take_encoder_reply(__ktq_submodule::CKTQ_submodule_base& s, const record_descriptor& reply,
                            uint8_t* block, int size);

    uint32_t transfer_state;
    uint8_t register_request[4];   // slave, operation, address, count
    uint32_t wait_polls;
    uint32_t repeats;
    uint8_t register_image[128];
    uint8_t image_updated;

private:
    void send(__ktq_submodule::CKTQ_submodule_base& s, uint8_t code, const void* data, int length,
              const char* text, uint32_t next);
    void wait(__ktq_submodule::CKTQ_submodule_base& s, uint32_t resend);
    void busy(__ktq_submodule::CKTQ_submodule_base& s);
    void finish();
    void fail(__ktq_submodule::CKTQ_submodule_base& s);
    uint8_t operation() const { return register_request[1]; }
    uint8_t address() const { return register_request[2]; }
    uint8_t count() const { return register_request[3]; }
};
