// The built program, started headless through a link in a temporary game
// directory: it starts, loads its core assets into an arena below 2 GB, turns
// a second instance away, and shuts down in order with exit code 0 when it is
// asked to quit (SIGTERM or SIGINT, which SDL turns into a quit event).
//
// Each test has its own temporary folder for the single-instance lock
// (XDG_RUNTIME_DIR and TMPDIR), so parallel tests never see each other's
// instances. Every started process is killed on the way out of a failing
// test. A crash leaves its reports in the game directory.
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ptr32.h"
#include "tests/e2e/x_server.h"
#include "tests/e2e/x_windows.h"
#include "tests/fixtures/child_process.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/wait_limit.h"
#include "tests/fixtures/xwd_grab.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kProgram = QORVANE_PROGRAM_PATH;
// The program with a duplicate planted in its in-game command table before main.
constexpr const char* kPlantedProgram = QORVANE_PLANTED_PROGRAM_PATH;
// The program with the main menu's script linked in.
constexpr const char* kMenuProgram = QORVANE_MENU_PROGRAM_PATH;
// Start-up under the sanitizers, with other tests running beside it, can take
// a while; a healthy start takes well under a second. Every wait for the
// program (a log line, a window, its exit) ends at its event.
constexpr std::chrono::seconds kStartTimeout = kTestWaitLimit;
constexpr std::chrono::seconds kExitTimeout = kTestWaitLimit;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GameDirectory_MakeTempRoot("e2e", &root_, &error)) << error;
        game_ = root_ + "/game";
        tmp_ = root_ + "/tmp";
        fs::create_directories(tmp_);
        ASSERT_TRUE(GameDirectory_Create(game_, &error)) << error;
        ASSERT_TRUE(GameDirectory_LinkProgram(game_, kProgram, &error)) << error;
    }

    void TearDown() override {
        for (pid_t pid : started_) {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The command line's arguments: the intro is skipped unless a test is
    // about it.
    std::vector<std::string> arguments_{"-NOINTRO"};

    // Starts the program through the link in the game directory, as a user
    // would from that folder; its output goes to a file in the test folder.
    pid_t Start(const std::string& cwd = "", const std::string& videoDriver = "offscreen",
                const std::string& display = "") {
        std::string link = game_ + "/qorvane";
        std::string output = root_ + "/output-" + std::to_string(started_.size()) + ".txt";
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            if (entry.rfind("SDL_VIDEO_DRIVER=", 0) == 0 || entry.rfind("SDL_AUDIO_DRIVER=", 0) == 0 ||
                entry.rfind("TMPDIR=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
                entry.rfind("DISPLAY=", 0) == 0) {
                continue;
            }
            environment.push_back(entry);
        }
        environment.push_back("SDL_VIDEO_DRIVER=" + videoDriver);
        if (!display.empty()) environment.push_back("DISPLAY=" + display);
        environment.push_back("SDL_AUDIO_DRIVER=" + audioDriver_);
        environment.push_back("TMPDIR=" + tmp_);
        environment.push_back("XDG_RUNTIME_DIR=" + tmp_);
        pid_t pid = ChildProcess_Start(link, std::move(environment), cwd.empty() ? game_ : cwd, output, arguments_);
        if (pid > 0) started_.push_back(pid);
        return pid;
    }

    // Waits until the process ends; its wait status, or -1 after the timeout.
    static int WaitForExit(pid_t pid, std::chrono::seconds timeout) {
        Clock::time_point end = Clock::now() + timeout;
        for (;;) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) return status;
            if (done < 0) return -1;
            if (Clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static bool IsRunning(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        std::ifstream in(game_ + "/qorvane.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    size_t CountPrefix(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& line : LogLines()) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    size_t Count(const std::string& line) const {
        size_t n = 0;
        for (const std::string& l : LogLines()) n += l == line;
        return n;
    }

    // Waits until the log holds `line` more than `seen` times; false when the
    // process ended first or the time ran out.
    bool WaitForLogLine(pid_t pid, const std::string& line, size_t seen) const {
        Clock::time_point end = Clock::now() + kStartTimeout;
        while (Clock::now() < end) {
            if (Count(line) > seen) return true;
            if (!IsRunning(pid)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string Diagnostics() const {
        std::ostringstream out;
        out << "log:\n";
        for (const std::string& line : LogLines()) out << "  " << line << "\n";
        for (size_t i = 0; i < started_.size(); ++i) {
            std::ifstream in(root_ + "/output-" + std::to_string(i) + ".txt");
            out << "output of process " << i << ":\n" << in.rdbuf() << "\n";
        }
        return out.str();
    }

    // Waits until more than `seen` log lines start with `prefix`; false when
    // the process ended first or the time ran out.
    bool WaitForLogPrefix(pid_t pid, const std::string& prefix, size_t seen = 0) const {
        Clock::time_point end = Clock::now() + kStartTimeout;
        while (Clock::now() < end) {
            if (CountPrefix(prefix) > seen) return true;
            if (!IsRunning(pid)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Starts the program and waits until its core assets are loaded.
    pid_t StartAndWaitUntilLoaded(const std::string& cwd = "", const std::string& videoDriver = "offscreen",
                                  const std::string& display = "") {
        const std::string loaded = "Game_LoadCoreAssets -> 0x00000000";
        size_t seen = Count(loaded);
        pid_t pid = Start(cwd, videoDriver, display);
        EXPECT_GT(pid, 0);
        if (pid <= 0) return pid;
        EXPECT_TRUE(WaitForLogLine(pid, loaded, seen)) << Diagnostics();
        return pid;
    }

    // Starts the program and expects it to end by itself with exit code 1 (a
    // start that failed); `context` comes before the diagnostics.
    void ExpectFailedStart(const std::string& context = "") {
        pid_t pid = Start();
        ASSERT_GT(pid, 0);
        int status = WaitForExit(pid, kExitTimeout);
        ASSERT_NE(status, -1) << context << Diagnostics();
        ASSERT_TRUE(WIFEXITED(status)) << context << Diagnostics();
        EXPECT_EQ(WEXITSTATUS(status), 1) << context << Diagnostics();
    }

    // What the program of the n-th Start wrote to its standard output and error.
    std::string Output(size_t n) const {
        std::ifstream output(root_ + "/output-" + std::to_string(n) + ".txt");
        return std::string((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    }

    // Asks the running program to quit with `signal` and checks its orderly end.
    void ExpectOrderlyEndAfter(pid_t pid, int signal) {
        ASSERT_TRUE(IsRunning(pid)) << Diagnostics();
        ASSERT_EQ(kill(pid, signal), 0);
        int status = WaitForExit(pid, kExitTimeout);
        ASSERT_NE(status, -1) << "the program did not end after signal " << signal << "\n" << Diagnostics();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                       << Diagnostics();
        EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
        EXPECT_EQ(CountPrefix("fatal error"), 0u) << Diagnostics();
    }

    std::string root_, game_, tmp_;
    std::string audioDriver_ = "dummy";
    std::vector<pid_t> started_;
};

TEST_F(ProgramTest, StartsLoadsRefusesASecondInstanceAndEndsOnSigterm) {
    pid_t first = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());

    // The arena line: both ends at or below 2 GB, so every arena address fits
    // a 32-bit field.
    std::string arenaLine;
    for (const std::string& line : LogLines()) {
        if (line.rfind("memory arena at ", 0) == 0) arenaLine = line;
    }
    ASSERT_FALSE(arenaLine.empty()) << Diagnostics();
    unsigned long long start = 0, end = 0;
    char tail[32] = {};
    ASSERT_EQ(sscanf(arenaLine.c_str(), "memory arena at 0x%llX-0x%llX %31[^\n]", &start, &end, tail), 3) << arenaLine;
    EXPECT_STREQ(tail, "(96 MiB)");
    EXPECT_EQ(arenaLine, [&] {
        char expected[96];
        snprintf(expected, sizeof expected, "memory arena at 0x%08llX-0x%08llX (96 MiB)", start, end);
        return std::string(expected);
    }());
    EXPECT_LE(end, 0x80000000ull);
    EXPECT_LT(start, end);
    EXPECT_GE(end - start, 96ull << 20);
    EXPECT_TRUE(Ptr32_Fits(start));

    // The lock lives in this test's own temporary folder.
    EXPECT_TRUE(fs::exists(tmp_ + "/qorvane-KX.lock"));

    // A second instance, started the same way, ends at once with code 0,
    // saying so with the running copy's lock, and creates no arena of its own.
    const std::string secondOutput = root_ + "/output-" + std::to_string(started_.size()) + ".txt";
    pid_t second = Start();
    ASSERT_GT(second, 0);
    int status = WaitForExit(second, kExitTimeout);
    ASSERT_NE(status, -1) << "the second instance kept running\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string lock = tmp_ + "/qorvane-KX.lock";
    EXPECT_NE(ReadAll(secondOutput).find("Zovu Qorvane is running already (it holds \"" + lock + "\"): this copy ends."),
              std::string::npos)
        << ReadAll(secondOutput);
    EXPECT_EQ(CountPrefix("single instance: another copy of the program runs (it holds \"" + lock + "\")"), 1u)
        << Diagnostics();
    EXPECT_EQ(CountPrefix("memory arena at "), 1u) << Diagnostics();
    EXPECT_EQ(CountPrefix("Game_LoadCoreAssets -> "), 1u) << Diagnostics();

    ExpectOrderlyEndAfter(first, SIGTERM);

    // The lock went with the first instance: the program starts again.
    pid_t third = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    ExpectOrderlyEndAfter(third, SIGTERM);
}

TEST_F(ProgramTest, EndsWithCodeZeroOnSigint) {
    pid_t pid = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    ExpectOrderlyEndAfter(pid, SIGINT);
}

// The button sounds of the game directory load through the SDL mixer on the
// dummy driver, and through the silent driver when the named audio driver
// does not exist.
TEST_F(ProgramTest, LoadsItsSoundsWithAndWithoutAnAudioDevice) {
    for (const char* driver : {"dummy", "no-such-driver"}) {
        SCOPED_TRACE(driver);
        audioDriver_ = driver;
        const size_t silentBefore = CountPrefix("SDL audio: ");
        pid_t pid = StartAndWaitUntilLoaded();
        ASSERT_FALSE(HasFailure());
        if (audioDriver_ == "dummy") {
            EXPECT_EQ(CountPrefix("SDL audio: "), silentBefore) << Diagnostics();
        } else {
            size_t silent = 0;
            for (const std::string& line : LogLines()) {
                silent += line.rfind("SDL audio: ", 0) == 0 && line.size() > 17 &&
                          line.compare(line.size() - 16, 16, "(running silent)") == 0;
            }
            EXPECT_EQ(silent, 1u) << Diagnostics();
        }
        EXPECT_EQ(Count("SdlAudio_Init: ok"), audioDriver_ == "dummy" ? 1u : 2u) << Diagnostics();
        ExpectOrderlyEndAfter(pid, SIGTERM);
    }
}

// A game folder whose path holds non-ASCII letters, with its error texts as a
// loose file written on a case-insensitive system: the program path is
// decoded as UTF-8, the packages are mounted under it, and "texte\\error.str"
// is found as "TEXTE/Error.STR". The program starts from another folder, so
// only the data root can find its files.
TEST_F(ProgramTest, StartsInAFolderWithNonAsciiLettersAndMixedCaseNames) {
    game_ = root_ + "/Größe Spiele/game";
    std::string error;
    GameDirectoryOptions options;
    options.leaveOut = {"texte\\error.str"};
    ASSERT_TRUE(GameDirectory_Create(game_, &error, options)) << error;
    ASSERT_TRUE(GameDirectory_LinkProgram(game_, kProgram, &error)) << error;
    ASSERT_EQ(GameDirectory_StartFiles()[0].path, "texte\\error.str");
    ASSERT_TRUE(Bytes_WriteFile(game_ + "/TEXTE/Error.STR", GameDirectory_StartFiles()[0].bytes));
    pid_t pid = StartAndWaitUntilLoaded(tmp_);
    ASSERT_FALSE(HasFailure());
    ExpectOrderlyEndAfter(pid, SIGTERM);
}

// Without its error texts the program ends through the fatal path: the load
// failure and the fatal error in the log, the message on standard error (no
// display), exit code 1 after the orderly shutdown.
TEST_F(ProgramTest, EndsThroughTheFatalPathWithoutTheErrorTexts) {
    GameDirectoryOptions options;
    options.leaveOut = {"texte\\error.str"};
    std::string error;
    ASSERT_TRUE(GameDirectory_Create(game_, &error, options)) << error;
    ASSERT_NO_FATAL_FAILURE(ExpectFailedStart());
    EXPECT_EQ(Count("text page 0x00 \"texte\\error.str\": load failed 0x00000001"), 1u) << Diagnostics();
    EXPECT_EQ(CountPrefix("fatal error 0x"), 1u) << Diagnostics();
    EXPECT_EQ(CountPrefix("Game_LoadCoreAssets -> "), 0u) << Diagnostics();
    EXPECT_NE(Output(0).find("error: IO: initialization failed!"), std::string::npos) << Diagnostics();
}

// The text pages load for real: start-up reads every page and finds the
// texts it binds, and a fatal error shows its text from "texte\\error.str"
// with the path filled in.
TEST_F(ProgramTest, LoadsItsTextPagesAndShowsAFatalErrorWithItsText) {
    pid_t pid = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    ExpectOrderlyEndAfter(pid, SIGTERM);
    EXPECT_EQ(CountPrefix("text page "), 0u) << Diagnostics();
    EXPECT_EQ(CountPrefix("text resource "), 0u) << "every text start-up binds is found\n" << Diagnostics();

    GameDirectoryOptions options;
    options.leaveOut = {"texte\\menue.str"};
    std::string error;
    ASSERT_TRUE(GameDirectory_Create(game_, &error, options)) << error;
    ASSERT_NO_FATAL_FAILURE(ExpectFailedStart());
    EXPECT_EQ(Count("text page 0x21 \"texte\\menue.str\": load failed 0x00000001"), 1u) << Diagnostics();
    EXPECT_NE(Output(1).find("The file \"texte\\menue.str\" could not be opened."), std::string::npos) << Diagnostics();
}

// A crash leaves both crash reports in the game directory and the process
// dies by the signal; the reports name the program's functions from the
// symbol file the build writes beside the real program (the game directory
// holds only the link).
TEST_F(ProgramTest, CrashLeavesBothReportsNamingItsFunctions) {
    pid_t pid = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    // To the main thread (its id is the process id): a signal sent to the
    // process lands on any of its threads, and the audio and timer threads
    // run no engine function the report could name.
    ASSERT_EQ(syscall(SYS_tgkill, pid, pid, SIGSEGV), 0);
    int status = WaitForExit(pid, kExitTimeout);
    ASSERT_NE(status, -1) << Diagnostics();
    ASSERT_TRUE(WIFSIGNALED(status)) << Diagnostics();
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    std::ifstream raw(game_ + "/crash_raw.log", std::ios::binary);
    std::stringstream rawText;
    rawText << raw.rdbuf();
    EXPECT_EQ(rawText.str().rfind("\r\n==== ", 0), 0u) << rawText.str();
    EXPECT_NE(rawText.str().find("\r\nexception C0000005 at "), std::string::npos);

    std::ifstream report(game_ + "/crash.log");
    std::stringstream text;
    text << report.rdbuf();
    EXPECT_EQ(text.str().rfind("\n==== ", 0), 0u) << text.str();
    EXPECT_NE(text.str().find("\nexception 0xC0000005 at 0x"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Engine_Main()+0x"), std::string::npos) << text.str();
    EXPECT_FALSE(fs::exists(game_ + "/qorvane.sym"));
}

// Under the offscreen driver: SDL and the window start before the arena, with
// the version lines, and the program runs on the sample game files.
TEST_F(ProgramTest, StartsItsWindowBeforeTheArena) {
    pid_t pid = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    std::vector<std::string> lines = LogLines();
    auto at = [&](const std::string& prefix) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        }
        return -1;
    };
    int version = at("Zovu Qorvane 1.0.8"), sdl = at("SDL 3."), arena = at("memory arena at ");
    ASSERT_GE(version, 0) << Diagnostics();
    EXPECT_EQ(sdl, version + 1) << Diagnostics();
    EXPECT_LT(sdl, arena) << Diagnostics();
    EXPECT_EQ(CountPrefix("GraphicsCursor_LoadAssets"), 0u) << Diagnostics();
    ExpectOrderlyEndAfter(pid, SIGTERM);
}

// The command tables check themselves before main, when the program's folder
// (and so its log) is not known yet: the lines are held and written to the
// game directory's log by start-up. The program's intact tables give no line;
// a copy with a duplicate planted before main logs it there, once, after the
// start-up lines before it, and nothing beside the real program file.
TEST_F(ProgramTest, CommandTableSelfCheckLinesReachTheGameDirectorysLog) {
    const std::string derived = "network: command 0x1570 (base 0x0055F130) derives code 0x12D0 from its handler";
    const std::string pair = "network: in-game command 0x1570 derives code 0xFFFFFFFF from its handler";
    pid_t pid = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    ExpectOrderlyEndAfter(pid, SIGTERM);
    size_t selfCheckLines = 0;
    for (const std::string& line : LogLines()) {
        selfCheckLines += line.find(" derives code ") != std::string::npos;
    }
    EXPECT_EQ(selfCheckLines, 0u) << Diagnostics();

    std::string error;
    ASSERT_TRUE(GameDirectory_LinkProgram(game_, kPlantedProgram, &error)) << error;
    const fs::path besideProgram = fs::path(kPlantedProgram).parent_path() / "qorvane.log";
    std::error_code ignored;
    fs::remove(besideProgram, ignored);
    fs::remove(game_ + "/qorvane.log", ignored);
    pid = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    ExpectOrderlyEndAfter(pid, SIGTERM);
    EXPECT_EQ(Count(derived), 1u) << Diagnostics();
    EXPECT_EQ(Count(pair), 1u) << Diagnostics();
    const std::vector<std::string> lines = LogLines();
    size_t version = lines.size(), first = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (version == lines.size() && lines[i].rfind("Zovu Qorvane 1.0.8", 0) == 0) version = i;
        if (first == lines.size() && lines[i] == derived) first = i;
    }
    EXPECT_LT(version, first) << Diagnostics();
    ASSERT_LT(first + 1, lines.size());
    EXPECT_EQ(lines[first + 1], pair);
    EXPECT_FALSE(fs::exists(besideProgram)) << "a log line went beside the program file";
}

// Under X the hidden window is shown by the first display mode.
TEST_F(ProgramTest, ShowsItsWindowUnderX) {
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    arguments_.push_back("-SOFTWARE");  // the window, not the renderer: no Vulkan device to start
    pid_t pid = StartAndWaitUntilLoaded("", "x11", server.Display());
    ASSERT_FALSE(HasFailure());
    XWindowState state = XWindowState::Missing;
    Clock::time_point end = Clock::now() + kStartTimeout;
    while (Clock::now() < end) {
        state = XWindow_State(server.Display().c_str(), " qorvane  (KX)");
        if (state == XWindowState::Shown) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(state, XWindowState::Shown) << Diagnostics();
    EXPECT_EQ(CountPrefix("SDL_Init failed"), 0u);
    ExpectOrderlyEndAfter(pid, SIGTERM);
}

// Every file of the start as a loose file, no package at all: the program
// loads its core assets as well.
TEST_F(ProgramTest, StartsOnLooseFilesAlone) {
    game_ = root_ + "/loose";
    GameDirectoryOptions options;
    options.packed = false;
    std::string error;
    ASSERT_TRUE(GameDirectory_Create(game_, &error, options)) << error;
    ASSERT_TRUE(GameDirectory_LinkProgram(game_, kProgram, &error)) << error;
    ASSERT_FALSE(fs::exists(game_ + "/daten.pck"));
    ASSERT_TRUE(fs::exists(game_ + "/gfx/panel/stat.gfx"));
    pid_t pid = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    ExpectOrderlyEndAfter(pid, SIGTERM);
}

// The status panel goes through the image-asset checks at start: a panel
// that is no gfx asset ends the program through the fatal path with error 44
// after the orderly shutdown.
TEST_F(ProgramTest, EndsThroughTheFatalPathWithABrokenStatusPanel) {
    GameDirectoryOptions options;
    options.leaveOut = {"gfx\\panel\\stat.gfx"};
    std::string error;
    ASSERT_TRUE(GameDirectory_Create(game_, &error, options)) << error;
    Bytes panel;
    for (const GameFile& file : GameDirectory_StartFiles()) {
        if (file.path == "gfx\\panel\\stat.gfx") panel = file.bytes;
    }
    ASSERT_GT(panel.size(), 4u);
    panel[0] = 'x';
    ASSERT_TRUE(Bytes_WriteFile(game_ + "/gfx/panel/stat.gfx", panel));
    ASSERT_NO_FATAL_FAILURE(ExpectFailedStart());
    EXPECT_EQ(Count("Game_LoadCoreAssets -> 0x0000002C"), 1u) << Diagnostics();
    EXPECT_EQ(CountPrefix("fatal error 0x"), 1u) << Diagnostics();
}

// The computer players' tuning file is read up to byte 508: a shorter one
// ends the start through the fatal path with error 20 and its line.
TEST_F(ProgramTest, EndsThroughTheFatalPathWithAShortTuningFile) {
    GameDirectoryOptions options;
    options.leaveOut = {"engine\\ki.dat"};
    std::string error;
    ASSERT_TRUE(GameDirectory_Create(game_, &error, options)) << error;
    ASSERT_TRUE(Bytes_WriteFile(game_ + "/engine/ki.dat", Bytes(507, 1)));
    ASSERT_NO_FATAL_FAILURE(ExpectFailedStart());
    EXPECT_EQ(Count("Ai_Load: engine\\ki.dat has 507 bytes, 508 needed; start-up ends"), 1u) << Diagnostics();
    EXPECT_EQ(Count("Game_LoadCoreAssets -> 0x00000014"), 1u) << Diagnostics();
    EXPECT_EQ(CountPrefix("fatal error 0x"), 1u) << Diagnostics();
}

// The program is linked at a fixed address (no PIE), so its code and static
// data addresses fit the engine's 32-bit fields.
TEST(ProgramLink, ProgramIsNotPositionIndependent) {
    FILE* file = fopen(kProgram, "rb");
    ASSERT_NE(file, nullptr) << kProgram;
    Elf64_Ehdr header{};
    ASSERT_EQ(fread(&header, sizeof header, 1, file), 1u);
    fclose(file);
    ASSERT_EQ(memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(header.e_type, ET_EXEC);
    EXPECT_TRUE(Ptr32_Fits(header.e_entry));
}

}  // namespace


// Start-up without either font, the window graphics or the window-class texts ends through the
// fatal path after the orderly shutdown.
TEST_F(ProgramTest, EndsThroughTheFatalPathWithoutAFontOrTheWindowClassTexts) {
    for (const char* missing : {"engine\\font.gfx", "engine\\fontk.gfx", "engine\\win.gfx", "engine\\winclass.gfx",
                                "texte\\winclass.str"}) {
        std::error_code code;
        std::filesystem::remove_all(game_, code);
        GameDirectoryOptions options;
        options.leaveOut = {missing};
        std::string error;
        ASSERT_TRUE(GameDirectory_Create(game_, &error, options)) << error;
        ASSERT_TRUE(GameDirectory_LinkProgram(game_, kProgram, &error)) << error;
        ASSERT_NO_FATAL_FAILURE(ExpectFailedStart(missing));
        EXPECT_EQ(CountPrefix("fatal error 0x"), 1u) << missing << Diagnostics();
    }
}

// A default run plays the sample directory's intro with its soundtrack
// (raised in loudness) and goes on with the start-up.
TEST_F(ProgramTest, PlaysTheIntroWithItsSoundtrackThenGoesOn) {
    arguments_.clear();
    pid_t pid = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(WaitForLogPrefix(pid, "SDL audio: movie soundtrack at ")) << Diagnostics();
    // The display mode is set again once the intro is over.
    EXPECT_TRUE(WaitForLogPrefix(pid, "display mode ", 1)) << Diagnostics();
    EXPECT_EQ(CountPrefix("Movie_"), 0u) << Diagnostics();
    ExpectOrderlyEndAfter(pid, SIGTERM);
}

// An intro with a broken header is logged and skipped; start-up goes on.
TEST_F(ProgramTest, AnIntroWithABadHeaderIsSkipped) {
    game_ = root_ + "/badintro";
    GameDirectoryOptions options;
    options.leaveOut = {"flm\\intro0.flm"};
    std::string error;
    ASSERT_TRUE(GameDirectory_Create(game_, &error, options)) << error;
    ASSERT_TRUE(GameDirectory_LinkProgram(game_, kProgram, &error)) << error;
    std::vector<uint8_t> header(512, 0);
    std::memcpy(header.data(), "flm", 4);
    const uint32_t fields[][2] = {{12, 0x20001}, {176, 5000}, {180, 240}, {184, 1}, {252, 10}};
    for (const auto& [offset, value] : fields) std::memcpy(header.data() + offset, &value, 4);
    fs::create_directories(game_ + "/flm");
    std::ofstream(game_ + "/flm/intro0.flm", std::ios::binary).write(reinterpret_cast<const char*>(header.data()), 512);
    arguments_.clear();
    pid_t pid = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    // The display mode is set again once the intro is over.
    EXPECT_TRUE(WaitForLogPrefix(pid, "display mode ", 1)) << Diagnostics();
    EXPECT_EQ(Count("Movie_Open: invalid FLM header (5000x240 pixels, 0 video bytes, entry 512 bytes); movie skipped"), 1u)
        << Diagnostics();
    ExpectOrderlyEndAfter(pid, SIGTERM);
}

// The [keys] section is read at the settings load: a value that is not valid
// is logged once and its action keeps its default keys.
TEST_F(ProgramTest, ReadsTheKeysSectionAndLogsAnInvalidLineOnce) {
    const std::string ini = "[keys]\r\nmenu_leave = ctrl+x\r\nsave = Esc\r\n";
    std::ofstream(game_ + "/qorvane.ini", std::ios::binary) << ini;
    pid_t pid = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(Count("keys: [keys] save = \"Esc\" is not valid, default kept"), 1u) << Diagnostics();
    EXPECT_EQ(CountPrefix("keys:"), 1u) << Diagnostics();
    ExpectOrderlyEndAfter(pid, SIGTERM);
}

// --- the GPU renderer end to end ------------------------------------------------

namespace {

constexpr const char* kWindowTitle = " qorvane  (KX)";

// Grabs the window until two grabs in a row agree outside the cursor's box
// (the cursor animates): then the menu has settled.
std::vector<uint32_t> GrabSettledWindow(const std::string& display, const std::string& file, uint32_t* width,
                                        uint32_t* height) {
    std::vector<uint32_t> last;
    Clock::time_point end = Clock::now() + kStartTimeout;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        uint32_t w = 0, h = 0;
        std::vector<uint32_t> grab = XwdGrab_Window(kWindowTitle, display, file, &w, &h);
        if (grab.empty()) continue;
        bool settled = grab.size() == last.size();
        bool drawn = false;
        for (size_t i = 0; i < grab.size(); ++i) {
            drawn = drawn || grab[i] != 0;
            size_t x = i % w, y = i / w;
            bool cursor = x >= w / 2 && x < w / 2 + 32 && y >= h / 2 && y < h / 2 + 32;
            if (settled && !cursor && grab[i] != last[i]) settled = false;
        }
        if (settled && drawn) {
            *width = w;
            *height = h;
            return grab;
        }
        last = std::move(grab);
    }
    return {};
}

// Counts the pixels of `a` (GPU) that differ from `b` (software) by more
// than 2 in a channel outside the cursor's box at the screen's centre, and
// describes the first 40 of them.
size_t CountBeyondBound(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::ostringstream* report) {
    size_t beyond = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        size_t x = i % 640, y = i / 640;
        bool cursor = x >= 320 && x < 352 && y >= 240 && y < 272;
        int worst = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            worst = std::max(worst, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                             static_cast<int>((b[i] >> shift) & 0xFF)));
        }
        if (!cursor && worst > 2 && ++beyond <= 40) {
            *report << "\n  (" << x << ", " << y << "): GPU 0x" << std::hex << a[i] << ", software 0x" << b[i]
                    << std::dec;
        }
    }
    return beyond;
}

void WritePpm(const std::string& path, const std::vector<uint32_t>& pixels) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n640 480\n255\n";
    for (uint32_t p : pixels) out << static_cast<char>(p >> 16) << static_cast<char>(p >> 8) << static_cast<char>(p);
}

}  // namespace

// The menu script's program on the main menu under X, once with -GPU (Vulkan
// on Mesa's software driver, drawing the menu itself) and once with
// -SOFTWARE: in each run the program's own screenshot, saved on the settled
// menu, holds the frame captured at that step; the two captured frames, and
// the two windows as X shows them, agree outside the animated cursor within
// the bounds below. Under SDL's offscreen driver, where no Vulkan window can
// present, Vulkan is not offered and Software runs. Under xvfb-run the test
// uses that server; on its own it starts one.
TEST_F(ProgramTest, VulkanUnderXShowsWhatSoftwareShowsAndOffscreenRunsSoftware) {
    std::ofstream(game_ + "/qorvane.ini") << "[display]\r\ndisplay_mode = window\r\n";
    std::optional<XServer> ownServer;
    std::string display = getenv("DISPLAY") != nullptr ? getenv("DISPLAY") : "";
    if (display.empty()) display = ownServer.emplace().Display();
    if (display.empty()) GTEST_SKIP() << "Xvfb could not be started";
    std::string error;
    ASSERT_TRUE(GameDirectory_LinkProgram(game_, kMenuProgram, &error)) << error;
    std::vector<uint32_t> shown[2], captured[2];
    uint32_t width[2] = {}, height[2] = {};
    for (int run = 0; run < 2; ++run) {
        arguments_ = {"-NOINTRO", run == 0 ? "-GPU" : "-SOFTWARE"};
        // The GPU run rasterises software-exact, the form whose 3D the bounds below hold for.
        if (run == 0) setenv("OPEN_QORVANE_GPU_RASTER", "exact", 1);
        const std::string capture = root_ + "/captured-" + std::to_string(run) + ".pcx";
        setenv("QORVANE_MENU_SCREENSHOT", capture.c_str(), 1);
        pid_t pid = StartAndWaitUntilLoaded("", "x11", display);
        unsetenv("OPEN_QORVANE_GPU_RASTER");
        unsetenv("QORVANE_MENU_SCREENSHOT");
        ASSERT_FALSE(HasFailure());
        const std::string mode = run == 0 ? "display mode 640x480x32, window, renderer Vulkan, UI scale 1"
                                          : "display mode 640x480x32, window, renderer Software, UI scale 1";
        ASSERT_TRUE(WaitForLogPrefix(pid, mode)) << Diagnostics();
        if (run == 0) {
            ASSERT_TRUE(WaitForLogLine(pid, "SDL_GPU: first frame presented, start marker removed", 0)) << Diagnostics();
            EXPECT_EQ(Count("renderer forced to Vulkan (OPEN_QORVANE_GPU / command line)"), 1u) << Diagnostics();
            EXPECT_EQ(Count("SDL_GPU: vulkan device created, driver vulkan"), 1u) << Diagnostics();
            EXPECT_EQ(CountPrefix("SDL_GPU renderer: primitive rasterization (software-exact) on vulkan (SPIR-V "
                                  "shaders)"),
                      1u);
            EXPECT_FALSE(fs::exists(game_ + "/qorvane-gpu-start.txt"));
        }
        // The script saves the screenshot on the settled menu and checks it
        // against the frame it captured at that step.
        const std::string name = run == 0 ? "screen00.pcx" : "screen01.pcx";
        const std::string held = "the screenshot " + name + " holds the captured main menu frame";
        ASSERT_TRUE(WaitForLogLine(pid, "Screenshot_Save: \"" + name + "\" saved", 0)) << Diagnostics();
        Clock::time_point end = Clock::now() + kStartTimeout;
        while (Output(run).find(held) == std::string::npos && IsRunning(pid) && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_NE(Output(run).find(held), std::string::npos) << Diagnostics();
        std::ifstream in(capture, std::ios::binary);
        Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        PcxContent content;
        ASSERT_TRUE(PcxFile_Read(file, &content, &error)) << capture << ": " << error;
        ASSERT_EQ(content.width, 640u);
        ASSERT_EQ(content.height, 480u);
        captured[run] = std::move(content.pixels);
        shown[run] = GrabSettledWindow(display, root_ + "/grab.xwd", &width[run], &height[run]);
        ExpectOrderlyEndAfter(pid, SIGTERM);
    }
    ASSERT_EQ(width[0], 640u);
    ASSERT_EQ(height[0], 480u);
    ASSERT_EQ(width[1], 640u);
    ASSERT_EQ(height[1], 480u);
    // The GPU draws the menu itself: its 2D primitives within 2 per channel of
    // the software's (blended texels; the software blend's gain of 256/254
    // puts it up to 2 above the exact blend), its 3D scene within the same
    // except on edges and intersections, at most 1 pixel in 1,000.
    const char* what[2] = {"menu", "captured_menu"};
    const std::vector<uint32_t>* pictures[2][2] = {{&shown[0], &shown[1]}, {&captured[0], &captured[1]}};
    for (int kind = 0; kind < 2; ++kind) {
        std::ostringstream report;
        size_t beyond = CountBeyondBound(*pictures[kind][0], *pictures[kind][1], &report);
        const std::string gpu = std::string(what[kind]) + "_gpu.ppm", software = std::string(what[kind]) + "_software.ppm";
        if (beyond > pictures[kind][0]->size() / 1000) {
            WritePpm(gpu, *pictures[kind][0]);
            WritePpm(software, *pictures[kind][1]);
        }
        EXPECT_LE(beyond, pictures[kind][0]->size() / 1000) << "pixels differ by more than 2 (pictures written as "
                                                             << gpu << " and " << software << "):" << report.str();
    }

    ASSERT_TRUE(GameDirectory_LinkProgram(game_, kProgram, &error)) << error;
    arguments_ = {"-NOINTRO"};
    size_t seen = CountPrefix("display mode 640x480x32, window, renderer Software");
    pid_t pid = StartAndWaitUntilLoaded();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(WaitForLogPrefix(pid, "display mode 640x480x32, window, renderer Software", seen)) << Diagnostics();
    EXPECT_EQ(Count("renderers: Vulkan not available, DirectX 12 not available, Software available") +
                  Count("renderer Vulkan could not start, Software runs instead"),
              1u)
        << Diagnostics();
    ExpectOrderlyEndAfter(pid, SIGTERM);
}

// Full screen on a display without the game's mode, under an X server
// without a window manager (which takes no window full screen): a
// borderless window covers the 1280 x 720 screen and the 640 x 480 picture
// fills it scaled by 1.5 with its aspect kept, black bars of 160 pixels
// beside it; the menu's red, green and blue models and its floor lie where
// the scale puts them.
TEST_F(ProgramTest, FullScreenWithoutItsModeFillsTheScreenWithItsAspectKept) {
    for (const char* mode : {"fullscreen", "borderless"}) {
        SCOPED_TRACE(mode);
        std::ofstream(game_ + "/qorvane.ini")
            << "[display]\r\nwidth = 640\r\nheight = 480\r\ndisplay_mode = " << mode << "\r\n";
        XServer server("1280x720x24");
        if (server.Display().empty()) GTEST_SKIP() << "Xvfb could not be started";
        arguments_ = {"-NOINTRO", "-SOFTWARE"};
        pid_t pid = StartAndWaitUntilLoaded("", "x11", server.Display());
        ASSERT_FALSE(HasFailure());
        // The window system's refusal comes after its own time-out.
        ASSERT_TRUE(WaitForLogPrefix(pid, "fullscreen not taken")) << Diagnostics();
        ASSERT_TRUE(WaitForLogPrefix(pid, "mouse focus gained")) << Diagnostics();
        uint32_t w = 0, h = 0;
        const std::vector<uint32_t> grab = GrabSettledWindow(server.Display(), root_ + "/grab.xwd", &w, &h);
        ASSERT_FALSE(grab.empty()) << Diagnostics();
        ASSERT_EQ(w, 1280u) << Diagnostics();
        ASSERT_EQ(h, 720u);
        // The bars: black but for a pixel of filtering at their inner edge.
        size_t lit = 0;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                if ((x < 158 || x >= 1122) && grab[static_cast<size_t>(y) * w + x] != 0) ++lit;
            }
        }
        EXPECT_EQ(lit, 0u) << "pixels lit in the bars";
        // Points of the 640 x 480 picture, at 160 + 1.5 x, 1.5 y on the screen.
        const struct {
            int32_t x, y;
            int channel;  // 0 red, 1 green, 2 blue: the one far above the others; 3: grey floor
        } points[] = {{150, 190, 0}, {320, 120, 1}, {490, 190, 2}, {320, 300, 3}};
        for (const auto& p : points) {
            SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
            const uint32_t pixel = grab[static_cast<size_t>(p.y * 3 / 2) * w + static_cast<size_t>(160 + p.x * 3 / 2)];
            const int c[3] = {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
                              static_cast<int>(pixel & 0xFF)};
            if (p.channel == 3) {
                EXPECT_GT(c[0], 60);
                EXPECT_LT(std::abs(c[0] - c[2]), 60) << std::hex << pixel;
            } else {
                for (int other = 0; other < 3; ++other) {
                    if (other != p.channel) { EXPECT_GT(c[p.channel], c[other] + 60) << std::hex << pixel; }
                }
            }
        }
        EXPECT_GE(CountPrefix("fullscreen not taken (window 640x480 on a 1280x720 display)"), 1u) << Diagnostics();
        ExpectOrderlyEndAfter(pid, SIGTERM);
        fs::remove(game_ + "/qorvane.log");
    }
}

// A start marker left by a start that never reached its first frame (a killed
// start leaves one): the next start falls back to Software and saves that
// choice; with -GPU the choice stands and Vulkan starts.
TEST_F(ProgramTest, AnUnfinishedVulkanStartFallsBackToSoftwareUnlessForced) {
    std::ofstream(game_ + "/qorvane.ini") << "[display]\r\ndisplay_mode = window\r\n";
    XServer server;
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb could not be started";
    const std::string marker = game_ + "/qorvane-gpu-start.txt";
    for (int run = 0; run < 2; ++run) {
        std::ofstream(marker, std::ios::binary) << "renderer=0\r\nname=Vulkan\r\n";
        if (run == 1) arguments_.push_back("-GPU");
        pid_t pid = StartAndWaitUntilLoaded("", "x11", server.Display());
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(WaitForLogPrefix(pid, run == 0 ? "display mode 640x480x32, window, renderer Software"
                                                   : "display mode 640x480x32, window, renderer Vulkan"))
            << Diagnostics();
        ExpectOrderlyEndAfter(pid, SIGTERM);
        EXPECT_FALSE(fs::exists(marker));
    }
    // Under X Vulkan is offered by default; -GPU forces it.
    EXPECT_EQ(Count("renderers: Vulkan available, DirectX 12 not available, Software available"), 1u) << Diagnostics();
    EXPECT_EQ(Count("renderer forced to Vulkan (OPEN_QORVANE_GPU / command line)"), 1u) << Diagnostics();
    EXPECT_EQ(Count("previous start with Vulkan did not finish, falling back to Software"), 1u) << Diagnostics();
    EXPECT_EQ(Count("previous start with Vulkan did not finish; Vulkan requested now, no fallback"), 1u)
        << Diagnostics();
    std::ifstream in(game_ + "/qorvane.ini");
    std::string settings((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(settings.find("renderer = software"), std::string::npos) << settings;
}
