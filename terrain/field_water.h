// Water flow: passes over the inner cells that pull each neighbour's water
// surface one eighth of the way toward the visited cell's level. Only water
// deltas change; cells are updated in place, so a forward pass is always
// paired with a backward one. The arithmetic wraps in 32 bits with
// arithmetic shifts, as every peer computes it.
#pragma once

#include "terrain/field_grid.h"

// One relaxation pass from every inner cell (dry cells drain their
// neighbours too), rows from the top and left to right, or exactly reversed.
void FieldWater_RelaxForward(FieldGridHeader* grid);
void FieldWater_RelaxBackward(FieldGridHeader* grid);
// One flow pass from the wet inner cells (water delta 0 or above).
void FieldWater_FlowForward(FieldGridHeader* grid);
void FieldWater_FlowBackward(FieldGridHeader* grid);
// The tick's water sub-steps (1 and 5): one flow pass each. Null does nothing.
void FieldWater_TickForward(FieldGridHeader* grid);
void FieldWater_TickBackward(FieldGridHeader* grid);
