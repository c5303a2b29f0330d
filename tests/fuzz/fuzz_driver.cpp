// A small mutation driver for the fuzz targets where libFuzzer is not at
// hand (g++ builds): it takes the target's seeds, mutates them (bit flips,
// words replaced by boundary values, cuts, copies of one part over another)
// and runs the target on each, for a bounded time. The sanitizers of the
// build report what goes wrong; the driver prints how many inputs ran.
//   qorvane_fuzz_X [-max_total_time=SECONDS] [-seed=N]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "tests/fuzz/fuzz_support.h"

static uint32_t boundaryValue(std::mt19937& random, size_t size) {
    const uint32_t values[] = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 27, 28, 63, 64, 65, 128, 255, 256,
                               511, 512, 513, 640, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u,
                               0xFFFFFFFFu, 0xFFFFFFFEu, 0x800000};
    switch (random() % 4) {
        case 0: return values[random() % (sizeof values / sizeof values[0])];
        case 1: return static_cast<uint32_t>(random() % (size + 64));
        case 2: return static_cast<uint32_t>(size - (random() % 64));
        default: return static_cast<uint32_t>(random());
    }
}

static void mutate(Bytes& input, std::mt19937& random) {
    int steps = 1 + static_cast<int>(random() % 4);
    for (int s = 0; s < steps && !input.empty(); ++s) {
        size_t at = random() % input.size();
        switch (random() % 6) {
            case 0: input[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 1: input[at] = static_cast<uint8_t>(random()); break;
            case 2:
            case 3: {
                at &= ~size_t{3};
                uint32_t value = boundaryValue(random, input.size());
                for (int i = 0; i < 4 && at + i < input.size(); ++i) input[at + i] = static_cast<uint8_t>(value >> (8 * i));
                break;
            }
            case 4: input.resize(at + (input.size() - at) / 2); break;
            default: {
                size_t from = random() % input.size(), length = 1 + random() % 64;
                for (size_t i = 0; i < length && from + i < input.size() && at + i < input.size(); ++i) {
                    input[at + i] = input[from + i];
                }
                break;
            }
        }
    }
}

int main(int argc, char** argv) {
    int seconds = 60;
    unsigned seed = 1;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "-max_total_time=", 16) == 0) seconds = atoi(argv[i] + 16);
        if (strncmp(argv[i], "-seed=", 6) == 0) seed = static_cast<unsigned>(atoi(argv[i] + 6));
    }
    std::vector<Bytes> seeds = Fuzz_Seeds();
    std::mt19937 random(seed);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint64_t runs = 0;
    for (const Bytes& input : seeds) {
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++runs;
    }
    while (std::chrono::steady_clock::now() < end) {
        Bytes input = seeds[random() % seeds.size()];
        mutate(input, random);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++runs;
    }
    printf("fuzz: %s ran %llu inputs in %d s, no finding\n", argv[0], static_cast<unsigned long long>(runs), seconds);
    return 0;
}
