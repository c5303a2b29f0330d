// The campaign progress rules: how a campaign's graph of levels and the
// progress model meet. A level is recorded as unlocked when it is started
// and as won when it is won (with a snapshot of the carried-over units for
// the successor the win leads to); the queries answer whether a level is
// won, open, takes units over, and which snapshot waits for it.
//
// A progress section belongs to one version of a campaign: it keeps the
// record's fingerprint, and a section met with another fingerprint is
// emptied and starts again. The two recording operations load the whole
// progress file, change one section and save it; they run on the main
// thread between frames.
#pragma once

#include <cstdint>
#include <string_view>

#include "session/campaign_progress.h"
#include "session/campaign_record.h"
#include "session/carry_over.h"

// The section of `key`, created when missing, that holds the record's
// progress: one without a fingerprint takes the record's, one with another
// fingerprint is emptied and takes it (logged); `changed` is set in both
// cases and left as it was otherwise.
ProgressSection& ProgressModel_SectionForCampaign(ProgressModel& model, std::string_view key,
                                                  const CampaignRecord* record, bool* changed);

// After every session build with a running campaign (new or loaded): the
// current level is recorded as unlocked unless it is open already (the
// first level, won, unlocked, or the successor of a won level along a won
// selection). Nothing without a record, a current level of 0 or less, or
// one without a row.
void CampaignProgress_LevelStarted(const void* record);
// At every level end: a win of the current level with `selection` (0..7)
// is recorded, and when that selection carries units to a successor of the
// campaign, the carry-over set as the capture just filled it becomes the
// successor's snapshot (replacing an older one). Nothing without a record
// and a row of the current level, for a selection outside 0..7, a won flag
// of 0, or a selection whose successor is the level itself.
void CampaignProgress_LevelWon(const void* record, int32_t selection, uint32_t wonFlag);

// A snapshot of carried units: the count cut to 512, the first count units'
// five fields, the 64 technology words.
ProgressSnapshot ProgressSnapshot_FromCarryOver(int32_t sourceLevel, int32_t selection, const CarryOverUnit* units,
                                                uint32_t count, const uint32_t* technology);

// Among the sections with a fingerprint equal to the record's: the one
// named `key`, else the first in key order; null when there is none.
const ProgressSection* CampaignProgress_FindSection(const ProgressModel& model, const CampaignRecord* record,
                                                    std::string_view key);
// True when the section holds a win of the level.
bool CampaignProgressSection_HasWin(const ProgressSection& section, int32_t level);
// True for the record's first level; without a section false otherwise;
// true for an unlocked level and for the successor of a won level (with a
// row) along a selection it was won with. A won level is not open for that.
bool CampaignProgress_IsLevelOpen(const ProgressSection* section, const CampaignRecord* record, int32_t level);
// The section's snapshot for the level when it is still sound for the
// record: its source level has a row and is another level, its selection
// is 0..7 and leads from there to the level carrying units (keep bit
// clear), and it holds at most 512 units. Else null.
const ProgressSnapshot* CampaignProgress_FindSnapshotForLevel(const ProgressSection& section,
                                                              const CampaignRecord* record, int32_t level);
