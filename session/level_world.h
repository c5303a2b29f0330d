// What the level script and the mission goals read and change of the world:
// the faction table with its trailer, the world-object list, the field grid
// and the game speed. Each reads the running session's world; without one
// the answers are those of an empty world.
#pragma once

#include <cstdint>

// The faction table trailer's play states, one byte per faction.
uint8_t* LevelWorld_PlayStates();
// Faction b's relation level towards faction a (0..15).
uint32_t LevelWorld_RelationLevel(uint32_t a, uint32_t b);
// The signed 32-bit word at `offset` of faction f's record.
int32_t LevelWorld_FactionWord(uint32_t f, uint32_t offset);
// The faction's colour offset (record +56).
uint32_t LevelWorld_FactionColour(uint32_t f);
// Class-0 world objects whose army belongs to a faction of `mask` and,
// unless `anyAsset`, has army asset `asset`.
uint32_t LevelWorld_CountObjects(uint32_t mask, uint32_t asset, bool anyAsset);
// Faction f owns an object whose runtime class settles as a building.
bool LevelWorld_FactionHasBuilding(uint32_t f);
// Some object of any faction has runtime class `cls` (0..23).
bool LevelWorld_AnyObjectOfClass(uint32_t cls);
// Runtime class `cls` (0..23) settles as a building.
bool LevelWorld_ClassSettlesAsBuilding(uint32_t cls);
// Cells player `player` has ever seen; *cells := all cells of the field.
uint64_t LevelWorld_SeenCells(uint32_t player, uint64_t* cells);
// The game speed (1..5).
uint32_t LevelWorld_TickStep();
// The local player's faction.
uint32_t LevelWorld_LocalFaction();
// Deactivates every class-0 object of faction f and empties its ready list
// and production queue (the faction is out, the game goes on).
void LevelWorld_RetireFaction(uint32_t f);
// Sets bit 3 of the four in-game root words that show the local player is out.
void LevelWorld_MarkLocalEliminated();
// Fills the factions' session slots (world/faction.h): the running world, the
// game flags, the level record, the technology file, the statistics history
// and the session player list.
void LevelWorld_InstallFactionServices();
