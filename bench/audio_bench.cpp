// The audio hot paths: mixing one second of sound (22,050 frames in requests
// of 512, as SDL asks for them) with 1 to 256 voices, and decoding a
// 60-second sample. Both report their time as a fraction of the sound's
// play time (the "budget" counter: below 1 keeps up with real time).
#include <benchmark/benchmark.h>

#include "audio/mixer.h"
#include "audio/sample_codec.h"
#include "audio/sound_driver.h"
#include "core/arena.h"
#include "core/fixedmath.h"
#include "tests/fixtures/sam_writer.h"

namespace {

void StartMixer() {
    static bool started = [] {
        MemoryArena_Create();
        FixedMath_BuildSineTable();
        return SdlAudio_InitWithoutDevice() == 0;
    }();
    if (!started) abort();
}

void BM_MixOneSecond(benchmark::State& state) {
    StartMixer();
    const int voices = static_cast<int>(state.range(0));
    // Two-second tones, eight voices to a sample, all looping.
    const Bytes file = SamWriter_Build(SamWriter_EncodePcm(SamWriter_Tone(440.0, 3000, 44100)));
    std::vector<uint64_t> samples;
    for (int v = 0; v < voices; ++v) {
        if (v % 8 == 0) {
            uint64_t handle = 0;
            if (SoundDriver_LoadSample(file.data(), static_cast<uint32_t>(file.size()), &handle) != 0) abort();
            samples.push_back(handle);
        }
        SoundDriver_PlayLooped(0x6000, 0x4000, samples.back(), nullptr);
    }
    for (auto _ : state) {
        for (uint32_t done = 0; done < kMixerFrameRate;) {
            const uint32_t want = std::min<uint32_t>(512, kMixerFrameRate - done);
            uint32_t frames = 0;
            const int16_t* out = SdlAudio_MixRequest(static_cast<int32_t>(want * 4), &frames);
            benchmark::DoNotOptimize(out);
            done += frames;
        }
    }
    state.counters["budget"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (uint64_t sample : samples) SoundDriver_ReleaseSample(sample);
}
BENCHMARK(BM_MixOneSecond)->Arg(1)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_DecodeSixtySeconds(benchmark::State& state) {
    StartMixer();
    const Bytes file = SamWriter_Build(SamWriter_EncodePcm(SamWriter_Tone(523.25, 9000, 60 * kMixerFrameRate)));
    for (auto _ : state) {
        Sample* sample = nullptr;
        if (SampleCodec_DecodeFile(file.data(), static_cast<uint32_t>(file.size()), &sample) != 0) abort();
        benchmark::DoNotOptimize(sample->values);
        Sample_Destroy(sample);
    }
    state.counters["budget"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_DecodeSixtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace
