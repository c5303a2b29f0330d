// The screen walk split into bands over several threads: for every screen
// size the game offers, the frame and depth buffers after a split walk hold
// the bytes of the one-thread walk drawn as one band, whatever the band
// height and thread count, and the packets are counted once.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "core/worker_pool.h"
#include "tests/fixtures/wait_limit.h"
#include "tests/render/raster_support.h"

namespace {

class BandWalkTest : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        savedForced_ = RasterDrawThreadsForced;
        savedRows_ = RasterBandRows;
        FixedMath_BuildSineTable();
        std::mt19937 random(90);
        auto texels = [&](size_t n) {
            std::vector<uint32_t> out(n);
            for (uint32_t& t : out) t = random();
            return out;
        };
        Bytes indices(64 * 64);
        for (uint8_t& i : indices) i = static_cast<uint8_t>(random());
        GfxBank bank{};
        for (uint32_t& entry : bank) entry = random();
        const PacketTextureSet& set = Textures(
            {bank}, {GfxImage_Argb(32, 32, texels(32 * 32)), GfxImage_Indexed(64, 64, 0, indices),
                     GfxImage_Argb(256, 8, texels(256 * 8))});
        for (uint32_t i = 0; i < 3; ++i) entries_.push_back(set.Entry(i));
    }
    void TearDown() override {
        RasterDrawThreadsForced = savedForced_;
        RasterBandRows = savedRows_;
        WorkerPool_Stop();
        RasterTest::TearDown();
    }

    // Packets of every screen handler over a width x height screen: most of
    // a few pixels to a few dozen rows, some across the whole screen and past
    // its edges, at random depths, with and without textures.
    std::vector<RenderPacket> RandomPackets(std::mt19937& random, int32_t width, int32_t height, uint32_t count) {
        auto between = [&](int64_t low, int64_t high) {
            return static_cast<int32_t>(low + static_cast<int64_t>(random() % static_cast<uint64_t>(high - low)));
        };
        std::vector<RenderPacket> packets;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t row;
            do {
                row = random() % 64;
            } while (RasterScreenHandlers[row] == nullptr);
            bool large = i % 100 == 0;
            int32_t reach = large ? std::max(width, height) / 2 : between(2, 90);
            int32_t cx = between(-20, width + 20), cy = between(-20, height + 20);
            PacketVertexSpec v[3];
            uint32_t colour = random();
            for (PacketVertexSpec& p : v) {
                p.x = between((int64_t{cx} - reach) * 4096, (int64_t{cx} + reach) * 4096);
                p.y = between((int64_t{cy} - reach) * 4096, (int64_t{cy} + reach) * 4096);
                p.depth = between(0, 0x1000000);
                p.u = between(-0x300000, 0x300000);
                p.v = between(-0x300000, 0x300000);
                p.colour = (row & 8) ? colour : static_cast<uint32_t>(random());
            }
            uint32_t entry = (row & 16) ? entries_[random() % entries_.size()] : 0;
            packets.push_back(Packet_Make(row << 12 | (random() & 0x30000000u), v[0], v[1], v[2], entry));
        }
        return packets;
    }

    struct Drawn {
        std::vector<uint32_t> pixels, depths;
        uint32_t counted;
    };
    // The packets drawn with the threads and band height over the frame as
    // `pixels` and `depths` give it.
    Drawn Draw(const std::vector<RenderPacket>& packets, const std::vector<uint32_t>& pixels,
               const std::vector<uint32_t>& depths, const int32_t clip[4], uint32_t threads, uint32_t rows) {
        const size_t rowBytes = size_t{width_} * 4;
        for (uint32_t y = 0; y < height_; ++y) {
            memcpy(&PixelAt(0, static_cast<int32_t>(y)), pixels.data() + size_t{y} * width_, rowBytes);
        }
        memcpy(DepthBuffer, depths.data(), depths.size() * 4);
        RasterDrawThreadsForced = threads;
        RasterBandRows = rows;
        RasterPacketCount = 0;
        SoftwareRenderer_DrawPacketsClipped(clip[0], clip[1], clip[2], clip[3], List(packets));
        Drawn drawn{std::vector<uint32_t>(pixels.size()), Depths(), RasterPacketCount};
        for (uint32_t y = 0; y < height_; ++y) {
            memcpy(drawn.pixels.data() + size_t{y} * width_, &PixelAt(0, static_cast<int32_t>(y)), rowBytes);
        }
        return drawn;
    }
    // Names the differing pixels when the frames differ.
    void ExpectSame(const Drawn& actual, const Drawn& expected) {
        if (actual.pixels != expected.pixels) ExpectSameFrame(actual.pixels, expected.pixels, width_, "pixels");
        if (actual.depths != expected.depths) ExpectSameFrame(actual.depths, expected.depths, width_, "depths");
        EXPECT_EQ(actual.counted, expected.counted);
    }

    std::vector<uint32_t> entries_;
    uint32_t savedForced_ = 0, savedRows_ = 0;
};

TEST_F(BandWalkTest, EverySplitOfEveryScreenSizeGivesTheOneThreadBytes) {
    const std::vector<DisplayModeRecord> offered = RasterTest_OfferedScreenSizes();
    ASSERT_GE(offered.size(), 12u);
    EXPECT_EQ(offered.front().width, 640u);
    EXPECT_EQ(offered.back().width, 3840u);
    // Threads and band heights: the machine's own, many threads with thin
    // bands, a count that leaves the last band short, one band per thread.
    const uint32_t splits[][2] = {{0, kRasterBandRowsDefault}, {8, 1}, {3, 7}, {5, 250}};
    std::mt19937 random(1090);
    for (const DisplayModeRecord& size : offered) {
        const auto w = static_cast<int32_t>(size.width), h = static_cast<int32_t>(size.height);
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        Frame(size.width, size.height);
        DepthEpoch = 0xFF000000u - (random() % 255) * 0x1000000u;
        std::vector<uint32_t> pixels(size_t{size.width} * size.height), depths(pixels.size());
        for (uint32_t& p : pixels) p = random();
        for (uint32_t& d : depths) d = random() % 3 == 0 ? 0xFFFFFFFFu : DepthEpoch + (random() & 0xFFFFFF);
        const std::vector<RenderPacket> packets = RandomPackets(random, w, h, 400);
        // The whole screen, and a rectangle inside it that starts part way
        // into a band.
        const int32_t clips[2][4] = {{h, w, 0, 0}, {h - h / 5, w - 33, h / 7 + 3, 17}};
        for (const auto& clip : clips) {
            const Drawn one = Draw(packets, pixels, depths, clip, 1, static_cast<uint32_t>(h));
            EXPECT_NE(one.pixels, pixels) << "the packets drew nothing";
            for (const auto& split : splits) {
                SCOPED_TRACE(testing::Message() << split[0] << " threads, bands of " << split[1] << " rows, clip top "
                                                << clip[2]);
                ExpectSame(Draw(packets, pixels, depths, clip, split[0], split[1]), one);
                if (HasFailure()) return;
            }
        }
        ExpectGuardsUntouched();
        ReleaseFrame();
    }
}

// The pool the bands are drawn by runs every part once, on the caller when
// one thread is asked for, and can be stopped and started again between runs.
TEST(WorkerPoolTest, RunsEveryPartOnceAndStopsBetweenRuns) {
    struct Case {
        uint32_t threads, parts;
    };
    const Case cases[] = {{0, 5}, {1, 5}, {4, 1}, {4, 3}, {8, 200}, {3, 1000}};
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.parts << " parts");
            struct Context {
                std::vector<std::atomic<uint32_t>> runs;
                std::vector<std::thread::id> by;
                std::mutex mutex;
            } context{std::vector<std::atomic<uint32_t>>(c.parts), std::vector<std::thread::id>(c.parts), {}};
            for (int repeat = 0; repeat < 50; ++repeat) {
                WorkerPool_Run(c.threads, c.parts, [](void* p, uint32_t part) {
                    auto* x = static_cast<Context*>(p);
                    x->runs[part].fetch_add(1);
                    std::lock_guard<std::mutex> lock(x->mutex);
                    x->by[part] = std::this_thread::get_id();
                }, &context);
            }
            for (uint32_t i = 0; i < c.parts; ++i) EXPECT_EQ(context.runs[i].load(), 50u) << "part " << i;
            if (c.threads <= 1 || c.parts == 1) {
                for (const std::thread::id& id : context.by) EXPECT_EQ(id, std::this_thread::get_id());
            }
            EXPECT_LE(WorkerPool_Workers(), 7u);  // never more than the largest run asked for
        }
        WorkerPool_Stop();
        EXPECT_EQ(WorkerPool_Workers(), 0u);
    }
}

// A part that runs a job of its own gets it run on its own thread, in order,
// while the outer job goes on over the pool.
TEST(WorkerPoolTest, RunsANestedJobOnThePartsThread) {
    struct Context {
        std::vector<std::atomic<uint32_t>> outer;
        std::vector<std::vector<uint32_t>> inner;
    } context{std::vector<std::atomic<uint32_t>>(16), std::vector<std::vector<uint32_t>>(16)};
    WorkerPool_Run(4, 16, [](void* p, uint32_t part) {
        auto* x = static_cast<Context*>(p);
        x->outer[part].fetch_add(1);
        struct Inner {
            std::vector<uint32_t>* order;
            std::thread::id thread;
            bool sameThread = true;
        } inner{&x->inner[part], std::this_thread::get_id()};
        WorkerPool_Run(4, 5, [](void* q, uint32_t i) {
            auto* in = static_cast<Inner*>(q);
            in->order->push_back(i);
            in->sameThread = in->sameThread && std::this_thread::get_id() == in->thread;
        }, &inner);
        if (!inner.sameThread) x->outer[part].fetch_add(100);
    }, &context);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(context.outer[i].load(), 1u) << "part " << i;
        EXPECT_EQ(context.inner[i], (std::vector<uint32_t>{0, 1, 2, 3, 4})) << "part " << i;
    }
    WorkerPool_Stop();
}

// A child forked after the workers started has none of them: its jobs run
// and its stop returns, and the parent's pool goes on.
TEST(WorkerPoolForkTest, AForkedChildRunsAndStopsWithoutTheParentsWorkers) {
    std::atomic<uint32_t> count{0};
    auto add = [](void* p, uint32_t) { static_cast<std::atomic<uint32_t>*>(p)->fetch_add(1); };
    WorkerPool_Run(4, 64, add, &count);
    ASSERT_GT(WorkerPool_Workers(), 0u);
    // The fork waits until every worker has run a part: a worker still
    // starting may hold the sanitizer's allocator lock, which the child would
    // then never get (its own workers would wait for it for ever).
    struct Gathering {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::chrono::steady_clock::time_point limit = std::chrono::steady_clock::now() + kTestWaitLimit;
    } gathering;
    auto gather = [](void* p, uint32_t) {
        auto* g = static_cast<Gathering*>(p);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(g->mutex);
                g->threads.insert(std::this_thread::get_id());
                if (g->threads.size() == 4 || std::chrono::steady_clock::now() > g->limit) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    WorkerPool_Run(4, 64, gather, &gathering);
    ASSERT_EQ(gathering.threads.size(), 4u) << "not every worker ran a part";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<uint32_t> inChild{0};
        WorkerPool_Run(4, 64, add, &inChild);
        const bool ok = inChild.load() == 64 && WorkerPool_Workers() <= 3;
        WorkerPool_Stop();
        _exit(ok && WorkerPool_Workers() == 0 ? 0 : 1);
    }
    // The child's end, waited for with a limit that holds on a busy machine.
    int status = -1;
    const auto limit = std::chrono::steady_clock::now() + kTestWaitLimit;
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (std::chrono::steady_clock::now() >= limit) kill(child, SIGKILL);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    WorkerPool_Run(4, 64, add, &count);
    EXPECT_EQ(count.load(), 128u);
    WorkerPool_Stop();
}

}  // namespace
