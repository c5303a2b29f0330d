// The packet list walks: every packet of a sorted list prepared, its raster
// handler picked by its render flags, counted and called, into the screen
// within a clip rectangle or into an offscreen image.
#include <algorithm>

#include "core/log.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "render/driver.h"
#include "render/raster.h"

uint8_t* ImageTargetPixels;

static bool clipMessageWritten;
static bool noHandlerMessageWritten;

void SoftwareRenderer_ResetPacketMessages() {
    clipMessageWritten = false;
    noHandlerMessageWritten = false;
}

static void reportNoHandler(uint32_t flags) {
    if (noHandlerMessageWritten) return;
    noHandlerMessageWritten = true;
    Log_Write("SoftwareRenderer: skipped packets with render flags 0x%08X (no raster handler)", flags);
}

// Rows of the current depth buffer at `columns` entries per row.
static int64_t depthRows(uint64_t columns) {
    if (DepthBuffer == nullptr || columns == 0) return 0;
    return static_cast<int64_t>(std::min<uint64_t>(DepthBufferEntries / columns, 0x7FFFFFFF));
}

void SoftwareRenderer_DrawPacketList(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     void* list) {
    if (GraphicsAssetSlots.LockSurface != nullptr && GraphicsAssetSlots.LockSurface() != 0) return;
    SoftwareRenderer_DrawPacketsClipped(clipBottom, clipRight, clipTop, clipLeft, static_cast<RenderPacketList*>(list));
    if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
}

void SoftwareRenderer_DrawPacketsClipped(int32_t bottom, int32_t right, int32_t top, int32_t left,
                                         RenderPacketList* list) {
    if (int64_t{right} > ScreenWidth || int64_t{bottom} > ScreenHeight || top < 0 || left < 0) {
        if (!clipMessageWritten) {
            clipMessageWritten = true;
            Log_Write("SoftwareRenderer: clip rectangle %d,%d-%d,%d clamped to the %ux%u framebuffer", left, top, right,
                      bottom, ScreenWidth, ScreenHeight);
        }
        right = static_cast<int32_t>(std::min<int64_t>(right, ScreenWidth));
        bottom = static_cast<int32_t>(std::min<int64_t>(bottom, ScreenHeight));
        top = std::max(top, 0);
        left = std::max(left, 0);
    }
    // The depth buffer may be smaller than the screen after a failed mode
    // change; nothing is drawn past it, and nothing without pixels.
    uint64_t depthColumns = DepthPitch / 4;
    right = static_cast<int32_t>(std::min<int64_t>(right, static_cast<int64_t>(depthColumns)));
    bottom = static_cast<int32_t>(std::min<int64_t>(bottom, depthRows(depthColumns)));
    if (ScreenSurface.pixels == 0) bottom = 0;
    if (list == nullptr) return;
    for (RenderPacket* packet = RenderPacketList_First(list); packet != nullptr; packet = RenderPacketList_Next(list)) {
        SoftwareRenderer_SortTriangleVertices(packet);
        RasterHandlerFn handler = RasterScreenHandlers[(packet->renderFlags >> 12) & 63];
        if (handler == nullptr) {
            reportNoHandler(packet->renderFlags);
            continue;
        }
        handler(bottom, right, top, left, packet);
        RasterPacketCount += 1;
    }
}

void SoftwareRenderer_DrawPacketsToImage(int32_t height, int32_t width, uint8_t* pixels, RenderPacketList* list) {
    ImageTargetPixels = pixels;
    // Depth rows are as long as the image's; rows past the buffer are not drawn.
    int32_t bottom = width > 0 ? static_cast<int32_t>(std::min<int64_t>(height, depthRows(static_cast<uint32_t>(width))))
                               : 0;
    if (pixels == nullptr) bottom = 0;
    if (list == nullptr) return;
    for (RenderPacket* packet = RenderPacketList_First(list); packet != nullptr; packet = RenderPacketList_Next(list)) {
        SoftwareRenderer_SortTriangleVertices(packet);
        if ((packet->renderFlags & 0x10000u) != 0) {
            const auto* entry = Ptr32_ToPointer<const GraphicsTextureSetImage>(packet->textureEntry);
            if (entry->index == 99 || entry->index == 113) continue;
        }
        RasterHandlerFn handler = RasterImageHandlers[(packet->renderFlags >> 12) & 63];
        if (handler == nullptr) {
            reportNoHandler(packet->renderFlags);
            continue;
        }
        handler(bottom, width, 0, 0, packet);
        RasterPacketCount += 1;
    }
}
