// The whole sample skirmish played by the scripted player
// (tests/sim/sim_skirmish_player.h) against the computer, from the start to
// the player's win, unpaced: every step runs as soon as the last one ended,
// as a replay's fast mode runs them. Each iteration plays the same game
// (the same seed and orders). The counters give the game's length in steps
// and in game seconds (20 steps a second at normal speed), the wall time it
// took, and the game time as a multiple of the wall time: how many times
// faster than real time the whole game runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/files.h"
#include "session/session_state.h"
#include "terrain/field_waves.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/sim/sim_computer_player.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_skirmish_player.h"
#include "world/computer_player.h"
#include "world/faction.h"

namespace {

// The game is left unfinished after twenty minutes of game time.
constexpr uint32_t kLongestSteps = 24000;
constexpr double kStepSeconds = 0.05;

void BM_SampleSkirmishPlayedUnpaced(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    FileSystem_InstallSlots();
    TempDataRoot root;
    if (!root.Enter("bench-skirmish-game") || !SimComputer_WriteSampleSkirmish(root.path())) {
        run.Fail("the sample skirmish could not be written");
        return;
    }
    if (ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) {
        run.Fail("no file buffer");
        return;
    }
    uint32_t steps = 0, won = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        uint32_t error = 0;
        if (!Ai_Load(&error)) {
            run.Fail("Ai_Load failed");
            break;
        }
        SkirmishPlayer player;
        uint32_t ended = 0;
        SimOptions options;
        options.levelPath = u"level\\skirmish.lev";
        options.fieldPath = u"level\\skirmish.fld";
        options.ticks = kLongestSteps;
        options.every = kLongestSteps + 1;
        options.improvedPathing = true;
        options.playMask = 0b110;
        options.beforeTick = [&](uint32_t tick) {
            if (tick == 1) Factions.word3A18 = 256;
            if (ended == 0) SkirmishPlayer_Step(&player, tick);
        };
        options.afterTick = [&](uint32_t tick) {
            if (ended == 0 && (GameFlagWord & kGameFlagLevelEnded) != 0) {
                ended = tick;
                won = LevelWonFlag;
            }
        };
        const auto start = std::chrono::steady_clock::now();
        const SimResult result = Sim_Run(options);
        const auto stop = std::chrono::steady_clock::now();
        Ai_Release();
        // The wave table the level start drew stays behind the session; its
        // random words would read as links into the arena the run gives back.
        memset(FieldWaves, 0, sizeof FieldWaves);
        if (!result.started) {
            run.Fail("the level did not start: error " + std::to_string(result.error));
            break;
        }
        steps = ended != 0 ? ended : kLongestSteps;
        wallSeconds = std::chrono::duration<double>(stop - start).count();
    }
    ArenaHooks.Free(FileIoBuffer);
    FileIoBuffer = nullptr;
    if (won != 1) run.Fail("the scripted player did not win the skirmish");
    state.counters["game_steps"] = steps;
    state.counters["game_seconds"] = steps * kStepSeconds;
    state.counters["wall_seconds"] = wallSeconds;
    state.counters["times_real_time"] = wallSeconds > 0 ? steps * kStepSeconds / wallSeconds : 0;
}
BENCHMARK(BM_SampleSkirmishPlayedUnpaced)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
