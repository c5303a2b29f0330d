// Stand-ins of the renderer's scene services that the scene view draws and
// moves the camera through, until the camera, flight, model, light, shadow,
// terrain and overlay code exists. The view node is passed as void*: its
// layout belongs to the scene view kind (camera fields at 96..156, the kind
// flags at 76, the saved camera copy at 320..344).
#pragma once

#include <cstdint>

#include "render/dynamic_lights.h"
#include "render/packets.h"

struct WorldObject;

// Models: queueing marks the object and its node subtree drawn (object flag
// 0x2); no face is produced.
void ModelRender_QueueModel(WorldObject* object);
void ModelRender_QueueModelUnculled(WorldObject* object);

// Lights, terrain pass, shadows and overlays: nothing.
void DynamicLights_TransformToView();
void DynamicLights_Add(uint32_t duration, uint32_t colour, int32_t radius, int32_t z, int32_t y, int32_t x);
void TerrainProjectedGrid_TransformShadeAndQueue(void* terrain, void* node);
void ShadowTexture_BeginFrame();
void ShadowTexture_Build(WorldObject* object, void* node);
void ShadowTexture_EndFrame();
void GameViewOverlay_DrawAll(void* node);
void Movie_Rewind();
