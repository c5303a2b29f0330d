// The world's side of the terrain's slots: the path grid, search and
// reservations below the world reach the armies, the selections, the model
// classes and the model list through PathWorldSlots
// (terrain/path_world_slots.h), which this fills. The program calls it first
// thing at start-up (app/wiring.cpp), as do the tests of the world and the
// layers above it (tests/world_slots_on.cpp).
#pragma once

// Fills PathWorldSlots with the world's functions. Writes constant-initialised
// data only, so the order among static initializers does not matter.
void World_InstallTerrainSlots();
