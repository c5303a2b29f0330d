// Stand-ins of the terrain services the session start, the level build and
// the simulation tick call, until the path grid is built.
#pragma once
#include <cstdint>

struct WorldContext;
struct FieldGridHeader;

// The path grid (terrain/path_grid.h) in the forms the session calls: the
// grid of a field (0 or the arena's error; no field, no grid), the regions
// of the grid's world (at the session start, before the world is known, they
// are built by the first re-marking of the rings), the explored bits of the
// world's field.
#include "terrain/path_grid.h"
uint32_t PathGrid_Create(FieldGridHeader* grid);
void PathGrid_RefreshRegions();
void PathGrid_BuildFromField(WorldContext* world);
