#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>

// With KTQ_FUZZ_SEEDS set to a folder, the target writes its seed inputs
// there and exits: scripts/fuzz starts every corpus from them.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* dir = std::getenv("KTQ_FUZZ_SEEDS");
    if (!dir || !*dir)
        return 0;
    const std::vector<std::string> seeds = ktq_fuzz_seeds();
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(dir) + "/seed-" + std::to_string(i);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::perror(path.c_str());
            std::exit(1);
        }
        std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
        std::fclose(f);
    }
    std::exit(0);
}
