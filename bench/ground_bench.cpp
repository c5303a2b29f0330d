// The simulation step with driving ground units: 1,024 units of classes 1,
// 2, 17 and 19 (512 per faction, factions 1 and 2) packed within each
// other's reach (weapon range 30,000) on a 139 x 139 field, with move orders
// across the pack every 100 steps; the step body timed against the budget
// of 20 steps a second (50 ms), at game speeds 1 and 5. Each run starts
// and ends its own session and checks that the pack stayed whole and armed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/package.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/world_object.h"

namespace {

// The packed level with every unit armed.
struct GroundSession : BenchSession {
    GroundSession()
        : BenchSession("bench-ground", [](const std::string& dir) {
              return SimDirectory_WriteCustom(dir, BenchPack_Level(), SimAssets_GroundUnits(), BenchPack_Field(),
                                              TechFile_Write());
          }) {
        if (ok) BenchPack_ArmEveryUnit();
    }
};

// Every 100 steps each unit is sent to the mirrored place of the pack.
void OrderAcrossThePack(uint32_t step) {
    if (step % 100 != 0) return;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        Army& army = ArmyPool[slot];
        if (army.node == 0) continue;
        const uint32_t mirrored = kPackPerSide * kPackPerSide - 1 - ((slot + step / 100) % (kPackPerSide * kPackPerSide));
        Army_OrderMoveTo(BenchPack_Y(mirrored), BenchPack_X(mirrored), &army);
    }
}

void BM_GroundUnitStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    GroundSession session;
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    TickStep = static_cast<int32_t>(state.range(0));
    std::vector<double> times;
    uint32_t step = 0, armies = 0, targeting = 0;
    for (auto _ : state) {
        OrderAcrossThePack(step++);
        const auto start = std::chrono::steady_clock::now();
        GameSession_RunStep();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        armies += ArmyPool[slot].node != 0 ? 1 : 0;
        targeting += ArmyPool[slot].node != 0 && ArmyPool[slot].target != 0 ? 1 : 0;
    }
    BenchTimes_ReportStep(state, BenchTimes_Percentiles(times));
    state.counters["armies"] = armies;
    state.counters["with_target"] = targeting;
    // The pack stays whole (its hits take long to kill) and keeps fighting.
    if (armies != kPackPerSide * kPackPerSide || targeting == 0) run.Fail("the pack lost units or stopped fighting");
}
BENCHMARK(BM_GroundUnitStep)->Arg(1)->Arg(5)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
