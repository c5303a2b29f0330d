// The computer players' worst tick: seven computer factions (no player
// holds any of 1..7) on a 139 x 139 field that every faction has explored,
// each with its headquarters and 140 ground units (987 armies), resource
// deposits every few cells, and eight unplaceable build requests, so that the
// lists run full. One timed iteration is faction k's full plan round and its
// directing round (each a whole Ai_Step, with the threat walk of all armies)
// and four guard probes at its first deposit site; the game is put back
// after each iteration (outside the timing). The floor is a read-only walk of
// the same world list and of every cell with its path word, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/bench_support.h"
#include "core/ptr32.h"
#include "data/army_asset.h"
#include "session/session.h"
#include "terrain/field_grid.h"
#include "terrain/path_grid.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/ki_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/sim/sim_computer_player.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/computer_player.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/world_object.h"
#include "world/world_snapshot.h"

namespace {

constexpr uint32_t kSide = 139;
constexpr uint32_t kUnitsPerFaction = 140;

bool WriteComputerLevel(const std::string& dir) {
    LevelFileSpec level;
    level.activeFactionCount = 7;
    level.levelNumber = 1;
    for (auto& block : level.factions) block.stockA = 100000;
    for (uint32_t f = 1; f <= 7; ++f) {
        const uint32_t row = 12 + (f - 1) * 17, column = f % 2 == 0 ? 30 : 100;
        level.placements.push_back(SimPlacement_AtCell(300, f, row, column));
        for (uint32_t u = 0; u < kUnitsPerFaction; ++u) {
            level.placements.push_back(SimPlacement_AtCell(1, f, 6 + (u / 20) * 2 + (f - 1) * 17 % 120, 4 + (u % 20) * 6 + f));
        }
    }
    FieldFileSpec field = SimField_Flat(kSide);
    field.flags = [](const FieldCellPlace& p) -> uint32_t {
        if (p.row % 9 == 4 && p.column % 9 == 4) return kFieldCellResource0;
        if (p.row % 9 == 7 && p.column % 11 == 2) return kFieldCellResource1;
        return 0;
    };
    return SimDirectory_WriteCustom(dir, level, SimAssets_ComputerPlayer(), field, TechFile_Write()) &&
           Bytes_WriteFile(dir + "/engine/ki.dat", KiFile_Write(KiFile_Playing()));
}

// Every cell seen by factions 1..7, and the requests and stock of a full plan.
void Prepare(WorldContext* world) {
    FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    FieldCell* cells = FieldGrid_Cells(grid);
    for (uint64_t i = 0; i < uint64_t{grid->width} * grid->height; ++i) {
        for (uint32_t f = 1; f <= 7; ++f) cells[i].visibility[f] = 0x19;
    }
    const uint32_t request = Ptr32_FromPointer(ArmyAsset_Find(345));
    for (uint32_t f = 1; f <= 7; ++f) {
        FactionRecord& r = Factions.records[f];
        r.capacityA = 1000000;
        r.stockA = 100000;
        r.readyCount = 8;
        for (uint32_t i = 0; i < 8; ++i) r.readyList[i] = request;
        r.aiWishCache[7] = 0;
        r.buildingAlertTimer = 0;
        r.unitAlertTimer = 0;
        r.incomeB = 40;
        r.generatorCapacity = 4000;
    }
}

uint64_t ReadOnlyWalk(WorldContext* world) {
    uint64_t sink = 0;
    for (WorldObject* object = Ptr32_ToPointer<WorldObject>(world->objects); object != nullptr;
         object = Ptr32_ToPointer<WorldObject>(object->next)) {
        if (object->kind != kObjectModelNode || object->owner == 0) continue;
        const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(object->owner);
        const Army* army = Ptr32_ToPointer<Army>(runtime->army);
        if (army != nullptr) sink += army->asset + army->faction + army->visibleMask + runtime->definition;
    }
    const FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(world->fieldGrid);
    const FieldCell* cells = FieldGrid_Cells(grid);
    for (uint32_t r = 0; r < grid->height; ++r) {
        for (uint32_t c = 0; c < grid->width; ++c) {
            const FieldCell& cell = cells[r * grid->width + c];
            sink += cell.visibility[3] + cell.flags;
            if (PathGrid_Contains(4 * r + 1, 4 * c + 2)) sink += PathGrid_Cell(4 * r + 1, 4 * c + 2)->word;
        }
    }
    return sink;
}

// Arg 0: the computer tick; 1: the read-only walk; 2: the computer tick with
// every army marked as attacking already, so that no attack is launched (the
// launch's path searches, one a group army, are the engine's and dominate).
void BM_ComputerPlayerTick(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BenchSession session("bench-ai", WriteComputerLevel, false, 0xFF);
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    uint32_t error = 0;
    if (!Ai_Load(&error)) {
        run.Fail("Ai_Load failed");
        return;
    }
    // Nobody holds a faction: the session's one player looks on from faction 0.
    if (FactionServiceSlots.PlayerFaction != nullptr) *FactionServiceSlots.PlayerFaction(0) = 0;
    WorldContext* world = Session_World();
    const bool floor = state.range(0) == 1;
    const bool noLaunch = state.range(0) == 2;
    std::vector<double> times;
    uint32_t faction = 1;
    uint64_t sink = 0, wishes = 0, sites = 0, units = 0;
    for (auto _ : state) {
        WorldSnapshot snapshot(world);
        Prepare(world);
        if (noLaunch) {
            for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) ArmyPool[slot].word148 |= 1;
        }
        const auto start = std::chrono::steady_clock::now();
        if (floor) {
            sink += ReadOnlyWalk(world);
        } else {
            Factions.tickNumber = 64 + 8 * faction + 2;  // plan round
            Ai_Step(world);
            wishes += AiWork.wishCount;
            sites += AiWork.shortSites.count + AiWork.buildingSites.count;
            units += AiWork.enemyUnits.count;
            const AiDepositSite site = AiWork.depositSites.count != 0 ? AiWork.depositSites.entries[0] : AiDepositSite{};
            Factions.tickNumber = 8 * faction + 2;  // directing round
            Ai_Step(world);
            for (int probe = 0; probe < 4; ++probe) sink += Ai_ProbeGuards(site, faction, world);
        }
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        faction = faction % 7 + 1;
    }
    benchmark::DoNotOptimize(sink);
    Ai_Release();
    if (!floor && wishes == 0) run.Fail("no wishes");
    const BenchPercentiles ms = BenchTimes_Percentiles(times);
    BenchTimes_ReportStep(state, ms);
    const double n = static_cast<double>(times.size());
    state.counters["wishes"] = static_cast<double>(wishes) / n;
    state.counters["sites"] = static_cast<double>(sites) / n;
    state.counters["enemy_units"] = static_cast<double>(units) / n;
}
BENCHMARK(BM_ComputerPlayerTick)->Arg(0)->Arg(1)->Arg(2)->Iterations(70)->Unit(benchmark::kMillisecond);

}  // namespace
