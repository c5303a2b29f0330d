// A seeded stress test of the mixer's locking: the main thread loads,
// starts, re-volumes, stops and releases samples and stops all voices while
// the mixing step runs on another thread: SDL's audio thread on the dummy
// driver, or a test thread without a device. Run it also in a
// ThreadSanitizer build of the audio tests (see tools/tsan.sh).
#include <SDL3/SDL.h>

#include <atomic>
#include <random>
#include <thread>

#include "audio_support.h"

namespace {

// Runs a random mix of driver calls against whatever thread is mixing, then releases everything
// and checks that no voice is left. The seed fixes the random numbers, not how the two threads
// interleave. An ASSERT here returns from this function only, so the caller goes on to its own
// cleanup.
void RunOperations(uint32_t seed, int operations) {
    std::mt19937 random(seed);
    const std::vector<std::vector<uint8_t>> files = {
        ConstantSam({100, -200}),
        SamWriter_Build(SamWriter_EncodePcm(SamWriter_Tone(300.0, 8000, 700))),
        ConstantSam({2047}),
    };
    std::vector<uint64_t> samples;
    std::vector<uint64_t> voices;
    for (int i = 0; i < operations; ++i) {
        switch (random() % 8) {
            case 0:
                // Loads come up three times as often as releases (1 in 8 against 1 in 24), so
                // without this cap the number of loaded samples would keep growing.
                if (samples.size() < 40) {
                    const std::vector<uint8_t>& bytes = files[random() % files.size()];
                    uint64_t handle = 0;
                    ASSERT_EQ(SoundDriver_LoadSample(bytes.data(), static_cast<uint32_t>(bytes.size()), &handle), 0u);
                    samples.push_back(handle);
                }
                break;
            case 1:
            case 2:
                if (!samples.empty()) {
                    uint64_t voice = 0;
                    const uint64_t sample = samples[random() % samples.size()];
                    const bool loop = random() % 2 == 0;
                    // Goes up to 0x8FFF, past the full volume of 0x8000, to cover values above the
                    // normal range.
                    const uint32_t volume = random() % 0x9000;
                    bool started = loop ? SoundDriver_PlayLooped(volume, volume / 2, sample, &voice)
                                        : SoundDriver_Play(volume, volume / 2, sample, &voice);
                    // A start may be refused, but the result and the handle must agree: 0 exactly
                    // when nothing was started.
                    ASSERT_EQ(started, voice != 0);
                    if (started) voices.push_back(voice);
                }
                break;
            case 3:
                // Handles are never taken out of the voices list, so this call and the two cases
                // below also hit voices that have ended, were stopped or lost their sample.
                if (!voices.empty()) SoundDriver_SetVolume(random() % 0x8001, random() % 0x8001, voices[random() % voices.size()]);
                break;
            case 4:
                if (!voices.empty()) SoundDriver_StopVoice(voices[random() % voices.size()]);
                break;
            case 5:
                if (!voices.empty()) SoundDriver_IsVoiceDone(voices[random() % voices.size()]);
                break;
            case 6:
                if (!samples.empty() && random() % 3 == 0) {
                    const size_t index = random() % samples.size();
                    // The sample may still be playing while the other thread mixes it. Its handle
                    // leaves the list at once, so it is not started or released again.
                    SoundDriver_ReleaseSample(samples[index]);
                    samples.erase(samples.begin() + static_cast<ptrdiff_t>(index));
                }
                break;
            case 7:
                // About 1 step in 160, or some 125 times in 20000 steps, which leaves voices time
                // to pile up in between.
                if (random() % 20 == 0) SoundDriver_StopAllVoices();
                break;
        }
        if (i % 500 == 0) std::this_thread::yield();
    }
    // Releasing a sample must end its voices at once, loops included, because the checks below do
    // not wait for the mixing thread.
    for (uint64_t sample : samples) SoundDriver_ReleaseSample(sample);
    // Voices of released samples stay done and inert.
    for (uint64_t voice : voices) {
        EXPECT_TRUE(SoundDriver_IsVoiceDone(voice));
        SoundDriver_StopVoice(voice);
    }
    EXPECT_EQ(SdlAudio_VoiceCount(), 0u);
}

TEST_F(MixerTest, StressWhileATestThreadMixes) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> requests{0};
    std::thread mixer([&] {
        std::mt19937 random(7);
        while (!stop.load()) {
            uint32_t frames = 0;
            // Request sizes run from 0 to 4095, so empty requests are covered too.
            const int16_t* out = SdlAudio_MixRequest(static_cast<int32_t>(random() % 4096), &frames);
            if (out != nullptr && frames > 0) {
                // Reads the last value of the interleaved stereo output. The volatile keeps the
                // compiler from dropping the read, so a sanitizer sees the access to the end of
                // the buffer.
                volatile int16_t sink = out[2 * frames - 1];
                (void)sink;
            }
            requests.fetch_add(1);
        }
    });
    for (uint32_t seed : {1u, 2u, 3u}) RunOperations(seed, 20000);
    // The thread loops until this flag is set, so it must come before the join.
    stop.store(true);
    mixer.join();
    // Guards against a run in which the mixing thread never got to work and the locking went
    // untested.
    EXPECT_GT(requests.load(), 0u);
}

class SdlStressTest : public AudioTest {};

TEST_F(SdlStressTest, StressWhileSdlsAudioThreadMixes) {
    SDL_SetHintWithPriority(SDL_HINT_AUDIO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    ASSERT_EQ(SdlAudio_Init(), 0u);
    ASSERT_TRUE(SdlAudio_HasMixer());
    for (uint32_t seed : {11u, 12u}) {
        RunOperations(seed, 20000);
        // Let the audio thread run over what is left.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // Shutdown and a new start while voices play.
    const std::vector<uint8_t> bytes = ConstantSam({300, 300, 300, 300});
    // Each round loads the sample anew, because samples go with their mixer at shutdown. The loop
    // is deliberately left playing, so the shutdown has to stop a mixer in use.
    for (int round = 0; round < 3; ++round) {
        uint64_t sample = LoadSam(bytes);
        ASSERT_TRUE(SoundDriver_PlayLooped(0x8000, 0x8000, sample, nullptr));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SdlAudio_Shutdown();
        ASSERT_EQ(SdlAudio_Init(), 0u);
    }
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
}

}  // namespace
