// World objects: the 256-byte node records of everything in the game world
// (model nodes, shots, effects), their pool and list, the world context that
// holds them, the hook table the walks dispatch through, and the operations
// on a model's node tree (transforms, radius, band masks, tints).
//
// Both records are arena records that savegames and the in-game page keep
// as raw bytes, so their offsets are fixed; links are 32-bit addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/fixedmath.h"

struct FieldGridHeader;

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
void ModelNode_TurnAxisToCamera(WorldObject* node);
void ModelNode_TurnToCamera(WorldObject* node);

// --- tints ---
uint32_t ModelTint_ColourForState(const WorldObject* object);
void ModelTint_ApplyForState(WorldObject* object);
void ModelNode_FadeTint(WorldObject* object);
void ModelNode_SetTintTree(uint32_t tint, WorldObject* node);
