// The shader blobs the program carries. Each shader exists as SPIR-V (for
// Vulkan, compiled from gpu/shaders/ at build time) and as DXBC (for
// Direct3D 12, empty in this build); creation picks the blob of the device's
// shader format. SDL's SPIR-V layout: vertex uniforms in set 1, fragment
// samplers in set 2.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>

struct GpuSpirvBlob {
    const char* name;  // the source file's name without extension
    const uint8_t* bytes;
    uint32_t size;
};
extern const GpuSpirvBlob GpuSpirvBlobs[];
extern const uint32_t GpuSpirvBlobCount;

// One shader: its entry name in the program, the SPIR-V source name, its DXBC
// blob (none in this build), the stage and its resources.
struct GpuShaderEntry {
    const char* entry;
    const char* spirvName;
    const uint8_t* dxbc;
    uint32_t dxbcSize;
    SDL_GPUShaderStage stage;
    uint32_t samplers;
    uint32_t uniformBuffers;
};

// The entry of a shader by its entry name, or null.
const GpuShaderEntry* GpuShader_Find(const char* entry);
// The blob of the format (SDL_GPU_SHADERFORMAT_SPIRV or _DXBC) for the entry;
// null with size 0 when the program has none.
const uint8_t* GpuShader_Blob(const GpuShaderEntry* shader, SDL_GPUShaderFormat format, uint32_t* size);
// Creates the shader from the blob of the device's format; a missing blob sets
// SDL's error to "no %s shader for %s" and gives null.
SDL_GPUShader* GpuShader_Create(SDL_GPUDevice* device, SDL_GPUShaderFormat format, const char* entry);
// The same with the stage and resource counts the caller gives.
SDL_GPUShader* GpuShader_CreateAs(SDL_GPUDevice* device, SDL_GPUShaderFormat format, const char* entry,
                                  SDL_GPUShaderStage stage, uint32_t samplers, uint32_t uniformBuffers);
