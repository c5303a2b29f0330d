// The upgrade window end to end: the program with the upgrade script linked
// in (upgrade_script.cpp) started headless on a fresh sample game directory
// with -KARTE=workshop, in English and German at 640 x 480 and 1024 x 768
// (qorvane.ini's language and size): a tank selected by a click, the side
// panel's upgrade button's tooltip, its upgrade window opened by that button
// and closed by its own close button, its two upgrades bought one after the
// other (the price taken from the stock, the tank's model and health
// changed, both read back from the side panel, which names the model the
// tank is now), the window opened by the key while the first one is
// researched showing its row with the share done and left open across its
// end, where the next level comes up chosen by nobody until a click, and
// the empty window of the fully upgraded tank; then the
// headquarters selected, its info read clear of its upgrade button and
// picture, five clicks on its storehouse entry while the storehouses made
// come to the ready list ordering five (the entry stays under the pointer),
// the queued copy and the progress read apart, and a ready storehouse's
// placing info with its time in seconds; and the results page of the game
// given up, whose first tab counts the two upgrades as the player's
// technologies. The script checks every step and the texts from inside;
// this side checks that it ran to its end, exited with 0, and that no text
// it asked for was missing.
//
// QORVANE_UPGRADE_FRAMES=FOLDER writes each case's checked frames into
// FOLDER/<case>/ to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/frontend/e2e/program_run.h"

namespace {

using Screen = ProgramScreen;

class UpgradeEndToEndTest : public ProgramRunTest, public ::testing::WithParamInterface<Screen> {
protected:
    void SetUp() override {
        program_ = QORVANE_UPGRADE_PROGRAM_PATH;
        sample_ = SampleForm::kPacked;
        ProgramRunTest::SetUp();
        ProgramRun_WriteScreenSettings(game_, GetParam().language, GetParam().width, GetParam().height);
    }
};

TEST_P(UpgradeEndToEndTest, ATanksUpgradesAreShownBoughtAndTheWindowClosesByItsButton) {
    std::vector<std::string> variables;
    if (std::optional<std::string> frames = ProgramRun_FramesFolder("QORVANE_UPGRADE_FRAMES", GetParam())) {
        variables.push_back(*frames);
    }
    ExpectRanToItsEnd(
        Run(variables, {"-KARTE=workshop"}),
        {"the ready button started the workshop",
         "a click on a tank selected it; the selection info shows its health and the upgrade button",
         "the upgrade button shows its tooltip",
         "the upgrade window: its row shows", "the hint: 1 line(s) wrapped at the list's width",
         "the side panel's upgrade button opened the upgrade window; start is grey, close is usable",
         "the window's close button closed it", "the upgrade window again: its row shows",
         "a click on the row chose it; its description shows the price",
         "the start button bought the upgrade and closed the window",
         "the window during the research: its row reads",
         "the window opened during the research shows its row with the share done; start is grey and says why",
         "the price left 19600", "with health 1500",
         "the window left open across the research's end: its row shows",
         "the research ended with the window open: the next level offered, nothing chosen, start grey",
         "a click on the next level's row chose it", "the start button bought the next level",
         "the price left 18700", "with health 2000", "the selection info names the",
         "with every upgrade bought the upgrade button is disabled",
         "the upgrade key opened the window of the fully upgraded tank: no rows, the hint that none is left",
         "its close button closed it",
         "the headquarters' info reads whole, clear of its upgrade button and picture",
         "click 1 on the storehouse entry ordered storehouse 1", "click 2 on the storehouse entry ordered storehouse 2",
         "the storehouse entry: the queued copy and the progress read apart",
         "storehouse 1 came ready; the entry stayed under the pointer",
         "click 3 on the storehouse entry ordered storehouse 3",
         "storehouse 2 came ready; the entry stayed under the pointer",
         "click 4 on the storehouse entry ordered storehouse 4",
         "storehouse 3 came ready; the entry stayed under the pointer",
         "click 5 on the storehouse entry ordered storehouse 5",
         "five clicks on the storehouse entry ordered five storehouses while the made ones came ready",
         "the placing info gives the storehouse's time in seconds with the unit",
         "the headquarters' info reads whole again, clear of its upgrade button and picture",
         "the quit window gave the game up; the results page shows",
         "the results count the player's 2 technologies", "back at the main menu"});
    // Every text the window and the side panel asked for exists in the sample.
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("text resource "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Screens, UpgradeEndToEndTest,
                         ::testing::Values(Screen{"en", 640, 480}, Screen{"de", 640, 480}, Screen{"en", 1024, 768},
                                           Screen{"de", 1024, 768}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return ProgramScreen_Name(info.param); });

}  // namespace
