// The process address space as a list of regions (the Linux form of
// GetSystemInfo's application address range and of a VirtualQuery walk).
//
// On Linux the regions come from /proc/self/maps: a gap between mappings is
// free, a mapping without any access is reserved, every other mapping is
// committed. The list covers the whole application range in address order.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr uint32_t kOsRegionFree = 0;
inline constexpr uint32_t kOsRegionReserved = 1;
inline constexpr uint32_t kOsRegionCommitted = 2;

struct OsAddressRegion {
    uint64_t base;
    uint64_t size;
    uint32_t state;  // kOsRegion*
};

// The lowest and highest address an application may use.
uint64_t OsAddressSpace_Lowest();
uint64_t OsAddressSpace_Highest();

// Fills `out` with the regions from the lowest address to the highest one;
// false (and an empty list) when the mappings cannot be read.
bool OsAddressSpace_Regions(std::vector<OsAddressRegion>* out);
// The same from the text of a maps file (for tests).
void OsAddressSpace_ParseMaps(const char* text, std::vector<OsAddressRegion>* out);
