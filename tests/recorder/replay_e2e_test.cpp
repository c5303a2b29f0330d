// Recording and replay end to end: GameSession_Play itself runs the
// harness's level in a child process, with the recorder's hooks as the
// program wires them and a per-frame script that sends through the real
// senders. One recording of about 500 steps is made once per test process
// (orders, a handler that sends another command, a player's save, a speed
// change, the player leaving) and replayed whole, damaged, rewritten through
// the writer, or against hooks that change the game where the recording did
// not.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/lobby_players.h"
#include "core/log.h"
#include "core/ptr32.h"
#include "core/random.h"
#include "data/package.h"
#include "ingame/game_speed.h"
#include "ingame/ingame_commands.h"
#include "net/commands.h"
#include "recorder/recorder.h"
#include "recorder/recorder_support.h"
#include "session/level_image.h"
#include "session/savegame.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/field_file.h"
#include "tests/recorder/recorder_support.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"

namespace {

// The recording's leave order goes out on this frame. The "frames 500" texts that later tests look
// for are this number written out, and the lower bound of 480 recorded steps leans on it too, so a
// change here has to be carried there.
constexpr uint32_t kLeaveFrame = 500;
// Ends a game that nobody leaves, such as one handed over to the live player after a replay's
// STOP. It has to stay above kLeaveFrame, or the recording would end by the flag before its leave
// command is sent. The text "frames 700" in the hand-over test repeats it.
constexpr uint32_t kFrameLimit = 700;
// Picked apart from the codes 0, 2 and 3 that a replay ends the process with under the quit
// variable, and from 90 for a level that did not load. An exit code of 77 thus tells that the
// program went on after the replay.
constexpr int kReturned = 77;  // the child's GameSession_Play returned

// What a child's script does beside stepping.
struct Script {
    // Has to stay the first member: Script{true} sets it by position, both for the shared
    // recording and for the second game, and leaves the other members at their defaults.
    bool record = false;          // the recording's orders
    bool killAt200 = false;       // the recorder is killed by SIGKILL
    uint32_t liveLeaveAt = 0;     // a live player leaves (replay)
    bool changeHealthAt300 = false;
    bool changeWord4At300 = false;
    bool failCheckpoint = false;  // the checkpoint's folder is gone before its save
    bool secondGame = false;      // another game follows in the same run
    // Compared with the tick number inside the world step, unlike the fields beside it, which
    // count the script's frames. Zero turns it off.
    uint32_t endLevelAtTick = 0;  // the world step of that tick ends the level
    uint32_t liveLeftAt = 0;      // the session is left without a command (a lost network, say)
    uint32_t programEndsAt = 0;   // the program's shutdown begins
};
// The hooks below are functions without captures, so they read the script and its counters from
// these globals. RunGame sets them after the fork; the parent's copies keep their starting values.
Script script;
uint32_t frame = 0;
// Taken right before Sim_Step, so that AfterStep can ask for the tick the step began with,
// whatever Tick_Number says by the time the step is done.
uint32_t tickBeforeStep = 0;
int logFd = -1;
int32_t stopCode = 0;

// Receives the child's log lines. It calls write directly because SIGKILL and _exit both skip the
// flushing of buffered streams, and the lines logged before such an end are what the tests read.
// Without an open log the line is dropped.
void WriteLine(const char* line) {
    if (logFd < 0) return;
    std::string text = std::string(line) + "\n";
    if (write(logFd, text.data(), text.size()) < 0) return;
}

// A reference is the army's byte offset in the pool plus one: slot 0 gives 1, slot 2 gives 2 *
// sizeof(Army) + 1. The added one keeps 0 free to mean no army.
uint32_t ArmyRef(uint32_t slot) { return slot * static_cast<uint32_t>(sizeof(Army)) + 1; }

// Collects the used slots in rising order, so the same pool contents give the same list and an
// order's index picks the same army. A node of 0 marks a free record; without a pool the list is
// empty.
std::vector<uint32_t> ArmiesOf(uint32_t faction) {
    std::vector<uint32_t> slots;
    for (uint32_t s = 0; ArmyPool != nullptr && s < kArmyPoolCount; ++s) {
        if (ArmyPool[s].node != 0 && ArmyPool[s].faction == faction) slots.push_back(s);
    }
    return slots;
}

// The stop row's handler in both processes: stops and sends another command.
void StopAndClear(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    SelectionCommand_Stop(player, a, b, c);
    NetCommand_IssueClearSelection(0, 0, 0);
}
int32_t StopCode() { return stopCode; }
std::atomic<bool> stopWarned{false};

// Sends two commands, a selection and a move, which is why three orders count as six command
// events. The index wraps round the number of armies: with two armies, index 2 takes the first
// again. Without an army nothing is sent. The move takes y before x.
void Order(uint32_t index, uint32_t row, uint32_t column) {
    const std::vector<uint32_t> own = ArmiesOf(1);
    if (own.empty()) return;
    NetCommand_IssueSelectUnit(0, 0, ArmyRef(own[index % own.size()]));
    NetCommand_IssueMoveTo(0, static_cast<uint32_t>(FieldLattice_Y(row)),
                           static_cast<uint32_t>(FieldLattice_X(row, column)));
}

// Stands in for the session's UI frame. The counter goes up first, so the first call is frame 1.
// The frame's commands are sent before its step, and a frame runs one step, except the recording's
// leave frame, which runs three.
void Frame() {
    ++frame;
    if (script.record) {
        if (frame == 20) Order(0, 30, 30);
        if (frame == 60) Order(1, 10, 40);
        if (frame == 90) NetCommand_IssueWith(StopAndClear, StopCode, &stopWarned, 0, 0, 0);
        // The player's save inside the game; the recording keeps it as an event of its own kind,
        // and the replay counts it in its COMPLETE line.
        if (frame == 120) Savegame_Save(u"save\\player.sve", 0);
        if (frame == 150) NetCommand_IssueByHandler(SessionCommand_ChangeSpeed, 0, 0, 1);
        if (frame == 250) Order(2, 40, 12);
        if (frame == kLeaveFrame) {
            NetCommand_IssueLeaveGame(0, 0, 2);
            // The recorded game runs two more steps after it was left.
            Sim_Step();
            Sim_Step();
        }
    }
    // SIGKILL cannot be caught, so no handler gets to finish the recording. The file is left
    // without its End block, as after a crash.
    if (script.killAt200 && frame == 200) kill(getpid(), SIGKILL);
    if (script.liveLeaveAt != 0 && frame == script.liveLeaveAt) NetCommand_IssueLeaveGame(0, 0, 2);
    // Sets the flag directly instead of sending the leave command. The replay then sees the
    // session end without a player's order and reports that the session ended, not that the player
    // cancelled.
    if (script.liveLeftAt != 0 && frame == script.liveLeftAt) GameFlagWord |= kGameFlagLeft;
    if (script.programEndsAt != 0 && frame == script.programEndsAt) {
        // Called by hand because _exit runs no exit handlers. With the quit variable set the
        // process ends in here with the replay's code; without it the call returns, the marker
        // line is logged and the child ends with kReturned.
        Recorder_CloseAtExit();
        Log_Write("test: the program ended");
        _exit(kReturned);
    }
    tickBeforeStep = Tick_Number();
    Sim_Step();
    // Checked after the step, so frame 700 still runs in full and the log reports 700 frames.
    if (frame == kFrameLimit) GameFlagWord |= kGameFlagLeft;
}

// The level's script in both processes: the world step of the tick ends
// the level.
void (*chainedObjectsTick)();
// The previous world step runs first and the flag is set after it, still within the same
// simulation step. This end comes out of the step and not out of a command, so a replay needs the
// same endLevelAtTick as the recording to end at the same place.
void ObjectsTickThenEnd() {
    chainedObjectsTick();
    if (script.endLevelAtTick != 0 && Tick_Number() == script.endLevelAtTick) GameFlagWord |= kGameFlagLevelEnded;
}

// The results page: its continue sent through the sender, as the button
// does (recorded while recording; the live player's after a replay).
void ResultsContinue() {
    NetCommand_IssueByHandler(SessionCommand_ChangeGameFlags, 0, 0x1000, 0);
    // Reads the flag straight after sending, so it logs 1 just when the command has already taken
    // effect. A 0 would mean that the live player's command was swallowed, which the test of the
    // roads out refuses.
    Log_Write("test: results left %u", (GameFlagWord & 0x1000) != 0 ? 1 : 0);
}

// The script's changes inside the step at tick 300, before its hash after.
void AfterStep() {
    if (tickBeforeStep == 300) {
        if (script.changeHealthAt300) {
            // Changes the first army that has a runtime and then stops: one changed value is
            // enough for the replay to find.
            for (uint32_t s : ArmiesOf(1)) {
                if (ArmyPool[s].runtime == 0) continue;
                static_cast<ModelRuntime*>(Ptr32_ToPointer(ArmyPool[s].runtime))->health += 7;
                break;
            }
        }
        // An exclusive or with a value other than zero changes the word whatever it held, so the
        // difference is certain.
        if (script.changeWord4At300) Factions.word3A18 ^= 0x55;
    }
    // The recorder's own step hook comes last, so that it sees the state with the script's changes
    // in it.
    Recorder_AfterStep();
}

// What the parent learns of a child: how it ended and the lines it logged. Changes the child made
// in memory stay in the child.
struct ChildResult {
    int exitCode = -1;  // -1: killed
    std::vector<std::string> lines;
    bool Has(const std::string& prefix) const {
        for (const std::string& l : lines) {
            // Searching backwards from position 0 can match at the start of the line alone, so
            // this is a prefix test and not a search through the whole line.
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    // Gives the first line with the prefix, or an empty string. A find on the empty string fails,
    // so a check for text inside a missing line fails as well instead of passing unnoticed.
    std::string Line(const std::string& prefix) const {
        for (const std::string& l : lines) {
            if (l.rfind(prefix, 0) == 0) return l;
        }
        return "";
    }
    std::string All() const {
        std::string all;
        for (const std::string& l : lines) all += l + "\n";
        return all;
    }
};

// Runs GameSession_Play on the harness's level in the current game folder in
// a child, with the environment and the script.
ChildResult RunGame(const std::vector<std::pair<std::string, std::string>>& env, const Script& run,
                    const std::string& logPath) {
    ChildResult result;
    // The game runs in a fork because it changes global state throughout: hooks, the command
    // table, the environment, the pools. All of that ends with the child. The child leaves by
    // _exit, so it does not run the rest of the parent's tests or its exit handlers.
    const pid_t pid = fork();
    if (pid == 0) {
        // Truncated on opening, as the replays of one test share one log path; lines left from the
        // run before would satisfy checks of the next.
        logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
        LogHook_Capture = WriteLine;
        // Variables from the shell that started the tests are removed before the run's own are
        // set, so a recording or replay asked for outside cannot leak into the child.
        for (const char* name : {"OPEN_QORVANE_RECORD", "OPEN_QORVANE_REPLAY", "OPEN_QORVANE_REPLAY_QUIT",
                                 "OPEN_QORVANE_REPLAY_FAST", "OPEN_QORVANE_REPLAY_FORCE", "XDG_RUNTIME_DIR"}) {
            unsetenv(name);
        }
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        // The recorder's temporary folder goes into the test's folder (the
        // child ends without removing it).
        setenv("TMPDIR", logPath.substr(0, logPath.rfind('/')).c_str(), 1);
        script = run;
        frame = 0;
        Sim_InstallHooks();
        // Looked up while the row still names SelectionCommand_Stop. After the loop below has put
        // StopAndClear in its place, a search by the old handler would no longer find the row.
        stopCode = NetCommandTable_CodeForHandler(kNetInGameTableBase, SelectionCommand_Stop);
        for (CommandTableRow& row : InGameCommandTable) {
            if (row.handler == SelectionCommand_Stop) row.handler = StopAndClear;
        }
        SessionHooks.UiFrame_Run = Frame;
        Recorder_InstallSessionHooks();
        // Set after the recorder has installed its hooks, which could otherwise take the slot
        // back. AfterStep passes the call on to Recorder_AfterStep itself.
        SessionHooks.Recorder_AfterStep = AfterStep;
        // The step already installed is kept before it is replaced, since ObjectsTickThenEnd calls
        // it through this pointer.
        chainedObjectsTick = TickSteps.WorldObjectsTick;
        TickSteps.WorldObjectsTick = ObjectsTickThenEnd;
        SessionHooks.EndMoviePage_Open = ResultsContinue;
        if (run.failCheckpoint) {
            // Makes the real save fail: the folder is removed and a one-byte file is put under its
            // name, without the trailing separator. The file is deleted again afterwards and the
            // save's own result is returned, so the session meets a true failure.
            SessionHooks.Recorder_SaveCheckpoint = [] {
                // A file where the folder was: nothing can be created in it.
                Recorder_RemoveTempDir(Recorder.tempFolder);
                const std::string folder = Recorder.tempFolder.substr(0, Recorder.tempFolder.size() - 1);
                Recorder_WriteFileBytes(folder, {1});
                const bool saved = Recorder_SaveCheckpoint();
                unlink(folder.c_str());
                return saved;
            };
        }
        // A fixed seed gives the child's generator the same start in the recording run and in the
        // replays.
        Random_Seed(1);
        Random_UsePrimary();
        RecorderHarnessLevel level;
        if (!Recorder_LoadHarnessLevel(&level, 0b111)) _exit(90);
        uint32_t error = 0;
        bool played = GameSession_Play(level.image, level.size, 0, u"level\\sim.lev", &error);
        // The tests match the beginning of this line, so its wording and the order of its numbers
        // are part of them. The last number tells whether the generator hook points at the
        // ordinary generator again after the game.
        Log_Write("test: played %d error %u frames %u paused %u generator restored %d", played ? 1 : 0, error, frame,
                  GameFlagWord & 1, RandomHook_Next == Random_Next ? 1 : 0);
        // Asks run and not script, because the next line replaces script as a whole. Frame counter
        // and flags go back to zero: the orders fall on the same frames again, and the leave flag
        // of the first game does not end the second at once.
        if (run.secondGame) {
            script = Script{true};
            frame = 0;
            GameFlagWord = 0;
            played = GameSession_Play(level.image, level.size, 0, u"level\\sim.lev", &error);
            Log_Write("test: second game played %d frames %u", played ? 1 : 0, frame);
        }
        _exit(kReturned);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status and keeps -1, which is what the SIGKILL test
    // expects.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(logPath);
    for (std::string line; std::getline(in, line);) result.lines.push_back(line);
    return result;
}

// A whole recording in memory. A result of -1 means that the file could not be opened; otherwise
// it is what the last read returned. The member end is filled just when the reading reached the
// End block.
struct Rec {
    RecordingHeader header;
    std::vector<uint8_t> checkpoint;
    std::vector<RecordingEvent> events;
    RecordingEvent end;
    int result = -1;
};

// Reads until something other than an event comes back: the End block, a cut or damage. The End
// block arrives in the same variable as the events, so it is copied out after the loop.
Rec ReadAll(const std::string& path) {
    Rec r;
    RecordingReader reader;
    std::string error;
    if (!RecordingFile_Open(&reader, path.c_str(), &r.header, &r.checkpoint, &error)) return r;
    RecordingEvent e;
    while ((r.result = RecordingFile_ReadEvent(&reader, &e, &error)) == kRecordingReadEvent) r.events.push_back(e);
    if (r.result == kRecordingReadEnd) r.end = e;
    return r;
}

// Goes through the real writer, so a changed recording is whole again as a file. The replay then
// plays it and finds the changed content, instead of stopping at a checksum.
bool WriteAll(const std::string& path, const Rec& r) {
    std::filesystem::remove(path);
    RecordingWriter writer;
    std::string error;
    if (!RecordingFile_Create(&writer, path.c_str(), r.header, r.checkpoint.data(), r.checkpoint.size(), &error)) {
        return false;
    }
    for (const RecordingEvent& e : r.events) {
        if (!RecordingFile_AppendEvent(&writer, e, &error)) return false;
    }
    return RecordingFile_Finish(&writer, r.end.hashAfter, r.end.endedEarly, &error);
}

// Makes the recording once and shares it through static members, since a run of 500 frames is
// costly; the working folder and the parsed copy belong to the single test. Replays run in
// children, so they leave the parsed copy alone.
class ReplayEndToEndTest : public SimSessionTest {
protected:
    ReplayEndToEndTest() : SimSessionTest("replay-e2e") {}
    void SetUp() override {
        SimSessionTest::SetUp();
        ASSERT_TRUE(SimDirectory_Write(root_.path(), 2));
        mkdir((root_.path() + "/save").c_str(), 0755);
        ASSERT_TRUE(files_.Make("replay-files"));
        // The path is set before the run, so a failed recording is not tried again: the later
        // tests stop at the exit code check below and show the log of that one run.
        if (recording_.empty()) {
            ASSERT_TRUE(kept_.Make("replay-recording"));
            recording_ = kept_.path() + "/game.oqr";
            recordRun_ = RunGame({{"OPEN_QORVANE_RECORD", recording_}}, Script{true}, files_.path() + "/record.log");
        }
        ASSERT_EQ(recordRun_.exitCode, kReturned) << recordRun_.All();
        base_ = ReadAll(recording_);
        ASSERT_EQ(base_.result, kRecordingReadEnd);
    }
    // By default with the quit variable and unpaced: the exit code then comes from the replay
    // itself. Without quit the child goes on after the replay and ends with kReturned. The
    // environment is taken by value, as entries are added to it.
    ChildResult Replay(const std::string& path, const Script& run = Script{}, bool quit = true, bool fast = true,
                       std::vector<std::pair<std::string, std::string>> env = {}) {
        env.push_back({"OPEN_QORVANE_REPLAY", path});
        if (quit) env.push_back({"OPEN_QORVANE_REPLAY_QUIT", "1"});
        if (fast) env.push_back({"OPEN_QORVANE_REPLAY_FAST", "1"});
        return RunGame(env, run, files_.path() + "/replay.log");
    }
    // Applies the change to a copy, so base_ stays the true recording to compare with. The path is
    // the same for each call, so a result is good until the next call in the test. The check is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::string Rewritten(const std::function<void(Rec&)>& change) {
        Rec r = base_;
        change(r);
        const std::string path = files_.path() + "/rewritten.oqr";
        EXPECT_TRUE(WriteAll(path, r));
        return path;
    }
    // The index of the step event whose recorded tick is `tick`.
    size_t StepAt(uint32_t tick) const {
        for (size_t i = 0; i < base_.events.size(); ++i) {
            if (base_.events[i].kind == kRecordingStep && base_.events[i].words[0] == tick) return i;
        }
        // One past the end when no step has that tick; callers compare with the size before using
        // it as an index.
        return base_.events.size();
    }
    static inline std::string recording_;
    static inline ChildResult recordRun_;
    static inline RecorderTempDir kept_;
    RecorderTempDir files_;
    Rec base_;
};

TEST_F(ReplayEndToEndTest, TheRecordingHoldsTheScriptedGame) {
    std::string kinds;
    uint32_t steps = 0;
    for (const RecordingEvent& e : base_.events) {
        // The event's kind is the index into this string, so the letters have to follow the
        // numbers of the kinds: 1 a command, 2 a step, 3 a save.
        kinds += "?CSV"[e.kind];
        steps += e.kind == kRecordingStep ? 1 : 0;
    }
    // The script calls Sim_Step 502 times: once on each of the first 499 frames and three times on
    // frame 500. The bound leaves some room below that.
    EXPECT_GE(steps, 480u);
    // Three orders of two commands each, the stop that sends another (one
    // event), the speed and the leave; one save.
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'C'), 9) << kinds;
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'V'), 1) << kinds;
    EXPECT_EQ(base_.header.buildId, Recorder_BuildId());
    // The stem of the level image's own path.
    EXPECT_EQ(base_.header.levelName, "fixture");
    EXPECT_EQ(base_.header.startMessages, 1u);
    ASSERT_EQ(base_.header.players.size(), 1u);
    EXPECT_EQ(base_.header.players[0].second, 1u);
    EXPECT_TRUE(recordRun_.Has("recorder: recording " + recording_ + " (level fixture, checkpoint ")) << recordRun_.All();
    EXPECT_TRUE(recordRun_.Has("recorder: recording finished: " + recording_)) << recordRun_.All();
}

TEST_F(ReplayEndToEndTest, AnUntouchedRecordingReplaysComplete) {
    const std::string hash = StateHash_FormatHex(base_.end.hashAfter);
    // Pacing may change how long a replay takes, but not its outcome, so both ways must reach the
    // same final hash.
    for (bool fast : {true, false}) {
        SCOPED_TRACE(fast ? "unpaced" : "paced");
        const ChildResult run = Replay(recording_, Script{}, true, fast);
        EXPECT_EQ(run.exitCode, 0) << run.All();
        const std::string complete = run.Line("replay: COMPLETE: all ");
        EXPECT_NE(complete.find("1 saves), final state hash " + hash), std::string::npos) << run.All();
        // The two steps the script runs after the leave and the frame's own:
        // the replay ends at the replayed leave.
        EXPECT_TRUE(run.Has("replay: 3 steps the recorded game ran after it was left are not played")) << run.All();
        EXPECT_TRUE(run.Has("replay: OPEN_QORVANE_REPLAY_QUIT, exit code 0"));
        EXPECT_EQ(run.Has("replay: playing " + recording_ + " (fixture), steps unpaced (OPEN_QORVANE_REPLAY_FAST)"), fast);
    }
}

TEST_F(ReplayEndToEndTest, DamagedRecordings) {
    const std::vector<uint8_t> bytes = Recorder_ReadFileBytes(recording_);
    // The block offsets: header, checkpoint, then the events.
    std::vector<size_t> blocks;
    // Walks the file block by block. A block starts with eight bytes, the first four of them the
    // length of what follows the eight, so the next block lies 8 + length further on. The copy by
    // memcpy is needed because a block can start at an odd address.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        blocks.push_back(at);
        uint32_t length = 0;
        std::memcpy(&length, &bytes[at], 4);
        at += 8 + length;
    }
    // Three more blocks than events: the header, the checkpoint and the End block. Event i is
    // therefore blocks[i + 2] in what follows.
    ASSERT_EQ(blocks.size(), base_.events.size() + 3);
    {
        SCOPED_TRACE("a middle byte flipped");
        const size_t event = base_.events.size() / 2;
        std::vector<uint8_t> damaged = bytes;
        // Offset 9 is the second byte after the eight leading ones. The length stays right, so the
        // reader still finds the block whole and the checksum is what gives the damage away. The
        // report names the number of good events before it: with event 250 damaged, 0 to 249 have
        // played.
        damaged[blocks[event + 2] + 9] ^= 0x40;
        const std::string path = files_.path() + "/flipped.oqr";
        Recorder_WriteFileBytes(path, damaged);
        const ChildResult run = Replay(path);
        EXPECT_EQ(run.exitCode, 3) << run.All();
        const std::string n = std::to_string(event);
        EXPECT_TRUE(run.Has("replay: STOP at event " + n + ": recording damaged after event " + n + " (checksum)"))
            << run.All();
    }
    {
        SCOPED_TRACE("the last block cut");
        // The file ends inside the block of event k: events 0 .. k-1 play.
        const size_t k = base_.events.size() * 2 / 3;
        const std::string path = files_.path() + "/cut.oqr";
        // Keeps the block's eight leading bytes and four bytes of its content, so the file stops
        // in the middle of a block.
        Recorder_WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + blocks[k + 2] + 12));
        const ChildResult run = Replay(path);
        EXPECT_EQ(run.exitCode, 2) << run.All();
        const std::string line = run.Line("replay: recording ends at event " + std::to_string(k) +
                                          " (no clean end, last block cut off): every event up to there matched (");
        const std::string hash = StateHash_FormatHex(base_.events[k - 1].hashAfter);
        // Guards the subtraction below: with no such line the string is empty, the unsigned
        // difference would wrap and substr would throw.
        ASSERT_GE(line.size(), hash.size()) << run.All();
        EXPECT_EQ(line.substr(line.size() - hash.size()), hash) << run.All();
    }
    {
        SCOPED_TRACE("the End block cut: the session ended first");
        const std::string path = files_.path() + "/end-cut.oqr";
        // Five bytes less cut into the End block and leave the events whole. The replay plays the
        // recorded leave, and the session is over before the missing end is noticed, hence the
        // other wording.
        Recorder_WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end() - 5));
        const ChildResult run = Replay(path);
        EXPECT_EQ(run.exitCode, 2) << run.All();
        EXPECT_TRUE(run.Has("replay: recording ends at event " + std::to_string(base_.events.size()) +
                            " (no clean end, last block cut off); the session ended there"))
            << run.All();
    }
}

TEST_F(ReplayEndToEndTest, ChangesTheReplayFindsAndWhereItNamesThem) {
    {
        SCOPED_TRACE("a command argument rewritten");
        const int32_t speed = NetCommandTable_CodeForHandler(kNetInGameTableBase, SessionCommand_ChangeSpeed);
        const std::string path = Rewritten([&](Rec& r) {
            for (RecordingEvent& e : r.events) {
                // The first word of a command holds its code above the low eight bits, which carry
                // the player. The recorded hashes are left as they were, so the replay runs the
                // changed command and then finds a state that does not fit.
                if (e.kind == kRecordingCommand && e.command[0] >> 8 == static_cast<uint32_t>(speed)) e.command[3] = 2;
            }
        });
        const ChildResult run = Replay(path);
        EXPECT_EQ(run.exitCode, 3) << run.All();
        EXPECT_NE(run.Line("replay: STOP at event ").find("the state differs after command (recorded "),
                  std::string::npos)
            << run.All();
        EXPECT_TRUE(run.Has("replay: first difference at tick ")) << run.All();
    }
    {
        SCOPED_TRACE("word 3 of the step at tick 300 rewritten");
        const size_t at = StepAt(300);
        ASSERT_LT(at, base_.events.size());
        // The recorded word is changed and the game is not, so the comparison before the step
        // fails and names the word. The report counts events from 1, so index at appears as at +
        // 1.
        const std::string path = Rewritten([&](Rec& r) { r.events[at].words[3] ^= 0x100; });
        const ChildResult run = Replay(path);
        EXPECT_EQ(run.exitCode, 3) << run.All();
        EXPECT_TRUE(run.Has("replay: first difference at tick 300 / step ")) << run.All();
        EXPECT_NE(run.Line("replay: STOP at event " + std::to_string(at + 1) + ": ")
                      .find("the state word 3 (faction tail word 16) differs before step (recorded 0x"),
                  std::string::npos)
            << run.All();
    }
    {
        SCOPED_TRACE("an army's health changed in the step at tick 300");
        Script s;
        // Here the recording is true and the replaying game departs from it. The change falls
        // inside the step, so the hash after that same step already differs.
        s.changeHealthAt300 = true;
        const ChildResult run = Replay(recording_, s);
        EXPECT_EQ(run.exitCode, 3) << run.All();
        EXPECT_TRUE(run.Has("replay: first difference at tick 300 / step ")) << run.All();
        EXPECT_NE(run.Line("replay: STOP at event ").find("the state differs after step"), std::string::npos)
            << run.All();
    }
    {
        SCOPED_TRACE("tail word 4 changed there: named at the next event");
        Script s;
        // The hash after the step does not show this word. It is compared as a word of its own
        // before the next event, and so the report names tick 301 although the change was made at
        // 300.
        s.changeWord4At300 = true;
        const ChildResult run = Replay(recording_, s);
        EXPECT_EQ(run.exitCode, 3) << run.All();
        EXPECT_TRUE(run.Has("replay: first difference at tick 301 / step ")) << run.All();
        EXPECT_NE(run.Line("replay: STOP at event ").find("the state word 4 (computer-player word) differs before "),
                  std::string::npos)
            << run.All();
    }
    {
        SCOPED_TRACE("without the quit variable a STOP pauses the game and hands it over");
        Script s;
        s.changeHealthAt300 = true;
        // With the game handed over, the script's frames go on up to kFrameLimit and the pause bit
        // is still set at the end. The exit code is that of a program that went on.
        const ChildResult run = Replay(recording_, s, false);
        EXPECT_EQ(run.exitCode, kReturned) << run.All();
        EXPECT_TRUE(run.Has("replay: the game is paused and yours from here")) << run.All();
        EXPECT_TRUE(run.Has("test: played 1 error 0 frames 700 paused 1 generator restored 1")) << run.All();
    }
    {
        SCOPED_TRACE("another build id, without force");
        // The build is checked before anything is played, so no "replay: playing" line may appear
        // either.
        const std::string path = Rewritten([](Rec& r) { r.header.buildId = "0.0 other"; });
        const ChildResult run = Replay(path);
        EXPECT_EQ(run.exitCode, 3) << run.All();
        EXPECT_TRUE(run.Has(std::string("replay: the recording was made by build \"0.0 other\", this is \"") +
                            Recorder_BuildId() +
                            "\": not played (build the same commit, or OPEN_QORVANE_REPLAY_FORCE=1)"))
            << run.All();
        EXPECT_FALSE(run.Has("replay: playing"));
    }
}

TEST_F(ReplayEndToEndTest, LeavingAndCutOffRecordings) {
    {
        SCOPED_TRACE("the live player leaves");
        Script s;
        // Long before the recorded leave at frame 500, so the two cannot be confused. The session
        // ends in the frame of the live leave, which the count of 150 frames proves.
        s.liveLeaveAt = 150;
        const ChildResult run = Replay(recording_, s, false);
        EXPECT_TRUE(run.Has("replay: left by the player at event ")) << run.All();
        EXPECT_TRUE(run.Has("replay: cancelled by the player")) << run.All();
        // The leave ran: the game ended in that frame.
        EXPECT_TRUE(run.Has("test: played 1 error 0 frames 150 ")) << run.All();
    }
    {
        SCOPED_TRACE("the recorder killed by SIGKILL");
        const std::string path = files_.path() + "/killed.oqr";
        Script s;
        s.record = true;
        s.killAt200 = true;
        const ChildResult killed = RunGame({{"OPEN_QORVANE_RECORD", path}}, s, files_.path() + "/killed.log");
        EXPECT_EQ(killed.exitCode, -1);
        // How many events reached the file before the kill is not fixed, so the number is left
        // open. Exit code 2 tells that those which did were played and matched.
        const ChildResult run = Replay(path);
        EXPECT_EQ(run.exitCode, 2) << run.All();
        EXPECT_TRUE(run.Has("replay: recording ends at event ")) << run.All();
    }
}

// Every road out of a replay ends it exactly once with its report, with and
// without the quit variable, paced and unpaced; without it the program goes
// on, and after the game's own end the live player's results continue runs.
TEST_F(ReplayEndToEndTest, EveryRoadOutEndsTheReplayOnceWithItsReport) {
    // A recording whose level ends itself at tick 300, the results page's
    // continue recorded after it.
    Script ending;
    ending.record = true;
    ending.endLevelAtTick = 300;
    const std::string ended = files_.path() + "/ended.oqr";
    const ChildResult made = RunGame({{"OPEN_QORVANE_RECORD", ended}}, ending, files_.path() + "/ended.log");
    ASSERT_EQ(made.exitCode, kReturned) << made.All();
    ASSERT_TRUE(made.Has("test: results left 1")) << made.All();
    const Rec endedRec = ReadAll(ended);
    ASSERT_EQ(endedRec.result, kRecordingReadEnd);
    // The continue is sent after the last step of the level, so it is the last event. A replay
    // ends with the game and reports this one command as not played.
    ASSERT_EQ(endedRec.events.back().kind, kRecordingCommand) << "the continue after the level's end";

    Script replayEnding;
    replayEnding.endLevelAtTick = 300;
    Script liveLeave;
    liveLeave.liveLeaveAt = 150;
    Script sessionLeft;
    sessionLeft.liveLeftAt = 150;
    Script programEnds;
    programEnds.programEndsAt = 150;
    // One way for a replay to end, with the outcome expected of it. With quit the exit code is the
    // replay's own, 0 for a complete one and 3 for one broken off; without quit it is kReturned.
    struct Road {
        const char* name;
        const std::string* recording;
        Script script;
        bool quit, fast;
        int exitCode;
        const char* report;   // the one report line begins so
        const char* more;     // another line the road logs, or null
    };
    // Kept in a variable of its own because the table holds its c_str(); it has to outlive the
    // loop over the roads.
    const std::string leftText = "replay: the session ended at event ";
    const Road roads[] = {
        {"the recorded game ends itself", &ended, replayEnding, true, true, 0, "replay: COMPLETE: all ",
         "replay: 1 commands and saves the recorded player gave after the game's end are not played"},
        {"the recorded game ends itself, no quit", &ended, replayEnding, false, false, kReturned,
         "replay: COMPLETE: all ", "test: results left 1"},
        {"the recorded player leaves, no quit", &recording_, Script{}, false, true, kReturned, "replay: COMPLETE: all ",
         "replay: 3 steps the recorded game ran after it was left are not played"},
        {"the live player leaves", &recording_, liveLeave, true, false, 3, "replay: cancelled by the player", nullptr},
        {"the live player leaves, no quit", &recording_, liveLeave, false, true, kReturned,
         "replay: cancelled by the player", "test: played 1 error 0 frames 150 "},
        {"the session ends", &recording_, sessionLeft, true, true, 3, leftText.c_str(), nullptr},
        {"the session ends, no quit", &recording_, sessionLeft, false, false, kReturned, leftText.c_str(),
         "test: played 1 error 0 frames 150 "},
        {"the program ends", &recording_, programEnds, true, true, 3,
         "replay: the program ended before the end of the recording", nullptr},
        {"the program ends, no quit", &recording_, programEnds, false, true, kReturned,
         "replay: the program ended before the end of the recording", "test: the program ended"},
    };
    // The beginnings of the closing reports a replay can log. Counting matches of all six shows a
    // second report of another kind as well, not just a repeated one.
    const char* const reports[] = {"replay: COMPLETE", "replay: STOP", "replay: cancelled", "replay: the session ended",
                                   "replay: the program ended", "replay: recording ends at"};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const ChildResult run = Replay(*road.recording, road.script, road.quit, road.fast);
        EXPECT_EQ(run.exitCode, road.exitCode) << run.All();
        uint32_t count = 0;
        for (const std::string& line : run.lines) {
            for (const char* report : reports) count += line.rfind(report, 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(count, 1u) << run.All();
        EXPECT_TRUE(run.Has(road.report)) << run.All();
        if (road.more != nullptr) { EXPECT_TRUE(run.Has(road.more)) << run.All(); }
        // Compares presence with the road's quit setting, so the line is required with the
        // variable and forbidden without it.
        EXPECT_EQ(run.Has("replay: OPEN_QORVANE_REPLAY_QUIT, exit code " + std::to_string(road.exitCode)), road.quit)
            << run.All();
        EXPECT_FALSE(run.Has("test: results left 0")) << run.All();
    }
}

TEST_F(ReplayEndToEndTest, ACheckpointThatFailsAndASecondGame) {
    {
        SCOPED_TRACE("the checkpoint save fails: the game goes on unrecorded");
        const std::string path = files_.path() + "/unrecorded.oqr";
        Script s;
        s.record = true;
        s.failCheckpoint = true;
        const ChildResult run = RunGame({{"OPEN_QORVANE_RECORD", path}}, s, files_.path() + "/failed.log");
        EXPECT_EQ(run.exitCode, kReturned) << run.All();
        EXPECT_TRUE(run.Has("recorder: the checkpoint save failed (error 0x")) << run.All();
        EXPECT_NE(run.Line("recorder: the checkpoint save failed").find("), this game is not recorded"),
                  std::string::npos);
        // The game runs its full script to the leave at frame 500 without a recorder, and the
        // generator hook is back in place although recording never began.
        EXPECT_TRUE(run.Has("test: played 1 error 0 frames 500 paused 0 generator restored 1")) << run.All();
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    {
        SCOPED_TRACE("a second game after a replay plays and is recorded");
        const std::string second = files_.path() + "/second.oqr";
        Script s;
        s.secondGame = true;
        // Both variables are set for the whole process. The first game is the replay and is not
        // recorded itself; the second finds no replay left to play and becomes the recording.
        const ChildResult run = Replay(recording_, s, false, true, {{"OPEN_QORVANE_RECORD", second}});
        EXPECT_EQ(run.exitCode, kReturned) << run.All();
        EXPECT_TRUE(run.Has("replay: COMPLETE: all ")) << run.All();
        EXPECT_TRUE(run.Has("test: played 1 error 0 frames 500 paused 0 generator restored 1")) << run.All();
        EXPECT_TRUE(run.Has("recorder: recording " + second + " (level fixture, ")) << run.All();
        EXPECT_TRUE(run.Has("test: second game played 1 frames 500")) << run.All();
        // The second game is the first's script again: the same events.
        const Rec again = ReadAll(second);
        EXPECT_EQ(again.result, kRecordingReadEnd);
        EXPECT_EQ(again.events.size(), base_.events.size());
    }
}

}  // namespace
