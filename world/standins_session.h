// Stand-ins of the world services the level build, the level script and the
// simulation tick call, until the armies, shots and effects are built. The
// army pool acts (see it).
#pragma once
#include <cstdint>

struct WorldContext;
struct Army;

// The level's army pool (null while no level is loaded).
extern Army* ArmyPool;

// The army pool of a level: 1,024 zeroed 288-byte records from the arena
// (0 or the arena's error); the textures are not loaded yet.
uint32_t ArmyPool_LoadLevel(WorldContext* world, const char16_t* texturePath);
void ArmyPool_FreeLevel();
// Shot graphics and the effect pool: nothing loads yet (0).
uint32_t ShotGraphics_Load(const char16_t* path);
void ShotGraphics_Free();
uint32_t EffectPool_Load(const char16_t* path);
void EffectPool_Free();
