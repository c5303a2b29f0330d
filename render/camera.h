// The camera of a 3D scene view: eye, target on the terrain, yaw and pitch,
// focal length, orbit distance and the limits of pitch and distance. The
// camera is no object of its own: its fields (CameraRecord) sit at fixed
// offsets inside the scene view node (the game view, the terrain editor's
// view and the main menu's scene share the node kind), and every operation
// takes that node.
//
// Invariant kept by the orbit operations and Camera_Update: target = eye +
// view direction x targetDistance, the direction being
// FixedMath_VectorFromAngles(pitch, yaw); pan, dolly and ground scroll move
// eye and target together. Camera_SetPosition, _SetAngles, _TurnInPlace,
// _TiltInPlace and _Zoom leave the target where it is until the next update
// or orbit operation.
//
// Every operation that changes the camera clears the node's view-valid flag
// (0x800), except Camera_SaveState, _ResetDistance and the getters. All
// arithmetic on coordinates, angles and step products wraps as unsigned
// 32-bit arithmetic, so any stored value gives a defined result.
#pragma once

#include <cstddef>
#include <cstdint>

// The camera fields of a scene view node, at their offsets in the node; the
// words between them belong to the node.
struct CameraRecord {
    uint8_t node0[76];
    uint32_t flags;           // 76: the node's kind flags (limit modes, view valid, gesture nibble)
    uint32_t node80;
    uint32_t fieldGrid;       // 84: 32-bit FieldGridHeader address, 0 = none
    uint32_t node88[2];
    int32_t eyeX, eyeY, eyeZ;  // 96, 100, 104
    int32_t focalLength;      // 108: at least 1024 after Camera_SetAngles
    uint32_t yaw;             // 112: 16-bit angle
    int32_t pitch;            // 116: -0x4000..0x4000
    int32_t projectionShift;  // 120
    int32_t orbitDistance;    // 124: the distance the user chose
    int32_t targetX, targetY, targetZ;  // 128, 132, 136
    int32_t targetDistance;   // 140: eye to target along the view direction
    int32_t pitchMin, pitchMax;         // 144, 148
    int32_t distanceMin, distanceMax;   // 152, 156: orbit distance and focal length
    uint8_t node160[160];
    int32_t savedEyeX, savedEyeY, savedEyeZ;                   // 320, 324, 328
    int32_t savedFocalLength, savedYaw, savedPitch;           // 332, 336, 340
    int32_t savedDistance;                                    // 344
};
static_assert(sizeof(CameraRecord) == 348);
static_assert(offsetof(CameraRecord, flags) == 76 && offsetof(CameraRecord, fieldGrid) == 84);
static_assert(offsetof(CameraRecord, eyeX) == 96 && offsetof(CameraRecord, eyeZ) == 104);
static_assert(offsetof(CameraRecord, focalLength) == 108 && offsetof(CameraRecord, yaw) == 112);
static_assert(offsetof(CameraRecord, pitch) == 116 && offsetof(CameraRecord, projectionShift) == 120);
static_assert(offsetof(CameraRecord, orbitDistance) == 124 && offsetof(CameraRecord, targetX) == 128);
static_assert(offsetof(CameraRecord, targetZ) == 136 && offsetof(CameraRecord, targetDistance) == 140);
static_assert(offsetof(CameraRecord, pitchMin) == 144 && offsetof(CameraRecord, pitchMax) == 148);
static_assert(offsetof(CameraRecord, distanceMin) == 152 && offsetof(CameraRecord, distanceMax) == 156);
static_assert(offsetof(CameraRecord, savedEyeX) == 320 && offsetof(CameraRecord, savedFocalLength) == 332);
static_assert(offsetof(CameraRecord, savedPitch) == 340 && offsetof(CameraRecord, savedDistance) == 344);

inline CameraRecord* Camera_Of(void* node) { return static_cast<CameraRecord*>(node); }

// Flag bits of the camera (in the node's kind flags at 76).
inline constexpr uint32_t kCameraGameLimits = 0x200;      // with kCameraFreeLimits: the game view's limits
inline constexpr uint32_t kCameraViewValid = 0x800;
inline constexpr uint32_t kCameraFreeLimits = 0x40000;    // the record's limits are off
inline constexpr uint32_t kCameraSurfaceOnly = 0x1000000; // Camera_Update tests the water surface only

// Limit modes. Limiting into [min, max] tests the maximum first, so with
// min above max a value ends at max or min, never between.
//   0x40000 clear: pitch into [pitchMin, pitchMax] then [-0x4000, 0x4000];
//                  distance and zoom into [distanceMin, distanceMax], then at least 1024.
//   0x40000 set:   pitch into [-0x4000, 0x4000]; distance and zoom at least 1024.
//   0x40000 and 0x200 set: the step operations' pitch into [-15360, -2560],
//                  distance and zoom into [0x8000, 0x20000]; Camera_SetAngles as 0x40000 alone.
// Camera_SetAngles keeps the focal length at least 1024 in every mode.

// eye := (x, y, z); targetDistance := orbitDistance := |eye - target| (the
// target stays); result: that distance.
int32_t Camera_SetPosition(int32_t z, int32_t y, int32_t x, void* node);
// Pitch limited, yaw & 0xFFFF, focal length at least 1024, shift stored.
void Camera_SetAngles(int32_t projectionShift, int32_t pitch, uint32_t yaw, int32_t focalLength, void* node);
// target := (x, y, z); pitch and yaw stored as passed; both distances :=
// distance; eye := target minus view direction x distance.
void Camera_SetOrbit(int32_t pitch, uint32_t yaw, int32_t distance, int32_t targetZ, int32_t targetY,
                     int32_t targetX, void* node);
// The saved copy: eye, focal length, yaw, pitch, orbit distance (no invalidation).
void Camera_SaveState(void* node);
// The saved copy back (both distances := the saved one), then Camera_Update.
void Camera_RestoreState(void* node);
// orbitDistance := targetDistance (no invalidation).
void Camera_ResetDistance(void* node);
// out = {eyeX, eyeY, eyeZ}.
void Camera_GetPosition(int32_t out[3], const void* node);
// out = {focalLength, yaw, pitch}.
void Camera_GetAngles(int32_t out[3], const void* node);
// Re-derives target and targetDistance from eye, yaw and pitch: where the view
// ray (4 x distanceMax long) meets the terrain, else the plane z = 0; a
// level view (pitch 0) that meets no terrain keeps its target. A node
// without a field grid meets no terrain.
void Camera_Update(void* node);
void Camera_Invalidate(void* node);

// The fixed patterns of the callers. A level or savegame start (the game
// view from a faction's settings block): Camera_SetPosition, Camera_SetAngles
// with projection shift 2, Camera_Update, Camera_ResetDistance.
void Camera_PlaceForLevel(int32_t z, int32_t y, int32_t x, int32_t pitch, uint32_t yaw, int32_t focalLength,
                          void* node);
// The control-group recall: Camera_SetOrbit about the point with the view's
// own pitch, yaw and target distance.
void Camera_OrbitToPoint(int32_t x, int32_t y, int32_t z, void* node);

// The step operations of the drag, wheel and key handlers.
// Eye and target move by VectorFromAngles(elevation, yaw - 0x4000, amount x 32).
void Camera_PanSideways(int32_t elevation, int32_t amount, void* node);
// Eye and target move amount x 32 along the view's up direction.
void Camera_PanUpDown(int32_t amount, void* node);
// Eye and target move amount x 32 backwards along the view.
void Camera_Dolly(int32_t amount, void* node);
// yaw += steps x 16 about the target.
void Camera_OrbitYaw(int32_t steps, void* node);
// yaw -= steps x 16 with the eye fixed.
void Camera_TurnInPlace(int32_t steps, void* node);
// Orbit distance += amount x 64, limited; the eye moves along the view.
void Camera_ChangeDistance(int32_t amount, void* node);
// focalLength -= amount x 16, limited.
void Camera_Zoom(int32_t amount, void* node);
// pitch += steps x 16 about the target, limited.
void Camera_OrbitPitch(int32_t steps, void* node);
// pitch -= steps x 16 with the eye fixed, limited.
void Camera_TiltInPlace(int32_t steps, void* node);
// Eye and target move over the ground (heights stay), scaled by the target
// distance: dx along the view's heading, dy along heading + 0x4000, a
// positive value moving against its direction.
void Camera_ScrollGround(int32_t dx, int32_t dy, void* node);
