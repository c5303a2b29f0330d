// The three hook tables of the world: ModelClassHookTable (11 slots x 24
// runtime classes), WorldObjectHookTable (4 sets x 3 object kinds) and
// LocomotionTable (5 movement kinds). They keep the game data's layout of
// 32-bit code addresses, are filled before main and never change; every
// call goes through CodeWord_Call.
#pragma once

#include <cstdint>

#include "core/ptr32.h"
#include "data/asset_types.h"
#include "world/world_object.h"
#include "world/world_records.h"

// Groups the hooks by signature: each name list is run through its matching declaring macro, which
// yields one prototype per name. The tables hold bare 32-bit words, so the compiler cannot compare
// a hook's signature with the one its caller uses; the list a name stands in is what fixes it. A
// word is picked by class, object kind or movement kind and then called with that group's
// arguments. The save and load link hooks stand outside the lists, with prototypes written out by
// hand.
struct Army;
struct ModelRuntime;

// Slot s of class c at byte s x 96 + c x 4.
extern uint32_t ModelClassHookTable[kModelClassSlotCount * kRuntimeClassCount];
// Indexed by the definition's word at +632, which comes from a model file, so Locomotion_Call
// compares it with kLocomotionCount before it reads an entry.
extern uint32_t LocomotionTable[kLocomotionCount];

// The slot word for a runtime's class (its current definition's +76).
uint32_t ModelClass_SlotWord(uint32_t slot, const ModelRuntime* runtime);

// Dispatchers.
bool ModelClass_CheckPlacement(Army* army, WorldContext* world);
// Takes the army first and the world second, while the settle hooks in the tick list take the
// world and then a runtime.
void ModelClass_Settle(Army* army, WorldContext* world);
void ModelRuntime_FrameSoundsTree(WorldContext* world, ModelRuntime* runtime);
void WorldObjectList_PutModelsOnGround(WorldContext* world);

// World sounds (definition +124 range, +120 volume).
void World_UpdateLoopingSound(WorldContext* world, const ModelDefinition* definition, const WorldObject* node,
                              uint32_t index);
void World_PlaySoundIndex(WorldContext* world, const ModelDefinition* definition, const WorldObject* node,
                          uint32_t index);
void World_PlayModelSound(WorldContext* world, const ModelDefinition* definition, const WorldObject* node);
// The runtime leads and the world comes last here; the other sound functions start with the world.
void World_PlaySoundAt(ModelRuntime* runtime, uint32_t index, WorldContext* world);
void FactoryClass_PlayDoorSound(WorldContext* world, ModelRuntime* runtime, const ModelDefinition* definition);

// --- the hooks the tables name ---
#define QORVANE_TICK_HOOKS(X)                                                                                      \
    X(ModelClass_TickEmitters) X(GroundUnitClass_Tick) X(TrackedUnitClass_Tick) X(WalkerClass_Tick)                \
    X(ResearchBuildingClass_Tick) X(ModelClass_NoTick) X(TurretClass_Tick) X(TwinTurretClass_Tick)                 \
    X(LauncherClass_Tick) X(AnimatedBuildingClass_Tick) X(RuntimeClass11_Tick) X(SinkingClass_Tick)                \
    X(FactoryClass_Tick) X(ExtractorClass_Tick) X(StoreClass_Tick) X(RuntimeClass17_Tick) X(RuntimeClass18_Tick)   \
    X(RuntimeClass19_Tick) X(InterceptorClass_Tick) X(Aircraft_Tick) X(AircraftPad_Tick) X(GateClass_Tick)         \
    X(ModelClass_NoFrameSounds) X(MovingUnitClass_FrameSounds) X(TurningPartClass_FrameSounds)                     \
    X(ResearchBuildingClass_FrameSounds) X(PoweredBuildingClass_FrameSounds) X(RuntimeClass11_FrameSounds)         \
    X(FactoryClass_FrameSounds) X(AircraftClass_FrameSounds) X(AircraftPadClass_FrameSounds)                       \
    X(ModelClass_SettleNone) X(ModelClass_SettleBuilding)
// Create and destroy hooks share one signature and so one list. They get the definition and the
// runtime but no world.
#define QORVANE_RECORD_HOOKS(X)                                                                                    \
    X(ModelClass_NoCreate) X(TrackedUnitClass_Create) X(WalkerClass_Create) X(LauncherClass_Create)                \
    X(RuntimeClass11_Create) X(SinkingClass_Create) X(FactoryClass_Create) X(ExtractorClass_Create)                \
    X(StoreClass_Create) X(GeneratorClass_Create) X(RuntimeClass17_Create) X(AircraftClass_Create)                 \
    X(AircraftPadClass_Create) X(RuntimeClass23_Create) X(ModelClass_NoDestroy) X(ExtractorClass_Destroy)          \
    X(StoreClass_Destroy) X(GeneratorClass_Destroy) X(AircraftClass_Destroy)
// These are given a runtime, whereas the build checks in the next list are given a definition and
// a place as plain numbers, and so need no runtime.
#define QORVANE_PLACEMENT_HOOKS(X)                                                                                 \
    X(PlacementCheck_NeverBlocked) X(PlacementCheck_Ground) X(PlacementCheck_Building) X(PlacementCheck_Factory)   \
    X(PlacementCheck_Extractor)
// PlacementCheck_Always belongs here despite its prefix: it has the ten arguments of a build
// check, not the two of a placement hook.
#define QORVANE_BUILD_CHECK_HOOKS(X)                                                                               \
    X(PlacementCheck_Always) X(BuildCheck_Ground) X(BuildCheck_Building) X(BuildCheck_Factory) X(BuildCheck_Extractor)
#define QORVANE_PATH_HOOKS(X)                                                                                      \
    X(PathRings_MarkArmyHook) X(PathRings_UnmarkArmyHook) X(PathRings_MarkStaticHook)                              \
    X(PathRings_UnmarkStaticHook) X(PathRings_NoMarkHook) X(PathRings_NoUnmarkHook)
// Four of these take a height from the field grid; Locomotion_Legs sets x and y and leaves the
// height to the walker's legs. With an offset of 10, a queried height of 200 and a mesh word
// (+220) of 30, Locomotion_SurfaceWithBase gives z 240, while Locomotion_Terrain, which leaves the
// mesh out, gives 210.
#define QORVANE_LOCOMOTION_HOOKS(X)                                                                                \
    X(Locomotion_SurfaceWithBase) X(Locomotion_SurfaceAlt) X(Locomotion_SlopeTilted) X(Locomotion_Legs)            \
    X(Locomotion_Terrain)
// Twelve names, as many as WorldObjectHookTable has entries: tick, light, reveal and sound, each
// for army, shot and effect objects.
#define QORVANE_OBJECT_HOOKS(X)                                                                                    \
    X(ArmyObject_Tick) X(Shot_Tick) X(Effect_Tick) X(ArmyObject_UpdateLight) X(Shot_UpdateLight)                   \
    X(Effect_UpdateLight) X(ArmyObject_RevealVision) X(Shot_RevealNone) X(Effect_RevealNone)                       \
    X(ArmyObject_FrameSounds) X(Shot_PlaySound) X(Effect_FrameNone)

#define QORVANE_DECLARE_TICK_HOOK(Name) void Name(WorldContext* world, ModelRuntime* runtime);
#define QORVANE_DECLARE_RECORD_HOOK(Name) void Name(ModelDefinition* definition, ModelRuntime* runtime);
#define QORVANE_DECLARE_PLACEMENT_HOOK(Name) bool Name(WorldContext* world, ModelRuntime* runtime);
// The place is passed as y and then x, next to other int32_t arguments, so a swapped pair still
// compiles.
#define QORVANE_DECLARE_BUILD_CHECK_HOOK(Name)                                                                     \
    bool Name(uint32_t flags, int32_t extraRadius, uint32_t buildAngle, int32_t probe, int32_t y, int32_t x,       \
              ModelDefinition* definition, uint32_t faction, WorldContext* world, int32_t* outDistance);
#define QORVANE_DECLARE_PATH_HOOK(Name) void Name(WorldContext* world, ModelRuntime* runtime);
// Here too y comes before x, although the callbacks store x in matrix word 9 and y in word 10.
#define QORVANE_DECLARE_LOCOMOTION_HOOK(Name)                                                                      \
    bool Name(int32_t heightOffset, int32_t y, int32_t x, WorldObject* node, WorldContext* world);
// Takes the plain object instead of a runtime, because shots and effects go through these hooks as
// well as army nodes.
#define QORVANE_DECLARE_OBJECT_HOOK(Name) void Name(WorldContext* world, WorldObject* object);

// Each list calls the macro it is handed once per name: X(TurretClass_Tick) becomes void
// TurretClass_Tick(WorldContext* world, ModelRuntime* runtime); so adding a name to a list is
// enough to declare a new hook.
QORVANE_TICK_HOOKS(QORVANE_DECLARE_TICK_HOOK)
QORVANE_RECORD_HOOKS(QORVANE_DECLARE_RECORD_HOOK)
QORVANE_PLACEMENT_HOOKS(QORVANE_DECLARE_PLACEMENT_HOOK)
QORVANE_BUILD_CHECK_HOOKS(QORVANE_DECLARE_BUILD_CHECK_HOOK)
QORVANE_PATH_HOOKS(QORVANE_DECLARE_PATH_HOOK)
QORVANE_LOCOMOTION_HOOKS(QORVANE_DECLARE_LOCOMOTION_HOOK)
QORVANE_OBJECT_HOOKS(QORVANE_DECLARE_OBJECT_HOOK)

void ModelClass_NoSaveLinks(ModelRuntime* runtime, uint32_t definitionId);
// The save side is handed the definition as a number, the load side as a pointer, so the two
// directions cannot share one signature.
void FactoryClass_SaveLinks(ModelRuntime* runtime, uint32_t definitionId);
void AircraftClass_SaveLinks(ModelRuntime* runtime, uint32_t definitionId);
void ModelClass_NoLoadLinks(ModelRuntime* runtime, ModelDefinition* definition);
void FactoryClass_LoadLinks(ModelRuntime* runtime, ModelDefinition* definition);
void AircraftClass_LoadLinks(ModelRuntime* runtime, ModelDefinition* definition);
