// Camera flights: the camera of a scene view moved smoothly through 2 to 9
// keyframes. Each of the six camera values (eye x, y, z, focal length, yaw,
// pitch) is a channel of its own, a piecewise cubic through the keyframes
// whose first slope is the slope the previous flight had when this one
// started (a flight that interrupts another goes on without a jerk) and
// whose last slope is zero. Each channel's polynomials come from one dense
// linear system solved in single precision.
//
// There is one flight state for the program: the six channels, whose
// coefficient vectors and matrices live in the two arena blocks that
// Game_LoadCoreAssets takes (CoreBlocks.cameraFlightHeaders: six 32-float
// vectors; .cameraFlightBuffers: six 32 x 32-float matrices), and their start
// slopes. A new flight replaces the old one. Main thread only.
//
// The solver needs keyframe times that rise strictly: a flight whose times do
// not is logged once and lands on its last keyframe. A flight of one
// keyframe lands on it; past nine keyframes the fit covers the first nine
// and the camera lands on the last keyframe once the ninth's time is passed.
#pragma once

#include <cstddef>
#include <cstdint>

// A keyframe as the ROM scene asset's action records and the frontend hold it.
struct CameraKeyframe {
    int32_t x, y, z;      // 0, 4, 8: eye
    int32_t focalLength;  // 12
    int32_t yaw;          // 16: rewritten in place as an unwrapped angle by the preparation
    int32_t pitch;        // 20
    uint32_t time;        // 24: in the caller's clock; the first keyframe at 0, then rising
    uint32_t reserved;    // 28: not read
};
static_assert(sizeof(CameraKeyframe) == 32);
static_assert(offsetof(CameraKeyframe, focalLength) == 12 && offsetof(CameraKeyframe, yaw) == 16);
static_assert(offsetof(CameraKeyframe, pitch) == 20 && offsetof(CameraKeyframe, time) == 24);

inline constexpr uint32_t kCameraFlightChannels = 6;
inline constexpr uint32_t kSplineMaxKeyframes = 9;
inline constexpr uint32_t kSplineMaxUnknowns = 4 * (kSplineMaxKeyframes - 1);  // 32

// One channel; channel i reads the keyframe field at offset 4 x i.
struct CameraFlightChannel {
    float* coefficients;    // 32 floats: c0..c3 of segment s at 4s..4s+3 (the right-hand side before solving)
    float* matrix;          // 32 x 32 floats, rows of 32
    int32_t unknownCount;   // 4 x segments
    float startSlope;       // the slope where the last evaluation happened (scaled units)
};
extern CameraFlightChannel CameraFlightChannels[kCameraFlightChannels];

// Unwraps the yaws (no turn of more than half a turn between two keyframes),
// then sets up and solves the six channels. A count below 2 prepares nothing.
void Camera_PrepareKeyframeFlight(uint32_t count, CameraKeyframe* keyframes);
// Puts the camera at time t of the prepared flight (Camera_SetPosition, then
// Camera_SetAngles with the node's projection shift) and keeps the slopes at
// t as the next flight's start slopes. 1 while t lies inside the flight; 0
// when t reached or passed its end (the camera then takes the last keyframe
// and the start slopes are 0) or count is 0.
uint32_t Camera_FlyKeyframes(uint32_t count, const CameraKeyframe* keyframes, uint32_t t, void* node);
// The six start slopes := 0 (the next flight starts from rest).
void Camera_ResetFlight();

// One channel's system: times and values enter as T / 4096 and V / 4096;
// segment s's polynomial is c0 + c1 t + c2 t^2 + c3 t^3 in absolute scaled
// time. A count above 9 is logged once and fitted for 9; below 2 nothing is
// fitted (unknown count 0).
void Spline_Setup(float startSlope, int32_t* unknownCount, float* coefficients, float* matrix, uint32_t count,
                  uint32_t channelOffset, const CameraKeyframe* keyframes);
// LU decomposition without pivoting (Doolittle) and substitution in place;
// the solution replaces the right-hand side. An unknown count outside 0..32
// solves nothing.
void Spline_SolveSystem(int32_t unknownCount, float* coefficients, float* matrix);
// The channel's value at clock time t, rounded to nearest (ties to even) and
// saturated to 32 bits (NaN gives 0). Segments 0..7.
int32_t Spline_ValueAt(uint32_t t, uint32_t segment, const float* coefficients);
// The channel's slope at clock time t in scaled units.
float Spline_SlopeAt(uint32_t t, uint32_t segment, const float* coefficients);

// Test hook: the once-per-run lines may be written again.
void CameraFlight_ResetMessages();
