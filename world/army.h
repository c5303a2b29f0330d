// Armies: one unit instance on the map, owning one model runtime and through
// it the node tree that draws it. Records of 288 bytes in a pool of 1024
// (saved as a raw pool dump, so offsets are the format), the per-faction
// army graphics, creation and destruction, and the order words (move,
// waypoints, chase, target). Main thread only; integer arithmetic only, so
// every peer computes the same orders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/world_object.h"

struct ModelRuntime;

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

// The level's army pool (null while no level is loaded) and base - 1, against
// which commands and savegames give army references as byte offsets (0 = none).
extern Army* ArmyPool;
extern uint8_t* ArmyPoolOrigin;

// The army texture (a texture set) and palette of each faction, 32-bit
// handles; 0 for a faction that is not in the game.
struct ArmyGraphicsPair {
    uint32_t texture;
    uint32_t palette;
};
extern ArmyGraphicsPair FactionArmyGraphics[kArmyFactionCount];

// classValue by runtime class 0..23.
extern const uint32_t ArmyClassValueTable[24];

// What the pool load and the destruction of an army ask of later subsystems
// (the session's loading bar, the in-game interface's panels and menus). The
// program fills them; an empty slot is skipped (a picture size then reads as 0).
struct ArmyNeighbourSlotTable {
    void (*LoadingProgress_Tick)();
    // The two size words of a picture of the in-game panel graphics; false: none.
    bool (*PanelPicture_Size)(uint32_t picture, uint32_t* width, uint32_t* height);
    void (*ConstructionMenu_Refresh)(WorldContext* world);
    void (*ProductionMenu_Refresh)(WorldContext* world);
    void (*Hud_Refresh)();
};
extern ArmyNeighbourSlotTable ArmyNeighbourSlots;

// Allocates the zeroed pool, loads the faction army graphics from the texture
// base name (a level's name; never written) and renders the level-load
// previews. False with the error number (the arena's, a file's, or 57 for a
// faction colour number without a hexadecimal digit).
bool ArmyPool_LoadLevel(WorldContext* world, const char16_t* textureName, uint32_t* error);
// Frees the pool, the faction army graphics and the designs' preview images
// (the level-load and the terrain editor's), and empties the army asset
// table's slots.
void ArmyPool_FreeLevel();
// The pool index of an army of the pool; kArmyPoolCount for anything else.
uint32_t ArmyPool_IndexOf(const Army* army);

// flags bit 1: count the model for the local faction; bit 2: grant the
// technologies of the asset's models first. Returns the army, or null with
// the error number.
Army* Army_Create(uint32_t flags, uint32_t angle, int32_t y, int32_t x, uint32_t faction, uint32_t assetId,
                  WorldContext* world, uint32_t* error);
void Army_Destroy(WorldContext* world, Army* army);
// Recomputes the army's visible mask and draw state (and the node's state tint bits).
void Army_UpdateVisibility(WorldContext* world, Army* army);

// --- orders: the point as (y, x), the army last ---
// Sets the point the army walks to now without a path request (nothing for
// an army with the order lock).
void Army_SetMoveTarget(int32_t y, int32_t x, Army* army);
// A move order for a mobile model (queued as a waypoint under the order lock).
void Army_OrderMoveTo(int32_t y, int32_t x, Army* army);
// As Army_OrderMoveTo, keeping the waypoint queue.
void Army_OrderWaypointMove(int32_t y, int32_t x, Army* army);
void Army_QueueWaypoint(int32_t y, int32_t x, Army* army);
void Army_StepToGoal(int32_t y, int32_t x, Army* army);
void Army_ApproachPoint(int32_t y, int32_t x, Army* army);
void Army_ChasePoint(int32_t y, int32_t x, Army* army);
// Queues (x2, y2) as the one waypoint and moves towards (x, y) first.
void Army_OrderMoveVia(int32_t y2, int32_t x2, int32_t y, int32_t x, Army* army);
void Army_AttackTarget(Army* target, Army* army);
void Army_SetTarget(Army* target, Army* army);
void Army_SetTargetPosition(int32_t z, int32_t y, int32_t x, Army* army);
void Army_DropTarget(Army* army);
void Army_Stop(Army* army);
void Army_Reactivate(Army* army);
// Ends a chase (nothing unless flag 0x20 is set).
void Army_EndChase(Army* army);
// Clears the halt bits 0x218 of the runtime's state, recursively through its attachments.
void ModelRuntime_ClearHaltFlags(ModelRuntime* runtime);
