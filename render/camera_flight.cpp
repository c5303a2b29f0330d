// Camera flights (see camera_flight.h): the yaw unwrapping, the six spline
// channels with their systems and solver, and the camera placed at a time
// of the prepared flight.
//
// The fit runs in single precision as written (sums in ascending order), so
// the same keyframes give the same camera on every machine of the same
// floating-point kind; the camera sees the values rounded to integers.
#include "render/camera_flight.h"

#include <cmath>
#include <cstring>

#include "core/log.h"
#include "core/startup.h"
#include "render/camera.h"

// Flies the camera through keyframes on cubic curves, one for each of the six camera values.
// Camera_PrepareKeyframeFlight must run first: it rewrites the yaws in the caller's array, then
// builds and solves one linear system per channel. Camera_FlyKeyframes evaluates those curves at a
// time, places the camera and returns 1, or lands on the last keyframe and returns 0. It also
// leaves each channel's current slope behind, which the next preparation takes as its starting
// slope, so a flight prepared in the middle of another carries on at the same speed.
CameraFlightChannel CameraFlightChannels[kCameraFlightChannels];

// The channels hold a solved flight of `fittedCount` keyframes.
static bool flightReady;
static uint32_t fittedCount;

// One flag per kind of message, so a repeated problem is logged once until
// CameraFlight_ResetMessages clears them.
static bool countLogged, fewLogged, timesLogged, blocksLogged;

void CameraFlight_ResetMessages() { countLogged = fewLogged = timesLogged = blocksLogged = false; }

// The channels' vectors and matrices in the two blocks of Game_LoadCoreAssets.
static bool bindChannels() {
    auto* vectors = static_cast<uint8_t*>(CoreBlocks.cameraFlightHeaders);
    auto* matrices = static_cast<uint8_t*>(CoreBlocks.cameraFlightBuffers);
    if (vectors == nullptr || matrices == nullptr) return false;
    for (uint32_t i = 0; i < kCameraFlightChannels; ++i) {
        // Each channel owns a fixed slice sized for the largest system, whatever the flight's
        // length, so the slices do not overlap.
        CameraFlightChannels[i].coefficients = reinterpret_cast<float*>(vectors + 4 * kSplineMaxUnknowns * i);
        CameraFlightChannels[i].matrix =
            reinterpret_cast<float*>(matrices + 4 * kSplineMaxUnknowns * kSplineMaxUnknowns * i);
    }
    return true;
}

// Reads a field by byte offset. With offsets of 4 times the channel number, the keyframe's fields
// must start with x, y, z, focal length, yaw and pitch, the order in which Camera_FlyKeyframes
// hands the results to place.
static int32_t channelValue(const CameraKeyframe& k, uint32_t channelOffset) {
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&k) + channelOffset, 4);
    return value;
}

// A time of 8192 becomes 2.0. The channel values are divided by the same 4096, so slopes come out
// in unscaled units.
static float scaledTime(uint32_t t) { return static_cast<float>(t) / 4096.0f; }

// Each segment has four unknowns, the factors of 1, T, T^2 and T^3. Three keyframes give 2
// segments and 8 rows: 0, 3, 4 and 7 pin the curve to the keyframes, 2 and 5 match slope and
// curvature at the middle one, 1 sets the starting slope and 6 the final one.
void Spline_Setup(float startSlope, int32_t* unknownCount, float* coefficients, float* matrix, uint32_t count,
                  uint32_t channelOffset, const CameraKeyframe* keyframes) {
    // The helpers below write just the entries that can differ from 0, so the rest must be cleared
    // first. The cleared right side also serves the matching rows and the final slope.
    std::memset(matrix, 0, 4 * kSplineMaxUnknowns * kSplineMaxUnknowns);
    std::memset(coefficients, 0, 4 * kSplineMaxUnknowns);
    if (count > kSplineMaxKeyframes) {
        if (!countLogged) {
            countLogged = true;
            Log_Write("spline: keyframe count %d out of 2..%d, clamped", static_cast<int32_t>(count),
                      static_cast<int32_t>(kSplineMaxKeyframes));
        }
        count = kSplineMaxKeyframes;
    }
    // Fewer than two keyframes hold no segment (the caller lands on the one there is).
    if (count < 2) {
        *unknownCount = 0;
        return;
    }
    const uint32_t segments = count - 1;
    *unknownCount = static_cast<int32_t>(4 * segments);
    float T[kSplineMaxKeyframes], V[kSplineMaxKeyframes];
    for (uint32_t k = 0; k < count; ++k) {
        T[k] = scaledTime(keyframes[k].time);
        V[k] = static_cast<float>(channelValue(keyframes[k], channelOffset)) / 4096.0f;
    }
    // Rows lie kSplineMaxUnknowns floats apart even when fewer unknowns are used;
    // Spline_SolveSystem uses the same spacing.
    auto at = [matrix](uint32_t row, uint32_t column) -> float& { return matrix[row * kSplineMaxUnknowns + column]; };
    // (1, T, T^2, T^3), (0, 1, 2T, 3T^2) and (0, 0, 2, 6T) times sign at segment s.
    auto value = [&](uint32_t row, uint32_t s, float t) {
        float t2 = t * t;
        at(row, 4 * s) = 1.0f;
        at(row, 4 * s + 1) = t;
        at(row, 4 * s + 2) = t2;
        at(row, 4 * s + 3) = t2 * t;
    };
    auto slope = [&](uint32_t row, uint32_t s, float t, float sign) {
        float t2 = t * t;
        at(row, 4 * s + 1) = sign;
        at(row, 4 * s + 2) = sign * (t + t);
        at(row, 4 * s + 3) = sign * (t2 + (t2 + t2));
    };
    auto curvature = [&](uint32_t row, uint32_t s, float t, float sign) {
        at(row, 4 * s + 2) = sign * 2.0f;
        at(row, 4 * s + 3) = sign * ((t + t + t) * 2.0f);
    };
    for (uint32_t s = 0; s < segments; ++s) {
        value(4 * s, s, T[s]);
        coefficients[4 * s] = V[s];
        value(4 * s + 3, s, T[s + 1]);
        coefficients[4 * s + 3] = V[s + 1];
        if (s + 1 < segments) {
            // Slope of this segment minus slope of the next, with a right side of 0, makes both
            // equal at the shared keyframe.
            slope(4 * s + 2, s, T[s + 1], 1.0f);
            slope(4 * s + 2, s + 1, T[s + 1], -1.0f);
        }
        if (s >= 1) {
            curvature(4 * s + 1, s - 1, T[s], -1.0f);
            curvature(4 * s + 1, s, T[s], 1.0f);
        }
    }
    slope(1, 0, T[0], 1.0f);
    coefficients[1] = startSlope;
    // The right side of this row stays 0, so the curve comes to rest at its last keyframe.
    slope(4 * segments - 2, segments - 1, T[segments], 1.0f);
}

// Factors the matrix into lower and upper triangles in its own storage and turns b from the right
// side into the solution. No rows are exchanged, so it depends on the row order of Spline_Setup
// and on rising times for diagonal values it can divide by.
void Spline_SolveSystem(int32_t unknownCount, float* b, float* a) {
    if (unknownCount <= 0 || unknownCount > static_cast<int32_t>(kSplineMaxUnknowns)) return;
    const uint32_t n = static_cast<uint32_t>(unknownCount);
    auto at = [a](uint32_t row, uint32_t column) -> float& { return a[row * kSplineMaxUnknowns + column]; };
    for (uint32_t k = 0; k < n; ++k) {
        // Row k of the upper triangle must be finished first, because the column below divides by
        // its diagonal. The lower triangle's diagonal is an implied 1, so b needs no division in
        // this pass.
        for (uint32_t m = k; m < n; ++m) {
            float sum = 0.0f;
            for (uint32_t e = 0; e < k; ++e) sum += at(k, e) * at(e, m);
            at(k, m) -= sum;
        }
        float sum = 0.0f;
        for (uint32_t m = 0; m < k; ++m) sum += at(k, m) * b[m];
        b[k] -= sum;
        for (uint32_t l = k + 1; l < n; ++l) {
            float below = 0.0f;
            for (uint32_t m = 0; m < k; ++m) below += at(l, m) * at(m, k);
            at(l, k) = (at(l, k) - below) / at(k, k);
        }
    }
    // Solves from the last unknown upwards. Testing before the decrement lets the unsigned counter
    // reach 0 and stop.
    for (uint32_t k = n; k-- > 0;) {
        float sum = 0.0f;
        for (uint32_t m = k + 1; m < n; ++m) sum += at(k, m) * b[m];
        b[k] = (b[k] - sum) / at(k, k);
    }
}

static const float* segmentOf(const float* coefficients, uint32_t segment) {
    // A segment number past the end is held at the last one the coefficient vector has room for.
    return coefficients + 4 * (segment < kSplineMaxKeyframes - 1 ? segment : kSplineMaxKeyframes - 2);
}

// The float's conversion to an integer is only defined inside the 32-bit
// range: values beyond it saturate, NaN gives 0.
int32_t Spline_ValueAt(uint32_t t, uint32_t segment, const float* coefficients) {
    const float* c = segmentOf(coefficients, segment);
    const float tp = static_cast<float>(static_cast<int32_t>(t)) / 4096.0f;
    // The curve is fitted in absolute time, so t is not taken relative to the segment's start. The
    // factor 4096 undoes the scaling of Spline_Setup.
    const float v = std::nearbyint((((c[3] * tp + c[2]) * tp + c[1]) * tp + c[0]) * 4096.0f);
    if (std::isnan(v)) return 0;
    // INT32_MAX has no exact float, so the upper test uses 2^31 and includes it; -2^31 is exact
    // and still converts.
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v < -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

float Spline_SlopeAt(uint32_t t, uint32_t segment, const float* coefficients) {
    const float* c = segmentOf(coefficients, segment);
    const float tp = static_cast<float>(static_cast<int32_t>(t)) / 4096.0f;
    const float x = c[3] * tp;
    // Equals c1 + 2 c2 T + 3 c3 T^2. With c1 = 1, c2 = 2, c3 = 3 and T = 2, x is 6 and the result
    // is 1 + 2 * 22 = 45.
    return c[1] + tp * ((c[2] + x) * 2.0f + x);
}

// Each following keyframe's yaw := the previous unwrapped yaw plus the
// shorter turn between the two stored 16-bit yaws.
static void unwrapYaws(uint32_t count, CameraKeyframe* keyframes) {
    uint32_t u = static_cast<uint32_t>(keyframes[0].yaw);
    uint32_t r = u & 0xFFFF;
    for (uint32_t k = 1; k < count; ++k) {
        uint32_t stored = static_cast<uint32_t>(keyframes[k].yaw) & 0xFFFF;
        // From 0xF000 to 0x1000 the difference is -0xE000, corrected to +0x2000, so the yaw
        // becomes 0x11000 and the curve takes the short way. Differences use the low 16 bits, so
        // unwrapping an array again changes nothing.
        int32_t d = static_cast<int32_t>(stored) - static_cast<int32_t>(r);
        if (d > 0x8000) {
            d -= 0x10000;
        } else if (d < -0x8000) {
            d += 0x10000;
        }
        u += static_cast<uint32_t>(d);
        keyframes[k].yaw = static_cast<int32_t>(u);
        r = stored;
    }
}

void Camera_PrepareKeyframeFlight(uint32_t count, CameraKeyframe* keyframes) {
    // Cleared before the checks, so each early return leaves the flight unprepared and
    // Camera_FlyKeyframes goes straight to the last keyframe.
    flightReady = false;
    if (count < 2) {
        if (!fewLogged) {
            fewLogged = true;
            Log_Write("Camera_PrepareKeyframeFlight: keyframe count %u below 2, nothing prepared", count);
        }
        return;
    }
    unwrapYaws(count, keyframes);
    if (!bindChannels()) {
        if (!blocksLogged) {
            blocksLogged = true;
            Log_Write("Camera_PrepareKeyframeFlight: the flight blocks are not allocated; the flight lands on its "
                      "last keyframe");
        }
        return;
    }
    const uint32_t fitted = count < kSplineMaxKeyframes ? count : kSplineMaxKeyframes;
    // Equal or falling times leave the system singular.
    for (uint32_t k = 1; k < fitted; ++k) {
        if (keyframes[k].time > keyframes[k - 1].time) continue;
        if (!timesLogged) {
            timesLogged = true;
            Log_Write("Camera_PrepareKeyframeFlight: keyframe %u time %u does not rise after %u; the flight lands "
                      "on its last keyframe",
                      k, keyframes[k].time, keyframes[k - 1].time);
        }
        return;
    }
    for (uint32_t i = 0; i < kCameraFlightChannels; ++i) {
        CameraFlightChannel& ch = CameraFlightChannels[i];
        // The coefficient vector first receives the right side and then, from the solver, the
        // curve itself. The full count is passed because Spline_Setup clamps and logs it.
        Spline_Setup(ch.startSlope, &ch.unknownCount, ch.coefficients, ch.matrix, count, 4 * i, keyframes);
        Spline_SolveSystem(ch.unknownCount, ch.coefficients, ch.matrix);
    }
    fittedCount = fitted;
    flightReady = true;
}

static void zeroSlopes() {
    for (CameraFlightChannel& ch : CameraFlightChannels) ch.startSlope = 0.0f;
}

static void place(int32_t x, int32_t y, int32_t z, int32_t focalLength, int32_t yaw, int32_t pitch, void* node) {
    // The pitch and yaw are set without a Camera_Update, so the camera's target stays where it
    // was. The unwrapped yaw is cut back to 16 bits: 0x11000 becomes 0x1000.
    Camera_SetPosition(z, y, x, node);
    Camera_SetAngles(Camera_Of(node)->projectionShift, pitch, static_cast<uint32_t>(yaw) & 0xFFFF, focalLength, node);
}

uint32_t Camera_FlyKeyframes(uint32_t count, const CameraKeyframe* keyframes, uint32_t t, void* node) {
    if (count == 0) {
        zeroSlopes();
        return 0;
    }
    // The first fitted keyframe whose time lies after t ends the segment.
    uint32_t end = 0;
    // An unprepared flight counts as 0 fitted keyframes, which makes the test below true at once.
    const uint32_t fitted = flightReady && count >= 2 ? (count < fittedCount ? count : fittedCount) : 0;
    while (end < fitted && keyframes[end].time <= t) ++end;
    // With times 0, 100 and 200, t = 100 gives end 2 and so segment 1, while t = 200 reaches the
    // end and lands. The landing uses the last keyframe passed in, even when the fit covered
    // fewer.
    if (end == fitted) {
        const CameraKeyframe& last = keyframes[count - 1];
        place(last.x, last.y, last.z, last.focalLength, last.yaw, last.pitch, node);
        zeroSlopes();
        return 0;
    }
    // Before the first keyframe the camera waits on it.
    uint32_t segment = 0;
    if (end == 0) {
        // Moving t to the first time keeps the curve from being evaluated outside the range it was
        // fitted for.
        t = keyframes[0].time;
    } else {
        segment = end - 1;
    }
    int32_t v[kCameraFlightChannels];
    for (uint32_t i = 0; i < kCameraFlightChannels; ++i) {
        v[i] = Spline_ValueAt(t, segment, CameraFlightChannels[i].coefficients);
    }
    place(v[0], v[1], v[2], v[3], v[4], v[5], node);
    for (CameraFlightChannel& ch : CameraFlightChannels) ch.startSlope = Spline_SlopeAt(t, segment, ch.coefficients);
    return 1;
}

// Call it before preparing a flight that must start from rest instead of taking over the last
// flight's speed.
void Camera_ResetFlight() { zeroSlopes(); }
