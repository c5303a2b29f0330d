// The GPU renderer's thin layer over SDL's GPU interface: the diagnostics
// switch and address-space reports, the bounded failure log, resource
// creation that logs its failures (and brackets large allocations with
// reports), the display-adapter list and the transfer buffers' sizing and
// trimming.
//
// The report and failure counters live for the whole process: at most 80
// address-space reports and 40 failure lines are ever written.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <vector>

#include "os/address_space.h"

// --- diagnostics ---------------------------------------------------------------

// The switch OPEN_QORVANE_GPU_DIAG, read once per process: on when the value is
// set, not empty and does not start with "0".
bool GpuDiag_IsEnabled();
// The rule above for one value (null = unset).
bool GpuDiag_SwitchFrom(const char* value);
// Writes one address-space line, whatever the counter says.
void GpuDiag_AddressSpaceReport(const char* label);
// Counts a report request and writes it while the count is at most 80.
void GpuDiag_Report(const char* label);
// GpuDiag_Report, only when diagnostics are on (the counter is not touched otherwise).
void GpuDiag_ReportIfEnabled(const char* label);
// Once per process: SDL's version and every display adapter.
void GpuDiag_ListAdapters();

// The sums of an address-space walk, in bytes.
struct GpuAddressSpaceSums {
    uint64_t freeBytes, largestFree, freeBelow2G, largestFreeBelow2G, committed, reserved;
};
// Walks regions over [lowest, highest]: each clipped to the range, sorted by state.
GpuAddressSpaceSums GpuDiag_SumRegions(const std::vector<OsAddressRegion>& regions, uint64_t lowest,
                                       uint64_t highest);

// --- failure log ---------------------------------------------------------------

// "SDL_GPU failure %ld: %s: %s%s" with SDL's error; silent from the 41st failure.
void GpuFailure_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// --- logged creation -------------------------------------------------------------

SDL_GPUTexture* GpuLogged_CreateTexture(SDL_GPUDevice* device, const SDL_GPUTextureCreateInfo* info, const char* name);
// A plain 2D texture of one layer and one level, created as above.
SDL_GPUTexture* GpuLogged_CreateTexture2d(SDL_GPUDevice* device, SDL_GPUTextureFormat format,
                                          SDL_GPUTextureUsageFlags usage, uint32_t width, uint32_t height,
                                          const char* name);
SDL_GPUBuffer* GpuLogged_CreateBuffer(SDL_GPUDevice* device, const SDL_GPUBufferCreateInfo* info, const char* name);
SDL_GPUTransferBuffer* GpuLogged_CreateTransferBuffer(SDL_GPUDevice* device, const SDL_GPUTransferBufferCreateInfo* info,
                                                      const char* name);
SDL_GPUSampler* GpuLogged_CreateSampler(SDL_GPUDevice* device, const SDL_GPUSamplerCreateInfo* info, const char* name);
SDL_GPUShader* GpuLogged_CreateShader(SDL_GPUDevice* device, const SDL_GPUShaderCreateInfo* info, const char* name);
SDL_GPUGraphicsPipeline* GpuLogged_CreateGraphicsPipeline(SDL_GPUDevice* device,
                                                          const SDL_GPUGraphicsPipelineCreateInfo* info,
                                                          const char* name);
void* GpuLogged_MapTransferBuffer(SDL_GPUDevice* device, SDL_GPUTransferBuffer* buffer, bool cycle, const char* name);
SDL_GPUCommandBuffer* GpuLogged_AcquireCommandBuffer(SDL_GPUDevice* device, const char* name);

// The bytes a texture is estimated at for the brackets (64-bit: no product wraps).
uint64_t GpuLogged_TextureBytes(const SDL_GPUTextureCreateInfo* info);

// --- transfer buffers ------------------------------------------------------------

// The largest need in the current period and the period's frames.
struct GpuTransferUsage {
    uint32_t largestNeed;
    uint32_t frames;
};

// needed + needed / 4 raised to a whole MiB, at least max(needed, minimum),
// clamped to 0xFFFFFFFF.
uint32_t GpuTransferBuffer_SizeFor(uint64_t needed, uint32_t minimum);
// Once per frame: at every 600th frame a buffer above `minimum` whose largest
// need stayed below half its size is released.
void GpuTransferBuffer_TrimIfIdle(SDL_GPUDevice* device, SDL_GPUTransferBuffer** buffer, uint32_t* size,
                                  GpuTransferUsage* usage, uint32_t minimum);

// Test hooks: the counters back to 0, the switch forced (-1 = read it again).
void GpuDiagTest_Reset(int32_t forcedSwitch);
