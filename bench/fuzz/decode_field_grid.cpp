// Fuzz target: the field-grid decoder on any bytes.
#include "bench/fuzz/fuzz_input.h"
#include "data/pckcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecoderInput input;
    if (!DecoderInput_Split(data, size, 4 << 20, &input)) return 0;
    std::vector<uint8_t> out(input.capacity);
    uint32_t length = 0, error = 0;
    // Refused input is a normal outcome, so only a decode that reports success is held to its
    // length: one above the capacity traps.
    if (PckCodec_DecodeFieldGrid(input.capacity, out.data(), input.packedSize, input.packed, &length, &error) &&
        length > input.capacity) {
        __builtin_trap();
    }
    return 0;
}
