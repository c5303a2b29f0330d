// Carried-over units: in a campaign, the units standing in a marked area at
// a level's end come back on the next level at a marked area there, with the
// technologies of the factions that carry them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/files.h"

// One carried unit (also the record of the savegame entry oldunit.hex).
struct CarryOverUnit {
    uint32_t assetId;     // the army asset id
    uint32_t faction;     // 0..7
    int32_t x;            // the position on the next level (world units)
    int32_t y;
    int32_t heading;      // the root object's third angle (0x10000 a full turn)
    uint8_t reserved[12];
};
static_assert(sizeof(CarryOverUnit) == 32);

inline constexpr uint32_t kCarryOverUnits = 512;
inline constexpr uint32_t kCarryOverTechnologyWords = 64;  // eight per faction

// The set between one level's end and the next level's start, laid out as
// the savegame entry oldunit.hex.
struct CarryOverSet {
    uint32_t count;  // 0..512 valid records
    CarryOverUnit units[kCarryOverUnits];
    uint32_t technology[kCarryOverTechnologyWords];
};
static_assert(sizeof(CarryOverSet) == 16644);
static_assert(offsetof(CarryOverSet, units) == 4);
static_assert(offsetof(CarryOverSet, technology) == 16388);

inline constexpr uint32_t kCarryOverEntryBytes = sizeof(CarryOverSet);

void CarryOver_Capture();
void CarryOver_Restore();
// Count 0 and the technology words 0; the unit slots are left as they are.
void CarryOver_Clear();
bool CarryOver_IsEmpty();
// Writes oldunit.hex into the package being written; false when it failed.
bool CarryOver_WriteEntry(FileHandle package);
// The set from a loaded savegame's oldunit.hex (emptied without the entry).
void CarryOver_LoadFromSave();
