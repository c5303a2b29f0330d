// The autosave's stall: the frame that takes an autosave (the copies of the
// eight game-state blocks, the savegame write, the copies put back) beside a
// plain savegame write of the same state, and the autosave's own share (the
// copies out and back around a writer that writes nothing), each in
// milliseconds against the 50 ms step budget, with the army pool full on a
// 139 x 139 field. Each iteration takes one of each, so all see the same
// state and the same disk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/arena.h"
#include "core/files.h"
#include "core/text.h"
#include "session/autosave.h"
#include "session/savegame.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "tests/fixtures/log_capture.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/dynamic_light_table.h"

namespace {

// 512 armies a faction: the army pool full, on a 139 x 139 field.
struct FullSession : BenchSession {
    FullSession() : BenchSession("bench-autosave", [](const std::string& dir) { return SimDirectory_Write(dir, 512, 139); }) {}
};

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_AutosaveStall(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    FullSession session;
    if (!session.ok) {
        run.Fail("the session did not start");
        return;
    }
    // The package writer stages its headers through the file buffer.
    if (ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) {
        run.Fail("no room for the file buffer");
        return;
    }
    uint32_t armies = 0;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) armies += ArmyPool[slot].node != 0 ? 1 : 0;
    char16_t folder[1024], plainPath[1024];
    Path_Combine(folder, 1024, u"save", DataRoot);
    Path_Combine(plainPath, 1024, u"plain.sve", folder);
    const AutosaveSlotTable savedSlots = AutosaveSlots;
    const SessionHookTable savedHooks = SessionHooks;
    int64_t clock = 0;
    static int64_t* clockWord;
    clockWord = &clock;
    AutosaveSlots.Clock_NowNs = [] { return *clockWord; };
    SessionHooks.DynamicLights_Table = []() -> void* { return DynamicLightTable; };
    Autosave_Reset();
    std::vector<double> autosaveMs, plainMs, copiesMs;
    uint32_t plainErrors = 0;
    LogCapture log;
    for (auto _ : state) {
        // A minute of play has passed: this frame takes the autosave.
        AutosaveTimerState.accumulated = kAutosaveDueNs;
        AutosaveTimerState.counting = true;
        AutosaveTimerState.lastStamp = clock;
        clock += 1;
        auto start = std::chrono::steady_clock::now();
        Autosave_Tick();
        autosaveMs.push_back(MsSince(start));
        start = std::chrono::steady_clock::now();
        plainErrors += Savegame_Save(plainPath, 0) != 0 ? 1 : 0;
        plainMs.push_back(MsSince(start));
        // The autosave's own share: the copies out and back around a writer that writes nothing.
        AutosaveSlots.Savegame_Save = [](const char16_t*, uint32_t) -> uint32_t { return 0; };
        AutosaveTimerState.accumulated = kAutosaveDueNs + 1;
        start = std::chrono::steady_clock::now();
        Autosave_Run();
        copiesMs.push_back(MsSince(start));
        AutosaveSlots.Savegame_Save = savedSlots.Savegame_Save;
    }
    const size_t written = log.CountStartingWith("autosave: save\\autosave.sve written in ");
    const size_t blocks = AutosaveCopies.slots[7].capacity != 0 ? 8 : 7;
    AutosaveSlots = savedSlots;
    SessionHooks = savedHooks;
    AutosaveCopies_Release();
    Autosave_Reset();
    ArenaHooks.Free(FileIoBuffer);
    FileIoBuffer = nullptr;
    const BenchPercentiles autosave = BenchTimes_Percentiles(autosaveMs);
    const BenchPercentiles plain = BenchTimes_Percentiles(plainMs);
    BenchTimes_ReportStep(state, autosave, "autosave_");
    BenchTimes_ReportStep(state, plain, "save_");
    const BenchPercentiles copies = BenchTimes_Percentiles(copiesMs);
    BenchTimes_ReportStep(state, copies, "copies_");
    state.counters["armies"] = armies;
    if (armies != kArmyPoolCount) run.Fail("the army pool is not full");
    if (written != static_cast<size_t>(2 * state.iterations()) || plainErrors != 0) run.Fail("a save was not written");
    if (blocks != 8) run.Fail("the autosave did not copy all eight blocks");
}
BENCHMARK(BM_AutosaveStall)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
