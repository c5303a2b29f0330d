// The dynamic point lights that shots, effects and frontend scenes carry: a
// table of 256 64-byte records in one 0x4000-byte block (colour 0 = free
// record), saved whole as the savegame's light.hex. The renderer lights its
// scenes from it (render/dynamic_lights.h).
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
// Forgets that the fade clamp was logged (tests).
void DynamicLights_ResetMessages();
