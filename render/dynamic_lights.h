// How the dynamic point lights of the world's light table
// (world/dynamic_light_table.h) light a scene: the view list the scene draw
// builds from the table once per scene; the near list built for each model;
// the falloff table that turns a point's depth inside a light's sphere into a
// per-channel weight; and the shading of a point by the lights that reach
// it. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/dynamic_light_table.h"

// The lights of the scene being drawn in view space (colour, radius and
// radius squared copied, duration and elapsed 0), and the lights near the
// model being lit (whole copies of view-list records), each with its count.
extern DynamicLight DynamicLightViewList[kDynamicLightCount];
extern uint32_t DynamicLightViewCount;
extern DynamicLight DynamicLightNearList[kDynamicLightCount];
extern uint32_t DynamicLightNearCount;

// 512 rows of four 16-bit weights (lane 0 lowest; 0x1000 = 1.0): rows 0..255
// {(257 i) >> 4 three times, 0x1000}, rows 256..511 all 0x1000.
extern uint64_t LightFalloffTable[512];
void DynamicLights_InitFalloffTable();

// The view list from the table, positions through the view matrix.
void DynamicLights_TransformToView();
// The near list: every view light whose full radius plus `radius` reaches
// the view-space point.
void DynamicLights_CollectNear(int32_t radius, int32_t z, int32_t y, int32_t x);

// The row of LightFalloffTable for a point `dx`, `dy`, `dz` from a light of
// radius squared `radiusSquared`, or -1 when the point lies outside its
// current sphere or the sphere is too small to weigh: 0 on the surface, 128
// at the centre, never above 511 whatever the stored values.
int32_t DynamicLights_FalloffRow(int64_t radiusSquared, int64_t dx, int64_t dy, int64_t dz);
// Four 16-bit lanes (blue, green, red, alpha; lane 0 lowest) with the
// contribution of every view light that reaches the view-space point added,
// each lane saturating at 0xFFFF.
struct FixedVector;
uint64_t DynamicLights_ShadeVertex(const FixedVector* point, uint64_t colour);
// The view lights, in list order, that may reach a view-space point inside
// the box [low, high] (corners included): every light left out gives every
// point of the box nothing. Writes at most kDynamicLightCount pointers and
// returns how many.
uint32_t DynamicLights_ReachingBox(const FixedVector* low, const FixedVector* high, const DynamicLight** out);
// DynamicLights_ShadeVertex over the given lights alone, in their order:
// for a point inside a box, over DynamicLights_ReachingBox's lights it gives
// the same lanes as over the whole view list.
uint64_t DynamicLights_ShadeVertexWith(const DynamicLight* const* lights, uint32_t count, const FixedVector* point,
                                       uint64_t colour);
