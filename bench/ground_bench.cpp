// The simulation step with driving ground units: 1,024 units of classes 1,
// 2, 17 and 19 (512 per faction, factions 1 and 2) packed within each
// other's reach (weapon range 30,000) on a 139 x 139 field, with move orders
// across the pack every 100 steps; the step body timed against the budget
// of 20 steps a second (50 ms), at game speeds 1 and 5.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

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

constexpr uint32_t kSide = 139;
constexpr int32_t kSpacing = 700;
constexpr uint32_t kPerSide = 32;  // 32 x 32 units
int32_t PackX(uint32_t i) { return FieldLattice_X(70, 50) + static_cast<int32_t>(i % kPerSide) * kSpacing; }
int32_t PackY(uint32_t i) { return FieldLattice_Y(70) + static_cast<int32_t>(i / kPerSide) * kSpacing; }

struct GroundSession {
    TempDataRoot root;
    LevelImage* image = nullptr;
    FieldGridHeader* grid = nullptr;
    bool ok = false;

    GroundSession() {
        MemoryArena_Create();
        FileSystem_InstallSlots();
        if (!root.Enter("bench-ground")) return;
        const std::string& dir = root.path();
        LevelFileSpec level;
        level.activeFactionCount = 2;
        level.levelNumber = 1;
        const uint32_t designs[] = {1, 2, 17, 19};
        for (uint32_t i = 0; i < kPerSide * kPerSide; ++i) {
            LevelPlacementSpec placement;
            placement.assetId = designs[(i / 2) % 4];
            placement.faction = 1 + (i & 1);
            placement.x = PackX(i);
            placement.y = PackY(i);
            placement.angle = (i * 0x1234) & 0xFFFF;
            level.placements.push_back(placement);
        }
        FieldFileSpec field;
        field.width = kSide;
        field.height = kSide;
        field.ground = [](const FieldCellPlace& p) { return static_cast<int32_t>((p.row * 37 + p.column * 11) % 400); };
        if (!SimDirectory_WriteCustom(dir, level, SimAssets_GroundUnits(), field, TechFile_Write())) return;
        ok = Sim_StartBenchLevel(&image, &grid);
        if (!ok) return;
        // Every unit armed with the same reach and hurting both kinds of unit.
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            Army& army = ArmyPool[slot];
            if (army.node == 0) continue;
            army.partMaxima[2] = 30000;
            army.classDamage[0] = army.classDamage[1] = 40;
        }
    }
    ~GroundSession() {
        GameSession_End();
        Package_FreeEntry(image);
        Package_FreeEntry(grid);
        MemoryArena_Destroy();
    }
};

// Every 100 steps each unit is sent to the mirrored place of the pack.
void OrderAcrossThePack(uint32_t step) {
    if (step % 100 != 0) return;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        Army& army = ArmyPool[slot];
        if (army.node == 0) continue;
        const uint32_t mirrored = kPerSide * kPerSide - 1 - ((slot + step / 100) % (kPerSide * kPerSide));
        Army_OrderMoveTo(PackY(mirrored), PackX(mirrored), &army);
    }
}

void BM_GroundUnitStep(benchmark::State& state) {
    GroundSession session;
    if (!session.ok) {
        state.SkipWithError("the session did not start");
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
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["median_budget_pct"] = median / 50.0 * 100.0;
    state.counters["p99_budget_pct"] = p99 / 50.0 * 100.0;
    state.counters["armies"] = armies;
    state.counters["with_target"] = targeting;
    TickStep = 1;
}
BENCHMARK(BM_GroundUnitStep)->Arg(1)->Arg(5)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
