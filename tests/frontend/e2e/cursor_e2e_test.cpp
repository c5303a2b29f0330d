// The pointer drawn wherever the player can point, end to end: the program
// with the cursor script linked in (cursor_script.cpp) started in a window
// of an X server of the test's own, with the software renderer and with the
// GPU renderer, on a fresh
// sample game directory whose outpost level has an enemy unit beside the
// player's units; the script checks the cursor on the screen in the game
// and on the results page and the cursor show count on the roads in and
// out of a game; this side checks that it ran to its end, the program
// exited with 0 and its log holds no fatal line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/x_server.h"
#include "tests/fixtures/data_file.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_CURSOR_PROGRAM_PATH;

class CursorEndToEndTest : public ProgramRunTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        program_ = kProgram;
        directory_.timedLevel = true;
        directory_.leaveOut = {"level\\outpost.lev"};
        ProgramRunTest::SetUp();
        if (HasFatalFailure()) return;
        // The outpost with one unit of faction 2 three rows behind the
        // player's row of units, within their sight.
        LevelFileSpec outpost = LevelFixture_TimedLevelSpec();
        outpost.placements.push_back({1, 2, FieldLattice_X(11, 22), FieldLattice_Y(11), 0});
        std::filesystem::create_directories(game_ + "/level");
        ASSERT_TRUE(Bytes_WriteFile(game_ + "/level/outpost.lev", LevelFile_Write(outpost)));
        // A window (no full-screen mode on the X server).
        std::ofstream(game_ + "/qorvane.ini") << "[display]\ndisplay_mode=window\n";
    }
};

// The same road with the software renderer and with the GPU renderer
// (Vulkan on the machine's device; the GPU run is skipped when the program
// found none and fell back to software, unless QORVANE_REQUIRE_GPU is 1).
TEST_P(CursorEndToEndTest, DrawnInTheGameAndOnTheResultsWithTheShowCountKeptOnEveryRoad) {
    const std::string renderer = GetParam();
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    std::vector<std::string> variables = {"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + server.Display(),
                                          "OPEN_QORVANE_GPU=" + renderer};
    // GCC 12 reads the standard library's move of a short string into the grown
    // vector as a copy past the string's end; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    if (renderer == "software") variables.push_back("VK_ICD_FILENAMES=/nonexistent");
#pragma GCC diagnostic pop
    const int status = Run(variables, {"-KARTE=outpost"});
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    if (renderer == "vulkan" && output.find("frames presented by renderer Vulkan") == std::string::npos) {
        const char* required = getenv("QORVANE_REQUIRE_GPU");
        if (required == nullptr || required[0] != '1') GTEST_SKIP() << "no Vulkan device: the program ran in software";
    }
    ExpectRanToItsEnd(status, {"the faction setup shows the cursor", "the game shows the cursor",
                               "cursor 0 drawn at the pointer over the ground, nothing selected",
                               "cursor 21 drawn at the pointer over an own unit",
                               "cursor 22 drawn at the pointer over the enemy",
                               "the rubber band selected the player's units",
                               "cursor 23 drawn at the pointer over the ground with the units selected",
                               "cursor 26 drawn at the pointer over the enemy with the (unarmed) units selected",
                               "cursor 53 drawn at the pointer at the left edge",
                               "cursor 48 drawn at the pointer in the top right corner",
                               "cursor 0 drawn at the pointer over the results page's Continue button",
                               "the game won and its results' Continue led back to the briefing; the count as before",
                               "the briefing's Ready started the level again; the game shows the cursor",
                               "Alt+Q left the game; the count as before",
                               "the save loaded from the scenario selection; the game shows the cursor",
                               "Alt+Q left the loaded game for the scenario selection; the count as before"});
    EXPECT_NE(output.find(renderer == "vulkan" ? "frames presented by renderer Vulkan"
                                               : "frames presented by renderer Software"),
              std::string::npos)
        << Diagnostics();
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("fatal"), std::string::npos) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Renderers, CursorEndToEndTest, ::testing::Values("software", "vulkan"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
