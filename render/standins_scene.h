// Stand-ins of the renderer's scene services that the scene view draws and
// moves the camera through, until the camera, flight, model, light, shadow,
// terrain and overlay code exists. The view node is passed as void*: its
// layout belongs to the scene view kind (camera fields at 96..156, the kind
// flags at 76, the saved camera copy at 320..344).
#pragma once

#include <cstdint>

#include "render/camera.h"
#include "render/dynamic_lights.h"
#include "render/packets.h"

struct WorldObject;

// A 32-byte keyframe of a camera flight.
struct CameraKeyframe {
    int32_t x, y, z;
    int32_t focalLength;
    int32_t yaw;
    int32_t pitch;
    uint32_t time;
    uint32_t reserved;
};
static_assert(sizeof(CameraKeyframe) == 32);
void Camera_PrepareKeyframeFlight(uint32_t count, CameraKeyframe* keyframes);
// 1 while t lies before the last keyframe's time, else the camera takes the
// last keyframe and the result is 0 (also for count 0).
uint32_t Camera_FlyKeyframes(uint32_t count, const CameraKeyframe* keyframes, uint32_t t, void* node);
void Camera_ResetFlight();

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
