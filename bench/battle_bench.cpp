// The battle (tests/sim/sim_battle.h): four factions with 1,024 armies in
// contact, launchers and aircraft firing, the shot and effect pools filling,
// groups re-planning every 60 steps; 2,000 steps at game speeds 1 and 5,
// each step timed against the budget of 20 steps a second (50 ms). Every
// step's trace line is compared with the checked-in trace of its speed
// (tests/sim/data/battle_speed<N>.trace): a run that computes another game
// fails. With QORVANE_BATTLE_WRITE_TRACE naming a folder, the run writes
// the trace there instead (regenerating the recorded files, on purpose only).
// With QORVANE_BATTLE_CPU_TIME set, each step is timed in the thread's CPU
// time instead of the wall clock's (for runs on a loaded machine). With
// QORVANE_BATTLE_STEP_TIMES naming a folder, each step's time goes to a file
// there (battle_speed<N>[_walk].times, one "step ms" line per step). The
// clock does not run while the battle's own actions are taken before each
// step; the move orders of the re-planning rounds, which plan every unit's
// path there, are reported apart (orders_median_ms, orders_max_ms).
//
// The second argument picks the model walks: 0 from the model list, 1 along
// the whole world list (WorldModelListInUse off: the state before the list;
// 15 steps by default, see Steps).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/files.h"
#include "terrain/field_waves.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_battle.h"
#include "tests/sim/sim_harness.h"
#include "world/model_list.h"
#include "world/world_object.h"

namespace {

// QORVANE_BATTLE_STEPS runs fewer steps (compared with the first lines of
// the recorded trace): a quick check that a change keeps the game. The
// walks along the whole world list take about a second a step, so their
// variants run the first 15 steps unless QORVANE_BATTLE_WALK_STEPS names
// another count (2000 for the whole battle).
uint32_t Steps(bool worldWalk) {
    const char* steps = getenv(worldWalk ? "QORVANE_BATTLE_WALK_STEPS" : "QORVANE_BATTLE_STEPS");
    return steps != nullptr && atoi(steps) > 0 ? static_cast<uint32_t>(atoi(steps)) : worldWalk ? 15 : 2000;
}

// The first `lines` lines of `trace`.
std::string FirstLines(const std::string& trace, uint32_t lines) {
    size_t at = 0;
    for (uint32_t n = 0; n < lines && at != std::string::npos; ++n) {
        at = trace.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    return trace.substr(0, at == std::string::npos ? trace.size() : at);
}

// Milliseconds of the clock the steps are timed with: the wall clock, or
// with QORVANE_BATTLE_CPU_TIME set the thread's CPU time (on a loaded
// machine, the step's own work without the time other programs ran).
double NowMs() {
    static const bool cpuTime = getenv("QORVANE_BATTLE_CPU_TIME") != nullptr;
    if (!cpuTime) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string TracePath(const std::string& folder, int64_t speed) {
    return folder + "/battle_speed" + std::to_string(speed) + ".trace";
}

void BM_BattleStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    FileSystem_InstallSlots();
    TempDataRoot root;
    if (!root.Enter("bench-battle") || !SimBattle_WriteDirectory(root.path())) {
        run.Fail("the battle's directory could not be written");
        return;
    }
    if (ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) {
        run.Fail("no file buffer");
        return;
    }
    const int32_t speed = static_cast<int32_t>(state.range(0));
    const bool worldWalk = state.range(1) != 0;
    WorldModelListInUse = !worldWalk;
    const char* writeTo = getenv("QORVANE_BATTLE_WRITE_TRACE");
    std::string golden;
    if (writeTo == nullptr) {
        std::ifstream in(TracePath(QORVANE_SIM_TEST_DATA, speed));
        std::stringstream text;
        text << in.rdbuf();
        golden = FirstLines(text.str(), Steps(worldWalk));
    }
    std::vector<double> times, orders;
    std::string trace;
    for (auto _ : state) {
        trace.clear();
        times.clear();
        orders.clear();
        double start = 0;
        SimOptions options = SimBattle_Options(Steps(worldWalk), speed, [&](uint32_t tick) {
            times.push_back(NowMs() - start);
            trace += SimBattle_TraceLine(tick);
        });
        const auto before = options.beforeTick;
        options.beforeTick = [&](uint32_t tick) {
            const double ordersStart = NowMs();
            before(tick);
            start = NowMs();
            // The battle's own actions run before the step's clock starts;
            // the move orders of the re-planning rounds (each unit's path
            // request) are timed apart.
            if (tick % kSimBattleOrderPeriod == 1) orders.push_back(start - ordersStart);
        };
        const SimResult result = Sim_Run(options);
        // The wave table the level start drew stays behind the session; its
        // random words would read as links into the arena the run gives back.
        memset(FieldWaves, 0, sizeof FieldWaves);
        if (!result.started) run.Fail("the battle did not start");
    }
    WorldModelListInUse = true;
    ArenaHooks.Free(FileIoBuffer);
    FileIoBuffer = nullptr;
    if (writeTo != nullptr) {
        std::ofstream(TracePath(writeTo, speed)) << trace;
    } else if (golden.empty() || trace != golden) {
        run.Fail("the battle's trace differs from the recorded one");
    }
    if (times.empty()) return;
    if (const char* timesTo = getenv("QORVANE_BATTLE_STEP_TIMES"); timesTo != nullptr) {
        std::ofstream out(std::string(timesTo) + "/battle_speed" + std::to_string(speed) +
                          (worldWalk ? "_walk" : "") + ".times");
        for (size_t i = 0; i < times.size(); ++i) out << i + 1 << ' ' << times[i] << '\n';
    }
    state.counters["steps"] = static_cast<double>(times.size());
    BenchTimes_ReportStep(state, BenchTimes_Percentiles(times));
    if (!orders.empty()) {
        state.counters["orders_median_ms"] = BenchTimes_Percentiles(orders).median;
        state.counters["orders_max_ms"] = *std::max_element(orders.begin(), orders.end());
    }
}
BENCHMARK(BM_BattleStep)->Args({1, 0})->Args({5, 0})->Args({1, 1})->Args({5, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
