// The text walk end to end: the program with the text walk's script linked
// in (text_walk_script.cpp) started headless on a fresh sample game
// directory written by the sample-data generator, in English and German at
// 640 x 480 and 1024 x 768 and in German at 1280 x 1024 (qorvane.ini's language and size);
// the script walks every page a player reaches (the network pages and every
// level's build-list entries in runs of their own), reads back every text
// drawn and fails on a text page's stand-in, a letter drawn without ink, a
// text cut by its clip or cut short with an ellipsis, English on a German
// screen, a caption or label line beyond its control's sides, a text or
// control under the frontend's chat line or message window, the message
// window over a page's window, fewer than three lines in the message window
// beside a page that fills the small screen, and in the in-game windows on
// a control without a caption, a caption beyond its control's sides or
// controls over each other; on a key bindings row half under its list's
// border, the objectives' Keys tab over the window's frame, a page left by
// Esc held with Shift or Ctrl, the scenario selection's focus bracket on a
// tab whose list does not show, a selection info text beyond its area or
// without its picture or with it squeezed, a side panel control's tooltip
// over a status line, a money bar or another text, the main menu's tooltip
// away from the pointer, a campaign mission's number on its box's frame or
// a focused map showing no focus, a diplomacy row's text out of its
// column, the objectives button named otherwise than its window, and an
// upgrade window text out of the window or its row or wrapped where its
// next word would fit. This side checks that it ran to its end and exited
// with 0, and that no text it asked for was missing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/udp_transport.h"
#include "tests/fixtures/wait_limit.h"
#include "tests/frontend/e2e/program_run.h"

namespace {

// A walk's language and screen size (a window of that size).
struct Walk {
    const char* language;
    uint32_t width, height;
};

void PrintTo(const Walk& walk, std::ostream* out) { *out << walk.language << " " << walk.width << "x" << walk.height; }

// The session port now: free, held by another program (another network
// walk, or the refused port's test beside this one), or not to be bound
// here at all (a privileged port).
enum class SessionPort { Free, Taken, Refused };
SessionPort SessionPortNow() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return SessionPort::Refused;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kNetSessionPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const int error = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    close(s);
    return error == 0 ? SessionPort::Free : error == EADDRINUSE ? SessionPort::Taken : SessionPort::Refused;
}

class TextWalkEndToEndTest : public ProgramRunTest, public ::testing::WithParamInterface<Walk> {
protected:
    // A network walk, run again (within the wait limit) while the session
    // port was taken by another program when it tried to host, so that its
    // session's pages are walked and not only the refused port's road; where
    // the port can never be bound here, that road is walked once.
    int RunNetworkWalk(const std::vector<std::string>& variables, const std::vector<std::string>& arguments) {
        int status = -1;
        TestWait_Until(
            [&] {
                const SessionPort port = SessionPortNow();
                if (port == SessionPort::Taken) return false;
                status = Run(variables, arguments);
                const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
                return port == SessionPort::Refused || output.find("the session port was bound") != std::string::npos;
            },
            std::chrono::milliseconds(50));
        return status;
    }
    void SetUp() override {
        program_ = QORVANE_TEXT_WALK_PROGRAM_PATH;
        ProgramRunTest::SetUp();
        // The game directory is the sample's, as tools/run.sh writes it.
        std::error_code ignored;
        std::filesystem::remove_all(game_, ignored);
        const std::string command = std::string(QORVANE_SAMPLE_DATA_PATH) + " '" + game_ + "' '" + program_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        ProgramRun_WriteScreenSettings(game_, GetParam().language, GetParam().width, GetParam().height);
    }
};

// The network pages from a -HOST start: the game setup, the host's lobby, the
// session browser, every row of the network game's level list, the first
// level's faction setup and briefing, and the session left by the leave key
// where the session port can be bound, else the message box of the refused
// port. Then every other level's faction setup, each in a session of its
// own (a run of the program for each: once a session ended, the sample's
// menu leads to no network page).
TEST_P(TextWalkEndToEndTest, TheNetworkPagesShowTheSampleTextsAndNoStandIn) {
    const std::vector<std::string> arguments = {"-NAME=walker", "-SPIEL=walk", "-HOST"};
    ExpectRanToItsEnd(RunNetworkWalk({"QORVANE_TEXT_WALK_NETWORK=1"}, arguments),
                      {"the network game's setup", "the session browser", "the network game's setup again", "the host's lobby",
                       "three chat lines on the network game's scenario selection",
                       "the network level list's row 0", "the network faction setup of level row 0", "the network briefing",
                       "the main menu from the network pages", "the options after the session",
                       "the display settings after the session", "the game options after the session",
                       "the key bindings after the session", "no stand-in was drawn", "no letter was drawn without its glyph",
                       "no text was cut and every caption sat in its control"});
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    const std::string counted = "the network level list has ";
    const size_t at = output.find(counted);
    if (at == std::string::npos) return;  // the port refused: no session
    const uint32_t levels = static_cast<uint32_t>(std::stoul(output.substr(at + counted.size())));
    EXPECT_GE(levels, 2u) << "the sample offers more than one level";
    for (uint32_t r = 1; r < levels && r < 8; ++r) {
        SCOPED_TRACE("level row " + std::to_string(r));
        const std::string setup = "the network faction setup of level row " + std::to_string(r);
        ExpectRanToItsEnd(RunNetworkWalk({"QORVANE_TEXT_WALK_NETWORK=1", "QORVANE_TEXT_WALK_NETWORK_LEVEL=" + std::to_string(r)}, arguments),
                          {setup.c_str(), "the main menu from the network pages", "no stand-in was drawn",
                           "no letter was drawn without its glyph", "no text was cut and every caption sat in its control"});
    }
}

// The refused port's road: this side holds the session port (UDP 929) while
// the program starts as a host, so the start shows the message box of the
// port's error, whose button leads to the main menu. Another program that
// holds the port (a network walk beside this one) is waited for.
TEST_P(TextWalkEndToEndTest, TheRefusedPortShowsItsMessageBoxAndNoStandIn) {
    const int held = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kNetSessionPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    int error = 0;
    const bool bound = TestWait_Until(
        [&] {
            error = bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
            return error != EADDRINUSE;
        },
        std::chrono::milliseconds(50));
    if (!bound || error != 0) {
        close(held);
        GTEST_SKIP() << "the session port cannot be held here: " << strerror(error);
    }
    ExpectRanToItsEnd(Run({"QORVANE_TEXT_WALK_NETWORK=1", "QORVANE_TEXT_WALK_REFUSED=1"}, {"-NAME=walker", "-SPIEL=walk", "-HOST"}),
                      {"the network game's setup", "the session browser", "the main menu from the network pages",
                       "no stand-in was drawn", "no letter was drawn without its glyph",
                       "no text was cut and every caption sat in its control"});
    close(held);
}

TEST_P(TextWalkEndToEndTest, EveryPageShowsTheSampleTextsAndNoStandIn) {
    ExpectRanToItsEnd(
        Run({}),
        {"the tooltip of block 10", "the tooltip of block 3", "the tooltip of block 12",
         "the tooltip of block 10 beside the pointer", "the tooltip of block 3 beside the pointer",
         "the tooltip of block 12 beside the pointer", "the saves tab", "a savegame that does not load",
         "the message box closed", "the campaigns tab", "the campaigns tab with the sample campaign won",
         "the campaign map focused", "the custom maps tab",
         "the outpost's faction setup", "the briefing", "the game", "the chat line", "the results",
         "the options", "the graphics options", "the sound options", "the display settings", "the game options",
         "the key bindings", "the key bindings' later rows", "the key bindings' rows further down",
         "Shift+Esc on the key bindings", "Ctrl+Esc on the key bindings", "the credits", "the options window",
         "the options window's graphics page", "the options window's sound page", "the save window",
         "the objectives window", "the objectives window without its empty third tab",
         "the objectives window's first tab", "the objectives window's keys tab", "the keys tab's rows further down",
         "Shift+Esc on the keys tab", "Ctrl+Esc on the keys tab", "Esc back from the keys tab", "the quit window",
         "the level ended by the quit window's first button", "the selection info of the headquarters",
         "the selection info of the factory", "the selection info of the pad", "the selection info of a unit",
         "a peace offered by a click on the diplomacy row", "the tooltip of the upgrade button",
         "the tooltip of the options button", "the tooltip of the objectives button", "the tooltip of the diplomacy row",
         "the upgrade window", "an upgrade chosen in the upgrade window", "the upgrade window closed",
         "no stand-in was drawn", "no letter was drawn without its glyph",
         "no text was cut and every caption sat in its control"});
    // Every text the pages and the game asked for exists in the sample.
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("text resource "), std::string::npos) << log;
}

// Every level of the selection started in turn, and in its game every entry
// of its build lists hovered (the ready list's after the production list's
// entries were ordered and made): each shows its own tooltip, beside the
// lists, and no text drawn in the lists or a bubble lies over another.
// The large screen loads the panel pictures of 1024 x 768 (the same cells):
// it is left to the other walks.
TEST_P(TextWalkEndToEndTest, EveryBuildListEntryShowsItsOwnTooltip) {
    if (GetParam().width > 1024) GTEST_SKIP() << "the cells of 1024 x 768; walked there";
    ExpectRanToItsEnd(Run({"QORVANE_TEXT_WALK_BUILD=1"}),
                      {"the construction list's", "the production list's", "the ready list's",
                       "a build entry shows its queued copies and its progress", "no stand-in was drawn",
                       "no letter was drawn without its glyph", "no text was cut and every caption sat in its control"});
    const std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    EXPECT_EQ(log.find("text resource "), std::string::npos) << log;
}

// English and German on the smallest screen and on a middle one, and the
// longer German texts on a large one.
INSTANTIATE_TEST_SUITE_P(Languages, TextWalkEndToEndTest,
                         ::testing::Values(Walk{"en", 640, 480}, Walk{"de", 640, 480}, Walk{"en", 1024, 768},
                                           Walk{"de", 1024, 768}, Walk{"de", 1280, 1024}),
                         [](const ::testing::TestParamInfo<Walk>& info) {
                             return std::string(info.param.language) + "_" + std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
