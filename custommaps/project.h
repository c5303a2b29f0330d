// What a custom map's project yields for play: its level, field grid, texts,
// display name, author and the game files it replaces, read out of an opened
// map project. Every byte of a project comes from a stranger: every read is
// bounds-checked, every path normalised, and a bad project throws inside the
// readers and comes out of the two entry points as an error text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/map_project.h"
#include "os/file_identity.h"

// Normalised path (as MapProject_ValidateAssetPath gives it) to bytes;
// looked up without building a string.
using CustomMapFiles = std::map<std::string, ByteVector, std::less<>>;

struct CustomMapContent {
    bool isZip = false;  // false: the older PCK form
    ByteVector level;
    ByteVector fieldGrid;  // converter version 0x70001 turned into 0x60006
    std::string levelKey;
    std::string fieldKey;
    std::string displayName;  // UTF-8 as stored, or empty
    std::string author;       // UTF-8 as stored, or empty
    CustomMapFiles files;     // the game files the project replaces
    // Language code -> exactly 16 lines (string 0 the title, 1..15 the
    // description), each the units as stored, possibly empty.
    std::map<uint32_t, std::vector<std::u16string>> texts;
};

// Fills `content` from an opened project; throws on any failure.
void CustomMap_ReadManifest(const MapProject& project, CustomMapContent& content);
// Reads the project file with one open: the file must be a regular file; its
// identity (size, times, device, file number) comes from that open file and
// goes to *identity (may be null), and at most the project limit + 1 bytes
// are read and checked, so the bytes checked are the bytes served. False with
// the reason in `error` and `content` empty on any failure.
bool CustomMap_ReadProjectFile(const std::filesystem::path& path, CustomMapContent& content, std::string& error,
                               OsFileIdentity* identity = nullptr);
// The same for a project already in memory; the bytes are taken over.
bool CustomMap_ReadProjectBytes(ByteVector bytes, CustomMapContent& content, std::string& error);
// Whether a project file may replace a game file: under gfx/boden/, a GFX or
// PAL image whose magic and size field agree with its length, or any .dat.
bool CustomMap_IsTerrainReplacementFile(const std::string& key, const ByteVector& bytes);
// Counts the project files opened for reading, for tests of the cache.
extern uint64_t CustomMapProjectOpenCount;
