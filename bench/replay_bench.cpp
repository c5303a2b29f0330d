// A replay check's speed: a game of 6,000 steps with 200 armies of two
// factions (orders every 50 steps), and a hand-played game of 3,000 steps
// (orders at a hand's pace, the options window's pause and saves), are
// played through GameSession_Play three ways: recorded, plain (no recorder:
// the ceiling) and replayed unpaced from the recording. Each as game time over wall time (20 steps a second is
// real time; the goal is 100 times or more), with the recording's own
// recorder time. With QORVANE_BENCH_REPLAY naming a recording of another
// build of this game (the sanitizer build's, made by the same benchmark in
// that build with QORVANE_BENCH_KEEP), that recording is replayed as well.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "core/arena.h"
#include "core/diagnostics.h"
#include "core/files.h"
#include "core/lobby_players.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/package.h"
#include "ingame/game_speed.h"
#include "net/commands.h"
#include "recorder/recorder.h"
#include "session/level_image.h"
#include "session/savegame.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "terrain/field_waves.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/temp_data_root.h"
#include "tests/recorder/recorder_support.h"
#include "tests/sim/sim_harness.h"
#include "world/army.h"
#include "world/faction.h"

namespace {

constexpr uint32_t kSteps = 6000;
constexpr uint32_t kHandSteps = 3000;
uint32_t frame = 0;
uint32_t steps = kSteps;
bool byHand = false;  // the hand-played game's script in place of the scripted one
bool scripted = true;  // the orders and the leave are sent (not while replaying)
uint64_t recorderNs = 0;
std::vector<std::string> replayLines;

void CaptureLine(const char* line) {
    if (std::strncmp(line, "replay: ", 8) == 0 || std::strncmp(line, "recorder: ", 10) == 0) replayLines.push_back(line);
}

// The own armies' references (1-based slot references).
std::vector<uint32_t> OwnArmies() {
    std::vector<uint32_t> own;
    for (uint32_t s = 0; s < kArmyPoolCount; ++s) {
        if (ArmyPool[s].node != 0 && ArmyPool[s].faction == 1) own.push_back(s * static_cast<uint32_t>(sizeof(Army)) + 1);
    }
    return own;
}

// A game as a hand plays it, at a hand's pace: a unit picked and sent
// somewhere every second or two, now and then a few more added to the
// selection and sent with waypoints, a stop, the speed changed up and down,
// the options window opened (it holds the pause in a local game, outside
// the commands) and a save made from it, and the game left at its end.
void HandFrame() {
    const uint32_t f = frame;
    const std::vector<uint32_t> own = OwnArmies();
    if (!own.empty() && f % 37 == 5) {
        const uint32_t row = 5 + f * 7 % 45, column = 5 + f / 37 % 45;
        NetCommand_IssueSelectUnit(0, 0, own[f / 37 % own.size()]);
        if (f % 3 == 0) NetCommand_IssueSelectUnit(0, 1, own[(f / 37 + 1) % own.size()]);
        NetCommand_IssueMoveTo(0, static_cast<uint32_t>(FieldLattice_Y(row)),
                               static_cast<uint32_t>(FieldLattice_X(row, column)));
        if (f % 5 == 0) {
            NetCommand_IssueAddWaypoint(0, static_cast<uint32_t>(FieldLattice_Y(column)),
                                        static_cast<uint32_t>(FieldLattice_X(column, row)));
        }
    }
    if (f % 400 == 200) NetCommand_IssueByHandler(SessionCommand_ChangeSpeed, 0, 0, 1);
    if (f % 400 == 300) NetCommand_IssueByHandler(SessionCommand_ChangeSpeed, 0, 0, 0xFFFFFFFFu);
    if (f % 500 == 250) NetCommand_IssueClearSelection(0, 0, 0);
    // The options window: open for 60 frames, a save made at its middle.
    constexpr uint32_t kWindowPause = 0x4000 | 0x1;
    if (f % 1000 == 600) GameFlagWord |= kWindowPause;
    if (f % 1000 == 630) Savegame_Save(u"save\\hand.sve", 0);
    if (f % 1000 == 660) GameFlagWord &= ~kWindowPause;
}

void Frame() {
    ++frame;
    if (scripted && byHand) HandFrame();
    if (scripted && !byHand && frame % 50 == 10) {
        std::vector<uint32_t> own;
        for (uint32_t s = 0; s < kArmyPoolCount; ++s) {
            if (ArmyPool[s].node != 0 && ArmyPool[s].faction == 1) own.push_back(s);
        }
        if (!own.empty()) {
            const uint32_t row = 5 + frame % 45, column = 5 + (frame / 50) % 45;
            NetCommand_IssueSelectUnit(0, 0, own[frame / 50 % own.size()] * static_cast<uint32_t>(sizeof(Army)) + 1);
            NetCommand_IssueMoveTo(0, static_cast<uint32_t>(FieldLattice_Y(row)),
                                   static_cast<uint32_t>(FieldLattice_X(row, column)));
        }
    }
    Sim_Step();
    if (scripted && frame == steps) NetCommand_IssueLeaveGame(0, 0, 2);
    if (frame > steps + 10) GameFlagWord |= kGameFlagLeft;
}

void EndSession() {
    recorderNs = Recorder.elapsedNs;
    Recorder_EndSession();
}

// One game in the current data root with the variables set; its wall time in seconds.
double PlayGame(const std::vector<std::pair<const char*, std::string>>& env) {
    for (const char* name : {"OPEN_QORVANE_RECORD", "OPEN_QORVANE_REPLAY", "OPEN_QORVANE_REPLAY_FAST",
                             "OPEN_QORVANE_REPLAY_QUIT", "OPEN_QORVANE_REPLAY_FORCE"}) {
        unsetenv(name);
    }
    for (const auto& [name, value] : env) setenv(name, value.c_str(), 1);
    Recorder_ResetRunForTest();
    scripted = getenv("OPEN_QORVANE_REPLAY") == nullptr;
    Sim_InstallHooks();
    Recorder_InstallSessionHooks();
    SessionHooks.UiFrame_Run = Frame;
    SessionHooks.Recorder_EndSession = EndSession;
    Random_Seed(1);
    Random_UsePrimary();
    RecorderHarnessLevel level;
    double seconds = -1;
    if (Recorder_LoadHarnessLevel(&level, 0b110)) {
        frame = 0;
        recorderNs = 0;
        GameFlagWord = 0;
        uint32_t error = 0;
        const auto start = std::chrono::steady_clock::now();
        if (GameSession_Play(level.image, level.size, 0, u"level\\sim.lev", &error)) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    Recorder_FreeHarnessLevel(&level);
    Random_UsePrimary();
    for (const auto& [name, value] : env) unsetenv(name);
    return seconds;
}

bool Complete() {
    for (const std::string& line : replayLines) {
        if (line.rfind("replay: COMPLETE: ", 0) == 0) return true;
    }
    return false;
}

// The wave table the level start drew, the status text's bytes and the
// recorder's last words stay behind the games: none may read as a link into
// the arena that goes. The file buffer goes unless it was there before.
void ClearLeftovers(void* previousIoBuffer) {
    std::memset(FieldWaves, 0, sizeof FieldWaves);
    Recorder.header = RecordingHeader{};
    Recorder.lastHash = 0;
    Recorder.elapsedNs = 0;  // about a second in nanoseconds reads like an arena address
    Recorder.stepEvent = RecordingEvent{};
    Recorder.commandEvent = RecordingEvent{};
    // The writer's and the reader's running hashes and last words stay too
    // (a hash's low half may read like an arena address).
    for (auto* side : {&Recorder.writer.previousWords, &Recorder.reader.previousWords}) std::memset(*side, 0, sizeof *side);
    Recorder.writer.previousHashAfter = Recorder.reader.previousHashAfter = 0;
    Recorder.writer.runningHash = Recorder.reader.runningHash = kRecordingHashBasis;
    Diagnostics_SetStatusText(std::string(1023, 'z').c_str());
    Diagnostics_SetStatusText(nullptr);
    if (FileIoBuffer != previousIoBuffer) {
        ArenaHooks.Free(FileIoBuffer);
        FileIoBuffer = previousIoBuffer;
    }
}

// The benchmark's game folder entered and the file buffer the savegame
// writer and the package reader stage through; false after failing the run.
bool EnterGameFolder(TempDataRoot& root, const char* tag, BenchRun& run, void** previousIoBuffer) {
    FileSystem_InstallSlots();
    if (!root.Enter(tag) || !SimDirectory_Write(root.path(), 100)) {
        run.Fail("no game folder");
        return false;
    }
    std::filesystem::create_directories(root.path() + "/save");
    *previousIoBuffer = FileIoBuffer;
    if (FileIoBuffer == nullptr && ArenaHooks.Alloc(kFileIoBufferBytes, &FileIoBuffer) != 0) {
        run.Fail("no file buffer");
        return false;
    }
    return true;
}

// The game recorded to `recording`, run plain and replayed unpaced, each
// as game time over wall time; the seconds of the recorded game, and its
// recorder time in `recorderMs`.
double PlayThreeWays(const std::string& recording, double gameSeconds, BenchRun& run, benchmark::State& state,
                     double* recorderMs) {
    replayLines.clear();
    const double recorded = PlayGame({{"OPEN_QORVANE_RECORD", recording}});
    *recorderMs = static_cast<double>(recorderNs) / 1e6;
    const double plain = PlayGame({});
    replayLines.clear();
    const double replayed = PlayGame({{"OPEN_QORVANE_REPLAY", recording}, {"OPEN_QORVANE_REPLAY_FAST", "1"}});
    if (recorded <= 0 || plain <= 0 || replayed <= 0) run.Fail("a game did not run");
    if (!Complete()) {
        for (const std::string& line : replayLines) fprintf(stderr, "%s\n", line.c_str());
        run.Fail("the replay did not end COMPLETE");
    }
    state.counters["plain_x_realtime"] = gameSeconds / plain;
    state.counters["replay_x_realtime"] = gameSeconds / replayed;
    state.counters["record_x_realtime"] = gameSeconds / recorded;
    state.counters["replay_over_plain"] = replayed / plain;
    state.counters["plain_s"] = plain;
    state.counters["replay_s"] = replayed;
    return recorded;
}

void BM_ReplayUnpaced(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    TempDataRoot root;
    void* previousIoBuffer = nullptr;
    if (!EnterGameFolder(root, "bench-replay", run, &previousIoBuffer)) return;
    const char* keep = getenv("QORVANE_BENCH_KEEP");
    const std::string recording = keep != nullptr ? std::string(keep) : root.path() + "/bench.oqr";
    std::filesystem::remove(recording);
    LogCaptureFn oldCapture = LogHook_Capture;
    LogHook_Capture = CaptureLine;
    const double gameSeconds = kSteps / 20.0;
    for (auto _ : state) {
        double recorderMs = 0;
        const double recorded = PlayThreeWays(recording, gameSeconds, run, state, &recorderMs);
        state.counters["recorder_ms"] = recorderMs;
        state.counters["recorder_us_per_step"] = recorderMs * 1e3 / kSteps;
        state.counters["recorded_s"] = recorded;
        if (const char* other = getenv("QORVANE_BENCH_REPLAY")) {
            replayLines.clear();
            const double foreign = PlayGame({{"OPEN_QORVANE_REPLAY", other}, {"OPEN_QORVANE_REPLAY_FAST", "1"}});
            state.counters["other_build_complete"] = Complete() ? 1 : 0;
            state.counters["other_build_s"] = foreign;
            for (const std::string& line : replayLines) fprintf(stderr, "%s\n", line.c_str());
        }
    }
    LogHook_Capture = oldCapture;
    ClearLeftovers(previousIoBuffer);
}
BENCHMARK(BM_ReplayUnpaced)->Iterations(1)->Unit(benchmark::kSecond);

// A hand-played game of 3,000 steps (2.5 minutes of game time): recorded,
// replayed unpaced and, beside it, the same game unrecorded, each as game
// time over wall time.
void BM_HandPlayedReplay(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    TempDataRoot root;
    void* previousIoBuffer = nullptr;
    if (!EnterGameFolder(root, "bench-hand-replay", run, &previousIoBuffer)) return;
    const std::string recording = root.path() + "/hand.oqr";
    LogCaptureFn oldCapture = LogHook_Capture;
    LogHook_Capture = CaptureLine;
    steps = kHandSteps;
    byHand = true;
    const double gameSeconds = kHandSteps * 0.05;
    for (auto _ : state) {
        double recorderMs = 0;
        PlayThreeWays(recording, gameSeconds, run, state, &recorderMs);
        state.counters["recorder_us_per_step"] = recorderMs * 1e3 / kHandSteps;
    }
    steps = kSteps;
    byHand = false;
    LogHook_Capture = oldCapture;
    ClearLeftovers(previousIoBuffer);
}
BENCHMARK(BM_HandPlayedReplay)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
