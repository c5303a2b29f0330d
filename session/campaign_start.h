// The campaign start: where a campaign started from the menu really starts,
// and the carried-over units that start needs. Every refusal falls back to
// the campaign's first level with its own log line; a snapshot that does not
// fit the level is not restored, and its units simply do not come.
//
// Run by the campaign start command in the frontend, before the session is
// built: CampaignStart_ChooseLevel, then CarryOver_Clear and, when the
// choice holds a snapshot, CampaignStart_RestoreSnapshot; CarryOver_Restore
// places the units when the session is built.
#pragma once

#include <cstdint>
#include <string_view>

#include "session/campaign_progress.h"
#include "session/campaign_record.h"

struct FieldGridHeader;

struct CampaignStartChoice {
    int32_t startLevel = 0;  // 0: the campaign's first level
    bool hasSnapshot = false;
    ProgressSnapshot snapshot;  // a copy, when hasSnapshot
};

// The start for a requested level (0: the first level): the level itself
// when the record has it, its level file is valid with an accepted script,
// it is won or open in the progress section of `key` (or of the record's
// fingerprint), and, when it takes units over, the game is not a network
// game and a sound snapshot waits for it (attached). Otherwise the first
// level, logged.
CampaignStartChoice CampaignStart_ChooseLevel(const CampaignRecord* record, int32_t level, bool networkGame,
                                              std::string_view key);
// Puts the choice's snapshot into the (cleared) carry-over set: its units
// in order, their count and its technology words. False, with the set left
// as it was, without a field grid, with more than 512 units, or when a unit
// has no faction 0..7 or lies outside the grid (logged); false without a
// snapshot.
bool CampaignStart_RestoreSnapshot(const CampaignStartChoice& choice, const FieldGridHeader* grid);
