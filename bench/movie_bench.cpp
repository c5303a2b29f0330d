// The movie hot paths: decoding a 640 x 480 frame (every block painted, and
// a typical mix where two blocks in three are skipped) beside copying the
// same pixel bytes (the ceiling), with the frames per second against a
// 15 fps movie as the "budget" (below 1 keeps up); a 10 MB movie played
// through the player from "filme.pck", streamed by the refill thread beside
// the same movie read whole at open; and measuring and raising a
// three-minute soundtrack, against its play time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "audio/sample_codec.h"
#include "bench/bench_run.h"
#include "core/arena.h"
#include "core/files.h"
#include "core/log.h"
#include "data/package.h"
#include "render/movie_decoder.h"
#include "render/movie_player.h"
#include "tests/fixtures/flm_writer.h"
#include "tests/fixtures/package_file.h"
#include "tests/fixtures/temp_data_root.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480, kMovieRate = 15;

// Frames of random painted blocks; with `skipping`, two runs of blocks in
// three are skipped (codes 25 and 26).
std::vector<Bytes> Frames(bool skipping) {
    std::vector<Bytes> frames;
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int f = 0; f < 8; ++f) {
        std::vector<Bytes> codes;
        for (uint32_t b = 0; b < kWidth / 4 * kHeight / 4;) {
            if (skipping && next() % 3 != 0) {
                const uint32_t run = 1 + next() % 12;
                codes.push_back(FlmWriter_Skip(run));
                b += run;
                continue;
            }
            std::array<uint8_t, 16> shades{};
            for (uint8_t& s : shades) s = static_cast<uint8_t>(next() % 8);
            codes.push_back(FlmWriter_Block((next() % 1024) * 32 + next() % 25, 1 + next() % 2, shades));
            ++b;
        }
        frames.push_back(FlmWriter_Frame(codes));
    }
    return frames;
}

void BM_MovieDecode640x480(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    Movie_InitColourTable();
    const std::vector<Bytes> frames = Frames(state.range(0) != 0);
    std::vector<uint32_t> pixels(kWidth * kHeight);
    size_t n = 0;
    for (auto _ : state) {
        const Bytes& frame = frames[n++ % frames.size()];
        const uint32_t used = Movie_DecodeFrame4x4Delta(kHeight, kWidth, pixels.data(), frame.data(), frame.data() + frame.size());
        if (used != frame.size()) run.Fail("a frame did not decode whole");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["budget"] = benchmark::Counter(static_cast<double>(state.iterations()) / kMovieRate,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MovieDecode640x480)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MovieCopy640x480(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    std::vector<uint32_t> from(kWidth * kHeight, 0x12345678u), to(kWidth * kHeight);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size() * 4);
        benchmark::DoNotOptimize(to.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovieCopy640x480)->Unit(benchmark::kMicrosecond);

// 272 frames of 320 x 240 with every block painted: 10,444,800 bytes of video.
Bytes TenMegabyteMovie() {
    FlmSpec spec;
    spec.width = 320;
    spec.height = 240;
    spec.frameRate = kMovieRate;
    uint32_t state = 77;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (uint32_t f = 0; f < 272; ++f) {
        Bytes frame;
        frame.reserve(320 / 4 * 240 / 4 * 8);
        for (uint32_t b = 0; b < 320 / 4 * 240 / 4; ++b) {
            uint32_t w = next(), w2 = next();
            w = (w & ~0x1Fu) | (w % 25);
            for (int n = 0; n < 4; ++n) frame.push_back(static_cast<uint8_t>(w >> (8 * n)));
            for (int n = 0; n < 4; ++n) frame.push_back(static_cast<uint8_t>(w2 >> (8 * n)));
        }
        spec.frames.push_back(std::move(frame));
    }
    return FlmWriter_Build(spec);
}

// Plays the movie from open to close as fast as the player gives frames:
// Arg(1) streamed (the first 0x3A2000 bytes at open, the rest refilled by
// the thread while frames decode; a step that finds too little buffered
// hands out the old picture again, counted as "waits"), Arg(0) read whole at
// open. "budget" is the movie's play time at 15 fps.
void BM_MovieStream10MBFromPackage(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    const bool streamed = state.range(0) != 0;
    FileSystem_InstallSlots();
    Movie_InitColourTable();
    TempDataRoot root;
    if (!root.Enter("movie-bench")) {
        run.Fail("no data folder");
        return;
    }
    PackageSpec spec;
    const Bytes movie = TenMegabyteMovie();
    spec.entries = {PackageEntrySpec_Make(u"flm\\long.flm", movie, 1)};
    const std::string path = root.path() + "/filme.pck";
    Bytes_WriteFile(path, PackageFile_Build(spec));
    std::u16string enginePath;
    for (char c : path) enginePath += c == '/' ? u'\\' : static_cast<char16_t>(c);
    void* ioBuffer = nullptr;
    if (ArenaHooks.Alloc(kFileIoBufferBytes, &ioBuffer) != 0) {
        run.Fail("no room for the file buffer");
        return;
    }
    FileIoBuffer = ioBuffer;
    uint64_t package = 0;
    if (!Package_MountFirstFree(enginePath.c_str(), &package)) {
        run.Fail("the package did not mount");
    } else {
        uint64_t frames = 0, waits = 0;
        for (auto _ : state) {
            uint32_t error = 0;
            if (!Movie_Open(kMovieNoCdPath | (streamed ? 1 : 0), u"flm\\long.flm", nullptr, &error)) {
                run.Fail("the movie did not open: " + std::to_string(error));
                break;
            }
            void* frame = nullptr;
            uint32_t before = 0;
            while (Movie_NextFrame(&frame, nullptr)) {
                const uint32_t index = CurrentMovie.load()->frameIndex;
                if (index == before) {
                    ++waits;
                    std::this_thread::yield();
                }
                before = index;
            }
            frames += before;
            if (before != 272) run.Fail("the movie ended at frame " + std::to_string(before));
            Movie_Close();
        }
        state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
        state.counters["waits"] = static_cast<double>(waits) / static_cast<double>(state.iterations());
        state.counters["budget"] = benchmark::Counter(272.0 / kMovieRate * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(movie.size()));
        Package_Unmount(package);
    }
    ArenaHooks.Free(ioBuffer);
    FileIoBuffer = nullptr;
}
BENCHMARK(BM_MovieStream10MBFromPackage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MovieLoudnessThreeMinutes(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    if (SdlAudio_InitWithoutDevice() != 0 || !SdlAudio_HasMixer()) {
        run.Fail("the mixer did not start");
        return;
    }
    const uint64_t values = 180ull * kMixerFrameRate * 2;
    auto saved = LogHook_Capture;
    LogHook_Capture = [](const char*) {};
    for (auto _ : state) {
        state.PauseTiming();
        Sample* sample = Sample_Create(values);
        for (uint64_t n = 0; n < values; ++n) sample->values[n] = static_cast<int16_t>((n * 37) % 800) - 400;
        uint64_t handle = 0;
        if (SdlAudio_RegisterSample(sample, &handle) != 0) run.Fail("no sample");
        state.ResumeTiming();
        SdlAudio_MovieLoudness(handle);
        state.PauseTiming();
        SdlAudio_ReleaseSample(handle);
        state.ResumeTiming();
    }
    LogHook_Capture = saved;
    SdlAudio_Shutdown();
    // The decoder tables the start made stay otherwise; they go with the run.
    ArenaHooks.Free(SampleCodecTables);
    SampleCodecTables = nullptr;
    state.counters["budget"] = benchmark::Counter(180.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MovieLoudnessThreeMinutes)->Unit(benchmark::kMillisecond);

}  // namespace
