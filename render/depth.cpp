// The depth buffer: one 32-bit depth per screen pixel, never cleared per
// frame. Each scene draws in a band 0x1000000 below the one before, so every
// stale entry loses against the new scene; a full clear comes once every 255
// scenes and before the first scene of a new buffer.
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "render/raster.h"

uint32_t* DepthBuffer;
uint64_t DepthBufferEntries;
uint32_t DepthPitch;
uint32_t DepthEpoch;

static decltype(GraphicsDriverSlotTable::SetMode) depthBufferNextLink;

// Takes a buffer for the current screen size; the byte count is formed in 64
// bits and anything beyond 32 bits is reported as a full arena.
static uint32_t takeDepthBuffer(uint32_t** buffer, uint64_t* entries) {
    uint64_t count = uint64_t{ScreenWidth} * ScreenHeight;
    if (count * 4 > 0xFFFFFFFFull) return kErrorArenaFull;
    void* block = nullptr;
    if (uint32_t error = ArenaHooks.Alloc(static_cast<uint32_t>(count * 4), &block); error != 0) return error;
    *buffer = static_cast<uint32_t*>(block);
    *entries = count;
    return 0;
}

uint32_t SoftwareRenderer_InstallDepthBuffer() {
    depthBufferNextLink = GraphicsDriverSlots.SetMode;
    GraphicsDriverSlots.SetMode = SoftwareRenderer_SetModeWithDepthBuffer;
    uint32_t* buffer = nullptr;
    uint64_t entries = 0;
    if (uint32_t error = takeDepthBuffer(&buffer, &entries); error != 0) return error;
    DepthPitch = ScreenWidth * 4;
    DepthBuffer = buffer;
    DepthBufferEntries = entries;
    DepthEpoch = 0;
    return 0;
}

void SoftwareRenderer_ResetDepthBufferLink() { depthBufferNextLink = nullptr; }

uint32_t SoftwareRenderer_SetModeWithDepthBuffer(uint32_t modeIndex, uint32_t bitsPerPixel, uint32_t height,
                                                 uint32_t width, uint32_t* error) {
    uint32_t result =
        depthBufferNextLink != nullptr ? depthBufferNextLink(modeIndex, bitsPerPixel, height, width, error) : 1;
    if ((result & 0xFF) == 0) return 0;
    uint32_t* buffer = nullptr;
    uint64_t entries = 0;
    if (uint32_t failure = takeDepthBuffer(&buffer, &entries); failure != 0) {
        Log_Write("SoftwareRenderer: depth buffer allocation failed (error %u), keeping the old one", failure);
        *error = failure;
        return 0;
    }
    uint32_t* old = DepthBuffer;
    DepthPitch = ScreenWidth * 4;
    DepthBuffer = buffer;
    DepthBufferEntries = entries;
    if (old != nullptr) ArenaHooks.Free(old);
    DepthEpoch = 0;
    return result;
}

void SoftwareRenderer_AdvanceDepthEpoch() {
    uint32_t old = DepthEpoch;
    DepthEpoch = old - 0x1000000u;
    if (DepthEpoch != 0 && old > 0xFFFFFFu) return;
    // The clear covers the entries the buffer was taken for, which after a
    // failed mode change may be fewer than the screen now has.
    if (DepthBuffer != nullptr && DepthBufferEntries != 0) {
        memset(DepthBuffer, 0xFF, static_cast<size_t>(DepthBufferEntries * 4));
    }
    DepthEpoch = 0xFF000000u;
}

void SoftwareRenderer_Clear(int32_t bottom, int32_t right, int32_t top, int32_t left) {
    bool ready = GraphicsAssetSlots.LockSurface == nullptr || GraphicsAssetSlots.LockSurface() == 0;
    if (ready) {
        // Through the slot: while the 2D slots record, the fill becomes a
        // draw command of the frame.
        if (Draw2dSlots.FillRect != nullptr) {
            Draw2dSlots.FillRect(bottom, right, top, left, bottom, right, top, left, 0xFF000000u, &ScreenSurface);
        }
        if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
    }
    SoftwareRenderer_AdvanceDepthEpoch();
}
