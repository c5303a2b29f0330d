// The world's records as the layers below and beside it read them: the
// 256-byte world-object node, the shared part of the world record, the
// 288-byte army and the 512-byte model runtime with their flag words and pool
// sizes, and the slots of the model classes' hook table with the function
// types they hold. All are arena records that savegames and the in-game page
// keep as raw bytes, so their offsets are fixed; links are 32-bit addresses.
//
// Slot header: shapes only (records, enums, constants, hook types and their
// inline accessors), nothing of the world's code or data. The terrain's path
// grid, search and reservations walk these records and reach the world's
// functions only through their slots (terrain/path_world_slots.h); the code
// that makes and changes the records is the world's (world_object.h,
// army.h, model_runtime.h, hook_tables.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "data/asset_types.h"

// --- world objects and the world record ---

struct WorldObject {
    uint32_t prev;      // previous object in the list (0 = first)
    uint32_t next;      // next object in the list (0 = last)
    uint32_t world;     // owning WorldContext
    int32_t roll, pitch, heading;              // world orientation (kind 0)
    int32_t localOffset[3];                    // position in the parent's frame
    int32_t localRoll, localPitch, localHeading;  // orientation in the parent's frame
    uint32_t palette;   // 48
    uint32_t texture;   // 52
    uint32_t word56, word60;
    uint32_t mesh;      // 64: the node's mesh (model data)
    int32_t word68;     // -1 at creation
    uint32_t owner;     // 72: kind 0 runtime, kind 1 shot slot, kind 2 effect slot
    uint32_t flags;     // 76: WorldObjectFlags
    uint32_t textureFrame;  // 80
    int32_t radius;     // 84: bounding radius of the subtree
    uint32_t tint;      // 88: alpha << 24 | grey x 0x010101
    uint32_t word92, word96;
    uint32_t scrollTexture;     // 100
    int32_t scrollOffsets[2];   // 104, 108
    FixedMatrix matrix;         // 112; translation x 148, y 152, z 156
    uint32_t word160;
    uint32_t kind;              // 164: 0 model node, 1 shot, 2 effect
    uint32_t scrollTexture2;    // 168
    int32_t scrollOffsets2[2];  // 172, 176
    uint32_t bandX;             // 180
    uint32_t bandY;             // 184
    uint32_t word188;
    uint32_t word192;
    uint32_t parent;            // 196 (0 = root)
    uint32_t childCount;        // 200: 0..6
    uint32_t children[6];       // 204
    uint32_t tail[7];           // 228..255
};
static_assert(sizeof(WorldObject) == 256);
static_assert(offsetof(WorldObject, world) == 8);
static_assert(offsetof(WorldObject, roll) == 12 && offsetof(WorldObject, heading) == 20);
static_assert(offsetof(WorldObject, localOffset) == 24);
static_assert(offsetof(WorldObject, localRoll) == 36 && offsetof(WorldObject, localHeading) == 44);
static_assert(offsetof(WorldObject, palette) == 48 && offsetof(WorldObject, texture) == 52);
static_assert(offsetof(WorldObject, mesh) == 64 && offsetof(WorldObject, word68) == 68);
static_assert(offsetof(WorldObject, owner) == 72 && offsetof(WorldObject, flags) == 76);
static_assert(offsetof(WorldObject, textureFrame) == 80 && offsetof(WorldObject, radius) == 84);
static_assert(offsetof(WorldObject, tint) == 88 && offsetof(WorldObject, word92) == 92);
static_assert(offsetof(WorldObject, scrollTexture) == 100 && offsetof(WorldObject, scrollOffsets) == 104);
static_assert(offsetof(WorldObject, matrix) == 112 && sizeof(FixedMatrix) == 48);
static_assert(offsetof(WorldObject, kind) == 164 && offsetof(WorldObject, scrollTexture2) == 168);
static_assert(offsetof(WorldObject, scrollOffsets2) == 172);
static_assert(offsetof(WorldObject, bandX) == 180 && offsetof(WorldObject, bandY) == 184);
static_assert(offsetof(WorldObject, word188) == 188);
static_assert(offsetof(WorldObject, parent) == 196 && offsetof(WorldObject, childCount) == 200);
static_assert(offsetof(WorldObject, children) == 204);

// Asks the cache for the record's bytes [from, to) ahead of their use (a
// hint only: it changes no state). The walks over many records far apart in
// the pool fetch the next ones while they look at the current one.
inline void WorldObject_Prefetch(const WorldObject* object, size_t from = 0, size_t to = sizeof(WorldObject)) {
    const char* bytes = reinterpret_cast<const char*>(object);
    for (size_t at = from & ~size_t{63}; at < to; at += 64) __builtin_prefetch(bytes + at);
}

enum WorldObjectFlags : uint32_t {
    kObjectMatrixChanged = 0x1,
    kObjectDrawn = 0x2,  // the renderer's
    kObjectTintBright = 0x4,
    kObjectTintMarked = 0x8,
    kObjectTintLight = 0x10,
    kObjectFactionOwned = 0x20,
    kObjectScroll = 0x80,
    kObjectDefinitionFlag40Clear = 0x100,
    kObjectDefinitionFlag20 = 0x200,
    kObjectScroll2 = 0x400,
    kObjectTintAlphaZero = 0x1000,
    kObjectNoRayHits = 0x2000,
    kObjectInUse = 0x40000000,
    kObjectLinked = 0x80000000,
};

enum WorldObjectKind : uint32_t { kObjectModelNode = 0, kObjectShot = 1, kObjectEffect = 2 };

inline constexpr uint32_t kWorldObjectPoolCount = 16384;
inline constexpr uint32_t kWorldObjectMenuPoolCount = 256;
inline constexpr uint32_t kWorldSoundCount = 256;

// The part of the world record that the world objects, the terrain, the
// session and the renderer share (it lives inside the in-game page root, so
// its offsets are that layout's). Only the words named here are known; the
// record's full size is not, so the room after the last one is kept.
struct WorldContext {
    uint32_t head[19];
    uint32_t optionWord;      // 76: the view's option word
    uint32_t viewFaction;     // 80: the local player's faction, 0..7
    uint32_t fieldGrid;       // 84: the attached field grid (0 = none)
    uint32_t objectPool;      // 88: base of the world-object pool
    uint32_t words92[20];
    uint32_t objectCount;     // 172: records in the pool
    uint32_t words176[2];
    uint32_t secondLight[2];  // 184: azimuth, 188: elevation
    uint32_t soundTable;      // 192: 8-byte references to looping-sound rows
    uint32_t soundCount;      // 196
    uint32_t words200[4];
    uint32_t objects;         // 216: head of the object list (0 = empty)
    uint32_t localPlayer;     // 220: local player number
    uint32_t words224[16];
    uint32_t lightColours[8];  // 288: light, ambient, -, light tag, others for the renderer
    uint32_t words320[14];
    uint32_t lightDirection[2];  // 376: azimuth, 380: elevation
    uint32_t rest[32];
};
static_assert(sizeof(WorldContext) == 512);
static_assert(offsetof(WorldContext, optionWord) == 76 && offsetof(WorldContext, viewFaction) == 80);
static_assert(offsetof(WorldContext, fieldGrid) == 84 && offsetof(WorldContext, objectPool) == 88);
static_assert(offsetof(WorldContext, objectCount) == 172 && offsetof(WorldContext, secondLight) == 184);
static_assert(offsetof(WorldContext, soundTable) == 192 && offsetof(WorldContext, soundCount) == 196);
static_assert(offsetof(WorldContext, objects) == 216 && offsetof(WorldContext, localPlayer) == 220);
static_assert(offsetof(WorldContext, lightColours) == 288 && offsetof(WorldContext, lightDirection) == 376);

// --- armies ---

struct Army {
    uint32_t runtime;    // 0: the army's ModelRuntime (0 while none)
    uint32_t node;       // 4: root WorldObject of its model; 0 = slot free
    uint32_t assetWord;  // 8: copy of the army asset's word at 16
    uint32_t faction;    // 12: 0..7
    uint32_t words16[2];
    uint32_t flags;      // 24: ArmyFlags
    uint32_t target;     // 28: target Army
    int32_t targetPoint[3];  // 32: x, y, z
    uint32_t mode;       // 44: ArmyMode
    int32_t gen;         // 48: mode timer
    uint32_t tiltAxis;   // 52
    int32_t tiltCountdown;  // 56
    int32_t tiltStep;    // 60
    uint32_t word64;
    uint32_t partMaxima[3];  // 68 vision radius, 72 height, 76 weapon range
    uint32_t visibleMask;    // 80: bit 2p+1 visible to player p's faction
    uint32_t drawState;      // 84
    int32_t stepPoint[2];    // 88: x, y
    int32_t formationOffset[2];  // 96
    uint32_t words104[2];
    int32_t requestPos[2];   // 112
    int32_t goal[2];         // 120
    uint32_t gatherWeight;   // 128
    uint32_t alertWeight;    // 132
    uint32_t attackWeight;   // 136
    uint32_t ai;             // 140
    uint32_t partMaximum4;   // 144: the largest marking radius of the parts
    uint32_t word148;
    uint32_t assigned;       // 152: the Army given as target by an order
    uint32_t classValue;     // 156
    uint32_t asset;          // 160: army asset id
    uint32_t pathCountdown;  // 164
    uint32_t waypointCount;  // 168
    uint32_t words172[3];
    int32_t destination[2];  // 184
    int32_t waypoints[8][2];  // 192
    int32_t classDamage[8];  // 256
};
static_assert(sizeof(Army) == 288);
static_assert(offsetof(Army, faction) == 12 && offsetof(Army, flags) == 24 && offsetof(Army, target) == 28);
static_assert(offsetof(Army, targetPoint) == 32 && offsetof(Army, mode) == 44 && offsetof(Army, gen) == 48);
static_assert(offsetof(Army, tiltAxis) == 52 && offsetof(Army, tiltStep) == 60 && offsetof(Army, word64) == 64);
static_assert(offsetof(Army, partMaxima) == 68 && offsetof(Army, visibleMask) == 80);
static_assert(offsetof(Army, drawState) == 84 && offsetof(Army, stepPoint) == 88);
static_assert(offsetof(Army, formationOffset) == 96 && offsetof(Army, requestPos) == 112);
static_assert(offsetof(Army, goal) == 120 && offsetof(Army, gatherWeight) == 128);
static_assert(offsetof(Army, attackWeight) == 136 && offsetof(Army, ai) == 140);
static_assert(offsetof(Army, partMaximum4) == 144 && offsetof(Army, assigned) == 152);
static_assert(offsetof(Army, classValue) == 156 && offsetof(Army, asset) == 160);
static_assert(offsetof(Army, pathCountdown) == 164 && offsetof(Army, waypointCount) == 168);
static_assert(offsetof(Army, destination) == 184 && offsetof(Army, waypoints) == 192);
static_assert(offsetof(Army, classDamage) == 256);
static_assert(offsetof(Army, runtime) == 0 && offsetof(Army, node) == 4 && offsetof(Army, assetWord) == 8);
static_assert(offsetof(Army, tiltCountdown) == 56 && offsetof(Army, alertWeight) == 132);
static_assert(offsetof(Army, word148) == 148);

// flags (+24).
enum ArmyFlags : uint32_t {
    kArmyMoving = 0x001,        // stepPoint is valid
    kArmyOrderLock = 0x002,     // move orders are queued as waypoints
    kArmyWaypoints = 0x008,     // waypoints queued
    kArmyReplan = 0x010,        // the next step asks the path search
    kArmyChase = 0x020,         // the move serves an attack
    kArmyWaypointMove = 0x040,
    kArmyStepMove = 0x080,      // step move towards the goal
    kArmyKeepGoal = 0x200,      // ending a chase keeps destination and goal
    kArmyGoalFollows = 0x400,   // the goal follows Army_SetMoveTarget
};

// mode (+44).
enum ArmyMode : uint32_t {
    kArmyModeTarget = 0x001,     // target army
    kArmyModePosition = 0x002,   // target position
    kArmyModeChanged = 0x004,    // target dropped or changed recently (until gen runs out)
    kArmyModeHold = 0x008,       // changes how a chase ends
    kArmyModeUnitOrder = 0x010,  // set with bit 2 by the order that gives a unit as target
    kArmyModeBit10 = 0x400,      // cleared by Army_QueueWaypoint
};

inline constexpr uint32_t kArmyPoolCount = 1024;
inline constexpr uint32_t kArmyPoolBytes = kArmyPoolCount * sizeof(Army);
static_assert(kArmyPoolBytes == 0x48000);
inline constexpr uint32_t kArmyWaypointCount = 8;
inline constexpr uint32_t kArmyFactionCount = 8;

// The armies a player's selection block holds (PlayerSelectionBlock, world/selection.h).
inline constexpr uint32_t kSelectionSlots = 32;

// --- model runtimes ---

struct AttachmentEntry {
    uint32_t child;  // attached child ModelRuntime (0 = slot free)
    uint32_t point;  // the mesh attachment entry the point came from
    uint32_t node;   // the parent node that carries the point
    uint32_t slot;   // child slot of that node, 0..5
    int32_t localRoll, localPitch, localHeading;  // given to the child's root node
    uint32_t unused;
};
static_assert(sizeof(AttachmentEntry) == 32);
static_assert(offsetof(AttachmentEntry, node) == 8 && offsetof(AttachmentEntry, localRoll) == 16);
static_assert(offsetof(AttachmentEntry, localHeading) == 24);

struct ModelRuntime {
    uint32_t definition;       // 0: the ModelDefinition
    uint32_t root;             // 4: root WorldObject; 0 = record free
    uint32_t army;             // 8: the owning Army
    uint32_t attachmentCount;  // 12: entries in use, 0..6
    int32_t classState16[8];   // 16..47
    uint32_t words48[2];
    uint32_t destroyed;        // 56: itself once destroyed by damage
    int32_t health;            // 60
    int32_t effectCountdowns[8];  // 64
    int32_t classState96[33];  // 96..227
    uint32_t word228, word232;  // both 1 at creation
    uint32_t state;            // 236: RuntimeStateFlags
    uint32_t partner;          // 240
    uint32_t energyUse;        // 244
    int32_t regenTimer;        // 248
    int32_t slowTimer;         // 252
    uint32_t researchTech;     // 256
    uint32_t researchDuration;  // 260
    uint32_t researchProgress;  // 264
    uint32_t researchEnergy;   // 268
    uint32_t researchCost;     // 272
    int32_t smokeCountdown;    // 276
    int32_t smokePoint;        // 280
    uint32_t words284[9];
    AttachmentEntry attachments[6];  // 320
};
static_assert(sizeof(ModelRuntime) == 512);
static_assert(offsetof(ModelRuntime, attachmentCount) == 12 && offsetof(ModelRuntime, classState16) == 16);
static_assert(offsetof(ModelRuntime, destroyed) == 56 && offsetof(ModelRuntime, health) == 60);
static_assert(offsetof(ModelRuntime, effectCountdowns) == 64 && offsetof(ModelRuntime, classState96) == 96);
static_assert(offsetof(ModelRuntime, word228) == 228 && offsetof(ModelRuntime, state) == 236);
static_assert(offsetof(ModelRuntime, partner) == 240 && offsetof(ModelRuntime, energyUse) == 244);
static_assert(offsetof(ModelRuntime, regenTimer) == 248 && offsetof(ModelRuntime, slowTimer) == 252);
static_assert(offsetof(ModelRuntime, researchTech) == 256 && offsetof(ModelRuntime, researchCost) == 272);
static_assert(offsetof(ModelRuntime, smokeCountdown) == 276 && offsetof(ModelRuntime, smokePoint) == 280);
static_assert(offsetof(ModelRuntime, attachments) == 320);

// A class-state word by its byte offset in the record (16..47 or 96..235).
inline int32_t& ModelRuntime_Word(ModelRuntime* runtime, uint32_t offset) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(runtime) + offset);
}

enum RuntimeStateFlags : uint32_t {
    kRuntimeUnpowered = 0x1,       // health decays towards 3/4, no research progress
    kRuntimeClassState = 0x2,      // class state (the third moving part's direction)
    kRuntimePowerLossApplied = 0x4,  // the army's statistics know it is unpowered
    kRuntimeHalted = 0x8,          // destroyed or halted; given to every attached runtime
    kRuntimeDismantling = 0x10,
    kRuntimeNoRemains = 0x20,      // gone without remains: no destruction sequence
    kRuntimeResearching = 0x40,
    kRuntimeResearchRequested = 0x80,  // paid when the faction can afford it
    kRuntimeBusy = 0x100,          // producing; keeps a request from starting research
    kRuntimeDismantled = 0x200,    // toggled with 0x10 when dismantling ends
    kRuntimeNoRegeneration = 0x400,
};

inline constexpr uint32_t kModelRuntimePoolCount = 8192;

// --- the model classes' hook table ---

inline constexpr uint32_t kRuntimeClassCount = 24;
inline constexpr uint32_t kModelClassSlotCount = 11;
inline constexpr uint32_t kLocomotionCount = 5;

enum ModelClassSlot : uint32_t {
    kSlotTick = 0,
    kSlotFrameSounds = 1,
    kSlotSaveLinks = 2,
    kSlotLoadLinks = 3,
    kSlotCreate = 4,
    kSlotDestroy = 5,
    kSlotCheckPlacement = 6,
    kSlotCheckBuildPlacement = 7,
    kSlotSettle = 8,
    kSlotPathMark = 9,
    kSlotPathUnmark = 10,
};

// The function type of each slot.
using RuntimeTickHook = void (*)(WorldContext* world, ModelRuntime* runtime);       // Tick, FrameSounds, Settle
using RuntimeSaveLinksHook = void (*)(ModelRuntime* runtime, uint32_t definitionId);
using RuntimeLoadLinksHook = void (*)(ModelRuntime* runtime, ModelDefinition* definition);
using RuntimeRecordHook = void (*)(ModelDefinition* definition, ModelRuntime* runtime);  // Create, Destroy
using RuntimePlacementHook = bool (*)(WorldContext* world, ModelRuntime* runtime);
using RuntimeBuildCheckHook = bool (*)(uint32_t flags, int32_t extraRadius, uint32_t buildAngle, int32_t probe,
                                       int32_t y, int32_t x, ModelDefinition* definition, uint32_t faction,
                                       WorldContext* world, int32_t* outDistance);
using RuntimePathHook = void (*)(WorldContext* world, ModelRuntime* runtime);
using LocomotionCallback = bool (*)(int32_t heightOffset, int32_t y, int32_t x, WorldObject* node,
                                    WorldContext* world);

// The one way from a table word back to a function of the slot's type.
template <class Function>
inline Function CodeWord_ToFunction(uint32_t word) {
    return reinterpret_cast<Function>(Ptr32_ToPointer<void>(word));
}
template <class Function, class... Args>
inline auto CodeWord_Call(uint32_t word, Args... args) {
    return CodeWord_ToFunction<Function>(word)(args...);
}
