// The campaign catalog as the campaign progress sees it: which catalog name
// a running campaign's progress is kept under. Campaigns are recognised by
// their fingerprint, so a campaign listed under several names (or a
// savegame's copy of its record) finds one progress section: the one named
// after its group's representative.
//
// Two caches live for the program run and are never refreshed: the catalog
// entries (level\campagne.dat and its add-ons, at most 756) and, per
// lower-case campaign file path, the fingerprint of that file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session/campaign_record.h"

inline constexpr uint32_t kCampaignCatalogEntries = 756;
inline constexpr uint32_t kCampaignCatalogRowBytes = 256;
inline constexpr uint32_t kCampaignCatalogNameUnits = 32;
inline constexpr uint32_t kCampaignCatalogWordOffset = 80;

// The part of a 256-byte catalog row the progress uses.
struct CampaignCatalogEntry {
    char16_t name[kCampaignCatalogNameUnits];  // the row's first 64 bytes
    int32_t word;                              // the row's word at 80: the campaign number
};
static_assert(sizeof(CampaignCatalogEntry) == 68);

// A catalog campaign's file: present when it was read and holds its first level.
struct CampaignFingerprintResult {
    bool present = false;
    uint64_t fingerprint = 0;
    int32_t firstLevel = 0;
};

// Where a running campaign's progress is kept.
struct CampaignRunning {
    bool present = false;
    std::string key;  // the progress section's name
    int32_t firstLevel = 0;
};

// The catalog name whose progress section holds the record's progress:
// the representative of the group of catalog campaigns with the record's
// fingerprint, its name up to the first dot, units of 128 and above as "?".
// Absent (logged) when no catalog campaign has the fingerprint or the name
// is no valid progress key. Builds the catalog cache on first use.
CampaignRunning CampaignCatalog_FindRunning(const CampaignRecord* record);
// The fingerprint and first level of an entry's campaign file
// (level\<name>.cgn), from the cache or read once. Absent (logged) for a
// name that is no plain file name, a file that cannot be read or one that
// does not hold its first level.
CampaignFingerprintResult CampaignCatalog_Fingerprint(const CampaignCatalogEntry& entry);
// A game file by its 8-bit path (widened, at most 1,023 units): package
// entry, else loose file. Absent when it cannot be read.
std::optional<std::vector<uint8_t>> CampaignCatalog_ReadFile(const char* path);
// The catalog cache (built on first use; a copy).
std::vector<CampaignCatalogEntry> CampaignCatalog_Entries();
// Forgets both caches, as a new program run would start (tests, and a game
// folder changed under a running program).
void CampaignCatalog_ForgetCaches();
