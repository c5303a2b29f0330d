// The class ticks of turrets (classes 7 and 8), walkers (class 3) and
// interceptors (class 20), the emitter step every ticking model runs, and the
// weapon operations the class ticks share: aim-point prediction, shots from
// a node's muzzle points, the aircraft's weapon release, recoil, and the
// effects of a destroyed model. The Tick hooks themselves are declared with
// the hook tables (world/hook_tables.h).
//
// Main thread, inside the simulation tick. Integer arithmetic only; random
// numbers come from RandomHook_Next, so every peer draws the same ones.
#pragma once

#include <cstdint>

#include "core/fixedmath.h"
#include "data/asset_types.h"

struct Army;
struct EffectSlot;
struct ModelRuntime;
struct ShotSlot;
struct WorldContext;
struct WorldObject;

// Where the class ticks and weapon operations send the shots and effects
// they release: Shot_Create and Effect_Create. Tests put recorders in.
struct UnitClassOutputTable {
    ShotSlot* (*ShotCreate)(ModelRuntime* target, Army* owner, int32_t z, int32_t y, int32_t x, int32_t fromZ,
                            int32_t fromY, int32_t fromX, ShotDefinition* definition, WorldContext* world);
    EffectSlot* (*EffectCreate)(uint32_t ownerKind, uint32_t owner, uint32_t angle20, uint32_t angle16,
                                uint32_t angle12, int32_t z, int32_t y, int32_t x, EffectDefinition* definition,
                                WorldContext* world);
};
extern UnitClassOutputTable UnitClassOutputs;

// Mesh attachment kinds read here.
enum AttachmentPointKind : uint32_t {
    kPointMuzzle = 2,
    kPointDestruction = 3,  // destruction and smoke points
    kPointEmitter = 6,
};

// The point the army's weapon should aim at from (x, y, z): its visible
// target's aim point, led by the target's speed when it moves, or its target
// position. A target out of the faction's sight is dropped. False: no point.
bool Weapon_PredictAimPoint(int32_t x, int32_t y, int32_t z, const ShotDefinition* shot, Army* army,
                            FixedVector* out);
// One shot from each muzzle point of the node, each aimed at (x, y, z)
// shifted by that muzzle's horizontal offset from the node (parallel fire),
// owned by the node's army.
void Weapon_FireFromMuzzles(ModelRuntime* target, int32_t z, int32_t y, int32_t x, ShotDefinition* shot,
                            WorldObject* node, ModelDefinition* nodeDefinition, WorldContext* world);
// One shot from the node's muzzle point `index`, aimed at (x, y, z) itself;
// 1 when the node has no such point (nothing fired), else 0.
uint32_t Weapon_FireFromMuzzle(ModelRuntime* target, int32_t z, int32_t y, int32_t x, uint32_t index,
                               ShotDefinition* shot, WorldObject* node, ModelDefinition* nodeDefinition,
                               WorldContext* world);
// An aircraft's weapon release: aims at the best-scoring hostile model within
// 4096 units (beyond its radius) of (x, y), else at the given point, and
// fires from every muzzle point `index` of the node. The aircraft army's
// weapon range (+76) is the same afterwards.
void Weapon_FireAtBestTarget(ModelRuntime* target, int32_t z, int32_t y, int32_t x, uint32_t index,
                             ShotDefinition* shot, WorldObject* node, ModelDefinition* nodeDefinition,
                             WorldContext* world);
// Gives the army its rocking after a shot when both words are nonzero.
void Weapon_SetRecoilTilt(uint32_t heading, int32_t step, int32_t ticks, Army* army);

// The destruction effects of a dead runtime at its destruction points.
void ModelRuntime_SpawnDeathEffects(WorldContext* world, ModelRuntime* runtime);

// The class-20 search: one object of the world list for the interceptor.
void Interceptor_InspectObject(ModelRuntime* runtime, WorldObject* object);
// The last runtime of class 10 in a depth-first walk of the attachment tree
// (the runtime itself included, ten levels at most); null when none.
ModelRuntime* ModelTree_FindClass10Part(ModelRuntime* runtime);

// The army's class-0 damage (+256) is 0: it has no weapon.
bool Army_IsUnarmed(const Army* army);
// The army's class-0 damage is not negative: it does not repair.
bool Army_IsNotRepairer(const Army* army);

// Moves the node's local offset by `distance` along its own direction; a
// zero offset stays.
void Node_SlideAlongOffset(WorldObject* node, int32_t distance);

// --- the walker (class 3) ---
// Both feet on the ground to either side of the root node, square to its
// heading, at rest.
void Walker_PlaceFeetUnder(WorldContext* world, ModelRuntime* runtime);
// Places the foot, leg and body nodes from the feet's step state.
void Walker_PoseLegs(WorldContext* world, ModelRuntime* runtime);
// Starts a turn step: the second half of a pending turn in place, or a
// straightening step, with the foot that is due.
void Walker_TurnStep(WorldContext* world, ModelRuntime* runtime);

// Logs once per definition that a node or point the class tick needs is
// missing (its step is skipped).
void UnitClass_NoteMissing(const ModelDefinition* definition, const char* what);
