// Stand-ins of the world services the level build, the level script and the
// simulation tick call, until shots, effects, factions and technology are
// built. Diplomacy_SetRelation acts (see there).
#pragma once
#include <cstdint>

struct WorldContext;
// e's level towards f and f's towards e are set; a level above 3 makes each
// the other's ally, else both leave the other's allies; both relation ticks
// := the tick number. (No announcement, no merge, no panel yet.)
void Diplomacy_SetRelation(uint32_t announceOther, uint32_t announceThis, uint32_t levelOther, uint32_t levelThis,
                           uint32_t e, uint32_t f);
// True when faction a is not in faction b's allies (as the diplomacy step
// will answer); false when either lies outside 0..7.
bool Diplomacy_IsHostile(uint32_t a, uint32_t b);
// Shot graphics and the effect pool: nothing loads yet (0).
uint32_t ShotGraphics_Load(const char16_t* path);
void ShotGraphics_Free();
uint32_t EffectPool_Load(const char16_t* path);
void EffectPool_Free();
// The per-level technology values: none yet (0).
uint32_t TechTree_ComputeLevels();
// Tick sub-step 0: no energy budget and no technology exchange yet.
void FactionEnergy_Update();
void Diplomacy_ExchangeAlliedTechs();
