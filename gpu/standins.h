// Stand-ins for the GPU renderer's 2D drawing (2D batches and pipelines, UI
// texture pages): each records its call and creates
// nothing. With them the renderer's start leaves the mode word 0, so the
// display shows the software frame through GpuRenderer_UploadSoftwareFrame;
// the frame composition runs over them when a test sets the mode word.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/renderer.h"

// What the stand-ins were asked, one line per call, and the answers a test may set.
struct GpuStandInRecord {
    std::vector<std::string> calls;
    bool cacheImageResult = false;    // UiTexturePages_CacheImage
    bool vertexUploadResult = true;   // Gpu2d_CreateVertexBuffer
};
extern GpuStandInRecord GpuStandIns;

// Installs the texture hook, switches the 2D slots to recording and sets the
// mode word to 1 (the stand-in does none of it).
void GpuRenderer_InstallDrawing();

bool Gpu2d_Setup(SDL_GPUDevice* device, SDL_GPUTextureFormat targetFormat);
void Gpu2d_Release(SDL_GPUDevice* device);
// Fills GpuFrame's vertices and batches from the draw commands; a scene
// rectangle becomes a scene marker.
void Gpu2d_BuildBatches(const DrawCommand* commands, uint32_t count, const UiTextureRef* references);
// Appends one clipped quad (x, y, width, height) with its own batch.
void Gpu2d_AppendQuad(const int32_t destination[4], const int32_t clip[4], const UiTextureRef* reference,
                      uint32_t colour, uint32_t flag, uint8_t pipeline);
bool Gpu2d_CreateVertexBuffer(SDL_GPUCommandBuffer* commands, const Gpu2dVertex* vertices, uint32_t count);
void Gpu2d_Draw(SDL_GPURenderPass* pass, SDL_GPUCommandBuffer* commands, SDL_GPUTexture* texture,
                uint32_t firstVertex, uint32_t vertexCount, const SDL_Rect* scissor, uint8_t pipeline,
                uint32_t targetWidth, uint32_t targetHeight);

bool UiTexturePages_Start(SDL_GPUDevice* device);
void UiTexturePages_Stop(SDL_GPUDevice* device);
bool UiTexturePages_CacheImage(const void* asset, uint32_t imageIndex, int32_t paletteBank, UiTextureRef* out);
void UiTexturePages_Upload(SDL_GPUCommandBuffer* commands);
void UiTexturePages_SkipUpload();
void UiTexturePages_ReleaseRetired();
