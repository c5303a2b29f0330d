// Savegames: a package archive (`save\*.sve`, `save\autosave.sve`, the
// recorder's checkpoint) that holds the whole running game. The writer stores
// the live pools with their links turned into pool offsets (byte offset of
// the record from the pool's base plus 1, 0 for none) and the loader checks
// every entry before it turns the offsets back into addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/files.h"

struct LevelImage;
struct WorldContext;

// The 512-byte savegame header: the package header the package writer keeps
// (bytes 0..255), then the savegame's own part, which the scenario catalog
// lists as the savegame's row.
struct SaveHeader {
    uint8_t magic[4];           // "pck" and NUL
    uint32_t size;              // the package's size (the package writer keeps it)
    uint32_t formatVersion;     // 1
    uint32_t converterVersion;  // 0x10000
    uint32_t createdTime;       // hour << 16 | minute << 8 | second
    uint32_t createdDate;       // year << 16 | month << 8 | day
    uint32_t moreTimes[4];      // the time and the date twice more
    uint8_t unused1[8];
    char16_t computerName[32];
    char16_t computerName2[32];
    uint32_t entryCount;        // the package writer keeps it
    uint8_t unused2[76];
    // The catalog row (256 bytes).
    char16_t fileName[56];      // 256: the file name with its extension, zero-terminated
    uint32_t levelNumber;       // 368
    uint8_t autosaveMarker[4];  // 372: "OQAS" in an autosave, else zero
    uint8_t unused3[24];
    int32_t campaignWord;       // 400: the level's campaign word, -1 outside a campaign
    char16_t alternateTitle[22];  // 404: the stored title an autosave row's display title replaced
    char16_t dateTimeText[24];  // 448: formatted date, ", ", formatted time
    uint32_t date;              // 496
    uint32_t time;              // 500
    uint8_t unused4[8];
};
static_assert(sizeof(SaveHeader) == 512);
static_assert(offsetof(SaveHeader, entryCount) == 176);
static_assert(offsetof(SaveHeader, fileName) == 256);
static_assert(offsetof(SaveHeader, levelNumber) == 368);
static_assert(offsetof(SaveHeader, autosaveMarker) == 372);
static_assert(offsetof(SaveHeader, campaignWord) == 400);
static_assert(offsetof(SaveHeader, alternateTitle) == 404);
static_assert(offsetof(SaveHeader, dateTimeText) == 448);
static_assert(offsetof(SaveHeader, date) == 496);
static_assert(offsetof(SaveHeader, time) == 500);

inline constexpr uint32_t kSaveHeaderRowOffset = 256;
inline constexpr uint32_t kSaveRowBytes = 256;
inline constexpr uint32_t kAutosaveMarker = 0x5341514F;  // "OQAS"
// The daten.hex entry: the faction table and its 32-byte trailer.
inline constexpr uint32_t kSaveFactionEntryBytes = 14880;
inline constexpr uint32_t kSaveStatisticsEntryBytes = 0x38000;

// Writes a savegame package over `path` (through a temporary file, so an
// existing save stays whole until the new one is complete). Returns 0 or an
// engine error number. Used by the save page (autosave 0), the autosave (1)
// and the recorder's checkpoint.
uint32_t Savegame_Save(const char16_t* path, uint32_t autosave);
uint32_t Savegame_Write(const char16_t* path, uint32_t autosave);
uint32_t Savegame_WriteHeader(const char16_t* path, FileHandle* package);

// The load side after Session_LoadSaved has read level.hex, daten.hex,
// stat.hex, oldunit.hex and field.hex: the saved level's build and the
// runtime entries. False with an engine error number.
bool SavedLevel_Build(LevelImage* image, WorldContext* world, uint32_t* error);
bool SavedObjects_Load(WorldContext* world, uint32_t* error);
// Its three phases: each runtime entry read into its live pool (exactly the
// pool's size: 57, logged; missing: 1); every link and word checked (57 with
// "savegame load: <entry> record <n>: invalid <word>, rejected"); the links
// restored. A failed phase zeroes the pools it read.
bool SavedObjects_Read(WorldContext* world, uint32_t* error);
bool SavedObjects_Check(WorldContext* world, uint32_t* error);
void SavedObjects_Restore(WorldContext* world);

// The loader's link converters, run by SavedObjects_Load after its checks:
// offsets back into addresses. Armies: an army whose waypoint queue flag is
// set with a count outside 1..8 loses its queue (one line counts them).
// World objects: links, world, light record, class graphics, mesh (saved as
// its sprite id), the world list's head and the first player's faction.
void Savegame_RestoreArmies();
void Savegame_RestoreWorldObjects(WorldContext* world);
// Factions (before the pools are read): control-group links must be 0 or an
// army record start (57, logged, nothing changed otherwise); asset lists
// longer than 64 (logged) or naming an asset not loaded are emptied; ids and
// offsets become addresses.
bool Savegame_RestoreFactions(uint32_t* error);
