// The GPU renderer: an SDL3 GPU device (Vulkan with SPIR-V shaders, or
// Direct3D 12 with DXBC ones) on the game window, its swapchain (claim,
// present mode, acquisition and recovery), the transfer buffers, the Direct3D
// 12 descriptor budget, submission through a ring of three fences, and the
// frame composition that the display layer's present step calls.
//
// Everything runs on the main thread; at most three submitted frames are in
// flight. While the mode word is 0 the device only shows the finished
// software frame (GpuRenderer_UploadSoftwareFrame); with 1 it draws the
// scenes and the 2D list itself (GpuRenderer_Frame).
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <vector>

#include "gpu/diagnostics.h"
#include "platform/gpu_slots.h"

struct SDL_Window;
struct DrawCommand;

// --- records of the frame ------------------------------------------------------

struct GpuSceneVertex {
    float position[4];
    float texCoord[2];
    uint32_t colour;
    uint16_t region[4];
};
static_assert(sizeof(GpuSceneVertex) == 36);

struct GpuDrawRun {
    uint32_t kind;
    int32_t scissor[4];
    uint32_t firstVertex;
    uint32_t vertexCount;
};
static_assert(sizeof(GpuDrawRun) == 28);

struct GpuAtlasUpload {
    uint32_t x, y, width, height;
    uint64_t texelOffset;
    uint32_t rowPitch;
};

// One closed 3D scene: its rectangle in game pixels and what it draws.
struct GpuSceneRecord {
    int32_t x, y, width, height;
    std::vector<GpuSceneVertex> vertices;
    std::vector<GpuDrawRun> runs;
    std::vector<uint32_t> texels;
    std::vector<GpuAtlasUpload> uploads;
};

struct Gpu2dVertex {
    float position[2];
    float texCoord[2];
    uint32_t colour;
    uint32_t flags;
};
static_assert(sizeof(Gpu2dVertex) == 24);

// One 2D batch, or a scene marker with the scene's rectangle.
struct UiDrawItem {
    SDL_GPUTexture* texture;
    uint8_t pipeline;
    uint8_t sceneMarker;
    uint32_t firstVertex;
    uint32_t vertexCount;
    int32_t sceneX, sceneY, sceneWidth, sceneHeight;
};

// The texture region resolved for one image command.
struct UiTextureRef {
    SDL_GPUTexture* texture;
    float left, top, right, bottom;
    uint32_t width, height;
};

// The frame's lists: 2D vertices and batches, the scenes in EndScene order
// with up to 4 emptied spares, the per-command texture references.
struct GpuFrameLists {
    std::vector<Gpu2dVertex> vertices;
    std::vector<UiDrawItem> batches;
    std::vector<GpuSceneRecord*> scenes;
    std::vector<GpuSceneRecord*> spares;
    std::vector<UiTextureRef> references;
};
extern GpuFrameLists GpuFrame;

// --- the renderer's state --------------------------------------------------------

struct GpuSwapchainTracking {
    bool claimed;  // the window is claimed for the device (with or without a swapchain)
    bool hasSwapchain;
    bool claimRequested;
    bool noSwapchainLogged;
    uint32_t framesSinceClaim;
    uint32_t framesWithout;
    uint32_t lastWidth, lastHeight;
    uint32_t mismatches;
    int32_t handledWidth, handledHeight;
};

struct GpuFrameStatistics {
    uint32_t frames;
    uint32_t framesWithoutSwapchain;
    uint64_t drawListItems;
    uint64_t vertices2d;
    uint64_t batches;
    uint64_t drawCalls2d;
    uint64_t imageRegions;
    uint64_t flushTicks;
    uint64_t lastLineTicks;
};

struct GpuRendererState {
    uint32_t mode;    // 0 no GPU drawing, 1 scenes and 2D list drawn here
    uint32_t raster;  // 1 software-exact, 0 smooth
    SDL_GPUDevice* device;
    SDL_GPUShaderFormat shaderFormat;
    SDL_Window* window;
    bool direct3d12;
    GpuSwapchainTracking swapchain;
    int32_t uiScale;  // 1..8
    bool waitForSwapchain;
    bool vsync;
    SDL_GPUTexture* frameTarget;
    SDL_GPUTexture* presentTarget;
    uint32_t targetWidth, targetHeight;
    int32_t targetScale;
    bool clearPending;
    SDL_GPUTransferBuffer* sceneUpload;
    uint32_t sceneUploadSize;
    GpuTransferUsage sceneUsage;
    SDL_GPUTexture* softwareFrame;
    uint32_t softwareWidth, softwareHeight;
    bool softwareFrameFailLogged;
    SDL_GPUTransferBuffer* softwareUpload;
    uint32_t softwareUploadSize;
    SDL_GPUTransferBuffer* captureDownload;
    uint32_t captureDownloadSize;
    uint32_t descriptorWrites;
    bool splitLogged;
    bool partFailed;
    uint32_t failures;  // consecutive frames with a failure
    SDL_GPUFence* fences[3];
    uint32_t nextFence;
    GpuFrameStatistics stats;
    uint32_t clearPasses;  // render passes that cleared the frame target (a count for tests)
};
// The one record of the process; GpuRendererState_Reset gives its load values.
extern GpuRendererState GpuRenderer;
void GpuRendererState_Reset();

// The SDL calls a test replaces to make a failure happen; SDL's own at load.
struct GpuRendererCallTable {
    SDL_GPUFence* (*SubmitAndAcquireFence)(SDL_GPUCommandBuffer* commands);
    bool (*ClaimWindow)(SDL_GPUDevice* device, SDL_Window* window);
};
extern GpuRendererCallTable GpuRendererCalls;

// --- start and stop (the display layer) -----------------------------------------

bool GpuRenderer_IsSupported(int32_t renderer);
bool GpuRenderer_Start(int32_t renderer, SDL_Window* window, bool compare);
void GpuRenderer_Stop();
void GpuRenderer_Shutdown();
void GpuRenderer_ReleaseResources();

// --- accessors and settings ------------------------------------------------------

bool GpuRenderer_IsActive();
bool GpuRenderer_IsFailing();
bool GpuRenderer_DrawsScenes();
void GpuRenderer_SetUiScale(int32_t scale);
void GpuRenderer_SetExactRaster(bool exact);
void GpuRenderer_SetWaitForSwapchain(bool on);
void GpuRenderer_SetVsync(bool on);
void GpuRenderer_NoteWindowChanged();

// --- per frame ------------------------------------------------------------------

// Presents a finished 32-bit software frame through the device.
bool GpuRenderer_UploadSoftwareFrame(const void* pixels, uint32_t pitch, uint32_t width, uint32_t height);
// Composes, presents and submits one frame; true when it was submitted.
bool GpuRenderer_Frame(const GpuCursorDraw* cursor);
bool GpuRenderer_CaptureFrame(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t* out);
void GpuRenderer_DropFrame();
void GpuRenderer_RecycleScenes();
// The compare mode is not part of this program: nothing to do.
void GpuRenderer_CompareFrame();

SDL_GPUTexture* GpuRenderer_AcquireSwapchainTexture(SDL_GPUCommandBuffer* commands, uint32_t* width, uint32_t* height);
bool GpuRenderer_EnsureTransferBuffer(SDL_GPUTransferBuffer** buffer, uint32_t* size, bool download, uint64_t needed);
// Submits the frame's command buffer so far and acquires a new one "frame part";
// false when none could be acquired.
bool GpuRenderer_SubmitFramePart(SDL_GPUCommandBuffer** commands);
bool GpuRenderer_SubmitAndWait(SDL_GPUCommandBuffer* commands);
bool GpuRenderer_ClaimWindow();
// Uploads width x height texels from the start of a transfer buffer into the
// top-left of a texture, in a copy pass of its own.
void GpuRenderer_UploadTexture(SDL_GPUCommandBuffer* commands, SDL_GPUTransferBuffer* buffer, SDL_GPUTexture* texture,
                               uint32_t width, uint32_t height, bool cycle);
// Blits the whole source into the swapchain texture at the rectangle
// Display_CenterScaledRect gives for the content size, the rest cleared to black.
void GpuRenderer_BlitToSwapchain(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* source, uint32_t width,
                                 uint32_t height, SDL_GPUTexture* swapchain, uint32_t swapWidth, uint32_t swapHeight,
                                 int32_t contentWidth, int32_t contentHeight);
void GpuRenderer_ApplyPresentMode();

// --- pure rules, exposed for the tests ---------------------------------------------

// vsync: "vsync"; otherwise mailbox, immediate or vsync, the first supported.
SDL_GPUPresentMode GpuRenderer_ChoosePresentMode(bool vsync, bool (*supports)(SDL_GPUPresentMode mode, void* context),
                                                 void* context);
const char* GpuRenderer_PresentModeName(SDL_GPUPresentMode mode);
// Without a swapchain: counts the frame; true when a claim is due now (a
// request, or the 120th frame since the last attempt), which resets both.
bool GpuSwapchain_ClaimDue(GpuSwapchainTracking* tracking);
// With a swapchain: true when the window has kept a size other than the
// swapchain's for 30 frames (that size is then remembered as handled).
bool GpuSwapchain_WindowMismatch(GpuSwapchainTracking* tracking, bool minimised, bool sizeKnown, int32_t width,
                                 int32_t height);
// Direct3D 12: the writes would pass the 1900-write budget.
bool GpuRenderer_BudgetExceeded(uint32_t writes, uint32_t more);
// OPEN_QORVANE_GPU_RASTER (null = unset) against the gpu_rasterization
// setting: 1 software-exact, 0 smooth; a value of neither kind is logged.
uint32_t GpuRenderer_ChooseRaster(const char* value, uint32_t setting);
// The capture's bounds in 64 bits: the scaled rectangle fits the target and
// the download's bytes fit 32 bits.
bool GpuRenderer_CaptureFits(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t scale,
                             uint32_t targetWidth, uint32_t targetHeight, uint32_t* pitchTexels, uint32_t* bytes);

// Installs every GpuRendererSlots entry.
void GpuRenderer_InstallSlots();

// Test hook: uploads width x height pixels (the target's size) into the frame target.
bool GpuRendererTest_FillFrameTarget(const uint32_t* pixels);
