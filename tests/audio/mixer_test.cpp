// The mixer's voices and its mixing step, driven without a device: every
// expected output comes from a plain per-frame loop over the decoded sound.
#include <cmath>

#include "audio_support.h"

namespace {

// The decoded frames of a .sam file (left channel; both are equal).
std::vector<int16_t> Decoded(const std::vector<uint8_t>& bytes) {
    // The decoder allocates the sample and this function owns it, so the frames are copied out
    // before Sample_Destroy. A failed decode leaves the pointer null, which fails the expectation
    // and returns an empty vector.
    Sample* sample = nullptr;
    EXPECT_EQ(SampleCodec_DecodeFile(bytes.data(), static_cast<uint32_t>(bytes.size()), &sample), 0u);
    std::vector<int16_t> frames;
    if (sample == nullptr) return frames;
    // Values are interleaved left, right, so frame f sits at 2 * f.
    for (uint64_t f = 0; f < Sample_Frames(sample); ++f) frames.push_back(sample->values[2 * f]);
    Sample_Destroy(sample);
    return frames;
}

// One voice of the reference mix.
struct Reference {
    // Borrowed, not owned: the vector must outlive the Reference. It holds one value per frame,
    // used for both channels.
    const std::vector<int16_t>* pcm;
    uint64_t position = 0;
    bool loop = false;
    bool playing = true;
    float left = 1.0f;
    float right = 1.0f;
};

// Rounds to nearest with halves away from zero: 2.5 gives 3 and -2.5 gives -3, because the
// negative side is mirrored before the floor. The clamp comes before the cast, since converting an
// out-of-range float to int16_t is undefined.
int16_t Clip(float value) {
    float rounded = value < 0 ? -std::floor(-value + 0.5f) : std::floor(value + 0.5f);
    return static_cast<int16_t>(std::clamp(rounded, -32768.0f, 32767.0f));
}

// Advances the voices it is given, so successive calls continue where the last one stopped, just
// as successive mix requests do. A test that restarts a voice must therefore build a fresh
// Reference.
std::vector<int16_t> ReferenceMix(std::vector<Reference>& voices, uint32_t frames) {
    // Voices are summed in float and clipped once at the end. Clipping after each voice would give
    // a different result when a later voice pulls the sum back into range.
    std::vector<float> mix(size_t{frames} * 2, 0.0f);
    for (Reference& v : voices) {
        for (uint32_t f = 0; f < frames && v.playing; ++f) {
            mix[2 * f] += static_cast<float>((*v.pcm)[v.position]) * v.left;
            mix[2 * f + 1] += static_cast<float>((*v.pcm)[v.position]) * v.right;
            // The position returns to 0 at the end in both cases. A looping voice goes on within
            // the same request; a one-shot stops, and the rest of its output stays zero.
            if (++v.position == v.pcm->size()) {
                v.position = 0;
                v.playing = v.loop;
            }
        }
    }
    std::vector<int16_t> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) out[i] = Clip(mix[i]);
    return out;
}

// Built on first use and shared by the tests. The 600 is rounded up to whole blocks of 256 frames,
// so the decoded sound has three blocks, 768 frames.
const std::vector<uint8_t>& ToneSam() {
    static const std::vector<uint8_t> bytes = SamWriter_Build(SamWriter_EncodePcm(SamWriter_Tone(700.0, 9000, 600)));
    return bytes;
}

TEST_F(MixerTest, NinthVoiceOfASampleIsRefusedUntilOneEnds) {
    const uint64_t sample = LoadSam(ToneSam());
    std::vector<uint64_t> voices;
    for (int i = 0; i < 8; ++i) {
        uint64_t voice = 0;
        ASSERT_TRUE(SoundDriver_Play(0x8000, 0x8000, sample, &voice)) << i;
        ASSERT_NE(voice, 0u);
        voices.push_back(voice);
    }
    // std::unique drops adjacent duplicates, so the handles must be sorted for this to prove that
    // the eight differ.
    std::sort(voices.begin(), voices.end());
    EXPECT_EQ(std::unique(voices.begin(), voices.end()), voices.end());
    // The preset 99 shows that a refused start writes 0 to the handle instead of leaving it alone.
    uint64_t ninth = 99;
    EXPECT_FALSE(SoundDriver_Play(0x8000, 0x8000, sample, &ninth));
    EXPECT_EQ(ninth, 0u);
    EXPECT_FALSE(SoundDriver_PlayLooped(0x8000, 0x8000, sample, &ninth));
    EXPECT_EQ(ninth, 0u);
    SoundDriver_StopVoice(voices[3]);
    ASSERT_TRUE(SoundDriver_Play(0x8000, 0x8000, sample, &ninth));
    EXPECT_EQ(ninth, voices[3]);  // the stopped record is reused with its handle
    // Reusing the stopped record keeps the count at eight; a newly made record would show as nine.
    EXPECT_EQ(SdlAudio_VoiceCount(), 8u);
    // All eight end together by themselves; then a start succeeds again.
    Mix(1024);
    // The 1024 frames just mixed exceed the sound's 768, so the voices have run out within one
    // request.
    for (uint64_t voice : voices) EXPECT_TRUE(SoundDriver_IsVoiceDone(voice));
    EXPECT_TRUE(SoundDriver_Play(0x8000, 0x8000, sample, &ninth));
}

TEST_F(MixerTest, OneShotEndsResetsAndStops) {
    const std::vector<int16_t> pcm = Decoded(ToneSam());  // 768 frames
    const uint64_t sample = LoadSam(ToneSam());
    uint64_t voice = 0;
    ASSERT_TRUE(SoundDriver_Play(0x8000, 0x8000, sample, &voice));
    std::vector<Reference> reference = {{&pcm}};
    // Requests that straddle the end: 500, then 500 (268 frames of sound).
    EXPECT_EQ(Mix(500), ReferenceMix(reference, 500));
    EXPECT_FALSE(SoundDriver_IsVoiceDone(voice));
    // The second request holds the last 268 frames followed by 232 frames of silence. The
    // reference keeps its position from the first call, so a lost or repeated frame at the
    // boundary would show.
    EXPECT_EQ(Mix(500), ReferenceMix(reference, 500));
    EXPECT_TRUE(SoundDriver_IsVoiceDone(voice));
    EXPECT_EQ(Mix(64), std::vector<int16_t>(128, 0));
    // Started again, it plays from its first frame.
    ASSERT_TRUE(SoundDriver_Play(0x8000, 0x8000, sample, &voice));
    // A fresh reference starts at position 0, which the restarted voice has to match.
    reference = {{&pcm}};
    EXPECT_EQ(Mix(300), ReferenceMix(reference, 300));
}

TEST_F(MixerTest, LoopWrapsInsideOneRequestWithoutAGap) {
    const std::vector<int16_t> pcm = Decoded(ToneSam());
    const uint64_t sample = LoadSam(ToneSam());
    uint64_t voice = 0;
    ASSERT_TRUE(SoundDriver_PlayLooped(0x8000, 0x8000, sample, &voice));
    std::vector<Reference> reference = {{&pcm, 0, true}};
    // 2,000 frames in one request: the 768-frame sound wraps twice.
    const std::vector<int16_t> out = Mix(2000);
    EXPECT_EQ(out, ReferenceMix(reference, 2000));
    // Checks the wrap without relying on ReferenceMix. For example, output frame 776 must equal
    // sound frame 776 - 768 = 8.
    for (uint32_t f = 0; f < 2000; f += 97) EXPECT_EQ(out[2 * f], pcm[f % pcm.size()]) << f;
    EXPECT_FALSE(SoundDriver_IsVoiceDone(voice));
    // And across requests of odd sizes.
    EXPECT_EQ(Mix(3000, 333), ReferenceMix(reference, 3000));
    SoundDriver_StopVoice(voice);
    EXPECT_TRUE(SoundDriver_IsVoiceDone(voice));
    EXPECT_EQ(Mix(10), std::vector<int16_t>(20, 0));
}

TEST_F(MixerTest, TwoFullScaleVoicesClipAndNothingElseLimits) {
    // The blocks decode to 23158, -23170 and 11312. Doubled by two voices they become 46316 and
    // -46340, which clip, and 22624, which fits.
    const std::vector<uint8_t> bytes = ConstantSam({2047, -2048, 1000});
    const uint64_t sample = LoadSam(bytes);
    ASSERT_TRUE(SoundDriver_Play(0x8000, 0x8000, sample, nullptr));
    ASSERT_TRUE(SoundDriver_Play(0xFFFFFFFF, 0x9000, sample, nullptr));  // above 0x8000: full volume
    const std::vector<int16_t> out = Mix(768);
    for (uint32_t f = 0; f < 768; ++f) {
        const int16_t expected = f < 256 ? 32767 : f < 512 ? -32768 : 22624;  // 2 x 11312 is not limited
        ASSERT_EQ(out[2 * f], expected) << f;
        ASSERT_EQ(out[2 * f + 1], expected) << f;
    }
}

// Exact halves are where rounding rules differ: half-to-even would turn 2.5 into 2, while the
// mixer must give 3. Plain test values would seldom land on such a product, so the test searches
// for them.
TEST_F(MixerTest, HalvesRoundAwayFromZero) {
    // Find decodable values and volumes whose product is exactly k + 0.5 in
    // single precision, one positive and one negative.
    int16_t values[2] = {0, 0};
    uint32_t volumes[2] = {0, 0};
    for (int x = 1; x < 2048 && (values[0] == 0 || values[1] == 0); ++x) {
        // Index 0 is left out because its gain is 0, and 128 because a gain of 1 leaves the
        // product whole.
        for (uint32_t index = 1; index < 128; ++index) {
            for (int sign = 0; sign < 2; ++sign) {
                if (values[sign] != 0) continue;
                const int16_t v = ConstantValue(static_cast<int16_t>(sign == 0 ? x : -x));
                const float product = static_cast<float>(v) * SdlAudio_VolumeGain(index << 8);
                // The floor goes downward for negative products too, so -2.5 - (-3) is also 0.5
                // and one condition serves both signs.
                if (product - std::floor(product) == 0.5f) {
                    values[sign] = static_cast<int16_t>(sign == 0 ? x : -x);
                    volumes[sign] = index << 8;
                }
            }
        }
    }
    // Without these checks a failed search would leave zeros, and the loop below would compare
    // silence with silence.
    ASSERT_NE(values[0], 0);
    ASSERT_NE(values[1], 0);
    for (int sign = 0; sign < 2; ++sign) {
        const uint64_t sample = LoadSam(ConstantSam({values[sign]}));
        ASSERT_TRUE(SoundDriver_Play(volumes[sign], volumes[sign], sample, nullptr));
        const float product = static_cast<float>(ConstantValue(values[sign])) * SdlAudio_VolumeGain(volumes[sign]);
        // The cast truncates toward zero, so moving the product half a step outward first rounds
        // it away from zero.
        const int16_t expected = static_cast<int16_t>(product > 0 ? product + 0.5f : product - 0.5f);
        const std::vector<int16_t> out = Mix(256);
        EXPECT_EQ(out[0], expected) << "value " << ConstantValue(values[sign]) << " x " << product;
        // Index 511 is the right channel of the last of the block's 256 frames.
        EXPECT_EQ(out[511], expected);
        SoundDriver_ReleaseSample(sample);
    }
}

// A stereo 16-bit frame takes 4 bytes and a trailing part of a frame is dropped: 4 * 7 + 2 = 30
// bytes give 7 frames. Zero, negative and under-4-byte requests give a null pointer and a count of
// 0.
TEST_F(MixerTest, RequestsAnsweredInWholeFrames) {
    struct Case {
        int32_t bytes;
        uint32_t frames;
        bool output;
    } cases[] = {{0, 0, false}, {-4, 0, false}, {1, 0, false}, {3, 0, false}, {4, 1, true},
                 {4 * 7 + 2, 7, true}, {4 * 1000 + 3, 1000, true}, {4 * 512, 512, true}};
    const uint64_t sample = LoadSam(ConstantSam({1000}));
    for (const Case& c : cases) {
        // The sound has 256 frames, so it must loop to fill the 1000-frame request up to the last
        // value checked below.
        ASSERT_TRUE(SoundDriver_PlayLooped(0x8000, 0x8000, sample, nullptr));
        uint32_t frames = 99;
        const int16_t* out = SdlAudio_MixRequest(c.bytes, &frames);
        EXPECT_EQ(frames, c.frames) << c.bytes;
        EXPECT_EQ(out != nullptr, c.output) << c.bytes;
        if (out != nullptr) {
            EXPECT_EQ(out[2 * frames - 1], 11312) << c.bytes;
        }
        SoundDriver_StopAllVoices();
    }
}

// The gain comes from volume >> 8 as a table index, then 10 to the power of millibels / 2000.
// Volume 0x4000 has index 64, -1000 millibels and a gain of about 0.316.
TEST(MixerGainTest, VolumesMapToGainsThroughTheMillibelTable) {
    EXPECT_EQ(SoundVolumeMillibels[0], -10000);
    EXPECT_EQ(SoundVolumeMillibels[1], -7000);
    EXPECT_EQ(SoundVolumeMillibels[64], -1000);
    EXPECT_EQ(SoundVolumeMillibels[128], 0);
    EXPECT_EQ(SoundVolumeMillibels[11], -3540);
    EXPECT_EQ(SoundVolumeMillibels[103], -314);
    EXPECT_EQ(SoundVolumeMillibels[115], -154);
    for (int i = 1; i <= 128; ++i) {
        // These three entries are one away from the rounded formula and are pinned above. At 11
        // the formula gives -3541 where the table holds -3540.
        if (i == 11 || i == 103 || i == 115) continue;
        EXPECT_EQ(SoundVolumeMillibels[i], std::lround(1000.0 * std::log2(i / 128.0))) << i;
        EXPECT_GT(SoundVolumeMillibels[i], SoundVolumeMillibels[i - 1]) << i;
    }
    // Index 0 must be exactly silent, although its -10000 millibels put through the power formula
    // would give a small non-zero gain.
    for (uint32_t volume = 0; volume < 256; ++volume) EXPECT_EQ(SdlAudio_VolumeGain(volume), 0.0f) << volume;
    for (uint32_t volume : {0x8000u, 0x80FFu, 0x8100u, 0x10000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(SdlAudio_VolumeGain(volume), 1.0f) << volume;
    }
    EXPECT_FLOAT_EQ(SdlAudio_VolumeGain(0x4000), std::pow(10.0f, -0.5f));
    EXPECT_FLOAT_EQ(SdlAudio_VolumeGain(11 << 8), std::pow(10.0f, -3540.0f / 2000.0f));
    EXPECT_FLOAT_EQ(SdlAudio_VolumeGain(0x100), std::pow(10.0f, -3.5f));

    SoundVoice voice{};
    SdlAudio_VolumesToGains(0x8000, 0x4000, &voice);  // first: right, second: left
    EXPECT_EQ(voice.rightGain, 1.0f);
    EXPECT_FLOAT_EQ(voice.leftGain, std::pow(10.0f, -0.5f));
    SdlAudio_VolumesToGains(0, 0x8000, &voice);
    EXPECT_EQ(voice.rightGain, 0.0f);
    EXPECT_EQ(voice.leftGain, 1.0f);
}

TEST_F(MixerTest, FirstVolumeIsTheRightChannelAndVolumesChangeWhilePlaying) {
    const uint64_t sample = LoadSam(ConstantSam({1000}));
    uint64_t voice = 0;
    ASSERT_TRUE(SoundDriver_PlayLooped(0x8000, 0, sample, &voice));
    std::vector<int16_t> out = Mix(4);
    // Output is ordered left, right, while the volume arguments are right, left; swapping either
    // would put 11312 in the wrong column.
    EXPECT_EQ(out, (std::vector<int16_t>{0, 11312, 0, 11312, 0, 11312, 0, 11312}));
    SoundDriver_SetVolume(0, 0x8000, voice);
    out = Mix(2);
    EXPECT_EQ(out, (std::vector<int16_t>{11312, 0, 11312, 0}));
    SoundDriver_SetVolume(0x4000, 0x4000, voice);
    out = Mix(1);
    // 11312 x 0.3162 is about 3577.17, so 3577 is expected in both channels.
    const int16_t expected = Clip(11312.0f * std::pow(10.0f, -0.5f));
    EXPECT_EQ(out, (std::vector<int16_t>{expected, expected}));
}

TEST_F(MixerTest, AVoiceStoppedPartWayRestartsAtItsFirstFrame) {
    const std::vector<int16_t> pcm = Decoded(ToneSam());
    const uint64_t sample = LoadSam(ToneSam());
    uint64_t voice = 0;
    ASSERT_TRUE(SoundDriver_Play(0x8000, 0x8000, sample, &voice));
    Mix(100);
    SoundDriver_StopVoice(voice);
    EXPECT_TRUE(SoundDriver_IsVoiceDone(voice));
    EXPECT_EQ(Mix(50), std::vector<int16_t>(100, 0));
    uint64_t again = 0;
    ASSERT_TRUE(SoundDriver_Play(0x8000, 0x8000, sample, &again));
    EXPECT_EQ(again, voice);
    // Position 0 here is the point of the test: resuming at frame 100, where the voice was
    // stopped, would not match.
    std::vector<Reference> reference = {{&pcm}};
    EXPECT_EQ(Mix(200), ReferenceMix(reference, 200));
}

TEST_F(MixerTest, VoiceHandleOfAReleasedSampleStaysDoneAndInert) {
    const std::vector<int16_t> pcm = Decoded(ToneSam());
    std::vector<uint64_t> oldVoices;
    for (int i = 0; i < 4; ++i) {
        const uint64_t sample = LoadSam(ToneSam());
        for (int v = 0; v < 8; ++v) {
            uint64_t voice = 0;
            ASSERT_TRUE(SoundDriver_PlayLooped(0x8000, 0x8000, sample, &voice));
            oldVoices.push_back(voice);
        }
        // Releasing the sample takes its eight playing voices with it, so 32 old handles exist
        // after the loop.
        SoundDriver_ReleaseSample(sample);
    }
    EXPECT_EQ(SdlAudio_VoiceCount(), 0u);
    // New samples and voices take the freed records' memory.
    const uint64_t sample = LoadSam(ToneSam());
    std::vector<uint64_t> newVoices;
    for (int v = 0; v < 8; ++v) {
        uint64_t voice = 0;
        ASSERT_TRUE(SoundDriver_PlayLooped(0x8000, 0x8000, sample, &voice));
        newVoices.push_back(voice);
    }
    for (uint64_t old : oldVoices) {
        EXPECT_TRUE(SoundDriver_IsVoiceDone(old));
        // A handle must not come back for a different voice even when memory is reused, or a stale
        // caller could control somebody else's sound.
        EXPECT_EQ(std::count(newVoices.begin(), newVoices.end(), old), 0);
        SoundDriver_StopVoice(old);
        SoundDriver_SetVolume(0, 0, old);
    }
    for (uint64_t voice : newVoices) EXPECT_FALSE(SoundDriver_IsVoiceDone(voice));
    // Eight looping voices at full volume. If a stale stop or volume call above had reached a new
    // voice, this mix would differ.
    std::vector<Reference> reference(8, Reference{&pcm, 0, true});
    EXPECT_EQ(Mix(1000), ReferenceMix(reference, 1000));
}

TEST_F(MixerTest, ReleaseForgetsTheSampleAndIgnoresUnknownHandles) {
    const uint64_t a = LoadSam(ToneSam());
    const uint64_t b = LoadSam(ToneSam());
    EXPECT_EQ(SoundSampleTable[0], a);
    EXPECT_EQ(SoundSampleTable[1], b);
    const ArenaHookTable arena = ArenaHooks;
    static int frees;
    frees = 0;
    // The hook counts and then passes the call on, so memory is still freed. The counter is static
    // because a lambda without captures can reach it, and it is reset above in case the test runs
    // again in the same process.
    ArenaHooks.Free = [](void* block) {
        ++frees;
        return MemoryArena_Free(block);
    };
    SoundDriver_ReleaseSample(a + 64);
    SoundDriver_ReleaseSample(0);
    SoundDriver_ReleaseSample(kSilentSampleHandle);
    EXPECT_EQ(frees, 0);
    SoundDriver_ReleaseSample(a);
    // A release costs one arena free, which makes the count a direct test of whether a handle was
    // recognised.
    EXPECT_EQ(frees, 1);
    SoundDriver_ReleaseSample(a);  // twice: unknown now
    EXPECT_EQ(frees, 1);
    ArenaHooks = arena;
    // The slot is cleared in place; later entries do not move up.
    EXPECT_EQ(SoundSampleTable[0], 0u);
    EXPECT_EQ(SoundSampleTable[1], b);
    EXPECT_FALSE(SoundDriver_Play(0x8000, 0x8000, a, nullptr));
    EXPECT_EQ(SdlAudio_VoiceCount(), 1u);  // b's voice 0
}

TEST_F(MixerTest, StopAllVoicesEndsVoicesOfSamplesBeyondTheFullTable) {
    std::vector<uint64_t> voices;
    std::vector<uint64_t> samples;
    // The table has 256 slots, so the last of the 257 loads succeeds but is not listed.
    for (int i = 0; i < 257; ++i) {
        samples.push_back(LoadSam(ConstantSam({static_cast<int16_t>(i % 7)})));
        uint64_t voice = 0;
        ASSERT_TRUE(SoundDriver_PlayLooped(0x8000, 0x8000, samples.back(), &voice));
        voices.push_back(voice);
    }
    for (int i = 0; i < 256; ++i) ASSERT_EQ(SoundSampleTable[i], samples[i]);
    EXPECT_EQ(std::count(SoundSampleTable, SoundSampleTable + 256, samples[256]), 0);
    EXPECT_FALSE(SoundDriver_IsVoiceDone(voices[256]));  // the unlisted sample plays
    // Walking the table alone would miss voices[256], so stopping has to reach samples outside it.
    SoundDriver_StopAllVoices();
    for (uint64_t voice : voices) EXPECT_TRUE(SoundDriver_IsVoiceDone(voice));
    EXPECT_EQ(Mix(16), std::vector<int16_t>(32, 0));
    // Releasing the first frees a slot for the next load.
    SoundDriver_ReleaseSample(samples[0]);
    const uint64_t next = LoadSam(ConstantSam({1}));
    // The freed slot goes to the new load; the earlier unlisted sample is not moved into it.
    EXPECT_EQ(SoundSampleTable[0], next);
}

TEST_F(MixerTest, DriverOperationsWithoutAMixerDoNothing) {
    const uint64_t sample = LoadSam(ConstantSam({1}));
    uint64_t voice = 0;
    ASSERT_TRUE(SdlAudio_Play(0x8000, 0x8000, sample, &voice));
    // From here the test calls the SdlAudio functions directly, because shutdown puts the silent
    // driver back in the table and SoundDriver calls would no longer reach them. TearDown shuts
    // down a second time, so that must be harmless too.
    SdlAudio_Shutdown();
    EXPECT_FALSE(SdlAudio_HasMixer());
    EXPECT_EQ(SoundDriverTable.Play, SilentSound_Play);
    uint64_t after = 5;
    EXPECT_FALSE(SdlAudio_Play(0x8000, 0x8000, sample, &after));
    EXPECT_EQ(after, 0u);
    EXPECT_FALSE(SdlAudio_PlayLooped(0x8000, 0x8000, sample, nullptr));
    EXPECT_TRUE(SdlAudio_IsVoiceDone(voice));
    SdlAudio_StopVoice(voice);
    SdlAudio_SetVoiceVolume(1, 1, voice);
    SdlAudio_StopAllVoices();
    SdlAudio_ReleaseSample(sample);
    uint32_t frames = 7;
    EXPECT_EQ(SdlAudio_MixRequest(4096, &frames), nullptr);
    EXPECT_EQ(frames, 0u);
    // The table pointer itself is null after shutdown, so it must not be indexed without a mixer.
    EXPECT_EQ(SoundSampleTable, nullptr);
}

}  // namespace
