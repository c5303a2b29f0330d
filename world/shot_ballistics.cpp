// The launch angles of a shot and the three numbers the aiming code uses.
// All integer: every peer computes the same angles.
#include <algorithm>

#include "data/asset_common.h"
#include "world/shots.h"

static int32_t Word(const ShotDefinition* definition, uint32_t offset) {
    return static_cast<int32_t>(AssetBytes_Get32(definition, offset));
}

static int32_t Saturate32(__int128 value) {
    return static_cast<int32_t>(std::clamp<__int128>(value, INT32_MIN, INT32_MAX));
}

// Atan2 of a pair that may not fit 32 bits: both are halved together until
// they do, which keeps their angle.
static int32_t Atan2Wide(__int128 y, __int128 x) {
    while (y > INT32_MAX || y < -INT32_MAX || x > INT32_MAX || x < -INT32_MAX) {
        y /= 2;
        x /= 2;
    }
    return FixedMath_Atan2(static_cast<int32_t>(y), static_cast<int32_t>(x));
}

static uint32_t Pack(int32_t pitch, int32_t heading) {
    return (static_cast<uint32_t>(pitch) & 0xFFFF) << 16 | (static_cast<uint32_t>(heading) & 0xFFFF);
}

uint32_t ShotBallistics_Solve(int32_t targetZ, int32_t targetY, int32_t targetX, int32_t fromZ, int32_t fromY,
                              int32_t fromX, const ShotDefinition* definition) {
    if (definition == nullptr) return 0;
    // Differences wrap as 32-bit values, as every peer computes them.
    const int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(targetX) - static_cast<uint32_t>(fromX));
    const int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(targetY) - static_cast<uint32_t>(fromY));
    const int32_t dz = static_cast<int32_t>(static_cast<uint32_t>(targetZ) - static_cast<uint32_t>(fromZ));
    switch (AssetBytes_Get32(definition, 0)) {
        case kShotBallistic: {
            const uint64_t polar = FixedMath_PolarFromXY(dy, dx);
            const int64_t d = static_cast<uint32_t>(polar);
            const int32_t heading = static_cast<int32_t>(polar >> 32);
            const int64_t v = Word(definition, 12);
            const int64_t g = Word(definition, 220);
            // r = v^2 (v^2 - 2 dz g) - (g d)^2, wrapping as unsigned 64-bit
            // before it is clamped at 0.
            const uint64_t v2 = static_cast<uint64_t>(v * v);
            const uint64_t inner = v2 - 2ull * static_cast<uint64_t>(int64_t{dz}) * static_cast<uint64_t>(g);
            const uint64_t gd = static_cast<uint64_t>(g) * static_cast<uint64_t>(d);
            const int64_t r = static_cast<int64_t>(v2 * inner - gd * gd);
            const uint64_t clamped = r < 0 ? 0 : static_cast<uint64_t>(r);
            const int64_t root =
                static_cast<int64_t>(FixedMath_Sqrt64(static_cast<uint32_t>(clamped >> 32), static_cast<uint32_t>(clamped)));
            // Steep solution for large height differences, flat one else.
            const int64_t s = (dz > 4095 || dz < -4095) ? root : -root;
            const int32_t pitch = Atan2Wide(static_cast<__int128>(v2) + s, static_cast<__int128>(g) * d);
            return Pack(pitch, heading);
        }
        case kShotLobAndDrop:
            return Pack(0x4000, 0);
        default: {
            int32_t spherical[3];
            FixedMath_SphericalFromComponents(spherical, dz, dy, dx);
            const int64_t pitch = std::min<int64_t>(int64_t{spherical[2]} + Word(definition, 632), 0x4000);
            return Pack(static_cast<int32_t>(pitch), spherical[1]);
        }
    }
}

// Kinds 0 and 3 (and kind 1 without gravity): speed times the lifetime less
// two thirds of the ramp time, the subtracted part rounded up.
static int32_t StraightRange(const ShotDefinition* definition) {
    const int64_t v = Word(definition, 12);
    const int64_t ramp = Word(definition, 624);
    const int64_t time = int64_t{Word(definition, 208)} + ((-2730 * ramp) >> 12);
    return Saturate32(static_cast<__int128>(v) * time);
}

int32_t ShotBallistics_Range(const ShotDefinition* definition) {
    if (definition == nullptr) return 0;
    switch (AssetBytes_Get32(definition, 0)) {
        case kShotBallistic: {
            const int64_t v = Word(definition, 12);
            const int64_t g = Word(definition, 220);
            if (g <= 0) return StraightRange(definition);
            return Saturate32((static_cast<__int128>(v * v / g) * 9) >> 3);
        }
        case kShotLobAndDrop:
            return Word(definition, 636);
        default:
            return StraightRange(definition);
    }
}

int32_t ShotBallistics_AimSpeed(const ShotDefinition* definition) {
    if (definition == nullptr) return 0x7FFFFFFF;
    if (AssetBytes_Get32(definition, 0) == kShotBeam || AssetBytes_Get32(definition, 656) != 0) return 0x7FFFFFFF;
    return Word(definition, 12);
}

int32_t ShotBallistics_FixedTime(const ShotDefinition* definition) {
    if (definition == nullptr) return 0;
    if (AssetBytes_Get32(definition, 0) != kShotAccelerating || AssetBytes_Get32(definition, 656) != 0) return 0;
    return static_cast<int32_t>(int64_t{Word(definition, 624)} * 171 / 256);
}
