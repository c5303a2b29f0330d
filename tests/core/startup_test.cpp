// The start-up chain as a whole: Engine_Main run in a child process with fake
// subsystems (the order of its steps, which failures end the program and with
// which exit code), the single-instance check, the once-only shutdown, the
// fatal path's exit code, and the non-PIE link that the 32-bit fields need.
#include <elf.h>
#include <fcntl.h>
#include <sys/file.h>

#include <algorithm>
#include <sstream>

#include "core/dllimports.h"
#include "core/fatal.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "os/commandline.h"
#include "tests/core/startup_support.h"

namespace {

using Lines = std::vector<std::string>;

// How the fake subsystems behave in an Engine_Main run.
struct EngineScript {
    // The first entry plays the program name. Cases that pass an option replace the whole list, so
    // they repeat "qorvane" in front of it.
    std::vector<std::string> args = {"qorvane"};
    // Result of the fake SdlAudio_Init. 0 is success; any other number used here is logged and
    // tolerated, unless -SOUND is given, when it becomes the fatal error number (7 gives
    // 0x00000007).
    uint32_t audio = 0;
    uint32_t network = 0;
    // When false, Engine_Main is expected to end with code 0, without a fatal line and without the
    // shutdown calls.
    bool windowStarts = true;
    bool cursorLoaded = true;
    bool importMissing = false;   // a function of KERNEL32 that does not exist: 16
    uint32_t rendererError = 0;   // Renderers_Select's result
    bool inputStarts = true;
    // Written to the caller's error variable whether or not input starts. With inputStarts false
    // and this left at 0, the run ends in fatal error 0.
    uint32_t inputError = 0;
    int setModeFails = 0;         // 1: the first mode, 2: the configured one
    uint32_t setModeError = 0;
    bool buttonSoundLoads = true; // a failed button sound fails Game_LoadCoreAssets with 1
    bool introBroken = false;     // a movie opens but has no first frame
    // True is the normal end of the frontend and leads to exit code 0. False makes frontendError
    // the fatal error number.
    bool frontendEnds = true;
    uint32_t frontendError = 0;
};
// A global because the fakes are lambdas without captures: a hook such as CursorHook_SelectShape
// is a plain function pointer and has nowhere to carry state. Tests fill it before EXPECT_EXIT, so
// the child that runs Engine_Main sees the same script. It keeps its values between tests, so each
// user resets it first.
EngineScript engine;

// Shared by the full Engine_Main runs and by the tests that call only the shutdown or fatal path.
// Each fake does nothing but leave its name in the trace.
void InstallShutdownFakes() {
    StartupHooks.Ui_Shutdown = [] { TraceCall("Ui_Shutdown"); };
    StartupHooks.SdlInput_Shutdown = [] { TraceCall("SdlInput_Shutdown"); };
    StartupHooks.Display_Shutdown = [] { TraceCall("Display_Shutdown"); };
    StartupHooks.UdpTransport_Unload = [] { TraceCall("UdpTransport_Unload"); };
    StartupHooks.SdlAudio_Shutdown = [] { TraceCall("SdlAudio_Shutdown"); };
    StartupHooks.SdlTimer_RemoveAll = [] { TraceCall("SdlTimer_RemoveAll"); };
    StartupHooks.SdlWindow_Quit = [] { TraceCall("SdlWindow_Quit"); };
}

// The order Runtime_Shutdown must keep. SdlWindow_Quit is left out because Runtime_Shutdown alone
// does not reach it; tests that go on to the end of the process append it themselves. The "fake: "
// prefix is the one TraceCall puts on log lines.
const Lines kShutdownFakes = {"fake: Ui_Shutdown",         "fake: SdlInput_Shutdown", "fake: Display_Shutdown",
                              "fake: UdpTransport_Unload", "fake: SdlAudio_Shutdown", "fake: SdlTimer_RemoveAll"};

// Replaces the hooks that the fixture cleared, so Engine_Main runs without a real window, sound
// device or network. Most fakes trace their call and return what the engine script says; a few
// stay silent and so do not show up in the expected order.
void InstallEngineFakes() {
    StartupHookTable& h = StartupHooks;
    // The quotes in the trace make blanks at either end of the title visible; the expected title
    // does begin with one.
    h.SdlWindow_Start = [](const char* title) {
        TraceCall(std::string("SdlWindow_Start '") + title + "'");
        return engine.windowStarts;
    };
    h.KeyBindings_RegisterIniSection = [] { TraceCall("KeyBindings_RegisterIniSection"); };
    h.SdlWindow_InstallHooks = [] { TraceCall("SdlWindow_InstallHooks"); };
    h.Renderers_Select = [] {
        TraceCall("Renderers_Select");
        return engine.rendererError;
    };
    h.SdlInput_Start = [](uint32_t* error) {
        TraceCall("SdlInput_Start");
        *error = engine.inputError;
        return engine.inputStarts;
    };
    h.SdlAudio_Init = [] {
        TraceCall("SdlAudio_Init");
        return engine.audio;
    };
    h.UdpTransport_Load = [] {
        TraceCall("UdpTransport_Load");
        return engine.network;
    };
    // Not traced. The full run expects the same 2 as the first number of each SetMode call.
    h.DisplayOptions_RendererIndex = [] { return 2u; };
    h.Display_EnterMoviePlayback = [] { TraceCall("Display_EnterMoviePlayback"); };
    h.Display_LeaveMoviePlayback = [](uint32_t flags) {
        TraceCall("Display_LeaveMoviePlayback " + std::to_string(flags));
    };
    // The parameters come as mode, depth, height, width, and the trace keeps that order: "SetMode
    // 2 32 480 640" is mode 2 at 32 bits, 480 high and 640 wide.
    GraphicsDriverSlots.SetMode = [](uint32_t mode, uint32_t depth, uint32_t height, uint32_t width,
                                     uint32_t* error) {
        // Counts the calls within one child process. The parent never calls this fake, so every
        // run starts again from 0.
        static int calls = 0;
        TraceCall("SetMode " + std::to_string(mode) + " " + std::to_string(depth) + " " + std::to_string(height) +
                  " " + std::to_string(width));
        // The count is raised before the comparison, so the first call is 1 and a setModeFails of
        // 0 never matches. With setModeFails at 2 the 640 x 480 mode succeeds and the configured
        // one fails.
        if (++calls == engine.setModeFails) {
            *error = engine.setModeError;
            return 0u;
        }
        // Only a mode that was set is recorded; a failed call returns above and leaves the index
        // as it was.
        DisplayModeIndex = static_cast<int32_t>(mode);
        return 1u;
    };
    // The error is written only on failure, and that number must come back as the result of
    // Game_LoadCoreAssets.
    h.SoundSample_LoadFile = [](const char16_t*, uint64_t*, uint32_t* error) {
        if (!engine.buttonSoundLoads) *error = kErrorFileOpen;
        return engine.buttonSoundLoads;
    };
    // Returning false means no movie opens, and the run carries on without one. With introBroken
    // set the movie opens, and the next fake then refuses the first frame.
    h.Movie_Open = [](uint32_t, const char16_t*, MovieInfo*, uint32_t*) { return engine.introBroken; };
    // The error variable is left untouched, which is why the broken intro case expects fatal error
    // 0 and not a specific number.
    h.Movie_NextFrame = [](void**, uint32_t*) { return false; };
    h.Ui_Init = [] { TraceCall("Ui_Init"); };
    CursorHook_SelectShape = [](uint32_t row) {
        TraceCall("SelectShape " + std::to_string(row));
        return engine.cursorLoaded;
    };
    h.DisplayOptions_SetRenderer = [](uint32_t mode) { TraceCall("DisplayOptions_SetRenderer " + std::to_string(mode)); };
    h.FrontendMainLoop = [](uint32_t start, uint32_t* error) {
        TraceCall("FrontendMainLoop " + std::to_string(start));
        *error = engine.frontendError;
        return engine.frontendEnds;
    };
    // These two belong to the normal end only: they are expected after the frontend returns and
    // before the shutdown calls, and Close must be absent when the frontend fails.
    NetTransportSlots.Close = [] { TraceCall("NetTransport Close"); };
    NetTransportSlots.Shutdown = [] { TraceCall("NetTransport Shutdown"); };
    InstallShutdownFakes();
}

// Runs Engine_Main in this (child) process; it ends the process itself.
[[noreturn]] void RunEngineMain(const std::string& dir) {
    // Both variables point into the test's private folder, so the single-instance lock is created
    // there and cannot collide with a running copy of the program or with another test.
    setenv("TMPDIR", (dir + "/tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/tmp").c_str(), 1);
    std::vector<char*> argv;
    // The pointers refer to the strings inside the global engine script, which outlives this
    // function, so they stay valid for the whole run.
    for (std::string& arg : engine.args) argv.push_back(arg.data());
    OsCommandLine_Build(static_cast<int>(argv.size()), argv.data());
    TraceToLog = true;
    MemoryArena_Destroy();  // Engine_Main makes its own
    // The program's folder holds the settings: an older colour depth of 16 is read as 32.
    std::ofstream(dir + "/qorvane.ini") << "[display]\r\nwidth = 800\r\nheight = 600\r\nbits_per_pixel = 16\r\n";
    InstallEngineFakes();
    DllImports_InitTable();
    // One entry is overwritten after the table is set up, so the order of these two lines matters.
    // The case then looks for NoSuchFunction as the last path of fatal error 16 (0x00000010).
    if (engine.importMissing) DllImportTable[kDllImportFreeLibrary] = {"NoSuchFunction", "KERNEL32"};
    Engine_Main();
}

// The log lines that show the chain's order: the fakes' calls and the chain's
// own lines, with the arena's address left out.
Lines ChainLines(const Lines& lines) {
    // Keeps an allow-list of prefixes, so unrelated log lines cannot break the exact comparisons.
    // A new kind of chain line has to be added here before a test can see it.
    Lines out;
    for (const std::string& line : lines) {
        // Has to come before the general "fatal error" test below, which this title would also
        // match. Calling rfind with position 0 checks only the start of the line.
        if (line.rfind("fatal error stack", 0) == 0) continue;  // the stack dump's title
        if (line.rfind("memory arena at ", 0) == 0) {
            out.push_back("memory arena at ...");
        } else if (line.rfind("fake: ", 0) == 0 || line.rfind("SdlAudio_Init: ", 0) == 0 ||
                   line.rfind("movie CD path: ", 0) == 0 || line.rfind("Game_LoadCoreAssets -> ", 0) == 0 ||
                   line.rfind("fatal error", 0) == 0 || line.rfind("Runtime_Shutdown: ", 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

// Returns lines.size() when nothing matches, so callers test for "less than size" to mean found
// and "equal to size" to mean absent.
size_t IndexOfPrefix(const Lines& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) return i;
    }
    return lines.size();
}

using EngineMainTest = StartupTest;

TEST_F(EngineMainTest, RunsEveryStepInOrderAndEndsWithCodeZero) {
    // The script is global, so values left by another test are cleared before the child starts.
    engine = {};
    EXPECT_EXIT(RunEngineMain(dir_), ::testing::ExitedWithCode(0), "");
    // The complete sequence, compared for equality: a step that is missing, doubled or moved fails
    // the test. The ini file asks for 16 bits per pixel, yet both SetMode lines show 32.
    Lines expected = {
        "fake: SdlWindow_Start ' qorvane  (KX)'",
        "fake: KeyBindings_RegisterIniSection",
        "memory arena at ...",
        "fake: SdlWindow_InstallHooks",
        "fake: Renderers_Select",
        "fake: SdlInput_Start",
        "fake: SdlAudio_Init",
        "SdlAudio_Init: ok",
        "fake: UdpTransport_Load",
        "fake: Display_EnterMoviePlayback",
        "fake: SetMode 2 32 480 640",  // the first mode: 640 x 480 at the configured depth
        "fake: Ui_Init",
        "fake: SelectShape 0",
        "movie CD path: \"\"",
        "Game_LoadCoreAssets -> 0x00000000",
        "fake: Display_LeaveMoviePlayback 0",
        "fake: SetMode 2 32 600 800",  // the configured [display] mode
        "fake: DisplayOptions_SetRenderer 2",
        "fake: FrontendMainLoop 1",
        "fake: NetTransport Close",
        "fake: NetTransport Shutdown",
    };
    expected.insert(expected.end(), kShutdownFakes.begin(), kShutdownFakes.end());
    // The window goes last, after the subsystems have been shut down.
    expected.push_back("fake: SdlWindow_Quit");
    EXPECT_EQ(ChainLines(NewLogLines()), expected);
}

// Each case changes a few fields of the default script, runs Engine_Main in its own child and then
// searches the log. Only the presence or absence of line prefixes is checked here; the order is
// covered by the test above.
TEST_F(EngineMainTest, FailuresAndOptions) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and work on the global script.
        // It runs in the parent, before the child is started.
        void (*arrange)();
        int exitCode;
        Lines present;  // line prefixes that must be there
        Lines absent;   // line prefixes that must not
    };
    const Case cases[] = {
        {"audio failure is tolerated", [] { engine.audio = 7; }, 0,
         {"SdlAudio_Init: failed (continuing without sound)", "Game_LoadCoreAssets -> 0x00000000",
          "fake: SdlWindow_Quit"},
         {"SdlAudio_Init: ok", "fatal error"}},
        {"-SOUND makes an audio failure fatal",
         [] {
             // The 7 must survive as the fatal error number, and the chain must stop before the
             // network transport is loaded.
             engine.audio = 7;
             engine.args = {"qorvane", "-SOUND"};
         },
         1, {"SdlAudio_Init: failed (continuing without sound)", "fatal error 0x00000007,", "fake: Ui_Shutdown"},
         {"fake: UdpTransport_Load", "Game_LoadCoreAssets"}},
        {"-sound with working audio", [] { engine.args = {"qorvane", "-sound"}; }, 0,
         {"SdlAudio_Init: ok", "Game_LoadCoreAssets -> 0x00000000"}, {"fatal error"}},
        {"a longer option is not -SOUND",
         [] {
             // The same audio failure as above, but "-SOUNDS" must not match by its first letters,
             // so the run ends normally.
             engine.audio = 7;
             engine.args = {"qorvane", "-SOUNDS"};
         },
         0, {"SdlAudio_Init: failed (continuing without sound)", "Game_LoadCoreAssets -> 0x00000000"},
         {"fatal error"}},
        {"network transport failure is tolerated", [] { engine.network = 17; }, 0,
         {"fake: UdpTransport_Load", "Game_LoadCoreAssets -> 0x00000000", "fake: FrontendMainLoop 1"},
         {"fatal error"}},
        {"window cannot be created: silent end", [] { engine.windowStarts = false; }, 0,
         {"fake: SdlWindow_Start"}, {"fake: KeyBindings_RegisterIniSection", "memory arena at", "fatal error",
                                     "fake: Ui_Shutdown"}},
        {"no cursor frame is fatal error 45", [] { engine.cursorLoaded = false; }, 1,
         {"fatal error 0x0000002D,", "fake: Ui_Shutdown", "fake: SdlWindow_Quit"}, {"Game_LoadCoreAssets"}},
        // Every step whose failure is fatal: exit code 1, the fatal line with
        // the step's number, and the orderly shutdown.
        {"a run-time import missing is fatal error 16", [] { engine.importMissing = true; }, 1,
         {"fatal error 0x00000010, last path \"NoSuchFunction\"", "fake: Ui_Shutdown", "fake: SdlWindow_Quit"},
         {"fake: SdlWindow_InstallHooks", "fake: Renderers_Select"}},
        {"no renderer starts", [] { engine.rendererError = 27; }, 1,
         {"fatal error 0x0000001B,", "fake: Ui_Shutdown", "fake: SdlWindow_Quit"}, {"fake: SdlInput_Start"}},
        {"input does not start",
         [] {
             // Both fields are needed: the first makes the start fail, the second supplies the
             // number, 20, which the log shows as 0x00000014.
             engine.inputStarts = false;
             engine.inputError = 20;
         },
         1, {"fatal error 0x00000014,", "fake: Ui_Shutdown"}, {"fake: SdlAudio_Init"}},
        {"input fails without a number: fatal error 0",
         [] { engine.inputStarts = false; }, 1, {"fatal error 0x00000000,", "fake: Ui_Shutdown"},
         {"fake: SdlAudio_Init"}},
        {"the first display mode fails",
         [] {
             engine.setModeFails = 1;
             engine.setModeError = 27;
         },
         1, {"fatal error 0x0000001B,", "fake: Ui_Shutdown"}, {"fake: Ui_Init", "Game_LoadCoreAssets"}},
        {"the configured display mode fails",
         [] {
             // Fails the second SetMode call, which comes after the core assets are loaded; hence
             // their success line is expected along with error 18, shown as 0x00000012.
             engine.setModeFails = 2;
             engine.setModeError = 18;
         },
         1, {"Game_LoadCoreAssets -> 0x00000000", "fatal error 0x00000012,", "fake: Ui_Shutdown"},
         {"fake: DisplayOptions_SetRenderer", "fake: FrontendMainLoop"}},
        {"core assets fail", [] { engine.buttonSoundLoads = false; }, 1,
         {"Game_LoadCoreAssets -> 0x00000001", "fatal error 0x00000001,", "fake: Ui_Shutdown"},
         {"fake: SetMode 2 16 600 800"}},
        {"an intro movie without a first frame is fatal error 0", [] { engine.introBroken = true; }, 1,
         {"Game_LoadCoreAssets -> 0x00000000", "fatal error 0x00000000,", "fake: Ui_Shutdown"},
         {"fake: SetMode 2 16 600 800"}},
        {"the frontend ends with an error",
         [] {
             // An error at this late point skips the normal closing of the network transport but
             // still runs the subsystem shutdown. 62 is logged as 0x0000003E.
             engine.frontendEnds = false;
             engine.frontendError = 62;
         },
         1, {"fake: FrontendMainLoop 1", "fatal error 0x0000003E,", "fake: Ui_Shutdown"},
         {"fake: NetTransport Close"}},
        {"-nointro keeps the display out of movie playback", [] { engine.args = {"qorvane", "-nointro"}; }, 0,
         {"fake: Display_LeaveMoviePlayback 0", "Game_LoadCoreAssets -> 0x00000000"},
         {"fake: Display_EnterMoviePlayback"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the defaults before arranging, so that no case inherits the settings of the one
        // before it.
        engine = {};
        c.arrange();
        // All cases share one log file. Moving the start mark to its present end makes NewLogLines
        // return only what this case's child writes.
        logStart_ = LogSize();
        EXPECT_EXIT(RunEngineMain(dir_), ::testing::ExitedWithCode(c.exitCode), "");
        Lines lines = NewLogLines();
        for (const std::string& prefix : c.present) {
            EXPECT_LT(IndexOfPrefix(lines, prefix), lines.size()) << "missing: " << prefix << "\nlog:\n"
                                                                  << ::testing::PrintToString(lines);
        }
        for (const std::string& prefix : c.absent) {
            EXPECT_EQ(IndexOfPrefix(lines, prefix), lines.size()) << "unexpected: " << prefix << "\nlog:\n"
                                                                  << ::testing::PrintToString(lines);
        }
    }
}

// Another process holds the single-instance lock: Engine_Main ends at once
// with code 0, before any subsystem starts, with one line in the log and one
// on standard error (no display here for a box), both naming the lock.
TEST_F(EngineMainTest, SecondInstanceEndsAtOnceNamingTheRunningCopysLock) {
    engine = {};
    auto child = [&] {
        // Set before the lock's path is asked for below, with the same values RunEngineMain sets
        // later, so both sides arrive at the same file.
        setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/tmp").c_str(), 1);
        int held = open(OsProcess_SingleInstancePath(kMainWindowTitle).c_str(), O_RDWR | O_CREAT, 0644);
        CHILD_CHECK(held >= 0);
        // An flock lock belongs to the open file description, not to the process. When Engine_Main
        // opens the same file again its own attempt conflicts with this one, so a single child can
        // play both copies. The descriptor is never closed, which keeps the lock until the process
        // ends.
        CHILD_CHECK(flock(held, LOCK_EX | LOCK_NB) == 0);
        RunEngineMain(dir_);
    };
    // The text is a regular expression matched against standard error, so brackets and dots are
    // escaped, and ".*" stands for the temporary folder, whose name changes with each run.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "Zovu Qorvane is running already \\(it holds \".*/qorvane-KX\\.lock\"\\): this copy ends\\.");
    const Lines lines = NewLogLines();
    // The unfiltered log is counted. Tracing to the log is on in the child, so any traced fake
    // that was called would add a line and fail this.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "single instance: another copy of the program runs (it holds \"" + dir_ +
                            "/tmp/qorvane-KX.lock\"); this copy ends");
}

TEST_F(StartupTest, ShutdownRunsOnceInOrder) {
    auto child = [&] {
        TraceToLog = true;
        InstallShutdownFakes();
        CHILD_CHECK(chdir(dir_.c_str()) == 0);
        FileSystem_Init();  // remembers the current directory
        // Moves away from the remembered folder, so that finding dir_ as the current directory
        // afterwards proves the shutdown went back to it.
        CHILD_CHECK(chdir("/") == 0);
        // Starts from a value other than -1, so the check below shows that the shutdown itself
        // changed it.
        PresentGuard = 0;
        Runtime_Shutdown();
        CHILD_CHECK(!MemoryArena_Exists());
        CHILD_CHECK(PresentGuard == -1);
        char cwd[1024];
        CHILD_CHECK(getcwd(cwd, sizeof cwd) != nullptr && dir_ == cwd);
        // The second call must add one log line and no further fake calls.
        Runtime_Shutdown();
        // Ends the child at once, without running exit handlers or static destructors.
        _exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    Lines expected = kShutdownFakes;
    expected.push_back("Runtime_Shutdown: already started, not repeated");
    EXPECT_EQ(ChainLines(NewLogLines()), expected);
}

// Shutdown writes changed settings first and lets go of the block with the arena.
TEST_F(StartupTest, ShutdownSavesTheSettingsAndReleasesTheBlock) {
    auto child = [&] {
        InstallShutdownFakes();
        CHILD_CHECK(chdir(dir_.c_str()) == 0);
        FileSystem_Init();
        Settings_Load();
        // The value comes first, then the setting's offset. Offset 4 is the width, as the file
        // check at the end shows.
        Settings_SetU32(800, 4);
        Runtime_Shutdown();
        CHILD_CHECK(Settings_Block() == nullptr);
        // The first argument is the fallback. With the block gone the getter must return it; 800
        // here would mean the old block was still being read.
        CHILD_CHECK(Settings_GetU32(640, 4) == 640);
        _exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    // The child's memory is lost when it exits, so the parent checks the file the child left in
    // the shared folder.
    std::ifstream file(dir_ + "/qorvane.ini");
    std::stringstream text;
    text << file.rdbuf();
    // The line ends on both sides make this a match of a whole line, so a value such as 8000 would
    // not pass.
    EXPECT_NE(text.str().find("\r\nwidth = 800\r\n"), std::string::npos);
}

TEST_F(StartupTest, ShutdownWithoutArenaSkipsEverySubsystem) {
    auto child = [&] {
        TraceToLog = true;
        InstallShutdownFakes();
        // SetUp guarantees an arena, so it has to be removed to reach this path. The fakes are
        // installed all the same, so that a wrongly called one would be seen.
        MemoryArena_Destroy();
        Runtime_Shutdown();
        _exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    // Compares the raw log instead of the filtered one: this must be the only line written.
    EXPECT_EQ(NewLogLines(), Lines{"Runtime_Shutdown: no memory arena, subsystem shutdown skipped"});
}

// The quit path after the normal shutdown began: no second shutdown, and the
// exit code stays 0 because no fatal error was raised.
TEST_F(StartupTest, ExitAfterShutdownDoesNotRepeatIt) {
    auto child = [&] {
        TraceToLog = true;
        InstallShutdownFakes();
        Runtime_Shutdown();
        // No _exit follows because this call ends the process. It attempts the shutdown again,
        // which is only logged, and then quits the window.
        FatalError_Exit(nullptr);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    Lines expected = kShutdownFakes;
    expected.push_back("Runtime_Shutdown: already started, not repeated");
    expected.push_back("fake: SdlWindow_Quit");
    EXPECT_EQ(ChainLines(NewLogLines()), expected);
}

// A fatal error is logged, the subsystems are shut down in order, the message
// is shown (on standard error without a display) and the code is 1.
TEST_F(StartupTest, FatalErrorShutsDownThenExitsWithCodeOne) {
    auto child = [&] {
        TraceToLog = true;
        InstallShutdownFakes();
        FatalError_Raise(7);
    };
    // Standard error shows the number in decimal, while the log line checked below has it in
    // hexadecimal.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(1), "error 7");
    Lines lines = ChainLines(NewLogLines());
    ASSERT_FALSE(lines.empty());
    // Only the beginning is compared, since the rest of the line depends on the last path. The
    // remaining lines are fixed and are compared exactly.
    EXPECT_EQ(lines.front().rfind("fatal error 0x00000007, last path", 0), 0u) << lines.front();
    Lines rest(lines.begin() + 1, lines.end());
    Lines expected = kShutdownFakes;
    expected.push_back("fake: SdlWindow_Quit");
    EXPECT_EQ(rest, expected);
}

// Runs in the test process itself and not in a child. The fixture does not save the cursor images
// or PresentGuard, so the test puts them back at the end.
TEST_F(StartupTest, CursorImagesAreFreedAtShutdown) {
    RasterSurface* saved[2] = {CursorSaveUnderImages[0], CursorSaveUnderImages[1]};
    int32_t savedGuard = PresentGuard;
    void* blocks[2] = {};
    ASSERT_EQ(MemoryArena_Alloc(64, &blocks[0]), 0u);
    ASSERT_EQ(MemoryArena_Alloc(64, &blocks[1]), 0u);
    // The blocks are never filled in as surfaces; here only their addresses and arena headers
    // matter.
    CursorSaveUnderImages[0] = static_cast<RasterSurface*>(blocks[0]);
    CursorSaveUnderImages[1] = static_cast<RasterSurface*>(blocks[1]);
    PresentGuard = 0;

    Cursor_ReleaseImagesAtShutdown();
    EXPECT_EQ(PresentGuard, -1);
    EXPECT_EQ(CursorSaveUnderImages[0], nullptr);
    EXPECT_EQ(CursorSaveUnderImages[1], nullptr);
    for (void* block : blocks) {
        // The block's header lies 32 bytes before the address the arena handed out. Its magic
        // value shows that the block was really freed and not just forgotten by clearing the
        // pointer.
        auto* header = MemoryArena_OpenHeader(reinterpret_cast<ArenaBlockHeader*>(static_cast<uint8_t*>(block) - 32));
        EXPECT_EQ(header->magic, kArenaMagicFree);
    }
    Cursor_ReleaseImagesAtShutdown();  // nothing left to free: no error
    EXPECT_EQ(CursorSaveUnderImages[0], nullptr);

    CursorSaveUnderImages[0] = saved[0];
    CursorSaveUnderImages[1] = saved[1];
    PresentGuard = savedGuard;
}

// Code and static data addresses go into 32-bit fields: the test binary, like
// the program, is linked without PIE, so they lie below 2 GB.
TEST(StartupLink, CodeAndStaticDataAddressesFit32Bits) {
    // Takes a const void*, to which data pointers convert by themselves; function addresses need
    // the explicit casts below.
    auto fits = [](const void* p) { return Ptr32_Fits(reinterpret_cast<uintptr_t>(p)); };
    EXPECT_TRUE(fits(reinterpret_cast<const void*>(&WinMain)));
    EXPECT_TRUE(fits(reinterpret_cast<const void*>(&Game_LoadCoreAssets)));
    EXPECT_TRUE(fits(&StartupHooks));
    EXPECT_TRUE(fits(&CoreBlocks));
    EXPECT_TRUE(fits(DllImportTable));
    EXPECT_TRUE(fits(IntroMovieName));
    // Static, so the array lies in the program's image and not on the stack, whose addresses are
    // outside this rule.
    static const char kReadOnly[] = "read-only data";
    EXPECT_TRUE(fits(kReadOnly));

    // The executable itself is a fixed-address ELF file, not a PIE.
    FILE* self = fopen("/proc/self/exe", "rb");
    ASSERT_NE(self, nullptr);
    Elf64_Ehdr header{};
    ASSERT_EQ(fread(&header, sizeof header, 1, self), 1u);
    fclose(self);
    // A position-independent executable would carry ET_DYN here and could be loaded at a high
    // address, where the 32-bit fields could not hold its pointers.
    EXPECT_EQ(header.e_type, ET_EXEC);
}

}  // namespace
