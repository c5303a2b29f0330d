// Ground units: the class ticks of runtime classes 1 (wheeled), 2 (tracked,
// with scrolling track textures), 17 (own steering, spinning parts and
// leaning), 18 (builders) and 19 (units that never crush), and the driving
// operations they share. Each tick a unit asks its army for the next point
// of its path, turns towards it with a limited and accelerated turn rate,
// speeds up or slows down by slope and by how far it must still turn, moves,
// stops at models in its way and is put on the ground by its movement kind.
//
// Runtime words: +16 speed, +20 turn speed (already scaled by the tick step).
// Class 17: +96 lean angle (0x4000 upright, down to 0x3800), +100 lean
// direction, +104/+108 the step point last taken from the army, +112 spin
// countdown, +184 bit 0 spin running, bit 1 no emitter step, bit 2 spin when
// the partner link ends.
//
// All arithmetic is integer; products of speeds, tick steps, distances and
// health are taken in 64 bits, so every peer drives the same way.
#pragma once

#include <cstdint>

struct Army;
struct ModelRuntime;
struct WorldContext;
struct WorldObject;

// Runtime words of the ground classes.
inline constexpr uint32_t kGroundSpeedWord = 16;
inline constexpr uint32_t kGroundTurnSpeedWord = 20;
inline constexpr uint32_t kLeanAngleWord = 96;
inline constexpr uint32_t kLeanDirectionWord = 100;
inline constexpr uint32_t kStepPointXWord = 104;
inline constexpr uint32_t kStepPointYWord = 108;
inline constexpr uint32_t kSpinCountdownWord = 112;
inline constexpr uint32_t kSpinFlagsWord = 184;

// Lean limits of class 17.
inline constexpr int32_t kLeanUpright = 0x4000;
inline constexpr int32_t kLeanDeepest = 0x3800;

// Army flag 0x4: the unit stood still this tick; 0x100: a computer player directs it.
inline constexpr uint32_t kArmyStanding = 0x4;
inline constexpr uint32_t kArmyComputerDirected = 0x100;

// The Tick hooks (also declared with the other hooks in world/hook_tables.h).
void GroundUnitClass_Tick(WorldContext* world, ModelRuntime* runtime);
void TrackedUnitClass_Tick(WorldContext* world, ModelRuntime* runtime);
void RuntimeClass17_Tick(WorldContext* world, ModelRuntime* runtime);
void RuntimeClass18_Tick(WorldContext* world, ModelRuntime* runtime);
void RuntimeClass19_Tick(WorldContext* world, ModelRuntime* runtime);

// One driving step of the node towards (x, y); `crush` lets the unit crush
// or open what it runs into. Returns the node.
WorldObject* GroundUnit_MoveTowards(WorldContext* world, ModelRuntime* runtime, WorldObject* node, int32_t x,
                                    int32_t y, bool crush);
// Stays in place, keeping the ground contact and a running tilt. Returns the root node.
WorldObject* GroundUnit_Hold(WorldContext* world, ModelRuntime* runtime);
// As GroundUnit_Hold with speed and turn speed cleared; always puts the node on the ground.
WorldObject* GroundUnit_HoldHalted(WorldContext* world, ModelRuntime* runtime);
// The speed change under the slope limit; the start sound when a standing unit starts.
void GroundUnit_Accelerate(WorldContext* world, ModelRuntime* runtime);
// The improved pathing mode's speed control towards (x, y) with the node at
// `heading`, the point at `wantedHeading` and `distance` away. *stop: the
// unit must stop short of the point. Returns whether the unit still moves.
bool GroundUnit_ControlSpeedImproved(WorldContext* world, ModelRuntime* runtime, int32_t x, int32_t y,
                                     uint32_t heading, uint32_t wantedHeading, int64_t distance, bool* stop);
// Tilts the node by `amount` about its army's tilt axis.
void GroundUnit_Tilt(ModelRuntime* runtime, WorldObject* node, int64_t amount);
// The signed travel of the track at `heading` from the node (old heading
// `oldHeading`, old position (x, y)); `mesh` gives the track's distance from
// the node at +200. Positive when the track moved forward.
int64_t TrackedUnit_TrackTravel(const WorldObject* node, const void* mesh, uint32_t heading, uint32_t oldHeading,
                                int32_t x, int32_t y);
// Class 17: the turn speed stops, and the speed scales with the cosine of
// the angle between the old point's direction (the lean direction when the
// old point is the node's own) and the new one; 0 beyond a quarter turn.
void RuntimeClass17_ReduceSpeedForTurn(ModelRuntime* runtime, const WorldObject* node, int32_t oldX, int32_t oldY,
                                       int32_t newX, int32_t newY);
// Turns a class-18 unit into the army asset of its definition's +192 at the
// same place for the same faction, keeping its share of health (whole from
// an old maximum of 0 or below). Nothing for other classes or when the new
// army cannot be made.
void RuntimeClass18_ConvertToAsset(WorldContext* world, Army* army);

// A scroll offset plus a travel, wrapped into -0x100000..0xFFFFF.
int32_t TrackOffset_Advance(int32_t offset, int64_t travel);
