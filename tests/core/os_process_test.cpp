// The process layer: the program path as started, the log path built from it,
// the single-instance lock and the message box without a display.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "os/diagnostics.h"
#include "os/process.h"

namespace {

std::string selfExe() {
    char path[4096] = {};
    EXPECT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
    return path;
}

std::string backslashed(std::string path) {
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
}

std::string modulePath() {
    char buffer[4096];
    size_t n = OsProcess_ModulePath(buffer, sizeof buffer);
    EXPECT_EQ(n, strlen(buffer));
    return buffer;
}

// A scratch folder with a link to the test program in it, as a player puts a
// link to the program into a game directory.
class ProgramPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qorvane-process-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        game = root + "/game";
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        ASSERT_EQ(symlink(selfExe().c_str(), (game + "/qorvane").c_str()), 0);
        ASSERT_EQ(mkdir((root + "/noexec").c_str(), 0755), 0);
        int fd = open((root + "/noexec/qorvane").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    void TearDown() override {
        OsProcess_SetArgv0(nullptr);
        std::string command = "rm -rf '" + root + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    std::string root;
    std::string game;
};

TEST(OsProcessAbsolutePath, RemovesDotComponentsLexically) {
    struct Case {
        const char* path;
        const char* base;
        const char* expected;
    };
    const Case cases[] = {
        {"./qorvane", "/home/u/games", "/home/u/games/qorvane"},
        {"../bin/./q", "/a/b", "/a/bin/q"},
        {"/opt//x/../y/./q", "/ignored", "/opt/y/q"},
        {"../../../../q", "/a", "/q"},
        {"q/", "/a/", "/a/q"},
        {"..", "/", "/"},
        {"q", "relative/base", ""},
        {"q", nullptr, ""},
        {"", "/a", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsProcess_AbsolutePath(c.path, c.base), c.expected) << c.path << " in " << (c.base ? c.base : "null");
    }
}

TEST_F(ProgramPathTest, ArgvZeroIsMadeAbsoluteWithoutResolvingLinks) {
    const std::string link = game + "/qorvane";
    struct Case {
        std::string argv0;
        std::string cwd;
        std::string searchPath;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"./qorvane", game, "", link},
        {"game/../game/./qorvane", root, "", link},
        {link, "/", "", link},
        {"./missing", game, "", ""},
        {"./game", root, "", ""},  // a folder, not a program file
        // Through PATH: a file that cannot be run is passed over; an empty
        // entry is the current directory.
        {"qorvane", "/", "/nonexistent:" + root + "/noexec:" + game, link},
        {"qorvane", game, "/nonexistent::", link},
        {"qorvane", game, "/nonexistent", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OsProcess_ProgramPathFor(c.argv0.c_str(), c.cwd.c_str(), c.searchPath.c_str()), c.expected)
            << c.argv0 << " in " << c.cwd;
    }
}

TEST_F(ProgramPathTest, ModulePathIsThePathAsStarted) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(game.c_str()), 0);
    OsProcess_SetArgv0("./qorvane");
    ASSERT_EQ(chdir(cwd), 0);

    // Kept from the start, in the engine's backslash form; the log lies
    // beside the link, not beside the program file it points to.
    EXPECT_EQ(modulePath(), backslashed(game + "/qorvane"));
    EXPECT_EQ(Log_Path(), game + "/qorvane.log");

    char small[8] = "garbage";
    EXPECT_EQ(OsProcess_ModulePath(small, sizeof small), 0u);
    EXPECT_STREQ(small, "");

    // An argv[0] that names no file falls back to the program file itself.
    OsProcess_SetArgv0("./no-such-program");
    EXPECT_EQ(modulePath(), backslashed(selfExe()));
    OsProcess_SetArgv0(nullptr);
    EXPECT_EQ(modulePath(), backslashed(selfExe()));
}

TEST_F(ProgramPathTest, LogPathIsLimitedTo259Characters) {
    // A folder of 251 characters plus its separator leaves room for seven
    // characters of the file name.
    std::string folder = root;
    while (folder.size() < 251) {
        folder += "/" + std::string(std::min<size_t>(100, 251 - folder.size() - 1), 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    }
    ASSERT_EQ(folder.size(), 251u);
    ASSERT_EQ(symlink(selfExe().c_str(), (folder + "/q").c_str()), 0);
    OsProcess_SetArgv0((folder + "/q").c_str());
    EXPECT_EQ(Log_Path(), folder + "/qorvane");
    EXPECT_EQ(Log_Path().size(), 259u);

    // A program path longer than 259 characters cannot be given (as on
    // Windows): the log goes to the current directory.
    std::string longName(20, 'q');
    ASSERT_EQ(symlink(selfExe().c_str(), (folder + "/" + longName).c_str()), 0);
    OsProcess_SetArgv0((folder + "/" + longName).c_str());
    EXPECT_EQ(Log_Path(), "qorvane.log");
}

// ---------------------------------------------------------------------------

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qorvane-lock-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const char* old = getenv("TMPDIR");
        hadTmpdir = old != nullptr;
        if (hadTmpdir) oldTmpdir = old;
        setenv("TMPDIR", folder.c_str(), 1);
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        hadRuntime = runtime != nullptr;
        if (hadRuntime) oldRuntime = runtime;
        unsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override {
        if (hadRuntime) setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
        if (hadTmpdir) {
            setenv("TMPDIR", oldTmpdir.c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
        std::string command = "rm -rf '" + folder + "'";
        EXPECT_EQ(system(command.c_str()), 0);
    }

    // Runs `body` in a forked child and returns its exit code.
    template <typename Body>
    static int inChild(Body body) {
        pid_t child = fork();
        if (child == 0) _exit(body());
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string folder;
    bool hadTmpdir = false;
    std::string oldTmpdir;
    bool hadRuntime = false;
    std::string oldRuntime;
};

TEST_F(SingleInstanceTest, LockFileIsNamedAfterTheTitle) {
    EXPECT_EQ(OsProcess_SingleInstancePath(" qorvane  (KX)"), folder + "/qorvane-KX.lock");
    EXPECT_EQ(OsProcess_SingleInstancePath("a/b\\c..d"), folder + "/a-b-c..d.lock");
    EXPECT_EQ(OsProcess_SingleInstancePath("  "), folder + "/qorvane.lock");
    EXPECT_EQ(OsProcess_SingleInstancePath(".."), folder + "/qorvane.lock");
    // The user's runtime folder comes first; an empty one counts as unset.
    setenv("XDG_RUNTIME_DIR", "/run/user/1000/", 1);
    EXPECT_EQ(OsProcess_SingleInstancePath(" qorvane  (KX)"), "/run/user/1000/qorvane-KX.lock");
    setenv("XDG_RUNTIME_DIR", "", 1);
    EXPECT_EQ(OsProcess_SingleInstancePath(" qorvane  (KX)"), folder + "/qorvane-KX.lock");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("TMPDIR");
    EXPECT_EQ(OsProcess_SingleInstancePath(" qorvane  (KX)"), "/tmp/qorvane-KX.lock");
}

TEST_F(SingleInstanceTest, SecondProcessIsRefusedWhileTheFirstHoldsTheLock) {
    const char* title = " qorvane  (KX) held by parent";
    ASSERT_TRUE(OsProcess_AcquireSingleInstance(title));
    EXPECT_TRUE(OsProcess_AcquireSingleInstance(title));  // this process holds it already
    EXPECT_EQ(inChild([&] { return OsProcess_AcquireSingleInstance(title) ? 1 : 0; }), 0);
    EXPECT_EQ(inChild([&] { return OsProcess_AcquireSingleInstance("another title") ? 1 : 0; }), 1);

    // The descriptor is not handed on to programs the process starts.
    std::string path = OsProcess_SingleInstancePath(title);
    int lockDescriptors = 0;
    DIR* fds = opendir("/proc/self/fd");
    ASSERT_NE(fds, nullptr);
    while (dirent* entry = readdir(fds)) {
        char target[4096] = {};
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && path == target) {
            ++lockDescriptors;
            EXPECT_NE(fcntl(atoi(entry->d_name), F_GETFD) & FD_CLOEXEC, 0);
        }
    }
    closedir(fds);
    EXPECT_EQ(lockDescriptors, 1);
}

TEST_F(SingleInstanceTest, LockIsFreeAgainWhenTheHolderEnds) {
    const char* title = " qorvane  (KX) held by child";
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t child = fork();
    if (child == 0) {
        char held = OsProcess_AcquireSingleInstance(title) ? 'y' : 'n';
        (void)!write(toParent[1], &held, 1);
        char done;
        (void)!read(toChild[0], &done, 1);
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(toParent[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    EXPECT_FALSE(OsProcess_AcquireSingleInstance(title));
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(OsProcess_AcquireSingleInstance(title));
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST_F(SingleInstanceTest, UnusableLockFolderDoesNotStopTheProgram) {
    setenv("TMPDIR", (folder + "/missing").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(OsProcess_AcquireSingleInstance("no folder"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("starting without the check"), std::string::npos);
}

TEST(OsProcessMessageBox, WithoutDisplayTheTextGoesToStandardError) {
    // The tests run under the offscreen video driver.
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    testing::internal::CaptureStderr();
    OsProcess_MessageBox("error: IO: initialization failed!");
    OsProcess_MessageBox(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: IO: initialization failed!\n\n");
}

// While the box waits for the player no frame is presented: the wait is
// marked for the hang watchdog (without limit) and the mark is gone after it.
// A box that cannot be shown sends its text to standard error all the same.
TEST(OsProcessMessageBox, TheWaitForThePlayerIsMarked) {
    // A display as the box needs it: an X11 driver and a display named.
    const char* display = getenv("DISPLAY");
    const std::string savedDisplay = display != nullptr ? display : "";
    setenv("DISPLAY", ":98", 1);
    ASSERT_TRUE(SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE));
    static std::vector<uint32_t> marks;
    static bool shows;
    bool (*const previous)(const char*) = OsProcess_ShowBox;
    OsProcess_ShowBox = [](const char*) {
        marks.push_back(OsMainWait_Limit());
        return shows;
    };
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "the box shows" : "the box cannot be shown");
        shows = shown;
        marks.clear();
        testing::internal::CaptureStderr();
        OsProcess_MessageBox("the game folder lacks a file");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(marks, std::vector<uint32_t>{kOsWaitUnbounded});
        EXPECT_EQ(OsMainWait_Limit(), 0u);
        EXPECT_EQ(err, shown ? "" : "the game folder lacks a file\n");
    }
    OsProcess_ShowBox = previous;
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
    if (display != nullptr) {
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

}  // namespace
