// The credits end to end: the program with the credits script linked in
// (credits_script.cpp) started headless on a fresh sample game directory.
// The script checks each step from inside; this side checks that it ran to
// its end and the program exited with 0.
//
// To make the expected images again, run this test with
// QORVANE_CREDITS_WRITE_EXPECTED=1: the frames are written over the
// checked-in images and the test fails so that they are looked at first.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/e2e/x_server.h"
#include "tests/frontend/e2e/program_run.h"

namespace {

class CreditsEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = QORVANE_CREDITS_PROGRAM_PATH;
        ProgramRunTest::SetUp();
    }
};

TEST_F(CreditsEndToEndTest, MenuActionShowsTheCreditsAndAClickOrAKeyLeavesThem) {
    const char* write = getenv("QORVANE_CREDITS_WRITE_EXPECTED");
    const bool writing = write != nullptr && write[0] != '\0';
    std::vector<std::string> variables = {
        std::string("QORVANE_CREDITS_EXPECTED_DISC=") + QORVANE_CREDITS_DISC_IMAGE,
        std::string("QORVANE_CREDITS_EXPECTED_DIAGONAL=") + QORVANE_CREDITS_DIAGONAL_IMAGE,
        std::string("QORVANE_CREDITS_EXPECTED_END=") + QORVANE_CREDITS_END_IMAGE,
    };
    if (writing) {
        variables.push_back(std::string("QORVANE_CREDITS_WRITE_DISC=") + QORVANE_CREDITS_DISC_IMAGE);
        variables.push_back(std::string("QORVANE_CREDITS_WRITE_DIAGONAL=") + QORVANE_CREDITS_DIAGONAL_IMAGE);
        variables.push_back(std::string("QORVANE_CREDITS_WRITE_END=") + QORVANE_CREDITS_END_IMAGE);
    }
    const int status = Run(variables);
    ASSERT_NE(status, -1) << "the program did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    const char* disc = writing ? "credits disc frame written" : "credits disc frame equals the expected image";
    const char* diagonal =
        writing ? "credits diagonal frame written" : "credits diagonal frame equals the expected image";
    const char* end = writing ? "credits end frame written" : "credits end frame equals the expected image";
    for (const char* line : {"request 9 opened the credits", disc, diagonal,
                             "the closing frames of the credits show the last picture alone", end,
                             "a click left the credits: main menu, arena and cursor counter as before",
                             "a key left the credits: main menu, arena and cursor counter as before", "Alt+Q pressed"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();
    }
    EXPECT_TRUE(EndedInOrder()) << Diagnostics();
    EXPECT_FALSE(writing) << "the expected images were written: look at them, then run again";
}

// The same road drawn by the GPU renderer (Vulkan, Mesa's software driver
// on an X server of the test's own): each frame equals the software's
// expected image within the scale's filtering (a channel may differ by 8,
// one pixel in a thousand by more); nothing of the main menu drawn before
// the credits, or of an earlier picture, may stay anywhere. Without a
// Vulkan device the test is skipped, unless QORVANE_REQUIRE_GPU=1 asks for
// a failure.
TEST_F(CreditsEndToEndTest, TheCreditsOnTheGpuRendererMatchTheSoftwareFrames) {
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    std::ofstream(game_ + "/qorvane.ini") << "[display]\ndisplay_mode=window\n";
    const std::vector<std::string> variables = {
        std::string("QORVANE_CREDITS_EXPECTED_DISC=") + QORVANE_CREDITS_DISC_IMAGE,
        std::string("QORVANE_CREDITS_EXPECTED_DIAGONAL=") + QORVANE_CREDITS_DIAGONAL_IMAGE,
        std::string("QORVANE_CREDITS_EXPECTED_END=") + QORVANE_CREDITS_END_IMAGE,
        "SDL_VIDEO_DRIVER=x11",
        "DISPLAY=" + server.Display(),
        "QORVANE_CREDITS_TOLERANCE=8,1",
    };
    const int status = Run(variables, {"-GPU"});
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    if (log.find("Vulkan not available") != std::string::npos) {
        const char* required = getenv("QORVANE_REQUIRE_GPU");
        if (required != nullptr && required[0] == '1') GTEST_FAIL() << "no Vulkan device\n" << Diagnostics();
        GTEST_SKIP() << "no Vulkan device for the GPU renderer";
    }
    ASSERT_NE(status, -1) << "the program did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    for (const char* line : {"credits disc frame equals the expected image", "credits diagonal frame equals the expected image",
                             "credits end frame equals the expected image"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();
    }
}

}  // namespace
