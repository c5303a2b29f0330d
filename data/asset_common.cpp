// Shared pieces of the asset definition tables (see asset_common.h).
#include "data/asset_common.h"

#include "core/errors.h"
#include "core/text.h"
#include "data/package.h"

bool AssetHeader_Matches(const void* asset, uint64_t size, const char* magic, uint32_t converterVersion) {
    if (asset == nullptr || size < kAssetHeaderBytes) return false;
    return memcmp(asset, magic, 4) == 0 && AssetBytes_Get32(asset, 12) == converterVersion;
}

void AssetTables_NoteNumber(uint32_t value) {
    memset(ErrorDetailText[0], 0, sizeof ErrorDetailText[0]);
    TextHook_FormatNumber(0x40, 0, 10, 1, value, ErrorDetailText[0]);
}

// Whole data files come through the package lookup (custom map, mounted
// packages, then the loose file, which may not leave the game folder).
void* AssetFile_Load(const char16_t* path, uint32_t* size, uint32_t* error) {
    *size = 0;
    return Package_LoadEntry(path, size, error);
}

void AssetFile_Free(void* buffer) { Package_FreeEntry(buffer); }

bool AssetRangeLedger::Claim(uint64_t begin, uint64_t end) {
    if (end <= begin) return false;
    auto next = ranges.lower_bound(begin);
    if (next != ranges.end() && next->first < end) return false;
    if (next != ranges.begin() && std::prev(next)->second > begin) return false;
    ranges.emplace(begin, end);
    return true;
}

int64_t AssetBytes_TextLength(const void* base, uint64_t offset, uint64_t limit) {
    const uint8_t* at = static_cast<const uint8_t*>(base) + offset;
    for (uint64_t i = 0; i < limit; ++i) {
        if (at[2 * i] == 0 && at[2 * i + 1] == 0) return static_cast<int64_t>(i);
    }
    return -1;
}
