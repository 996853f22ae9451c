// The packet reader on any received bytes and any received length: every
// record it hands out lies inside what was received.
#include "fuzz/fuzz_support.h"
#include "link/packet_buffer.h"

#include <cstdlib>
#include <cstring>
#include <memory>

std::vector<std::string> ktq_fuzz_seeds()
{
    // [received length][packet bytes]
    std::vector<std::string> seeds;
    auto add = [&](std::initializer_list<uint8_t> b) { seeds.emplace_back(b.begin(), b.end()); };
    add({1, 0});                                                  // no records
    add({5, 1, 4, 0, 3, 0});                                      // the state answer
    add({13, 3, 4, 0, 3, 0, 4, 1, 5, 2, 3, 0, 7});                // three records
    add({8, 1, 7, 0, 7, 0x10, 0x20, 0x30, 0x40});                 // a settings block
    add({4, 2, 4, 0, 3, 0, 4, 1, 5, 2});                          // cut short
    std::string full(256, '\0');
    full[0] = char(255);
    full[1] = 1;
    full[2] = char(254);
    seeds.push_back(full);                                        // one record filling the packet
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_input in(data, size);
    const int received = in.byte();
    // Exactly 255 bytes on the heap: a read past the buffer is caught.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[255]());
    const std::string bytes = in.bytes(255);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());

    packet_buffer reader;
    reader.init(buffer.get(), 255, false);
    reader.set_received_length(received);
    record_descriptor d;
    int records = 0;
    unsigned sum = 0;
    while (reader.has_records()) {
        reader.next_record(d);
        if (++records > 255)
            std::abort();   // the walk must end
        if (d.length) {
            if (!d.data || d.data < buffer.get() || d.data + d.length > buffer.get() + received)
                std::abort();
            for (int i = 0; i < d.length; ++i)
                sum += d.data[i];
        }
    }
    // The count byte is consumed: the same buffer yields nothing again.
    if (reader.has_records())
        std::abort();
    return int(sum & 0);
}
