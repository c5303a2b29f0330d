// The computer-player services the start-up chain and the builders need.
#pragma once
#include <cstdint>

#include "terrain/field_grid.h"

bool Ai_Load(uint32_t* error);

// The computer player's direction of one of its builders (army flag 0x100),
// called before the builder's class tick. Stand-in: records its call.
struct Army;
struct WorldContext;
void Ai_DirectBuilder(Army* army, uint32_t faction, WorldContext* world);

