// The path search's slots toward the world (see the header): empty until the
// program fills them.
#include "terrain/path_world_slots.h"

PathWorldSlotTable PathWorldSlots;
