// Fuzz target: the 8-bit PCX decoder on any bytes, from a buffer of exactly
// the input's length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> file(data, data + size);
    PcxPicture picture{};
    bool decoded = Pcx_DecodeIndexed8(file.data(), static_cast<uint32_t>(size), &picture);
    if (decoded != (picture.pixels != nullptr)) __builtin_trap();
    PcxPicture_ReleasePixels(&picture);
    return 0;
}
