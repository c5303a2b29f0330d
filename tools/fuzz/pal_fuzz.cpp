// PAL palettes.
#include <exception>

#include "formats/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // The result is dropped; a std::exception just means the input was refused.
        Pal_Decode({data, size});
    } catch (const std::exception&) {
    }
    return 0;
}
