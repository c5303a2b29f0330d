// Stand-ins of the renderer's scene services (see standins_scene.h).
#include "render/standins_scene.h"

#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "world/world_object.h"

static int32_t* words(void* node) { return static_cast<int32_t*>(node); }
static void invalidate(void* node) { words(node)[19] = static_cast<int32_t>(static_cast<uint32_t>(words(node)[19]) & ~0x800u); }

void Camera_Invalidate(void* node) { invalidate(node); }

int32_t Camera_SetPosition(int32_t z, int32_t y, int32_t x, void* node) {
    StandInService_Record("Camera_SetPosition", {z, y, x});
    words(node)[24] = x;
    words(node)[25] = y;
    words(node)[26] = z;
    invalidate(node);
    return words(node)[35];
}

void Camera_SetAngles(int32_t projectionShift, int32_t pitch, uint32_t yaw, int32_t focalLength, void* node) {
    StandInService_Record("Camera_SetAngles", {projectionShift, pitch, yaw, focalLength});
    words(node)[27] = focalLength < 1024 ? 1024 : focalLength;
    words(node)[28] = static_cast<int32_t>(yaw & 0xFFFF);
    words(node)[29] = pitch < -0x4000 ? -0x4000 : (pitch > 0x4000 ? 0x4000 : pitch);
    words(node)[30] = projectionShift;
    invalidate(node);
}

void Camera_SaveState(void* node) {
    StandInService_Record("Camera_SaveState", {});
    int32_t* w = words(node);
    for (int i = 0; i < 6; ++i) w[80 + i] = w[24 + i];
    w[86] = w[31];
}

#define QORVANE_CAMERA_STEP1(Name)                       \
    void Name(int32_t a, void* node) {                   \
        StandInService_Record(#Name, {a});               \
        invalidate(node);                                \
    }
QORVANE_CAMERA_STEP1(Camera_ChangeDistance)
QORVANE_CAMERA_STEP1(Camera_OrbitYaw)
QORVANE_CAMERA_STEP1(Camera_OrbitPitch)
QORVANE_CAMERA_STEP1(Camera_Zoom)
QORVANE_CAMERA_STEP1(Camera_PanUpDown)
QORVANE_CAMERA_STEP1(Camera_Dolly)
QORVANE_CAMERA_STEP1(Camera_TurnInPlace)
QORVANE_CAMERA_STEP1(Camera_TiltInPlace)

void Camera_Update(void* node) {
    StandInService_Record("Camera_Update", {});
    invalidate(node);
}
void Camera_PanSideways(int32_t elevation, int32_t amount, void* node) {
    StandInService_Record("Camera_PanSideways", {elevation, amount});
    invalidate(node);
}
void Camera_ScrollGround(int32_t dx, int32_t dy, void* node) {
    StandInService_Record("Camera_ScrollGround", {dx, dy});
    invalidate(node);
}

void Camera_PrepareKeyframeFlight(uint32_t count, CameraKeyframe*) {
    StandInService_Record("Camera_PrepareKeyframeFlight", {count});
}

uint32_t Camera_FlyKeyframes(uint32_t count, const CameraKeyframe* keyframes, uint32_t t, void* node) {
    if (count == 0) return 0;
    const CameraKeyframe& last = keyframes[count - 1];
    if (t < last.time) return 1;
    Camera_SetPosition(last.z, last.y, last.x, node);
    Camera_SetAngles(words(node)[30], last.pitch, static_cast<uint32_t>(last.yaw) & 0xFFFF, last.focalLength, node);
    return 0;
}

void Camera_ResetFlight() {}

void TerrainProjectedGrid_TransformShadeAndQueue(void*, void*) {}
void ShadowTexture_BeginFrame() {}
void ShadowTexture_Build(WorldObject*, void*) {}
void ShadowTexture_EndFrame() {}
void GameViewOverlay_DrawAll(void*) {}
void Movie_Rewind() {}

void Camera_SetOrbit(int32_t x, int32_t y, int32_t z) { StandInService_Record("Camera_SetOrbit", {x, y, z}); }
