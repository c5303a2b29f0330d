// Carried-over units: the set that holds them between a level's end and the
// next level's start, in the order a reader meets its uses:
//   - the capture at a level end (the running campaign record's row of the
//     current level, its carry and keep bits, its capture and arrival areas);
//   - the restore on the next level (technologies first, then the units);
//   - clearing and the empty test;
//   - the savegame entry oldunit.hex, written and loaded.
// The set's count never exceeds 512 once it left one of these functions.
// Positions are 32-bit values whose sums wrap, as the world's coordinates do;
// only the distance test works in 64 bits.
#include "session/carry_over.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/fixedmath.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "data/package.h"
#include "session/campaign_record.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "terrain/field_visibility.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

CarryOverSet CarryOverUnits;

inline constexpr uint32_t kTechnologyWordsPerFaction = kCarryOverTechnologyWords / kArmyFactionCount;

static int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

static int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The running record's row of its current level, or null (rows are read
// only inside the record's own size).
static const CampaignLevelRow* currentLevelRow(const void* record) {
    const auto* campaign = static_cast<const CampaignRecord*>(record);
    return CampaignRecord_RowOfLevel(campaign, campaign->header.currentLevel);
}

// One object of the world list: a model node of a faction whose capture area
// holds it becomes the record at position count; a node whose runtime is
// linked to another is written but not counted, so the next unit reuses the
// slot. Once 512 are counted the rest of the walk passes by.
static void captureObject(void* argument, WorldObject* object) {
    const auto* row = static_cast<const CampaignLevelRow*>(argument);
    CarryOverSet& set = CarryOverUnits;
    if (set.count >= kCarryOverUnits || object->kind != kObjectModelNode) return;
    const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(object->owner);
    const Army* army = runtime != nullptr ? Ptr32_ToPointer<const Army>(runtime->army) : nullptr;
    if (army == nullptr || army->faction >= kArmyFactionCount) return;
    const uint32_t f = army->faction;
    const int32_t radius = row->captureRadius[f];
    if (radius <= 0) return;
    const int32_t x = object->matrix.m[9];
    const int32_t y = object->matrix.m[10];
    // The border belongs to the area.
    if (FixedMath_Length2(wrapSub(row->captureX[f], x), wrapSub(row->captureY[f], y)) > uint64_t{uint32_t(radius)}) {
        return;
    }
    CarryOverUnit& unit = set.units[set.count];
    unit.faction = f;
    unit.x = wrapAdd(row->arrivalX[f], wrapSub(x, row->captureX[f]));
    unit.y = wrapAdd(row->arrivalY[f], wrapSub(y, row->captureY[f]));
    if (runtime->partner != 0) return;
    unit.heading = object->heading;
    unit.assetId = army->asset;
    ++set.count;
}

void CarryOver_Capture() {
    CarryOverSet& set = CarryOverUnits;
    const CampaignLevelRow* row = nullptr;
    if (InGamePageRoot != nullptr && RunningCampaignRecord != nullptr) row = currentLevelRow(RunningCampaignRecord);
    if (row == nullptr) {
        // Never left stale: a set from an earlier campaign must not reach another level.
        CarryOver_Clear();
        return;
    }
    // Selections are tested unsigned: none (-1) tests bit 31.
    const uint32_t bit = static_cast<uint32_t>(LevelEndSelection) % 32;
    const bool carry = ((row->carryMask >> bit) & 1) != 0;
    const bool keep = ((row->keepMask >> bit) & 1) != 0;
    if (keep) return;
    for (uint32_t f = 0; f < kArmyFactionCount; ++f) {
        const bool marked = row->captureX[f] != 0 || row->captureY[f] != 0 || row->captureRadius[f] != 0 ||
                            row->arrivalX[f] != 0 || row->arrivalY[f] != 0;
        uint32_t* words = &set.technology[kTechnologyWordsPerFaction * f];
        if (carry && marked) {
            std::memcpy(words, Factions.records[f].technologies, sizeof(Factions.records[f].technologies));
        } else {
            std::memset(words, 0, kTechnologyWordsPerFaction * sizeof(uint32_t));
        }
    }
    set.count = 0;
    if (!carry) return;
    WorldObjectList_ForEach(const_cast<CampaignLevelRow*>(row), captureObject, Session_World());
}

static void revealVision(void*, WorldObject* object) {
    ArmyObject_RevealVision(Ptr32_ToPointer<WorldContext>(object->world), object);
}

static void refreshLight(void*, WorldObject* object) {
    ArmyObject_RefreshLight(Ptr32_ToPointer<WorldContext>(object->world), object);
}

void CarryOver_Restore() {
    CarryOverSet& set = CarryOverUnits;
    // Carried technologies add to what the new level grants.
    for (uint32_t f = 0; f < kArmyFactionCount; ++f) {
        for (uint32_t w = 0; w < kTechnologyWordsPerFaction; ++w) {
            Factions.records[f].technologies[w] |= set.technology[kTechnologyWordsPerFaction * f + w];
        }
    }
    if (InGamePageRoot == nullptr || set.count == 0) return;
    WorldContext* world = Session_World();
    FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    const uint32_t count = std::min(set.count, kCarryOverUnits);
    uint32_t outside = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const CarryOverUnit& unit = set.units[i];
        // A unit off the new level's grid is left out as a failed creation
        // is: nothing else may stand outside the grid the world reads.
        FixedVector point{};
        if (grid == nullptr || !FieldGrid_CellPointAt(unit.y, unit.x, grid, &point)) {
            ++outside;
            continue;
        }
        uint32_t error = 0;
        Army_Create(6, static_cast<uint32_t>(unit.heading), unit.y, unit.x, unit.faction, unit.assetId, world, &error);
    }
    if (outside != 0) {
        Log_Write("carry-over: %u of %u carried units lie outside the level's field grid, left out", outside, count);
    }
    // All units see first, then every one is lit by what they all see.
    WorldObjectList_ForEach(nullptr, revealVision, world);
    WorldObjectList_ForEach(nullptr, refreshLight, world);
    if (grid != nullptr) FieldVisibility_ResetDisplay(world->viewFaction, grid);
}

void CarryOver_Clear() {
    CarryOverUnits.count = 0;
    std::memset(CarryOverUnits.technology, 0, sizeof(CarryOverUnits.technology));
}

bool CarryOver_IsEmpty() {
    if (CarryOverUnits.count != 0) return false;
    for (uint32_t word : CarryOverUnits.technology) {
        if (word != 0) return false;
    }
    return true;
}

bool CarryOver_WriteEntry(FileHandle package) {
    void* block = nullptr;
    if (ArenaHooks.Alloc(kCarryOverEntryBytes, &block) != 0) return false;
    // Every slot goes out, valid or not: the entry's size never depends on the count.
    std::memcpy(block, &CarryOverUnits, kCarryOverEntryBytes);
    // Appended in place: the package is one being written (an entry of that
    // name already there is replaced whole).
    const bool written = Package_AppendEntry(0, kCarryOverEntryBytes, block, u"oldunit.hex", package);
    ArenaHooks.Free(block);
    return written;
}

bool CarryOver_LoadFromSave(uint32_t* error) {
    FileHandle owner = 0;
    const PackageEntryHeader* entry = Package_FindEntry(u"oldunit.hex", &owner);
    if (entry == nullptr) {
        std::memset(&CarryOverUnits, 0, sizeof(CarryOverUnits));
        return true;
    }
    void* data = SavedEntry_LoadBlock(u"oldunit.hex", "oldunit", kCarryOverEntryBytes, error);
    if (data == nullptr) return false;
    std::memcpy(&CarryOverUnits, data, kCarryOverEntryBytes);
    Package_FreeEntry(data);
    if (CarryOverUnits.count > kCarryOverUnits) {
        Log_Write("oldunit.hex: record count %u clamped to %u", CarryOverUnits.count, kCarryOverUnits);
        CarryOverUnits.count = kCarryOverUnits;
    }
    return true;
}
