// Custom-map activation and file serving: one project at a time is active,
// its level, field grid and replaced game files held in memory and served to
// the package loader ahead of the packages while the map is played; and the
// turns between scenario rows, map names and the custom maps' paths
// ("maps\<name>." in rows and level images, "maps\<name>.lev" the level).
#pragma once

#include <cstdint>
#include <string>

#include "custommaps/project.h"

struct ActiveCustomMap {
    std::string key;          // the name with A-Z lowered
    OsFileIdentity identity;  // of the project file read
    CustomMapFiles files;     // file key -> bytes
};

// True with the active project's bytes when it holds the path (matched with
// "\" as "/" and A-Z lowered; never a path with a unit above 0x7F or longer
// than 1024 units). The bytes stay valid until the project is released.
bool CustomMap_ServeFile(const char16_t* path, const void** data, uint32_t* size);
// Makes maps\<name>.qvmap the active project (kept when it is already, its
// file unchanged); true when it is active afterwards.
bool CustomMap_Activate(const std::string& name);
// Activates the project of a path maps\<name>.lev; any other path, or none,
// releases the active project (true).
bool CustomMap_ActivateByPath(const char16_t* path);
// In a network game releases; else activates the project of a path that
// begins maps\<name>., and releases for any other.
bool CustomMap_ActivateForLevel(const char16_t* path);
void CustomMap_ReleaseProject();
// The active project, or null.
const ActiveCustomMap* CustomMap_ActiveProject();
// Whether the level of a finished game can be loaded once more.
bool CustomMap_CanLoadAgain(const char16_t* path);
// True when the path begins with "maps\" (A-Z folded, "/" for "\").
bool CustomMap_HasMapsPrefix(const char16_t* path);
// Reads a name up to a 0 unit, a stop character or 31 units; true with the
// name when it is valid.
bool CustomMap_ReadNameField(const char16_t* units, const char* stops, std::string* name);
// True with the name when the path is exactly maps\<name>.lev.
bool CustomMap_NameFromPath(const char16_t* path, std::string* name);
// "maps\<name>." and a 0 unit; false (nothing written) when it does not fit.
bool CustomMap_BuildPath(char16_t* out, uint32_t capacity, const std::string& name);
// maps\<name>. of a path maps\<name>.<anything>, or false (out untouched).
bool CustomMap_CanonicalPath(char16_t* out, uint32_t capacity, const char16_t* path);
// The path maps\<name>. of the entry whose row has this address, in the
// current list or the one before; false when no entry has it.
bool CustomMap_PathOfRow(uint32_t row, char16_t* out, uint32_t capacity);
