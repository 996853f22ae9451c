#pragma once
#include <cstdint>

// The request codes every module understands; the module and submodule bases
// derive from this, so a module's code names them as its own.
struct request_codes
{
    static constexpr uint8_t CODE_STATE = 3;            // reply: one byte, 0 switched on
    static constexpr uint8_t CODE_SET_STATE = 4;        // one byte; acknowledged
    static constexpr uint8_t CODE_MODE = 5;             // reply: the active submodule
    static constexpr uint8_t CODE_SET_MODE = 6;         // one byte; acknowledged
    static constexpr uint8_t CODE_SETTINGS = 7;         // reply: the module's block
    static constexpr uint8_t CODE_WRITE_SETTINGS = 8;   // the block; acknowledged
    static constexpr uint8_t CODE_SUBMODULE_SETTINGS = 9;         // reply: the active submodule's block
    static constexpr uint8_t CODE_WRITE_SUBMODULE_SETTINGS = 10;  // its block; acknowledged
    static constexpr uint8_t CODE_SAVE_TO_NV = 11;      // this module's settings into non-volatile memory
    static constexpr uint8_t CODE_LOAD_FROM_NV = 12;    // and back
};
