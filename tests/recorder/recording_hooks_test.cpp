// The recording hooks in the harness's sessions, through the real senders,
// the session tick and the savegame writer, read back with the reader: the
// events each way of changing the game makes, the closing line, the replay's
// dropping of live commands, and recordings left by a child that is killed,
// crashes or ends through the fatal path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/fatal.h"
#include "core/ptr32.h"
#include "core/startup.h"
#include "data/army_asset.h"
#include "net/commands.h"
#include "recorder/recorder.h"
#include "session/savegame.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/fixtures/log_capture.h"
#include "tests/recorder/recorder_support.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/selection.h"

namespace {

// Stays at a result of -1 with no events when the file cannot be opened. `end` holds the closing
// line only when `result` is kRecordingReadEnd, and `text` receives the reader's message, which
// the tests print on failure.
struct Recording {
    RecordingHeader header;
    std::vector<RecordingEvent> events;
    RecordingEvent end;
    int result = -1;
    std::string text;
};

// Collects events until the reader answers with anything but an event, so the last result tells
// how the file stops: with a closing line, or without one.
Recording ReadRecording(const std::string& path) {
    Recording r;
    RecordingReader reader;
    std::vector<uint8_t> checkpoint;
    if (!RecordingFile_Open(&reader, path.c_str(), &r.header, &checkpoint, &r.text)) return r;
    RecordingEvent e;
    while ((r.result = RecordingFile_ReadEvent(&reader, &e, &r.text)) == kRecordingReadEvent) r.events.push_back(e);
    // The closing line comes through the same variable as the events but under its own result, so
    // it is kept apart and never adds a letter in Kinds.
    if (r.result == kRecordingReadEnd) r.end = e;
    return r;
}

// Spells the event order as one letter each, picked by the numeric kind: 1 gives C for a command,
// 2 gives S for a step, 3 gives V for a save. Two steps, a save and a step read "SSVS".
// Renumbering the kinds would break every expected string below.
std::string Kinds(const Recording& r) {
    std::string kinds;
    for (const RecordingEvent& e : r.events) kinds += "?CSV"[e.kind];
    return kinds;
}

// The code of a handler's row in the in-game table.
template <CommandHandlerFn Handler>
int32_t CodeOf() {
    // Looked up by handler, so that the tests hold no command numbers of their own.
    return NetCommandTable_CodeForHandler(kNetInGameTableBase, Handler);
}

// Runs whole simulated sessions in a scratch directory and leaves one recording per test at
// `path_`. Hooks, tick steps and recorder state are process-wide, so whatever a test changes there
// has to be undone in TearDown.
class RecordingHooksTest : public SimSessionTest {
protected:
    RecordingHooksTest() : SimSessionTest("recording-hooks") {}
    // The base class goes first because the paths below are built on its root directory. The save
    // folder is needed by the tests that write savegames into it.
    void SetUp() override {
        SimSessionTest::SetUp();
        ASSERT_TRUE(SimDirectory_Write(root_.path(), 2));
        mkdir((root_.path() + "/save").c_str(), 0755);
        path_ = root_.path() + "/game.oqr";
    }
    // Undoes in reverse: the recorder and the hooks go back before the base class takes the
    // session apart. The default tick steps matter because one test replaces WorldObjectsTick with
    // its own function.
    void TearDown() override {
        Recorder_Reset();
        TickSteps_InstallDefaults();
        StartupHooks.Recorder_CloseAtExit = nullptr;
        SimSessionTest::TearDown();
    }

    // The recorder's session hooks, as the program wires them.
    static void InstallRecorderHooks() {
        // Called from the harness's installHooks callback, so it takes effect in the session that
        // Sim_Run is setting up.
        SessionHooks.Replay_Step = Replay_Step;
        SessionHooks.Recorder_AfterStep = Recorder_AfterStep;
        SessionHooks.Recorder_EndSession = Recorder_EndSession;
        SessionHooks.Recorder_Reset = Recorder_Reset;
        SessionHooks.Recorder_IsRecording = Recorder_IsRecording;
    }

    // Arms a recording of the running session at `path_`.
    void Arm() {
        std::string error;
        // A failed ASSERT leaves only this helper, not the session; the run goes on and the test
        // then fails when it reads the recording.
        ASSERT_TRUE(Recorder_ArmForTest(path_, &error)) << error;
    }

    // A session of `ticks` steps, recorded from before the first; `body`
    // runs before each step; the hash after each step is kept.
    SimResult Play(uint32_t ticks, const std::function<void(uint32_t)>& body,
                   const std::function<void()>& hooks = nullptr) {
        SimOptions options;
        options.ticks = ticks;
        options.every = 1000;
        options.armiesPerFaction = 2;
        options.installHooks = [&] {
            InstallRecorderHooks();
            if (hooks) hooks();
        };
        options.beforeTick = [&](uint32_t tick) {
            // Arming comes before the body, so that a command issued by the body at tick 1 would
            // already be recorded.
            if (tick == 1) Arm();
            if (body) body(tick);
        };
        // One hash is added for each step, so index 0 belongs to tick 1. The recorded hashes are
        // checked against these independently computed ones.
        options.afterTick = [&](uint32_t) { hashesAfter_.push_back(StateHash_Compute()); };
        SimResult result = Sim_Run(options);
        Recorder_Reset();
        return result;
    }

    std::string path_;
    std::vector<uint64_t> hashesAfter_;
};

// The stop is issued before the third step, so two steps precede it: S S, then C, then the other
// four steps, seven events in all.
TEST_F(RecordingHooksTest, StepsAndCommandsBecomeEventsWithTheirHashesAndOneClosingLine) {
    LogCapture log;
    const int32_t stop = CodeOf<SelectionCommand_Stop>();
    const SimResult result = Play(6, [](uint32_t tick) {
        if (tick == 3) NetCommand_IssueStop(1, 2, 3);
    });
    ASSERT_TRUE(result.started) << result.error;
    const Recording r = ReadRecording(path_);
    ASSERT_EQ(r.result, kRecordingReadEnd) << r.text;
    EXPECT_EQ(Kinds(r), "SSCSSSS");
    // The command: its code and the local player, its arguments, the words
    // and hash of the moment it was issued.
    const RecordingEvent& command = r.events[2];
    // The code sits above the low byte, which holds the player, here 0. A code of 0x12 would be
    // stored as 0x1200.
    EXPECT_EQ(command.command[0], static_cast<uint32_t>(stop) << 8 | 0);
    EXPECT_EQ(command.command[1], 1u);
    EXPECT_EQ(command.command[2], 2u);
    EXPECT_EQ(command.command[3], 3u);
    // This word grows by one with each step. The second step was stamped header + 1 before it ran,
    // so a command issued after it carries header + 2, the same value as the step that follows.
    EXPECT_EQ(command.words[1], r.events[1].words[1] + 1);
    // Each step's words are taken before it, its hash after it; the events
    // chain: nothing changed the state between them.
    uint64_t previous = r.header.stateHash;
    size_t step = 0;
    for (const RecordingEvent& e : r.events) {
        EXPECT_EQ(e.hashBefore, previous);
        previous = e.hashAfter;
        if (e.kind == kRecordingStep) {
            EXPECT_EQ(e.hashAfter, hashesAfter_[step]) << step;
            // `step` counts steps only. The event after the command has index 3 but is step 2, and
            // so must carry header + 2.
            EXPECT_EQ(e.words[1], r.header.words[1] + step);
            ++step;
        }
    }
    // The closing count covers commands as well as steps: 6 + 1.
    EXPECT_EQ(r.end.endCount, 7u);
    EXPECT_EQ(r.end.hashAfter, r.events.back().hashAfter);
    EXPECT_EQ(r.end.endedEarly, 0u);
    // The session's end closed it once; the reset found it closed.
    EXPECT_EQ(log.CountStartingWith("recorder: recording finished: " + path_ + ", 7 events (6 steps, 1 commands, 0 "
                                    "saves), " +
                                    std::to_string(std::filesystem::file_size(path_)) + " bytes; recorder time "),
              1u);
    // Counting by the bare prefix also rules out warnings and a second closing message.
    EXPECT_EQ(log.CountStartingWith("recorder: "), 1u);
    EXPECT_EQ(RecorderMode, kRecorderOff);
    EXPECT_EQ(RecorderActiveFlag, 0u);
}

// The sender pattern around a handler of the test's own that sends two
// more commands: one event, written by the outermost finish.
void SendsTwoMore(uint32_t, uint32_t, uint32_t, uint32_t) {
    // Both sends happen while the outer command is still running, which is what makes them nested.
    NetCommand_IssueStop(7, 0, 0);
    NetCommand_IssueClearSelection(8, 0, 0);
}
// Lends the stop command's table code to a handler that has no row of its own, so the recorder
// accepts the command.
int32_t StopCode() { return CodeOf<SelectionCommand_Stop>(); }
std::atomic<bool> sendsTwoMoreWarned{false};

TEST_F(RecordingHooksTest, AHandlerThatSendsMoreGivesOneEventAndStepCommandsBelongToTheStep) {
    // Static because the replacement tick step is a plain function pointer, and a lambda that
    // captures cannot become one. The counter is set to zero again below in case the test is
    // repeated in one process.
    static void (*worldTick)() = nullptr;
    static int stepCommands = 0;
    stepCommands = 0;
    const SimResult result = Play(
        4,
        [](uint32_t tick) {
            // Recorded with the stop code and the arguments 4, 5 and 6; the two inner sends must
            // leave no events of their own.
            if (tick == 2) NetCommand_IssueWith(SendsTwoMore, StopCode, &sendsTwoMoreWarned, 4, 5, 6);
        },
        [] {
            // The simulation step itself sends a command on its third pass.
            worldTick = TickSteps.WorldObjectsTick;
            // The original step is still called first, so the simulation does its normal work
            // before the extra command.
            TickSteps.WorldObjectsTick = [] {
                if (worldTick != nullptr) worldTick();
                // Four consecutive tick numbers contain exactly one with remainder 3, so the
                // command is sent once in this run wherever the numbering starts.
                if (Tick_Number() % 4 == 3) {
                    NetCommand_IssueClearSelection(9, 0, 0);
                    stepCommands += 1;
                }
            };
        });
    ASSERT_TRUE(result.started) << result.error;
    const Recording r = ReadRecording(path_);
    ASSERT_EQ(r.result, kRecordingReadEnd) << r.text;
    // Proves the command inside the step was really sent; without this, its absence from the kinds
    // would show nothing.
    EXPECT_EQ(stepCommands, 1);
    EXPECT_EQ(Kinds(r), "SCSSS");
    EXPECT_EQ(r.events[1].command[0], static_cast<uint32_t>(StopCode()) << 8);
    EXPECT_EQ(r.events[1].command[1], 4u);
    // Whatever the inner sends change has to fall inside the outer event's two hashes, or the next
    // event's hashBefore would not match.
    uint64_t previous = r.header.stateHash;
    for (const RecordingEvent& e : r.events) {
        EXPECT_EQ(e.hashBefore, previous);
        previous = e.hashAfter;
    }
}

// Changes a visible number directly, so a test can tell whether the command ran.
void Unlisted(uint32_t, uint32_t, uint32_t, uint32_t) { Factions.records[1].stockA += 5; }
// The missing code -1 appears in the log as 0xFFFFFFFF.
int32_t NoCode() { return -1; }
std::atomic<bool> unlistedWarned{false};

// Two steps are written before the command at tick 3. Recording then stops, but with a proper
// closing line, so the reader still reports a normal end with the early flag set.
TEST_F(RecordingHooksTest, ASenderWithoutATableRowEndsTheRecordingEarlyWhileItsCommandRuns) {
    LogCapture log;
    int32_t stockBefore = 0;
    int32_t stockAfter = 0;
    const SimResult result = Play(5, [&](uint32_t tick) {
        if (tick != 3) return;
        stockBefore = Factions.records[1].stockA;
        NetCommand_IssueWith(Unlisted, NoCode, &unlistedWarned, 0, 0, 0);
        stockAfter = Factions.records[1].stockA;
    });
    ASSERT_TRUE(result.started) << result.error;
    // The player's command must take effect even though it cannot be recorded.
    EXPECT_EQ(stockAfter, stockBefore + 5);
    const Recording r = ReadRecording(path_);
    ASSERT_EQ(r.result, kRecordingReadEnd) << r.text;
    EXPECT_EQ(Kinds(r), "SS");
    EXPECT_EQ(r.end.endedEarly, 1u);
    EXPECT_TRUE(log.Has("recorder: stopped at event 2: a command without a command table entry (code 0xFFFFFFFF) "
                        "cannot be recorded"));
    EXPECT_EQ(log.CountStartingWith("recorder: recording ended early: " + path_ + ", 2 events (2 steps, 0 commands, "
                                    "0 saves)"),
              1u);
    EXPECT_EQ(log.CountStartingWith("recorder: recording finished"), 0u);
}

TEST_F(RecordingHooksTest, APlayerSaveIsOneEventAroundTheWriteAndAnAutosaveNone) {
    // Started at 99 so that a 0 can only come from the save call itself.
    uint32_t saved[2] = {99, 99};
    const SimResult result = Play(4, [&](uint32_t tick) {
        if (tick == 2) saved[0] = Savegame_Save(u"save\\auto.sve", 1);
        if (tick == 3) saved[1] = Savegame_Save(u"save\\player.sve", 0);
    });
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(saved[0], 0u);
    EXPECT_EQ(saved[1], 0u);
    const Recording r = ReadRecording(path_);
    ASSERT_EQ(r.result, kRecordingReadEnd) << r.text;
    // The autosave before step 2 would have put a V after the first S. The only V follows two
    // steps, so it is the player's save.
    EXPECT_EQ(Kinds(r), "SSVSS");
    EXPECT_EQ(r.events[2].hashBefore, r.events[1].hashAfter);
    EXPECT_EQ(r.end.endCount, 5u);
}

// Here the autosave changes the game state by returning the design to the ready list, so it has to
// be an event for the hash chain to hold.
TEST_F(RecordingHooksTest, AnAutosaveThatGivesAPlacementBackIsASaveEvent) {
    uint32_t readyBefore = 0, readyAfter = 0;
    const SimResult result = Play(4, [&](uint32_t tick) {
        if (tick != 2) return;
        auto* block = static_cast<PlayerSelectionBlock*>(PlayerSelectionBlockTable[0]);
        // A failed ASSERT leaves only the lambda. Both counts then stay 0 and the check after the
        // run fails too.
        ASSERT_NE(block, nullptr);
        // A design taken from the ready list for placement: the first army's.
        const ArmyAssetRecord* design = nullptr;
        // Skips slots without a node and stops at the first army whose design is found.
        for (uint32_t slot = 0; design == nullptr && slot < kArmyPoolCount; ++slot) {
            if (ArmyPool[slot].node != 0) design = ArmyAsset_Find(ArmyPool[slot].asset);
        }
        ASSERT_NE(design, nullptr);
        block->pendingPlacement = Ptr32_FromPointer(design);
        readyBefore = Factions.records[block->faction].readyCount;
        EXPECT_EQ(Savegame_Save(u"save\\auto.sve", 1), 0u);
        readyAfter = Factions.records[block->faction].readyCount;
    });
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(readyAfter, readyBefore + 1) << "the autosave gave the placement back";
    const Recording r = ReadRecording(path_);
    ASSERT_EQ(r.result, kRecordingReadEnd) << r.text;
    EXPECT_EQ(Kinds(r), "SVSSS");
    EXPECT_EQ(r.events[1].hashBefore, r.events[0].hashAfter);
}

TEST_F(RecordingHooksTest, AReplayDropsEveryLiveCommandButLeavingWhichRunsAndHandsOver) {
    LogCapture log;
    bool handedOver = false;
    uint32_t leftFlags = 0;
    uint32_t stock = 0;
    SimOptions options;
    options.ticks = 3;
    options.armiesPerFaction = 2;
    options.installHooks = [] { InstallRecorderHooks(); };
    options.beforeTick = [&](uint32_t tick) {
        if (tick != 2) return;
        // The replay state is set by hand with no recording opened. The event number 12 is
        // arbitrary and comes back in the log message below.
        RecorderMode = kRecorderReplaying;
        RecorderActiveFlag = 1;
        Recorder.armed = true;
        Recorder.events = 12;
        const uint32_t flags = GameFlagWord;
        stock = static_cast<uint32_t>(Factions.records[1].stockA);
        NetCommand_IssueLeaveGame(0, 0, 0);  // c without bit 1: no leaving
        // Had it run, the stock would have risen by 5.
        NetCommand_IssueWith(Unlisted, NoCode, &unlistedWarned, 0, 0, 0);
        EXPECT_EQ(GameFlagWord, flags);
        EXPECT_EQ(static_cast<uint32_t>(Factions.records[1].stockA), stock);
        EXPECT_EQ(RecorderMode, kRecorderReplaying);
        NetCommand_IssueLeaveGame(0, 0, 2);
        // Read straight after the command, so that the end of the session cannot be what switched
        // the mode off.
        handedOver = RecorderMode == kRecorderOff;
        leftFlags = GameFlagWord;
    };
    const SimResult result = Sim_Run(options);
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_TRUE(handedOver);
    EXPECT_NE(leftFlags & kGameFlagLeaveRequested, 0u);  // the leave command ran
    EXPECT_TRUE(log.Has("replay: left by the player at event 12"));
    EXPECT_EQ(log.CountStartingWith("replay: cancelled by the player"), 1u);
    EXPECT_EQ(RecorderActiveFlag, 0u);
}

// ---- Recordings left by a child that does not end normally ------------------

enum class ChildEnd { Killed, Crashed, Fatal };

// Runs in the child process of a death test and never returns. Exit code 20 means arming failed
// and 21 that the session outlived its planned end; the parent expects neither, so both fail the
// test.
[[noreturn]] void PlayInChild(const std::string& path, ChildEnd end) {
    if (end == ChildEnd::Crashed) Qorvane_InstallCrashHandler();
    StartupHooks.Recorder_CloseAtExit = Recorder_CloseAtExit;
    SimOptions options;
    options.ticks = 8;
    options.armiesPerFaction = 2;
    options.installHooks = [] {
        SessionHooks.Replay_Step = Replay_Step;
        SessionHooks.Recorder_AfterStep = Recorder_AfterStep;
        SessionHooks.Recorder_EndSession = Recorder_EndSession;
    };
    options.beforeTick = [&](uint32_t tick) {
        std::string error;
        if (tick == 1 && !Recorder_ArmForTest(path, &error)) _exit(20);
        if (tick != 5) return;
        NetCommand_IssueStop(0, 0, 0);  // buffered until the next step
        // SIGKILL cannot be caught, so nothing in the child gets to run after it. The abort below
        // does reach the installed crash handler.
        if (end == ChildEnd::Killed) raise(SIGKILL);
        if (end == ChildEnd::Crashed) abort();
        FatalError_RaiseMessage("the test ends the game");
    };
    Sim_Run(options);
    _exit(21);
}

// Each child plays four steps and issues a stop before the fifth. The file on disk is all that the
// parent can examine, since the child's memory is gone.
TEST_F(RecordingHooksTest, AKilledACrashedAndAFatallyEndedGameLeaveRecordingsToTheirLastStep) {
    struct Row {
        const char* name;
        ChildEnd end;
        int signal;         // 0: the child exits with code 1
        const char* kinds;  // the buffered command is written on the orderly ways out only
    } rows[] = {
        {"killed", ChildEnd::Killed, SIGKILL, "SSSS"},
        {"crashed", ChildEnd::Crashed, SIGABRT, "SSSS"},
        {"fatal path", ChildEnd::Fatal, 0, "SSSSC"},
    };
    // Where the crash handler writes its reports (beside the program).
    char crashLog[300];
    char crashRawLog[300];
    ASSERT_TRUE(Diagnostics_ReportPath(crashLog, sizeof crashLog, "crash.log"));
    ASSERT_TRUE(Diagnostics_ReportPath(crashRawLog, sizeof crashRawLog, "crash_raw.log"));
    // An old report is removed first, so the text found at the end must come from this run.
    std::filesystem::remove(crashLog);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = root_.path() + "/" + row.name + ".oqr";
        if (row.signal != 0) {
            // The crashed child must still die of SIGABRT, so the handler may not turn the crash
            // into an ordinary exit. The empty pattern accepts any error output.
            EXPECT_EXIT(PlayInChild(path, row.end), ::testing::KilledBySignal(row.signal), "");
        } else {
            EXPECT_EXIT(PlayInChild(path, row.end), ::testing::ExitedWithCode(1), "");
        }
        const Recording r = ReadRecording(path);
        // Even the fatal path, which writes out the buffered command, leaves no closing line.
        EXPECT_EQ(r.result, kRecordingReadNoEnd) << r.text;
        EXPECT_EQ(Kinds(r), row.kinds);
        // The event number equals the count of events read: 4 for the killed and crashed games, 5
        // for the fatal path.
        EXPECT_EQ(r.text, "recording ends at event " + std::to_string(std::strlen(row.kinds)) + " (no clean end)");
    }
    // The crash report carries the recording's status line.
    std::ifstream in(crashLog);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("recording: " + root_.path() +
                          "/crashed.oqr (a recording of this game up to the crash: please attach it to the bug "
                          "report)"),
              std::string::npos)
        << report;
    std::filesystem::remove(crashLog);
    std::filesystem::remove(crashRawLog);
}

}  // namespace
