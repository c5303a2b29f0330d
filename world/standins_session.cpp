// Stand-ins of the world services of the level build and the tick.
#include "world/standins_session.h"

#include <cstring>

#include "core/arena.h"
#include "world/army.h"
#include "world/faction.h"

Army* ArmyPool = nullptr;

uint32_t ArmyPool_LoadLevel(WorldContext*, const char16_t*) {
    if (ArmyPool != nullptr) ArmyPool_FreeLevel();
    void* block = nullptr;
    uint32_t error = ArenaHooks.Alloc(sizeof(Army) * kArmyPoolCount, &block);
    if (error != 0) return error;
    std::memset(block, 0, sizeof(Army) * kArmyPoolCount);
    ArmyPool = static_cast<Army*>(block);
    return 0;
}

void ArmyPool_FreeLevel() {
    if (ArmyPool != nullptr) ArenaHooks.Free(ArmyPool);
    ArmyPool = nullptr;
}

uint32_t ShotGraphics_Load(const char16_t*) { return 0; }
void ShotGraphics_Free() {}
uint32_t EffectPool_Load(const char16_t*) { return 0; }
void EffectPool_Free() {}
