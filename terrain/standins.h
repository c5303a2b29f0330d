// The computer-player services the start-up chain and the builders need, and
// the group spread of the improved pathing mode.
#pragma once
#include <cstdint>

#include "terrain/field_grid.h"

bool Ai_Load(uint32_t* error);

// The computer player's direction of one of its builders (army flag 0x100),
// called before the builder's class tick. Stand-in: records its call.
struct Army;
struct WorldContext;
void Ai_DirectBuilder(Army* army, uint32_t faction, WorldContext* world);

// One move target per selection slot around (y, x) for a spread-out group in
// the improved pathing mode: targets[slot] = {x, y} of each slot's army.
// Stand-in: answers none (false), so every army goes to the point itself.
bool PathGroup_SpreadTargets(int32_t y, int32_t x, const uint32_t* slots, int32_t (*targets)[2]);
