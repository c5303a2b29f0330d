// TGA pictures: the decoder, and a decoded picture surviving encode-decode.
#include <exception>

#include "formats/images.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        RgbaImage image = Tga_Decode({data, size});
        ByteVector encoded = Tga_Encode(image);
        if (Tga_Decode(BinaryView_Of(encoded)).pixels != image.pixels) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
