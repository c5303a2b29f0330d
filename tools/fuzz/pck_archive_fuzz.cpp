// PCK archives: the parser, then every entry decoded.
#include <exception>

#include "formats/pck_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        PckArchiveView view = PckArchive_Parse(ByteVector(data, data + size), "fuzz");
        for (const PckEntry& entry : view.entries) {
            try {
                ByteVector bytes = PckArchive_DecodeEntry(view, entry);
                if (bytes.size() != entry.unpackedSize) __builtin_trap();
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
