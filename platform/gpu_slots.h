// The GPU renderer's services that the platform layer calls. The GPU renderer
// is built above the platform layer, so it installs its functions here at
// start-up; an empty slot means that no GPU renderer exists, and the
// GpuSlot_* wrappers then give the answer of a machine without one.
#pragma once

#include <cstdint>

struct SDL_Window;

// The cursor the GPU renderer draws over its frame: one image of the cursor's
// gfx asset with its top-left corner in frame pixels.
struct GpuCursorDraw {
    void* asset;  // the gfx asset of engine\mouse.gfx
    uint32_t image;
    int32_t x, y;
};

struct GpuRendererSlotTable {
    // A window event that may have changed the window's surface (shown,
    // resized, pixel size changed, maximized, restored): when a GPU device
    // exists without a swapchain, it claims the window again at the next frame.
    void (*NoteWindowChanged)();
    // Whether SDL's GPU interface offers a device for renderer 0 (Vulkan) or 1 (Direct3D 12).
    bool (*IsSupported)(int32_t renderer);
    // Creates the device for the renderer on the window; false when it cannot start.
    bool (*Start)(int32_t renderer, SDL_Window* window, bool compare);
    // Deletes the start marker this run wrote and shuts a running device down.
    void (*Stop)();
    // A device exists.
    bool (*IsActive)();
    // A device exists and has failed more than 9 times.
    bool (*IsFailing)();
    // A device exists and draws the 3D scenes itself.
    bool (*DrawsScenes)();
    void (*SetUiScale)(int32_t scale);
    void (*SetExactRaster)(bool exact);
    void (*SetVsync)(bool on);
    void (*SetWaitForSwapchain)(bool on);
    // Renders and presents one GPU frame, with the cursor or without (null).
    void (*Frame)(const GpuCursorDraw* cursor);
    // Reads the presented frame back into width x height 32-bit pixels.
    bool (*CaptureFrame)(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t* pixels);
    // Shows the software frame buffer through the swapchain.
    void (*UploadSoftwareFrame)(const void* pixels, uint32_t pitch, uint32_t width, uint32_t height);
    // The start marker of an unfinished GPU start, beside the UTF-16 path:
    // true with its renderer when one was found (the file is deleted).
    bool (*StartMarkerReadAndDelete)(const char16_t* besidePath, int32_t* renderer);
    // Writes the marker "renderer=%u\r\nname=%s\r\n" beside the path.
    void (*StartMarkerWrite)(const char16_t* besidePath, int32_t renderer, const char* name);
    // Deletes the marker when this run wrote it.
    void (*StartMarkerDelete)();
};
extern GpuRendererSlotTable GpuRendererSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_GPU_RENDERER_SLOTS(SLOT, KEPT)                                                                        \
    SLOT(NoteWindowChanged) SLOT(IsSupported) SLOT(Start) SLOT(Stop) SLOT(IsActive) SLOT(IsFailing)                   \
    SLOT(DrawsScenes) SLOT(SetUiScale) SLOT(SetExactRaster) SLOT(SetVsync) SLOT(SetWaitForSwapchain) SLOT(Frame)      \
    SLOT(CaptureFrame) SLOT(UploadSoftwareFrame) SLOT(StartMarkerReadAndDelete) SLOT(StartMarkerWrite)                \
    SLOT(StartMarkerDelete)

// Calls through the slots; an empty slot answers as "no GPU renderer".
bool GpuSlot_IsSupported(int32_t renderer);
bool GpuSlot_Start(int32_t renderer, SDL_Window* window);
void GpuSlot_Stop();
bool GpuSlot_IsActive();
bool GpuSlot_IsFailing();
bool GpuSlot_DrawsScenes();
void GpuSlot_SetUiScale(int32_t scale);
void GpuSlot_SetExactRaster(bool exact);
void GpuSlot_SetVsync(bool on);
void GpuSlot_SetWaitForSwapchain(bool on);
void GpuSlot_Frame(const GpuCursorDraw* cursor);
bool GpuSlot_CaptureFrame(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t* pixels);
void GpuSlot_UploadSoftwareFrame(const void* pixels, uint32_t pitch, uint32_t width, uint32_t height);
bool GpuSlot_StartMarkerReadAndDelete(const char16_t* besidePath, int32_t* renderer);
void GpuSlot_StartMarkerWrite(const char16_t* besidePath, int32_t renderer, const char* name);
void GpuSlot_StartMarkerDelete();
