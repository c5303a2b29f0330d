// Stand-ins of the frontend's pages and services not built yet.
#pragma once
#include <cstdint>

#include "frontend/faction_setup.h"
#include "frontend/scenario_selection.h"
#include "ui/node.h"

// The real ROM action handlers (declared here too for the command table).
void FrontendRomActionTable_ExecuteRecord(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void FrontendSceneCommand_SkipAnimation(uint32_t player, uint32_t a, uint32_t b, uint32_t c);


// The custom maps' services the frontend calls; the custom-map code sits above
// the frontend and fills these slots. Defaults: a path may always be loaded
// again, activation does nothing; without FillScenarioRecord (the loaded
// image, its size in bytes, its path) the image is left as loaded.
struct FrontendCustomMapSlotTable {
    bool (*CanLoadAgain)(const char16_t* path);
    void (*ActivateByPath)(const char16_t* path);
    void (*FillScenarioRecord)(void* image, uint32_t size, const char16_t* path);
};
extern FrontendCustomMapSlotTable FrontendCustomMapSlots;
