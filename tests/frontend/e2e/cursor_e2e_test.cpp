// The pointer drawn wherever the player can point, end to end: the program
// with the cursor script linked in (cursor_script.cpp) started in a window
// of an X server of the test's own, with the software renderer, on a fresh
// sample game directory whose outpost level has an enemy unit beside the
// player's units; the script checks the cursor on the screen in the game
// and on the results page and the cursor show count on the roads in and
// out of a game; this side checks that it ran to its end, the program
// exited with 0 and its log holds no fatal line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/x_server.h"
#include "tests/fixtures/data_file.h"
#include "tests/fixtures/field_file.h"
#include "tests/fixtures/level_file.h"
#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_CURSOR_PROGRAM_PATH;

class CursorEndToEndTest : public ProgramRunTest {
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

TEST_F(CursorEndToEndTest, DrawnInTheGameAndOnTheResultsWithTheShowCountKeptOnEveryRoad) {
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    const int status = Run({"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + server.Display(), "OPEN_QORVANE_GPU=software",
                            "VK_ICD_FILENAMES=/nonexistent"},
                           170, {"-KARTE=outpost"});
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
                               "Alt+Q left the game; the count as before"});
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("fatal"), std::string::npos) << Diagnostics();
}

}  // namespace
