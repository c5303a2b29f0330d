// Offscreen model rendering (see model_image.h): the asset, a private depth
// buffer in place of the screen's, a view of its own, the culled model queue,
// the sort and the image walk of the rasteriser.
#include "render/model_image.h"

#include <cstring>

#include "core/arena.h"
#include "core/log.h"
#include "data/screenshot.h"
#include "render/dynamic_lights.h"
#include "render/model_render.h"
#include "render/packets.h"
#include "render/raster.h"

// Draws model trees into a new image asset by lending the software renderer a private depth buffer
// and a view built from the camera words. The trees are queued into a packet list, sorted and
// rasterised straight into the asset's pixels, behind its header. The depth globals are swapped
// once both allocations have succeeded and put back before the return, while the view, the lights
// and the packet list stay as this call set them.
bool SceneDrawActive;

static bool insideSceneLogged;
void Model_ResetRenderToImageMessages() { insideSceneLogged = false; }

void* Model_RenderToImage(uint32_t lightColour, uint32_t ambientColour, const FixedVector* lightAngles,
                          const void* camera, int32_t width, int32_t height, uint32_t count, const void* nodes) {
    if (SceneDrawActive) {
        if (!insideSceneLogged) {
            insideSceneLogged = true;
            Log_Write("Model_RenderToImage: called inside a scene draw, no image");
        }
        return nullptr;
    }
    if (width < 1 || height < 1 || RenderPacketPool == nullptr) return nullptr;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    // Counted in 64 bits: two sides of 2^31 - 1 give just under 2^64 bytes, so nothing wraps
    // before the check against the 32-bit size the arena takes.
    const uint64_t bytes = pixels * 4 + kSingleImageHeaderBytes;
    if (bytes > 0xFFFFFFFFull) return nullptr;
    void* asset = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(bytes), &asset) != 0 || asset == nullptr) return nullptr;
    std::memset(asset, 0, static_cast<size_t>(bytes));
    GfxImage_InitSingleImageHeader(asset, static_cast<uint32_t>(bytes), static_cast<uint32_t>(width),
                                   static_cast<uint32_t>(height));
    void* depth = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(pixels * 4), &depth) != 0 || depth == nullptr) {
        ArenaHooks.Free(asset);
        return nullptr;
    }
    std::memset(depth, 0xFF, static_cast<size_t>(pixels * 4));
    uint32_t* const screenDepth = DepthBuffer;
    const uint64_t screenEntries = DepthBufferEntries;
    const uint32_t screenPitch = DepthPitch, screenEpoch = DepthEpoch;
    DepthBuffer = static_cast<uint32_t*>(depth);
    // Entries count 32-bit depths while the pitch counts bytes: a 64 x 32 image has 2048 entries
    // and a pitch of 256.
    DepthBufferEntries = pixels;
    DepthPitch = static_cast<uint32_t>(width) * 4;
    DepthEpoch = 0xFFFFFFFFu;

    const auto* words = static_cast<const int32_t*>(camera);
    View_SetClipRect(height, width, 0, 0);
    View_SetCamera(words[6], static_cast<uint32_t>(words[5]), static_cast<uint32_t>(words[4]), words[3], words[2],
                   words[1], words[0]);
    View_SetProjection(height, width, 0, 0);
    View_SetLightDirection(static_cast<uint32_t>(lightAngles->y), static_cast<uint32_t>(lightAngles->x));
    View_SetLightColours(ambientColour, lightColour, ambientColour, lightColour, 0, 0, 0, 0);
    View_BuildFrustumPlanes();
    DynamicLightViewCount = 0;
    RenderPacketList* list = RenderPacketList_Begin();
    // Must come before the queueing: faces are appended to the list held in ViewState, and without
    // one they are dropped.
    View_SetPacketList(list);
    const auto* objects = static_cast<WorldObject* const*>(nodes);
    for (uint32_t i = 0; i < count; ++i) {
        if (objects[i] != nullptr) ModelRender_QueueModel(objects[i]);
    }
    RenderPacketList_Sort(0, list);
    SoftwareRenderer_DrawPacketsToImage(height, width, static_cast<uint8_t*>(asset) + kSingleImageHeaderBytes, list);

    // Put back before the free, so that the depth globals do not point at freed memory.
    DepthBuffer = screenDepth;
    DepthBufferEntries = screenEntries;
    DepthPitch = screenPitch;
    DepthEpoch = screenEpoch;
    ArenaHooks.Free(depth);
    return asset;
}
