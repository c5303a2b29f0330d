// The display adapters (the Linux form of the DXGI adapter list): the Vulkan
// physical devices, read through the Vulkan loader opened at run time, so the
// program runs on machines without it.
#pragma once

#include <cstdint>
#include <vector>

struct OsDisplayAdapter {
    char name[256];  // UTF-8
    uint32_t vendor;
    uint32_t device;
    uint64_t dedicatedVideoBytes;   // device-local heaps of a discrete device
    uint64_t dedicatedSystemBytes;  // always 0 here
    uint64_t sharedSystemBytes;     // the other heaps
    uint16_t driverVersion[4];      // variant, major, minor, patch
    bool software;                  // a CPU device
};

inline constexpr uint32_t kOsAdaptersListed = 0;
inline constexpr uint32_t kOsAdaptersNoLoader = 1;    // `code` is the system error number
inline constexpr uint32_t kOsAdaptersNoInstance = 2;  // `code` is the loader's result (0x80004005: no entry point)

// The loader's file name, for log lines.
const char* OsDisplayAdapters_LoaderName();
// Lists the adapters; kOsAdapters* with the failure's code.
uint32_t OsDisplayAdapters_List(std::vector<OsDisplayAdapter>* out, uint32_t* code);

// True when the Vulkan loader offers every named instance extension (the
// extensions a video driver's windows need for presenting); false without a
// loader.
bool OsVulkan_HasInstanceExtensions(const char* const* names, uint32_t count);
