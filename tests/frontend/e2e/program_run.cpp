/*
 * Runs the game program as a child process in a temporary directory and judges the run by its exit
 * status, output and log. SetUp builds the directory, Run starts the program there with a
 * controlled environment and waits for it, and ExpectRanToItsEnd checks the status that Run
 * returned. TearDown kills a child still running, then deletes the directory, so files must be
 * read before the test ends. The free functions prepare settings and variables for a run, or
 * extract text, numbers and audio peaks from what it left behind.
 */
#include "tests/frontend/e2e/program_run.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/fixtures/child_process.h"
#include "tests/fixtures/data_file.h"
#include "tests/fixtures/game_directory.h"
#include "tests/fixtures/wait_limit.h"

extern char** environ;

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so Diagnostics still works when a run left no
// log.
std::string ProgramRun_ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the number after the first occurrence of line: "frames: 42" with "frames:" gives 42. The
// result is -1 when the text is absent or no number follows it.
long ProgramRun_NotedNumber(const std::string& output, const char* line) {
    const size_t at = output.find(line);
    long number = -1;
    if (at != std::string::npos) std::sscanf(output.c_str() + at + std::strlen(line), " %ld", &number);
    return number;
}

// Gives the loudest absolute 16-bit sample of each block in a byte range. Offsets are rounded down
// to even so that samples stay whole, and blockBytes must be positive and even. With from 101, to
// 110 and blockBytes 4, blocks start at 100, 104 and 108, giving three peaks.
std::vector<int32_t> ProgramRun_AudioPeaks(const std::string& path, long from, long to, long blockBytes) {
    const Bytes raw = Bytes_ReadFile(path);
    to = std::min(to, static_cast<long>(raw.size()));
    std::vector<int32_t> peaks;
    for (long at = std::max(0L, from) & ~1L; at + 1 < to; at += 2) {
        if (peaks.empty() || (at - (from & ~1L)) % blockBytes == 0) peaks.push_back(0);
        const int16_t value = static_cast<int16_t>(raw[at] | raw[at + 1] << 8);
        // Widening to 32 bits first lets -32768 count as 32768, which int16_t can't hold.
        peaks.back() = std::max(peaks.back(), std::abs(static_cast<int32_t>(value)));
    }
    return peaks;
}

std::string ProgramScreen_Name(const ProgramScreen& screen) {
    return std::string(screen.language) + "_" + std::to_string(screen.width) + "x" + std::to_string(screen.height);
}

// GoogleTest finds this by argument lookup and shows the readable name in failure messages.
void PrintTo(const ProgramScreen& screen, std::ostream* out) { *out << ProgramScreen_Name(screen); }

void ProgramRun_WriteScreenSettings(const std::string& game, const char* language, uint32_t width, uint32_t height) {
    std::ofstream(game + "/qorvane.ini", std::ios::binary)
        << "[game]\r\nlanguage = " << language << "\r\n[display]\r\nwidth = " << width << "\r\nheight = " << height
        << "\r\ndisplay_mode = window\r\n";
}

// Returns a NAME=value entry ready for Run's variables, or nothing when the variable is unset or
// empty. The screen's name becomes a subfolder, so different screens don't share one.
std::optional<std::string> ProgramRun_FramesFolder(const char* variable, const ProgramScreen& screen) {
    const char* folder = std::getenv(variable);
    if (folder == nullptr || folder[0] == 0) return std::nullopt;
    const std::string into = std::string(folder) + "/" + ProgramScreen_Name(screen);
    fs::create_directories(into);
    return std::string(variable) + "=" + into;
}

void ProgramRunTest::SetUp() {
    std::string error;
    ASSERT_TRUE(GameDirectory_MakeTempRoot("e2e", &root_, &error)) << error;
    game_ = root_ + "/game";
    tmp_ = root_ + "/tmp";
    bin_ = root_ + "/bin";
    fs::create_directories(tmp_);
    fs::create_directories(bin_);
    if (sample_.has_value()) {
        ASSERT_TRUE(SampleDirectory_Create(game_, *sample_, &error)) << error;
    } else {
        ASSERT_TRUE(GameDirectory_Create(game_, &error, directory_)) << error;
    }
    ASSERT_TRUE(GameDirectory_LinkProgram(game_, program_, &error)) << error;
    opened_ = root_ + "/opened.txt";
    std::string opener = bin_ + "/xdg-open";
    std::ofstream script(opener);
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" << opened_ << ".part\" && mv \"" << opened_ << ".part\" \""
           << opened_ << "\"\n";
    script.close();
    fs::permissions(opener, fs::perms::owner_all);
}

void ProgramRunTest::TearDown() {
    // A result of 0 means the child is still running; if it has already ended, this call reaps it.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

int ProgramRunTest::Run(const std::vector<std::string>& variables, const std::vector<std::string>& arguments) {
    std::vector<std::string> environment;
    const char* path = getenv("PATH");
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        // Drops inherited values that could affect the run. Names without "=" are prefixes and
        // remove whole families of variables.
        for (const char* name : {"SDL_VIDEO_DRIVER=", "SDL_AUDIO_DRIVER=", "TMPDIR=", "XDG_RUNTIME_DIR=", "DISPLAY=",
                                 "WAYLAND_DISPLAY=", "PATH=", "QORVANE_MENU_", "QORVANE_SCENARIO_"}) {
            if (entry.rfind(name, 0) == 0) entry.clear();
        }
        if (!entry.empty()) environment.push_back(entry);
    }
    // GCC 12 reads the standard library's move of a short string into the grown
    // vector as a copy past the string's end; there is none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    environment.push_back("SDL_VIDEO_DRIVER=offscreen");
    environment.push_back("SDL_AUDIO_DRIVER=dummy");
    environment.push_back("TMPDIR=" + tmp_);
    environment.push_back("XDG_RUNTIME_DIR=" + tmp_);
#pragma GCC diagnostic pop
    environment.push_back("PATH=" + bin_ + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    environment.push_back("QORVANE_MENU_OPENED=" + opened_);
    for (const std::string& v : variables) {
        // The name keeps its "=", so only that exact variable is replaced. Entries must contain
        // "=": without it the name is empty and matches the whole environment.
        const std::string name = v.substr(0, v.find('=') + 1);
        std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        environment.push_back(v);
    }
    // Runs that are not about the intro movie skip it.
    std::vector<std::string> all;
    if (!playIntro_) all.push_back("-NOINTRO");
    all.insert(all.end(), arguments.begin(), arguments.end());
    pid_ = ChildProcess_Start(game_ + "/qorvane", std::move(environment), game_, root_ + "/output.txt", all);
    if (pid_ < 0) return -1;
    int status = 0;
    // On a timeout pid_ stays set, which lets TearDown kill the child. After a normal end it is
    // reset, since the reaped number may be reused by another process.
    if (!TestWait_Until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
    pid_ = -1;
    return status;
}

std::string ProgramRunTest::Diagnostics() const {
    return "output:\n" + ProgramRun_ReadFile(root_ + "/output.txt") + "\nlog:\n" +
           ProgramRun_ReadFile(game_ + "/qorvane.log");
}

bool ProgramRunTest::EndedInOrder() const {
    std::string log = ProgramRun_ReadFile(game_ + "/qorvane.log");
    // Starts at the second to last character to skip a final newline: in "a\nb\n" it finds index
    // 1, so the comparison begins at "b". The 26 is the length of the expected prefix.
    size_t last = log.rfind('\n', log.size() >= 2 ? log.size() - 2 : 0);
    return log.compare(last == std::string::npos ? 0 : last + 1, 26, "low memory at shutdown: la") == 0;
}

void ProgramRunTest::ExpectRanToItsEnd(int status, std::initializer_list<const char*> lines) {
    // Run's -1 is not a wait status, so it must be ruled out before the macros below decode it.
    ASSERT_NE(status, -1) << "the program did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    for (const char* line : lines) EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();
    EXPECT_TRUE(EndedInOrder()) << Diagnostics();
}
