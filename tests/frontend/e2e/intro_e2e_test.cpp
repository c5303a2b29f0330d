// The intro end to end: the program with the intro script linked in
// (intro_script.cpp) started without -NOINTRO on a fresh sample game
// directory, with SDL's disk audio driver writing the mix to a file. The
// directory gets two loose movies beside the sample's "flm\intro0.flm"
// (intro1, longer and smaller, without a soundtrack; intro2, which Escape
// must pass over), and loses the menu's music, whose tone is the intro
// soundtrack's. The script checks the frames and the keys from inside; this
// side checks that it ran to its end and the program exited with 0, and
// that the intro's 220 Hz soundtrack is in the audio output.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/flm_writer.h"
#include "tests/fixtures/game_directory.h"
#include "tests/frontend/e2e/program_run.h"

namespace {

constexpr const char* kProgram = QORVANE_INTRO_PROGRAM_PATH;

Bytes PictureMovie(uint32_t width, uint32_t height, uint32_t frames) {
    FlmSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frameRate = 10;
    std::vector<uint32_t> previous;
    for (uint32_t index = 0; index < frames; ++index) {
        std::vector<uint32_t> picture = FlmWriter_TestPicture(width, height, index * 3);
        spec.frames.push_back(FlmWriter_EncodePicture(width, height, picture, index == 0 ? nullptr : &previous));
        previous = std::move(picture);
    }
    return FlmWriter_Build(spec);
}

// The share of a window's energy at `frequency` (1 for a pure tone there),
// by the Goertzel recurrence over the window's mono mix.
double ToneShare(const std::vector<int16_t>& stereo, size_t first, size_t frames, double frequency, double rate) {
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t f = first; f < first + frames; ++f) {
        const double x = (stereo[2 * f] + stereo[2 * f + 1]) / 2.0;
        energy += x * x;
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return energy > 0 ? 2.0 * power / (static_cast<double>(frames) * energy) : 0.0;
}

class IntroEndToEndTest : public ProgramRunTest {
protected:
    void SetUp() override {
        program_ = kProgram;
        playIntro_ = true;
        ProgramRunTest::SetUp();
        std::error_code ignored;
        std::filesystem::remove_all(game_, ignored);
        GameDirectoryOptions options;
        options.leaveOut = {"sound\\music00.sam"};
        std::string error;
        ASSERT_TRUE(GameDirectory_Create(game_, &error, options)) << error;
        ASSERT_TRUE(GameDirectory_LinkProgram(game_, program_, &error)) << error;
        std::filesystem::create_directories(game_ + "/flm");
        ASSERT_TRUE(Bytes_WriteFile(game_ + "/flm/intro1.flm", PictureMovie(160, 120, 60)));
        ASSERT_TRUE(Bytes_WriteFile(game_ + "/flm/intro2.flm", PictureMovie(16, 16, 2)));
    }
};

TEST_F(IntroEndToEndTest, FramesAsDecodedSoundtrackInTheOutputKeysSkipThenTheMenu) {
    const std::string audio = root_ + "/audio.raw";
    const int status = Run({"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + audio});
    ASSERT_NE(status, -1) << "the program did not end\n" << Diagnostics();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << Diagnostics();
    EXPECT_EQ(WEXITSTATUS(status), 0) << Diagnostics();
    const std::string output = ProgramRun_ReadFile(root_ + "/output.txt");
    for (const char* line : {"flm\\intro0.flm: ", "flm\\intro1.flm: ", "Space skipped intro0, Escape ended the intro",
                             "the main menu is shown"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << Diagnostics();
    }
    EXPECT_TRUE(EndedInOrder()) << Diagnostics();

    // The disk device's rate, as the script read it.
    const size_t at = output.find("audio device rate ");
    ASSERT_NE(at, std::string::npos) << Diagnostics();
    int rate = 0, channels = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "audio device rate %d channels %d", &rate, &channels), 2);
    ASSERT_EQ(channels, 2);
    ASSERT_GT(rate, 0);
    const Bytes raw = Bytes_ReadFile(audio);
    std::vector<int16_t> values(raw.size() / 4 * 2);
    if (!values.empty()) std::memcpy(values.data(), raw.data(), values.size() * 2);
    // Windows of 100 ms: the soundtrack (a 220 Hz tone, raised) fills some of
    // them almost alone; nothing else in this run sounds at 220 Hz.
    const size_t window = static_cast<size_t>(rate) / 10;
    double best = 0, bestLevel = 0;
    for (size_t first = 0; first + window <= values.size() / 2; first += window / 2) {
        const double share = ToneShare(values, first, window, 220.0, rate);
        if (share <= best) continue;
        best = share;
        double energy = 0;
        for (size_t f = first; f < first + window; ++f) energy += double(values[2 * f]) * values[2 * f];
        bestLevel = std::sqrt(energy / static_cast<double>(window));
    }
    EXPECT_GT(best, 0.9) << "no window of the " << values.size() / 2 << " output frames holds the soundtrack's tone";
    EXPECT_GT(bestLevel, 200.0) << "the tone is too quiet";
}

}  // namespace
