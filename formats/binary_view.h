// Bounded views over bytes, little-endian fields, four-character tags and
// fixed-size UTF-16 text fields.
//
// Every access checks its range by subtraction (offset <= size and
// size - offset >= length), so no offset or length can wrap around. All
// functions work on their arguments only and may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/format_error.h"

// A non-owning read view: the first byte and the size in bytes.
struct BinaryView {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

// A non-owning view that fields are stored into (a writer's sized output).
struct BinaryWriteView {
    uint8_t* data = nullptr;
    uint64_t size = 0;
};

inline BinaryView BinaryView_Of(const ByteVector& bytes) { return {bytes.data(), bytes.size()}; }
inline BinaryView BinaryView_Of(std::string_view bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}
inline BinaryWriteView BinaryWriteView_Of(ByteVector& bytes) { return {bytes.data(), bytes.size()}; }

// Passes when offset <= size and size - offset >= length; else throws
// "binary field exceeds input bounds".
void BinaryView_CheckRange(uint64_t size, uint64_t offset, uint64_t length);
// Little-endian reads and writes, range-checked as above.
uint16_t BinaryView_ReadU16(BinaryView view, uint64_t offset);
uint32_t BinaryView_ReadU32(BinaryView view, uint64_t offset);
void BinaryView_WriteU16(BinaryWriteView view, uint64_t offset, uint16_t value);
void BinaryView_WriteU32(BinaryWriteView view, uint64_t offset, uint32_t value);

// The first min(length, 4) bytes, byte i in bits 8i..8i+7; "pck" is 0x6B6370.
uint32_t FourCc_FromText(std::string_view text);
// The tag's bytes from the low end, up to the first zero byte.
std::string FourCc_ToText(uint32_t tag);

// Writes UTF-8 text as a fixed UTF-16 field of `capacity` bytes at `offset`:
// little-endian units, a zero unit, zero-filled to the end. The field is
// cleared first and filled only when the whole text decoded and fitted, so a
// failure leaves it all zero. Overlong, surrogate and out-of-range code
// points are refused.
void Utf8_ToUtf16Field(BinaryWriteView view, uint64_t offset, uint64_t capacity, std::string_view text);
// Reads a fixed UTF-16 field of `length` bytes up to its first zero unit (or
// its end) as UTF-8; an odd last byte is ignored.
std::string Utf16Field_ToUtf8(BinaryView view, uint64_t offset, uint64_t length);
