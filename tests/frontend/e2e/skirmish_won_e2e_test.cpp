// The sample skirmish won by hand end to end: the program with the won
// skirmish's script linked in (skirmish_won_script.cpp) started headless on
// a fresh sample game directory with -KARTE=skirmish, driven only by
// pointer and key events through SDL. First the lab's upgrade window starts
// Engineering, and the pointer rests on the construction list's tank entry
// clicking it while the research adds the builder's entry: every click
// orders one tank (the factory's queue counted at each), none a builder,
// the entry holding still, and the builder shows once the pointer has left
// the list. A tank's upgrade window offers hull armour. The script keeps the factory making
// tanks from the construction list, sends them in rounds at the computer's
// base (the minimap to move the view, a rubber band to select, a click on
// the computer's building or on the ground before it) at the fastest game
// speed, until the results page names the player the winner (and draws no
// tooltip of the game's build buttons over it). This side
// checks that it ran to its end, the program exited with 0 and its log
// holds no fatal line. It is played in English at 1024x768 and in German at
// 640x480, where the build lists take the movie window's room. With
// QORVANE_SKIRMISH_SHOTS set to a folder, frames along the way are written
// there to be looked at; QORVANE_SKIRMISH_LANGUAGE (en or de) and
// QORVANE_SKIRMISH_SCREEN (WIDTHxHEIGHT) play it in that language and on
// that screen instead.
//
// The opening alone (SkirmishOpeningEndToEndTest) is played on the other
// two screens, English at 640x480 and German at 1024x768, so that the
// resting pointer's clicks are seen in both languages on both screens: it
// gives the game up from the quit window after the tank's upgrade window
// (some 25 s each).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_SKIRMISH_WON_PROGRAM_PATH;

struct WonRun {
    const char* language;
    unsigned width, height;
};

class SkirmishWonEndToEndTest : public ProgramRunTest, public ::testing::WithParamInterface<WonRun> {
protected:
    void SetUp() override {
        program_ = kProgram;
        sample_ = SampleForm::kPacked;
        ProgramRunTest::SetUp();
        const char* language = std::getenv("QORVANE_SKIRMISH_LANGUAGE");
        const char* screen = std::getenv("QORVANE_SKIRMISH_SCREEN");
        unsigned width = GetParam().width, height = GetParam().height;
        if (screen != nullptr) std::sscanf(screen, "%ux%u", &width, &height);
        ProgramRun_WriteScreenSettings(game_, language != nullptr ? language : GetParam().language, width, height);
    }
};

// The opening's lines: Engineering researched under the resting pointer
// and the tank's upgrade window.
const char* const kOpening[] = {
    "the lab's upgrade window started Engineering", "click 1 on the tank's entry ordered tank 1", "Engineering done",
    "every click on the tank's entry ordered a tank while Engineering added the builder",
    "with the pointer off the list the builder's entry showed after the tank's", "the tank's upgrade window offers"};

std::vector<std::string> runVariables() {
    std::vector<std::string> variables;
    if (const char* shots = std::getenv("QORVANE_SKIRMISH_SHOTS"); shots != nullptr && shots[0] != 0) {
        variables.push_back(std::string("QORVANE_SKIRMISH_SHOTS=") + shots);
    }
    return variables;
}

// Expects the opening's lines in the output and prints the lines of the
// clicks on the tank's entry, each with what the factory held after it.
void expectOpening(const std::string& output) {
    for (const char* line : kOpening) EXPECT_NE(output.find(line), std::string::npos) << line;
    for (size_t at = output.find("on the tank's entry ordered tank"); at != std::string::npos;
         at = output.find("on the tank's entry ordered tank", at + 1)) {
        const size_t begin = output.rfind("click ", at);
        printf("  %s\n", output.substr(begin, output.find('\n', at) - begin).c_str());
    }
}

TEST_P(SkirmishWonEndToEndTest, APlayerWhoKeepsMakingTanksAndSendsThemAtTheComputersBaseWins) {
    ExpectRanToItsEnd(Run(runVariables(), {"-KARTE=skirmish"}),
                      {"G made the game fastest", "the construction list's tank button put a tank in the factory's queue",
                       "a rubber band selected", "towards the computer's base",
                       "a click on the computer's building ordered", "the skirmish was won after",
                       "the results page names the player the winner", "Alt+Q pressed"});
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("fatal"), std::string::npos) << Diagnostics();
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    for (const char* line : {"every click on the tank's entry", "the skirmish was won after"}) {
        const size_t at = output.find(line);
        if (at != std::string::npos) printf("%s\n", output.substr(at, output.find('\n', at) - at).c_str());
    }
    expectOpening(output);
}

// The opening alone, then the game given up.
class SkirmishOpeningEndToEndTest : public SkirmishWonEndToEndTest {};

TEST_P(SkirmishOpeningEndToEndTest, EveryClickOnTheRestingTankEntryOrdersATankWhileEngineeringAddsTheBuilder) {
    std::vector<std::string> variables = runVariables();
    variables.push_back("QORVANE_SKIRMISH_OPENING=only");
    ExpectRanToItsEnd(Run(variables, {"-KARTE=skirmish"}),
                      {"the opening played, the quit window gave the game up", "Alt+Q pressed"});
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("fatal"), std::string::npos) << Diagnostics();
    expectOpening(ProgramRun_ReadFile(root_ + "/output.txt"));
}

INSTANTIATE_TEST_SUITE_P(Screens, SkirmishWonEndToEndTest,
                         ::testing::Values(WonRun{"en", 1024, 768}, WonRun{"de", 640, 480}),
                         [](const ::testing::TestParamInfo<WonRun>& info) {
                             return std::string(info.param.language) + std::to_string(info.param.width);
                         });
INSTANTIATE_TEST_SUITE_P(Screens, SkirmishOpeningEndToEndTest,
                         ::testing::Values(WonRun{"en", 640, 480}, WonRun{"de", 1024, 768}),
                         [](const ::testing::TestParamInfo<WonRun>& info) {
                             return std::string(info.param.language) + std::to_string(info.param.width);
                         });

}  // namespace
