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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_CAMPAIGN_PROGRAM_PATH;
constexpr const char* kPlayProgram = QORVANE_CAMPAIGN_PLAY_PROGRAM_PATH;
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
        // GCC 12 reads the standard library's move of a short string into the grown
        // vector as a copy past the string's end; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
        variables.push_back(std::string("QORVANE_CAMPAIGN_WRITE_TAB=") + kTabImage);
        variables.push_back(std::string("QORVANE_CAMPAIGN_WRITE_MAP=") + kMapImage);
#pragma GCC diagnostic pop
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

// The sample campaign played with the pointer (campaign_play_script.cpp):
// mission 1 won by ordering its tanks to attack, its results page titled
// with the mission's title, its five tanks carried over (the log's
// snapshot holds them all), mission 2 unlocked by the win, and still open when the program is started again on the same
// directory. The first run finds its loading movie and the selection panel's
// texts (its log names neither as missing). Its mix goes to
// SDL's disk audio driver: from the attack order to the game's end it is not
// silent (the tanks' engines, their shots in flight, the hits and the
// burning wrecks), and its loudest sample lies far above the level of
// rounding noise.
class CampaignPlayEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kPlayProgram;
        ProgramRunTest::SetUp();
    }
};

TEST_F(CampaignPlayEndToEndTest, FirstMissionWonWithPointerOrdersUnlocksTheNextAcrossARestart) {
    const std::string audio = root_ + "/audio.raw";
    ExpectRanToItsEnd(Run({"QORVANE_CAMPAIGN_PLAY_ROUND=1", "SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + audio}),
                      {"the play model opened the scenario selection",
                       "the campaign offers mission 1 and holds mission 2 locked",
                       "a double click on mission 1 started it: its briefing", "the ready button started the mission",
                       "the mission draws its objective", "the rubber band selected the five tanks",
                       "attack ordered with the pointer's attack shape",
                       "the tanks destroyed the enemy and won the mission",
                       "the results page is titled with the mission's title \"The landing\"",
                       "continue led to mission 2's briefing",
                       "the quit block clicked"});
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    const long ordered = ProgramRun_NotedNumber(output, "attack shape; audio bytes");
    const long ended = ProgramRun_NotedNumber(output, "won the mission; audio bytes");
    ASSERT_GE(ordered, 0) << Diagnostics();
    ASSERT_GT(ended, ordered) << Diagnostics();
    ASSERT_GE(Bytes_ReadFile(audio).size(), static_cast<size_t>(ended)) << Diagnostics();
    const std::vector<int32_t> peaks = ProgramRun_AudioPeaks(audio, ordered, ended, ended - ordered);
    EXPECT_GT(peaks.empty() ? 0 : peaks[0], 1000) << "the game's audio output between the attack order and the game's end is silent";

    // The game found its loading movie and the texts of its selection panel.
    const std::string firstLog = ProgramRun_ReadFile(game_ + "/qorvane.log");
    for (const char* missing : {"loading movie", "text resource 0x0018"}) {
        EXPECT_EQ(firstLog.find(missing), std::string::npos) << missing << "\n" << firstLog;
    }
    // What the first run logged of the campaign's progress.
    std::string progress;
    for (size_t at = firstLog.find("campaign "); at != std::string::npos; at = firstLog.find("campaign ", at + 1)) {
        const size_t start = firstLog.rfind('\n', at) + 1;
        progress += firstLog.substr(start, firstLog.find('\n', at) - start + 1);
        at = firstLog.find('\n', at);
        if (at == std::string::npos) break;
    }
    SCOPED_TRACE("the first run logged:\n" + progress);
    // Every tank that won the mission goes on to the next.
    EXPECT_NE(progress.find("campaign progress: snapshot for level 2 holds 5 units"), std::string::npos);
    ExpectRanToItsEnd(Run({"QORVANE_CAMPAIGN_PLAY_ROUND=2"}),
                      {"after the restart the campaign offers mission 2",
                       "a double click on mission 2 started it: its briefing", "the quit block clicked"});
}

}  // namespace
