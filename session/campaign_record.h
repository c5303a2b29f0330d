// The campaign record: a campaign file of the game data (level\*.cgn) and,
// in memory, the running campaign (saved in savegames as campagne.hex). A
// data-file header, then 384-byte level rows from offset 512, each naming up
// to eight successor levels and the areas whose units carry over.
//
// Rows are read only inside the record: its row count, cut to what its size
// field holds (counted in 64 bits). Every reader goes through
// CampaignRecord_RowCount or CampaignRecord_RowOfLevel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CampaignRecordHeader {
    uint8_t magic[4];
    uint32_t size;        // 4: the record's size in bytes
    uint8_t unused1[172];
    int32_t firstLevel;   // 180: the level id the campaign starts with
    int32_t rowCount;     // 184: number of level rows
    uint8_t unused2[8];
    int32_t currentLevel;  // 196: the level id being played
    uint8_t unused3[312];
};
static_assert(sizeof(CampaignRecordHeader) == 512);
static_assert(offsetof(CampaignRecordHeader, firstLevel) == 180);
static_assert(offsetof(CampaignRecordHeader, rowCount) == 184);
static_assert(offsetof(CampaignRecordHeader, currentLevel) == 196);

// One level of the campaign graph.
struct CampaignLevelRow {
    int32_t successorLevel[8];  // by successor selection; negative: none
    uint8_t unused[64];
    int32_t captureX[8];        // 96: per faction, the area whose units carry over
    int32_t captureY[8];
    int32_t captureRadius[8];
    int32_t arrivalX[8];        // 192: where they arrive on the next level
    int32_t arrivalY[8];
    int32_t levelId;            // 256
    uint32_t carryMask;         // 260: bit s: winning with selection s carries units
    uint32_t keepMask;          // 264: bit s: selection s passes the carried set on unchanged
    char16_t levelFile[58];     // 268: the level's file in the level folder
};
static_assert(sizeof(CampaignLevelRow) == 384);
static_assert(offsetof(CampaignLevelRow, captureX) == 96);
static_assert(offsetof(CampaignLevelRow, arrivalX) == 192);
static_assert(offsetof(CampaignLevelRow, levelId) == 256);
static_assert(offsetof(CampaignLevelRow, carryMask) == 260);
static_assert(offsetof(CampaignLevelRow, keepMask) == 264);
static_assert(offsetof(CampaignLevelRow, levelFile) == 268);

inline constexpr uint32_t kCampaignRowsOffset = 512;
inline constexpr uint32_t kCampaignRowBytes = sizeof(CampaignLevelRow);

// The record as the campaign rules take it: the header, the rows behind it.
struct CampaignRecord {
    CampaignRecordHeader header;
};
static_assert(sizeof(CampaignRecord) == 512);
static_assert(std::is_standard_layout_v<CampaignRecord>);
static_assert(offsetof(CampaignRecord, header) + offsetof(CampaignRecordHeader, size) == 4);

// The rows that lie inside the record: 0 for a count of 0 or less or a size
// field below 512, else the count cut to (size - 512) / 384.
uint32_t CampaignRecord_RowCount(const CampaignRecord* record);
// Row r (below CampaignRecord_RowCount).
const CampaignLevelRow* CampaignRecord_Row(const CampaignRecord* record, uint32_t r);
// The first row inside the record whose level id is `level`, or null (also
// for a null record).
const CampaignLevelRow* CampaignRecord_RowOfLevel(const CampaignRecord* record, int32_t level);
// True when some other row names the level as its successor for a selection
// whose carry bit is set and whose keep bit is clear.
bool CampaignRecord_LevelTakesUnitsOver(const CampaignRecord* record, int32_t level);
// True when bit s (0..7) of the row's carry mask is set and its keep bit clear.
bool CampaignLevelRow_Carries(const CampaignLevelRow& row, uint32_t selection);
