// The main menu end to end: the program with the menu script linked in
// (menu_script.cpp) started headless on a fresh sample game directory, with a
// fake web opener first on PATH that records its argument. The script checks
// each step from inside; this side checks that the program ran the script to
// its end and exited with 0, and what the opener was given.
//
// To make the expected image again (after a deliberate change of what the
// main menu draws), run this test with QORVANE_MENU_WRITE_EXPECTED=1: the
// frame is written over the checked-in image, and the test then fails so
// that the new image is looked at before it is committed.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_MENU_PROGRAM_PATH;
constexpr const char* kExpectedImage = QORVANE_MENU_EXPECTED_IMAGE;

class MenuEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        ProgramRunTest::SetUp();
    }
};

TEST_F(MenuEndToEndTest, MainMenuHoverLinkModelClickAndAltQ) {
    const char* write = getenv("QORVANE_MENU_WRITE_EXPECTED");
    bool writing = write != nullptr && write[0] != '\0';
    std::vector<std::string> variables = {std::string("QORVANE_MENU_EXPECTED=") + kExpectedImage};
    // GCC 12 reads the standard library's move of a short string into the grown
    // vector as a copy past the string's end; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    if (writing) variables.push_back(std::string("QORVANE_MENU_WRITE=") + kExpectedImage);
#pragma GCC diagnostic pop
    int status = Run(variables);
    ASSERT_NE(status, -1) << "the program did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
    std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    for (const char* line : {"main menu frame equals the expected image", "shows its tooltip and cursor 7",
                             "the hover flight landed on the play model's view",
                             "the title link reached the web opener", "the options page is open", "Alt+Q pressed"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();
    }
    EXPECT_EQ(ProgramRun_ReadFile(opened_), "https://zovu-qorvane.org/source\n");
    std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_NE(log.find("main menu: title link clicked, opening https://zovu-qorvane.org/source\n"), std::string::npos)
        << Diagnostics();
    // The program ended in order: the shutdown's last line closes the log.
    EXPECT_TRUE(EndedInOrder()) << Diagnostics();
    EXPECT_FALSE(writing) << "the expected image was written to " << kExpectedImage << ": look at it, then run again";
}

}  // namespace
