// The shader table and the choice of blob by the device's shader format.
#include "gpu/shaders.h"

#include <SDL3/SDL.h>

#include <cstring>

#include "gpu/diagnostics.h"

namespace {

// Maps shader entry names to the blob, stage and resource counts that SDL needs, and creates GPU
// shaders from them. GpuShader_Create looks the name up for its stage and counts, then hands over
// to GpuShader_CreateAs, which picks the blob through GpuShader_Blob and calls the logged SDL
// creation. The table is constant, so pointers from GpuShader_Find stay valid for the whole run. A
// name or format without a blob ends as a null shader with SDL's error set.
const GpuShaderEntry kShaders[] = {
    {"FragmentTestMain", "test_sample", nullptr, 0, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0},
    {"VertexMain", "scene_vertex", nullptr, 0, SDL_GPU_SHADERSTAGE_VERTEX, 0, 1},
    {"FragmentMain", "scene_fragment", nullptr, 0, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0},
    {"FragmentAlphaTestMain", "scene_alpha_test", nullptr, 0, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0},
    {"Ui2dVertexMain", "ui2d_vertex", nullptr, 0, SDL_GPU_SHADERSTAGE_VERTEX, 0, 1},
    {"Ui2dSkip0Main", "ui2d_skip0", nullptr, 0, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0},
    {"Ui2dHalfRgbMain", "ui2d_half_rgb", nullptr, 0, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0},
    {"Ui2dModulatedMain", "ui2d_modulated", nullptr, 0, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0},
    {"Ui2dOpaqueMain", "ui2d_opaque", nullptr, 0, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0},
    {"Ui2dFillMain", "ui2d_fill", nullptr, 0, SDL_GPU_SHADERSTAGE_FRAGMENT, 0, 0},
    {"Ui2dMinimapMain", "ui2d_minimap", nullptr, 0, SDL_GPU_SHADERSTAGE_FRAGMENT, 1, 0},
};

}  // namespace

const GpuShaderEntry* GpuShader_Find(const char* entry) {
    for (const GpuShaderEntry& shader : kShaders) {
        if (strcmp(shader.entry, entry) == 0) return &shader;
    }
    return nullptr;
}

const uint8_t* GpuShader_Blob(const GpuShaderEntry* shader, SDL_GPUShaderFormat format, uint32_t* size) {
    *size = 0;
    if (shader == nullptr) return nullptr;
    // A DXBC entry with either a null pointer or a zero size counts as missing, so callers see
    // null and size 0 together.
    if (format == SDL_GPU_SHADERFORMAT_DXBC) {
        *size = shader->dxbc != nullptr ? shader->dxbcSize : 0;
        return *size != 0 ? shader->dxbc : nullptr;
    }
    if (format != SDL_GPU_SHADERFORMAT_SPIRV) return nullptr;
    // SPIR-V is matched by spirvName, not by the entry name: "VertexMain" looks for the blob
    // called "scene_vertex".
    for (uint32_t i = 0; i < GpuSpirvBlobCount; ++i) {
        if (strcmp(GpuSpirvBlobs[i].name, shader->spirvName) == 0) {
            *size = GpuSpirvBlobs[i].size;
            return GpuSpirvBlobs[i].bytes;
        }
    }
    return nullptr;
}

SDL_GPUShader* GpuShader_Create(SDL_GPUDevice* device, SDL_GPUShaderFormat format, const char* entry) {
    const GpuShaderEntry* shader = GpuShader_Find(entry);
    // An unknown name still goes to CreateAs so that the error is set in one place; the vertex
    // stage and zero counts never reach SDL, because the blob lookup fails first.
    if (shader == nullptr) return GpuShader_CreateAs(device, format, entry, SDL_GPU_SHADERSTAGE_VERTEX, 0, 0);
    return GpuShader_CreateAs(device, format, entry, shader->stage, shader->samplers, shader->uniformBuffers);
}

SDL_GPUShader* GpuShader_CreateAs(SDL_GPUDevice* device, SDL_GPUShaderFormat format, const char* entry,
                                  SDL_GPUShaderStage stage, uint32_t samplers, uint32_t uniformBuffers) {
    const GpuShaderEntry* shader = GpuShader_Find(entry);
    uint32_t size = 0;
    const uint8_t* blob = GpuShader_Blob(shader, format, &size);
    if (blob == nullptr) {
        SDL_SetError("no %s shader for %s", format == SDL_GPU_SHADERFORMAT_DXBC ? "DXBC" : "SPIR-V", entry);
        return nullptr;
    }
    SDL_GPUShaderCreateInfo info{};
    info.code_size = size;
    info.code = blob;
    info.entrypoint = "main";
    info.format = format;
    info.stage = stage;
    info.num_samplers = samplers;
    info.num_uniform_buffers = uniformBuffers;
    return GpuLogged_CreateShader(device, &info, entry);
}
