// The audio hot paths: mixing one second of sound (22,050 frames in requests
// of 512, as SDL asks for them) with 1 to 256 voices, and decoding a
// 60-second sample. Both report their time as a fraction of the sound's
// play time (the "budget" counter: below 1 keeps up with real time). Each
// run starts the mixer without a device and shuts it down again, and checks
// that every voice played and that the decoded sample has every frame.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "audio/mixer.h"
#include "audio/sample_codec.h"
#include "audio/sound_driver.h"
#include "bench/bench_run.h"
#include "core/arena.h"
#include "core/fixedmath.h"
#include "tests/fixtures/sam_writer.h"

namespace {

// The mixer started without a device for one run, shut down with it. The
// decoder tables the start builds in the arena stay for the program's life
// (nothing frees them, and a later start keeps them): the run gives them back
// and forgets them, or the next run's start would keep a link into a
// destroyed arena and decode through whatever lies there now.
struct Mixer {
    bool started;
    Mixer() {
        FixedMath_BuildSineTable();
        started = SdlAudio_InitWithoutDevice() == 0 && SdlAudio_HasMixer();
    }
    ~Mixer() {
        SdlAudio_Shutdown();
        ArenaHooks.Free(SampleCodecTables);
        SampleCodecTables = nullptr;
    }
};

void BM_MixOneSecond(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    Mixer mixer;
    if (!mixer.started) {
        run.Fail("the mixer did not start");
        return;
    }
    const int voices = static_cast<int>(state.range(0));
    // Two-second tones, eight voices to a sample, all looping.
    const Bytes file = SamWriter_Build(SamWriter_EncodePcm(SamWriter_Tone(440.0, 3000, 44100)));
    std::vector<uint64_t> samples;
    int playing = 0;
    for (int v = 0; v < voices; ++v) {
        if (v % 8 == 0) {
            uint64_t handle = 0;
            if (SoundDriver_LoadSample(file.data(), static_cast<uint32_t>(file.size()), &handle) != 0) break;
            samples.push_back(handle);
        }
        playing += SoundDriver_PlayLooped(0x6000, 0x4000, samples.back(), nullptr) ? 1 : 0;
    }
    uint64_t frames = 0, loud = 0;
    for (auto _ : state) {
        for (uint32_t done = 0; done < kMixerFrameRate;) {
            const uint32_t want = std::min<uint32_t>(512, kMixerFrameRate - done);
            uint32_t got = 0;
            const int16_t* out = SdlAudio_MixRequest(static_cast<int32_t>(want * 4), &got);
            benchmark::DoNotOptimize(std::as_const(out));
            if (got == 0) break;
            done += got;
            frames += got;
            loud += out != nullptr && out[0] != 0 ? 1 : 0;
        }
    }
    state.counters["budget"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (playing != voices) {
        run.Fail(std::to_string(playing) + " of " + std::to_string(voices) + " voices started");
    } else if (frames != uint64_t{kMixerFrameRate} * state.iterations()) {
        run.Fail(std::to_string(frames) + " frames mixed, not a second per iteration");
    } else if (loud == 0) {
        run.Fail("the mix stayed silent");
    }
    for (uint64_t sample : samples) SoundDriver_ReleaseSample(sample);
}
BENCHMARK(BM_MixOneSecond)->Arg(1)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_DecodeSixtySeconds(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    Mixer mixer;
    const uint32_t frames = 60 * kMixerFrameRate;
    const Bytes file = SamWriter_Build(SamWriter_EncodePcm(SamWriter_Tone(523.25, 9000, frames)));
    uint64_t decodedFrames = 0;
    for (auto _ : state) {
        Sample* sample = nullptr;
        if (SampleCodec_DecodeFile(file.data(), static_cast<uint32_t>(file.size()), &sample) != 0) {
            state.PauseTiming();
            run.Fail("the sample did not decode");
            break;
        }
        benchmark::DoNotOptimize(sample->values);
        decodedFrames = Sample_Frames(sample);
        Sample_Destroy(sample);
    }
    state.counters["budget"] = benchmark::Counter(60.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["file_bytes"] = static_cast<double>(file.size());
    // The encoder pads the last block of 256 frames.
    if (decodedFrames < frames || decodedFrames >= frames + 256) {
        run.Fail(std::to_string(decodedFrames) + " frames decoded of " + std::to_string(frames));
    }
}
BENCHMARK(BM_DecodeSixtySeconds)->Unit(benchmark::kMillisecond);

}  // namespace
