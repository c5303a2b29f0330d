// The address-space walk's Linux form: /proc/self/maps read in one go and
// turned into free gaps, reserved (no access) and committed regions that
// cover the application range without holes.
#include "os/address_space.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Linux's first mappable address (vm.mmap_min_addr's usual value) and the end
// of the 47-bit user space less its guard page.
constexpr uint64_t kLowest = 0x10000;
constexpr uint64_t kHighest = 0x7FFFFFFFEFFFull;

void addRegion(std::vector<OsAddressRegion>* out, uint64_t base, uint64_t end, uint32_t state) {
    if (end <= base) return;
    if (!out->empty() && out->back().state == state && out->back().base + out->back().size == base) {
        out->back().size += end - base;
        return;
    }
    out->push_back({base, end - base, state});
}

}  // namespace

uint64_t OsAddressSpace_Lowest() { return kLowest; }
uint64_t OsAddressSpace_Highest() { return kHighest; }

void OsAddressSpace_ParseMaps(const char* text, std::vector<OsAddressRegion>* out) {
    out->clear();
    uint64_t cursor = kLowest;
    const char* line = text;
    while (line != nullptr && *line != 0) {
        char* end = nullptr;
        uint64_t start = strtoull(line, &end, 16);
        uint64_t stop = 0;
        bool parsed = end != nullptr && *end == '-';
        if (parsed) {
            stop = strtoull(end + 1, &end, 16);
            parsed = end != nullptr && *end == ' ' && stop > start;
        }
        if (parsed) {
            const char* perms = end + 1;
            bool access = perms[0] == 'r' || perms[1] == 'w' || perms[2] == 'x';
            uint64_t from = start < kLowest ? kLowest : start;
            uint64_t to = stop > kHighest + 1 ? kHighest + 1 : stop;
            if (from < to && from >= cursor) {
                addRegion(out, cursor, from, kOsRegionFree);
                addRegion(out, from, to, access ? kOsRegionCommitted : kOsRegionReserved);
                cursor = to;
            }
        }
        line = strchr(line, '\n');
        if (line != nullptr) ++line;
    }
    addRegion(out, cursor, kHighest + 1, kOsRegionFree);
}

bool OsAddressSpace_Regions(std::vector<OsAddressRegion>* out) {
    out->clear();
    FILE* file = fopen("/proc/self/maps", "r");
    if (file == nullptr) return false;
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    fclose(file);
    OsAddressSpace_ParseMaps(text.c_str(), out);
    return true;
}
