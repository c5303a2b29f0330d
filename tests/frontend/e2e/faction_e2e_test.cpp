// The faction setup end to end: the program with the faction script linked
// in (faction_script.cpp) started headless with -KARTE=canyon on a fresh
// sample game directory, on to a running game. The script checks each step
// from inside; this side checks that it ran to its end, the program exited
// with 0 and its log holds no fatal line.
//
// To make the expected images again (after a deliberate change of what the
// page draws), run this test with QORVANE_FACTION_WRITE_EXPECTED=1: the
// frames are written over the checked-in images, and the test then fails so
// that the new images are looked at before they are committed.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_FACTION_PROGRAM_PATH;
// The frames the script compares, by the name its environment variables end
// with: the page opened, after the choose button, after the active button
// switched a computer faction off and on again, after the colour button, and
// the running game in the terrain editor's materials tool.
struct ExpectedFrame {
    const char* name;
    const char* image;
};
constexpr ExpectedFrame kFrames[] = {{"OPEN", QORVANE_FACTION_OPEN_IMAGE},
                                     {"CHOSEN", QORVANE_FACTION_CHOSEN_IMAGE},
                                     {"OFF", QORVANE_FACTION_OFF_IMAGE},
                                     {"ON", QORVANE_FACTION_ON_IMAGE},
                                     {"CHANGED", QORVANE_FACTION_CHANGED_IMAGE},
                                     {"EDITOR", QORVANE_FACTION_EDITOR_IMAGE}};

class FactionEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        ProgramRunTest::SetUp();
    }
    // The expected image of every frame the script compares, and with
    // `writing` the switches that write the frames there instead.
    static std::vector<std::string> FrameVariables(bool writing) {
        std::vector<std::string> variables;
        for (const ExpectedFrame& frame : kFrames) {
            variables.push_back(std::string("QORVANE_FACTION_EXPECTED_") + frame.name + "=" + frame.image);
            if (writing) variables.push_back(std::string("QORVANE_FACTION_WRITE_") + frame.name + "=" + frame.image);
        }
        return variables;
    }
};

// From the scenario selection (the KARTE=" option) through the faction
// setup into a running game.
TEST_F(FactionEndToEndTest, ChooseSwitchColourAndPlay) {
    const char* write = getenv("QORVANE_FACTION_WRITE_EXPECTED");
    const bool writing = write != nullptr && write[0] != '\0';
    ExpectRanToItsEnd(Run(FrameVariables(writing), {"-KARTE=canyon"}),
              {"request 7 opened the faction setup",
               writing ? "faction setup frame written" : "faction setup frame equals the expected image",
               "the choose button checked faction 2 and refreshed the page",
               writing ? "chosen faction setup frame written" : "chosen faction setup frame equals the expected image",
               "the active button switched computer faction 4 off",
               writing ? "switched-off faction setup frame written"
                       : "switched-off faction setup frame equals the expected image",
               "and on again",
               writing ? "switched-on faction setup frame written"
                       : "switched-on faction setup frame equals the expected image",
               "the colour button showed the next colour and moved the colour field",
               writing ? "changed faction setup frame written" : "changed faction setup frame equals the expected image",
               "Continue sent the field-grid command and request 8 opened the briefing",
               "the game started on the in-game page with the factions as set up", "160 ticks ran; SIGTERM raised"});
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("fatal"), std::string::npos) << Diagnostics();
    std::string written;
    for (const ExpectedFrame& frame : kFrames) written += std::string(" ") + frame.image;
    EXPECT_FALSE(writing) << "the expected images were written to" << written << ": look at them, then run again";
}

TEST_F(FactionEndToEndTest, BackLeadsToTheMainMenu) {
    ExpectRanToItsEnd(Run({"QORVANE_FACTION_BACK=1"}, {"-KARTE=canyon"}),
                      {"Back led to the main menu", "Alt+Q pressed"});
}

// Through the faction setup into the running game, then the in-game page's
// own keys: Esc's options (paused) closed again, F2's save page writing a
// save, and Alt+Q leaving the game, after which the level is prepared again.
TEST_F(FactionEndToEndTest, OptionsSaveAndLeaveTheGame) {
    std::vector<std::string> variables = FrameVariables(false);
    // GCC 12 reads the standard library's move of a short string into the grown
    // vector as a copy past the string's end; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    variables.push_back("QORVANE_FACTION_LEAVE=1");
#pragma GCC diagnostic pop
    ExpectRanToItsEnd(Run(variables, {"-KARTE=canyon"}),
                      {"the game started on the in-game page with the factions as set up",
                       "Esc opened the options and paused the game",
                       "the close button's action closed the options and the game ran again",
                       "F2 opened the save page", "the save button's action wrote the save and closed the window",
                       "Alt+Q left the game; the level was prepared again and its briefing opened",
                       "the next game started; SIGTERM raised"});
    bool saved = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(game_)) {
        saved |= entry.is_regular_file() && entry.path().extension() == ".sve";
    }
    EXPECT_TRUE(saved) << "no save file was written\n" << Diagnostics();
}

// The terrain editor in the running game: a rectangle marked and painted by
// real pointer drags, the level saved with F2 into the game directory.
TEST_F(FactionEndToEndTest, TheTerrainEditorMarksPaintsAndSaves) {
    std::vector<std::string> before;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(game_)) {
        if (entry.path().extension() == ".fld") before.push_back(ProgramRun_ReadFile(entry.path().string()));
    }
    const char* write = getenv("QORVANE_FACTION_WRITE_EXPECTED");
    const bool writing = write != nullptr && write[0] != '\0';
    std::vector<std::string> variables = FrameVariables(writing);
    // GCC 12 reads the standard library's move of a short string into the grown
    // vector as a copy past the string's end; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    variables.push_back("QORVANE_FACTION_EDITOR=1");
#pragma GCC diagnostic pop
    ExpectRanToItsEnd(Run(variables, {"-KARTE=canyon"}),
                      {"the game started on the in-game page with the factions as set up",
                       "the mode command entered the terrain editor and paused the game",
                       writing ? "terrain editor frame written" : "terrain editor frame equals the expected image",
                       "a pointer drag over the view marked a rectangle of cells",
                       "a pointer drag painted the marked cells with the next material",
                       "F2 saved the level and Alt+E left the editor; SIGTERM raised"});
    bool written = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(game_)) {
        if (entry.path().extension() != ".fld") continue;
        const std::string bytes = ProgramRun_ReadFile(entry.path().string());
        written |= std::find(before.begin(), before.end(), bytes) == before.end();
    }
    EXPECT_TRUE(written) << "no changed field grid was written\n" << Diagnostics();
    EXPECT_TRUE(std::filesystem::exists(game_ + "/level/canyon.lev")) << Diagnostics();
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_NE(log.find("comes from a package; it is written as loose files"), std::string::npos) << log;
    EXPECT_FALSE(writing) << "the expected images were written: look at them, then run again";
}

// Playing through the real input path: a unit selected and moved by clicks
// arrives; the speed and pause keys act.
TEST_F(FactionEndToEndTest, ClicksSelectAndMoveAUnitAndKeysChangeSpeedAndPause) {
    std::vector<std::string> variables = FrameVariables(false);
    // GCC 12 reads the standard library's move of a short string into the grown
    // vector as a copy past the string's end; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    variables.push_back("QORVANE_FACTION_PLAY=1");
#pragma GCC diagnostic pop
    ExpectRanToItsEnd(Run(variables, {"-KARTE=canyon"}),
                      {"the game started on the in-game page with the factions as set up",
                       "a click on a unit selected it", "a click on the ground sent the unit there",
                       "the unit drove there and arrived", "G made the game faster", "P paused the game",
                       "P again let the game run on; SIGTERM raised"});
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("fatal"), std::string::npos) << log;
}

}  // namespace
