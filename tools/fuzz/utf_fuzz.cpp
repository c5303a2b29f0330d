// The two UTF functions: the input as UTF-8 text written into a field (and
// read back the same up to a NUL), and the input as a UTF-16 field read as
// UTF-8 (and written back the same).
#include <cstring>
#include <exception>
#include <string>

#include "formats/binary_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ByteVector field(2 * size + 2 + (size % 3) * 2, 0xEE);
    try {
        Utf8_ToUtf16Field(BinaryWriteView_Of(field), 0, field.size(), text);
        std::string back = Utf16Field_ToUtf8(BinaryView_Of(field), 0, field.size());
        if (back != text.substr(0, text.find('\0'))) __builtin_trap();
    } catch (const std::exception&) {
        for (uint8_t b : field) {
            if (b != 0) __builtin_trap();  // a failed write leaves the field all zero
        }
    }
    try {
        std::string utf8 = Utf16Field_ToUtf8({data, size}, 0, size);
        ByteVector again(size + 2, 0);
        Utf8_ToUtf16Field(BinaryWriteView_Of(again), 0, (size + 2) & ~size_t(1), utf8);
        size_t units = 0;
        while (units + 1 < size && (data[units] | data[units + 1]) != 0) units += 2;
        if (std::memcmp(again.data(), data, units) != 0) __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
