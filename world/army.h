// Armies: one unit instance on the map, owning one model runtime and through
// it the node tree that draws it. Records of 288 bytes in a pool of 1024
// (saved as a raw pool dump, so offsets are the format).
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/world_object.h"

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

inline constexpr uint32_t kArmyPoolCount = 1024;

// flags bit 1: count the model for the local faction; bit 2: grant the
// technologies of the asset's models first. Returns the army, or null with
// the error number.
Army* Army_Create(uint32_t flags, uint32_t angle, int32_t y, int32_t x, uint32_t faction, uint32_t assetId,
                  WorldContext* world, uint32_t* error);
void Army_Destroy(WorldContext* world, Army* army);
// Recomputes the army's visible mask and draw state (and the node's state tint bits).
void Army_UpdateVisibility(WorldContext* world, Army* army);

// Sets the point the army walks to now without a path request (nothing for
// an army with flag 0x2).
void Army_SetMoveTarget(int32_t y, int32_t x, Army* army);
