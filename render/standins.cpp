// Stand-ins of the renderer's services not built yet: the depth buffer and
// its set-mode link (the buffer taken, no depth epoch), the scene clear as an
// opaque black fill, a packet-list rasteriser that draws nothing, an
// offscreen model render that makes no image, a movie player that finds no
// movie, the start-up tables of the movie decoder and the lights.
#include "render/standins.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "platform/input.h"
#include "render/pointer_queue.h"

void* DepthBuffer;
static decltype(GraphicsDriverSlotTable::SetMode) depthBufferNextLink;

void Movie_InitColourTable() {}
void DynamicLights_InitFalloffTable() {}
void ModelLighting_InitTable() {}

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

// The scene clear: opaque black over the rectangle through the FillRect slot.
void SoftwareRenderer_Clear(int32_t bottom, int32_t right, int32_t top, int32_t left) {
    if (Draw2dSlots.FillRect != nullptr) {
        Draw2dSlots.FillRect(bottom, right, top, left, bottom, right, top, left, 0xFF000000u, &ScreenSurface);
    }
}

void SoftwareRenderer_DrawPacketList(int32_t, int32_t, int32_t, int32_t, void*) {}

void* Model_RenderToImage(uint32_t, uint32_t, const FixedVector*, const void*, int32_t, int32_t, uint32_t,
                          const void*) {
    return nullptr;
}

bool Movie_Open(uint32_t, const char16_t*, MovieInfo*, uint32_t* error) {
    *error = 1;
    return false;
}
bool Movie_NextFrame(void**, void*) { return false; }
uint64_t Movie_GetFrameSize() { return 0; }
void Movie_Close() {}

void Render_InstallDefaultSlots() {
    GraphicsDriverSlots.DrawPackets = SoftwareRenderer_DrawPacketList;
    GraphicsDriverSlots.BeginScene = SoftwareRenderer_Clear;
    GraphicsDriverSlots.EndScene = SoftwareRenderer_EndScene;
    GraphicsDriverSlots.SetColourRamp = SoftwareRenderer_SetColourRamp;
    GraphicsDriverSlots.SetMode = SoftwareRenderer_SetMode;
    GraphicsDriverSlots.CreateImage = SoftwareRenderer_CreateImage;
    CursorHook_SelectShape = Cursor_SelectShape;
    PointerHook_NextEvent = PointerQueue_Read;
}

void* TerrainSoilTextureSets[26];
void* const* TerrainVisualResources_SoilTextureSets() { return TerrainSoilTextureSets; }
