// World objects: the 256-byte node records of everything in the game world
// (model nodes, shots, effects), their pool and list, the world context that
// holds them, the hook table the walks dispatch through, and the operations
// on a model's node tree (transforms, radius, band masks, tints).
//
// Both records are arena records that savegames and the in-game page keep
// as raw bytes, so their offsets are fixed; links are 32-bit addresses.
// Their layouts are in world/world_records.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fixedmath.h"
#include "world/world_records.h"

struct FieldGridHeader;

// The game speed (1..5): every per-tick countdown moves by it.
extern int32_t TickStep;

// The session's pool: base, and base - 1 against which saved and commanded
// references are byte offsets (0 = none).
extern WorldObject* WorldObjectPoolBase;
extern uint8_t* WorldObjectPoolOrigin;

// --- pool and list ---
void World_SetObjectPool(uint32_t count, WorldObject* pool, WorldContext* world);
// Stores the sound table and its count and zero-fills count x 8 bytes of it.
void World_SetLinkTable(uint32_t count, void* table, WorldContext* world);
// The first free record in pool order, flags 0x40000000; null when full.
WorldObject* WorldObject_Allocate(WorldContext* world);
void WorldObject_LinkIntoList(WorldObject* object);
// Takes a linked object out of the list; in every case clears its flags.
void WorldObject_Unlink(WorldObject* object);
// Calls function(argument, object) for every object of the list, head first.
// The function may unlink (and free) any object, link new ones at the head,
// or walk the list again: objects unlinked before their turn are skipped.
void WorldObjectList_ForEach(void* argument, void (*function)(void*, WorldObject*), WorldContext* world);

// List callbacks of the teardown and of the destruction of an army or a runtime.
struct Army;
struct ModelRuntime;
void WorldObject_Remove(WorldContext* world, WorldObject* object);
void WorldObject_ForgetArmy(Army* army, WorldObject* object);
void WorldObject_ForgetRuntime(ModelRuntime* runtime, WorldObject* object);

// --- the hook table: twelve 32-bit code addresses, index = set x 3 + kind ---
using WorldObjectHook = void (*)(WorldContext* world, WorldObject* object);
enum WorldObjectHookSet : uint32_t { kHookTick = 0, kHookUpdateLight = 1, kHookRevealVision = 2, kHookFrameSounds = 3 };
inline constexpr uint32_t kWorldObjectHookCount = 12;
extern uint32_t WorldObjectHookTable[kWorldObjectHookCount];
// Calls hook set `set` for the object's kind.
void WorldObject_CallHook(uint32_t set, WorldContext* world, WorldObject* object);
// Walks the list calling hook set `set` for every object.
void WorldObjectList_CallHooks(uint32_t set, WorldContext* world);

// The kind-0 hooks.
void ArmyObject_Tick(WorldContext* world, WorldObject* object);
void ArmyObject_UpdateLight(WorldContext* world, WorldObject* object);
void ArmyObject_RevealVision(WorldContext* world, WorldObject* object);
void ArmyObject_FrameSounds(WorldContext* world, WorldObject* object);
void ArmyObject_RefreshLight(WorldContext* world, WorldObject* object);

// --- node trees ---
void ModelNode_ComposeSubtree(WorldObject* node);
void ModelNode_UpdateTransforms(WorldObject* node);
void ModelNode_UpdateRadius(WorldObject* node);
void ModelNode_UpdateBandMasks(int32_t radius, WorldObject* node);
void ModelNode_LocalToWorld(FixedVector* out, const void* entry, const WorldObject* node);
uint32_t ModelNode_DirectionToLocalAngles(const WorldObject* node, uint32_t angle1, uint32_t angle2);

// --- tints ---
// 256 x 256 bytes, 64 KiB aligned: [i][j] = j limited to i - 21 .. i + 21, the
// step by which a tint fades towards its target (ModelNode_FadeTint); null
// until StepClampTable_Init has built it (0, or the arena's error).
extern uint8_t* StepClampTable;
uint32_t StepClampTable_Init();
uint32_t ModelTint_ColourForState(const WorldObject* object);
void ModelTint_ApplyForState(WorldObject* object);
void ModelNode_FadeTint(WorldObject* object);
void ModelNode_SetTintTree(uint32_t tint, WorldObject* node);
