// The dynamic point lights that shots and effects carry: a table of 256
// 64-byte records in one 0x4000-byte block (colour 0 = free record).
//
// Stand-in of the renderer's light table until the renderer's lighting is
// built: the records keep what a light is created with and where it is, and
// a light told to fade is freed at once (the fade duration is kept in the
// record), so a long game never fills the table with lights that no
// renderer fades.
#pragma once

#include <cstddef>
#include <cstdint>

struct DynamicLight {
    uint32_t colour;      // 0: 24-bit colour; 0 = free record
    uint32_t colourTop;   // 4: the colour's top byte shifted left by 8
    uint32_t parameter;   // 8
    int32_t x, y, z;      // 12, 16, 20: world position
    uint32_t fadeTicks;   // 24: the duration of the last fade-out asked for
    uint32_t reserved[8];
    uint32_t word60;      // 60: stored inverted in the savegame's first record
};
static_assert(sizeof(DynamicLight) == 64);
static_assert(offsetof(DynamicLight, x) == 12 && offsetof(DynamicLight, fadeTicks) == 24);
static_assert(offsetof(DynamicLight, word60) == 60);

inline constexpr uint32_t kDynamicLightCount = 256;
extern DynamicLight DynamicLightTable[kDynamicLightCount];

// The first free record with position, colour and parameter; null when the
// colour is 0 or the table is full.
DynamicLight* DynamicLight_Create(uint32_t parameter, uint32_t colourTop, uint32_t colour, int32_t z, int32_t y,
                                  int32_t x);
// Moves a light to a new world position (nothing for null).
void DynamicLight_MoveTo(DynamicLight* light, int32_t z, int32_t y, int32_t x);
// Lets the light fade out over `duration` ticks (0: removed at once); null is
// ignored.
void DynamicLights_FadeOut(uint32_t duration, DynamicLight* light);
// Empties the table.
void DynamicLights_Clear();
