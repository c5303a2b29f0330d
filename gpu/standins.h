// Stand-ins for the GPU renderer's 3D drawing (scenes and texture atlas):
// each records its call and creates nothing. With them the renderer's start
// installs no scene slots, so 3D scenes are still drawn by the software
// renderer into the screen surface, which the GPU frame does not show.
#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/renderer.h"

// What the stand-ins were asked, one line per call.
struct GpuStandInRecord {
    std::vector<std::string> calls;
};
extern GpuStandInRecord GpuStandIns;

// The start's steps of the drawing: scene sampler, atlas, shaders and the four
// scene pipelines; true when made.
bool GpuRenderer_CreateSceneResources();
// Installs the three scene slots (the stand-in installs nothing).
void GpuRenderer_InstallSceneSlots();

void GpuRenderer_BeginScene(int32_t bottom, int32_t right, int32_t top, int32_t left);
void GpuRenderer_CollectScene(int32_t bottom, int32_t right, int32_t top, int32_t left, void* packetList);
void GpuRenderer_EndScene();
// Uploads a scene's atlas texels and vertices and, with `draw`, draws its runs.
bool GpuRenderer_DrawScene(SDL_GPUCommandBuffer** commands, GpuSceneRecord* scene, bool draw);
void GpuAtlas_Reset();
