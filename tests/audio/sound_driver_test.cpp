// The sound-driver table: the silent driver's contract, and handles of both
// drivers surviving a signed 32-bit field.
#include "audio_support.h"
#include "core/ptr32.h"

namespace {

using SilentDriverTest = AudioTest;

// The silent driver must let callers run unchanged without sound: a start reports success, yet its
// voice already counts as done, so code that waits for the end of a sound does not wait at all.
TEST_F(SilentDriverTest, StartsSilentAndAcceptsEveryCall) {
    SoundDriver_InstallSilent();
    EXPECT_EQ(SoundDriverTable.Play, SilentSound_Play);
    EXPECT_EQ(SoundDriverTable.LoadSample, SilentSound_LoadSample);

    uint8_t garbage[3] = {1, 2, 3};
    // Preset to a value the load must overwrite, since the result is the same whatever bytes are
    // passed.
    uint64_t handle = 0x1234;
    EXPECT_EQ(SoundDriver_LoadSample(garbage, 3, &handle), 0u);
    EXPECT_EQ(handle, ~uint64_t{0});
    EXPECT_EQ(SoundDriver_LoadSample(nullptr, 0, &handle), 0u);  // the data is never read

    struct Case {
        const char* name;
        bool (*play)(uint32_t, uint32_t, uint64_t, uint64_t*);
    };
    for (const Case& c : {Case{"Play", SoundDriver_Play}, Case{"PlayLooped", SoundDriver_PlayLooped}}) {
        // The preset 77 shows that a start writes the handle. Voice 0 still comes with a result of
        // true here, whereas the SDL driver gives 0 only with a refused start.
        uint64_t voice = 77;
        EXPECT_TRUE(c.play(0x8000, 0x8000, handle, &voice)) << c.name;
        EXPECT_EQ(voice, 0u) << c.name;
        EXPECT_TRUE(c.play(0, 0, 0, nullptr)) << c.name;
    }
    for (uint64_t voice : {uint64_t{0}, uint64_t{1}, ~uint64_t{0}}) EXPECT_TRUE(SoundDriver_IsVoiceDone(voice));
    SoundDriver_SetVolume(1, 2, 3);
    SoundDriver_StopVoice(3);
    SoundDriver_StopAllVoices();
    SoundDriver_PrepareMovieSoundtrack(handle);
    SoundDriver_ReleaseSample(handle);
    SoundDriver_ReleaseSample(0);
}

// Callers keep handles in 32-bit fields and widen them by sign extension.
uint64_t ThroughSignedField(uint64_t handle) {
    // Read as signed, 0xFFFFFFFF is -1 and widens to all ones again, but 0x80000000 would widen to
    // 0xFFFFFFFF80000000. A handle therefore survives only below 0x80000000 or with its upper 33
    // bits all set.
    int32_t field = static_cast<int32_t>(Ptr32_FromValue(handle));
    return static_cast<uint64_t>(static_cast<int64_t>(field));
}

TEST_F(SilentDriverTest, SilentSampleHandleSurvivesASigned32BitField) {
    SoundDriver_InstallSilent();
    uint64_t handle = 0;
    ASSERT_EQ(SoundDriver_LoadSample(nullptr, 0, &handle), 0u);
    EXPECT_EQ(ThroughSignedField(handle), handle);
}

using SdlDriverHandleTest = MixerTest;

TEST_F(SdlDriverHandleTest, SampleAndVoiceHandlesSurviveASigned32BitField) {
    std::vector<uint64_t> samples;
    std::vector<uint64_t> voices;
    for (int i = 0; i < 20; ++i) {
        samples.push_back(LoadSam(ConstantSam({100})));
        ASSERT_NE(samples.back(), 0u);
        for (int v = 0; v < 3; ++v) {
            uint64_t voice = 0;
            ASSERT_TRUE(SoundDriver_Play(0x8000, 0x8000, samples.back(), &voice));
            ASSERT_NE(voice, 0u);
            voices.push_back(voice);
        }
    }
    for (uint64_t sample : samples) {
        EXPECT_EQ(ThroughSignedField(sample), sample);
        uint64_t voice = 0;
        EXPECT_TRUE(SoundDriver_Play(0x8000, 0x8000, ThroughSignedField(sample), &voice));
    }
    // These 60 voices come from 20 samples with three starts each. The test requests no mixing, so
    // even such short sounds must still be playing when looked up by the widened handle.
    for (uint64_t voice : voices) {
        EXPECT_EQ(ThroughSignedField(voice), voice);
        EXPECT_FALSE(SoundDriver_IsVoiceDone(ThroughSignedField(voice)));
    }
    // The silent handle means nothing to the SDL driver.
    uint64_t voice = 5;
    // The preset 5 shows that a refused start clears the caller's handle.
    EXPECT_FALSE(SoundDriver_Play(0x8000, 0x8000, kSilentSampleHandle, &voice));
    EXPECT_EQ(voice, 0u);
    SoundDriver_ReleaseSample(kSilentSampleHandle);
}

}  // namespace
