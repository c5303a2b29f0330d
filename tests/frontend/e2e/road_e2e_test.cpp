// The whole local road end to end: the program with the road script linked
// in (road_script.cpp) started headless on a fresh sample game directory
// with the timed level, from the main menu through the scenario selection,
// the faction setup and the briefing into the game, which the level's
// script ends; the end movie, the results, and back through the briefing to
// the main menu; first from a KARTE=" start, then from the main menu; on the
// sample game directory in both its forms, packed and loose. The
// script checks each step and frame from inside; this side checks that it
// ran to its end, the program exited with 0 and its log holds no fatal line.
//
// To make the expected images again (after a deliberate change of what the
// pages draw), run this test with QORVANE_ROAD_WRITE_EXPECTED=1: the frames
// are written over the checked-in images, and the test then fails so that
// the new images are looked at before they are committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_ROAD_PROGRAM_PATH;
constexpr const char* kImageFolder = QORVANE_ROAD_IMAGE_FOLDER;
// The frames the script compares, by the name its environment variables end
// with; the main menu's is the main-menu test's image.
struct ExpectedFrame {
    const char* name;
    std::string image;
};
const ExpectedFrame kFrames[] = {{"MENU", QORVANE_MENU_EXPECTED_IMAGE},
                                 {"SCENARIO", std::string(kImageFolder) + "/road_scenario_expected.pcx"},
                                 {"FACTION", std::string(kImageFolder) + "/road_faction_setup_expected.pcx"},
                                 {"BRIEFING", std::string(kImageFolder) + "/road_briefing_expected.pcx"},
                                 {"GAME", std::string(kImageFolder) + "/road_game_expected.pcx"},
                                 {"MOVIE", std::string(kImageFolder) + "/road_end_movie_expected.pcx"},
                                 {"RESULTS", std::string(kImageFolder) + "/road_results_expected.pcx"},
                                 {"AGAIN", std::string(kImageFolder) + "/road_briefing_again_expected.pcx"}};

class RoadEndToEndTest : public ProgramRunTest, public ::testing::WithParamInterface<SampleForm> {
protected:
    void SetUp() override {
        program_ = kProgram;
        sample_ = GetParam();
        ProgramRunTest::SetUp();
    }
    static bool Writing() {
        const char* write = getenv("QORVANE_ROAD_WRITE_EXPECTED");
        return write != nullptr && write[0] != '\0';
    }
    // The expected image of every frame, and while writing the switches that
    // write the frames there instead (the main menu's image is not written).
    static std::vector<std::string> FrameVariables() {
        std::vector<std::string> variables;
        for (const ExpectedFrame& frame : kFrames) {
            variables.push_back(std::string("QORVANE_ROAD_EXPECTED_") + frame.name + "=" + frame.image);
            if (Writing() && std::string(frame.name) != "MENU") {
                variables.push_back(std::string("QORVANE_ROAD_WRITE_") + frame.name + "=" + frame.image);
            }
        }
        return variables;
    }
    void ExpectNoFatalLine() {
        const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
        EXPECT_EQ(log.find("fatal"), std::string::npos) << Diagnostics();
        EXPECT_EQ(log.find("out of range"), std::string::npos) << Diagnostics();
        EXPECT_FALSE(Writing()) << "the expected images were written to " << kImageFolder
                                << ": look at them, then run again";
    }
};

// The whole road from a KARTE=" start, then from the main menu.
TEST_P(RoadEndToEndTest, FromAKarteStartThenFromTheMainMenu) {
    ExpectRanToItsEnd(
        Run(FrameVariables(), {"-KARTE=outpost"}),
        {"KARTE=outpost started the level on the scenario selection's first visit (request 5)",
         "request 7 opened the faction setup of level\\outpost.lev", "request 8 opened the outpost's briefing",
         "clicks over the briefing's picture, texts and empty areas left it open",
         "the ready button started the game on the in-game page",
         "the level's script ended the game won with end selection 1",
         "the end movie played and the results page shows with continue enabled and names the winner",
         "Alt+Q continued; the level was prepared again and its briefing opened with discard",
         "discard led to the main menu; requests 5, 7, 8, 1, 8",
         "the play model opened the scenario selection with the outpost third", "request 7 opened the faction setup again",
         "discard led to the main menu again; requests 5, 7, 8, 1, 8; the arena's free size as after the first round"});
    ExpectNoFatalLine();
}

INSTANTIATE_TEST_SUITE_P(SampleForms, RoadEndToEndTest, ::testing::Values(SampleForm::kPacked, SampleForm::kLoose),
                         [](const ::testing::TestParamInfo<SampleForm>& info) {
                             return info.param == SampleForm::kPacked ? "Packed" : "Loose";
                         });

}  // namespace
