// The battle: four factions with the army pool full (1,024 armies) in
// contact in the middle of a 139 x 139 field. Each faction has 236 armed
// ground units in a block facing the other three, 8 launchers aiming at its
// enemies and 4 pads sending out their 8 aircraft on attack runs; the shot
// and effect pools are kept nine tenths full. Every 60 steps each group of 16 units is sent to a new point
// (every unit of the group plans a path in that step), every 20 steps the
// pads launch and idle launchers take a new target, and every step straight
// shots fill the free shot slots across the battle. All of it is drawn from
// the scenario's own generator, so equal runs give equal games.
//
// Both the battle test and the battle benchmark run it through Sim_Run; the
// per-step trace lines they compare are SimBattle_TraceLine's.
#pragma once

#include <cstdint>
#include <string>

#include "tests/sim/sim_harness.h"

inline constexpr uint32_t kSimBattleFactions = 4;
inline constexpr uint32_t kSimBattleAircraftPerPad = 2;
inline constexpr uint32_t kSimBattleFieldSide = 139;
// Every this many steps the groups get new move orders.
inline constexpr uint32_t kSimBattleOrderPeriod = 60;

// The battle's size: per faction its units, launchers and pads, and the
// shots and effects the scenario keeps live (each pool's count divided by
// `poolDivisor`, less a tenth of that).
struct SimBattleSize {
    uint32_t unitsPerFaction, launchersPerFaction, padsPerFaction, poolDivisor;
};
// The whole battle (992 armies placed, 32 aircraft: the army pool full) and
// a small one of the same kinds (64 armies, pools an eighth full) that a
// test under the sanitizers steps in seconds.
inline constexpr SimBattleSize kSimBattleWhole = {236, 8, 4, 1};
inline constexpr SimBattleSize kSimBattleSmall = {12, 1, 1, 8};

// Writes the battle's game directory under `root`.
bool SimBattle_WriteDirectory(const std::string& root, const SimBattleSize& size = kSimBattleWhole);
// Options of a battle of `steps` steps at game speed `tickStep` (1..5) in a
// directory SimBattle_WriteDirectory wrote with the same size: the level's
// factions in play, faction 1 the local player's, and the battle's own
// actions before each step. `afterStep` (may be empty) runs after each.
SimOptions SimBattle_Options(uint32_t steps, int32_t tickStep, std::function<void(uint32_t tick)> afterStep,
                             const SimBattleSize& size = kSimBattleWhole);
// The trace line of the running battle after step `tick`: the tick, the
// army pool hash, the shot and effect pool hash, a hash of every listed
// object's kind, position and radius, the live army, shot and effect counts
// and both generators' states; on every 100th step also the wide hash.
std::string SimBattle_TraceLine(uint32_t tick);
