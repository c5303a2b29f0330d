// The custom maps' services the frontend calls. The custom-map code sits
// above the frontend and fills these slots at start-up. Without custom maps
// installed, a path may always be loaded again, activation does nothing, and
// without FillScenarioRecord (the loaded image, its size in bytes, its path)
// the image is left as loaded.
#pragma once

#include <cstdint>

struct FrontendCustomMapSlotTable {
    // Whether the level at the path can be loaded once more after a game.
    bool (*CanLoadAgain)(const char16_t* path);
    // Activates the custom map of a maps\<name>.lev path, else releases.
    void (*ActivateByPath)(const char16_t* path);
    void (*FillScenarioRecord)(void* image, uint32_t size, const char16_t* path);
};
extern FrontendCustomMapSlotTable FrontendCustomMapSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_FRONTEND_CUSTOM_MAP_SLOTS(SLOT, KEPT)                                                                 \
    SLOT(CanLoadAgain) SLOT(ActivateByPath) SLOT(FillScenarioRecord)
