// Stand-ins of the renderer's scene services that the scene view draws
// through, until the shadow, terrain and overlay code exists. The view node is
// passed as void*: its layout belongs to the scene view kind.
#pragma once

#include <cstdint>

#include "render/dynamic_lights.h"
#include "render/model_render.h"
#include "render/packets.h"

struct WorldObject;

// Terrain pass, shadows and overlays: nothing.
void TerrainProjectedGrid_TransformShadeAndQueue(void* terrain, void* node);
void ShadowTexture_BeginFrame();
void ShadowTexture_Build(WorldObject* object, void* node);
void ShadowTexture_EndFrame();
void GameViewOverlay_DrawAll(void* node);
void Movie_Rewind();
