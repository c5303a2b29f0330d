// Field visibility: which cells each player sees, and what the armies reveal.
#pragma once

#include <cstdint>

#include "world/world_object.h"

// True when the point is hidden from the world's view player.
bool FieldVisibility_IsHidden(int32_t y, int32_t x, const WorldContext* world);
// ORs `bits` (one byte per player) into the visibility bytes of the cells
// visible from the point at `eyeHeight` within `radius`.
void FieldVisibility_Reveal(uint64_t bits, int32_t radius, int32_t eyeHeight, int32_t y, int32_t x,
                            FieldGridHeader* grid);
// Marks the cells within `radius` of the point as near an army of `player`.
void FieldVisibility_MarkPlayerRadius(int32_t radius, int32_t y, int32_t x, uint32_t player, FieldGridHeader* grid);
