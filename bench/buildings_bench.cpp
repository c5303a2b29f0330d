// The simulation step with working buildings: 512 buildings (factories that
// keep producing and send their units out through the door, launchers with
// targets, gates, 32 pads whose aircraft keep flying attack runs, ready-list
// producers, animated and research buildings, extractors and stores) of
// factions 1 and 2 beside 256 ground units driving across the field, at game
// speed 5. The step body is timed against the budget of 20 steps a second
// (50 ms); the same level with the building classes' Tick slots pointed at
// the empty tick runs in the same program as the floor.
//
// Both runs step the same ground units: the level's 256 units are healed
// between steps (the launchers', aircraft's and other units' hits still land
// and are worked out, but nobody dies), and the units the factories make
// are taken away again between steps, after the step that made them. So the
// floor is the level's units and buildings without the buildings' ticks,
// and the real step minus the floor is what the buildings' ticks cost,
// with what they set going within the step. The 512 buildings and 256 units
// leave room in the army pool (1,024) for the pads' 128 aircraft and a
// step's production; a fuller level would have to take its own units away
// to make room, and the floor would then step more of them than the real run.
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
constexpr uint32_t kUnits = 256;

// The building mix, repeated: factories, launchers, gates, pads, producers,
// animated, research, extractors and stores.
constexpr uint32_t kMix[] = {kSimFactoryDesign, kSimPadDesign,       kSimFactoryDesign,  kSimGateDesign,
                             kSimFactoryDesign, kSimLauncherDesign,  kSimProducerDesign, kSimGateDesign,
                             kSimFactoryDesign, kSimLauncherDesign,  kSimAnimatedDesign, kSimGateDesign,
                             kSimFactoryDesign, kSimResearchDesign,  kSimExtractorDesign, kSimStoreDesign};

// The classes whose Tick slot the baseline empties.
constexpr uint32_t kBuildingClasses[] = {4, 9, 10, 11, 12, 13, 14, 15, 22, 23};

// The buildings on a lattice of every fourth cell (32 x 16), the units on
// every eighth cell of the rows between (16 x 16), every resource cell of the
// first kind.
bool WriteBuildingLevel(const std::string& dir) {
    std::vector<SimBuildingPlacement> placements;
    for (uint32_t i = 0; i < kBuildings; ++i) {
        const uint32_t row = 6 + (i / 32) * 8, column = 4 + (i % 32) * 4;
        placements.push_back({kMix[i % std::size(kMix)], 1 + (i & 1), row, column});
    }
    for (uint32_t i = 0; i < kUnits; ++i) {
        const uint32_t row = 10 + (i / 16) * 8, column = 4 + (i % 16) * 8;
        placements.push_back({kSimUnitDesign, 1 + ((i / 16) & 1), row, column});
    }
    const auto resources = [](uint32_t, uint32_t) { return kFieldCellResource0; };
    return SimBuildings_WriteDirectory(dir, placements, kSide, 1000000, resources);
}

// The level's own ground units: their slot, node and health at the start.
struct LevelUnit {
    uint32_t slot, node;
    int32_t health;
};

struct BuildingSession : BenchSession {
    std::vector<LevelUnit> units;

    BuildingSession() : BenchSession("bench-buildings", WriteBuildingLevel) {
        if (!ok) return;
        for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
            const Army& army = ArmyPool[slot];
            if (army.node == 0 || army.asset != kSimUnitDesign) continue;
            units.push_back({slot, army.node, Ptr32_ToPointer<ModelRuntime>(army.runtime)->health});
        }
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

    bool IsLevelUnit(uint32_t slot) const {
        for (const LevelUnit& unit : units) {
            if (unit.slot == slot) return ArmyPool[slot].node == unit.node;
        }
        return false;
    }
    // The level's units still on the field.
    uint32_t LevelUnitsAlive() const {
        uint32_t alive = 0;
        for (const LevelUnit& unit : units) alive += ArmyPool[unit.slot].node == unit.node ? 1 : 0;
        return alive;
    }
};

// Between steps: the queues stay full, the ready lists get room, the level's
// units are healed, produced units go, and every 100 steps the units drive
// across. Returns the number of produced units taken away.
uint32_t KeepBusy(const BuildingSession& session, uint32_t step) {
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
    for (const LevelUnit& unit : session.units) {
        Army& army = ArmyPool[unit.slot];
        if (army.node == unit.node) Ptr32_ToPointer<ModelRuntime>(army.runtime)->health = unit.health;
    }
    uint32_t produced = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        Army& army = ArmyPool[slot];
        if (army.node == 0 || army.asset != kSimUnitDesign || session.IsLevelUnit(slot)) continue;
        Army_Destroy(Session_World(), &army);
        ++produced;
    }
    // The pads keep sending aircraft across the field.
    if (step % 20 == 0) {
        uint32_t n = 0;
        for (ModelRuntime* pad : Sim_RuntimesOfClass(22)) {
            const uint32_t row = 10 + (n++ * 17 + step) % (kSide - 20);
            SimPad_OrderLaunch(pad, 0, FieldLattice_X(row, kSide / 2), FieldLattice_Y(row), (n * 0x2400) & 0xFFFF, 1);
        }
    }
    if (step % 100 != 0) return produced;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        Army& army = ArmyPool[slot];
        if (army.node == 0 || army.asset != kSimUnitDesign) continue;
        const uint32_t row = 4 + (slot * 7 + step / 100 * 13) % (kSide - 8);
        const uint32_t column = 4 + (slot * 11 + step / 100 * 5) % (kSide - 8);
        Army_OrderMoveTo(FieldLattice_Y(row), FieldLattice_X(row, column), &army);
    }
    return produced;
}

// Arg 0: the building ticks; 1: the building classes' Tick slots empty.
void BM_BuildingStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BuildingSession session;
    if (!session.ok || session.units.size() != kUnits) {
        run.Fail("the session did not start with its units");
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
    uint32_t step = 0, produced = 0;
    uint64_t unitSteps = 0;
    const uint32_t builtBefore = Factions.records[1].unitsBuilt + Factions.records[2].unitsBuilt;
    uint32_t flightSteps = 0;
    for (auto _ : state) {
        produced += KeepBusy(session, step++);
        unitSteps += session.LevelUnitsAlive();
        const double cpuStart = ThreadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        GameSession_RunStep();
        const auto end = std::chrono::steady_clock::now();
        cpuTimes.push_back(ThreadCpuMs() - cpuStart);
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        for (ModelRuntime* craft : Sim_RuntimesOfClass(21)) flightSteps += ModelRuntime_Word(craft, 184) == 5 ? 1 : 0;
    }
    std::copy(saved, saved + kRuntimeClassCount, ModelClassHookTable);
    uint32_t buildings = 0, producing = 0, aircraft = 0, unpowered = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        const Army& army = ArmyPool[slot];
        if (army.node == 0 || army.asset == kSimUnitDesign) continue;
        (army.asset == 240 ? aircraft : buildings) += 1;
        const ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(army.runtime);
        producing += runtime != nullptr && (runtime->state & kRuntimeBusy) != 0 ? 1 : 0;
        unpowered += runtime != nullptr && (runtime->state & kRuntimeUnpowered) != 0 ? 1 : 0;
    }
    const uint32_t built = Factions.records[1].unitsBuilt + Factions.records[2].unitsBuilt - builtBefore;
    BenchTimes_ReportStep(state, BenchTimes_Percentiles(cpuTimes), "cpu_");
    state.counters["unpowered"] = unpowered;
    BenchTimes_ReportStep(state, BenchTimes_Percentiles(times));
    state.counters["buildings"] = buildings;
    state.counters["units_per_step"] = static_cast<double>(unitSteps) / static_cast<double>(times.size());
    state.counters["units_made_and_taken"] = produced;
    state.counters["aircraft_out"] = aircraft;
    state.counters["in_flight_steps"] = flightSteps;
    state.counters["producing"] = producing;
    state.counters["built"] = built;
    // Both runs step the level's units and buildings whole; only the real
    // ticks build, launch and fly.
    if (unitSteps != uint64_t{kUnits} * times.size() || buildings != kBuildings) {
        run.Fail("units or buildings were lost: the floor would not run the same level");
    } else if (!empty && (built == 0 || flightSteps == 0 || produced == 0)) {
        run.Fail("the buildings built or launched nothing");
    } else if (empty && (built != 0 || flightSteps != 0 || produced != 0)) {
        run.Fail("the floor built or launched something");
    }
}
BENCHMARK(BM_BuildingStep)->Arg(0)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
