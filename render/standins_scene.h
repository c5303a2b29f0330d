// Stand-ins of the renderer's scene services that the scene view draws and
// moves the camera through, until the camera, flight, model, light, shadow,
// terrain and overlay code exists. The view node is passed as void*: its
// layout belongs to the scene view kind (camera fields at 96..156, the kind
// flags at 76, the saved camera copy at 320..344).
#pragma once

#include <cstdint>

#include "render/dynamic_lights.h"
#include "render/model_render.h"
#include "render/packets.h"

struct WorldObject;

// Camera: SetPosition, SetAngles and SaveState set their fields; a flight
// lands on its last keyframe at that keyframe's time; the other operations
// only clear the view-valid flag (0x800), and every one is recorded
// (StandInService_Record) with its arguments.
void Camera_Invalidate(void* node);
int32_t Camera_SetPosition(int32_t z, int32_t y, int32_t x, void* node);
void Camera_SetAngles(int32_t projectionShift, int32_t pitch, uint32_t yaw, int32_t focalLength, void* node);
void Camera_SaveState(void* node);
void Camera_Update(void* node);
void Camera_ChangeDistance(int32_t amount, void* node);
void Camera_OrbitYaw(int32_t steps, void* node);
void Camera_OrbitPitch(int32_t steps, void* node);
void Camera_Zoom(int32_t amount, void* node);
void Camera_PanUpDown(int32_t amount, void* node);
void Camera_PanSideways(int32_t elevation, int32_t amount, void* node);
void Camera_Dolly(int32_t amount, void* node);
void Camera_TurnInPlace(int32_t steps, void* node);
void Camera_TiltInPlace(int32_t steps, void* node);
void Camera_ScrollGround(int32_t dx, int32_t dy, void* node);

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

// Terrain pass, shadows and overlays: nothing.
void TerrainProjectedGrid_TransformShadeAndQueue(void* terrain, void* node);
void ShadowTexture_BeginFrame();
void ShadowTexture_Build(WorldObject* object, void* node);
void ShadowTexture_EndFrame();
void GameViewOverlay_DrawAll(void* node);
void Movie_Rewind();

// Orbits the game view's camera to the point keeping its yaw, pitch and
// distance. Stand-in: records its call (there is no game-view camera yet).
void Camera_SetOrbit(int32_t x, int32_t y, int32_t z);
