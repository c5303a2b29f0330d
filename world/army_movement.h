// An army's movement step, its line-of-fire reaction, its target point and
// its visibility: what the class ticks ask of an army once per tick.
//
// Points are (y, x), y first, with the army last; records store x first.
// Positions are any 32-bit values: every difference and distance between two
// of them is taken in 64 bits.
#pragma once

#include <cstdint>

struct Army;
struct ModelRuntime;
struct WorldContext;

// Arrival: within this many units of the goal on both axes.
inline constexpr int64_t kArmyArrivalReach = 4096;
// A leg's destination counts as reached within this many units on both axes.
inline constexpr int64_t kArmyDestinationReach = 63;

// The point the army walks to this tick into (*x, *y), and true when it has
// arrived at its goal (then the point is the node's own position). Asks the
// path search again only when re-planning is flagged (flag 0x10) and the army
// has moved since its last request or its 64-tick countdown ran out; hands
// the next queued waypoint over when a leg's destination is reached.
bool Army_StepTowardsTarget(WorldContext* world, Army* army, int32_t* x, int32_t* y);

// The weapon part `part` of an army aims at (x, y, z): true when the line of
// fire is blocked (the army then approaches or chases the point, unless it
// is chasing already or the part is not its main weapon); false when clear
// (a chase ends).
bool Army_CheckFireAndApproach(int32_t z, int32_t y, int32_t x, WorldContext* world, ModelRuntime* part);

// The point the army aims at: its target army's aim point while the army's
// faction sees it (a target out of sight is dropped, the mode word cleared),
// else its target position; false when there is neither.
bool Army_GetTargetPoint(Army* army, int32_t* x, int32_t* y, int32_t* z);
