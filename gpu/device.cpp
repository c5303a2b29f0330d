// The GPU device: start and stop, the window claim and present mode, the
// swapchain's acquisition and recovery, transfer buffers, the Direct3D 12
// descriptor budget, submission through a ring of three fences, the software
// frame's presentation and the slots the display layer calls.
//
// A start releases any previous device first and, on any failure, releases
// everything it made; the display layer then tries the next renderer.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>

#include <cstring>
#include <strings.h>

#include "core/log.h"
#include "core/service_slots.h"
#include "gpu/draw2d_gpu.h"
#include "gpu/renderer.h"
#include "gpu/scene.h"
#include "gpu/start_marker.h"
#include "gpu/ui_texture_pages.h"
#include "os/display_adapters.h"
#include "os/heap.h"
#include "platform/display.h"
#include "platform/present.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/raster.h"

// Owns the one GpuRenderer state and takes a device through its life: GpuRenderer_Start creates
// it, claims the window, builds the scene and 2D resources and then switches drawing over, while
// GpuRenderer_Shutdown undoes this and resets the state. A non-null device is the sign that the
// renderer runs. A software frame passes through a mapped transfer buffer into a texture, is
// blitted to the swapchain texture if there is one, and is submitted against the fence ring. A
// claimed window may still lack a swapchain, so acquisition retries the claim while frames go on
// without being presented.
GpuRendererState GpuRenderer;

namespace {

// Both limits count acquisition attempts, not time, so their length in seconds follows the frame
// rate.
constexpr uint32_t kClaimRetryFrames = 120;
constexpr uint32_t kMismatchFrames = 30;
constexpr uint32_t kDescriptorBudget = 1900;
// 1 MiB, passed to GpuTransferBuffer_SizeFor as the minimum so that small needs do not each ask
// for a new buffer.
constexpr uint32_t kTransferMinimum = 0x100000;

SDL_GPUFence* submitAndAcquireFence(SDL_GPUCommandBuffer* commands) {
    return SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
}
bool claimWindow(SDL_GPUDevice* device, SDL_Window* window) { return SDL_ClaimWindowForGPUDevice(device, window); }

const char* deviceName(int32_t renderer) { return renderer == 1 ? "direct3d12" : "vulkan"; }

// The caller destroys the returned set. Exactly one of the two shader formats is switched on,
// chosen by the same test that picks the driver name.
SDL_PropertiesID createDeviceProperties(int32_t renderer) {
    SDL_PropertiesID properties = SDL_CreateProperties();
    SDL_SetStringProperty(properties, SDL_PROP_GPU_DEVICE_CREATE_NAME_STRING, deviceName(renderer));
    SDL_SetBooleanProperty(properties, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_SPIRV_BOOLEAN, renderer != 1);
    SDL_SetBooleanProperty(properties, SDL_PROP_GPU_DEVICE_CREATE_SHADERS_DXBC_BOOLEAN, renderer == 1);
    SDL_SetBooleanProperty(properties, SDL_PROP_GPU_DEVICE_CREATE_DEBUGMODE_BOOLEAN, false);
    return properties;
}

// The swapchain's count starts again with the next acquired texture; the one in stats is not reset
// there.
void countFrameWithout() {
    ++GpuRenderer.swapchain.framesWithout;
    ++GpuRenderer.stats.framesWithoutSwapchain;
}

bool windowSupports(SDL_GPUPresentMode mode, void*) {
    return SDL_WindowSupportsGPUPresentMode(GpuRenderer.device, GpuRenderer.window, mode);
}

// Takes the address of the handle so that it can be cleared: a second call finds null and releases
// nothing.
void releaseTexture(SDL_GPUTexture** texture) {
    if (*texture != nullptr) SDL_ReleaseGPUTexture(GpuRenderer.device, *texture);
    *texture = nullptr;
}
void releaseTransfer(SDL_GPUTransferBuffer** buffer) {
    if (*buffer != nullptr) SDL_ReleaseGPUTransferBuffer(GpuRenderer.device, *buffer);
    *buffer = nullptr;
}

// Needs the device and window handles still in place, so it must run before either is cleared.
// Without a claim it just clears the flags.
void releaseWindowClaim() {
    if (GpuRenderer.swapchain.claimed) SDL_ReleaseWindowFromGPUDevice(GpuRenderer.device, GpuRenderer.window);
    GpuRenderer.swapchain.claimed = false;
    GpuRenderer.swapchain.hasSwapchain = false;
}

}  // namespace

// Submission and window claim are called through this table, so replacing an entry changes them
// for every caller that goes through it.
GpuRendererCallTable GpuRendererCalls = {submitAndAcquireFence, claimWindow};

// Overwrites the whole struct and frees nothing, so handles must have been released before. A kept
// scale below 1 comes back as 1.
void GpuRendererState_Reset() {
    // The UI scale, vsync and the wait flag belong to the display layer, which
    // sets them once per mode change: a restart after a device failure keeps them.
    int32_t scale = GpuRenderer.uiScale < 1 ? 1 : GpuRenderer.uiScale;
    bool vsync = GpuRenderer.vsync;
    bool wait = GpuRenderer.waitForSwapchain;
    GpuRenderer = GpuRendererState{};
    GpuRenderer.uiScale = scale;
    GpuRenderer.vsync = vsync;
    GpuRenderer.waitForSwapchain = wait;
    GpuRenderer.targetScale = 1;
}

// --- pure rules --------------------------------------------------------------------

SDL_GPUPresentMode GpuRenderer_ChoosePresentMode(bool vsync, bool (*supports)(SDL_GPUPresentMode, void*),
                                                 void* context) {
    // With vsync the supports callback is never asked. Without it mailbox is preferred to
    // immediate, and vsync is the fallback when neither is supported.
    if (vsync) return SDL_GPU_PRESENTMODE_VSYNC;
    if (supports(SDL_GPU_PRESENTMODE_MAILBOX, context)) return SDL_GPU_PRESENTMODE_MAILBOX;
    if (supports(SDL_GPU_PRESENTMODE_IMMEDIATE, context)) return SDL_GPU_PRESENTMODE_IMMEDIATE;
    return SDL_GPU_PRESENTMODE_VSYNC;
}

const char* GpuRenderer_PresentModeName(SDL_GPUPresentMode mode) {
    return mode == SDL_GPU_PRESENTMODE_MAILBOX     ? "mailbox"
           : mode == SDL_GPU_PRESENTMODE_IMMEDIATE ? "immediate"
                                                   : "vsync";
}

// Counts one call and tells whether to try a claim now: at once when one was requested, otherwise
// on the 120th call since the last one that was due. Returning true clears the request and
// restarts the count, whether or not the claim then succeeds.
bool GpuSwapchain_ClaimDue(GpuSwapchainTracking* t) {
    ++t->framesSinceClaim;
    if (!t->claimRequested && t->framesSinceClaim < kClaimRetryFrames) return false;
    t->claimRequested = false;
    t->framesSinceClaim = 0;
    return true;
}

// True once the window size has differed from the swapchain for 30 calls in a row; a single call
// that agrees starts the count over. With an 800x600 swapchain and a 1024x768 window, calls 1 to
// 29 return false and call 30 returns true. That size is then remembered as handled, so a
// swapchain that stays at 800x600 does not make the window be claimed again and again.
bool GpuSwapchain_WindowMismatch(GpuSwapchainTracking* t, bool minimised, bool sizeKnown, int32_t width,
                                 int32_t height) {
    // A minimised window or an unknown or empty size counts as following, since there is nothing
    // sensible to compare with.
    bool follows = minimised || !sizeKnown || width <= 0 || height <= 0 ||
                   (static_cast<uint32_t>(width) == t->lastWidth && static_cast<uint32_t>(height) == t->lastHeight) ||
                   (width == t->handledWidth && height == t->handledHeight);
    if (follows) {
        t->mismatches = 0;
        return false;
    }
    if (++t->mismatches < kMismatchFrames) return false;
    t->mismatches = 0;
    t->handledWidth = width;
    t->handledHeight = height;
    return true;
}

// Exactly 1900 writes are still within the budget: 1890 and 10 more pass, 1890 and 11 exceed it.
// The sum is made in 64 bits so that it cannot wrap.
bool GpuRenderer_BudgetExceeded(uint32_t writes, uint32_t more) {
    return static_cast<uint64_t>(writes) + more > kDescriptorBudget;
}

// Returns 1 for exact and 0 for smooth. The environment value wins over the setting, in any letter
// case; an unknown value is logged and the setting decides.
uint32_t GpuRenderer_ChooseRaster(const char* value, uint32_t setting) {
    if (value != nullptr) {
        if (strcasecmp(value, "exact") == 0) return 1;
        if (strcasecmp(value, "smooth") == 0) return 0;
        Log_Write("SDL_GPU renderer: OPEN_QORVANE_GPU_RASTER=%s ignored (smooth or exact)", value);
    }
    return setting == 1 ? 1 : 0;
}

// --- start and stop ------------------------------------------------------------------

bool GpuRenderer_IsSupported(int32_t renderer) {
    // The program carries no DXBC shaders: Direct3D 12 is never offered.
    if (renderer != 0) return false;
    // A window this video driver makes must be presentable, or a device would
    // be created only to fail its window claim: the driver's surface
    // extensions must be there, and SDL's offscreen driver presents through a
    // headless surface, which it does not list when the loader lacks it.
    const char* video = SDL_GetCurrentVideoDriver();
    Uint32 count = 0;
    const char* const* needed = SDL_Vulkan_GetInstanceExtensions(&count);
    static const char* const kHeadless[] = {"VK_EXT_headless_surface"};
    if (video != nullptr && strcmp(video, "offscreen") == 0) {
        needed = kHeadless;
        count = 1;
    }
    // When SDL names no extensions this check is left out, and the property test below decides
    // alone.
    if (needed != nullptr && !OsVulkan_HasInstanceExtensions(needed, count)) {
        SDL_SetError("the Vulkan loader lacks the surface extensions of the %s video driver",
                     video != nullptr ? video : "current");
        return false;
    }
    // Asked with the same properties GpuRenderer_Start creates the device with, so the answer is
    // about that very request.
    SDL_PropertiesID properties = createDeviceProperties(renderer);
    bool supported = SDL_GPUSupportsProperties(properties);
    SDL_DestroyProperties(properties);
    return supported;
}

// True means the window is claimed, not that it can be presented to: hasSwapchain tells that
// separately, and a caller that needs a texture must look at it too.
bool GpuRenderer_ClaimWindow() {
    GpuSwapchainTracking& s = GpuRenderer.swapchain;
    if (!GpuRendererCalls.ClaimWindow(GpuRenderer.device, GpuRenderer.window)) return false;
    s.claimed = true;
    s.hasSwapchain = SDL_GetGPUSwapchainTextureFormat(GpuRenderer.device, GpuRenderer.window) !=
                     SDL_GPU_TEXTUREFORMAT_INVALID;
    // Each new claim needs its present mode set again, which also brings in a vsync change made
    // while there was no swapchain.
    if (s.hasSwapchain) GpuRenderer_ApplyPresentMode();
    return true;
}

// Needs a claimed window. A failure is only logged, and the swapchain goes on with the parameters
// it had.
void GpuRenderer_ApplyPresentMode() {
    SDL_GPUPresentMode mode = GpuRenderer_ChoosePresentMode(GpuRenderer.vsync, windowSupports, nullptr);
    if (SDL_SetGPUSwapchainParameters(GpuRenderer.device, GpuRenderer.window, SDL_GPU_SWAPCHAINCOMPOSITION_SDR, mode)) {
        Log_Write("SDL_GPU: present mode %s (vsync %s)", GpuRenderer_PresentModeName(mode),
                  GpuRenderer.vsync ? "on" : "off");
    } else {
        Log_Write("SDL_GPU: swapchain parameters not set (%s)", SDL_GetError());
    }
}

// Returns true with everything in place, or false after GpuRenderer_Shutdown has released what was
// made. The steps build on each other: device, window claim, scene resources, UI texture pages, 2D
// setup, and last the switch of the drawing hooks. The last parameter is not used.
bool GpuRenderer_Start(int32_t renderer, SDL_Window* window, bool) {
    GpuRenderer_Shutdown();
    GpuDiag_ListAdapters();
    GpuDiag_Report("before the GPU device");
    // The driver's threads take and free their per-frame memory (a software
    // device bins every frame's triangles in megabytes of it): the C library
    // keeps those pages instead of mapping them in again each frame.
    static bool heapKept = false;
    // Static, so the heap setting is made once per process and not again on each renderer restart.
    if (!heapKept) {
        heapKept = true;
        Log_Write("SDL_GPU: the C library's heap %s freed pages for the driver's threads",
                  OsProcessHeap_KeepFreedPages() ? "keeps" : "could not be set to keep");
    }
    const char* name = deviceName(renderer);
    SDL_PropertiesID properties = createDeviceProperties(renderer);
    SDL_GPUDevice* device = SDL_CreateGPUDeviceWithProperties(properties);
    SDL_DestroyProperties(properties);
    if (device == nullptr) {
        Log_Write("SDL_GPU: no %s device (%s)", name, SDL_GetError());
        GpuDiag_ReportIfEnabled("after the failed GPU device");
        return false;
    }
    GpuRenderer.device = device;
    const char* driver = SDL_GetGPUDeviceDriver(device);
    if (driver == nullptr) driver = "";
    Log_Write("SDL_GPU: %s device created, driver %s", name, driver);
    // Taken from the driver SDL reports, not from the renderer number that was asked for.
    GpuRenderer.direct3d12 = strcmp(driver, "direct3d12") == 0;
    GpuDiag_ReportIfEnabled("after the GPU device");
    GpuRenderer.shaderFormat = renderer == 1 ? SDL_GPU_SHADERFORMAT_DXBC : SDL_GPU_SHADERFORMAT_SPIRV;
    GpuRenderer.window = window;

    if (window == nullptr || !GpuRenderer_ClaimWindow()) {
        // Logged before the shutdown, whose own SDL calls could replace the error text.
        Log_Write("SDL_GPU: %s cannot present to the window (%s)", name, SDL_GetError());
        GpuRenderer.window = nullptr;
        GpuRenderer_Shutdown();
        return false;
    }
    // Not a failure: the start goes on, and GpuRenderer_AcquireSwapchainTexture claims the window
    // again later.
    if (!GpuRenderer.swapchain.hasSwapchain) {
        Log_Write("SDL_GPU: %s has no swapchain for the minimized window yet, claimed again when it is restored", name);
    }
    GpuDiag_ReportIfEnabled("after the window claim");

    if (!GpuRenderer_CreateSceneResources()) {
        Log_Write("SDL_GPU: %s setup failed (%s)", name, SDL_GetError());
        GpuRenderer_Shutdown();
        return false;
    }
    GpuDiag_ReportIfEnabled("after the 3D pipelines");
    // Both 2D steps report through this flag, so they share one failure path. The second is tried
    // only when the first has worked.
    bool drawing = UiTexturePages_Start(device);
    if (!drawing) {
        Log_Write("SDL_GPU: UI texture cache failed (%s)", SDL_GetError());
    } else if (!Gpu2d_Setup(device, SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM)) {
        UiTexturePages_Stop(device);
        drawing = false;
    }
    if (!drawing) {
        Log_Write("SDL_GPU: %s 2D setup failed", name);
        GpuRenderer_Shutdown();
        return false;
    }
    // The 2D primitives record into the draw list, each image command resolved to its texture.
    DrawCommandTextureHook = UiTexturePages_DrawCommandHook;
    // Switched only now that no step can fail any more, so a failed start never leaves drawing
    // directed at a half-built renderer. GpuRenderer_Shutdown selects mode 0 again.
    DrawDispatch_SelectMode(1);
    GpuRenderer.mode = 1;
    GpuRenderer.raster =
        GpuRenderer_ChooseRaster(SDL_getenv("OPEN_QORVANE_GPU_RASTER"), DisplayOptions_IsExactRasterization() ? 1 : 0);
    // Scenes are collected only while the frame draws them (the mode word 1).
    if (GpuRenderer.mode == 1) GpuRenderer_InstallSceneSlots();
    Log_Write("SDL_GPU renderer: %s (%s) on %s (%s shaders), presenting through SDL_GPU%s", "primitive rasterization",
              GpuRenderer.raster == 1 ? "software-exact" : "smooth", driver,
              GpuRenderer.shaderFormat == SDL_GPU_SHADERFORMAT_DXBC ? "DXBC" : "SPIR-V", "");
    return true;
}

// The start marker is deleted even when no device runs. The software scene functions are put back
// before the shutdown, so no scene call can reach the GPU renderer once its resources are gone.
void GpuRenderer_Stop() {
    GpuStartMarker_Delete();
    if (GpuRenderer.device == nullptr) return;
    GraphicsDriverSlots.BeginScene = SoftwareRenderer_Clear;
    GraphicsDriverSlots.DrawPackets = SoftwareRenderer_DrawPacketList;
    GraphicsDriverSlots.EndScene = SoftwareRenderer_EndScene;
    GpuRenderer_Shutdown();
}

// Does nothing without a device, so it can be called at any stage of a start. The GPU is idle
// before anything is released, and drawing is taken off the GPU path before the UI texture pages
// its hook uses are stopped.
void GpuRenderer_Shutdown() {
    if (GpuRenderer.device == nullptr) return;
    SDL_WaitForGPUIdle(GpuRenderer.device);
    if (DrawDispatch_GetMode() != 0) DrawDispatch_SelectMode(0);
    DrawCommandTextureHook = nullptr;
    Gpu2d_Release(GpuRenderer.device);
    UiTexturePages_Stop(GpuRenderer.device);
    GpuRenderer_ReleaseResources();
}

// Everything made from the device goes first, then the window claim, then the device itself. The
// state is reset last because the release helpers read the device and window from it.
void GpuRenderer_ReleaseResources() {
    SDL_GPUDevice* device = GpuRenderer.device;
    if (device != nullptr) {
        releaseTexture(&GpuRenderer.softwareFrame);
        releaseTransfer(&GpuRenderer.sceneUpload);
        releaseTransfer(&GpuRenderer.softwareUpload);
        releaseTransfer(&GpuRenderer.captureDownload);
        releaseTexture(&GpuRenderer.frameTarget);
        releaseTexture(&GpuRenderer.presentTarget);
        // A reference to the stored pointer, so that setting it to null clears the slot in the
        // ring and not a copy.
        for (SDL_GPUFence*& fence : GpuRenderer.fences) {
            if (fence != nullptr) SDL_ReleaseGPUFence(device, fence);
            fence = nullptr;
        }
        GpuRenderer_ReleaseSceneResources();
        releaseWindowClaim();
        SDL_DestroyGPUDevice(device);
    }
    GpuRenderer_DropFrame();
    GpuRendererState_Reset();
}

// --- accessors and settings --------------------------------------------------------------

bool GpuRenderer_IsActive() { return GpuRenderer.device != nullptr; }
// True from the tenth failure in a row: GpuRenderer_SubmitAndWait sets the count back to 0 after a
// frame that went through whole.
bool GpuRenderer_IsFailing() { return GpuRenderer.device != nullptr && GpuRenderer.failures > 9; }
bool GpuRenderer_DrawsScenes() { return GpuRenderer.device != nullptr && GpuRenderer.mode == 1; }

// Held to 1 to 8: 0 becomes 1 and 12 becomes 8.
void GpuRenderer_SetUiScale(int32_t scale) { GpuRenderer.uiScale = scale < 1 ? 1 : scale > 8 ? 8 : scale; }

// Without a running renderer in mode 1 the call is dropped, not kept: the next start chooses the
// raster itself through GpuRenderer_ChooseRaster.
void GpuRenderer_SetExactRaster(bool exact) {
    if (GpuRenderer.device == nullptr || GpuRenderer.mode != 1) return;
    GpuRenderer.raster = exact ? 1 : 0;
    Log_Write("SDL_GPU renderer: %s rasterization from the next scene on", exact ? "software-exact" : "smooth");
}

void GpuRenderer_SetWaitForSwapchain(bool on) { GpuRenderer.waitForSwapchain = on; }

// The value is stored even when no swapchain exists; the next successful claim then applies it.
void GpuRenderer_SetVsync(bool on) {
    if (on == GpuRenderer.vsync) return;
    GpuRenderer.vsync = on;
    if (GpuRenderer.device != nullptr && GpuRenderer.swapchain.hasSwapchain) GpuRenderer_ApplyPresentMode();
}

// Lets the next acquisition try its claim at once instead of waiting out the 120 calls. With a
// swapchain present there is nothing to request.
void GpuRenderer_NoteWindowChanged() {
    if (GpuRenderer.device != nullptr && !GpuRenderer.swapchain.hasSwapchain) GpuRenderer.swapchain.claimRequested = true;
}

// --- swapchain, transfer buffers, submission ---------------------------------------------

SDL_GPUTexture* GpuRenderer_AcquireSwapchainTexture(SDL_GPUCommandBuffer* commands, uint32_t* width, uint32_t* height) {
    // Returns null with both sizes 0 when this frame cannot be presented, after counting the
    // frame. The caller still owns the command buffer then and has to submit or cancel it.
    GpuSwapchainTracking& s = GpuRenderer.swapchain;
    SDL_Window* window = GpuRenderer.window;
    *width = *height = 0;
    // No swapchain yet: try a claim when one is due, and only for a window with a real size, since
    // a minimised one would get none again.
    if (!s.hasSwapchain) {
        if (!GpuSwapchain_ClaimDue(&s)) {
            countFrameWithout();
            return nullptr;
        }
        int w = 0, h = 0;
        bool minimised = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
        if (!minimised && SDL_GetWindowSizeInPixels(window, &w, &h) && w > 0 && h > 0) {
            // A claim without a swapchain still holds the window: give it back first.
            releaseWindowClaim();
            if (GpuRenderer_ClaimWindow()) {
                Log_Write("SDL_GPU: window %dx%d claimed for the swapchain%s", w, h,
                          s.hasSwapchain ? "" : ", still without a swapchain (retried later)");
            } else {
                Log_Write("SDL_GPU: window claim failed (%s)", SDL_GetError());
            }
        }
        // GpuRenderer_ClaimWindow writes to the same struct s refers to, so this sees the outcome
        // of the claim just made.
        if (!s.hasSwapchain) {
            countFrameWithout();
            return nullptr;
        }
    }
    // Zero stands for no texture acquired so far; until then there is no size to compare the
    // window with.
    if (s.lastWidth != 0 && s.lastHeight != 0) {
        int w = 0, h = 0;
        bool minimised = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
        bool known = SDL_GetWindowSizeInPixels(window, &w, &h);
        if (GpuSwapchain_WindowMismatch(&s, minimised, known, w, h)) {
            Log_Write("SDL_GPU: swapchain %ux%u does not follow the window %dx%d, window claimed again", s.lastWidth,
                      s.lastHeight, w, h);
            // The old claim is given up before the new one. If that fails, hasSwapchain stays
            // false and later calls go through the retry branch above.
            releaseWindowClaim();
            if (!GpuRenderer_ClaimWindow()) Log_Write("SDL_GPU: window claim failed (%s)", SDL_GetError());
            if (!s.hasSwapchain) {
                countFrameWithout();
                return nullptr;
            }
        }
    }
    SDL_GPUTexture* texture = nullptr;
    Uint32 w = 0, h = 0;
    // With vsync or the wait flag this blocks until a swapchain texture is free; otherwise it
    // returns at once, possibly without one.
    bool acquired = GpuRenderer.vsync || GpuRenderer.waitForSwapchain
                        ? SDL_WaitAndAcquireGPUSwapchainTexture(commands, window, &texture, &w, &h)
                        : SDL_AcquireGPUSwapchainTexture(commands, window, &texture, &w, &h);
    // An error, unlike the null texture below. Its text is logged once until a texture is acquired
    // again, so a lasting fault does not fill the log each frame.
    if (!acquired) {
        GpuFailure_Log("swapchain texture acquire");
        if (!s.noSwapchainLogged) {
            Log_Write("SDL_GPU: no swapchain texture (%s)", SDL_GetError());
            s.noSwapchainLogged = true;
        }
        countFrameWithout();
        return nullptr;
    }
    // Success without a texture is SDL's normal answer when none is available, so the frame is
    // counted but nothing is logged.
    if (texture == nullptr) {
        countFrameWithout();
        return nullptr;
    }
    // The return is logged after an error or at least 30 frames without a texture; otherwise a
    // line is written only when the size changed.
    if (s.framesWithout >= 30 || s.noSwapchainLogged) {
        Log_Write("SDL_GPU: swapchain texture %ux%u acquired again after %u frames without", w, h, s.framesWithout);
    } else if (w != s.lastWidth || h != s.lastHeight) {
        Log_Write("SDL_GPU: swapchain %ux%u", w, h);
    }
    s.lastWidth = w;
    s.lastHeight = h;
    // A texture ends the dry spell: the count and the log flags start afresh, including the one
    // for a failed software frame texture.
    s.framesWithout = 0;
    s.noSwapchainLogged = false;
    GpuRenderer.softwareFrameFailLogged = false;
    *width = w;
    *height = h;
    return texture;
}

// Makes sure the buffer holds at least needed bytes. A large enough one is kept; otherwise it is
// released and replaced, so its contents are lost. After false the handle is null and the size 0,
// which makes the next call try again.
bool GpuRenderer_EnsureTransferBuffer(SDL_GPUTransferBuffer** buffer, uint32_t* size, bool download, uint64_t needed) {
    if (*buffer != nullptr && *size >= needed) return true;
    releaseTransfer(buffer);
    *size = 0;
    // A transfer buffer's size is a 32-bit number: a larger need cannot be met.
    if (needed > 0xFFFFFFFFull) return false;
    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = download ? SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD : SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD;
    info.size = GpuTransferBuffer_SizeFor(needed, kTransferMinimum);
    *buffer = GpuLogged_CreateTransferBuffer(GpuRenderer.device, &info, download ? "renderer download" : "renderer upload");
    if (*buffer == nullptr) return false;
    *size = info.size;
    return true;
}

// Submits the commands so far and puts a fresh command buffer in the caller's pointer, which is
// null after false. The old buffer must not be used again in either case.
bool GpuRenderer_SubmitFramePart(SDL_GPUCommandBuffer** commands) {
    if (!GpuRenderer.splitLogged) {
        Log_Write("SDL_GPU: frame split into several command buffers (%u descriptor writes, Direct3D 12 budget)",
                  GpuRenderer.descriptorWrites);
        GpuRenderer.splitLogged = true;
    }
    if (!SDL_SubmitGPUCommandBuffer(*commands)) {
        GpuFailure_Log("SDL_SubmitGPUCommandBuffer frame part");
        // Only noted here: GpuRenderer_SubmitAndWait counts it with the frame's last part, so a
        // frame with several failed parts counts as one failure.
        GpuRenderer.partFailed = true;
    }
    // The budget applies to each command buffer, so the count starts again with the new one.
    GpuRenderer.descriptorWrites = 0;
    *commands = GpuLogged_AcquireCommandBuffer(GpuRenderer.device, "frame part");
    return *commands != nullptr;
}

// Submits a frame's last commands and stores their fence in a ring of three. It does not wait for
// this frame but for the one whose slot it takes: submissions 1 to 3 fill slots 0 to 2, and
// submission 4 waits for submission 1. So the CPU gets at most three fenced submissions ahead of
// the GPU.
bool GpuRenderer_SubmitAndWait(SDL_GPUCommandBuffer* commands) {
    SDL_GPUFence* fence = GpuRendererCalls.SubmitAndAcquireFence(commands);
    // Without a fence the ring is left as it is. partFailed is cleared here too, or the next frame
    // would be charged with this one's failure.
    if (fence == nullptr) {
        ++GpuRenderer.failures;
        GpuRenderer.partFailed = false;
        return false;
    }
    GpuRenderer.failures = GpuRenderer.partFailed ? GpuRenderer.failures + 1 : 0;
    GpuRenderer.partFailed = false;
    // A reference into the ring: the old fence is waited for and released before the new one takes
    // its place.
    SDL_GPUFence*& slot = GpuRenderer.fences[GpuRenderer.nextFence];
    if (slot != nullptr) {
        SDL_WaitForGPUFences(GpuRenderer.device, true, &slot, 1);
        SDL_ReleaseGPUFence(GpuRenderer.device, slot);
    }
    slot = fence;
    GpuRenderer.nextFence = (GpuRenderer.nextFence + 1) % 3;
    return true;
}

// Blits a whole texture into the swapchain texture at the rectangle the
// display layer gives for the content size, the rest cleared to black.
void GpuRenderer_BlitToSwapchain(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* source, uint32_t width, uint32_t height,
                        SDL_GPUTexture* swapchain, uint32_t swapWidth, uint32_t swapHeight, int32_t contentWidth,
                        int32_t contentHeight) {
    DisplayRect rect = Display_CenterScaledRect(static_cast<int32_t>(swapWidth), static_cast<int32_t>(swapHeight),
                                                contentWidth, contentHeight, GpuRenderer.uiScale);
    SDL_GPUBlitInfo blit{};
    blit.source.texture = source;
    blit.source.w = width;
    blit.source.h = height;
    blit.destination.texture = swapchain;
    // The destination fields are unsigned, so a negative corner becomes 0, and a width or height
    // below 1 becomes 1.
    blit.destination.x = rect.x > 0 ? static_cast<Uint32>(rect.x) : 0;
    blit.destination.y = rect.y > 0 ? static_cast<Uint32>(rect.y) : 0;
    blit.destination.w = rect.width >= 1 ? static_cast<Uint32>(rect.width) : 1;
    blit.destination.h = rect.height >= 1 ? static_cast<Uint32>(rect.height) : 1;
    // The clear covers the whole swapchain texture, which blackens the border around the
    // rectangle.
    blit.load_op = SDL_GPU_LOADOP_CLEAR;
    blit.clear_color = SDL_FColor{0, 0, 0, 1};
    blit.filter = SDL_GPU_FILTER_LINEAR;
    SDL_BlitGPUTexture(commands, &blit);
}

// Expects tightly packed rows from the start of the buffer, width pixels each. With cycle, SDL may
// swap in fresh storage for a texture still in use, so its former contents must not be relied on.
void GpuRenderer_UploadTexture(SDL_GPUCommandBuffer* commands, SDL_GPUTransferBuffer* buffer, SDL_GPUTexture* texture,
                               uint32_t width, uint32_t height, bool cycle) {
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTextureTransferInfo source{buffer, 0, width, height};
    SDL_GPUTextureRegion target{};
    target.texture = texture;
    target.w = width;
    target.h = height;
    target.d = 1;
    SDL_UploadToGPUTexture(copy, &source, &target, cycle);
    SDL_EndGPUCopyPass(copy);
}

// Shows one frame drawn by the CPU: copy to the transfer buffer, upload to the texture, blit to
// the swapchain, submit. True means the frame was submitted, even if there was no swapchain
// texture to show it in.
bool GpuRenderer_UploadSoftwareFrame(const void* pixels, uint32_t pitch, uint32_t width, uint32_t height) {
    SDL_GPUDevice* device = GpuRenderer.device;
    // Sides up to 16384 keep width * 4 and the largest frame, 1 GiB, within 32 bits. A pitch
    // shorter than a row would make the copy read past the last one.
    if (device == nullptr || pixels == nullptr || width == 0 || height == 0 || width > 0x4000 || height > 0x4000 ||
        pitch < width * 4) {
        return false;
    }
    // The texture is kept while the size stays the same and made anew when it changes.
    if (GpuRenderer.softwareFrame == nullptr || GpuRenderer.softwareWidth != width ||
        GpuRenderer.softwareHeight != height) {
        releaseTexture(&GpuRenderer.softwareFrame);
        GpuRenderer.softwareFrame = GpuLogged_CreateTexture2d(device, SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM,
                                                              SDL_GPU_TEXTUREUSAGE_SAMPLER, width, height,
                                                              "software frame");
        if (GpuRenderer.softwareFrame == nullptr) {
            if (!GpuRenderer.softwareFrameFailLogged) {
                Log_Write("SDL_GPU: frame texture %dx%d failed: %s", static_cast<int32_t>(width),
                          static_cast<int32_t>(height), SDL_GetError());
                GpuRenderer.softwareFrameFailLogged = true;
            }
            // The width and height are recorded only after success; the handle stays null, so the
            // next frame tries again.
            return false;
        }
        GpuRenderer.softwareWidth = width;
        GpuRenderer.softwareHeight = height;
    }
    uint64_t rowBytes = static_cast<uint64_t>(width) * 4;
    if (!GpuRenderer_EnsureTransferBuffer(&GpuRenderer.softwareUpload, &GpuRenderer.softwareUploadSize, false,
                                          rowBytes * height)) {
        return false;
    }
    // Mapped with cycling, so that a buffer an earlier frame may still be reading is not
    // overwritten.
    auto* mapped = static_cast<uint8_t*>(
        GpuLogged_MapTransferBuffer(device, GpuRenderer.softwareUpload, true, "software frame upload"));
    if (mapped == nullptr) return false;
    // Copied row by row because the source pitch may exceed the row: at width 100 and pitch 512,
    // 400 bytes are taken and 112 skipped.
    for (uint32_t y = 0; y < height; ++y) {
        memcpy(mapped + rowBytes * y, static_cast<const uint8_t*>(pixels) + static_cast<uint64_t>(pitch) * y, rowBytes);
    }
    SDL_UnmapGPUTransferBuffer(device, GpuRenderer.softwareUpload);
    SDL_GPUCommandBuffer* commands = GpuLogged_AcquireCommandBuffer(device, "frame");
    // Counted as a failure by hand, since this frame never reaches GpuRenderer_SubmitAndWait.
    if (commands == nullptr) {
        ++GpuRenderer.failures;
        return false;
    }
    GpuRenderer_UploadTexture(commands, GpuRenderer.softwareUpload, GpuRenderer.softwareFrame, width, height, true);
    uint32_t swapWidth = 0, swapHeight = 0;
    SDL_GPUTexture* swapchain = GpuRenderer_AcquireSwapchainTexture(commands, &swapWidth, &swapHeight);
    // Without a swapchain texture the blit is left out, but the commands are still submitted, as
    // the upload is already recorded in them.
    if (swapchain != nullptr) {
        int32_t scale = GpuRenderer.uiScale;
        GpuRenderer_BlitToSwapchain(commands, GpuRenderer.softwareFrame, width, height, swapchain, swapWidth, swapHeight,
                    static_cast<int32_t>(width) * scale, static_cast<int32_t>(height) * scale);
    }
    if (!GpuRenderer_SubmitAndWait(commands)) {
        GpuFailure_Log("SDL_SubmitGPUCommandBuffer software frame");
        return false;
    }
    // Told whether the frame had a swapchain texture, because a submission alone does not mean
    // that anything was presented.
    GpuStartMarker_RemoveAfterFirstFrame(swapchain != nullptr);
    return true;
}

void GpuRenderer_CompareFrame() {}

// --- the display layer's slots ------------------------------------------------------------

void GpuRenderer_InstallSlots() {
    GpuRendererSlots.NoteWindowChanged = GpuRenderer_NoteWindowChanged;
    GpuRendererSlots.IsSupported = GpuRenderer_IsSupported;
    GpuRendererSlots.Start = GpuRenderer_Start;
    GpuRendererSlots.Stop = GpuRenderer_Stop;
    GpuRendererSlots.IsActive = GpuRenderer_IsActive;
    GpuRendererSlots.IsFailing = GpuRenderer_IsFailing;
    GpuRendererSlots.DrawsScenes = GpuRenderer_DrawsScenes;
    GpuRendererSlots.SetUiScale = GpuRenderer_SetUiScale;
    GpuRendererSlots.SetExactRaster = GpuRenderer_SetExactRaster;
    GpuRendererSlots.SetVsync = GpuRenderer_SetVsync;
    GpuRendererSlots.SetWaitForSwapchain = GpuRenderer_SetWaitForSwapchain;
    GpuRendererSlots.Frame = [](const GpuCursorDraw* cursor) { GpuRenderer_Frame(cursor); };
    GpuRendererSlots.CaptureFrame = GpuRenderer_CaptureFrame;
    // The slot drops the bool result; lasting trouble is still visible through
    // GpuRenderer_IsFailing, which reads the failure count.
    GpuRendererSlots.UploadSoftwareFrame = [](const void* pixels, uint32_t pitch, uint32_t width, uint32_t height) {
        GpuRenderer_UploadSoftwareFrame(pixels, pitch, width, height);
    };
    GpuRendererSlots.StartMarkerReadAndDelete = GpuStartMarker_ReadAndDelete;
    GpuRendererSlots.StartMarkerWrite = GpuStartMarker_Write;
    GpuRendererSlots.StartMarkerDelete = GpuStartMarker_Delete;
}
