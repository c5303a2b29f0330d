// The simulation step: 1,024 armies on a 139 x 139 field, the step body
// timed per sub-step against the budget of 20 steps a second (50 ms).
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
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/faction.h"

namespace {

struct BigSession {
    std::string dir;
    LevelImage* image = nullptr;
    FieldGridHeader* grid = nullptr;
    bool ok = false;

    BigSession() {
        MemoryArena_Create();
        FileSystem_InstallSlots();
        char pattern[] = "/tmp/qorvane-bench-sim-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        dir = pattern;
        std::memset(DataRoot, 0, sizeof DataRoot);
        for (size_t i = 0; i < dir.size(); ++i) DataRoot[i] = dir[i] == '/' ? u'\\' : static_cast<char16_t>(dir[i]);
        if (!SimDirectory_Write(dir, 512, 139)) return;
        Sim_InstallHooks();
        Random_Seed(7);
        Random_UseSecondary();
        uint32_t size = 0, error = 0;
        image = static_cast<LevelImage*>(Package_LoadEntry(u"level\\sim.lev", &size, &error));
        grid = FieldGrid_LoadValidated(u"level\\sim.fld", &error);
        if (image == nullptr || grid == nullptr) return;
        image->fieldPath = Ptr32_FromPointer(grid);
        LobbyPlayerCount = 1;
        LobbyPlayers[0] = LobbyPlayerRecord{};
        LobbyPlayers[0].faction = 1;
        std::memset(Factions.playState, 0, sizeof Factions.playState);
        Factions.playState[0] = Factions.playState[1] = Factions.playState[2] = 1;
        ok = Session_StartNew(image, u"level\\sim.lev", &error);
    }
    ~BigSession() {
        GameSession_End();
        MemoryArena_Destroy();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void BM_SimulationStep(benchmark::State& state) {
    BigSession session;
    if (!session.ok) {
        state.SkipWithError("the session did not start");
        return;
    }
    std::vector<double> bySubStep[8];
    uint32_t armies = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) armies += ArmyPool[slot].node != 0 ? 1 : 0;
    for (auto _ : state) {
        uint32_t next = (Tick_Number() + 1) & 7;
        auto start = std::chrono::steady_clock::now();
        GameSession_RunStep();
        auto end = std::chrono::steady_clock::now();
        bySubStep[next].push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    for (uint32_t s = 0; s < 8; ++s) {
        std::vector<double>& v = bySubStep[s];
        if (v.empty()) continue;
        std::sort(v.begin(), v.end());
        state.counters["sub" + std::to_string(s) + "_median_us"] = v[v.size() / 2];
        state.counters["sub" + std::to_string(s) + "_p99_us"] = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    }
    state.counters["armies"] = armies;
    state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SimulationStep)->Iterations(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
