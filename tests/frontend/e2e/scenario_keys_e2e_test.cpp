// The scenario selection played by keys alone: the program with the keys
// script linked in (scenario_keys_script.cpp) started headless on a fresh
// sample game directory, in English at 640 x 480 and in German at
// 1024 x 768 (qorvane.ini's language and size). After a click on the play
// model every step is a key: the focus goes between the tabs and into and
// out of the lists, the arrows switch tabs and rows without skipping one,
// every row, campaign and mission is reached there and back, and Enter
// starts the island. The script checks every step from what is drawn; this
// side checks that it ran to its end and exited with 0.
//
// QORVANE_KEYS_FRAMES=FOLDER writes the page's checked states into
// FOLDER/<case>/ to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/frontend/e2e/program_run.h"

namespace {

using Screen = ProgramScreen;

class ScenarioKeysEndToEndTest : public ProgramRunTest, public ::testing::WithParamInterface<Screen> {
protected:
    void SetUp() override {
        program_ = QORVANE_SCENARIO_KEYS_PROGRAM_PATH;
        sample_ = SampleForm::kPacked;
        ProgramRunTest::SetUp();
        ProgramRun_WriteScreenSettings(game_, GetParam().language, GetParam().width, GetParam().height);
    }
};

TEST_P(ScenarioKeysEndToEndTest, TabsListsCampaignsAndMissionsByKeysToAStartedLevel) {
    std::vector<std::string> variables;
    if (std::optional<std::string> frames = ProgramRun_FramesFolder("QORVANE_KEYS_FRAMES", GetParam())) {
        variables.push_back(*frames);
    }
    ExpectRanToItsEnd(Run(variables),
                      {"the page opened with the focus on the levels tab", "Tab took the focus into the level list",
                       "Shift+Tab took it back to the levels tab",
                       "Down went into the level list without a move; every row was reached down and up",
                       "Left checked the saves tab and showed its list", "every save was reached down and up",
                       "Left on the first tab stays there", "Right checked the levels tab again",
                       "Right checked the campaigns tab", "Down went to the first campaign's button",
                       "Tab and Space showed the second campaign", "Tab went on to the map",
                       "Right and Left chose every mission of the second campaign",
                       "Shift+Tab and Space showed the first campaign again",
                       "every mission of the first campaign was chosen", "Shift+Tab led back to the campaigns tab",
                       "Right checked the custom-maps tab", "Left twice led back to the levels tab",
                       "Enter in the list started the island", "the faction setup of the island shows",
                       "Alt+Q pressed"});
}

INSTANTIATE_TEST_SUITE_P(Screens, ScenarioKeysEndToEndTest,
                         ::testing::Values(Screen{"en", 640, 480}, Screen{"de", 1024, 768}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return ProgramScreen_Name(info.param); });

}  // namespace
