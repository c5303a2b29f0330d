// The main menu end to end: the program with the menu script linked in
// (menu_script.cpp) started headless on a fresh sample game directory, with a
// fake web opener first on PATH that records its argument. The script checks
// each step from inside; this side checks that the program ran the script to
// its end and exited with 0, and what the opener was given.
//
// To make the expected image again (after a deliberate change of what the
// main menu draws), run this test with QORVANE_MENU_WRITE_EXPECTED=1: the
// frame is written over the checked-in image, and the test then fails so
// that the new image is looked at before it is committed.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/game_directory.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = QORVANE_MENU_PROGRAM_PATH;
constexpr const char* kExpectedImage = QORVANE_MENU_EXPECTED_IMAGE;
// The script gives every step 20 s; the whole run takes a few seconds.
constexpr std::chrono::seconds kRunTimeout{120};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class MenuEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(GameDirectory_MakeTempRoot("menu", &root_, &error)) << error;
        game_ = root_ + "/game";
        tmp_ = root_ + "/tmp";
        bin_ = root_ + "/bin";
        fs::create_directories(tmp_);
        fs::create_directories(bin_);
        ASSERT_TRUE(GameDirectory_Create(game_, &error)) << error;
        ASSERT_TRUE(GameDirectory_LinkProgram(game_, kProgram, &error)) << error;
        // The fake web opener: SDL opens addresses with xdg-open from PATH.
        opened_ = root_ + "/opened.txt";
        std::string opener = bin_ + "/xdg-open";
        std::ofstream script(opener);
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" << opened_ << ".part\" && mv \"" << opened_ << ".part\" \""
               << opened_ << "\"\n";
        script.close();
        fs::permissions(opener, fs::perms::owner_all);
    }

    void TearDown() override {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Starts the program through the link in the game directory, with the
    // fake opener first on PATH, and waits for its end: the wait status, or
    // -1 after the timeout.
    int Run(const std::string& writeExpected) {
        std::vector<std::string> environment;
        const char* path = getenv("PATH");
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            for (const char* name : {"SDL_VIDEO_DRIVER=", "SDL_AUDIO_DRIVER=", "TMPDIR=", "XDG_RUNTIME_DIR=",
                                     "DISPLAY=", "WAYLAND_DISPLAY=", "PATH=", "QORVANE_MENU_"}) {
                if (entry.rfind(name, 0) == 0) entry.clear();
            }
            if (!entry.empty()) environment.push_back(entry);
        }
        environment.push_back("SDL_VIDEO_DRIVER=offscreen");
        environment.push_back("SDL_AUDIO_DRIVER=dummy");
        environment.push_back("TMPDIR=" + tmp_);
        environment.push_back("XDG_RUNTIME_DIR=" + tmp_);
        environment.push_back("PATH=" + bin_ + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
        environment.push_back(std::string("QORVANE_MENU_EXPECTED=") + kExpectedImage);
        environment.push_back("QORVANE_MENU_OPENED=" + opened_);
        if (!writeExpected.empty()) environment.push_back("QORVANE_MENU_WRITE=" + writeExpected);
        pid_ = ChildProcess_Start(game_ + "/qorvane", std::move(environment), game_, root_ + "/output.txt", {"-NOINTRO"});
        if (pid_ < 0) return -1;
        auto end = std::chrono::steady_clock::now() + kRunTimeout;
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string Diagnostics() const {
        return "output:\n" + readFile(root_ + "/output.txt") + "\nlog:\n" + readFile(game_ + "/qorvane.log");
    }

    std::string root_, game_, tmp_, bin_, opened_;
    pid_t pid_ = -1;
};

TEST_F(MenuEndToEndTest, MainMenuHoverLinkModelClickAndAltQ) {
    const char* write = getenv("QORVANE_MENU_WRITE_EXPECTED");
    bool writing = write != nullptr && write[0] != '\0';
    int status = Run(writing ? kExpectedImage : "");
    ASSERT_NE(status, -1) << "the program did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
    std::string output = readFile(root_ + "/output.txt");
    for (const char* line : {"main menu frame equals the expected image", "shows its tooltip and cursor 7",
                             "the hover flight landed on the play model's view",
                             "the title link reached the web opener", "the options page is open", "Alt+Q pressed"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();
    }
    EXPECT_EQ(readFile(opened_), "https://zovu-qorvane.org/source\n");
    std::string log = readFile(game_ + "/qorvane.log");
    EXPECT_NE(log.find("main menu: title link clicked, opening https://zovu-qorvane.org/source\n"), std::string::npos)
        << Diagnostics();
    // The program ended in order: the shutdown's last line closes the log.
    size_t last = log.rfind('\n', log.size() >= 2 ? log.size() - 2 : 0);
    EXPECT_EQ(log.compare(last == std::string::npos ? 0 : last + 1, 26, "low memory at shutdown: la"), 0)
        << Diagnostics();
    EXPECT_FALSE(writing) << "the expected image was written to " << kExpectedImage << ": look at it, then run again";
}

}  // namespace
