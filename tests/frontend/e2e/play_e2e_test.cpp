// A played game end to end: the program with the play script linked in
// (play_script.cpp) started headless on a fresh sample game directory with
// the workshop level, driven only by pointer and key events through SDL:
// the units selected by a rubber band and moved, a unit made from the
// construction list, a depot made from the production list and placed from
// the ready list, an aircraft made at the pad and launched with a click, the
// game saved from the save page, an option changed and the scroll step
// dragged, the options window closed by its button and by Esc (Esc on its
// graphics and save pages going back to it), the game ended from the quit
// window through the results page, the save loaded from the scenario
// selection, and the dragged step shown by the frontend's options page and
// written to qorvane.ini. The script checks each step and frame from inside;
// this side checks that it ran to its end, the program exited with 0 and
// its log holds no fatal line.
//
// To make the expected images again (after a deliberate change of what the
// pages draw), run this test with QORVANE_PLAY_WRITE_EXPECTED=1: the frames
// are written over the checked-in images, and the test then fails so that
// the new images are looked at before they are committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/x_server.h"
#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_PLAY_PROGRAM_PATH;
constexpr const char* kImageFolder = QORVANE_PLAY_IMAGE_FOLDER;
// The frames the script compares, by the name its environment variables end with.
constexpr const char* kFrames[] = {"GAME", "SELECTED", "OPTIONS", "SAVE", "ASK", "UPGRADE", "CHAT", "OBJECTIVES", "QUIT", "RESULTS"};

std::string imageOf(const char* frame) {
    std::string name = frame;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::string(kImageFolder) + "/play_" + name + "_expected.pcx";
}

class PlayEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        directory_.workshopLevel = true;
        ProgramRunTest::SetUp();
    }
    static bool Writing() {
        const char* write = getenv("QORVANE_PLAY_WRITE_EXPECTED");
        return write != nullptr && write[0] != '\0';
    }
    static std::vector<std::string> FrameVariables() {
        std::vector<std::string> variables;
        for (const char* frame : kFrames) {
            variables.push_back(std::string("QORVANE_PLAY_EXPECTED_") + frame + "=" + imageOf(frame));
            if (Writing()) variables.push_back(std::string("QORVANE_PLAY_WRITE_") + frame + "=" + imageOf(frame));
        }
        return variables;
    }
};

// The road's notes, in order.
const std::initializer_list<const char*> kRoad = {
                       "KARTE=workshop opened the faction setup of the workshop",
                       "a click on the briefing's empty picture left it open",
                       "the ready button started the game on the in-game page",
                       "the pointer is drawn over the game view",
                       "the units' models are drawn inside their frames in their army's colour",
                       "the rubber band selected the five units",
                       "a click on the ground moved the selected units",
                       "the construction list's button made a unit in the factory",
                       "the headquarters made the depot; the ready list shows it",
                       "the ready list's button took the depot for placement",
                       "a click on the ground placed the depot",
                       "the placement ghost was drawn see-through where the depot stands",
                       "a click on the headquarters selected it; the selection info describes it",
                       "the upgrade key opened the upgrade page",
                       "Esc closed the upgrade page",
                       "a click on the pad selected it; the construction list offers its aircraft",
                       "the pad made the aircraft",
                       "a click on the ground launched the pad's aircraft",
                       "the aircraft's model is drawn over the pad in its army's colour",
                       "a click on the factory selected it; the selection info describes it",
                       "the side panel's options button shows its tooltip beside the panel",
                       "the options button opened the options window",
                       "its save button opened the save page",
                       "the save list and its selected row's bar stay inside the window",
                       "Save wrote save\\e2esave.sve and closed the window",
                       "a second Save under the name of a save asked before replacing it",
                       "cancel kept the save's bytes and time and the page open",
                       "replace wrote the save and closed the window",
                       "Save on the save's row saved over it",
                       "Delete on the third row deleted save\\campaign.sve and listed the saves again",
                       "the save page's back button led back to the options window",
                       "Enter in the name field saved save\\keyed.sve and opened no chat line",
                       "a click on the automatic zoom box changed its setting",
                       "a drag on the scroll step's slider changed its setting",
                       "the close button closed the options window",
                       "Esc on the graphics page went back to the options window",
                       "Esc on the save page went back to the options window",
                       "Esc closed the options window",
                       "Enter opened the chat line",
                       "the chat line showed the typed text and the second Enter closed it",
                       "the objectives button opened the objectives window",
                       "its close button closed the objectives window",
                       "the options window's quit button opened the quit window",
                       "the quit window's leave-network button is disabled in a local game",
                       "the quit window's leave button gave the game up; the results page shows",
                       "the pointer is drawn on the results page",
                       "continue led back to the briefing of the prepared level",
                       "qorvane.ini holds the dragged scroll step",
                       "discard led to the main menu",
                       "Start loaded the save with the placed depot and the made unit",
                       "the quit window's end button left the loaded game for the scenario selection",
                       "the back button led to the main menu",
                       "the options page's slider shows the scroll step dragged in the game"};

TEST_F(PlayEndToEndTest, SelectMoveBuildPlaceSaveOptionsQuitAndLoad) {
    ExpectRanToItsEnd(Run(FrameVariables(), {"-KARTE=workshop"}), kRoad);
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("fatal"), std::string::npos) << Diagnostics();
    EXPECT_FALSE(Writing()) << "the expected images were written to " << kImageFolder << ": look at them, then run again";
}

// The same road drawn by the GPU renderer (Vulkan, Mesa's software driver
// on an X server of the test's own), its frames compared with the software
// renderer's images within a wider tolerance: a channel may differ by 24,
// and 1 per cent of the pixels by more (edges of faces and the minimap's
// turned picture fall on other pixels; the game frame differs in 0.4 per
// cent). Without a Vulkan device the test is
// skipped, unless QORVANE_REQUIRE_GPU=1 asks for a failure.
TEST_F(PlayEndToEndTest, TheSameRoadOnTheGpuRendererMatchesTheSoftwareFrames) {
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    std::ofstream(game_ + "/qorvane.ini") << "[display]\ndisplay_mode=window\n";
    std::vector<std::string> variables = FrameVariables();
    for (const std::string& v : std::vector<std::string>{"SDL_VIDEO_DRIVER=x11", "DISPLAY=" + server.Display(),
                                                         "QORVANE_PLAY_RENDERER=gpu", "QORVANE_PLAY_TOLERANCE=24,10"}) {
        variables.push_back(v);
    }
    // The GPU's frames are compared, never written.
    std::erase_if(variables, [](const std::string& v) { return v.rfind("QORVANE_PLAY_WRITE_", 0) == 0; });
    const int status = Run(variables, {"-KARTE=workshop", "-GPU"});
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    if (log.find("Vulkan not available") != std::string::npos) {
        const char* required = getenv("QORVANE_REQUIRE_GPU");
        if (required != nullptr && required[0] == '1') GTEST_FAIL() << "no Vulkan device\n" << Diagnostics();
        GTEST_SKIP() << "no Vulkan device for the GPU renderer";
    }
    ExpectRanToItsEnd(status, kRoad);
    EXPECT_EQ(log.find("fatal"), std::string::npos) << Diagnostics();
}

}  // namespace
