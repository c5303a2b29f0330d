// The simulation step with working buildings: 512 buildings (factories that
// keep producing and send their units out through the door, launchers with
// targets, gates, 32 pads whose aircraft keep flying attack runs, ready-list
// producers, animated and research buildings, extractors and stores) of
// factions 1 and 2 beside 512 ground units driving across the field, at game
// speed 5. The step body is timed against the
// budget of 20 steps a second (50 ms); the same level with the building
// classes' Tick slots pointed at the empty tick runs in the same program as
// the baseline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/files.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/army_asset.h"
#include "data/package.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_aircraft.h"
#include "tests/sim/sim_buildings.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/hook_tables.h"
#include "world/model_runtime.h"
#include "world/world_object.h"

namespace {

// The calling thread's CPU time in milliseconds: steady under a loaded machine.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

constexpr uint32_t kSide = 139;
constexpr uint32_t kBuildings = 512;
constexpr uint32_t kUnits = 512;
// Produced units beyond this many armies are taken away again between steps,
// so that the factories keep producing.
constexpr uint32_t kArmyCeiling = 1000;

// The building mix, repeated: factories, launchers, gates, pads, producers,
// animated, research, extractors and stores.
constexpr uint32_t kMix[] = {kSimFactoryDesign, kSimPadDesign,       kSimFactoryDesign,  kSimGateDesign,
                             kSimFactoryDesign, kSimLauncherDesign,  kSimProducerDesign, kSimGateDesign,
                             kSimFactoryDesign, kSimLauncherDesign,  kSimAnimatedDesign, kSimGateDesign,
                             kSimFactoryDesign, kSimResearchDesign,  kSimExtractorDesign, kSimStoreDesign};

// The classes whose Tick slot the baseline empties.
constexpr uint32_t kBuildingClasses[] = {4, 9, 10, 11, 12, 13, 14, 15, 22, 23};

// The buildings on a lattice of every fourth cell (32 x 16), the units in
// the rows between, every resource cell of the first kind.
bool WriteBuildingLevel(const std::string& dir) {
    std::vector<SimBuildingPlacement> placements;
    for (uint32_t i = 0; i < kBuildings; ++i) {
        const uint32_t row = 6 + (i / 32) * 8, column = 4 + (i % 32) * 4;
        placements.push_back({kMix[i % std::size(kMix)], 1 + (i & 1), row, column});
    }
    for (uint32_t i = 0; i < kUnits; ++i) {
        const uint32_t row = 10 + (i / 32) * 8, column = 4 + (i % 32) * 4;
        placements.push_back({kSimUnitDesign, 1 + ((i / 32) & 1), row, column});
    }
    const auto resources = [](uint32_t, uint32_t) { return kFieldCellResource0; };
    return SimBuildings_WriteDirectory(dir, placements, kSide, 1000000, resources);
}

struct BuildingSession : BenchSession {
    BuildingSession() : BenchSession("bench-buildings", WriteBuildingLevel) {
        if (!ok) return;
        // Every pad starts with two aircraft at home.
        for (ModelRuntime* pad : Sim_RuntimesOfClass(22)) SimPad_Stock(pad, 240, 2);
        // Launchers aim at a unit of the other faction.
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            Army& army = ArmyPool[slot];
            if (army.node == 0 || army.asset != kSimLauncherDesign) continue;
            for (uint32_t other = 0; other < kArmyPoolCount; ++other) {
                Army& unit = ArmyPool[(slot + other) % kArmyPoolCount];
                if (unit.node == 0 || unit.asset != kSimUnitDesign || unit.faction == army.faction) continue;
                army.target = Ptr32_FromPointer(&unit);
                army.mode = kArmyModeTarget;
                break;
            }
        }
    }
};

// Between steps: the queues stay full, the ready lists get room, produced
// units beyond the ceiling go, and every 100 steps the units drive across.
void KeepBusy(uint32_t step) {
    const uint32_t unitLink = Ptr32_FromPointer(ArmyAsset_Find(kSimUnitDesign));
    const uint32_t readyLink = Ptr32_FromPointer(ArmyAsset_Find(kSimReadyDesign));
    const uint32_t aircraftLink = Ptr32_FromPointer(ArmyAsset_Find(240));
    for (uint32_t f = 1; f <= 2; ++f) {
        FactionRecord& record = Factions.records[f];
        // A fresh queue every step, so that entries no building can take
        // (aircraft for full pads) never crowd out the others.
        for (uint32_t n = 0; n < 60; ++n) {
            record.productionQueue[n] = n % 4 == 3 ? readyLink : n % 4 == 2 ? aircraftLink : unitLink;
        }
        record.queueCount = 60;
        record.capacityA = 2000000;
        record.stockA = 1000000;
        record.readyCount = 0;
    }
    uint32_t armies = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) armies += ArmyPool[slot].node != 0 ? 1 : 0;
    for (uint32_t slot = kArmyPoolCount; slot-- > 0 && armies > kArmyCeiling;) {
        Army& army = ArmyPool[slot];
        if (army.node == 0 || army.asset != kSimUnitDesign) continue;
        Army_Destroy(Session_World(), &army);
        --armies;
    }
    // The pads keep sending aircraft across the field.
    if (step % 20 == 0) {
        uint32_t n = 0;
        for (ModelRuntime* pad : Sim_RuntimesOfClass(22)) {
            const uint32_t row = 10 + (n++ * 17 + step) % (kSide - 20);
            SimPad_OrderLaunch(pad, 0, FieldLattice_X(row, kSide / 2), FieldLattice_Y(row), (n * 0x2400) & 0xFFFF, 1);
        }
    }
    if (step % 100 != 0) return;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        Army& army = ArmyPool[slot];
        if (army.node == 0 || army.asset != kSimUnitDesign) continue;
        const uint32_t row = 4 + (slot * 7 + step / 100 * 13) % (kSide - 8);
        const uint32_t column = 4 + (slot * 11 + step / 100 * 5) % (kSide - 8);
        Army_OrderMoveTo(FieldLattice_Y(row), FieldLattice_X(row, column), &army);
    }
}

// Arg 0: the building ticks; 1: the building classes' Tick slots empty.
void BM_BuildingStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BuildingSession session;
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    uint32_t saved[kRuntimeClassCount];
    std::copy(ModelClassHookTable, ModelClassHookTable + kRuntimeClassCount, saved);
    const bool empty = state.range(0) != 0;
    if (empty) {
        // Class 5 ticks with the empty hook.
        for (uint32_t c : kBuildingClasses) {
            ModelClassHookTable[kSlotTick * kRuntimeClassCount + c] = ModelClassHookTable[kSlotTick * kRuntimeClassCount + 5];
        }
    }
    TickStep = 5;
    std::vector<double> times, cpuTimes;
    uint32_t step = 0;
    const uint32_t builtBefore = Factions.records[1].unitsBuilt + Factions.records[2].unitsBuilt;
    uint32_t flightSteps = 0;
    for (auto _ : state) {
        KeepBusy(step++);
        const double cpuStart = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        GameSession_RunStep();
        const auto end = std::chrono::steady_clock::now();
        cpuTimes.push_back(ThreadCpuMs() - cpuStart);
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        for (ModelRuntime* craft : Sim_RuntimesOfClass(21)) flightSteps += ModelRuntime_Word(craft, 184) == 5 ? 1 : 0;
    }
    std::copy(saved, saved + kRuntimeClassCount, ModelClassHookTable);
    uint32_t buildings = 0, units = 0, producing = 0, aircraft = 0, unpowered = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        const Army& army = ArmyPool[slot];
        if (army.node == 0) continue;
        (army.asset == kSimUnitDesign ? units : army.asset == 240 ? aircraft : buildings) += 1;
        const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army.runtime);
        producing += runtime != nullptr && (runtime->state & kRuntimeBusy) != 0 ? 1 : 0;
        unpowered += runtime != nullptr && (runtime->state & kRuntimeUnpowered) != 0 ? 1 : 0;
    }
    BenchTimes_ReportStep(state, BenchTimes_Percentiles(cpuTimes), "cpu_");
    state.counters["unpowered"] = unpowered;
    BenchTimes_ReportStep(state, BenchTimes_Percentiles(times));
    state.counters["buildings"] = buildings;
    state.counters["units"] = units;
    state.counters["aircraft_out"] = aircraft;
    state.counters["in_flight_steps"] = flightSteps;
    state.counters["producing"] = producing;
    state.counters["built"] = Factions.records[1].unitsBuilt + Factions.records[2].unitsBuilt - builtBefore;
}
BENCHMARK(BM_BuildingStep)->Arg(0)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
