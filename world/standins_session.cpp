// Stand-ins of the world services of the level build and the tick.
#include "world/standins_session.h"

#include <cstring>

#include "world/faction.h"

void Diplomacy_SetRelation(uint32_t, uint32_t, uint32_t levelOther, uint32_t levelThis, uint32_t e, uint32_t f) {
    e &= 7;
    f &= 7;
    FactionRecord& other = Factions.records[e];
    FactionRecord& self = Factions.records[f];
    other.relations = (other.relations & ~(15u << (4 * f))) | ((levelOther & 15) << (4 * f));
    self.relations = (self.relations & ~(15u << (4 * e))) | ((levelThis & 15) << (4 * e));
    uint32_t now = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(&Factions) + 0x3A00)[3];
    if (levelThis > 3) {
        other.allies |= 1u << f;
        self.allies |= 1u << e;
    } else {
        other.allies &= ~(1u << f);
        self.allies &= ~(1u << e);
    }
    other.relationTicks[f] = now;
    self.relationTicks[e] = now;
}

bool Diplomacy_IsHostile(uint32_t a, uint32_t b) {
    if (a > 7 || b > 7) return false;
    return (Factions.records[b].allies & (1u << a)) == 0;
}

uint32_t ShotGraphics_Load(const char16_t*) { return 0; }
void ShotGraphics_Free() {}
uint32_t EffectPool_Load(const char16_t*) { return 0; }
void EffectPool_Free() {}
uint32_t TechTree_ComputeLevels() { return 0; }
void FactionEnergy_Update() {}
void Diplomacy_ExchangeAlliedTechs() {}
