// Linked into the test programs of the world and the layers above it: the
// terrain's path search reaches the armies, the selections, the model
// classes and the model list through slots that are filled before main, as
// the program's wiring fills them first thing at start-up. The call writes
// constant-initialised data only, so the order among static initializers
// does not matter.
#include "world/terrain_slots.h"

static const bool worldSlotsOn = (World_InstallTerrainSlots(), true);
