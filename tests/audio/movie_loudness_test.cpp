// Movie soundtrack loudness on generated sound: the levels and lines of the
// edge cases, the limiter's bound, allocation failure, and the switch while
// another thread mixes (every request all old or all new data).

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "tests/audio/audio_support.h"

namespace {

// Registers a sound of `count` values (value(n) for n = 0..count-1).
uint64_t Register(uint64_t count, const std::function<int16_t(uint64_t)>& value) {
    // The count is in single values, not frames: a stereo frame uses two. After registration the
    // sound is reached through its handle.
    Sample* sample = Sample_Create(count);
    EXPECT_NE(sample, nullptr);
    for (uint64_t n = 0; n < count; ++n) sample->values[n] = value(n);
    uint64_t handle = 0;
    EXPECT_EQ(SdlAudio_RegisterSample(sample, &handle), 0u);
    return handle;
}

// A square wave: +a, -a, +a, ... (RMS a).
std::function<int16_t(uint64_t)> Square(int16_t a) {
    // The amplitude is captured by value because the function outlives this call. In interleaved
    // stereo, even n is left and odd n is right, so the left channel stays at +a and the right at
    // -a.
    return [a](uint64_t n) { return static_cast<int16_t>(n % 2 == 0 ? a : -a); };
}

std::vector<int16_t> Values(uint64_t handle) {
    // The share is held until the values are copied. An unknown or released handle gives an empty
    // vector.
    const SampleShare share = SdlAudio_ShareSample(handle);
    if (share == nullptr) return {};
    return std::vector<int16_t>(share->values, share->values + share->valueCount);
}

struct LoudnessCase {
    const char* name;
    uint64_t count;
    std::function<int16_t(uint64_t)> value;
    std::string line;
    // A linear factor, not decibels: 4.0 corresponds to the 12.0 dB in the log line.
    double gain;  // 0: unchanged
};

class LoudnessTest : public MixerTest {};

TEST_F(LoudnessTest, EdgeCases) {
    const uint64_t second = 44100;  // one second of stereo values
    // Loudness is measured over windows of 17640 values, and those at or below -50 dBFS are
    // ignored. In the second case one 10000 among values of 40 gives a window RMS of about 85, or
    // -51.7 dBFS, so nothing is left to measure despite the peak. In the last case the 17000 loud
    // values do not fill a window; counting them would raise the level far above -40.
    const LoudnessCase cases[] = {
        {"zeros", second, [](uint64_t) { return int16_t{0}; },
         "SDL audio: movie soundtrack at -999.0 dBFS (peak -999.0 dBFS), not raised", 0},
        {"every window at or below -50 dBFS with a loud peak", 4 * 17640,
         [](uint64_t n) { return static_cast<int16_t>(n % 17640 == 5 ? 10000 : (n % 2 ? 40 : -40)); },
         "SDL audio: movie soundtrack at -999.0 dBFS (peak -10.3 dBFS), not raised", 0},
        {"-18 dBFS is left as it is", second, Square(4126),
         "SDL audio: movie soundtrack at -18.0 dBFS (peak -18.0 dBFS), not raised", 0},
        {"-40 dBFS is raised by the maximum gain", second, Square(328),
         "SDL audio: movie soundtrack at -40.0 dBFS (peak -40.0 dBFS) raised by 12.0 dB", 4.0},
        {"a soundtrack shorter than a window is measured whole", 1000, Square(328),
         "SDL audio: movie soundtrack at -40.0 dBFS (peak -40.0 dBFS) raised by 12.0 dB", 4.0},
        {"the last partial window is left out", 17640 + 17000,
         [](uint64_t n) { return static_cast<int16_t>(n < 17640 ? (n % 2 ? 328 : -328) : (n % 2 ? 8000 : -8000)); },
         "SDL audio: movie soundtrack at -40.0 dBFS (peak -12.2 dBFS) raised by 12.0 dB", 4.0},
    };
    for (const LoudnessCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same line, so an earlier case's output must not satisfy a later
        // one.
        CapturedLines.clear();
        const uint64_t handle = Register(c.count, c.value);
        SdlAudio_MovieLoudness(handle);
        EXPECT_TRUE(Logged(c.line)) << c.line << "\n got: " << (CapturedLines.empty() ? "" : CapturedLines[0]);
        const std::vector<int16_t> after = Values(handle);
        ASSERT_EQ(after.size(), c.count);
        for (uint64_t n = 0; n < c.count; ++n) {
            const double expected = c.gain == 0 ? c.value(n) : std::round(c.value(n) * c.gain);
            // Larger results may be shaped by the limiter and are not compared exactly. In the
            // last case 8000 x 4 = 32000 is skipped, while 328 x 4 = 1312 is checked.
            if (std::fabs(expected) <= 26213.6) { ASSERT_EQ(after[n], expected) << n; }
        }
        SdlAudio_ReleaseSample(handle);
    }
}

// The level of -30.1 dBFS alone would allow the full 12 dB, but the full-scale peak holds the gain
// to 63567.98 / 32768, about 1.94. The peak then reaches about 63568 before limiting and must come
// out at half that, 31784.
TEST_F(LoudnessTest, FullScalePeakIsRaisedAtMost576DecibelsAndLimited) {
    const uint64_t handle = Register(44100, [](uint64_t n) {
        return static_cast<int16_t>(n == 100 ? -32768 : n == 200 ? 32767 : (n % 2 ? 1000 : -1000));
    });
    SdlAudio_MovieLoudness(handle);
    EXPECT_TRUE(Logged("SDL audio: movie soundtrack at -30.1 dBFS (peak 0.0 dBFS) raised by 5.8 dB"))
        << (CapturedLines.empty() ? "" : CapturedLines.back());
    const std::vector<int16_t> after = Values(handle);
    const double gain = 63567.98 / 32768;
    // Far from the peaks the limiter must leave the plain gain: 1000 x 1.94 gives 1940.
    EXPECT_EQ(after[1], std::round(1000 * gain));
    EXPECT_EQ(after[100], -31784);
    EXPECT_LE(std::abs(after[200]), 31784);
    // The lower bound shows that the second peak is held close to the ceiling, not pushed well
    // below it.
    EXPECT_GT(std::abs(after[200]), 31700);
    for (int16_t v : after) EXPECT_LE(std::abs(int32_t{v}), 31784);
}

TEST_F(LoudnessTest, NoMemoryForTheCopyLeavesTheSound) {
    const uint64_t handle = Register(1000, Square(328));
    auto saved = SampleHook_AllocateValues;
    // Installed after Register, so the failure hits the copy made by the loudness step and the
    // sound itself exists.
    SampleHook_AllocateValues = [](uint64_t) -> void* { return nullptr; };
    SdlAudio_MovieLoudness(handle);
    SampleHook_AllocateValues = saved;
    EXPECT_TRUE(Logged("SDL audio: no memory for a louder movie soundtrack; it plays as it is"));
    EXPECT_EQ(Values(handle)[0], 328);
    EXPECT_FALSE(LoggedPrefix("SDL audio: movie soundtrack at -40.0 dBFS (peak -40.0 dBFS) raised"));
}

// Released while the copy is made: the switch finds it gone and logs nothing.
uint64_t releasedDuringCopy = 0;
TEST_F(LoudnessTest, ASampleReleasedBeforeTheSwitchIsNotSwitched) {
    releasedDuringCopy = Register(1000, Square(328));
    auto saved = SampleHook_AllocateValues;
    static void* (*real)(uint64_t) = nullptr;
    // The replacement hook has no captures, so the real allocator and the handle are kept in
    // static storage where it can reach them.
    real = saved;
    SampleHook_AllocateValues = [](uint64_t bytes) -> void* {
        // Allocation falls after the sound was found and before the switch, so releasing here hits
        // that gap on one thread, without timing. The real allocation still succeeds, so the
        // missing sample is what stops the switch.
        SdlAudio_ReleaseSample(releasedDuringCopy);
        return real(bytes);
    };
    SdlAudio_MovieLoudness(releasedDuringCopy);
    SampleHook_AllocateValues = saved;
    EXPECT_FALSE(LoggedPrefix("SDL audio: movie soundtrack at"));
    EXPECT_EQ(SdlAudio_ShareSample(releasedDuringCopy), nullptr);
}

TEST_F(LoudnessTest, SwitchWhileAnotherThreadMixes) {
    // A constant sound looping at full volume: every mixed request is one value
    // throughout, the old one or the new one.
    const uint64_t handle = Register(8820, [](uint64_t) { return int16_t{328}; });
    uint64_t voice = 0;
    ASSERT_TRUE(SdlAudio_PlayLooped(0x8000, 0x8000, handle, &voice));
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> mixed{0}, torn{0};
    std::thread mixer([&] {
        while (!stop.load()) {
            uint32_t frames = 0;
            const int16_t* out = SdlAudio_MixRequest(4 * 512, &frames);
            if (out == nullptr) continue;
            for (uint32_t f = 1; f < frames; ++f) {
                if (out[2 * f] != out[0]) {
                    torn.fetch_add(1);
                    break;
                }
            }
            mixed.fetch_add(1);
        }
    });
    // Before each switch the loop waits until the mixer has finished at least 4, 8, then 12
    // requests, so the other thread is known to be mixing. The first pass gives 328 x 4 = 1312,
    // the second reaches 4125 at -18 dBFS, and the third leaves that value.
    for (int round = 0; round < 3; ++round) {
        while (mixed.load() < 4u * (round + 1)) std::this_thread::yield();
        SdlAudio_MovieLoudness(handle);
    }
    stop.store(true);
    // The join comes before the final checks because this thread then mixes itself and must be the
    // sole caller.
    mixer.join();
    EXPECT_EQ(torn.load(), 0u);
    EXPECT_EQ(Values(handle)[0], 4125);  // 328 x 4, then up to the target
    uint32_t frames = 0;
    const int16_t* out = SdlAudio_MixRequest(4 * 16, &frames);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 4125) << "the playing voice plays the new data";
}

}  // namespace
