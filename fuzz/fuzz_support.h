#pragma once
// What every fuzz target shares: its seed inputs (valid packets, frames,
// formulas) built in code, and a reader that takes the input apart.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Defined by each target.
std::vector<std::string> ktq_fuzz_seeds();

// Reads the fuzz input front to back; past the end every read gives 0.
class fuzz_input
{
public:
    fuzz_input(const uint8_t* data, size_t size) : p(data), n(size) {}

    bool empty() const { return n == 0; }
    size_t left() const { return n; }
    uint8_t byte()
    {
        if (n == 0)
            return 0;
        --n;
        return *p++;
    }
    uint16_t u16()
    {
        const uint16_t lo = byte();
        return uint16_t(lo | (uint16_t(byte()) << 8));
    }
    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | (uint32_t(u16()) << 16);
    }
    // Up to max bytes, fewer when the input runs out.
    std::string bytes(size_t max)
    {
        const size_t k = max < n ? max : n;
        std::string out(reinterpret_cast<const char*>(p), k);
        p += k;
        n -= k;
        return out;
    }

private:
    const uint8_t* p;
    size_t n;
};
