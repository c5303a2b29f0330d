// Stand-ins of the renderer's scene services (see standins_scene.h).
#include "render/standins_scene.h"

#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "world/world_object.h"

void TerrainProjectedGrid_TransformShadeAndQueue(void*, void*) {}
void ShadowTexture_BeginFrame() {}
void ShadowTexture_Build(WorldObject*, void*) {}
void ShadowTexture_EndFrame() {}
uint32_t TerrainSurfaceDryMask = 0x00FFFFFF;
void Movie_Rewind() {}
