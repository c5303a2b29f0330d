// The GPU's 2D drawing: the frame's draw commands turned into textured quads
// in one vertex list, grouped into batches (one texture and one pipeline
// each, scene markers between them), and drawn through seven pipelines, one
// fragment shader for each way a 2D primitive combines its texels with the
// target. Clipping happens here on the CPU, so every batch is drawn with the
// whole target as scissor. Main thread only.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <vector>

#include "gpu/renderer.h"

struct DrawCommand;

// Pipeline indexes.
inline constexpr uint8_t kGpu2dSkip0 = 0;
inline constexpr uint8_t kGpu2dHalfRgb = 1;
inline constexpr uint8_t kGpu2dModulated = 2;
inline constexpr uint8_t kGpu2dOpaque = 3;
inline constexpr uint8_t kGpu2dFill = 4;
inline constexpr uint8_t kGpu2dMinimap = 5;
inline constexpr uint8_t kGpu2dScaled = 6;
inline constexpr uint32_t kGpu2dPipelineCount = 7;

// One pipeline: its fragment shader, its sampler and whether it blends.
struct Gpu2dPipelineEntry {
    const char* fragmentEntry;
    uint32_t samplerCount;
    bool linear;  // "2D linear" (else "2D nearest")
    bool blend;
};
extern const Gpu2dPipelineEntry Gpu2dPipelineTable[kGpu2dPipelineCount];

struct Gpu2dResources {
    SDL_GPUDevice* device;
    SDL_GPUGraphicsPipeline* pipelines[kGpu2dPipelineCount];
    SDL_GPUSampler* nearest;
    SDL_GPUSampler* linear;
    SDL_GPUBuffer* vertexBuffer;
    SDL_GPUTransferBuffer* vertexUpload;
    uint32_t vertexBytes;  // the common size of both
    uint64_t imageRegions;  // scaled images batched (for the statistics)
    // The vertices the buffer holds: a frame with the same ones (a still
    // page) uploads nothing. vertexUploads counts the uploads made.
    std::vector<Gpu2dVertex> uploaded;
    uint64_t vertexUploads;
};
extern Gpu2dResources Gpu2d;

// Creates the shaders, samplers and the seven pipelines for the target format.
bool Gpu2d_Setup(SDL_GPUDevice* device, SDL_GPUTextureFormat targetFormat);
// Releases the set made for this device.
void Gpu2d_Release(SDL_GPUDevice* device);
// Fills GpuFrame's vertices and batches from the draw commands; reference i
// is the texture of command i (fewer references than commands: the rest have none).
void Gpu2d_BuildBatches(const DrawCommand* commands, uint32_t count, const UiTextureRef* references,
                        uint32_t referenceCount);
// Clips the destination (x0, y0, x1, y1 in game pixels) by the clip and
// appends its six vertices, starting a batch where texture or pipeline change.
void Gpu2d_AppendQuad(const int32_t destination[4], const int32_t clip[4], const UiTextureRef* reference,
                      uint32_t colour, uint32_t flag, uint8_t pipeline);
// Uploads the vertex list into the vertex buffer in a copy pass of the frame,
// unless the buffer holds that list already.
bool Gpu2d_CreateVertexBuffer(SDL_GPUCommandBuffer* commands, const Gpu2dVertex* vertices, uint32_t count);
void Gpu2d_Draw(SDL_GPURenderPass* pass, SDL_GPUCommandBuffer* commands, SDL_GPUTexture* texture,
                uint32_t firstVertex, uint32_t vertexCount, const SDL_Rect* scissor, uint8_t pipeline,
                uint32_t targetWidth, uint32_t targetHeight);
// Creates a shader of the entry from the blob of the format; a missing blob
// sets SDL's error to "no %s shader for %s" and gives null.
SDL_GPUShader* Gpu2d_PickShaderBlob(SDL_GPUDevice* device, SDL_GPUShaderFormat format, const char* entryName,
                                    SDL_GPUShaderStage stage, uint32_t samplerCount, uint32_t uniformBufferCount);
