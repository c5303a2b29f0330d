// The dynamic lights' two per-scene lists, the falloff table and the shading
// by the lights (see dynamic_lights.h).
//
// Records come from savegames as they were stored, so every sum over them is
// formed wide enough to stay defined: distances and radii in 128 bits, sizes
// in 64 bits, tick counts wrapping as 32-bit words.
#include "render/dynamic_lights.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/fixedmath.h"
#include "core/log.h"
#include "render/packets.h"

DynamicLight DynamicLightViewList[kDynamicLightCount];
uint32_t DynamicLightViewCount;
DynamicLight DynamicLightNearList[kDynamicLightCount];
uint32_t DynamicLightNearCount;
uint64_t LightFalloffTable[512];

void DynamicLights_InitFalloffTable() {
    for (uint64_t i = 0; i < 512; ++i) {
        const uint64_t w = i < 256 ? (257 * i) >> 4 : 0x1000;
        LightFalloffTable[i] = w | w << 16 | w << 32 | uint64_t{0x1000} << 48;
    }
}

void DynamicLights_TransformToView() {
    uint32_t count = 0;
    for (const DynamicLight& light : DynamicLightTable) {
        if (light.colour == 0) continue;
        DynamicLight& out = DynamicLightViewList[count++];
        out = {};
        const FixedVector world = {light.x, light.y, light.z};
        FixedVector view;
        FixedMath_TransformPoint(&view, &world, &ViewState.viewMatrix);
        out.x = view.x;
        out.y = view.y;
        out.z = view.z;
        out.colour = light.colour;
        out.radius = light.radius;
        out.radiusSquared = light.radiusSquared;
    }
    DynamicLightViewCount = count;
}

void DynamicLights_CollectNear(int32_t radius, int32_t z, int32_t y, int32_t x) {
    uint32_t count = 0;
    const uint32_t viewCount = std::min(DynamicLightViewCount, kDynamicLightCount);
    for (uint32_t i = 0; i < viewCount; ++i) {
        const DynamicLight& light = DynamicLightViewList[i];
        // A light farther than the reach along one axis is out at once.
        const int64_t span = std::abs(int64_t{radius} + light.radius);
        if (std::abs(int64_t{x} - light.x) > span || std::abs(int64_t{y} - light.y) > span ||
            std::abs(int64_t{z} - light.z) > span) {
            continue;
        }
        const __int128 reach = __int128{radius} + light.radius;
        const __int128 dx = __int128{x} - light.x, dy = __int128{y} - light.y, dz = __int128{z} - light.z;
        if (reach * reach - dy * dy - dx * dx - dz * dz < 0) continue;
        DynamicLightNearList[count++] = light;
    }
    DynamicLightNearCount = count;
}

int32_t DynamicLights_FalloffRow(int64_t radiusSquared, int64_t dx, int64_t dy, int64_t dz) {
    __int128 rest = __int128{radiusSquared} - __int128{dx} * dx;
    if (rest < 0) return -1;
    rest -= __int128{dy} * dy;
    if (rest < 0) return -1;
    rest -= __int128{dz} * dz;
    if (rest < 0) return -1;
    const auto divisor = static_cast<uint32_t>(static_cast<uint64_t>(radiusSquared >> 12));
    if (divisor == 0) return -1;
    // rest lies in 0..radiusSquared here, so it fits 64 bits.
    const auto dividend = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(rest) >> 5));
    return static_cast<int32_t>(std::min<uint32_t>(dividend / divisor, 511));
}

static uint64_t lanes14(uint32_t colour) {
    uint64_t out = 0;
    for (int i = 0; i < 4; ++i) out |= uint64_t{((colour >> (8 * i) & 0xFF) * 257) >> 2} << (16 * i);
    return out;
}

// The colour with one light's contribution at the point added.
static uint64_t shadeBy(const DynamicLight& light, const FixedVector* point, uint64_t colour) {
    if (light.radius == 0) return colour;
    const int32_t row = DynamicLights_FalloffRow(light.radiusSquared, int64_t{point->x} - light.x,
                                                 int64_t{point->y} - light.y, int64_t{point->z} - light.z);
    if (row < 0) return colour;
    const uint64_t weight = LightFalloffTable[row], lanes = lanes14(light.colour);
    uint64_t out = 0;
    for (int l = 0; l < 4; ++l) {
        const auto a = static_cast<int16_t>(lanes >> (16 * l));
        const auto w = static_cast<int16_t>(weight >> (16 * l));
        const auto contribution = static_cast<uint16_t>((int32_t{a} * w) >> 16);
        const uint32_t sum = uint32_t(colour >> (16 * l) & 0xFFFF) + contribution;
        out |= uint64_t{std::min<uint32_t>(sum, 0xFFFF)} << (16 * l);
    }
    return out;
}

uint64_t DynamicLights_ShadeVertex(const FixedVector* point, uint64_t colour) {
    const uint32_t viewCount = std::min(DynamicLightViewCount, kDynamicLightCount);
    for (uint32_t i = 0; i < viewCount; ++i) colour = shadeBy(DynamicLightViewList[i], point, colour);
    return colour;
}

uint32_t DynamicLights_ReachingBox(const FixedVector* low, const FixedVector* high, const DynamicLight** out) {
    // The box's nearest point to the light lies at least this far from it;
    // a point outside the light's current sphere gets no row (the squares
    // only grow the distance), so such a light is left out.
    auto gap = [](int32_t centre, int32_t first, int32_t last) -> __int128 {
        if (centre < first) return __int128{first} - centre;
        if (centre > last) return __int128{centre} - last;
        return 0;
    };
    uint32_t count = 0;
    const uint32_t viewCount = std::min(DynamicLightViewCount, kDynamicLightCount);
    for (uint32_t i = 0; i < viewCount; ++i) {
        const DynamicLight& light = DynamicLightViewList[i];
        if (light.radius == 0) continue;
        const __int128 dx = gap(light.x, low->x, high->x), dy = gap(light.y, low->y, high->y),
                       dz = gap(light.z, low->z, high->z);
        if (dx * dx + dy * dy + dz * dz > light.radiusSquared) continue;
        out[count++] = &light;
    }
    return count;
}

uint64_t DynamicLights_ShadeVertexWith(const DynamicLight* const* lights, uint32_t count, const FixedVector* point,
                                       uint64_t colour) {
    for (uint32_t i = 0; i < count; ++i) colour = shadeBy(*lights[i], point, colour);
    return colour;
}
