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
#include <vector>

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

std::vector<std::string> ExpectedImages() {
    return {std::string("QORVANE_CREDITS_EXPECTED_START=") + QORVANE_CREDITS_START_IMAGE,
            std::string("QORVANE_CREDITS_EXPECTED_MIDDLE=") + QORVANE_CREDITS_MIDDLE_IMAGE,
            std::string("QORVANE_CREDITS_EXPECTED_END=") + QORVANE_CREDITS_END_IMAGE};
}

TEST_F(CreditsEndToEndTest, MenuActionShowsTheCreditsAndAClickOrAKeyLeavesThem) {
    const char* write = getenv("QORVANE_CREDITS_WRITE_EXPECTED");
    const bool writing = write != nullptr && write[0] != '\0';
    std::vector<std::string> variables = ExpectedImages();
    if (writing) {
        // GCC 12 reads the standard library's move of a short string into the grown
        // vector as a copy past the string's end; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
        variables.push_back(std::string("QORVANE_CREDITS_WRITE_START=") + QORVANE_CREDITS_START_IMAGE);
        variables.push_back(std::string("QORVANE_CREDITS_WRITE_MIDDLE=") + QORVANE_CREDITS_MIDDLE_IMAGE);
        variables.push_back(std::string("QORVANE_CREDITS_WRITE_END=") + QORVANE_CREDITS_END_IMAGE);
#pragma GCC diagnostic pop
    }
    const int status = Run(variables);
    ASSERT_NE(status, -1) << "the program did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    std::vector<std::string> lines = {"request 9 opened the credits", "credits start frame equals a fresh draw",
                                      "credits middle frame equals a fresh draw",
                                      "the roll moved on every one of",
                                      "credits end frame equals a fresh draw and reads: ",
                                      "To everyone who plays and reports | THE END",
                                      "a click left the credits: main menu, arena and cursor counter as before",
                                      "a key left the credits: main menu, arena and cursor counter as before",
                                      "Alt+Q pressed"};
    for (const char* frame : {"start", "middle", "end"}) {
        lines.push_back(std::string("credits ") + frame +
                        (writing ? " frame written" : " frame equals the expected image"));
    }
    for (const std::string& line : lines) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();
    }
    EXPECT_TRUE(EndedInOrder()) << Diagnostics();
    EXPECT_FALSE(writing) << "the expected images were written: look at them, then run again";
}

// The roll of a German program reads German, from its first line to its
// last (the frames are not compared with the English images).
TEST_F(CreditsEndToEndTest, TheRollOfAGermanProgramIsGerman) {
    std::ofstream(game_ + "/qorvane.ini") << "[game]\nlanguage=de\n";
    const int status = Run({});
    ASSERT_NE(status, -1) << "the program did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    for (const char* line : {"credits start frame equals a fresh draw and reads: ZOVU QORVANE",
                             "credits middle frame equals a fresh draw and reads: ",
                             "An alle, die spielen und Fehler melden | ENDE",
                             "a key left the credits: main menu, arena and cursor counter as before"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();
    }
    EXPECT_EQ(output.find("The Zovu Qorvane developers"), std::string::npos) << Diagnostics();
    EXPECT_EQ(output.find("THE END"), std::string::npos) << Diagnostics();
}

// The same road drawn by the GPU renderer (Vulkan, Mesa's software driver
// on an X server of the test's own): each frame equals the software's
// expected image within the scale's filtering (a channel may differ by 8,
// one pixel in a thousand by more); nothing of the main menu drawn before
// the credits, or of an earlier frame of the roll, may stay anywhere. Without a
// Vulkan device the test is skipped, unless QORVANE_REQUIRE_GPU=1 asks for
// a failure.
TEST_F(CreditsEndToEndTest, TheCreditsOnTheGpuRendererMatchTheSoftwareFrames) {
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    std::ofstream(game_ + "/qorvane.ini") << "[display]\ndisplay_mode=window\n";
    std::vector<std::string> variables = ExpectedImages();
    variables.insert(variables.end(),
                     {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + server.Display(), "QORVANE_CREDITS_TOLERANCE=8,1"});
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
    for (const char* line : {"credits start frame equals the expected image", "credits middle frame equals the expected image",
                             "credits end frame equals the expected image"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();
    }
}

}  // namespace
