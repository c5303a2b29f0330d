// GPU diagnostics, the bounded failure log, logged creation with its
// large-allocation brackets, the adapter list and transfer-buffer sizing.
//
// The program keeps its own data below 2 GB; a driver that fills the low
// address space is a known risk, so the reports say how much of it is left.
#include "gpu/diagnostics.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/log.h"
#include "os/display_adapters.h"

namespace {

// Both limits are inclusive: the counters they bound keep rising after the limit is reached, and
// the functions merely stop writing. Reports from all sources draw on one shared budget, so
// bracket reports around large allocations use up the same 80 as explicit requests.
constexpr uint32_t kReportLimit = 80;
constexpr uint32_t kFailureLimit = 40;
constexpr uint64_t kBracketBytes = 0x400000;  // 4 MiB
// An exclusive bound: 0x7FFFFFFF is the last address that counts as low.
constexpr uint64_t kBelow2G = 0x80000000ull;
constexpr uint32_t kTrimFrames = 600;

std::atomic<uint32_t> reportCount{0};
std::atomic<uint32_t> failureCount{0};
// Three states: -1 means not read yet, 0 off, 1 on.
std::atomic<int32_t> diagSwitch{-1};
std::once_flag diagOnce;
// Set on the first listing and cleared by the test reset. It is a plain bool, unlike the atomic
// counters, so listing calls must not overlap across threads.
bool adaptersListed = false;

void countedReport(const char* label) {
    // fetch_add returns the value before the increment, hence the + 1: request 80 is written and
    // request 81 is dropped. Taking the number atomically gives concurrent callers distinct
    // numbers.
    if (reportCount.fetch_add(1) + 1 <= kReportLimit) GpuDiag_AddressSpaceReport(label);
}

// The bracket of one large allocation: a counted report before and after.
struct Bracket {
    // Decided once, before the allocation, so the before and after reports agree even if the
    // switch changes in between. Size is tested first, so a small allocation never consults the
    // switch. Each half is counted separately, so the last bracket within the budget can lose its
    // after report.
    bool on;
    explicit Bracket(uint64_t bytes) : on(bytes >= kBracketBytes && GpuDiag_IsEnabled()) {}
};

}  // namespace

// Only the first character is examined: "01" is off, while "false" or " 0" is on.
bool GpuDiag_SwitchFrom(const char* value) { return value != nullptr && value[0] != 0 && value[0] != '0'; }

bool GpuDiag_IsEnabled() {
    // The exchange succeeds only while the switch is still -1, so a value stored earlier is kept.
    std::call_once(diagOnce, [] {
        int32_t expected = -1;
        diagSwitch.compare_exchange_strong(expected, GpuDiag_SwitchFrom(SDL_getenv("OPEN_QORVANE_GPU_DIAG")) ? 1 : 0);
    });
    // Reached with a negative value only after the test reset has stored one: call_once will not
    // run its body again, so the environment is read here instead.
    if (diagSwitch.load() < 0) diagSwitch.store(GpuDiag_SwitchFrom(SDL_getenv("OPEN_QORVANE_GPU_DIAG")) ? 1 : 0);
    return diagSwitch.load() == 1;
}

// Expects regions in ascending order, because `address` marks how far the walk has come and only
// moves forward; a region lying wholly behind it is ignored. Gaps between regions enter no sum,
// adjacent free regions are not merged for the largest block, and an empty list gives all zeros.
GpuAddressSpaceSums GpuDiag_SumRegions(const std::vector<OsAddressRegion>& regions, uint64_t lowest,
                                       uint64_t highest) {
    GpuAddressSpaceSums sums{};
    uint64_t address = lowest;
    for (const OsAddressRegion& region : regions) {
        if (address > highest) break;
        uint64_t end = region.base + region.size;
        // The first test drops empty regions and those whose end wraps past 64 bits; the second
        // drops those already covered.
        if (end <= region.base || end <= address) continue;
        uint64_t start = region.base < address ? address : region.base;
        if (start > highest) break;
        // `highest` is the last usable address, so the exclusive end is one past it.
        uint64_t stop = end > highest + 1 ? highest + 1 : end;
        uint64_t bytes = stop - start;
        if (region.state == kOsRegionFree) {
            sums.freeBytes += bytes;
            if (bytes > sums.largestFree) sums.largestFree = bytes;
            if (start < kBelow2G) {
                // Splits a free region that straddles the 2 GB line. One from 0x7FF00000 to
                // 0x80100000 adds 2 MiB to freeBytes but only 0x80000000 - 0x7FF00000 = 1 MiB to
                // freeBelow2G.
                uint64_t low = (stop < kBelow2G ? stop : kBelow2G) - start;
                sums.freeBelow2G += low;
                if (low > sums.largestFreeBelow2G) sums.largestFreeBelow2G = low;
            }
        } else if (region.state == kOsRegionReserved) {
            sums.reserved += bytes;
        } else {
            // Any state other than free or reserved is counted as committed.
            sums.committed += bytes;
        }
        address = stop;
    }
    return sums;
}

void GpuDiag_AddressSpaceReport(const char* label) {
    std::vector<OsAddressRegion> regions;
    OsAddressSpace_Regions(&regions);
    uint64_t highest = OsAddressSpace_Highest();
    GpuAddressSpaceSums s = GpuDiag_SumRegions(regions, OsAddressSpace_Lowest(), highest);
    // The shift by 20 rounds down to whole MiB, so a largest block of 1.5 MiB prints as 1 and
    // anything below 1 MiB as 0.
    Log_Write("address space %s: user limit 0x%llX, free %llu MiB (largest block %llu MiB), below 2 GB free %llu MiB "
              "(largest block %llu MiB), committed %llu MiB, reserved %llu MiB",
              label, static_cast<unsigned long long>(highest), static_cast<unsigned long long>(s.freeBytes >> 20),
              static_cast<unsigned long long>(s.largestFree >> 20), static_cast<unsigned long long>(s.freeBelow2G >> 20),
              static_cast<unsigned long long>(s.largestFreeBelow2G >> 20),
              static_cast<unsigned long long>(s.committed >> 20), static_cast<unsigned long long>(s.reserved >> 20));
}

void GpuDiag_Report(const char* label) { countedReport(label); }

void GpuDiag_ReportIfEnabled(const char* label) {
    if (GpuDiag_IsEnabled()) countedReport(label);
}

void GpuDiag_ListAdapters() {
    if (adaptersListed) return;
    // Set before the work starts, so a listing that fails below is not tried again.
    adaptersListed = true;
    int v = SDL_GetVersion();
    // SDL packs its version into one decimal number: 3002010 gives 3, then 3002 % 1000 = 2, then
    // 10, printed as 3.2.10.
    Log_Write("SDL version %d.%d.%d (%s)", v / 1000000, v / 1000 % 1000, v % 1000, SDL_GetRevision());
    std::vector<OsDisplayAdapter> adapters;
    uint32_t code = 0;
    uint32_t result = OsDisplayAdapters_List(&adapters, &code);
    if (result == kOsAdaptersNoLoader) {
        Log_Write("display adapters: %s not loaded (error %lu)", OsDisplayAdapters_LoaderName(), code);
        return;
    }
    if (result == kOsAdaptersNoInstance) {
        Log_Write("display adapters: vkCreateInstance failed (0x%08lX)", code);
        return;
    }
    for (size_t i = 0; i < adapters.size(); ++i) {
        const OsDisplayAdapter& a = adapters[i];
        // Four numbers of up to ten digits, three dots and the terminator need 44 characters.
        char driver[64];
        snprintf(driver, sizeof driver, "%u.%u.%u.%u", a.driverVersion[0], a.driverVersion[1], a.driverVersion[2],
                 a.driverVersion[3]);
        Log_Write("display adapter %u: %s (vendor 0x%04X device 0x%04X), dedicated video memory %llu MiB, dedicated "
                  "system memory %llu MiB, shared system memory %llu MiB, driver %s%s",
                  static_cast<uint32_t>(i), a.name, a.vendor, a.device,
                  static_cast<unsigned long long>(a.dedicatedVideoBytes >> 20),
                  static_cast<unsigned long long>(a.dedicatedSystemBytes >> 20),
                  static_cast<unsigned long long>(a.sharedSystemBytes >> 20), driver, a.software ? " (software)" : "");
    }
}

// Works whether or not diagnostics are on. Call it straight after the failed SDL call, since it
// picks up SDL's current error text, which another failing call could replace. Messages beyond 511
// characters are cut.
void GpuFailure_Log(const char* format, ...) {
    uint32_t number = failureCount.fetch_add(1) + 1;
    // Failure 40 is still written and carries the closing note; later ones return before any
    // formatting.
    if (number > kFailureLimit) return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Log_Write("SDL_GPU failure %ld: %s: %s%s", number, text, SDL_GetError(),
              number == kFailureLimit ? " (further failures are not logged)" : "");
}

// --- logged creation -----------------------------------------------------------

uint64_t GpuLogged_TextureBytes(const SDL_GPUTextureCreateInfo* info) {
    // An estimate: every format but these two counts as 4 bytes per texel, and mip levels and
    // samples are left out. A 1024x1024 single-layer texture gives 4,194,304 bytes and just
    // reaches the bracket size; the same in R8 gives a quarter of that and gets no reports.
    uint64_t texel = info->format == SDL_GPU_TEXTUREFORMAT_R8_UNORM    ? 1
                     : info->format == SDL_GPU_TEXTUREFORMAT_D16_UNORM ? 2
                                                                       : 4;
    return static_cast<uint64_t>(info->width) * info->height * info->layer_count_or_depth * texel;
}

SDL_GPUTexture* GpuLogged_CreateTexture(SDL_GPUDevice* device, const SDL_GPUTextureCreateInfo* info, const char* name) {
    Bracket bracket(GpuLogged_TextureBytes(info));
    char label[160];
    if (bracket.on) {
        snprintf(label, sizeof label, "before texture %s %ux%u", name, info->width, info->height);
        countedReport(label);
    }
    SDL_GPUTexture* texture = SDL_CreateGPUTexture(device, info);
    // Logged before the after report, so that SDL's error is read while it still describes this
    // creation. The null is passed on, and callers must check for it.
    if (texture == nullptr) {
        GpuFailure_Log("SDL_CreateGPUTexture %s %ux%u format %d usage 0x%X", name, info->width, info->height,
                       static_cast<int>(info->format), info->usage);
    }
    if (bracket.on) {
        snprintf(label, sizeof label, "after texture %s %ux%u (%s)", name, info->width, info->height,
                 texture != nullptr ? "created" : "failed");
        countedReport(label);
    }
    return texture;
}

SDL_GPUTexture* GpuLogged_CreateTexture2d(SDL_GPUDevice* device, SDL_GPUTextureFormat format,
                                          SDL_GPUTextureUsageFlags usage, uint32_t width, uint32_t height,
                                          const char* name) {
    // Zeroing leaves the sample count at one sample and the properties at none.
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = usage;
    info.width = width;
    info.height = height;
    info.layer_count_or_depth = 1;
    info.num_levels = 1;
    return GpuLogged_CreateTexture(device, &info, name);
}

// A buffer of `size` bytes made by `make`, its failure logged with the SDL
// call's name, bracketed with reports when it is large ("buffer", "transfer buffer").
template <typename Object, typename Make>
static Object* createSized(const char* kind, const char* call, const char* name, uint32_t size, Make make) {
    Bracket bracket(size);
    char label[160];
    if (bracket.on) {
        snprintf(label, sizeof label, "before %s %s of %u bytes", kind, name, size);
        countedReport(label);
    }
    // `make` runs exactly once, between the two reports and before this function returns, so the
    // callers' lambdas can capture their parameters by reference.
    Object* object = make();
    if (object == nullptr) GpuFailure_Log("%s %s of %u bytes", call, name, size);
    if (bracket.on) {
        snprintf(label, sizeof label, "after %s %s of %u bytes (%s)", kind, name, size,
                 object != nullptr ? "created" : "failed");
        countedReport(label);
    }
    return object;
}

SDL_GPUBuffer* GpuLogged_CreateBuffer(SDL_GPUDevice* device, const SDL_GPUBufferCreateInfo* info, const char* name) {
    return createSized<SDL_GPUBuffer>("buffer", "SDL_CreateGPUBuffer", name, info->size,
                                      [&] { return SDL_CreateGPUBuffer(device, info); });
}

SDL_GPUTransferBuffer* GpuLogged_CreateTransferBuffer(SDL_GPUDevice* device, const SDL_GPUTransferBufferCreateInfo* info,
                                                      const char* name) {
    return createSized<SDL_GPUTransferBuffer>("transfer buffer", "SDL_CreateGPUTransferBuffer", name, info->size,
                                              [&] { return SDL_CreateGPUTransferBuffer(device, info); });
}

// Samplers, shaders and pipelines have no byte size to test here, so they get failure logging
// without a bracket.
SDL_GPUSampler* GpuLogged_CreateSampler(SDL_GPUDevice* device, const SDL_GPUSamplerCreateInfo* info, const char* name) {
    SDL_GPUSampler* sampler = SDL_CreateGPUSampler(device, info);
    if (sampler == nullptr) GpuFailure_Log("SDL_CreateGPUSampler %s", name);
    return sampler;
}

SDL_GPUShader* GpuLogged_CreateShader(SDL_GPUDevice* device, const SDL_GPUShaderCreateInfo* info, const char* name) {
    SDL_GPUShader* shader = SDL_CreateGPUShader(device, info);
    if (shader == nullptr) GpuFailure_Log("SDL_CreateGPUShader %s", name);
    return shader;
}

SDL_GPUGraphicsPipeline* GpuLogged_CreateGraphicsPipeline(SDL_GPUDevice* device,
                                                          const SDL_GPUGraphicsPipelineCreateInfo* info,
                                                          const char* name) {
    SDL_GPUGraphicsPipeline* pipeline = SDL_CreateGPUGraphicsPipeline(device, info);
    if (pipeline == nullptr) GpuFailure_Log("SDL_CreateGPUGraphicsPipeline %s", name);
    return pipeline;
}

void* GpuLogged_MapTransferBuffer(SDL_GPUDevice* device, SDL_GPUTransferBuffer* buffer, bool cycle, const char* name) {
    void* mapped = SDL_MapGPUTransferBuffer(device, buffer, cycle);
    if (mapped == nullptr) GpuFailure_Log("SDL_MapGPUTransferBuffer %s", name);
    return mapped;
}

// A non-null command buffer is the caller's to submit or cancel.
SDL_GPUCommandBuffer* GpuLogged_AcquireCommandBuffer(SDL_GPUDevice* device, const char* name) {
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    if (commands == nullptr) GpuFailure_Log("SDL_AcquireGPUCommandBuffer %s", name);
    return commands;
}

// --- transfer buffers ------------------------------------------------------------

uint32_t GpuTransferBuffer_SizeFor(uint64_t needed, uint32_t minimum) {
    // A quarter of headroom lets a slowly growing need fit without a new buffer each time. A need
    // of 3,000,000 becomes 3,750,000, then 4,194,304 after rounding up to 4 MiB; with a minimum of
    // 8 MiB the result is 8 MiB.
    uint64_t size = needed + needed / 4;
    size = (size + 0xFFFFF) & ~uint64_t{0xFFFFF};
    uint64_t floor = needed > minimum ? needed : minimum;
    // The floor is not rounded, so a minimum that is not a whole MiB is returned as it stands.
    // Including `needed` also covers a headroom sum that wrapped past 64 bits.
    if (size < floor) size = floor;
    // A need above 0xFFFFFFFF yields a size smaller than the need, so callers with such needs must
    // compare.
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

// This only reads and resets `largestNeed`; the caller has to raise it during the period, or a
// buffer in use looks idle.
void GpuTransferBuffer_TrimIfIdle(SDL_GPUDevice* device, SDL_GPUTransferBuffer** buffer, uint32_t* size,
                                  GpuTransferUsage* usage, uint32_t minimum) {
    if (++usage->frames < kTrimFrames) return;
    // The comparison is strict: with a 16 MiB buffer, a peak of exactly 8 MiB keeps it and one
    // byte less releases it. Afterwards the pointer is null and the size 0, so the next use has to
    // create a buffer again.
    if (*buffer != nullptr && *size > minimum && usage->largestNeed < *size / 2) {
        SDL_ReleaseGPUTransferBuffer(device, *buffer);
        *buffer = nullptr;
        *size = 0;
    }
    // A new period starts whether or not the buffer was released, so an old peak cannot hold a
    // large buffer for longer than the period it fell in.
    usage->largestNeed = 0;
    usage->frames = 0;
}

void GpuDiagTest_Reset(int32_t forcedSwitch) {
    reportCount.store(0);
    failureCount.store(0);
    // Uses up the one-time read before the forced value is stored; a forced -1 then makes the next
    // query read the environment again.
    GpuDiag_IsEnabled();
    diagSwitch.store(forcedSwitch);
    adaptersListed = false;
}
