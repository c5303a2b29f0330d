// Stand-ins of the renderer's start-up services: the arena blocks that the
// start-up chain expects the renderer to take (display lists, colour ramp,
// depth buffer, step-clamp table, render packet pool), a software rectangle
// fill, a movie player that finds no movie, the cursor row selection and a
// pointer queue without double clicks. The start-up tables of the
// movie decoder, the lights and the software rasteriser, and the real 2D
// primitives, come with the software renderer.
#include "render/standins.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "platform/input.h"

uint8_t* StepClampTable;
void* DepthBuffer;
void* RenderPacketPool;
static uint32_t renderPacketCount;
static void* trackedTextureTable;
static void* rendererNames;
static void* rendererList;
static void* displayModeList;
static void* colourRamp;
static decltype(GraphicsDriverSlotTable::SetMode) depthBufferNextLink;

void Movie_InitColourTable() {}
void DynamicLights_InitFalloffTable() {}
void SoftwareRenderer_InitAffineWeightTables() {}
void SoftwareRenderer_InitBlendTables() {}
void ModelLighting_InitTable() {}

uint32_t GraphicsDriver_AllocateTables() {
    if (uint32_t error = ArenaHooks.Alloc(0x8000, &trackedTextureTable); error != 0) return error;
    memset(trackedTextureTable, 0, 0x8000);
    if (uint32_t error = ArenaHooks.Alloc(1024, &rendererNames); error != 0) return error;
    memset(rendererNames, 0, 1024);
    if (uint32_t error = ArenaHooks.Alloc(2048, &rendererList); error != 0) return error;
    memset(rendererList, 0, 2048);
    if (uint32_t error = ArenaHooks.Alloc(4096, &displayModeList); error != 0) return error;
    memset(displayModeList, 0, 4096);
    RendererNameTable = static_cast<RendererNameRecord*>(rendererNames);
    DisplayModeList = static_cast<DisplayModeRecord*>(displayModeList);
    return 0;
}

void GraphicsDriver_SetScreenSurface(uint32_t modeIndex, uint32_t, uint32_t height, uint32_t width) {
    ScreenWidth = width;
    ScreenHeight = height;
    DisplayModeIndex = static_cast<int32_t>(modeIndex);
    ScreenSurface = {width, height, 4, 0};
}

uint32_t SoftwareRenderer_SetMode(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t* error) {
    if (colourRamp == nullptr) {
        if (uint32_t result = ArenaHooks.Alloc(3072, &colourRamp); result != 0) {
            *error = result;
            return 0;
        }
    }
    return 1;
}

RasterSurface* SoftwareRenderer_CreateImage(uint32_t bytesPerPixel, uint32_t height, uint32_t width,
                                            uint32_t* error) {
    uint32_t bytes = bytesPerPixel * height * width;
    void* block = nullptr;
    if (uint32_t result = ArenaHooks.Alloc(16 + bytes, &block); result != 0) {
        *error = result;
        return nullptr;
    }
    auto* image = static_cast<RasterSurface*>(block);
    *image = {width, height, bytesPerPixel, Ptr32_FromPointer(static_cast<uint8_t*>(block) + 16)};
    memset(static_cast<uint8_t*>(block) + 16, 0, bytes & ~3u);
    return image;
}

// The depth-buffer link of the set-mode chain: runs the links below it, then
// reallocates the depth buffer, keeping the old one when that fails.
static uint32_t setModeWithDepthBuffer(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height, uint32_t width,
                                       uint32_t* error) {
    uint32_t result = depthBufferNextLink != nullptr
                          ? depthBufferNextLink(modeIndex, bitsPerPixel, height, width, error)
                          : 1;
    if (result == 0) return 0;
    void* buffer = nullptr;
    if (ArenaHooks.Alloc(width * height * 4, &buffer) == 0) {
        ArenaHooks.Free(DepthBuffer);
        DepthBuffer = buffer;
    }
    return result;
}

uint32_t SoftwareRenderer_InstallDepthBuffer() {
    depthBufferNextLink = GraphicsDriverSlots.SetMode;
    GraphicsDriverSlots.SetMode = setModeWithDepthBuffer;
    return ArenaHooks.Alloc(ScreenWidth * ScreenHeight * 4, &DepthBuffer);
}

uint32_t StepClampTable_Init() {
    void* block = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(0x20000, &block); error != 0) return error;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + 0xFFFF) & ~uintptr_t{0xFFFF};
    StepClampTable = reinterpret_cast<uint8_t*>(aligned);
    for (int v = 0; v < 256; ++v) {
        for (int t = 0; t < 256; ++t) StepClampTable[v * 256 + t] = static_cast<uint8_t>(std::clamp(t, v - 21, v + 21));
    }
    return 0;
}

uint32_t RenderPacketPool_Init(uint32_t packetCount) {
    renderPacketCount = packetCount;
    return ArenaHooks.Alloc(packetCount * 160 + 32, &RenderPacketPool);
}

void SoftwareRenderer_FillRect(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom,
                               int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t colour,
                               RasterSurface* target) {
    if (target == nullptr || target->pixels == 0 || target->bytesPerPixel != 4) return;
    int32_t x0 = std::max({left, clipLeft, 0}), y0 = std::max({top, clipTop, 0});
    int32_t x1 = std::min({right, clipRight, static_cast<int32_t>(target->width)});
    int32_t y1 = std::min({bottom, clipBottom, static_cast<int32_t>(target->height)});
    auto* pixels = Ptr32_ToPointer<uint32_t>(target->pixels);
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) pixels[static_cast<size_t>(y) * target->width + x] = colour;
    }
}

bool Movie_Open(uint32_t, const char16_t*, MovieInfo*, uint32_t* error) {
    *error = 1;
    return false;
}
bool Movie_NextFrame(void**, void*) { return false; }
uint64_t Movie_GetFrameSize() { return 0; }
void Movie_Close() {}

static bool selectCursorShape(uint32_t row) {
    if (row >= CursorFrameCount.load()) return false;
    CurrentCursorShape.store(row);
    return true;
}

// Takes the oldest event of the mouse ring and latches it (no double clicks yet).
static bool takePointerEvent(PointerEvent* event) {
    MouseRing& ring = PointerEventRing;
    if (ring.read == ring.write) return false;
    const MouseRingEntry& entry = ring.entries[ring.read];
    ring.read = (ring.read + 1) % 256;
    *event = {static_cast<uint32_t>(entry.code), entry.buttons, entry.x, entry.y, entry.wheel};
    MouseLatch = {entry.buttons, entry.x, entry.y, entry.wheel};
    return true;
}

void Render_InstallDefaultSlots() {
    GraphicsDriverSlots.SetMode = SoftwareRenderer_SetMode;
    GraphicsDriverSlots.CreateImage = SoftwareRenderer_CreateImage;
    Draw2dSlots.FillRect = SoftwareRenderer_FillRect;
    CursorHook_SelectShape = selectCursorShape;
    PointerHook_NextEvent = takePointerEvent;
}
