// Shared pieces of the asset definition tables: little-endian field access
// inside loaded asset buffers, the header check, the number note of failed
// lookups, the loader of whole data files, and the range ledger that keeps
// one asset's node trees from overlapping.
//
// Asset records stay in the buffer they were loaded into and keep the game
// data's layout, so every field is read and written through AssetBytes_*
// (the offsets inside a file need not be aligned).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>

#include "core/ptr32.h"

inline uint32_t AssetBytes_Get32(const void* base, uint64_t offset) {
    uint32_t value;
    memcpy(&value, static_cast<const uint8_t*>(base) + offset, 4);
    return value;
}
inline void AssetBytes_Put32(void* base, uint64_t offset, uint32_t value) {
    memcpy(static_cast<uint8_t*>(base) + offset, &value, 4);
}
// The address of a byte of the buffer, as the 32-bit field stores it.
inline uint32_t AssetBytes_Address(const void* base, uint64_t offset) {
    return Ptr32_FromPointer(static_cast<const uint8_t*>(base) + offset);
}

inline constexpr uint32_t kAssetHeaderBytes = 512;
inline constexpr uint32_t kAssetRecordCountOffset = 176;

// True when the buffer holds the 512-byte header with this magic (three
// letters and their NUL) and converter version.
bool AssetHeader_Matches(const void* asset, uint64_t size, const char* magic, uint32_t converterVersion);

// Writes a number as decimal text into the first error detail text (a
// missing id, a table size, a slot index).
void AssetTables_NoteNumber(uint32_t value);

// Loads a whole data file from the packages (or as a loose file) into a new
// arena buffer; null with the engine error number.
void* AssetFile_Load(const char16_t* path, uint32_t* size, uint32_t* error);
// Gives such a buffer back; null is allowed.
void AssetFile_Free(void* buffer);

// Byte ranges of one asset that a walk has claimed (nodes with their paths,
// record headers). A range that overlaps one claimed before is refused, so
// that no field is relocated twice and no node's writes land in another.
struct AssetRangeLedger {
    std::map<uint64_t, uint64_t> ranges;  // begin -> end
    bool Claim(uint64_t begin, uint64_t end);
};

// The length in units of a NUL-terminated UTF-16 text at `offset`, looking at
// most `limit` units; -1 when no NUL comes within them.
int64_t AssetBytes_TextLength(const void* base, uint64_t offset, uint64_t limit);
