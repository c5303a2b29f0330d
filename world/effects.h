// Effects: short-lived animated objects (explosions, smoke, dust, sparks,
// debris, wrecks that fire shots, toppling objects). Each is a 64-byte slot
// of the effect pool with a world object of kind 2 that draws it; the four
// effect kinds animate, fade, scale, trail, light, spawn a follow-up, fire
// shots, move and topple, and run an action on their owner when a delay
// ends.
//
// The slot is an arena record that savegames keep as a raw pool dump, so its
// offsets are the format; links are 32-bit addresses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/asset_types.h"
#include "world/world_object.h"

struct EffectSlot {
    uint32_t definition;          // 0: the EffectDefinition (saved as its id)
    uint32_t node;                // 4: its WorldObject; 0 = slot free
    int32_t framesLeft;           // 8
    int32_t followUpCountdown;    // 12
    int32_t shotCountdown;        // 16
    uint32_t shotIndex;           // 20: next emitter point (kind 1)
    uint32_t frameTimer;          // 24: +16 per tick
    uint32_t owner;               // 28: by ownerKind
    int32_t ownerActionCountdown;  // 32
    uint32_t ownerKind;           // 36: EffectOwnerKind
    int32_t lightCountdown;       // 40
    int32_t lightEndCountdown;    // 44
    int32_t trailTimer;           // 48
    uint32_t drawState;           // 52: the view player's draw state
    uint32_t colour;              // 56: alpha in the top byte
    uint32_t age;                 // 60: ticks since creation
};
static_assert(sizeof(EffectSlot) == 64);
static_assert(offsetof(EffectSlot, framesLeft) == 8 && offsetof(EffectSlot, shotIndex) == 20);
static_assert(offsetof(EffectSlot, frameTimer) == 24 && offsetof(EffectSlot, owner) == 28);
static_assert(offsetof(EffectSlot, ownerActionCountdown) == 32 && offsetof(EffectSlot, ownerKind) == 36);
static_assert(offsetof(EffectSlot, lightCountdown) == 40 && offsetof(EffectSlot, trailTimer) == 48);
static_assert(offsetof(EffectSlot, drawState) == 52 && offsetof(EffectSlot, colour) == 56);
static_assert(offsetof(EffectSlot, age) == 60);

// Owner kinds: none; a ModelRuntime (destroyed by the owner action); the
// address of one material's crater depth word inside a shot definition
// (+224 + 4m: the crater is dug); an Army (a class-18 army is converted).
enum EffectOwnerKind : uint32_t {
    kEffectOwnerNone = 0,
    kEffectOwnerRuntime = 1,
    kEffectOwnerCrater = 2,
    kEffectOwnerArmy = 3,
};

// Effect definition kinds (definition +0).
enum EffectKind : uint32_t { kEffectPlain = 0, kEffectEmitter = 1, kEffectMoving = 2, kEffectToppling = 4 };

inline constexpr uint32_t kEffectPoolCount = 4096;
inline constexpr uint32_t kEffectPoolBytes = kEffectPoolCount * sizeof(EffectSlot);

// The level's pool (null outside a level) and base - 1, against which saved
// references are byte offsets; the texture and palette every effect draws
// with unless its definition asks for faction 0's army graphics.
extern EffectSlot* EffectPool;
extern uint8_t* EffectPoolOrigin;
extern uint32_t EffectTexture;
extern uint32_t EffectPalette;

// Loads the effect texture (the path with the extension "gfx") and palette
// ("pal"), names built in a buffer of their own (the caller's path is not
// written), then takes the zero-filled pool from the arena. False with the
// error number; whatever was loaded is given back.
bool EffectPool_Load(const char16_t* path, uint32_t* error);
// Frees the pool, texture and palette and the meshes the effect definitions
// own, and empties the definition slots.
void EffectPool_Free();
// The effect definition with this id, or null with the id noted as the
// error detail.
EffectDefinition* EffectDefinition_FindOrReport(uint32_t id);

// Starts an effect of `definition` at (x, y, z) with the node's angle words
// +20 (visual turn; random when the definition asks), +16 (pitch) and +12
// (heading of movement). Null without a definition, or when the effect pool
// or the world-object pool is full.
// `owner` is the 32-bit address of the owner (see EffectOwnerKind), 0 for
// none.
EffectSlot* Effect_Create(uint32_t ownerKind, uint32_t owner, uint32_t angle20, uint32_t angle16, uint32_t angle12,
                          int32_t z, int32_t y, int32_t x, EffectDefinition* definition, WorldContext* world);
// Fills `node` (a record of the caller's, in no pool and no list) as
// Effect_Create fills its new object, for drawing only: the graphics, the
// scale, the view faction's draw state and the transforms at (x, y, z) with
// the three angle words. It takes no slot, no object, no random number (a
// spinning definition keeps angle20), makes no light and plays no sound;
// `owner` stays 0. False without a definition.
bool Effect_FillPreviewNode(WorldObject* node, uint32_t angle20, uint32_t angle16, uint32_t angle12, int32_t z,
                            int32_t y, int32_t x, const EffectDefinition* definition, const WorldContext* world);
// The follow-up effect at the mesh's point (0, kind 3), with the node's
// three angle words.
void Effect_SpawnFollowUp(WorldContext* world, WorldObject* node, EffectDefinition* definition);
// Runs the owner action of the slot's owner (see EffectOwnerKind).
void Effect_RunOwnerAction(WorldContext* world, WorldObject* node, EffectSlot* slot);
// Per byte: ((t x 257) >> 4) x c >> 16, clamped to 0..255.
uint32_t Colour_MultiplyTint(uint32_t colour, uint32_t tint);
// After a savegame's effect pool was read over the pool: turns the saved
// offsets and definition ids back into addresses, dropping or clearing what
// does not name a record (each logged). A crater owner (kind 2) is saved as
// its shot definition's id, with the material (1..30) in bits 24..28, and
// becomes that definition's impact word of the material.
void Effect_FixSavedSlots();

// A crater owner (owner kind 2) is the address of one material's crater word
// inside a shot definition (+224 + 4 x material, material 0..30). Addresses
// do not survive into another process, so a savegame stores it as the shot
// definition's id (definition word +8) with the material in bits 24..28;
// material 0 stores the id alone. An owner that names no loaded shot
// definition's crater word is stored as 0 (none).
uint32_t Effect_CraterOwnerToSaved(uint32_t address);
// The address back; 0 for an id that is not loaded or a material above 30.
uint32_t Effect_CraterOwnerFromSaved(uint32_t saved);

// Effect_Tick, Effect_UpdateLight, Effect_RevealNone and Effect_FrameNone,
// the kind-2 world-object hooks, are declared with the hook tables.
