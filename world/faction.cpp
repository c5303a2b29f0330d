// The faction block, the game speed, the energy priorities, the hit counters
// and the slots through which the factions reach the session and the
// in-game interface.
#include "world/faction.h"

#include "world/world_object.h"

FactionTable Factions;
int32_t TickStep = 1;

const uint32_t EnergyPriorityTable[24] = {0,    0,    0,    0, 256, 768, 1024, 1280, 1536, 1792, 512, 4608,
                                          0, 2048, 4096,    0,   0,   0,    0,    0,    0,    0, 2048,  256};

uint32_t FactionHitCounters[64];

FactionServiceSlotTable FactionServiceSlots;

WorldContext* FactionServices_World() {
    return FactionServiceSlots.World != nullptr ? FactionServiceSlots.World() : nullptr;
}

uint32_t FactionServices_GameFlags() {
    return FactionServiceSlots.GameFlags != nullptr ? FactionServiceSlots.GameFlags() : 0;
}

uint32_t FactionServices_LocalFaction() {
    WorldContext* world = FactionServices_World();
    return world != nullptr ? world->viewFaction : 0xFFFFFFFFu;
}

void FactionServices_PostAlert(uint32_t flag, uint32_t viewWord, uint32_t angle, int32_t y, int32_t x,
                               uint32_t priority, uint32_t number) {
    if (number != 0 && FactionServiceSlots.AlertList_Insert != nullptr) {
        FactionServiceSlots.AlertList_Insert(flag, 0, viewWord, angle, y, x, priority, number);
    }
}
