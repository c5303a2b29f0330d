// What the campaign rules ask of the frontend, which owns the campaign
// fingerprint, the grouping of catalog campaigns, the reading of game files
// for the campaign tab and the facts of a campaign's level files. The session
// lies below the frontend, so it reaches them through this slot table,
// filled in app/wiring. An empty slot answers as its comment says: the rules
// then record nothing and every campaign start falls back to the first level.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "session/campaign_record.h"

// A campaign's fingerprint: the row count in the high 32 bits, a CRC-32 over
// the rows in the low 32 bits. Equal fingerprints: the same campaign.
inline uint32_t CampaignFingerprint_Crc(uint64_t fingerprint) { return static_cast<uint32_t>(fingerprint); }
inline int32_t CampaignFingerprint_Rows(uint64_t fingerprint) { return static_cast<int32_t>(fingerprint >> 32); }

// One catalog campaign as the grouping takes it: {CRC, row count} is the
// fingerprint, {first level, catalog number} orders a group's members.
struct CampaignFingerprintRecord {
    uint32_t crc;
    int32_t rows;
    int32_t firstLevel;
    int32_t number;
};
static_assert(sizeof(CampaignFingerprintRecord) == 16);

// One group of equal fingerprints: its representative (the member with the
// smallest first level, then the smallest number; the earlier on a tie) and
// every member, in input order.
struct CampaignRecordGroup {
    uint32_t representative;
    std::vector<uint32_t> members;
};

// The facts of one row's level file.
struct CampaignLevelInfo {
    int32_t levelId;       // the row's level id
    uint8_t found;         // the level file was read
    uint8_t valid;         // its header passed the level checks
    uint8_t scriptOk;      // its level script passed LevelScript_Validate
    uint8_t reserved;
    uint32_t titleNumber;  // the header word at 368
    uint32_t winMask;      // bit s: an active end trigger of kind 1 has selection s
};
static_assert(sizeof(CampaignLevelInfo) == 16);

struct CampaignServiceSlotTable {
    // The record's fingerprint (rows inside the record only); 0 without rows.
    // Empty: 0.
    uint64_t (*CampaignRecord_Crc32)(const CampaignRecord* record);
    // Groups records by fingerprint, groups in the order of their first
    // member. Empty: no groups.
    std::vector<CampaignRecordGroup> (*CampaignGraph_ListMissionPaths)(const CampaignFingerprintRecord* records,
                                                                       uint32_t count);
    // A game file's bytes: its package entry, else the loose file under the
    // game folder, else at the path as given; absent when none can be read.
    // Empty: absent.
    std::optional<std::vector<uint8_t>> (*CampaignLevelInfo_Lookup)(const char16_t* path);
    // One info per row inside the record, in row order. Empty: none.
    std::vector<CampaignLevelInfo> (*CampaignLevelInfo_Read)(const CampaignRecord* record);
};
extern CampaignServiceSlotTable CampaignServiceSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_CAMPAIGN_SERVICE_SLOTS(SLOT, KEPT)                                                                    \
    SLOT(CampaignRecord_Crc32) SLOT(CampaignGraph_ListMissionPaths) SLOT(CampaignLevelInfo_Lookup)                    \
    SLOT(CampaignLevelInfo_Read)
