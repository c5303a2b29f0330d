// The computer players' share of the simulation step over a whole game on
// the skirmish level (tests/fixtures/skirmish_level.h): with 2 computer
// factions the long scenario of the skirmish test (8,000 steps), with 7 the
// same level widened to seven start places (every faction held by the
// computer, the session's player looking on from faction 0 after the
// start). Each step is
// timed in the thread's CPU time, and so is the computer players' sub-step
// (tick sub-steps 2 and 6: every fourth step) inside it; the counters give
// the median and 99th percentile of that sub-step over the steps that run
// it, in ms and as shares of the 50 ms step, the same for the whole step,
// and the computer players' part of all step time. The sample game
// directory's skirmish is timed the same way over its first 6,000 steps.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <numeric>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/files.h"
#include "session/tick.h"
#include "terrain/field_waves.h"
#include "tests/fixtures/skirmish_level.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_computer_player.h"
#include "tests/sim/sim_harness.h"
#include "world/computer_player.h"
#include "world/faction.h"

namespace {

constexpr uint32_t kSteps = 8000;

double CpuMs() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The computer players' sub-step, timed around the world's own.
void (*computerStep[8])() = {};
double computerMs = 0;
void TimedComputerStep2() {
    const double start = CpuMs();
    computerStep[2]();
    computerMs += CpuMs() - start;
}
void TimedComputerStep6() {
    const double start = CpuMs();
    computerStep[6]();
    computerMs += CpuMs() - start;
}

// One game of `steps` steps on the level written under the temporary data
// root, every faction of `playMask` held by the computer (the session's
// player looks on from faction 0 when `lookOn`), timed as the header says.
struct TimedGame {
    const char16_t* levelPath = u"level\\sim.lev";
    const char16_t* fieldPath = u"level\\sim.fld";
    uint32_t steps = kSteps;
    uint32_t playMask = 0;
    bool lookOn = false;
};
void RunTimedGame(benchmark::State& state, BenchRun& run, const TimedGame& game) {
    if (ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) {
        run.Fail("no file buffer");
        return;
    }
    std::vector<double> computer, steps;
    double stepTotal = 0, computerTotal = 0;
    uint32_t produced = 0;
    for (auto _ : state) {
        computer.clear();
        steps.clear();
        stepTotal = computerTotal = 0;
        uint32_t error = 0;
        if (!Ai_Load(&error)) {
            run.Fail("Ai_Load failed");
            break;
        }
        SimOptions options;
        options.seed = 4;
        options.ticks = game.steps;
        options.every = game.steps + 1;
        options.improvedPathing = true;
        options.playMask = game.playMask;
        options.localFaction = 1;
        options.levelPath = game.levelPath;
        options.fieldPath = game.fieldPath;
        options.installHooks = [] {
            computerStep[2] = TickSteps.SubStep[2];
            computerStep[6] = TickSteps.SubStep[6];
            TickSteps.SubStep[2] = TimedComputerStep2;
            TickSteps.SubStep[6] = TimedComputerStep6;
        };
        double start = 0;
        options.beforeTick = [&](uint32_t tick) {
            if (tick == 1) {
                Factions.word3A18 = 256;
                if (game.lookOn && FactionServiceSlots.PlayerFaction != nullptr) {
                    *FactionServiceSlots.PlayerFaction(0) = 0;
                }
            }
            computerMs = 0;
            start = CpuMs();
        };
        options.afterTick = [&](uint32_t) {
            const double step = CpuMs() - start;
            steps.push_back(step);
            stepTotal += step;
            computerTotal += computerMs;
            const uint32_t t = Factions.tickNumber & 7;
            if (t == 2 || t == 6) computer.push_back(computerMs);
            produced = 0;
            for (uint32_t f : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) produced += Factions.records[f].unitsBuilt;
        };
        const SimResult result = Sim_Run(options);
        TickSteps_InstallDefaults();
        Ai_Release();
        // The wave table the level start drew stays behind the session; its
        // random words would read as links into the arena the run gives back.
        memset(FieldWaves, 0, sizeof FieldWaves);
        if (!result.started) run.Fail(("the level did not start: error " + std::to_string(result.error)).c_str());
    }
    ArenaHooks.Free(FileIoBuffer);
    FileIoBuffer = nullptr;
    if (computer.empty() || steps.empty()) return;
    if (produced == 0) run.Fail("no computer faction produced a unit");
    BenchTimes_ReportStep(state, BenchTimes_Percentiles(computer), "computer_");
    BenchTimes_ReportStep(state, BenchTimes_Percentiles(steps), "step_");
    state.counters["computer_part_of_step_pct"] = stepTotal > 0 ? 100.0 * computerTotal / stepTotal : 0;
    state.counters["units_produced"] = produced;
}

void BM_ComputerPlayersShareOfTheStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const uint32_t factions = static_cast<uint32_t>(state.range(0));
    SkirmishOptions level;
    level.factions.clear();
    level.starts.clear();
    for (uint32_t i = 0; i < factions; ++i) {
        level.factions.push_back(factions == 2 ? 2 + i : 1 + i);
        level.starts.push_back(i);
    }
    level.side = factions <= 3 ? kSkirmishSide : kSkirmishWideSide;
    FileSystem_InstallSlots();
    TempDataRoot root;
    if (!root.Enter("bench-skirmish") || !SimComputer_WriteSkirmish(root.path(), level)) {
        run.Fail("the skirmish directory could not be written");
        return;
    }
    TimedGame game;
    game.playMask = 0b11;
    for (uint32_t f : level.factions) game.playMask |= 1u << f;
    // With seven computer factions nobody holds faction 1: the session's
    // player looks on from faction 0.
    game.lookOn = factions == 7;
    RunTimedGame(state, run, game);
}
BENCHMARK(BM_ComputerPlayersShareOfTheStep)->Arg(2)->Arg(7)->Iterations(1)->Unit(benchmark::kMillisecond);


// The sample game directory's skirmish (its level, field and assets as the
// sample writes them) over its first 6,000 steps, both of its factions held
// by the computer and the session's player looking on from faction 0.
void BM_SampleSkirmishStep(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    FileSystem_InstallSlots();
    TempDataRoot root;
    if (!root.Enter("bench-sample-skirmish") || !SimComputer_WriteSampleSkirmish(root.path())) {
        run.Fail("the sample skirmish could not be written");
        return;
    }
    TimedGame game;
    game.levelPath = u"level\\skirmish.lev";
    game.fieldPath = u"level\\skirmish.fld";
    game.steps = 6000;
    game.playMask = 0b110;
    game.lookOn = true;
    RunTimedGame(state, run, game);
}
BENCHMARK(BM_SampleSkirmishStep)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
