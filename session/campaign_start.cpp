// The campaign start: choosing the start level against the record, its level
// files and the progress, then restoring the chosen level's snapshot into
// the carry-over set.
#include "session/campaign_start.h"

#include <cstring>

#include "core/fixedmath.h"
#include "core/log.h"
#include "session/campaign_rules.h"
#include "session/campaign_services.h"
#include "session/carry_over.h"
#include "terrain/field_grid.h"

namespace {

// True when the row of `level` names a level file that was found, passed the
// level checks and has an accepted script.
bool levelFileAccepted(const CampaignRecord* record, int32_t level) {
    // Without the reader no level counts as accepted, so a requested level falls back to the
    // first.
    if (CampaignServiceSlots.CampaignLevelInfo_Read == nullptr) return false;
    for (const CampaignLevelInfo& info : CampaignServiceSlots.CampaignLevelInfo_Read(record)) {
        // The first info for the level decides, in line with CampaignRecord_RowOfLevel taking the
        // first row of a duplicate id.
        if (info.levelId == level) return info.found != 0 && info.valid != 0 && info.scriptOk != 0;
    }
    return false;
}

}  // namespace

// The choice keeps startLevel 0 until a level has passed the checks, so returning early means the
// first level. The graph, level file and network checks come before the progress file is loaded.
CampaignStartChoice CampaignStart_ChooseLevel(const CampaignRecord* record, int32_t level, bool networkGame,
                                              std::string_view key) {
    CampaignStartChoice choice;
    if (level == 0 || record == nullptr) return choice;
    const int32_t first = record->header.firstLevel;
    if (CampaignRecord_RowOfLevel(record, level) == nullptr) {
        Log_Write("campaign start: level %d is not a record of the campaign, starting at its first level %d", level,
                  first);
        return choice;
    }
    if (!levelFileAccepted(record, level)) {
        Log_Write("campaign start: level %d has no valid level file, starting at the first level %d", level, first);
        return choice;
    }
    const bool takesUnits = CampaignRecord_LevelTakesUnitsOver(record, level);
    if (takesUnits && networkGame) {
        Log_Write("campaign start: level %d takes units over and cannot be started in a network game, starting at the "
                  "first level %d",
                  level, first);
        return choice;
    }
    const ProgressModel model = CampaignProgress_Load();
    const ProgressSection* section = CampaignProgress_FindSection(model, record, key);
    // A win is asked for separately, because CampaignProgress_IsLevelOpen does not count a won
    // level as open by itself.
    const bool won = section != nullptr && CampaignProgressSection_HasWin(*section, level);
    if (!won && !CampaignProgress_IsLevelOpen(section, record, level)) {
        Log_Write("campaign start: level %d is neither done nor unlocked in the progress, starting at the first level %d",
                  level, first);
        return choice;
    }
    // A level that no other row carries units into needs no snapshot and is settled here.
    if (!takesUnits) {
        choice.startLevel = level;
        return choice;
    }
    // The section can be null here only for the first level, which is open without one; if units
    // are carried into it, it then has no snapshot and falls back.
    const ProgressSnapshot* snapshot =
        section != nullptr ? CampaignProgress_FindSnapshotForLevel(*section, record, level) : nullptr;
    if (snapshot == nullptr) {
        Log_Write("campaign start: level %d takes units over and the progress has no valid snapshot for it, starting "
                  "at the first level %d",
                  level, first);
        return choice;
    }
    choice.startLevel = level;
    choice.hasSnapshot = true;
    // Copied because the pointer leads into the local model, which is gone once the function
    // returns.
    choice.snapshot = *snapshot;
    return choice;
}

bool CampaignStart_RestoreSnapshot(const CampaignStartChoice& choice, const FieldGridHeader* grid) {
    if (!choice.hasSnapshot) return false;
    const ProgressSnapshot& snapshot = choice.snapshot;
    if (grid == nullptr) {
        Log_Write("campaign start: no field grid, the carry-over snapshot is not restored");
        return false;
    }
    const uint32_t count = static_cast<uint32_t>(snapshot.units.size());
    if (count > kCarryOverUnits) {
        Log_Write("campaign start: snapshot with %u units, not restored", count);
        return false;
    }
    // The whole snapshot is tested before the first write, so a bad last unit still leaves the
    // carry-over set as it was.
    for (uint32_t i = 0; i < count; ++i) {
        const SnapshotUnit& unit = snapshot.units[i];
        FixedVector point{};
        // Only the yes or no of the grid test matters; the point itself is discarded. Note that y
        // is passed before x.
        if (unit.faction > 7 || !FieldGrid_CellPointAt(unit.y, unit.x, grid, &point)) {
            Log_Write("campaign start: snapshot unit %u (faction %d at %d, %d) lies outside the level, the snapshot is "
                      "not restored",
                      i, static_cast<int32_t>(unit.faction), unit.x, unit.y);
            return false;
        }
    }
    CarryOverSet& set = CarryOverUnits;
    for (uint32_t i = 0; i < count; ++i) {
        const SnapshotUnit& unit = snapshot.units[i];
        // The trailing {} clears what follows the heading in the unit. Slots from count on keep
        // their old content.
        set.units[i] = {unit.assetId, unit.faction, unit.x, unit.y, unit.heading, {}};
    }
    set.count = count;
    // The words replace those in the set; merging with what the level grants happens later, in
    // CarryOver_Restore.
    std::memcpy(set.technology, snapshot.technology, sizeof set.technology);
    Log_Write("campaign start: restored the carry-over snapshot from level %d (selection %d): %u units",
              snapshot.sourceLevel, snapshot.selection, count);
    return true;
}
