// PCK archives: the parser, then every entry decoded. Method-0 streams are
// also decoded raw, once to a large output (the table-driven path) and once
// to 4095 bytes (the bit-by-bit path): the two must agree on the prefix, and
// a stream the short decode refuses must be refused by the long one too
// (with the same message, unless its size was refused before decoding).
#include <cstring>
#include <exception>
#include <string>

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
            if (entry.method != 0 || entry.unpackedSize < 4096) continue;
            BinaryView payload{view.bytes.data() + entry.payloadOffset, entry.packedSize};
            std::string shortError, longError;
            ByteVector shortBytes, longBytes;
            try {
                shortBytes = PckArchive_DecodeHuffman(payload, 4095);
            } catch (const std::exception& e) {
                shortError = e.what();
            }
            try {
                longBytes = PckArchive_DecodeHuffman(payload, entry.unpackedSize);
            } catch (const std::exception& e) {
                longError = e.what();
            }
            // The long decode may stop earlier, at the size its stream can hold.
            bool refusedUpFront = longError == "PCK method 0 unpacked size exceeds what its stream can hold";
            if (!shortError.empty() && shortError != longError && !refusedUpFront) __builtin_trap();
            if (shortError.empty() && longError.empty() && std::memcmp(shortBytes.data(), longBytes.data(), 4095) != 0) {
                __builtin_trap();
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
