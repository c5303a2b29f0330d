// The path hash of the mounted packages: a multimap from a path's hash to
// (slot << 10 | row) numbers, whose order is the scan's order, and the
// hashes each slot entered, so that a slot can be forgotten without reading
// rows that may already be overwritten.
#include "data/package_path_index.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "data/package.h"

namespace {

static_assert(kPackageMaxEntries == 1024, "a holder number keeps the row in 10 bits");
constexpr uint32_t kRowBits = 10;

std::unordered_multimap<uint32_t, uint32_t> holders;
std::vector<uint32_t> slotHashes[kPackageMountSlots];

// FNV-1a over the path's units.
uint32_t HashOf(const char16_t* units, uint32_t count) {
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < count; ++i) {
        hash = (hash ^ (units[i] & 0xFF)) * 16777619u;
        hash = (hash ^ (units[i] >> 8)) * 16777619u;
    }
    return hash;
}

// The units of a row's path before its NUL, or false when no lookup could
// find the row: no NUL within the units a lookup compares, or an upper-case
// letter that a lowered key never holds.
bool FindableLength(const char16_t* field, uint32_t* units) {
    for (uint32_t i = 0; i <= kPackageFindPathUnits; ++i) {
        if (field[i] == 0) {
            *units = i;
            return true;
        }
        if (field[i] >= u'A' && field[i] <= u'Z') return false;
    }
    return false;
}

}  // namespace

void PackagePathIndex_AddRow(uint32_t slot, uint32_t row) {
    const PackageMount& mount = PackageMountTable[slot];
    if (mount.directory == nullptr || row >= mount.count) return;
    uint32_t units = 0;
    if (!FindableLength(mount.directory[row].path, &units)) return;
    const uint32_t hash = HashOf(mount.directory[row].path, units);
    holders.emplace(hash, slot << kRowBits | row);
    slotHashes[slot].push_back(hash);
}

void PackagePathIndex_AddSlot(uint32_t slot) {
    for (uint32_t row = 0; row < PackageMountTable[slot].count; ++row) PackagePathIndex_AddRow(slot, row);
}

void PackagePathIndex_RemoveSlot(uint32_t slot) {
    for (uint32_t hash : slotHashes[slot]) {
        auto [at, end] = holders.equal_range(hash);
        while (at != end) at = (at->second >> kRowBits) == slot ? holders.erase(at) : std::next(at);
    }
    slotHashes[slot].clear();
}

void PackagePathIndex_Clear() {
    holders.clear();
    for (std::vector<uint32_t>& hashes : slotHashes) hashes.clear();
}

void PackagePathIndex_Rebuild() {
    PackagePathIndex_Clear();
    for (uint32_t slot = 0; slot < kPackageMountSlots; ++slot) PackagePathIndex_AddSlot(slot);
}

bool PackagePathIndex_Find(const char16_t* key, uint32_t units, uint32_t* slot, uint32_t* row) {
    auto [at, end] = holders.equal_range(HashOf(key, units));
    uint32_t best = ~0u;
    const size_t keyBytes = (units + 1) * sizeof(char16_t);
    for (; at != end; ++at) {
        const uint32_t holder = at->second;
        if (holder >= best) continue;
        const PackageMount& mount = PackageMountTable[holder >> kRowBits];
        const uint32_t r = holder & ((1u << kRowBits) - 1);
        if (mount.directory == nullptr || r >= mount.count) continue;
        if (memcmp(mount.directory[r].path, key, keyBytes) == 0) best = holder;
    }
    if (best == ~0u) return false;
    *slot = best >> kRowBits;
    *row = best & ((1u << kRowBits) - 1);
    return true;
}
