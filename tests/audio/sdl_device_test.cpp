// The mixer on real SDL audio devices: the dummy driver (the operations are
// installed, a voice ends by itself, shutdown restores the silent driver), a
// driver that does not exist (running silent), and the disk driver, whose
// output file must hold the exact mix of a known voice.
#include <SDL3/SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio_support.h"
#include "tests/fixtures/wait_limit.h"

namespace {

class SdlDeviceTest : public AudioTest {
protected:
    // SDL keeps its own copy of the environment: the tests choose drivers
    // through hints that override it.
    void TearDown() override {
        AudioTest::TearDown();
        for (const char* hint : {SDL_HINT_AUDIO_DRIVER, SDL_HINT_AUDIO_DISK_OUTPUT_FILE, SDL_HINT_AUDIO_DISK_TIMESCALE}) {
            SDL_ResetHint(hint);
        }
    }
    static void SetHint(const char* name, const char* value) { SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE); }
    static void UseDriver(const char* name) { SetHint(SDL_HINT_AUDIO_DRIVER, name); }
};

bool WaitUntilDone(uint64_t voice, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (SoundDriver_IsVoiceDone(voice)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return SoundDriver_IsVoiceDone(voice);
}

TEST_F(SdlDeviceTest, DummyDriverPlaysAVoiceToItsEndAndShutdownRestoresSilence) {
    UseDriver("dummy");
    ASSERT_EQ(SdlAudio_Init(), 0u);
    ASSERT_TRUE(SdlAudio_HasMixer()) << (CapturedLines.empty() ? "" : CapturedLines.back());
    EXPECT_EQ(SoundDriverTable.Play, SdlAudio_Play);
    EXPECT_EQ(SoundDriverTable.PrepareMovieSoundtrack, SdlAudio_MovieLoudness);
    EXPECT_EQ(SoundDriverTable.SetVolume, SdlAudio_SetVoiceVolume);
    EXPECT_EQ(SoundDriverTable.IsVoiceDone, SdlAudio_IsVoiceDone);
    EXPECT_EQ(SoundDriverTable.StopVoice, SdlAudio_StopVoice);
    EXPECT_EQ(SoundDriverTable.PlayLooped, SdlAudio_PlayLooped);
    EXPECT_EQ(SoundDriverTable.StopAllVoices, SdlAudio_StopAllVoices);
    EXPECT_EQ(SoundDriverTable.ReleaseSample, SdlAudio_ReleaseSample);
    EXPECT_EQ(SoundDriverTable.LoadSample, SdlAudio_DecodeSample);
    EXPECT_TRUE(CapturedLines.empty());

    // 0.1 s of sound ends by itself.
    const uint64_t sample = LoadSam(ConstantSam(std::vector<int16_t>(9, 500)));
    uint64_t voice = 0;
    ASSERT_TRUE(SoundDriver_Play(0x8000, 0x8000, sample, &voice));
    EXPECT_TRUE(WaitUntilDone(voice, kTestWaitLimit));
    // A loop keeps playing until it is stopped.
    ASSERT_TRUE(SoundDriver_PlayLooped(0x8000, 0x8000, sample, &voice));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(SoundDriver_IsVoiceDone(voice));
    SoundDriver_StopVoice(voice);
    EXPECT_TRUE(SoundDriver_IsVoiceDone(voice));

    SdlAudio_Shutdown();
    EXPECT_FALSE(SdlAudio_HasMixer());
    EXPECT_EQ(SoundSampleTable, nullptr);
    EXPECT_EQ(SoundDriverTable.Play, SilentSound_Play);
    EXPECT_EQ(SoundDriverTable.LoadSample, SilentSound_LoadSample);
    EXPECT_EQ(SoundDriverTable.IsVoiceDone, SilentSound_IsVoiceDone);
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO));
    SdlAudio_Shutdown();  // twice: nothing more happens
}

TEST_F(SdlDeviceTest, AMissingDriverRunsSilent) {
    UseDriver("no-such-driver");
    SoundDriver_InstallSilent();
    EXPECT_EQ(SdlAudio_Init(), 0u);
    EXPECT_FALSE(SdlAudio_HasMixer());
    EXPECT_EQ(SoundDriverTable.Play, SilentSound_Play);
    ASSERT_EQ(CapturedLines.size(), 1u);
    EXPECT_EQ(CapturedLines[0], "SDL audio: " + std::string(SDL_GetError()) + " (running silent)");
    uint64_t handle = 0;
    EXPECT_EQ(SoundDriver_LoadSample(nullptr, 0, &handle), 0u);
    EXPECT_EQ(handle, kSilentSampleHandle);
}

TEST_F(SdlDeviceTest, ASecondInitReplacesTheMixer) {
    UseDriver("dummy");
    ASSERT_EQ(SdlAudio_Init(), 0u);
    const uint64_t sample = LoadSam(ConstantSam({100}));
    ASSERT_TRUE(SoundDriver_PlayLooped(0x8000, 0x8000, sample, nullptr));
    ASSERT_EQ(SdlAudio_Init(), 0u);
    EXPECT_TRUE(SdlAudio_HasMixer());
    EXPECT_EQ(SdlAudio_VoiceCount(), 0u);
    EXPECT_FALSE(SoundDriver_Play(0x8000, 0x8000, sample, nullptr));  // the old sample went with its mixer
    const uint64_t again = LoadSam(ConstantSam({100}));
    EXPECT_TRUE(SoundDriver_Play(0x8000, 0x8000, again, nullptr));
    SdlAudio_Shutdown();
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO));
}

TEST_F(SdlDeviceTest, ArenaFailuresLeaveTheSilentDriver) {
    UseDriver("dummy");
    static uint32_t (*realAlloc)(uint32_t, void**);
    realAlloc = ArenaHooks.Alloc;
    struct Case {
        uint32_t refusedSize;
        uint32_t result;
        const char* line;
    } cases[] = {
        {2048, 18, nullptr},
        {0x40000, 0, "SDL audio: no memory for the sample decoder tables (error 00000012, running silent)"},
    };
    for (const Case& c : cases) {
        static uint32_t refused;
        refused = c.refusedSize;
        CapturedLines.clear();
        // The decoder tables are built once per process: start from none.
        SampleCodecTables = nullptr;
        ArenaHooks.Alloc = [](uint32_t size, void** out) { return size == refused ? 18u : realAlloc(size, out); };
        EXPECT_EQ(SdlAudio_Init(), c.result) << c.refusedSize;
        ArenaHooks.Alloc = realAlloc;
        EXPECT_FALSE(SdlAudio_HasMixer());
        EXPECT_EQ(SoundDriverTable.Play, SilentSound_Play);
        EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO));
        if (c.line != nullptr) {
            EXPECT_TRUE(Logged(c.line)) << (CapturedLines.empty() ? "nothing" : CapturedLines.back());
        } else {
            EXPECT_TRUE(CapturedLines.empty());
        }
    }
}

TEST_F(SdlDeviceTest, DiskDriverWritesTheExactMixOfAKnownVoice) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("qorvane-disk-audio-" + std::to_string(getpid()) + ".raw")).string();
    UseDriver("disk");
    SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, path.c_str());
    SetHint(SDL_HINT_AUDIO_DISK_TIMESCALE, "0.25");  // four times faster than real time
    ASSERT_EQ(SdlAudio_Init(), 0u);
    ASSERT_TRUE(SdlAudio_HasMixer()) << (CapturedLines.empty() ? "" : CapturedLines.back());
    SDL_AudioSpec deviceSpec{};
    ASSERT_TRUE(SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &deviceSpec, nullptr));
    const std::vector<int16_t> dc = {1000, -300, 2047, 5};
    const uint64_t sample = LoadSam(ConstantSam(dc));
    uint64_t voice = 0;
    ASSERT_TRUE(SoundDriver_Play(0x8000, 0x4000, sample, &voice));  // right full, left at 10^-0.5
    ASSERT_TRUE(WaitUntilDone(voice, kTestWaitLimit));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SdlAudio_Shutdown();

    std::ifstream in(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(path);
    std::vector<int16_t> values(raw.size() / 2);
    if (!values.empty()) memcpy(values.data(), raw.data(), values.size() * 2);

    // SDL's disk device runs at its own rate (at least the stream's) and
    // resamples: each constant block of the voice shows as a plateau of its
    // value, right channel at full volume, left at 10^-0.5, with silence
    // before and after the sound.
    ASSERT_EQ(deviceSpec.format, SDL_AUDIO_S16LE);
    ASSERT_EQ(deviceSpec.channels, 2);
    const double ratio = deviceSpec.freq / 22050.0;
    size_t first = 0;
    while (first + 1 < values.size() && values[first] == 0 && values[first + 1] == 0) first += 2;
    first /= 2;  // in device frames
    const size_t soundFrames = static_cast<size_t>(1024 * ratio);
    ASSERT_GE(values.size() / 2, first + soundFrames + 64) << "the file holds " << values.size() << " values";
    const float left = SdlAudio_VolumeGain(0x4000);
    for (size_t b = 0; b < dc.size(); ++b) {
        const float right = ConstantValue(dc[b]);
        for (size_t f = b * 256 + 64; f < b * 256 + 192; ++f) {
            const size_t at = first + static_cast<size_t>(f * ratio);
            EXPECT_NEAR(values[2 * at + 1], right, 2.0 + std::abs(right) * 0.005) << "block " << b << " frame " << f;
            EXPECT_NEAR(values[2 * at], right * left, 2.0 + std::abs(right) * 0.005) << "block " << b << " frame " << f;
        }
    }
    for (size_t f = first + soundFrames + 64; f < values.size() / 2; ++f) {
        ASSERT_LE(std::abs(values[2 * f]), 1) << "device frame " << f;
        ASSERT_LE(std::abs(values[2 * f + 1]), 1) << "device frame " << f;
    }
}

// A program that ends without SdlAudio_Shutdown: the exit cleanup stops the
// stream and frees the mixer while the audio thread is still mixing.
TEST_F(SdlDeviceTest, ExitCleanupDestroysAMixerLeftRunning) {
    UseDriver("dummy");
    ASSERT_EQ(SdlAudio_Init(), 0u);
    const uint64_t sample = LoadSam(ConstantSam({300}));
    ASSERT_TRUE(SoundDriver_PlayLooped(0x8000, 0x8000, sample, nullptr));
    SdlAudio_ExitCleanup();
    EXPECT_FALSE(SdlAudio_HasMixer());
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_AUDIO));
    uint64_t voice = 7;
    EXPECT_FALSE(SoundDriver_Play(0x8000, 0x8000, sample, &voice));  // the operations find no mixer
    EXPECT_EQ(voice, 0u);
    SdlAudio_ExitCleanup();  // nothing left

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (SdlAudio_Init() != 0 || !SdlAudio_HasMixer()) _exit(3);
            const std::vector<uint8_t> bytes = ConstantSam({300});
            uint64_t handle = 0;
            if (SoundDriver_LoadSample(bytes.data(), static_cast<uint32_t>(bytes.size()), &handle) != 0) _exit(4);
            SoundDriver_PlayLooped(0x8000, 0x8000, handle, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
