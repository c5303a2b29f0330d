// Map-editor projects (".qvmap"): a ZIP archive with "map.ini", or an older
// project stored as a PCK archive with "editor/project.txt".
//
// Every entry name is normalised by MapProject_ValidateAssetPath (no "..",
// ".", empty components, drive prefixes or control bytes); nothing is ever
// written to disk under an entry's name. Entry sizes are charged to the
// budgets (16 MiB an entry, 64 MiB a project) before anything is extracted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/binary_view.h"

inline constexpr uint64_t kMapProjectMaxFileBytes = 32ull << 20;
inline constexpr uint64_t kMapProjectMaxEntryBytes = 16ull << 20;
inline constexpr uint64_t kMapProjectMaxTotalBytes = 64ull << 20;
inline constexpr uint32_t kMapProjectMaxEntries = 4096;
inline constexpr uint32_t kMapProjectTextureSlots = 26;

struct MapProject {
    std::map<std::string, ByteVector> entries;  // normalised path -> bytes
    bool isZip = false;                         // clear for the older PCK form
};

using MapProjectManifest = std::map<std::string, std::string>;

// One file for the writer: its path (validated and normalised when written).
struct MapProjectFile {
    std::string path;
    ByteVector bytes;
};

MapProject MapProject_LoadFile(const std::filesystem::path& path);
MapProject MapProject_ReadArchive(ByteVector bytes);
std::string MapProject_ValidateAssetPath(std::string_view path);
// A reference into the project; "missing map project entry: <path as given>".
const ByteVector& MapProject_FindEntry(const MapProject& project, std::string_view path);
MapProjectManifest MapProject_ParseManifest(const MapProject& project);
// Slot -> GFX bytes of every edited 256 x 256 ground texture whose CRC-32
// differs from its "terrain_crc." value (empty for the older form).
std::map<uint32_t, ByteVector> MapProject_ImportTerrainTextures(const MapProject& project,
                                                                const MapProjectManifest& manifest);
std::string MapProject_TerrainTexturePath(uint32_t slot);
// Builds the ZIP form in memory (deflate level 6) and writes it with
// File_WriteReplace.
void MapProject_WriteArchive(const std::filesystem::path& path, const std::vector<MapProjectFile>& files);

// zlib's CRC-32 (initial value 0) of the bytes.
uint32_t Crc32_Compute(BinaryView bytes);
