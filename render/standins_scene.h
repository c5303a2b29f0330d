// Stand-ins of the renderer's scene services that the scene view draws
// through, until the shadow and terrain code exists. The view node is
// passed as void*: its layout belongs to the scene view kind.
#pragma once

#include <cstdint>

#include "render/dynamic_lights.h"
#include "render/model_render.h"
#include "render/packets.h"

struct WorldObject;

// Terrain pass and shadows: nothing.
void TerrainProjectedGrid_TransformShadeAndQueue(void* terrain, void* node);
void ShadowTexture_BeginFrame();
void ShadowTexture_Build(WorldObject* object, void* node);
void ShadowTexture_EndFrame();
// The terrain drawing's water-surface mask (0x00FFFFFF at load; above
// 0xFFFFFF the surface is picked and marked instead of the ground). Stand-in
// word until the terrain drawing that owns it exists.
extern uint32_t TerrainSurfaceDryMask;
void Movie_Rewind();
