// The faction block and the game speed.
#include "world/faction.h"

#include "world/world_object.h"

FactionTable Factions;
int32_t TickStep = 1;
