// The sample levels end to end: the program with the sample levels' script
// linked in (sample_levels_script.cpp) started headless on a fresh sample
// game directory, driven only by pointer and key events through SDL. The
// walk starts every level from the scenario selection, checks that its
// title agrees on the list, the faction setup and the briefing, and that
// the game draws every army in view and the build lists' pictures; the
// skirmish is played from its start until the computer's tanks come, one
// of them is destroyed by the player's ordered tanks, and the game is given
// up to its results page, whose tabs show every faction's counts and the
// losses to no enemy (the player's own store destroyed by its tanks), its mix
// (SDL's disk audio driver) heard between the attack order and the tank's
// end. The script checks each step from inside; this
// side checks that it ran to its end, the program exited with 0 and its
// log holds no fatal line. Every level is given up from the quit window
// too (the island, the canyon, the skirmish, the campaign's first mission
// and the custom map), in English on the smallest screen and in German on a large one:
// each shows its objective box with the level's objective (the island,
// played with "Show objective" turned off on the game options page, none)
// and ends lost on its results page, whose Continue leads on. With
// QORVANE_LEVELS_SHOTS set to a folder, the frames checked are written there
// to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_LEVELS_PROGRAM_PATH;

class SampleLevelsEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        sample_ = SampleForm::kPacked;
        ProgramRunTest::SetUp();
    }
    static std::vector<std::string> Variables(const char* mode) {
        std::vector<std::string> variables = {std::string("QORVANE_LEVELS_MODE=") + mode};
        if (const char* shots = std::getenv("QORVANE_LEVELS_SHOTS"); shots != nullptr && shots[0] != 0) {
            variables.push_back(std::string("QORVANE_LEVELS_SHOTS=") + shots);
        }
        return variables;
    }
    void ExpectNoFatalLine() {
        const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
        EXPECT_EQ(log.find("fatal"), std::string::npos) << Diagnostics();
        EXPECT_EQ(log.find("store indicator node"), std::string::npos) << log;
    }
};

TEST_F(SampleLevelsEndToEndTest, EveryLevelIsTitledAlikeAndDrawsItsArmiesAndBuildPictures) {
    ExpectRanToItsEnd(Run(Variables("walk")),
                      {"the list shows sample. as", "the list shows canyon. as", "the list shows outpost. as",
                       "the list shows workshop. as", "the list shows skirmish. as", "the faction setup shows",
                       "the briefing shows", "buttons show their pictures", "every army in view is drawn inside its frame",
                       "the game left, its discard led to the main menu", "Alt+Q pressed"});
    ExpectNoFatalLine();
}

TEST_F(SampleLevelsEndToEndTest, TheSkirmishIsFoughtAndGivenUpToItsResults) {
    const std::string audio = root_ + "/audio.raw";
    std::vector<std::string> variables = Variables("skirmish");
    variables.insert(variables.end(), {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + audio});
    ExpectRanToItsEnd(Run(variables, {"-KARTE=skirmish"}),
                      {"the faction setup shows \"Factions: The skirmish\"",
                       "the player's headquarters and tanks are drawn inside their frames",
                       "the briefing shows \"Briefing: The skirmish\"", "G made the game fastest",
                       "the headquarters made the store; the ready list shows it with its picture",
                       "the placement ghost is drawn at the pointer", "a click on the ground placed the store",
                       "a computer tank came into view",
                       "the computer's tank is drawn at its place", "the computer's tanks hit the player's base",
                       "a rubber band selected the player's tanks",
                       "the player's tanks fired at the computer's tank and destroyed it",
                       "a Ctrl+click on the player's own store had the player's tanks destroy it",
                       "the quit window's leave button gave the game up; the results page shows",
                       "the results page shows \"The skirmish", "the economy tab shows", "the military tab shows",
                       " lost to no enemy: units ",
                       "Continue led to the briefing of the prepared level", "discard led to the main menu",
                       "Alt+Q pressed"});
    ExpectNoFatalLine();
    // The game is heard from the attack order to the computer's tank's end:
    // the tanks' engines, their shots in flight, the hits and the wreck, the
    // buildings at work.
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    const long ordered = ProgramRun_NotedNumber(output, "the attack is ordered; audio bytes");
    const long destroyed = ProgramRun_NotedNumber(output, "destroyed it; audio bytes");
    ASSERT_GE(ordered, 0) << Diagnostics();
    ASSERT_GT(destroyed, ordered) << Diagnostics();
    // The alert movies' alarms (the base under attack) sound now and then
    // too: most of the time, in blocks of a tenth of a second (48,000 frames
    // a second of two 16-bit channels), the game itself is heard.
    const std::vector<int32_t> peaks = ProgramRun_AudioPeaks(audio, ordered, destroyed, 19200);
    const auto heard = std::count_if(peaks.begin(), peaks.end(), [](int32_t peak) { return peak > 256; });
    EXPECT_GT(2 * heard, static_cast<long>(peaks.size()))
        << heard << " of " << peaks.size() << " blocks between the attack order and the tank's end are heard";
}

// A run's language and screen size (a window of that size, qorvane.ini's).
struct Screen {
    const char* language;
    uint32_t width, height;
};

void PrintTo(const Screen& screen, std::ostream* out) {
    *out << screen.language << " " << screen.width << "x" << screen.height;
}

class SampleLevelsGiveUpEndToEndTest : public SampleLevelsEndToEndTest, public ::testing::WithParamInterface<Screen> {
protected:
    void SetUp() override {
        SampleLevelsEndToEndTest::SetUp();
        ProgramRun_WriteScreenSettings(game_, GetParam().language, GetParam().width, GetParam().height);
    }
};

TEST_P(SampleLevelsGiveUpEndToEndTest, EveryLevelGivenUpFromTheQuitWindowEndsLostOnItsResultsPage) {
    ExpectRanToItsEnd(Run(Variables("giveup")),
                      {"a click on \"Show objective\" in the game options turned it off",
                       "island: with \"Show objective\" off no objective box is drawn",
                       "island: the quit window's give-up ended the game lost; the results page names the rival the winner",
                       "a click on \"Show objective\" in the game options turned it on",
                       "canyon: the objective box reads", "skirmish: the objective box reads",
                       "mission: the objective box reads", "custom map: the objective box reads",
                       "island: Continue led to the briefing of the level prepared again",
                       "island: discard led to the main menu",
                       "canyon: the quit window's give-up ended the game lost; the results page names the rival the winner",
                       "canyon: Continue led to the briefing of the level prepared again",
                       "skirmish: the quit window's give-up ended the game lost; the results page names the rival the winner",
                       "the economy tab shows", "the military tab shows",
                       "skirmish: Continue led to the briefing of the level prepared again",
                       "mission: the quit window's give-up ended the game lost; the results page names the rival the winner",
                       "mission: Continue led to the lost mission's briefing again",
                       "mission: discard led to the main menu",
                       "custom map: the quit window's give-up ended the game lost; the results page names the rival the winner",
                       "custom map: Continue led to the briefing of the level prepared again",
                       "custom map: discard led to the main menu", "Alt+Q pressed"});
    ExpectNoFatalLine();
}

INSTANTIATE_TEST_SUITE_P(Screens, SampleLevelsGiveUpEndToEndTest,
                         ::testing::Values(Screen{"en", 640, 480}, Screen{"de", 1280, 1024}),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                             return std::string(info.param.language) + "_" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

// Two minutes of game time into the skirmish, left alone at the speed it
// starts with, the view is as bright as at the start and the build lists
// offer as much.
TEST_F(SampleLevelsEndToEndTest, TheSkirmishKeepsItsViewAndBuildListsForTwoMinutes) {
    ExpectRanToItsEnd(Run(Variables("long"), {"-KARTE=skirmish"}),
                      {"the player's headquarters and tanks are drawn inside their frames", "buttons show their pictures",
                       "at step 2401 the frame's brightness is",
                       "Alt+Q left the game for the briefing of the prepared level", "discard led to the main menu",
                       "Alt+Q pressed"});
    ExpectNoFatalLine();
}

}  // namespace
