// Campaign level facts and the campaign fingerprint: a campaign record's
// fingerprint, a game file read from the packages or as a loose file, and
// the facts of each row's level file (found, a valid level, script accepted,
// title number, win selections) read without loading the level. The campaign
// rules of the session reach them through CampaignServiceSlots.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "session/campaign_services.h"

// The row count (rows inside the record) in the high 32 bits; in the low 32
// bits the CRC-32 over every row in order: its level id, its eight
// successors, its carry and keep masks (four little-endian bytes each),
// the units of its level file up to a 0 or the 58th (low byte first), then
// two zero bytes. 0 for a record without rows.
uint64_t CampaignRecord_Crc32(const CampaignRecord* record);
// The file's bytes: from its package entry when the packages hold one
// (methods 0 and 1, at most 8 MiB packed and unpacked; else logged and
// absent), else the loose file under the game folder, else the path as
// given (at most 1 MiB each). A path that is absolute, has a drive or a ".."
// part is never read as a loose file.
std::optional<std::vector<uint8_t>> CampaignLevelInfo_Lookup(const char16_t* path);
// The package half of the lookup: true when the packages hold an entry of
// the path (up to 1023 units), which then answers the lookup; *bytes is set
// to its bytes, or emptied when the entry cannot be read (logged).
bool CampaignLevelInfo_ReadPackageEntry(const char16_t* path, std::optional<std::vector<uint8_t>>* bytes);
// The loose half: the file under the game folder, else at the path as given
// (relative only: a path that leaves the game folder is logged and absent).
std::optional<std::vector<uint8_t>> CampaignLevelInfo_ReadLooseFile(const char16_t* path);
// One info per row inside the record, in row order: the row's level file
// (level\<name>.lev) found, its header valid, its script accepted, its
// title number and win selections. Cached per lower-case path for the
// program run.
std::vector<CampaignLevelInfo> CampaignLevelInfo_Read(const CampaignRecord* record);
// Empties the cache, as a new program run would start.
void CampaignLevelInfo_ForgetCache();
