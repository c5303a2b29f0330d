// Shots: projectiles and beams in flight. Each is a 64-byte slot of the shot
// pool with a world object of kind 1 that draws it. The pool and the shared
// shot texture and palette live from level load to level unload; weapons
// create shots, the world-object walk flies them, and the savegame loader
// checks the slots it read.
//
// The slot is an arena record saved as a raw pool dump: its offsets are the
// savegame's format (the definition is saved as its id, node, target and
// owner as offsets from their pools' base - 1).
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/asset_types.h"
#include "world/world_object.h"

struct Army;
struct ModelRuntime;

struct ShotSlot {
    uint32_t definition;  // 0: the ShotDefinition
    int32_t speed;        // 4: distance per tick
    uint32_t drawState;   // 8: the view player's draw state
    int32_t frameTimer;   // 12
    uint32_t node;        // 16: the shot's WorldObject; 0 = slot free
    uint32_t target;      // 20: target ModelRuntime (homing and drop), 0 = none
    int32_t pitchOffset;  // 24: subtracted from the node's pitch when moving
    uint32_t flags;       // 28: kShotImpactEmitted, the kept faction
    uint32_t age;         // 32: ticks since launch
    int32_t lifetime;     // 36: ticks left
    uint32_t owner;       // 40: owning Army, 0 = none
    int32_t velocity[3];  // 44: x, y, z per tick (kind 1)
    uint32_t frame;       // 56: animation frame
    int32_t trailTimer;   // 60: ticks to the next trail effect
};
static_assert(sizeof(ShotSlot) == 64);
static_assert(offsetof(ShotSlot, node) == 16 && offsetof(ShotSlot, target) == 20);
static_assert(offsetof(ShotSlot, flags) == 28 && offsetof(ShotSlot, lifetime) == 36);
static_assert(offsetof(ShotSlot, owner) == 40 && offsetof(ShotSlot, velocity) == 44);
static_assert(offsetof(ShotSlot, frame) == 56 && offsetof(ShotSlot, trailTimer) == 60);

// Slot flag: a beam's impact effect was emitted.
inline constexpr uint32_t kShotImpactEmitted = 0x1;
// Slot flag: the shot's army is gone (destroyed while the shot flew); the
// slot keeps the army's faction in bits 9..11, so the shot's kill still
// counts for that faction.
inline constexpr uint32_t kShotFactionKept = 0x100;
inline constexpr uint32_t kShotFactionShift = 9;
// The faction a shot's kill counts for: its army's, the faction kept after
// its army was gone, or kNoAttacker.
uint32_t Shot_OwnerFaction(const ShotSlot* slot);

enum ShotKind : uint32_t { kShotBeam = 0, kShotBallistic = 1, kShotLobAndDrop = 2, kShotAccelerating = 3 };

inline constexpr uint32_t kShotPoolCount = 4096;
inline constexpr uint32_t kShotPoolBytes = kShotPoolCount * sizeof(ShotSlot);
// A missing hit distance.
inline constexpr int32_t kShotNoHit = 0x7FFFFFFF;

// The pool (null when no level is loaded) and base - 1 for saved references.
extern ShotSlot* ShotPool;
extern uint8_t* ShotPoolOrigin;
// The texture and palette every shot draws with (32-bit handles, 0 = none).
extern uint32_t ShotTexture;
extern uint32_t ShotPalette;

// Loads "<path>.gfx" and "<path>.pal" (the path's extension replaced in a
// buffer of its own) and allocates and zero-fills the pool. False with the
// error number; nothing stays loaded then.
bool ShotGraphics_Load(const char16_t* path, uint32_t* error);
// Frees the pool, the texture and palette and the meshes the shot
// definitions own, and empties the shot definition slots.
void ShotGraphics_Free();
// The shot definition with this id, or null with the id as decimal text in
// the first error detail text.
ShotDefinition* ShotDefinition_FindOrReport(uint32_t id);

// Launch angles from the shooter (from) to the target: pitch in the high 16
// bits, heading in the low 16 bits.
uint32_t ShotBallistics_Solve(int32_t targetZ, int32_t targetY, int32_t targetX, int32_t fromZ, int32_t fromY,
                              int32_t fromX, const ShotDefinition* definition);
// The pitch of a Solve answer as a signed angle.
inline int32_t ShotBallistics_PitchOf(uint32_t solution) {
    return static_cast<int16_t>(static_cast<uint16_t>(solution >> 16));
}
// The reach of a shot, its speed for leading a moving target (0x7FFFFFFF: no
// lead) and the fixed flight-time term of the aim.
int32_t ShotBallistics_Range(const ShotDefinition* definition);
int32_t ShotBallistics_AimSpeed(const ShotDefinition* definition);
int32_t ShotBallistics_FixedTime(const ShotDefinition* definition);

// Fires a shot from (fromX, fromY, fromZ) towards the target point; the
// target runtime (may be null) is what homing and dropping shots follow.
// Null when the pool or the world-object pool is full or there is no
// definition.
ShotSlot* Shot_Create(ModelRuntime* target, Army* owner, int32_t targetZ, int32_t targetY, int32_t targetX,
                      int32_t fromZ, int32_t fromY, int32_t fromX, ShotDefinition* definition, WorldContext* world);

// The four world-object hooks of kind 1.
void Shot_Tick(WorldContext* world, WorldObject* object);
void Shot_UpdateLight(WorldContext* world, WorldObject* object);
void Shot_RevealNone(WorldContext* world, WorldObject* object);
void Shot_PlaySound(WorldContext* world, WorldObject* object);

// What one impact test found: distances from the node along the flight
// (kShotNoHit when none), the hit model node with its target class and the
// ground's terrain material.
struct ShotHits {
    int32_t water;
    int32_t ground;
    int32_t model;
    uint32_t material;
    uint32_t targetClass;
    WorldObject* modelNode;
};
void Shot_TestImpacts(WorldObject* node, ShotSlot* slot, int32_t length, ShotHits* hits);

// Creates an effect with spin 0 and the given pitch and heading at the point
// `distance` ahead of the node along the node's own pitch and heading.
void Shot_EmitAlongFlight(uint32_t ownerKind, uint32_t owner, int32_t pitch, int32_t heading, int32_t distance,
                          WorldObject* node, EffectDefinition* effect, WorldContext* world);

// After a savegame's shot pool was read into the pool: turns offsets and ids
// back into links, dropping or clearing what does not fit (logged).
void ShotSlots_ValidateLoaded();
