// The key bindings end to end: the program with the keys script linked in
// (keys_script.cpp) started headless on a fresh sample game directory whose
// qorvane.ini binds the leave action to Ctrl+X and holds one line that is
// not valid. The script presses the keys from inside; this side checks the
// log's line for the invalid setting (once), that the script ran to its end
// and that the program exited with 0 in order.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_KEYS_PROGRAM_PATH;
constexpr const char* kInvalidLine = "keys: [keys] save = \"Esc\" is not valid, default kept\n";

class KeysEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        ProgramRunTest::SetUp();
        std::ofstream(game_ + "/qorvane.ini", std::ios::binary) << "[keys]\r\nmenu_leave = ctrl+x\r\nsave = Esc\r\n";
    }
    void ExpectRan(int status, std::initializer_list<const char*> lines) {
        ASSERT_NO_FATAL_FAILURE(ExpectRanToItsEnd(status, lines));
        const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
        const size_t first = log.find(kInvalidLine);
        EXPECT_NE(first, std::string::npos) << Diagnostics();
        if (first != std::string::npos) {
            EXPECT_EQ(log.find(kInvalidLine, first + 1), std::string::npos) << Diagnostics();
        }
    }
};

TEST_F(KeysEndToEndTest, AltQDoesNothingAndCtrlXLeaves) {
    ExpectRan(Run({"QORVANE_KEYS_LEAVE=ctrl+x"}),
              {"the main menu is shown", "Alt+Q pressed", "Alt+Q did nothing", "Ctrl+X pressed"});
}

TEST_F(KeysEndToEndTest, AltF4LeavesWhateverTheSettings) {
    ExpectRan(Run({"QORVANE_KEYS_LEAVE=alt+f4"}), {"the main menu is shown", "Alt+F4 pressed"});
}

}  // namespace
