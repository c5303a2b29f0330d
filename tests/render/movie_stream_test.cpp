// Streaming a 10 MB movie through the refill thread, from "filme.pck" and
// from a loose file: the reads, the buffer's bound, every frame against the
// same movie read whole, a file cut under the thread, the main thread reading
// the package meanwhile, closing mid-stream, open over open and rewinding
// after compaction. tools/tsan.sh runs these under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/wait_limit.h"
#include "tests/render/movie_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kFrames = 272;  // 38,400 bytes each: 10,444,800 bytes of video

struct MovieStreaming : MovieFixture, ::testing::WithParamInterface<bool> {
    static inline Bytes movie;
    static inline std::vector<uint64_t> hashes;  // every frame, decoded from the movie read whole
    Bytes other = Bytes(100000, 0x5C);

    void SetUp() override {
        MovieFixture::SetUp();
        if (movie.empty()) movie = FlmWriter_Build(RandomMovie(kWidth, kHeight, kFrames, 77));
        if (GetParam()) {
            WritePackage({PackageEntrySpec_Make(u"flm\\long.flm", movie, 1),
                          PackageEntrySpec_Make(u"other.bin", other, 1)});
        } else {
            WriteLoose("flm/long.flm", movie);
        }
        if (hashes.empty()) {
            ASSERT_TRUE(Movie_Open(kMovieNoCdPath, u"flm\\long.flm", nullptr, nullptr));
            void* frame = nullptr;
            while (Movie_NextFrame(&frame, nullptr)) hashes.push_back(FrameHash(frame));
            Movie_Close();
            ASSERT_EQ(hashes.size(), kFrames);
        }
    }

    static MovieRecord* Movie() { return CurrentMovie.load(); }
    static uint32_t Buffered() {
        MovieRecord* m = Movie();
        return std::atomic_ref<uint32_t>(m->fillEnd).load() - m->buffer;
    }
    // The next decoded frame: steps until the frame index moves (the player
    // waits for refills by handing out the old picture); false at the end or
    // after the wait limit.
    static bool NextDecoded(void** frame, uint32_t* bytes) {
        const uint32_t before = Movie()->frameIndex;
        const auto deadline = Clock::now() + kTestWaitLimit;
        while (Clock::now() < deadline) {
            if (!Movie_NextFrame(frame, bytes)) return false;
            if (Movie()->frameIndex != before) return true;
            std::this_thread::yield();
        }
        ADD_FAILURE() << "no frame within the wait limit";
        return false;
    }
    // Steps through the whole open movie: every frame equal to the movie
    // read whole, never more than 0x3A2200 bytes buffered, then the end.
    static void ExpectEveryFrame() {
        void* frame = nullptr;
        for (uint32_t n = 0; n < kFrames; ++n) {
            ASSERT_TRUE(NextDecoded(&frame, nullptr)) << n;
            ASSERT_EQ(FrameHash(frame), hashes[n]) << n;
            ASSERT_LE(Buffered(), 0x3A2200u);
        }
        EXPECT_FALSE(Movie_NextFrame(&frame, nullptr));
    }
};

TEST_P(MovieStreaming, ReadsInChunksAndMatchesTheWholeMovie) {
    ReadRecorder::Install();
    MovieInfo info{};
    uint32_t error = 0;
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath | 1, u"flm\\long.flm", &info, &error)) << error;
    ASSERT_EQ(ReadRecorder::Sizes(), (std::vector<uint32_t>{512, 0x3A2000}));
    EXPECT_EQ(Buffered(), 0x3A2200u);
    EXPECT_EQ(Movie()->sharedFile, 0u) << "the thread reads through a handle of its own";
    EXPECT_EQ(Movie()->semaphore, 1u);
    void* frame = nullptr;
    uint32_t bytes = 0;
    for (uint32_t n = 0; n < kFrames; ++n) {
        ASSERT_TRUE(NextDecoded(&frame, &bytes)) << "frame " << n;
        ASSERT_EQ(FrameHash(frame), hashes[n]) << "frame " << n;
        ASSERT_LE(Buffered(), 0x3A2200u);
        if (GetParam() && n % 16 == 0) {
            // The main thread reads the package while the thread refills.
            uint32_t size = 0, loadError = 0;
            void* data = Package_LoadEntry(u"other.bin", &size, &loadError);
            ASSERT_NE(data, nullptr) << loadError;
            EXPECT_EQ(Bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size), other);
            Package_FreeEntry(data);
        }
    }
    EXPECT_FALSE(Movie_NextFrame(&frame, &bytes));
    const std::vector<uint32_t> sizes = ReadRecorder::Sizes();
    const uint32_t video = kFrames * kWidth * kHeight / 2;
    uint64_t total = 0;
    for (size_t n = 2; n < sizes.size(); ++n) {
        if (sizes[n] == other.size()) continue;  // the main thread's package reads
        total += sizes[n];
        if (n + 1 < sizes.size()) { EXPECT_EQ(sizes[n], 0x1E000u) << "refill " << n; }
    }
    EXPECT_EQ(total + 0x3A2000, video);
    Movie_Close();
}

TEST_P(MovieStreaming, ACutFileEndsTheMovieWith48) {
    if (GetParam()) GTEST_SKIP() << "a package is not cut under a mounted reader";
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath | 1, u"flm\\long.flm", nullptr, nullptr));
    std::filesystem::resize_file(Under("flm/long.flm"), 0x3A2200 + 0x10000);
    void* frame = nullptr;
    uint32_t bytes = 0;
    const auto deadline = Clock::now() + kTestWaitLimit;
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
        if (!Movie_NextFrame(&frame, &bytes)) ended = true;
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(bytes, 48u);
    EXPECT_LT(Movie()->frameIndex, kFrames);
    Movie_Close();
}

TEST_P(MovieStreaming, CloseMidStreamIsQuick) {
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath | 1, u"flm\\long.flm", nullptr, nullptr));
    void* frame = nullptr;
    for (int n = 0; n < 5; ++n) ASSERT_TRUE(NextDecoded(&frame, nullptr));
    // Let the thread settle into its wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    Movie_Close();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
}

TEST_P(MovieStreaming, OpenOverAStreamingMovie) {
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath | 1, u"flm\\long.flm", nullptr, nullptr));
    void* frame = nullptr;
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(NextDecoded(&frame, nullptr));
    LogCapture log;
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath | 1, u"flm\\long.flm", nullptr, nullptr));
    EXPECT_TRUE(log.Has("Movie_Open: a movie is already open; it is closed first"));
    for (uint32_t n = 0; n < 80; ++n) {
        ASSERT_TRUE(NextDecoded(&frame, nullptr));
        ASSERT_EQ(FrameHash(frame), hashes[n]) << n;
    }
    Movie_Close();
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
}

TEST_P(MovieStreaming, RewindAfterCompactionShowsTheFirstFrame) {
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath | 1, u"flm\\long.flm", nullptr, nullptr));
    void* frame = nullptr;
    uint32_t n = 0;
    // Compaction moves the data once the read offset passes 0x1E01FF.
    for (; n < 120; ++n) ASSERT_TRUE(NextDecoded(&frame, nullptr));
    ASSERT_LT(Movie()->readOffset, 0x1E0200u) << "compacted";
    Movie_Rewind();
    for (uint32_t k = 0; k < kFrames; ++k) {
        ASSERT_TRUE(NextDecoded(&frame, nullptr)) << k;
        ASSERT_EQ(FrameHash(frame), hashes[k]) << k;
    }
    Movie_Close();
}

TEST_P(MovieStreaming, WithAnotherAllocatorTheMainThreadRefills) {
    // A thread starts only over the engine's own arena allocator.
    const ArenaHookTable saved = ArenaHooks;
    ArenaHooks.Alloc = [](uint32_t size, void** out) { return MemoryArena_Alloc(size, out); };
    ReadRecorder::Install();
    ASSERT_TRUE(Movie_Open(kMovieNoCdPath | 1, u"flm\\long.flm", nullptr, nullptr));
    EXPECT_EQ(Movie()->semaphore, 0u);
    EXPECT_EQ(Movie()->threadRunning, 0u);
    ExpectEveryFrame();
    Movie_Close();
    ArenaHooks = saved;
    const std::vector<uint32_t> sizes = ReadRecorder::Sizes();
    ASSERT_GT(sizes.size(), 3u);
    EXPECT_EQ(sizes[1], 0x3A2000u);
    EXPECT_EQ(sizes[2], 0x1E000u);
}

// Each system service the refill thread needs, made to fail: the line says
// so, no thread runs, and the main thread refills the whole movie right.
TEST_P(MovieStreaming, WithoutARefillThreadTheMainThreadRefills) {
    struct Case {
        const char* failing;
        MovieThreadSlotTable slots;
        const char* line;
    };
    const MovieThreadSlotTable real = MovieThreadSlots;
    const Case cases[] = {
        {"reopen", {[](FileHandle) -> FileHandle { return 0; }, real.CreateSemaphore, real.StartThread},
         "Movie_Open: no private package handle; movie refilled on the main thread"},
        {"semaphore", {real.ReopenFile, [] { return false; }, real.StartThread},
         "Movie_Open: CreateSemaphore failed; movie refilled on the main thread"},
        {"thread", {real.ReopenFile, real.CreateSemaphore, [] { return false; }},
         "Movie_Open: CreateThread failed; movie refilled on the main thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // A loose movie needs no private handle: its reopen is never asked.
        const bool asked = GetParam() || std::string(c.failing) != "reopen";
        const uint32_t freeBefore = ArenaHooks.TotalFree();
        MovieThreadSlots = c.slots;
        LogCapture log;
        ASSERT_TRUE(Movie_Open(kMovieNoCdPath | 1, u"flm\\long.flm", nullptr, nullptr));
        MovieThreadSlots = real;
        EXPECT_EQ(log.Has(c.line), asked);
        EXPECT_EQ(Movie()->semaphore, asked ? 0u : 1u);
        if (asked) {
            EXPECT_EQ(Movie()->threadRunning, 0u);
        }
        // Without a private handle the package's own handle stays the movie's.
        EXPECT_EQ(Movie()->sharedFile, GetParam() && std::string(c.failing) == "reopen" ? 1u : 0u);
        ExpectEveryFrame();
        Movie_Close();
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(LooseAndPacked, MovieStreaming, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Packed" : "Loose"; });

}  // namespace
