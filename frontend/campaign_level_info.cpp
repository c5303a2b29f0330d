// Campaign level facts and the campaign fingerprint: the fingerprint first,
// then the file lookup (package entry, else loose file), then the level
// facts of a record's rows with their cache.
//
// Names from data files become paths only when they are plain file names,
// and no lookup leaves the game folder.
#include "frontend/campaign_level_info.h"

#include <zlib.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "data/package.h"
#include "session/level_image.h"
#include "session/level_script.h"

namespace {

constexpr uint32_t kPathUnits = 1024;
constexpr uint32_t kLevelFileUnits = 58;
constexpr uint32_t kLevelExtension = 'l' | 'e' << 8 | 'v' << 16;
constexpr uint32_t kLevelMagic = 0x76656C;  // "lev" and a zero byte

// What the cache keeps of one level file: its facts and its active end
// triggers (state byte 1), for the run.
struct CachedLevel {
    CampaignLevelInfo info;
    std::vector<LevelEndTrigger> activeTriggers;
};

// Keyed by the level path in lower-case ASCII. A missing or invalid file is kept as well, so a
// failing file is not read or logged again until CampaignLevelInfo_ForgetCache runs.
std::map<std::u16string, CachedLevel> infoCache;
std::set<std::u16string> refusedNames;

uint32_t crcOver(uint32_t crc, const void* data, uint32_t bytes) {
    return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef*>(data), bytes));
}

// A name fit to be joined to a folder: not empty, no control unit, nothing
// above 255, no separator, colon, wildcard, quote or bar.
bool isPlainName(const char16_t* name) {
    if (name[0] == 0) return false;
    for (const char16_t* unit = name; *unit != 0; ++unit) {
        if (*unit < 32 || (*unit >= 127 && *unit <= 159) || *unit > 255 ||
            std::u16string_view(u"\"*/:<>?\\|").find(*unit) != std::u16string_view::npos) {
            return false;
        }
    }
    return true;
}

// True when a path would leave the game folder: absolute, with a drive, or
// with a ".." part.
bool leavesGameFolder(const char16_t* path) {
    if (path[0] == u'\\' || path[0] == u'/' || (path[0] != 0 && path[1] == u':')) return true;
    // Compares whole parts between separators: "a\..\b" is refused at its second part, while a
    // name such as "a..b" passes. When a part ends at the terminator, `part` stays on it and the
    // loop stops.
    for (const char16_t* part = path; *part != 0;) {
        const char16_t* end = part;
        while (*end != 0 && *end != u'\\' && *end != u'/') ++end;
        if (end - part == 2 && part[0] == u'.' && part[1] == u'.') return true;
        part = *end != 0 ? end + 1 : end;
    }
    return false;
}

std::optional<std::vector<uint8_t>> decodeEntry(const char16_t* path, const PackageEntryHeader* entry,
                                                FileHandle package) {
    if (entry->method > 1) {
        Log_Write("campaign level info: \"%ls\" has compression method %d, not read", path,
                  static_cast<int>(entry->method));
        return std::nullopt;
    }
    // Both sizes come from the entry's header, so they are limited before one of them decides how
    // much memory is allocated.
    if (entry->packedSize > kPackageMaxPackedBytes || entry->unpackedSize > kPackageMaxPackedBytes) {
        Log_Write("campaign level info: \"%ls\" is too large (packed %u, unpacked %u bytes), not read", path,
                  entry->packedSize, entry->unpackedSize);
        return std::nullopt;
    }
    // The buffer is rounded up to a multiple of four and trimmed to the true size after decoding:
    // 10 unpacked bytes get (10 + 3) & ~3 = 12. The limit above also keeps the addition from
    // wrapping.
    std::vector<uint8_t> bytes((entry->unpackedSize + 3u) & ~3u, 0);
    uint32_t error = 0;
    if (!Package_DecodeEntryInto(bytes.data(), entry, package, nullptr, &error)) {
        Log_Write("campaign level info: decoding \"%ls\" failed (error 0x%08X)", path, error);
        return std::nullopt;
    }
    bytes.resize(entry->unpackedSize);
    return bytes;
}

// Fills the facts in stages and returns early with what is proven so far: found once the bytes are
// there, valid once the header passes, scriptOk and the win mask once the script is accepted. A
// missing file can thus be told from one that is no valid level.
CachedLevel readLevel(const char16_t* path) {
    CachedLevel level{};
    CampaignLevelInfo& info = level.info;
    std::optional<std::vector<uint8_t>> file = CampaignLevelInfo_Lookup(path);
    if (!file) return level;
    info.found = 1;
    const uint32_t length = static_cast<uint32_t>(file->size());
    // The image is copied out whole, so the file must hold at least that many bytes before the
    // copy.
    if (length < sizeof(LevelImage)) {
        Log_Write("campaign level info: \"%ls\" has %u bytes, too short for a level", path, length);
        return level;
    }
    LevelImage image;
    std::memcpy(&image, file->data(), sizeof image);
    uint32_t magic = 0;
    std::memcpy(&magic, image.magic, 4);
    // The sizes must nest: minimum prefix <= prefixSize <= imageSize <= file length. Bytes after
    // the image are accepted.
    if (magic != kLevelMagic || image.converterVersion != kLevelConverterVersion ||
        image.prefixSize < kLevelMinimumPrefix || image.imageSize < image.prefixSize || length < image.imageSize) {
        Log_Write("campaign level info: \"%ls\": magic 0x%08X, converter 0x%08X, prefix 0x%X, image 0x%X of 0x%X "
                  "bytes; not a valid level",
                  path, magic, image.converterVersion, image.prefixSize, image.imageSize, length);
        return level;
    }
    info.valid = 1;
    info.titleNumber = image.levelNumber;
    if (!LevelScript_Validate(&image.script)) {
        Log_Write("campaign level info: \"%ls\": level script rejected, win selections unknown", path);
        return level;
    }
    info.scriptOk = 1;
    for (const LevelEndTrigger& trigger : image.script.triggers) {
        if (trigger.state != 1) continue;
        level.activeTriggers.push_back(trigger);
        // One bit per winning selection: selections 0 and 2 give the mask 0x5. A selection above 7
        // sets no bit.
        if (trigger.outcome == 1 && trigger.selection <= 7) info.winMask |= 1u << trigger.selection;
    }
    return level;
}

}  // namespace

uint64_t CampaignRecord_Crc32(const CampaignRecord* record) {
    const uint32_t rows = CampaignRecord_RowCount(record);
    if (rows == 0) return 0;
    uint32_t crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
    for (uint32_t r = 0; r < rows; ++r) {
        const CampaignLevelRow* row = CampaignRecord_Row(record, r);
        crc = crcOver(crc, &row->levelId, 4);
        crc = crcOver(crc, row->successorLevel, sizeof row->successorLevel);
        crc = crcOver(crc, &row->carryMask, 4);
        crc = crcOver(crc, &row->keepMask, 4);
        // Units after the terminator are left out, so leftovers there cannot make equal campaigns
        // differ. The two zero bytes follow in either case, which also closes a name that fills
        // all 58 units and keeps it from running into the next row.
        uint32_t units = 0;
        while (units < kLevelFileUnits && row->levelFile[units] != 0) ++units;
        crc = crcOver(crc, row->levelFile, units * 2);
        const uint8_t terminator[2] = {0, 0};
        crc = crcOver(crc, terminator, 2);
    }
    return uint64_t{rows} << 32 | crc;
}

bool CampaignLevelInfo_ReadPackageEntry(const char16_t* path, std::optional<std::vector<uint8_t>>* bytes) {
    char16_t copy[kPathUnits];
    uint32_t units = 0;
    while (units < kPathUnits - 1 && path[units] != 0) {
        copy[units] = path[units];
        ++units;
    }
    copy[units] = 0;
    FileHandle package = 0;
    const PackageEntryHeader* entry = Package_FindEntry(copy, &package);
    if (entry == nullptr) return false;
    *bytes = decodeEntry(copy, entry, package);
    return true;
}

std::optional<std::vector<uint8_t>> CampaignLevelInfo_Lookup(const char16_t* path) {
    std::optional<std::vector<uint8_t>> bytes;
    // An entry in the packages answers the lookup, whatever its reading gives.
    if (CampaignLevelInfo_ReadPackageEntry(path, &bytes)) return bytes;
    return CampaignLevelInfo_ReadLooseFile(path);
}

std::optional<std::vector<uint8_t>> CampaignLevelInfo_ReadLooseFile(const char16_t* path) {
    if (leavesGameFolder(path)) {
        Log_Write("campaign level info: \"%ls\" leaves the game folder, not read", path);
        return std::nullopt;
    }
    char16_t underRoot[kPathUnits];
    Path_Combine(underRoot, kPathUnits, path, DataRoot);
    // The data root comes first, so a file there hides the one that the same relative path would
    // reach on its own.
    if (std::optional<std::vector<uint8_t>> bytes = FileSystem_ReadWholeFile(underRoot)) return bytes;
    return FileSystem_ReadWholeFile(path);
}

// Pushes an info for a refused name or a missing file too, so the index in the result stays the
// row's index; such a row carries nothing but its level id.
std::vector<CampaignLevelInfo> CampaignLevelInfo_Read(const CampaignRecord* record) {
    std::vector<CampaignLevelInfo> infos;
    const uint32_t rows = CampaignRecord_RowCount(record);
    for (uint32_t r = 0; r < rows; ++r) {
        const CampaignLevelRow* row = CampaignRecord_Row(record, r);
        // One unit longer than the field and zeroed, so a name that fills all 58 units is still
        // terminated.
        char16_t name[kLevelFileUnits + 1] = {};
        std::memcpy(name, row->levelFile, sizeof row->levelFile);
        CampaignLevelInfo info{};
        if (!isPlainName(name)) {
            // The insertion succeeds for a new name only, so a refused name is logged once however
            // often its campaign is read.
            if (refusedNames.insert(name).second) {
                Log_Write("campaign level info: level file \"%ls\" is not a plain file name, not read", name);
            }
        } else {
            char16_t path[kPathUnits];
            Path_Combine(path, kPathUnits, name, u"level");
            Path_ReplaceExtension(kLevelExtension, path, kPathUnits);
            std::u16string key(path);
            for (char16_t& unit : key) unit = unit >= u'A' && unit <= u'Z' ? unit - u'A' + u'a' : unit;
            auto cached = infoCache.find(key);
            if (cached == infoCache.end()) cached = infoCache.emplace(key, readLevel(path)).first;
            info = cached->second.info;
        }
        // Set on the copy, after the cache lookup: two rows may name the same level file under
        // different level ids, and the cached facts belong to the file.
        info.levelId = row->levelId;
        infos.push_back(info);
    }
    return infos;
}

// The refused names go too, so a refused name is logged again at its next reading.
void CampaignLevelInfo_ForgetCache() {
    infoCache.clear();
    refusedNames.clear();
}
