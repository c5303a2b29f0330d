// The game view's controls end to end: the program with the view script
// linked in (view_script.cpp) started headless on a fresh sample game
// directory with the workshop level and sixteen more saves, driven only by
// pointer and key events through SDL: the camera moved by a secondary drag,
// the wheel and the screen's top edge, every box of the options window
// ticked and unticked twice, Tab and the side panel's box, the save list
// scrolled to its first and last rows by the wheel, the scroll bar and the
// keys, and the pointer drawn in the main menu's first frame after the game.
// The script checks each step from inside; this side checks that it ran to
// its end, the program exited with 0 and its log holds no fatal line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/x_server.h"
#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_VIEW_PROGRAM_PATH;

class ViewEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        directory_.workshopLevel = true;
        ProgramRunTest::SetUp();
        // More saves than the save page's list shows: copies of a sample save.
        namespace fs = std::filesystem;
        const fs::path saves = fs::path(game_) / "save";
        fs::path sample;
        for (const auto& entry : fs::directory_iterator(saves)) {
            if (entry.path().extension() == ".sve") sample = entry.path();
        }
        ASSERT_FALSE(sample.empty()) << "the sample directory holds no save";
        for (int i = 0; i < 16; ++i) fs::copy_file(sample, saves / ("copy" + std::to_string(i) + ".sve"));
    }
};

TEST_F(ViewEndToEndTest, CameraOptionsBoxesSaveListAndThePointerAnswerThePlayer) {
    ExpectRanToItsEnd(Run({}, {"-KARTE=workshop"}),
                      {"the ready button started the game on the in-game page",
                       "a drag of the secondary button moved the camera over the ground",
                       "a wheel turn brought the camera nearer", "the pointer pushed to the top edge scrolled the camera",
                       "the side panel hidden box turned on and off twice", "the automatic zoom off box turned on and off twice",
                       "the automatic rotation off box turned on and off twice",
                       "the rotation linked with zoom box turned on and off twice",
                       "the rotation linked with tilt box turned on and off twice",
                       "the right button turns box turned on and off twice", "Tab and the side panel's box agree",
                       "with the right-button box ticked the secondary drag turned the camera in place",
                       "the wheel scrolled the save list to its first row",
                       "the scroll bar paged the save list down to its last row",
                       "a click on each arrow cap of the save list's bar scrolled it one row",
                       "End and Home selected and showed the save list's last and first rows",
                       "Page Down moved the save list's selection a page down",
                       "the pointer is drawn in the main menu's first frame"});
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("fatal"), std::string::npos) << Diagnostics();
}

// In a window: the X server's pointer pushed out of the window across its
// top edge scrolls the camera, and the camera stops when it comes back.
TEST_F(ViewEndToEndTest, ThePointerOutAcrossTheWindowsTopEdgeScrolls) {
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    std::ofstream(game_ + "/qorvane.ini") << "[display]\ndisplay_mode=window\nrenderer=software\n";
    ExpectRanToItsEnd(Run({"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + server.Display(), "QORVANE_VIEW_WINDOW=1"}, {"-KARTE=workshop"}),
                      {"the ready button started the game on the in-game page",
                       "the pointer pushed out across the window's top edge scrolled the camera",
                       "the camera stopped with the pointer back in the window",
                       "the pointer is drawn in the main menu's first frame"});
}

}  // namespace
