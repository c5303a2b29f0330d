// Diplomacy between the factions 1..7: relation levels and their ladder of
// offers, the merge of two united factions, the technology exchange of close
// allies, the computer factions' answers and the reaction to hits.
#pragma once

#include <cstdint>

struct ModelRuntime;

// Faction b's level towards a (0..15); 0 for a faction outside 0..7.
uint32_t Diplomacy_Level(uint32_t a, uint32_t b);
// True when a is not among b's allies; never for a faction outside 0..7.
bool Diplomacy_IsHostile(uint32_t a, uint32_t b);
// The factions in play that are f or whose level towards f is at least 4.
uint32_t Diplomacy_AlliesInPlay(uint32_t f);
bool Diplomacy_TriggersAllow(uint32_t keyFaction, uint32_t set);
bool Diplomacy_ComputerRefuses(uint32_t other, uint32_t computer);
void Diplomacy_SetRelation(uint32_t announceOther, uint32_t announceThis, uint32_t levelOther, uint32_t levelThis,
                           uint32_t e, uint32_t f);
void Diplomacy_ExchangeAlliedTechs();
void Diplomacy_ComputerFactionsReact(uint32_t faction);
// `shot` is the shot's 64-byte slot (definition at 0, owning army at 40).
void Diplomacy_ReactToHit(ModelRuntime* hit, const void* shot);

// In-game commands (player, a word not read, other faction b, acting faction c).
void DiplomacyCommand_AdvanceRelation(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void DiplomacyCommand_BreakRelation(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
