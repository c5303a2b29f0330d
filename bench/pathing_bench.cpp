// The improved pathing mode's worst case: 1,024 armies of four factions
// (factions 1 to 4, 256 each) in a 32 x 32 pack on a 139 x 139 field, all
// ordered at once onto eight goals (army i to goal i % 8), so that they
// crowd, wait, claim and give way around the goals. BM_PathingCrowdStep
// times the whole simulation step in the original mode (argument 0) and the
// improved mode (argument 1) on the same script, against the 50 ms budget,
// with the worst step. BM_PathingCrowdParts stops the improved game at its
// crowded state (step 300) and times, over the whole pool, one tick's
// reservation, blocker and sidestep work (goal crowding, the next-step
// blocker test and a sidestep for every army that finds one) and path
// requests with the claimed-blocker bracket (each army's blocker stamped as
// an obstacle for its search and given back), and reports how many such
// requests fit the 50 ms step. Times are the thread's processor time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "bench/bench_support.h"
#include "core/ptr32.h"
#include "session/session.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "terrain/path_reservation.h"
#include "terrain/path_search.h"
#include "tests/fixtures/level_file.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kArmies = kPackPerSide * kPackPerSide;
constexpr int32_t kSpacing = 1400;
constexpr uint32_t kSteps = 400;
constexpr uint32_t kCrowdedStep = 300;

int32_t PackX(uint32_t i) { return FieldLattice_X(40, 40) + static_cast<int32_t>(i % kPackPerSide) * kSpacing; }
int32_t PackY(uint32_t i) { return FieldLattice_Y(40) + static_cast<int32_t>(i / kPackPerSide) * kSpacing; }

// Eight goals around the pack.
int32_t GoalX(uint32_t g) { return FieldLattice_X(30 + (g / 4) * 50, 30 + (g % 4) * 25); }
int32_t GoalY(uint32_t g) { return FieldLattice_Y(30 + (g / 4) * 50); }

LevelFileSpec CrowdLevel() {
    LevelFileSpec level;
    level.activeFactionCount = 4;
    level.levelNumber = 1;
    for (uint32_t i = 0; i < kArmies; ++i) {
        LevelPlacementSpec placement;
        placement.assetId = 1;
        placement.faction = 1 + i % 4;
        placement.x = PackX(i);
        placement.y = PackY(i);
        placement.angle = (i * 0x1234) & 0xFFFF;
        level.placements.push_back(placement);
    }
    return level;
}

FieldFileSpec CrowdField() {
    FieldFileSpec field = SimField_Flat(kPackFieldSide);
    return field;
}

struct CrowdSession : BenchSession {
    explicit CrowdSession(bool improved)
        : BenchSession(
              "bench-pathing",
              [](const std::string& dir) {
                  return SimDirectory_WriteCustom(dir, CrowdLevel(), SimAssets_GroundUnits(), CrowdField(),
                                                  TechFile_Write());
              },
              improved, 0b11111) {}
};

void OrderOntoGoals() {
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        Army& army = ArmyPool[slot];
        if (army.node != 0) Army_OrderMoveTo(GoalY(slot % 8), GoalX(slot % 8), &army);
    }
}

uint32_t LiveArmies() {
    uint32_t live = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) live += ArmyPool[slot].node != 0 ? 1 : 0;
    return live;
}

// The thread's processor time in milliseconds: on a shared machine the
// wall clock also counts the time other programs take the core.
double Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}
double Milliseconds(double start) { return Now() - start; }

void BM_PathingCrowdStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const bool improved = state.range(0) != 0;
    CrowdSession session(improved);
    if (!session.ok || PathingMode_IsImproved() != improved) {
        run.Fail("the session did not start in its mode");
        return;
    }
    std::vector<double> times;
    uint32_t step = 0;
    for (auto _ : state) {
        if (step++ == 0) OrderOntoGoals();
        const double start = Now();
        GameSession_RunStep();
        times.push_back(Milliseconds(start));
    }
    const double worst = *std::max_element(times.begin(), times.end());
    BenchTimes_ReportStep(state, BenchTimes_Percentiles(times));
    state.counters["worst_ms"] = worst;
    state.counters["worst_budget_pct"] = worst * 2;
    uint32_t waiting = 0, reserved = 0;
    for (const PathReservationSlot& slot : PathReservationTable) {
        waiting += (slot.flags & kReservationGoalWait) != 0 ? 1 : 0;
        reserved += (slot.flags & kReservationActive) != 0 ? 1 : 0;
    }
    state.counters["goal_waits"] = waiting;
    state.counters["reservations"] = reserved;
    if (LiveArmies() != kArmies) run.Fail("armies were lost");
}
BENCHMARK(BM_PathingCrowdStep)->Arg(0)->Arg(1)->Iterations(kSteps)->Unit(benchmark::kMillisecond);

void BM_PathingCrowdParts(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    CrowdSession session(true);
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    OrderOntoGoals();
    for (uint32_t step = 0; step < kCrowdedStep; ++step) GameSession_RunStep();
    WorldContext* world = Session_World();
    std::vector<double> avoidTimes, requestTimes;
    uint32_t blocked = 0, requests = 0;
    for (auto _ : state) {
        // One tick's reservation, blocker and sidestep work for every army.
        double start = Now();
        blocked = 0;
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            Army* army = &ArmyPool[slot];
            ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army->runtime);
            if (army->node == 0 || runtime == nullptr) continue;
            PathReservation_CheckGoalCrowded(army, false);
            ModelRuntime* blocker = PathAvoid_FindBlocker(army->stepPoint[1], army->stepPoint[0], runtime, world);
            if (blocker != nullptr) {
                ++blocked;
                PathAvoid_TrySidestep(world, runtime, blocker);
            } else {
                PathReservation_ReleaseClaim(army);
            }
        }
        avoidTimes.push_back(Milliseconds(start));
        // Path requests of 64 armies, each with its nearest army of its
        // faction claimed twelve times.
        start = Now();
        requests = 0;
        for (uint32_t slot = 0; slot < kArmyPoolCount && requests < 64; slot += 16) {
            Army* army = &ArmyPool[slot];
            ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army->runtime);
            if (army->node == 0 || runtime == nullptr) continue;
            PathReservationSlot& reservation = PathReservationTable[slot];
            reservation.flags |= kReservationClaim;
            reservation.claimCount = kReservationClaimLimit;
            reservation.blocker = static_cast<uint16_t>((slot + 4) % kArmyPoolCount + 1);
            PathSearchResult result{};
            PathSearch_Request(&result, army->goal[1], army->goal[0], runtime, world);
            benchmark::DoNotOptimize(result);
            ++requests;
        }
        requestTimes.push_back(Milliseconds(start) / std::max<uint32_t>(requests, 1));
    }
    const BenchPercentiles avoid = BenchTimes_Percentiles(avoidTimes);
    const BenchPercentiles request = BenchTimes_Percentiles(requestTimes);
    state.counters["avoid_median_ms"] = avoid.median;
    state.counters["avoid_p99_ms"] = avoid.p99;
    state.counters["blocked_armies"] = blocked;
    state.counters["request_median_ms"] = request.median;
    state.counters["request_p99_ms"] = request.p99;
    state.counters["requests_per_50ms"] = 50.0 / request.median;
    if (requests == 0 || LiveArmies() != kArmies) run.Fail("no requests, or armies were lost");
}
BENCHMARK(BM_PathingCrowdParts)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
