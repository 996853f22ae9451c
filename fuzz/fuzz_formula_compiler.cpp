// The formula compiler on any text and any decimals byte: a failed compile
// leaves the block as it was; a successful one yields a block whose every
// instruction reads and writes only places the block and the device have.
#include "fuzz/fuzz_support.h"
#include "modules/motion/formula_compiler.h"

#include <cstdlib>
#include <cstring>

namespace {

using fc = formula_compiler;

bool readable(uint8_t op)
{
    return op <= fc::temporaries
        || (op >= fc::OPERAND_CONSTANT && op < fc::OPERAND_CONSTANT + fc::constant_slots)
        || (op >= fc::OPERAND_INPUT && op <= fc::OPERAND_INPUT + fc::input_limit);
}

bool writable(uint8_t op)
{
    return op == fc::OPERAND_OUTPUT || (op >= 1 && op <= fc::temporaries);
}

void check(const uint8_t* block, const uint8_t* before, uint32_t count)
{
    if (block[fc::decimals_offset] != before[fc::decimals_offset]
        || block[fc::reserved_offset] != before[fc::reserved_offset])
        std::abort();
    if (count == 0 || count > uint32_t(fc::instruction_slots))
        std::abort();
    for (int slot = 0; slot < fc::instruction_slots; ++slot) {
        const uint8_t* p = block + fc::code_offset + 3 * slot;
        if (uint32_t(slot) >= count) {
            if (p[0] != fc::OP_RET || p[1] || p[2])
                std::abort();
            continue;
        }
        switch (p[0]) {
        case fc::OP_ADD: case fc::OP_SUB: case fc::OP_MUL: case fc::OP_DIV: case fc::OP_MOD:
        case fc::OP_SIN: case fc::OP_COS:
            if (!readable(p[1]) || !readable(p[2]))
                std::abort();
            break;
        case fc::OP_MOV:
            if (!writable(p[1]) || !readable(p[2]))
                std::abort();
            break;
        default:
            std::abort();
        }
    }
    // The program ends by writing the output.
    const uint8_t* last = block + fc::code_offset + 3 * int(count - 1);
    if (last[0] != fc::OP_MOV || last[1] != fc::OPERAND_OUTPUT)
        std::abort();
}

} // namespace

std::vector<std::string> ktq_fuzz_seeds()
{
    // [decimals][formula]
    std::vector<std::string> seeds;
    for (const char* f : {"$1*2+3", "(($1+$2)*($3-4))/5%6", "sin $1 + cos 90", "-$1*-2",
                          "2147483647", "1+2*3-4", "sin(30+$2)*cos($3)", "$39"})
        for (char d : {'\0', '\3', '\11'})
            seeds.push_back(std::string(1, d) + f);
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input in(data, size);
    uint8_t block[fc::block_size];
    for (int i = 0; i < fc::block_size; ++i)
        block[i] = uint8_t(i * 37 + 11);
    block[fc::decimals_offset] = in.byte();
    // The text ends at its first zero byte, as the window hands it over.
    std::string text = in.bytes(4096);
    text = text.c_str();
    uint8_t before[fc::block_size];
    std::memcpy(before, block, sizeof(block));

    fc compiler;
    if (compiler.compile(text.c_str(), block))
        check(block, before, compiler.instruction_count);
    else if (std::memcmp(block, before, sizeof(block)) != 0)
        std::abort();
    return 0;
}
