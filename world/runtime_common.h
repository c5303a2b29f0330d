// What every model runtime shares beyond its class tick: the damaged-model
// smoke step, damage with attribution and statistics, the turning of turret
// nodes, the overlap, collision, reach and line-of-fire tests, the placement
// check and the settling of buildings, and what a moving unit does to a
// model it runs into. The common tick itself is ModelRuntime_TickTree
// (world/model_runtime.h).
//
// Points are (y, x), y first. The tests walk the world's object list (kind-0
// root nodes only), use the band masks first and compare squared distances
// exactly (never a square root); circles that exactly touch overlap, and a
// model whose definition radius (+220) is 0 overlaps nothing. Main thread,
// inside the simulation tick.
#pragma once

#include <cstdint>

#include "data/asset_types.h"

struct Army;
struct ModelRuntime;
struct WorldContext;
struct WorldObject;

// --- the smoke step ---
// Emits smoke from a model below its smoke threshold (definition +592, in
// percent of its maximum health) every +600 (+ a random part below +604)
// ticks, at its kind-3 points in turn.
void ModelRuntime_EmitDamageSmoke(WorldContext* world, ModelRuntime* runtime);

// --- damage with attribution ---
// The faction argument that names no one: a model destroyed by such damage
// is lost to no enemy.
inline constexpr uint32_t kNoAttacker = 8;
// The counters of a destroyed root model: units (or, for a building,
// buildings) lost for its faction and destroyed for `by`. A kill counts for
// `by` only when it names another faction than the victim's and the victim
// belongs to a playing faction (1..7): a faction's own shots and vehicles,
// and shots at the ownerless models of faction 0 (remains, scenery), kill
// no enemy. So over the playing factions the units lost exceed the units
// destroyed by exactly the losses to no enemy.
void ModelRuntime_CountLoss(const ModelRuntime* victim, uint32_t by);
// Damage with a knock-over angle and the victim's loss counters (crushing and
// settling). A standing object (class 0, movement kind 0) that it destroys
// falls over along the angle and counts no loss.
void ModelRuntime_ApplyDamageFromAngle(uint32_t angle, int32_t amount, ModelRuntime* runtime);
// The same with the faction whose vehicle ran the model over, or whose
// building was put down on it, credited with the kill.
void ModelRuntime_ApplyCrushDamage(uint32_t angle, uint32_t crusher, int32_t amount, ModelRuntime* runtime);
// Damage by shots and effects, with the victim's loss and the attacker's kill
// counters (kNoAttacker: a shot of no known faction). A negative amount
// repairs the army's root runtime; what passes its maximum repairs the first
// attached part that is not at full health.
void ModelRuntime_ApplyShotDamage(uint32_t angle, uint32_t attackerFaction, int32_t amount, ModelRuntime* runtime);
// Half (amount >> 1) to the runtime, the rest to the runtime that carries it
// (itself when it is a root).
void ModelRuntime_ApplyShotDamageSplit(uint32_t angle, uint32_t attackerFaction, int32_t amount,
                                       ModelRuntime* runtime);

// --- turret nodes (speeds kept at runtime +20 and +24) ---
// One step of the node's local heading towards `angle` with the turn speed
// and acceleration of the runtime's definition (+16, +28). True while 1024 or
// more remain on either side; false once it has arrived.
bool ModelNode_TurnHeadingTowards(WorldObject* node, ModelRuntime* runtime, uint32_t angle);
// One step of the node's local pitch towards `pitch` clamped to the
// definition's limits (+36, +40) with its raise speed and acceleration (+20,
// +32). The clamped pitch once it is reached, else the remaining difference
// modulo 0x10000.
int32_t ModelNode_TurnPitchTowards(WorldObject* node, ModelRuntime* runtime, int32_t pitch);

// --- tests ---
// Some model's circle overlaps the circle of the definition's radius at (x, y).
bool ModelOccupancy_CircleOverlaps(int32_t y, int32_t x, const ModelDefinition* definition, WorldContext* world);
// The first other model in list order whose circle overlaps the runtime's
// circle moved to (x, y); its own node, its partner and a model partnered
// with it do not count. Band masks: the runtime's node's as they stand.
ModelRuntime* ModelCollision_FindBlocker(int32_t y, int32_t x, ModelRuntime* runtime, WorldContext* world);
// A model of a class other than 0 and 12 overlaps the circle of `radius` at
// (x, y), or a factory's exit point lies within radius + 3072. Flags bit 2:
// only classes whose army class value is 144 count.
bool ModelOverlap_Test(uint32_t flags, int32_t radius, int32_t y, int32_t x, WorldContext* world);
// The same for an existing runtime (its own radius; its node, its partner and
// the model partnered with it excluded; only band masks overlapping its
// node's), or with no runtime for radius + 1 against every object. The
// excluded node never counts.
bool ModelOverlap_TestExcept(const WorldObject* excludedNode, int32_t y, int32_t x, ModelRuntime* runtime,
                             int32_t radius, WorldContext* world);
// The clearance circles (+416) of the runtime and of the building or one of
// its attached runtimes overlap.
bool ModelRuntime_ModelsOverlap(const ModelRuntime* runtime, const ModelRuntime* building);
// A class-13 factory's exit point lies within the runtime's clearance + 3072
// of its root; false for other classes and without an exit point.
bool Factory_ExitReaches(const ModelRuntime* runtime, const ModelRuntime* factory);
// Range and the runtime's radius are both nonzero and its root lies within
// range + radius of (x, y).
bool Army_InReach(int32_t range, int32_t y, int32_t x, const ModelRuntime* runtime);
// True (blocked) when the runtime's weapon cannot hit (x, y, z) from its root.
bool Army_CheckLineOfFire(int32_t z, int32_t y, int32_t x, WorldContext* world, ModelRuntime* runtime);

// The factory's exit point (its root mesh's point of index 1, kind 5) in world
// coordinates; false when the mesh has none.
bool Factory_ExitPoint(const ModelRuntime* factory, int32_t* x, int32_t* y, int32_t* z);

// --- collisions and overlays ---
// A moving unit ran into `other` at (x, y): a class-0 object is crushed and
// falls away from the mover; a gate of the mover's faction is asked to open
// and, once fully open, partnered with the mover.
void RuntimeClass_HandleCollision(ModelRuntime* mover, int32_t y, int32_t x, ModelRuntime* other);
// The definition's +196 in the high 32 bits, the runtime's +108 in the low.
uint64_t ModelRuntime_OverlayFlags(const ModelRuntime* runtime);
// Bits 0, 1, 2: one of the pad's 13 slot words (+120..+168) holds army asset
// id 240, 242 or 244.
uint32_t AircraftPad_HeldKinds(const ModelRuntime* runtime);
