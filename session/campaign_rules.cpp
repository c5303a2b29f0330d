// The campaign progress rules, in the order a reader meets them:
// - the section of a running campaign (fingerprint taken or reset);
// - recording a started level and a won level (with its snapshot);
// - the snapshot made from the carry-over set;
// - the queries the campaign tab and the campaign start ask.
#include "session/campaign_rules.h"

#include <algorithm>
#include <cstring>

#include "core/log.h"
#include "session/campaign_catalog.h"
#include "session/campaign_services.h"

namespace {

// An empty slot gives 0, which splits into CRC 0 and row count 0, the same value a record without
// rows gets.
uint64_t fingerprintOf(const CampaignRecord* record) {
    return CampaignServiceSlots.CampaignRecord_Crc32 != nullptr ? CampaignServiceSlots.CampaignRecord_Crc32(record) : 0;
}

bool sameFingerprint(const ProgressSection& section, uint64_t fingerprint) {
    // The valid flag is tested too, since the numbers in a section that never took a fingerprint
    // could still equal one of 0.
    return section.fingerprintValid && section.fingerprintCrc == CampaignFingerprint_Crc(fingerprint) &&
           section.fingerprintCount == CampaignFingerprint_Rows(fingerprint);
}

// True when some win of the section, whose level has a row, was won with a
// selection that leads to `level`.
bool followsAWin(const ProgressSection& section, const CampaignRecord* record, int32_t level) {
    for (const auto& [won, win] : section.wins) {
        const CampaignLevelRow* row = CampaignRecord_RowOfLevel(record, won);
        if (row == nullptr) continue;
        for (uint32_t s = 0; s < 8; ++s) {
            // The mask holds one bit per selection: 5 (binary 101) stands for selections 0 and 2,
            // so only successorLevel[0] and successorLevel[2] are compared with the level.
            if ((win.selectionMask >> s & 1) != 0 && row->successorLevel[s] == level) return true;
        }
    }
    return false;
}

}  // namespace

// The result refers into the model, so it must not outlive it, and the caller has to save the
// model for the change to last.
ProgressSection& ProgressModel_SectionForCampaign(ProgressModel& model, std::string_view key,
                                                  const CampaignRecord* record, bool* changed) {
    const uint64_t fingerprint = fingerprintOf(record);
    const uint32_t crc = CampaignFingerprint_Crc(fingerprint);
    const int32_t rows = CampaignFingerprint_Rows(fingerprint);
    ProgressSection& section = ProgressModel_FindOrAddSection(model, key);
    if (sameFingerprint(section, fingerprint)) return section;
    // A section with no fingerprint keeps whatever it already holds and merely adopts the
    // record's; only a differing one empties it.
    if (section.fingerprintValid) {
        Log_Write("campaign progress: section \"%s\" was recorded with other campaign records (fingerprint %08x %d, "
                  "now %08x %d); reset",
                  section.key.c_str(), section.fingerprintCrc, section.fingerprintCount, crc, rows);
        // Wins, unlocks and snapshots are kept by level id, and those ids may mean something else
        // in the new graph.
        section.wins.clear();
        section.unlocked.clear();
        section.snapshots.clear();
    }
    section.fingerprintValid = true;
    section.fingerprintCrc = crc;
    section.fingerprintCount = rows;
    *changed = true;
    return section;
}

void CampaignProgress_LevelStarted(const void* data) {
    const auto* record = static_cast<const CampaignRecord*>(data);
    if (record == nullptr) return;
    const int32_t level = record->header.currentLevel;
    if (level <= 0 || CampaignRecord_RowOfLevel(record, level) == nullptr) return;
    const CampaignRunning running = CampaignCatalog_FindRunning(record);
    // Without an entry for the running campaign there is no key to file progress under, so the
    // progress file is not even loaded.
    if (!running.present) return;
    ProgressModel model = CampaignProgress_Load();
    bool changed = false;
    ProgressSection& section = ProgressModel_SectionForCampaign(model, running.key, record, &changed);
    // Asked after the section lookup, so a section just reset no longer counts its old wins or
    // unlocks.
    const bool open = level == record->header.firstLevel || section.wins.count(level) != 0 ||
                      section.unlocked.count(level) != 0 || followsAWin(section, record, level);
    if (!open) {
        section.unlocked.insert(level);
        Log_Write("campaign progress: %s level %d unlocked by its start", running.key.c_str(), level);
        changed = true;
    }
    // An already open level still leads to a save when the lookup took a new fingerprint;
    // otherwise the file is left untouched.
    if (changed) CampaignProgress_Save(model);
}

void CampaignProgress_LevelWon(const void* data, int32_t selection, uint32_t wonFlag) {
    const auto* record = static_cast<const CampaignRecord*>(data);
    // The range check guards the index into successorLevel and the casts to unsigned further down.
    if (record == nullptr || wonFlag == 0 || selection < 0 || selection > 7) return;
    const int32_t level = record->header.currentLevel;
    // Level ids of 0 and below cannot be kept in the progress file.
    const CampaignLevelRow* row = level > 0 ? CampaignRecord_RowOfLevel(record, level) : nullptr;
    if (row == nullptr || row->successorLevel[selection] == level) return;
    const CampaignRunning running = CampaignCatalog_FindRunning(record);
    if (!running.present) return;
    ProgressModel model = CampaignProgress_Load();
    bool changed = false;
    ProgressSection& section = ProgressModel_SectionForCampaign(model, running.key, record, &changed);
    ProgressSection_RecordWin(section, level, static_cast<uint32_t>(selection));
    const int32_t successor = row->successorLevel[selection];
    // The snapshot is filed under the level it will be used on, not the one won: winning level 3
    // with a selection that leads to level 7 stores it at snapshots[7] with sourceLevel 3.
    if (CampaignLevelRow_Carries(*row, static_cast<uint32_t>(selection)) && successor > 0 &&
        CampaignRecord_RowOfLevel(record, successor) != nullptr) {
        // The set must already hold this level end's capture, since it is copied here as it
        // stands.
        const CarryOverSet& set = CarryOverUnits;
        ProgressSnapshot& snapshot = section.snapshots[successor];
        snapshot = ProgressSnapshot_FromCarryOver(level, selection, set.units, set.count, set.technology);
        Log_Write("campaign progress: %s level %d won with selection %d%s", running.key.c_str(), level, selection,
                  ", carry-over snapshot taken");
        Log_Write("campaign progress: snapshot for level %d holds %u units", successor,
                  static_cast<uint32_t>(snapshot.units.size()));
    } else {
        Log_Write("campaign progress: %s level %d won with selection %d%s", running.key.c_str(), level, selection, "");
    }
    // Saved without asking changed, because a win has to be written even when the section lookup
    // altered nothing.
    CampaignProgress_Save(model);
}

ProgressSnapshot ProgressSnapshot_FromCarryOver(int32_t sourceLevel, int32_t selection, const CarryOverUnit* units,
                                                uint32_t count, const uint32_t* technology) {
    ProgressSnapshot snapshot;
    snapshot.sourceLevel = sourceLevel;
    snapshot.selection = selection;
    // Cut before anything is read, so a count of 600 takes the first 512 units and drops the other
    // 88.
    count = std::min(count, kSnapshotUnits);
    snapshot.units.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const CarryOverUnit& unit = units[i];
        snapshot.units.push_back({unit.assetId, unit.faction, unit.x, unit.y, unit.heading});
    }
    // The size comes from the snapshot's own array, so technology must point to at least that many
    // bytes, even with a count of 0.
    std::memcpy(snapshot.technology, technology, sizeof snapshot.technology);
    return snapshot;
}

// The loop cannot stop at the first equal fingerprint, since a section named key may still follow.
// The fallback lets a campaign find its progress under another key. The pointer leads into the
// model and lasts no longer than it.
const ProgressSection* CampaignProgress_FindSection(const ProgressModel& model, const CampaignRecord* record,
                                                    std::string_view key) {
    const uint64_t fingerprint = fingerprintOf(record);
    const ProgressSection* first = nullptr;
    for (const ProgressSection& section : model.sections) {
        if (!sameFingerprint(section, fingerprint)) continue;
        if (section.key == key) return &section;
        if (first == nullptr) first = &section;
    }
    return first;
}

bool CampaignProgressSection_HasWin(const ProgressSection& section, int32_t level) {
    return section.wins.count(level) != 0;
}

bool CampaignProgress_IsLevelOpen(const ProgressSection* section, const CampaignRecord* record, int32_t level) {
    if (record != nullptr && level == record->header.firstLevel) return true;
    if (section == nullptr) return false;
    // A win of the level itself is not looked at, so callers that accept a won level ask
    // CampaignProgressSection_HasWin as well.
    return section->unlocked.count(level) != 0 || followsAWin(*section, record, level);
}

const ProgressSnapshot* CampaignProgress_FindSnapshotForLevel(const ProgressSection& section,
                                                              const CampaignRecord* record, int32_t level) {
    const auto found = section.snapshots.find(level);
    if (found == section.snapshots.end()) return nullptr;
    const ProgressSnapshot& snapshot = found->second;
    // The snapshot is checked against the record again, because it stores just a source level and
    // a selection, not whether they still lead here.
    const CampaignLevelRow* source = CampaignRecord_RowOfLevel(record, snapshot.sourceLevel);
    if (source == nullptr || snapshot.sourceLevel == level || snapshot.selection < 0 || snapshot.selection > 7) {
        return nullptr;
    }
    const uint32_t s = static_cast<uint32_t>(snapshot.selection);
    if (source->successorLevel[s] != level || !CampaignLevelRow_Carries(*source, s)) return nullptr;
    if (snapshot.units.size() > kSnapshotUnits) return nullptr;
    return &snapshot;
}
