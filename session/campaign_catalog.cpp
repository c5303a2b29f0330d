// The campaign catalog for the campaign progress: in the order a reader
// meets it,
// - reading a game file through the frontend's lookup;
// - the catalog cache (level\campagne.dat, then its add-ons 00..99);
// - the fingerprint cache of the catalog's campaign files;
// - finding the progress key of a running campaign.
#include "session/campaign_catalog.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "core/log.h"
#include "core/text.h"
#include "data/scenario_catalog.h"
#include "session/campaign_progress.h"
#include "session/campaign_services.h"

// The slots start null, and each use in this source tests its slot first. Without the lookup no
// file is found, without the CRC service a fingerprint is 0, and without the graph service there
// are no groups, so CampaignCatalog_FindRunning then ends absent instead of calling null.
CampaignServiceSlotTable CampaignServiceSlots = {};

namespace {

constexpr uint32_t kReadPathUnits = 1024;
// Characters are packed lowest byte first, 'c' | 'g' << 8 | 'n' << 16 = 0x6E6763, the form
// Path_ReplaceExtension is given.
constexpr uint32_t kCampaignFileExtension = 'c' | 'g' << 8 | 'n' << 16;

// Kept apart from catalog.empty(): a catalog that could not be read is empty but still counts as
// built.
bool catalogBuilt = false;
std::vector<CampaignCatalogEntry> catalog;
std::map<std::u16string, CampaignFingerprintResult> fingerprints;

// The caller must have checked that 256 bytes are there. memcpy is used because a row inside a
// byte buffer need not be aligned.
CampaignCatalogEntry entryOfRow(const uint8_t* row) {
    CampaignCatalogEntry entry;
    std::memcpy(entry.name, row, sizeof entry.name);
    std::memcpy(&entry.word, row + kCampaignCatalogWordOffset, 4);
    return entry;
}

// level\campagne.dat's rows, at most 756; then each add-on row replaces the
// word of the entry of its name, or is appended while there is room.
void buildCatalog() {
    // Set before the first read, so a missing catalog is tried and logged once and not again at
    // each query.
    catalogBuilt = true;
    catalog.clear();
    std::optional<std::vector<uint8_t>> file = CampaignCatalog_ReadFile("level\\campagne.dat");
    if (!file || file->size() < kCampaignCatalogRowBytes) {
        Log_Write("campaign progress: level\\campagne.dat cannot be read or holds no campaign");
        return;
    }
    // A trailing part of a row is ignored: 600 bytes give the rows at 0 and 256, since 512 + 256
    // is above 600.
    for (size_t at = 0; at + kCampaignCatalogRowBytes <= file->size() && catalog.size() < kCampaignCatalogEntries;
         at += kCampaignCatalogRowBytes) {
        catalog.push_back(entryOfRow(file->data() + at));
    }
    // Ascending order matters: a higher-numbered add-on overrides the word set by a lower one. A
    // missing number is skipped and does not end the scan.
    for (uint32_t number = 0; number < 100; ++number) {
        char path[32];
        std::snprintf(path, sizeof path, "level\\campagne%02u.dat", number);
        std::optional<std::vector<uint8_t>> addOn = CampaignCatalog_ReadFile(path);
        if (!addOn) continue;
        // The room limit is left to the append below, so that rows replacing an existing entry
        // still take effect when the catalog is full.
        for (size_t at = 0; at + kCampaignCatalogRowBytes <= addOn->size(); at += kCampaignCatalogRowBytes) {
            const CampaignCatalogEntry row = entryOfRow(addOn->data() + at);
            bool replaced = false;
            for (CampaignCatalogEntry& entry : catalog) {
                // All 64 bytes are compared, so names that differ in case, or only behind their
                // NUL, are different entries.
                if (std::memcmp(entry.name, row.name, sizeof row.name) == 0) {
                    entry.word = row.word;
                    replaced = true;
                    break;
                }
            }
            if (!replaced && catalog.size() < kCampaignCatalogEntries) catalog.push_back(row);
        }
    }
}

// The progress key of a catalog name: its units up to the first 0 or ".",
// each unit of 128 and above as "?".
std::string keyOfName(const char16_t* name) {
    // "Alpha.cgn" gives "Alpha". A "?" is no key character, so a name with a unit of 128 or above
    // later fails CampaignProgress_IsValidKey instead of silently matching another key.
    std::string key;
    for (uint32_t i = 0; i < kCampaignCatalogNameUnits && name[i] != 0 && name[i] != u'.'; ++i) {
        key.push_back(name[i] < 128 ? static_cast<char>(name[i]) : '?');
    }
    return key;
}

uint64_t fingerprintOf(const CampaignRecord* record) {
    return CampaignServiceSlots.CampaignRecord_Crc32 != nullptr ? CampaignServiceSlots.CampaignRecord_Crc32(record) : 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> CampaignCatalog_ReadFile(const char* path) {
    char16_t wide[kReadPathUnits] = {};
    // The cast to uint8_t keeps a byte such as 0xE4 from being sign-extended to 0xFFE4. The loop
    // leaves the last unit alone, so the zeroed array supplies the NUL.
    for (uint32_t i = 0; i + 1 < kReadPathUnits && path[i] != 0; ++i) wide[i] = static_cast<uint8_t>(path[i]);
    if (CampaignServiceSlots.CampaignLevelInfo_Lookup == nullptr) return std::nullopt;
    return CampaignServiceSlots.CampaignLevelInfo_Lookup(wide);
}

std::vector<CampaignCatalogEntry> CampaignCatalog_Entries() {
    if (!catalogBuilt) buildCatalog();
    return catalog;
}

void CampaignCatalog_ForgetCaches() {
    catalogBuilt = false;
    catalog.clear();
    fingerprints.clear();
}

CampaignFingerprintResult CampaignCatalog_Fingerprint(const CampaignCatalogEntry& entry) {
    // The plain-name check reads the same 32 units a catalog row holds.
    if (!ScenarioCatalogRow_HasPlainName(reinterpret_cast<const uint8_t*>(entry.name))) {
        Log_Write("campaign progress: a campaign row without a plain file name skipped");
        return {};
    }
    // One unit more than a row's name, and zeroed, so a name filling all 32 units is still
    // terminated.
    char16_t name[kCampaignCatalogNameUnits + 1] = {};
    std::memcpy(name, entry.name, sizeof entry.name);
    char16_t path[kReadPathUnits];
    Path_Combine(path, kReadPathUnits, name, u"level");
    Path_ReplaceExtension(kCampaignFileExtension, path, kReadPathUnits);
    std::u16string cacheKey(path);
    // Only A to Z are folded, and only in the cache key; the lookup gets the path as spelled.
    // Entries that differ in such case share one read.
    for (char16_t& unit : cacheKey) unit = unit >= u'A' && unit <= u'Z' ? unit - u'A' + u'a' : unit;
    if (auto cached = fingerprints.find(cacheKey); cached != fingerprints.end()) return cached->second;

    CampaignFingerprintResult result;
    std::optional<std::vector<uint8_t>> file;
    if (CampaignServiceSlots.CampaignLevelInfo_Lookup != nullptr) file = CampaignServiceSlots.CampaignLevelInfo_Lookup(path);
    // The check must come before the cast: the record's header may be read only once the file is
    // known to hold it.
    if (file && CampaignFile_HasLevel(file->data(), static_cast<uint32_t>(file->size()))) {
        const auto* record = reinterpret_cast<const CampaignRecord*>(file->data());
        result.present = true;
        result.fingerprint = fingerprintOf(record);
        result.firstLevel = record->header.firstLevel;
    } else {
        Log_Write("campaign progress: catalog campaign \"%ls\" cannot be read, not grouped", path);
    }
    // Absent results are cached too, so an unreadable file is looked up and logged once.
    fingerprints[cacheKey] = result;
    return result;
}

CampaignRunning CampaignCatalog_FindRunning(const CampaignRecord* record) {
    const uint64_t fingerprint = fingerprintOf(record);
    if (!catalogBuilt) buildCatalog();
    // kept[i] is the catalog index behind records[i], needed because absent campaigns leave gaps.
    // With entries 0, 1, 2 and entry 1 absent, kept is {0, 2} and representative 1 means
    // catalog[2].
    std::vector<uint32_t> kept;
    std::vector<CampaignFingerprintRecord> records;
    for (uint32_t i = 0; i < catalog.size(); ++i) {
        const CampaignFingerprintResult result = CampaignCatalog_Fingerprint(catalog[i]);
        if (!result.present) continue;
        kept.push_back(i);
        records.push_back({CampaignFingerprint_Crc(result.fingerprint), CampaignFingerprint_Rows(result.fingerprint),
                           result.firstLevel, catalog[i].word});
    }
    std::vector<CampaignRecordGroup> groups;
    if (CampaignServiceSlots.CampaignGraph_ListMissionPaths != nullptr && !records.empty()) {
        groups = CampaignServiceSlots.CampaignGraph_ListMissionPaths(records.data(), static_cast<uint32_t>(records.size()));
    }
    for (const CampaignRecordGroup& group : groups) {
        if (group.representative >= records.size()) continue;
        const CampaignFingerprintRecord& first = records[group.representative];
        // Both halves must match, the CRC and the row count, and only the representative's are
        // compared.
        if (first.crc != CampaignFingerprint_Crc(fingerprint) || first.rows != CampaignFingerprint_Rows(fingerprint)) {
            continue;
        }
        CampaignRunning running;
        running.key = keyOfName(catalog[kept[group.representative]].name);
        // An invalid key ends the search; later groups are not tried.
        if (!CampaignProgress_IsValidKey(running.key)) {
            Log_Write("campaign progress: campaign name \"%s\" is not a valid key, progress not recorded",
                      running.key.c_str());
            return {};
        }
        running.present = true;
        running.firstLevel = first.firstLevel;
        return running;
    }
    Log_Write("campaign progress: no catalog campaign has fingerprint %08x %d, progress not recorded",
              CampaignFingerprint_Crc(fingerprint), CampaignFingerprint_Rows(fingerprint));
    return {};
}
