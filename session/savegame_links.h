// How a savegame stores the links of the live records: every address into a
// pool becomes the record's byte offset from the pool's base plus 1 (0 stays
// 0, meaning none), definitions and army assets become their ids, the light
// link of a world object its byte offset in the light table plus 1, and the
// word at offset 60 of the first shot, effect and light record is stored
// bitwise inverted.
//
// The Prepare converters turn the live records into that form in place; the
// savegame writer copies each block before it converts it and copies the copy
// back after the write, so a save leaves every block as it was. Their loading
// counterparts turn a read pool back into addresses.
#pragma once

#include <cstdint>

struct LevelImage;
struct WorldContext;

// Armies in use (world-object word +4 nonzero): +0 runtime, +4 world object,
// +28 and +152 armies as offsets; unused records zeroed.
void Savegame_PrepareArmies();
// Shot slots in use (+16 nonzero): +0 the definition's id, +16 world object,
// +20 runtime and +40 army as offsets; the first slot's word 60 inverted.
void Savegame_PrepareShots();
// Effect slots in use (+4 nonzero): +0 the definition's id, +4 world object
// offset, +28 the owner by its kind (+36): 1 runtime offset, 3 army offset,
// 2 the crater word's shot id and material (below); the first slot's word 60
// inverted.
void Savegame_PrepareEffects();
// World objects in use (flag 0x40000000): list, parent and child links as
// offsets, the world 0, the light link as a light-table offset, the mesh as
// its id (mesh word +184), and by kind the owner (+72) as a runtime, shot or
// effect offset with the texture and palette words (+48, +52) cleared (a
// model node keeps its army's faction in +52); unused records zeroed; the
// last record's word +252 holds the list head as an offset.
void Savegame_PrepareWorldObjects(WorldContext* world);
// The factions' production queues and ready lists as army asset ids (asset
// word +8), the control groups' armies as offsets.
void Savegame_PrepareFactions();
// Refreshes the local faction's settings block of `level` (the level record
// or a copy of it) from the game view's camera: dwords 0..2 the eye, dword 3
// the focal length, dword 4 the yaw (low half) and pitch (high half); left
// as it is while the camera slots of SessionHooks are empty.
void Savegame_StoreCamera(LevelImage* level, WorldContext* world);

