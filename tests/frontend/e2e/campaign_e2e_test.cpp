// The campaign tab end to end: the program with the campaign script linked
// in (campaign_script.cpp) started headless on a fresh sample game
// directory. The script clicks through the tab from inside and compares two
// frames; this side checks that it ran to its end and exited with 0.
//
// To make the expected images again (after a deliberate change of what the
// tab draws), run this test with QORVANE_CAMPAIGN_WRITE_EXPECTED=1: the
// frames are written over the checked-in images, and the test then fails so
// that the new images are looked at before they are committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_CAMPAIGN_PROGRAM_PATH;
constexpr const char* kTabImage = QORVANE_CAMPAIGN_TAB_IMAGE;
constexpr const char* kMapImage = QORVANE_CAMPAIGN_MAP_IMAGE;

class CampaignEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        ProgramRunTest::SetUp();
    }
};

TEST_F(CampaignEndToEndTest, ButtonsMapClicksAndStart) {
    const char* write = std::getenv("QORVANE_CAMPAIGN_WRITE_EXPECTED");
    const bool writing = write != nullptr && write[0] != '\0';
    std::vector<std::string> variables = {std::string("QORVANE_CAMPAIGN_EXPECTED_TAB=") + kTabImage,
                                          std::string("QORVANE_CAMPAIGN_EXPECTED_MAP=") + kMapImage};
    if (writing) {
        variables.push_back(std::string("QORVANE_CAMPAIGN_WRITE_TAB=") + kTabImage);
        variables.push_back(std::string("QORVANE_CAMPAIGN_WRITE_MAP=") + kMapImage);
    }
    ExpectRanToItsEnd(Run(variables),
                      {"one button per campaign with won and total missions", "the second button shows its campaign",
                       writing ? "campaign tab frame written" : "campaign tab frame equals the expected image",
                       "a click selects a won mission",
                       writing ? "campaign map frame written" : "campaign map frame equals the expected image",
                       "a double click on a locked mission starts nothing",
                       "a double click on an open mission started it", "the mission's briefing started its game",
                       "Alt+Q left the mission's game; the campaign stays at it and its briefing opened again",
                       "the prepared campaign was left", "Alt+Q pressed"});
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("out of range"), std::string::npos) << Diagnostics();
    EXPECT_FALSE(writing) << "the expected images were written to " << kTabImage << " and " << kMapImage
                          << ": look at them, then run again";
}

}  // namespace
