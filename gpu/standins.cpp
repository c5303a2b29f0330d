// Stand-ins for the GPU renderer's drawing (see standins.h): recorded calls,
// nothing created, nothing installed.
#include "gpu/standins.h"

#include <cstdarg>
#include <cstdio>

#include "render/draw2d.h"

GpuStandInRecord GpuStandIns;

namespace {

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    GpuStandIns.calls.emplace_back(line);
}

}  // namespace

void GpuRenderer_InstallDrawing() { record("GpuRenderer_InstallDrawing"); }

bool Gpu2d_Setup(SDL_GPUDevice*, SDL_GPUTextureFormat) {
    record("Gpu2d_Setup");
    return true;
}
void Gpu2d_Release(SDL_GPUDevice*) { record("Gpu2d_Release"); }

void Gpu2d_BuildBatches(const DrawCommand* commands, uint32_t count, const UiTextureRef*) {
    record("Gpu2d_BuildBatches %u", count);
    for (uint32_t i = 0; i < count; ++i) {
        const DrawCommand& c = commands[i];
        if (c.kind != 3) continue;
        UiDrawItem marker{};
        marker.sceneMarker = 1;
        marker.sceneX = c.dest[0];
        marker.sceneY = c.dest[1];
        marker.sceneWidth = c.dest[2] - c.dest[0];
        marker.sceneHeight = c.dest[3] - c.dest[1];
        GpuFrame.batches.push_back(marker);
    }
}

void Gpu2d_AppendQuad(const int32_t destination[4], const int32_t*, const UiTextureRef* reference, uint32_t,
                      uint32_t, uint8_t pipeline) {
    record("Gpu2d_AppendQuad %d %d %d %d", destination[0], destination[1], destination[2], destination[3]);
    UiDrawItem item{};
    item.texture = reference != nullptr ? reference->texture : nullptr;
    item.pipeline = pipeline;
    item.firstVertex = static_cast<uint32_t>(GpuFrame.vertices.size());
    item.vertexCount = 6;
    GpuFrame.vertices.resize(GpuFrame.vertices.size() + 6);
    GpuFrame.batches.push_back(item);
}

bool Gpu2d_CreateVertexBuffer(SDL_GPUCommandBuffer*, const Gpu2dVertex*, uint32_t count) {
    record("Gpu2d_CreateVertexBuffer %u", count);
    return GpuStandIns.vertexUploadResult;
}

void Gpu2d_Draw(SDL_GPURenderPass*, SDL_GPUCommandBuffer*, SDL_GPUTexture*, uint32_t firstVertex,
                uint32_t vertexCount, const SDL_Rect*, uint8_t pipeline, uint32_t targetWidth, uint32_t targetHeight) {
    record("Gpu2d_Draw %u %u pipeline %u on %ux%u", firstVertex, vertexCount, pipeline, targetWidth, targetHeight);
}

bool UiTexturePages_Start(SDL_GPUDevice*) {
    record("UiTexturePages_Start");
    return true;
}
void UiTexturePages_Stop(SDL_GPUDevice*) { record("UiTexturePages_Stop"); }
bool UiTexturePages_CacheImage(const void*, uint32_t imageIndex, int32_t paletteBank, UiTextureRef* out) {
    record("UiTexturePages_CacheImage %u %d", imageIndex, paletteBank);
    *out = UiTextureRef{};
    return GpuStandIns.cacheImageResult;
}
void UiTexturePages_Upload(SDL_GPUCommandBuffer*) { record("UiTexturePages_Upload"); }
void UiTexturePages_SkipUpload() { record("UiTexturePages_SkipUpload"); }
void UiTexturePages_ReleaseRetired() { record("UiTexturePages_ReleaseRetired"); }
