// The end-to-end tests' side of a scripted program run: a fresh sample game
// directory with the program linked into it, a fake web opener first on
// PATH that records its argument (SDL opens addresses with xdg-open), the
// program started headless through the link with the script's environment,
// and its output and log for the diagnostics.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/sample_directory.h"

std::string ProgramRun_ReadFile(const std::string& path);
// The number noted after `line` in a script's output, -1 when it is not there.
long ProgramRun_NotedNumber(const std::string& output, const char* line);
// The loudest 16-bit sample in each block of `blockBytes` bytes that SDL's
// disk audio driver wrote to the file at `path` between the byte offsets
// `from` and `to` (the last block may be shorter).
std::vector<int32_t> ProgramRun_AudioPeaks(const std::string& path, long from, long to, long blockBytes);

// A run's language and screen size (a window of that size), as the
// parameter of the tests that play one road on several screens.
struct ProgramScreen {
    const char* language;
    uint32_t width, height;
};
// "en_640x480": the case's name and the folder of its frames.
std::string ProgramScreen_Name(const ProgramScreen& screen);
void PrintTo(const ProgramScreen& screen, std::ostream* out);
// Writes the game directory's qorvane.ini for that language and a window
// of that size.
void ProgramRun_WriteScreenSettings(const std::string& game, const char* language, uint32_t width, uint32_t height);
// Where the environment variable `variable` names a folder: the variable
// for the script, naming the case's own folder in it (made); else nothing.
std::optional<std::string> ProgramRun_FramesFolder(const char* variable, const ProgramScreen& screen);

class ProgramRunTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the program through the link in the game directory with the
    // variables added (a variable given replaces the run's default of the
    // same name) and its command-line arguments after -NOINTRO (left out
    // when playIntro_ is set), and waits for its end (at most the limit of
    // tests/fixtures/wait_limit.h): the wait status, or -1 when it did not end.
    int Run(const std::vector<std::string>& variables, const std::vector<std::string>& arguments = {});
    std::string Diagnostics() const;
    // True when the program's log ends with the shutdown's last line.
    bool EndedInOrder() const;
    // Expects a run that ended with exit code 0 in order, its output holding
    // each of the lines.
    void ExpectRanToItsEnd(int status, std::initializer_list<const char*> lines);

    std::string root_, game_, tmp_, bin_, opened_;
    std::string program_;  // set by the test before SetUp
    GameDirectoryOptions directory_;  // the game directory's, set before SetUp
    // Set before SetUp: the sample game directory in that form in place of
    // the one directory_ describes.
    std::optional<SampleForm> sample_;
    bool playIntro_ = false;
    pid_t pid_ = -1;
};
