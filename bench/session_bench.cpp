// The simulation step: 1,024 armies on a 139 x 139 field, the step body
// timed per sub-step against the budget of 20 steps a second (50 ms). Each
// run starts and ends its own session and checks that its steps ran.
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
#include "net/commands.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/selection.h"
#include "world/model_list.h"
#include "world/world_object.h"

namespace {

// 512 armies a faction on a 139 x 139 field.
struct BigSession : BenchSession {
    BigSession() : BenchSession("bench-sim", [](const std::string& dir) { return SimDirectory_Write(dir, 512, 139); }) {}
};

void BM_SimulationStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BigSession session;
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    std::vector<double> bySubStep[8];
    uint32_t armies = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) armies += ArmyPool[slot].node != 0 ? 1 : 0;
    const uint32_t firstTick = Tick_Number();
    for (auto _ : state) {
        uint32_t next = (Tick_Number() + 1) & 7;
        auto start = std::chrono::steady_clock::now();
        GameSession_RunStep();
        auto end = std::chrono::steady_clock::now();
        bySubStep[next].push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    for (uint32_t s = 0; s < 8; ++s) {
        if (bySubStep[s].empty()) continue;
        const BenchPercentiles us = BenchTimes_Percentiles(bySubStep[s]);
        state.counters["sub" + std::to_string(s) + "_median_us"] = us.median;
        state.counters["sub" + std::to_string(s) + "_p99_us"] = us.p99;
    }
    state.counters["armies"] = armies;
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (armies != 1024 || Tick_Number() - firstTick != state.iterations()) run.Fail("the session did not step its armies");
}
BENCHMARK(BM_SimulationStep)->Iterations(4000)->Unit(benchmark::kMicrosecond);

// A burst of 1,000 mixed selection records through the dispatcher, as one
// step would run them from every peer: selections with their formation
// recompute, same-type selections over the world's object list, control
// groups, cell runs against 4,096 marked cells, production queue changes and
// chat. First arg 0: the real handlers; 1: the same records with empty
// handlers (the dispatcher's floor). Second arg 0: the model list and its
// asset lists; 1: the walks of the whole list (the state before them).
// Moves are left out (their cost is the path search).
void EmptyHandler(uint32_t, uint32_t, uint32_t, uint32_t) {}

void BM_SelectionCommandBurst(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    BigSession session;
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    PlayerSelectionBlock& block = PlayerSelectionBlocks[0];
    for (uint32_t i = 0; i < kMarkedCellCapacity; ++i) {
        block.markedCells[i][0] = static_cast<int32_t>((i % 64) << 12);
        block.markedCells[i][1] = static_cast<int32_t>((i / 64) << 12);
    }
    block.markedCount = kMarkedCellCapacity;
    auto ref = [](uint32_t slot) { return slot * static_cast<uint32_t>(sizeof(Army)) + 1; };
    std::vector<CommandRecord> records;
    for (uint32_t i = 0; records.size() < 1000; ++i) {
        const uint32_t u = (i * 37) % 512;
        switch (i % 8) {
            case 0: records.push_back({0xA60u << 8, ref(u), ref(u + 1), ref(u + 2)}); break;
            case 1: records.push_back({0xA00u << 8, ref(u), 0, 0}); break;
            case 2: records.push_back({0xBE0u << 8, i % 8, 1 + (i % 3), 1}); break;  // group, flags, faction 1
            case 3: records.push_back({0x1D00u << 8, (100u - 16) << 12, 70u << 12, 100u << 12}); break;
            case 4: records.push_back({0x1D40u << 8, (100u - 16) << 12, 71u << 12, 100u << 12}); break;
            case 5: records.push_back({0xFE0u << 8, 1, 1, 3}); break;
            case 6: records.push_back({0x1030u << 8, 1, 1, 2}); break;
            default: records.push_back({0x17A0u << 8, 0x64636261, 0x68676665, 0x6C6B6A69}); break;
        }
    }
    CommandHandlerFn saved[kInGameCommandRows];
    for (int i = 0; i < kInGameCommandRows; ++i) {
        saved[i] = InGameCommandTable[i].handler;
        if (state.range(0) == 1 && i >= 12) InGameCommandTable[i].handler = EmptyHandler;
    }
    // The rest of the object pool filled with shots linked at the head of
    // the list (as in a battle), so the walks of the selections pass 16,384
    // objects.
    while (WorldObject* filler = WorldObject_Allocate(Session_World())) {
        filler->kind = kObjectShot;
        WorldObject_LinkIntoList(filler);
    }
    WorldModelListInUse = state.range(1) == 0;
    uint32_t objects = 0;
    for (WorldObject* o = Ptr32_ToPointer<WorldObject>(Session_World()->objects); o != nullptr;
         o = Ptr32_ToPointer<WorldObject>(o->next)) {
        ++objects;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const CommandRecord& record : records) {
            NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &record);
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        state.PauseTiming();
        Factions.records[1].queueCount = 0;
        state.ResumeTiming();
    }
    for (int i = 0; i < kInGameCommandRows; ++i) InGameCommandTable[i].handler = saved[i];
    WorldModelListInUse = true;
    // The real handlers select armies; the empty ones leave the block alone.
    bool selected = false;
    for (uint32_t link : block.selection) selected = selected || link != 0;
    if (selected != (state.range(0) == 0)) run.Fail(selected ? "empty handlers selected armies" : "nothing was selected");
    const BenchPercentiles us = BenchTimes_Percentiles(micros);
    state.counters["median_us"] = us.median;
    state.counters["p99_us"] = us.p99;
    state.counters["budget_share_pct"] = us.median / 50000.0 * 100.0;
    state.counters["objects"] = objects;
}
BENCHMARK(BM_SelectionCommandBurst)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
