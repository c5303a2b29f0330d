// The scenario selection end to end: the program with the scenario script
// linked in (scenario_script.cpp) started headless on a fresh sample game
// directory with a third save whose listed name holds a control character,
// and a fake web opener first on PATH. The script checks each step from
// inside; this side checks that it ran to its end and the program exited
// with 0, what the opener was given, and the log lines of the steps.
//
// To make the expected images again (after a deliberate change of what the
// page draws), run this test with QORVANE_SCENARIO_WRITE_EXPECTED=1: the
// frames are written over the checked-in images, and the test then fails so
// that the new images are looked at before they are committed.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/fixtures/catalog_files.h"
#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_SCENARIO_PROGRAM_PATH;
constexpr const char* kPageImage = QORVANE_SCENARIO_PAGE_IMAGE;
constexpr const char* kCustomMapsImage = QORVANE_SCENARIO_CUSTOM_IMAGE;

class ScenarioEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        ProgramRunTest::SetUp();
        // A save listed under a name that is no plain file name: its row
        // has an empty file title.
        ASSERT_TRUE(Bytes_WriteFile(game_ + "/save/crafted\x01.sve", SaveHead_Build({u"crafted.sve", 1, -1, false, 0, 0,
                                                                                       u"-"})));
    }
};

TEST_F(ScenarioEndToEndTest, RequestFiveTabsListsLinkAndStarts) {
    const char* write = getenv("QORVANE_SCENARIO_WRITE_EXPECTED");
    const bool writing = write != nullptr && write[0] != '\0';
    std::vector<std::string> variables = {std::string("QORVANE_SCENARIO_EXPECTED_PAGE=") + kPageImage,
                                          std::string("QORVANE_SCENARIO_EXPECTED_CUSTOM=") + kCustomMapsImage};
    if (writing) {
        // GCC 12 reads the standard library's move of a short string into the grown
        // vector as a copy past the string's end; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
        variables.push_back(std::string("QORVANE_SCENARIO_WRITE_PAGE=") + kPageImage);
        variables.push_back(std::string("QORVANE_SCENARIO_WRITE_CUSTOM=") + kCustomMapsImage);
#pragma GCC diagnostic pop
    }
    const int status = Run(variables);
    ASSERT_NE(status, -1) << "the program did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    for (const char* line : {"the page opened on the second frame", "levels sorted by title",
                             writing ? "scenario selection frame written" : "scenario selection frame equals the expected image",
                             "saves newest first", "a campaign's save shows its campaign",
                             "the campaigns tab shows its campaign",
                             writing ? "custom maps frame written" : "custom maps frame equals the expected image",
                             "a press 3 pixels outside the link opens nothing",
                             "a press 2 pixels outside the link opened the map editor's page",
                             "a save without a file title starts nothing",
                             "Start on a save ran ROM action 2 with save\\island.sve",
                             "the message box stands over the scenario selection",
                             "the message box names the save by its title",
                             "the failed load led back to the scenario selection",
                             "an empty save folder: no rows, Start disabled", "Back led to the main menu",
                             "a double click started level\\canyon.lev",
                             "the faction setup's view and page are reached", "Alt+Q pressed"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();
    }
    EXPECT_EQ(ProgramRun_ReadFile(opened_), "https://zovu-qorvane.org/map-editor\n");
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    for (const char* line : {"custom maps: map editor link clicked, opening https://zovu-qorvane.org/map-editor\n",
                             "scenario selection: savegame row 2 has no file name to load, nothing started\n",
                             "loaded session: no readable level entry (error 0x1), load rejected\n",
                             "message box: the savegame \"save\\island.sve\" could not be started (error 0x00000001)\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << Diagnostics();
    }
    EXPECT_TRUE(EndedInOrder()) << Diagnostics();
    EXPECT_FALSE(writing) << "the expected images were written to " << kPageImage << " and " << kCustomMapsImage
                          << ": look at them, then run again";
}

// The real program's first visit with -KARTE=canyon: the scenario selection
// opens by itself and starts the level on the first visit.
TEST_F(ScenarioEndToEndTest, KarteStartsItsLevelOnTheFirstVisit) {
    const int status = Run({"QORVANE_SCENARIO_KARTE=1"}, {"-KARTE=canyon"});
    ASSERT_NE(status, -1) << "the program did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    for (const char* line : {"the option opened the scenario selection",
                             "KARTE=canyon started level\\canyon.lev on the first visit", "Alt+Q pressed"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();
    }
    EXPECT_TRUE(EndedInOrder()) << Diagnostics();
}

}  // namespace
