// The dynamic point lights that shots, effects and frontend scenes carry: a
// table of 256 64-byte records in one 0x4000-byte block (colour 0 = free
// record), saved whole as the savegame's light.hex; the view list the scene
// draw builds from it once per scene; the near list built for each model;
// and the falloff table that turns a point's depth inside a light's sphere
// into a per-channel weight.
//
// Owners add a light, move its position with their node and ask it once to
// fade; the page tick grows new lights to their radius and shrinks fading
// ones until it frees them. The table and the owners' links (+92 of their
// nodes) follow the frame rate, not the simulation: no simulation code reads
// them. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct DynamicLight {
    int32_t x, y, z;        // 0: world position (view space in the view list)
    uint32_t colour;        // 12: 0x00RRGGBB; 0 = free record
    int64_t radiusSquared;  // 16: the current radius squared
    int32_t duration;       // 24: ticks to grow (> 0), to fade (< 0), 0 steady
    int32_t elapsed;        // 28: ticks grown (negative while fading, up to 0)
    int32_t radius;         // 32: the full radius
    uint32_t unused[7];     // 36..63: not read here; 60 is stored inverted in light.hex
};
static_assert(sizeof(DynamicLight) == 64);
static_assert(offsetof(DynamicLight, colour) == 12 && offsetof(DynamicLight, radiusSquared) == 16);
static_assert(offsetof(DynamicLight, duration) == 24 && offsetof(DynamicLight, elapsed) == 28);
static_assert(offsetof(DynamicLight, radius) == 32 && offsetof(DynamicLight, unused) == 36);

inline constexpr uint32_t kDynamicLightCount = 256;
extern DynamicLight DynamicLightTable[kDynamicLightCount];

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

// The first free record with its position, colour & 0xFFFFFF and full
// radius: a light with a duration grows from nothing over that many ticks,
// one without is steady at once. Null when the colour is 0 or no record is
// free (the owner then has no light).
DynamicLight* DynamicLights_Add(int32_t duration, int32_t radius, uint32_t colour, int32_t z, int32_t y, int32_t x);
// Moves a light to a new world position (nothing for null).
void DynamicLight_MoveTo(DynamicLight* light, int32_t z, int32_t y, int32_t x);
// Lets the light fade over `ticks` ticks from the size it has (0: removed
// at once). Null, and a light that is fading already, are left alone; a
// count above 0x7FFFFFFF is taken as that (logged once).
void DynamicLights_FadeOut(uint32_t ticks, DynamicLight* light);
// Grows and shrinks every light with a duration by `step` ticks (the game
// speed), freeing the faded ones.
void DynamicLights_Tick(int32_t step);
// Empties the table.
void DynamicLights_Clear();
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
// Forgets that the fade clamp was logged (tests).
void DynamicLights_ResetMessages();
