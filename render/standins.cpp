// Stand-ins of the renderer's services not built yet: an offscreen model
// render that makes no image, a movie player that finds no
// movie, the start-up tables of the movie decoder and the lights, the cursor
// row selection and a pointer queue without double clicks.
#include "render/standins.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "platform/input.h"

void Movie_InitColourTable() {}
void DynamicLights_InitFalloffTable() {}
void ModelLighting_InitTable() {}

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
    GraphicsDriverSlots.DrawPackets = SoftwareRenderer_DrawPacketList;
    GraphicsDriverSlots.BeginScene = SoftwareRenderer_Clear;
    GraphicsDriverSlots.EndScene = SoftwareRenderer_EndScene;
    GraphicsDriverSlots.SetColourRamp = SoftwareRenderer_SetColourRamp;
    GraphicsDriverSlots.SetMode = SoftwareRenderer_SetMode;
    GraphicsDriverSlots.CreateImage = SoftwareRenderer_CreateImage;
    CursorHook_SelectShape = selectCursorShape;
    PointerHook_NextEvent = takePointerEvent;
}

void* TerrainSoilTextureSets[26];
void* const* TerrainVisualResources_SoilTextureSets() { return TerrainSoilTextureSets; }
