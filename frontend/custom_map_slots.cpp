// The custom maps' slots of the frontend with their answers for a program
// without custom maps (see custom_map_slots.h).
#include "frontend/custom_map_slots.h"

FrontendCustomMapSlotTable FrontendCustomMapSlots = {
    [](const char16_t*) { return true; },
    [](const char16_t*) {},
    nullptr,
};
