// PCK archives: the game's package container, read and written strictly.
//
// An archive is a 512-byte header (magic "pck", total size at 4, entry count
// at 176) followed by entries, each a 512-byte entry header (UTF-16 path of
// 246 units, position, unpacked size, type tag, packed size, method) directly
// followed by its payload. Methods: 0 Huffman with runs, 1 stored, 2 the
// field-grid wrapper around a method-0 stream. The method-0 decoder agrees
// bit for bit with the engine's package codec (tree tie-breaks included).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/binary_view.h"

inline constexpr uint32_t kPckMagic = 0x6B6370;  // "pck"
inline constexpr uint32_t kPckHeaderBytes = 512;
inline constexpr uint32_t kPckEntryHeaderBytes = 512;
inline constexpr uint32_t kPckPathFieldBytes = 492;
inline constexpr uint32_t kPckMaxPathBytes = 245;

struct PckEntry {
    uint32_t index = 0;
    std::string path;  // as stored, in UTF-8
    std::string key;   // PckPath_Normalize(path)
    uint32_t unpackedSize = 0;
    uint32_t packedSize = 0;
    uint32_t typeTag = 0;
    uint32_t position = 0;  // kept, not used
    uint32_t method = 0;
    uint64_t headerOffset = 0;
    uint64_t payloadOffset = 0;
};

struct PckArchiveView {
    ByteVector bytes;
    std::string sourceName;  // UTF-8: the file path or a name such as "map project"
    std::vector<PckEntry> entries;
    std::unordered_map<std::string, uint32_t> indexByKey;  // first entry of each key
};

// One entry for the writer: its path (UTF-8), bytes and type tag (0 = derive).
struct PckBuildEntry {
    std::string path;
    ByteVector bytes;
    uint32_t typeTag = 0;
};

PckArchiveView PckArchive_Parse(ByteVector bytes, std::string_view sourceName);
// File_ReadAll, then parse with the path as source name.
PckArchiveView PckArchive_ReadFile(const std::filesystem::path& path);
// The first entry whose key equals the path's key; null when none.
const PckEntry* PckArchive_FindByPath(const PckArchiveView& view, std::string_view path);
// The decoded bytes of the entry found by path; "PCK entry not found: <path>".
ByteVector PckArchive_FindEntry(const PckArchiveView& view, std::string_view path);
ByteVector PckArchive_DecodeEntry(const PckArchiveView& view, const PckEntry& entry);
// Decodes a method-0 payload (256 weights, then the bit stream) to exactly
// `unpackedSize` bytes. An unpacked size the stream cannot produce is refused
// before anything is allocated.
ByteVector PckArchive_DecodeHuffman(BinaryView payload, uint32_t unpackedSize);
// The first 512 bytes, or an empty view when the archive is shorter.
BinaryView PckArchive_HeaderView(const PckArchiveView& view);

// Lookup key: "\" as "/", A-Z lower-cased, runs of separators as one, none at
// either end. No "." or ".." handling.
std::string PckPath_Normalize(std::string_view path);
// The path as written into an entry header (backslashes); refuses empty,
// over-long, drive or URI prefixed and "."/".."/empty components.
std::string PckArchive_ValidateEntryPath(std::string_view path);

// Builds an archive of stored (method 1) entries in the given order. With a
// template of at least 512 bytes its header bytes are kept.
ByteVector PckArchive_Build(const std::vector<PckBuildEntry>& entries, BinaryView headerTemplate = {});
void PckArchive_WriteFile(const std::filesystem::path& path, const std::vector<PckBuildEntry>& entries,
                          BinaryView headerTemplate = {});
