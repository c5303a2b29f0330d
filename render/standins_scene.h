// Stand-ins of the renderer's scene services that the scene view draws
// through, until the terrain and overlay code exists. The view node is
// passed as void*: its layout belongs to the scene view kind.
#pragma once

#include <cstdint>

#include "render/dynamic_lights.h"
#include "render/model_render.h"
#include "render/packets.h"

struct WorldObject;

// Terrain pass and overlays: nothing.
void TerrainProjectedGrid_TransformShadeAndQueue(void* terrain, void* node);
void GameViewOverlay_DrawAll(void* node);
void Movie_Rewind();
