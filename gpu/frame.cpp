// Frame composition: the 2D batches of the frame's draw list in their order,
// each collected 3D scene drawn where its marker stands among them, into a
// frame target that keeps its content from frame to frame; the cursor on a
// copy; the result scaled into the swapchain and submitted. The capture reads
// the frame target back (so it never holds the cursor).
#include <SDL3/SDL.h>

#include <cstring>

#include "core/log.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "gpu/atlas.h"
#include "gpu/draw2d_gpu.h"
#include "gpu/renderer.h"
#include "gpu/scene.h"
#include "gpu/start_marker.h"
#include "gpu/ui_texture_pages.h"
#include "render/draw2d.h"

// The lists of the frame being collected. The scene records are owned through plain pointers,
// either here or among the spares, and GpuRenderer_RecycleScenes moves or deletes them. Vertices
// and batches last until the next frame clears them.
GpuFrameLists GpuFrame;

namespace {

// Limit on the emptied scene records kept for reuse.
constexpr uint32_t kSpareScenes = 4;
constexpr uint32_t kTransferMinimum = 0x100000;
// Must equal kGpu2dSkip0, since it goes to Gpu2d_AppendQuad as a pipeline index.
constexpr uint8_t kPipelineSkip0 = 0;

// Both targets are drawn into and read by a blit, which in SDL needs the sampler usage for the
// source and the colour target usage for the destination. The capture counts on this format's four
// bytes per texel.
SDL_GPUTexture* createTarget(uint32_t width, uint32_t height, const char* name) {
    return GpuLogged_CreateTexture2d(GpuRenderer.device, SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM,
                                     SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET, width, height,
                                     name);
}

// With the pointers null, the next GpuRenderer_Frame makes new targets and a capture in between is
// refused.
void releaseTargets() {
    if (GpuRenderer.frameTarget != nullptr) SDL_ReleaseGPUTexture(GpuRenderer.device, GpuRenderer.frameTarget);
    if (GpuRenderer.presentTarget != nullptr) SDL_ReleaseGPUTexture(GpuRenderer.device, GpuRenderer.presentTarget);
    GpuRenderer.frameTarget = GpuRenderer.presentTarget = nullptr;
    GpuRenderer.targetWidth = GpuRenderer.targetHeight = 0;
}

// Loading instead of clearing is what carries the picture over from pass to pass and from frame to
// frame. There is no depth target, as the 2D pipelines require.
SDL_GPURenderPass* beginPass(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target, bool clear) {
    SDL_GPUColorTargetInfo colour{};
    colour.texture = target;
    colour.clear_color = SDL_FColor{0, 0, 0, 1};
    colour.load_op = clear ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_LOAD;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    if (clear) ++GpuRenderer.clearPasses;
    return SDL_BeginGPURenderPass(commands, &colour, 1, nullptr);
}

// An empty render pass that clears the frame target to black with alpha 1.
void clearFrameTarget(SDL_GPUCommandBuffer* commands) {
    SDL_EndGPURenderPass(beginPass(commands, GpuRenderer.frameTarget, true));
    GpuRenderer.clearPending = false;
}

// A null pass is accepted, so callers need not know whether one is open. Setting the pointer to
// null makes the next quad open a new pass.
void endPass(SDL_GPURenderPass** pass) {
    if (*pass != nullptr) SDL_EndGPURenderPass(*pass);
    *pass = nullptr;
}

double millisecondsOf(uint64_t ticks) {
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
}

// Adds up the frames and logs averages about every ten seconds. It is reached by frames that got
// as far as the submit; those dropped earlier are not counted here. The flush time runs from the
// start of GpuRenderer_Frame, so it includes waiting for the swapchain and the submit.
void updateStatistics(uint32_t commandCount, uint64_t imageRegions, uint64_t start) {
    GpuFrameStatistics& s = GpuRenderer.stats;
    uint64_t now = SDL_GetPerformanceCounter();
    ++s.frames;
    s.drawListItems += commandCount;
    s.vertices2d += GpuFrame.vertices.size();
    s.batches += GpuFrame.batches.size();
    s.imageRegions += imageRegions;
    s.flushTicks += now - start;
    // The first frame just starts the clock, so its elapsed time is 0 and no line is written.
    if (s.lastLineTicks == 0) s.lastLineTicks = now;
    double elapsed = static_cast<double>(now - s.lastLineTicks) / static_cast<double>(SDL_GetPerformanceFrequency());
    if (elapsed < 10.0 || s.frames == 0) return;
    double frames = s.frames;
    const char* driver = SDL_GetGPUDeviceDriver(GpuRenderer.device);
    Log_Write("SDL_GPU frame (%s): %u frames in %.1f s (%.2f ms apart, %u without swapchain), per frame: flush %.2f ms, "
              "%.0f draw-list items, %.0f quads, %.0f batches, %.0f 2D draw calls, %.1f image regions",
              driver != nullptr ? driver : "", s.frames, elapsed, elapsed * 1000.0 / frames, s.framesWithoutSwapchain,
              millisecondsOf(s.flushTicks) / frames, s.drawListItems / frames, s.vertices2d / 6.0 / frames,
              s.batches / frames, s.drawCalls2d / frames, s.imageRegions / frames);
    s = GpuFrameStatistics{};
    // The next interval begins where this one ended: 600 frames in 10 seconds are reported as
    // 16.67 ms apart.
    s.lastLineTicks = now;
}

// Scenes and markers are paired by rectangle alone. Two scenes with the same rectangle are told
// apart by order, because the search in GpuRenderer_Frame starts behind the last scene used.
bool rectEquals(const UiDrawItem& marker, const GpuSceneRecord* scene) {
    return marker.sceneX == scene->x && marker.sceneY == scene->y && marker.sceneWidth == scene->width &&
           marker.sceneHeight == scene->height;
}

}  // namespace

// Ends the frame's collection: scene records, texture references and draw commands go together, so
// that reference i and command i still belong together in the next frame. Pointers taken from the
// draw list must not be used after this.
void GpuRenderer_RecycleScenes() {
    for (GpuSceneRecord* scene : GpuFrame.scenes) {
        // Clearing a vector keeps its memory, so a spare record can be filled again with fewer
        // allocations.
        scene->vertices.clear();
        scene->runs.clear();
        scene->texels.clear();
        scene->uploads.clear();
        if (GpuFrame.spares.size() < kSpareScenes) {
            GpuFrame.spares.push_back(scene);
        } else {
            delete scene;
        }
    }
    GpuFrame.scenes.clear();
    GpuFrame.references.clear();
    DrawCommandList_Clear();
}

// For frames given up before their uploads were recorded. The loop must run before the recycling,
// which empties the upload lists it looks at; one scene with lost uploads is enough to make the
// atlas forget.
void GpuRenderer_DropFrame() {
    UiTexturePages_SkipUpload();
    for (const GpuSceneRecord* scene : GpuFrame.scenes) {
        if (!scene->uploads.empty()) {
            GpuAtlas_Forget();
            break;
        }
    }
    GpuRenderer_RecycleScenes();
    UiTexturePages_ReleaseRetired();
}

// Returns true when the frame was submitted, even if there was no swapchain texture to show it in.
// The order inside matters: targets and scale, then batches, then uploads, then passes, then the
// swapchain.
bool GpuRenderer_Frame(const GpuCursorDraw* cursor) {
    if (GpuRenderer.device == nullptr || GpuRenderer.mode == 0) return false;
    uint64_t start = SDL_GetPerformanceCounter();
    DrawCommandList_EndRunMerge();
    uint32_t commandCount = 0;
    const DrawCommand* commands = DrawCommandList_Get(&commandCount);

    // Targets at the screen's size times the UI scale.
    int32_t scale = GpuRenderer.uiScale;
    // Multiplied in 64 bits so that an excessive size is noticed instead of wrapping.
    uint64_t wide = static_cast<uint64_t>(ScreenSurface.width) * static_cast<uint32_t>(scale);
    uint64_t high = static_cast<uint64_t>(ScreenSurface.height) * static_cast<uint32_t>(scale);
    // Over 16384 pixels the size becomes 0, which drops the frame below: a screen 3840 wide at
    // scale 5 would need 19200.
    uint32_t width = wide > 0x4000 ? 0 : static_cast<uint32_t>(wide);
    uint32_t height = high > 0x4000 ? 0 : static_cast<uint32_t>(high);
    // The scale is compared as well as the size, because 800 at scale 2 and 1600 at scale 1 need
    // equal targets but place their vertices differently.
    if (GpuRenderer.frameTarget == nullptr || GpuRenderer.presentTarget == nullptr || GpuRenderer.targetWidth != width ||
        GpuRenderer.targetHeight != height || GpuRenderer.targetScale != scale) {
        releaseTargets();
        if (width == 0 || height == 0) {
            GpuRenderer_DropFrame();
            return false;
        }
        GpuRenderer.frameTarget = createTarget(width, height, "frame target");
        // The second target is not tried when the first one failed, so testing presentTarget
        // covers both.
        GpuRenderer.presentTarget = GpuRenderer.frameTarget != nullptr ? createTarget(width, height, "present target")
                                                                       : nullptr;
        if (GpuRenderer.presentTarget == nullptr) {
            Log_Write("SDL_GPU: frame target %ux%u failed: %s", width, height, SDL_GetError());
            releaseTargets();
            GpuRenderer_DropFrame();
            return false;
        }
        GpuRenderer.targetWidth = width;
        GpuRenderer.targetHeight = height;
        // Has to be set before the batches are built, since their vertex positions are multiplied
        // by it.
        GpuRenderer.targetScale = scale;
        // A new texture's content is undefined, so the first pass on it has to clear.
        GpuRenderer.clearPending = true;
    }

    GpuFrame.vertices.clear();
    GpuFrame.batches.clear();
    // The counter runs on over the frames, so the frame's own share is the difference.
    uint64_t regionsBefore = Gpu2d.imageRegions;
    Gpu2d_BuildBatches(commands, commandCount, GpuFrame.references.data(),
                       static_cast<uint32_t>(GpuFrame.references.size()));

    // The cursor: its own batch after a break, outside the main walk.
    size_t beforeCursor = GpuFrame.batches.size();
    bool cursorDrawn = false;
    if (cursor != nullptr && cursor->asset != nullptr && GfxAsset_HasMagic(cursor->asset) &&
        cursor->image < GfxAsset_ImageCount(cursor->asset)) {
        UiTextureRef reference{};
        // Comes before the call to UiTexturePages_Upload, as does the caching of tiled blocks in
        // Gpu2d_BuildBatches.
        if (UiTexturePages_CacheImage(cursor->asset, cursor->image, -1, &reference)) {
            GfxImageEntry row = GfxAsset_Row(cursor->asset, cursor->image);
            // A blank batch, so that the cursor's quad cannot join the last batch of the walk,
            // even if that has the same texture and pipeline. The blank is at beforeCursor and the
            // quad's batch after it.
            GpuFrame.batches.push_back(UiDrawItem{});
            int32_t left = cursor->x + row.originX, top = cursor->y + row.originY;
            int32_t destination[4] = {left, top, left + row.pixelWidth, top + row.pixelHeight};
            // The clip is in game pixels, so the target's size is divided by the scale again.
            int32_t clip[4] = {0, 0, static_cast<int32_t>(width) / scale, static_cast<int32_t>(height) / scale};
            Gpu2d_AppendQuad(destination, clip, &reference, 0xFFFFFFFFu, row.bank != -1 ? 1u : 0u, kPipelineSkip0);
            // Two new batches mean the quad survived clipping. A cursor wholly off the screen
            // leaves just the blank one, and the copy into the present target is saved.
            cursorDrawn = GpuFrame.batches.size() == beforeCursor + 2;
        }
    }

    SDL_GPUCommandBuffer* frame = GpuLogged_AcquireCommandBuffer(GpuRenderer.device, "frame");
    if (frame == nullptr) {
        Log_Write("SDL_GPU: no command buffer for the frame (%s)", SDL_GetError());
        ++GpuRenderer.failures;
        GpuRenderer.partFailed = false;
        GpuRenderer_DropFrame();
        return false;
    }
    GpuRenderer.descriptorWrites = 0;
    // Uploads use copy passes, which SDL does not allow inside a render pass, so they come before
    // the first one.
    UiTexturePages_Upload(frame);
    if (!Gpu2d_CreateVertexBuffer(frame, GpuFrame.vertices.data(), static_cast<uint32_t>(GpuFrame.vertices.size()))) {
        // No 2D content this frame; the scenes are still drawn.
        GpuFrame.batches.resize(beforeCursor);
        // Batches with no vertices are passed over in the walk, while the markers remain and keep
        // the scenes in their places.
        for (UiDrawItem& item : GpuFrame.batches) item.vertexCount = 0;
        cursorDrawn = false;
    }

    // Quads were clipped on the CPU, so the scissor is the whole target.
    SDL_Rect whole{0, 0, static_cast<int>(width), static_cast<int>(height)};
    SDL_GPURenderPass* pass = nullptr;
    // Scenes are used up in order, and each one from here on is still waiting.
    size_t nextScene = 0;
    bool splitFailed = false;
    for (size_t i = 0; i < beforeCursor && !splitFailed; ++i) {
        const UiDrawItem& item = GpuFrame.batches[i];
        if (item.sceneMarker != 0) {
            size_t found = nextScene;
            while (found < GpuFrame.scenes.size() && !rectEquals(item, GpuFrame.scenes[found])) ++found;
            // A marker without a scene is skipped, and an open pass simply goes on.
            if (found == GpuFrame.scenes.size()) continue;
            endPass(&pass);
            // A pending clear has to happen before the scene. Left to the next quad's pass, it
            // would wipe the scene out again.
            if (GpuRenderer.clearPending) clearFrameTarget(frame);
            // Scenes passed over in the search are handled too, but not drawn: if the marker
            // matches scene 2 while scene 0 is next, 0 and 1 go with false and 2 with true. The
            // call gets the address of the command buffer and can leave it null, which ends the
            // loop.
            for (size_t k = nextScene; k <= found && frame != nullptr; ++k) {
                GpuRenderer_DrawScene(&frame, GpuFrame.scenes[k], k == found);
            }
            nextScene = found + 1;
            splitFailed = frame == nullptr;
        } else if (item.vertexCount > 0) {
            // A Direct3D 12 frame is split when its descriptor writes reach the budget. The pass
            // has to end before its command buffer is submitted; the null pointer then makes the
            // lines below open a new one on the next buffer.
            if (GpuRenderer.direct3d12 && GpuRenderer_BudgetExceeded(GpuRenderer.descriptorWrites, 1)) {
                endPass(&pass);
                if (!GpuRenderer_SubmitFramePart(&frame)) {
                    splitFailed = true;
                    break;
                }
            }
            // Quads in a row share one pass. The first pass of a new target does the clear as it
            // loads, with no pass of its own.
            if (pass == nullptr) {
                pass = beginPass(frame, GpuRenderer.frameTarget, GpuRenderer.clearPending);
                GpuRenderer.clearPending = false;
            }
            Gpu2d_Draw(pass, frame, item.texture, item.firstVertex, item.vertexCount, &whole, item.pipeline, width,
                       height);
            ++GpuRenderer.descriptorWrites;
            ++GpuRenderer.stats.drawCalls2d;
        }
    }
    if (!splitFailed) {
        endPass(&pass);
        // Still pending when the walk drew nothing at all, so the undefined content is cleared
        // here before it is shown.
        if (GpuRenderer.clearPending) clearFrameTarget(frame);
        // Scenes no marker matched: their atlas uploads still happen.
        for (size_t k = nextScene; k < GpuFrame.scenes.size() && frame != nullptr; ++k) {
            GpuRenderer_DrawScene(&frame, GpuFrame.scenes[k], false);
        }
        splitFailed = frame == nullptr;
    }
    // The last chance to split: SDL ties a swapchain texture to the command buffer that acquired
    // it, so the rest of the frame must fit into one.
    if (!splitFailed && GpuRenderer.direct3d12 && GpuRenderer_BudgetExceeded(GpuRenderer.descriptorWrites, 2)) {
        splitFailed = !GpuRenderer_SubmitFramePart(&frame);
    }
    // The texture page uploads were already recorded, so this path recycles directly and does not
    // go through GpuRenderer_DropFrame.
    if (splitFailed) {
        Log_Write("SDL_GPU: no command buffer for the rest of the frame (%s)", SDL_GetError());
        ++GpuRenderer.failures;
        GpuRenderer.partFailed = false;
        GpuRenderer_RecycleScenes();
        UiTexturePages_ReleaseRetired();
        return false;
    }

    uint32_t swapWidth = 0, swapHeight = 0;
    SDL_GPUTexture* swapchain = GpuRenderer_AcquireSwapchainTexture(frame, &swapWidth, &swapHeight);
    // A null texture is no error; SDL gives none for a minimised window, for example. The frame is
    // still submitted, so the frame target stays up to date.
    if (swapchain != nullptr) {
        SDL_GPUTexture* source = GpuRenderer.frameTarget;
        if (cursorDrawn) {
            // A blit, texel for texel: a copy pass here left out what the 3D
            // scenes' depth-tested passes wrote earlier in the same command
            // buffer (seen on Mesa's software driver).
            SDL_GPUBlitInfo copy{};
            copy.source.texture = GpuRenderer.frameTarget;
            copy.source.w = width;
            copy.source.h = height;
            copy.destination.texture = GpuRenderer.presentTarget;
            copy.destination.w = width;
            copy.destination.h = height;
            // The blit covers the whole present target, so its old content need not be loaded.
            copy.load_op = SDL_GPU_LOADOP_DONT_CARE;
            copy.filter = SDL_GPU_FILTER_NEAREST;
            SDL_BlitGPUTexture(frame, &copy);
            SDL_GPURenderPass* cursorPass = beginPass(frame, GpuRenderer.presentTarget, false);
            // One past the blank batch that was put in as a break.
            const UiDrawItem& quad = GpuFrame.batches[beforeCursor + 1];
            Gpu2d_Draw(cursorPass, frame, quad.texture, quad.firstVertex, quad.vertexCount, &whole, quad.pipeline,
                       width, height);
            SDL_EndGPURenderPass(cursorPass);
            source = GpuRenderer.presentTarget;
        }
        GpuRenderer_BlitToSwapchain(frame, source, width, height, swapchain, swapWidth, swapHeight,
                                    static_cast<int32_t>(width), static_cast<int32_t>(height));
    }

    bool submitted = GpuRenderer_SubmitAndWait(frame);
    if (submitted) {
        GpuStartMarker_RemoveAfterFirstFrame(swapchain != nullptr);
    } else {
        GpuFailure_Log("SDL_SubmitGPUCommandBuffer frame");
        Log_Write("SDL_GPU: frame submit failed (%s)", SDL_GetError());
    }

    GpuTransferBuffer_TrimIfIdle(GpuRenderer.device, &GpuRenderer.sceneUpload, &GpuRenderer.sceneUploadSize,
                                 &GpuRenderer.sceneUsage, kTransferMinimum);
    updateStatistics(commandCount, Gpu2d.imageRegions - regionsBefore, start);
    // Comes after the statistics and the submit, since the scenes and the draw list are in use
    // until then.
    GpuRenderer_RecycleScenes();
    UiTexturePages_ReleaseRetired();
    return submitted;
}

// Checks a rectangle in game pixels against the target and works out the download's layout. It
// touches no GPU state, and the two results are written on success alone.
bool GpuRenderer_CaptureFits(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t scale,
                             uint32_t targetWidth, uint32_t targetHeight, uint32_t* pitchTexels, uint32_t* bytes) {
    if (x < 0 || y < 0 || width == 0 || height == 0 || scale < 1) return false;
    // All in 64 bits: 32-bit products would wrap and pass the bounds check.
    uint64_t s = static_cast<uint64_t>(scale);
    // With x = 600, a width of 100 and scale 2 the right edge is at 1400, which a target 1280 wide
    // refuses.
    if ((static_cast<uint64_t>(x) + width) * s > targetWidth) return false;
    if ((static_cast<uint64_t>(y) + height) * s > targetHeight) return false;
    // Rows are rounded up to 64 texels, that is 256 bytes, the row alignment Direct3D 12 asks for
    // in texture copies. A width of 100 at scale 2 is 200 texels and takes 256; 50 pixels of
    // height then make 256 * 100 * 4 = 102,400 bytes.
    uint64_t pitch = (static_cast<uint64_t>(width) * s + 63) / 64 * 64;
    uint64_t total = pitch * height * s * 4;
    if (total > 0xFFFFFFFFull) return false;
    *pitchTexels = static_cast<uint32_t>(pitch);
    *bytes = static_cast<uint32_t>(total);
    return true;
}

// Reads part of the last frame back and waits for the GPU to finish. `out` must have room for
// width * height pixels, which are written without gaps, one for each game pixel whatever the
// scale.
bool GpuRenderer_CaptureFrame(int32_t x, int32_t y, uint32_t width, uint32_t height, uint32_t* out) {
    SDL_GPUDevice* device = GpuRenderer.device;
    if (device == nullptr || GpuRenderer.mode == 0 || GpuRenderer.frameTarget == nullptr || out == nullptr) return false;
    int32_t scale = GpuRenderer.targetScale;
    uint32_t pitch = 0, bytes = 0;
    if (!GpuRenderer_CaptureFits(x, y, width, height, scale, GpuRenderer.targetWidth, GpuRenderer.targetHeight, &pitch,
                                 &bytes)) {
        return false;
    }
    if (!GpuRenderer_EnsureTransferBuffer(&GpuRenderer.captureDownload, &GpuRenderer.captureDownloadSize, true, bytes)) {
        return false;
    }
    SDL_GPUCommandBuffer* commands = GpuLogged_AcquireCommandBuffer(device, "frame");
    if (commands == nullptr) return false;
    uint32_t s = static_cast<uint32_t>(scale);
    SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
    SDL_GPUTextureRegion region{};
    region.texture = GpuRenderer.frameTarget;
    region.x = static_cast<uint32_t>(x) * s;
    region.y = static_cast<uint32_t>(y) * s;
    region.w = width * s;
    region.h = height * s;
    region.d = 1;
    // The pitch is given in texels, and the reading loop below has to step by the same number.
    SDL_GPUTextureTransferInfo target{GpuRenderer.captureDownload, 0, pitch, height * s};
    SDL_DownloadFromGPUTexture(copy, &region, &target);
    SDL_EndGPUCopyPass(copy);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    if (fence == nullptr) {
        GpuFailure_Log("SDL_SubmitGPUCommandBuffer frame capture");
        return false;
    }
    // The download has reached the transfer buffer when the fence is signalled; mapping earlier
    // could read old data.
    SDL_WaitForGPUFences(device, true, &fence, 1);
    SDL_ReleaseGPUFence(device, fence);
    // Mapped without cycling, because cycling could hand out other memory than the download was
    // written to.
    auto* texels = static_cast<const uint32_t*>(
        GpuLogged_MapTransferBuffer(device, GpuRenderer.captureDownload, false, "frame capture"));
    if (texels == nullptr) return false;
    // One texel near the middle stands for the scale's whole square: offset 0 at scales 1 and 2,
    // offset 1 at 3 and 4.
    uint32_t middle = (s - 1) / 2;
    for (uint32_t j = 0; j < height; ++j) {
        const uint32_t* row = texels + static_cast<uint64_t>(j * s + middle) * pitch;
        // In this format the alpha is the top byte of the 32-bit value; setting it makes the
        // captured pixel opaque whatever the target held there.
        for (uint32_t i = 0; i < width; ++i) out[static_cast<uint64_t>(j) * width + i] = row[i * s + middle] | 0xFF000000u;
    }
    SDL_UnmapGPUTransferBuffer(device, GpuRenderer.captureDownload);
    return true;
}

// Replaces the whole frame target with the given pixels, which must cover its full width and
// height in target pixels, four bytes each. It waits for the GPU, so a capture straight afterwards
// reads the new content.
bool GpuRendererTest_FillFrameTarget(const uint32_t* pixels) {
    SDL_GPUDevice* device = GpuRenderer.device;
    if (device == nullptr || GpuRenderer.frameTarget == nullptr) return false;
    uint32_t width = GpuRenderer.targetWidth, height = GpuRenderer.targetHeight;
    SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, width * height * 4, 0};
    SDL_GPUTransferBuffer* buffer = GpuLogged_CreateTransferBuffer(device, &info, "test fill");
    if (buffer == nullptr) return false;
    void* mapped = SDL_MapGPUTransferBuffer(device, buffer, false);
    memcpy(mapped, pixels, static_cast<size_t>(width) * height * 4);
    SDL_UnmapGPUTransferBuffer(device, buffer);
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
    GpuRenderer_UploadTexture(commands, buffer, GpuRenderer.frameTarget, width, height, false);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    SDL_WaitForGPUFences(device, true, &fence, 1);
    SDL_ReleaseGPUFence(device, fence);
    SDL_ReleaseGPUTransferBuffer(device, buffer);
    // Otherwise the next frame would clear the pixels just written.
    GpuRenderer.clearPending = false;
    return true;
}
