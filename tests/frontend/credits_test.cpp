// The credits: ticks against a per-pixel model of the wipe rules on synthetic
// files (sizes with and without remainders of the block operations), the
// picture steps, opening's rejections with their lines, and leaving.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/arena.h"
#include "core/service_slots.h"
#include "frontend/credits.h"
#include "platform/input.h"
#include "tests/fixtures/credits_files.h"
#include "tests/fixtures/log_capture.h"
#include "tests/frontend/frontend_support.h"
#include "ui/frame.h"
#include "ui/page.h"

namespace {

// Collects the shapes passed to the cursor hook, in call order. The hook is a plain function
// pointer, so its lambda can capture nothing and reaches the list through this function. The list
// outlives a single test, so it must be cleared before the calls whose shapes are to be checked.
std::vector<uint32_t>& SelectedCursors() {
    static std::vector<uint32_t> shapes;
    return shapes;
}

// Opens the frontend with two hook tables saved, so that a test may replace arena functions and
// read back cursor choices. The accessors below look the credits up from FrontendRoot on each
// call, so they are usable only while the frontend is entered.
class CreditsTest : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        savedCursor_ = CursorHook_SelectShape;
        // Saved after the base SetUp, so the table put back later is the one the base fixture left
        // in place.
        savedArena_ = ArenaHooks;
        CursorHook_SelectShape = [](uint32_t shape) {
            SelectedCursors().push_back(shape);
            return true;
        };
        Enter(1);
        UiAction_InstallHandlerPage(0x20, FrontendActionPage());
        // Entering the frontend may select shapes of its own; dropping them lets a test compare
        // the whole list with what the credits selected.
        SelectedCursors().clear();
    }
    void TearDown() override {
        UiAction_InstallHandlerPage(0x20, nullptr);
        // The arena functions go back before the base TearDown, so its cleanup does not run
        // through a test's replacement. The cursor hook goes back after it, so shapes selected
        // during cleanup still land in the list.
        ArenaHooks = savedArena_;
        FrontendTest::TearDown();
        CursorHook_SelectShape = savedCursor_;
    }
    void WriteCredits(const Bytes& file) { WriteFiles({{"gfx\\panel\\credits.gfx", file, "", 0}}); }
    UiNode* Node() { return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendCreditsView); }
    CreditsNode* Credits() { return Credits_Of(Node()); }
    UiNode* OuterStack() {
        return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendOuterStack);
    }
    const uint8_t* Mask() { return Ptr32_ToPointer<const uint8_t>(Credits()->view.mask); }

    bool (*savedCursor_)(uint32_t) = nullptr;
    ArenaHookTable savedArena_{};
};

// The rules, pixel by pixel.
struct Model {
    int64_t w, h;
    uint32_t pictures;
    std::vector<uint8_t> mask;
    uint32_t previous = 0, current = 0, ticks = 0;

    Model(int64_t width, int64_t height, uint32_t count)
        : w(width), h(height), pictures(count), mask(static_cast<size_t>(width * height)) {}

    // Says whether the wipe of a phase covers a pixel at step p, which is 1 to 99 here because
    // Tick returns earlier at 0. Discs grow by 28 pixels a step and diagonals by 40.
    bool marks(int64_t phase, int64_t p, int64_t x, int64_t y) const {
        auto inDisc = [&](int64_t cx, int64_t cy, int64_t r) {
            return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
        };
        switch (phase) {
        case 1: return inDisc(160, 80, 28 * p);
        // Starts at the bottom right corner. At 320 x 360 and p = 1 the limit is 640, and the
        // largest x + y is 678.
        case 2: return x + y > (w + h) - 40 * p;
        case 3:
        case 7: return x + y < 40 * p;
        case 4:
        // One band of 15 rows a step, from the bottom up: p = 1 gives rows 345 to 359, p = 24 rows
        // 0 to 14. Rows from 360 on would need p = 0, so a 365-row picture keeps its last five
        // rows out of this wipe.
        case 9: return p <= 24 && y / 15 == 24 - p;
        // The same bands from the top down; p = 24 ends at row 359, so rows from 360 on stay out
        // here too.
        case 5: return p >= 1 && p <= 24 && y / 15 == p - 1;
        case 6: return inDisc(160, 280, 28 * p);
        case 8: return inDisc(320, 32, 28 * p);
        case 10:
        case 13: return inDisc(320, 180, 28 * p);
        case 11: {
            // The hole shrinks to nothing: at 320 x 360, p = 24 leaves radius 8 and p = 25 would
            // give -20. Without the clamp the square would grow again and pixels near the centre
            // would stop matching.
            const int64_t r = std::max<int64_t>(0, (w + h) - 28 * p);
            return (x - 320) * (x - 320) + (y - 180) * (y - 180) >= r * r;
        }
        default: return false;
        }
    }

    void Tick() {
        // The rules use the count before this tick, so the first tick is t = 0.
        const int64_t t = ticks++;
        const size_t size = mask.size();
        // Fading comes before marking, so a byte marked in this tick still reads 1 at its end.
        // Bytes past the last whole block of 32 do not fade. From 224 on the sum would reach or
        // pass 255, so it is held there.
        for (size_t k = 0; k < size / 32 * 32; ++k) {
            if (mask[k] != 0) mask[k] = mask[k] >= 224 ? 255 : mask[k] + 31;
        }
        // The offset of 20 makes the first picture step come at t = 80, where n is 100; later ones
        // follow 100 ticks apart.
        const int64_t n = t + 20, p = n % 100, phase = n / 100;
        if (p == 0) {
            const uint32_t last = std::min<uint32_t>(pictures, 14) - 1;
            // The first step leaves previous at 0 while current goes to 1, so the pair becomes (0,
            // 1), then (1, 2). Testing current before it is advanced is what tells the first step
            // apart.
            if (current != 0) previous = std::min(previous + 1, last);
            current = std::min(current + 1, last);
            // Bytes past the last whole block of 64 keep their old values into the next wipe,
            // which the model must reproduce.
            std::fill(mask.begin(), mask.begin() + static_cast<ptrdiff_t>(size / 64 * 64), 0);
            return;
        }
        if (phase == 12) {
            // This phase marks whole blocks of 16 at once instead of a shape; max keeps bytes that
            // are already fading.
            for (size_t k = 0; k < size / 16 * 16; ++k) mask[k] = std::max<uint8_t>(mask[k], 1);
            return;
        }
        if (phase == 0 || phase > 13) return;
        for (int64_t y = 0; y < h; ++y) {
            for (int64_t x = 0; x < w; ++x) {
                uint8_t& b = mask[static_cast<size_t>(y * w + x)];
                // Only a 0 byte is marked; setting covered bytes again would throw their fade back
                // to 1 on each tick.
                if (b == 0 && marks(phase, p, x, y)) b = 1;
            }
        }
    }
};

TEST_F(CreditsTest, TicksMatchThePerPixelRulesInEveryPhase) {
    // 320 x 360 fills every block; 328 x 365 leaves 40, 8 and 8 bytes past
    // the last clear, fade and fill blocks.
    const uint32_t checks[] = {1,   81,  85,  120, 181, 185, 230, 281, 290, 340, 404, 430, 481,
                               500, 560, 590, 640, 700, 760, 800, 850, 900, 960, 1000, 1004, 1040,
                               1080, 1100, 1110, 1181, 1230, 1281, 1300, 1350, 1381, 1390, 1500};
    for (auto [w, h] : {std::pair<int32_t, int32_t>{320, 360}, {328, 365}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        WriteCredits(CreditsFixture_File(14, w, h));
        Credits_Open(FrontendRoot);
        ASSERT_NE(Mask(), nullptr);
        Model model(w, h, 14);
        uint32_t done = 0;
        for (uint32_t check : checks) {
            // Ticks carry on from the previous check, so an early difference stays visible in the
            // indexes or the mask later.
            for (; done < check; ++done) {
                Credits_Tick(Node());
                model.Tick();
            }
            SCOPED_TRACE(testing::Message() << "after " << check << " ticks");
            EXPECT_EQ(Credits()->ticks, check);
            EXPECT_EQ(Credits()->view.imageB, model.previous);
            EXPECT_EQ(Credits()->view.imageA, model.current);
            // Compares the whole mask, including the tail bytes that the block operations pass
            // over.
            ASSERT_EQ(std::memcmp(Mask(), model.mask.data(), model.mask.size()), 0);
        }
        Credits_Leave(Node());
    }
}

TEST_F(CreditsTest, FadeIndexesAndTheLastPicture) {
    WriteCredits(CreditsFixture_File(14, 320, 360));
    Credits_Open(FrontendRoot);
    auto at = [&](int32_t x, int32_t y) { return Mask()[y * 320 + x]; };
    struct Indexes {
        uint32_t previous, current;
    };
    std::vector<Indexes> seen;
    for (uint32_t t = 0; t < 3000; ++t) {
        Credits_Tick(Node());
        seen.push_back({Credits()->view.imageB, Credits()->view.imageA});
        // The centre of the first disc is marked by tick t = 81 and full nine ticks on.
        if (t == 81) { EXPECT_EQ(at(160, 80), 1); }
        // Eight fades after the mark: 1 + 8 * 31 = 249. The ninth would pass 255 and is held
        // there.
        if (t == 89) { EXPECT_EQ(at(160, 80), 249); }
        if (t == 90) { EXPECT_EQ(at(160, 80), 255); }
        // Bands from the bottom cover a 360-row picture exactly at p = 24.
        if (t == 404) {
            EXPECT_EQ(std::count(Mask(), Mask() + 320 * 360, 0), 0) << "every row is in a band";
        }
    }
    // The indexes step at t = 80, 180, ..., 1280 (then 12, 13) and 1380 (13, 13).
    for (uint32_t t = 0; t < 3000; ++t) {
        // Counts the steps taken: t = 80 gives 1, t = 180 gives 2, t = 1380 gives 14. The test for
        // t < 80 also keeps the unsigned subtraction from wrapping.
        const uint32_t steps = t < 80 ? 0 : std::min<uint32_t>((t - 80) / 100 + 1, 14);
        const uint32_t current = std::min<uint32_t>(steps, 13);
        const uint32_t previous = steps <= 1 ? 0 : std::min<uint32_t>(steps - 1, 13);
        ASSERT_EQ(seen[t].current, current) << t;
        ASSERT_EQ(seen[t].previous, previous) << t;
    }
    EXPECT_EQ(seen[1300].previous, 12u);
    EXPECT_EQ(seen[1300].current, 13u);
    EXPECT_EQ(std::count(Mask(), Mask() + 320 * 360, 0), 320 * 360) << "nothing moves after phase 13";
}

TEST_F(CreditsTest, FewerPicturesStopAtTheLast) {
    WriteCredits(CreditsFixture_File(5, 320, 360));
    Credits_Open(FrontendRoot);
    // With five pictures the last index is 4: current gets there at t = 380, previous one step
    // later at t = 480.
    for (uint32_t t = 0; t < 2000; ++t) Credits_Tick(Node());
    EXPECT_EQ(Credits()->view.imageB, 4u);
    EXPECT_EQ(Credits()->view.imageA, 4u);
}

TEST_F(CreditsTest, OpenShowsThePageAndLeaveGivesEverythingBack) {
    WriteCredits(CreditsFixture_File(14, 640, 360));
    const uint32_t freeBefore = ArenaHooks.TotalFree();
    const int32_t counter = CursorShowCount.load();
    Credits_Open(FrontendRoot);
    EXPECT_EQ(SelectedCursors(), std::vector<uint32_t>{6});
    EXPECT_EQ(UiPageStack_CurrentPage(OuterStack()), 1u);
    EXPECT_NE(Credits()->view.asset, 0u);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendCreditsKind),
              Credits()->view.asset);
    EXPECT_EQ(std::count(Mask(), Mask() + 640 * 360, 0), 640 * 360);
    EXPECT_EQ(CursorShowCount.load(), counter - 1);
    // The mask and the work buffer take 230400 bytes each; the strict comparison expects the
    // loaded file to take room on top.
    EXPECT_LT(ArenaHooks.TotalFree(), freeBefore - 2 * 640 * 360);
    // The page tick runs the credits while the asset word is set.
    Frontend_PageTick(FrontendRoot);
    // Drops the shape chosen on opening, so the check of the last shape below can only see one
    // selected afterwards.
    SelectedCursors().clear();
    EXPECT_EQ(Credits()->ticks, 1u);
    // A press queues 0x2048; a second press queued with it changes nothing more.
    UiAction_Enqueue(kCreditsAction, Node());
    // The second action arrives when the credits are already closed. Giving the cursor count back
    // twice would show as counter + 1 below.
    UiAction_Enqueue(kCreditsAction, Node());
    UiActionQueue_DispatchPending();
    EXPECT_EQ(UiPageStack_CurrentPage(OuterStack()), 0u);
    EXPECT_EQ(Credits()->view.asset, 0u);
    EXPECT_EQ(Credits()->view.mask, 0u);
    EXPECT_EQ(Credits()->view.workBuffer, 0u);
    EXPECT_EQ(Credits()->ticks, 0u);
    // The node's action must survive leaving, unlike the asset, the buffers and the tick count.
    EXPECT_EQ(Credits()->view.action, kCreditsAction);
    EXPECT_EQ(CursorShowCount.load(), counter);
    EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore);
    EXPECT_EQ(SelectedCursors().back(), 0u);
    Frontend_PageTick(FrontendRoot);
    EXPECT_EQ(Credits()->ticks, 0u) << "no ticks while closed";
}

TEST_F(CreditsTest, LeavingTheFrontendWhileTheCreditsRunGivesThemBack) {
    WriteCredits(CreditsFixture_File(14, 640, 360));
    Credits_Open(FrontendRoot);
    ASSERT_NE(Credits()->view.asset, 0u);
    Frontend_Leave();
    EXPECT_EQ(CursorShowCount.load(), -1) << "both the frontend's and the credits' counts are given back";
}

// Fails the arena allocation of the given size (the first, or the second).
uint32_t failAt;
uint32_t allocations;
ArenaHookTable realArena;
uint32_t failingAlloc(uint32_t size, void** out) {
    // The size is tested first, so other allocations are not counted. The cases that use this have
    // 320 x 360 pictures, whose two buffers are 115200 bytes each; the file's own allocation has
    // to differ in size.
    if (size == 320 * 360 && ++allocations == failAt) return 18;
    return realArena.Alloc(size, out);
}

TEST_F(CreditsTest, OpenRejectionsLogTheirLineAndKeepNothing) {
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> sizes;  // empty: no file
        uint32_t failAllocation;                          // 1 mask, 2 work buffer
        const char* line;
    };
    // The size cases lie one past each limit while the other dimension stays valid, so the logged
    // line can come from one cause alone.
    const Case cases[] = {
        {"width 0", {{0, 360}}, 0, "credits: rejected credits.gfx, subresource 0 is 0x360 (needs 1..16384 x 360..16384)"},
        {"width 16385", {{16385, 360}}, 0,
         "credits: rejected credits.gfx, subresource 0 is 16385x360 (needs 1..16384 x 360..16384)"},
        {"height 359", {{640, 359}}, 0,
         "credits: rejected credits.gfx, subresource 0 is 640x359 (needs 1..16384 x 360..16384)"},
        {"height 16385", {{1, 16385}}, 0,
         "credits: rejected credits.gfx, subresource 0 is 1x16385 (needs 1..16384 x 360..16384)"},
        {"a later picture", {{320, 360}, {320, 360}, {320, 361}}, 0,
         "credits: rejected credits.gfx, subresource 2 is 320x361 pixels, subresource 0 320x360"},
        {"no file", {}, 0, "credits: gfx\\panel\\credits.gfx did not load (error 1); the credits stay closed"},
        {"no room for the mask", {{320, 360}, {320, 360}}, 1,
         "credits: no room in the arena for two 115200-byte buffers (error 18); the credits stay closed"},
        {"no room for the work buffer", {{320, 360}, {320, 360}}, 2,
         "credits: no room in the arena for two 115200-byte buffers (error 18); the credits stay closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sizes.empty()) {
            // An earlier case has written the file, so it must be deleted for the load to fail.
            Remove("gfx\\panel\\credits.gfx");
        } else {
            WriteCredits(CreditsFixture_FileOfSizes(c.sizes));
        }
        // A page other than the opening one, so a rejected opening that moved the main stack would
        // be noticed.
        UiPageStack_ShowPage(5, Frontend_MainStack());
        realArena = ArenaHooks;
        failAt = c.failAllocation;
        allocations = 0;
        if (failAt != 0) ArenaHooks.Alloc = failingAlloc;
        const uint32_t freeBefore = ArenaHooks.TotalFree();
        const int32_t counter = CursorShowCount.load();
        SelectedCursors().clear();
        LogCapture log;
        Credits_Open(FrontendRoot);
        // Must happen before the next case copies ArenaHooks: realArena.Alloc would otherwise be
        // failingAlloc itself, which would call itself without end.
        ArenaHooks = realArena;
        EXPECT_TRUE(log.Has(c.line)) << (log.Lines().empty() ? "" : log.Lines().back());
        EXPECT_EQ(UiPageStack_CurrentPage(OuterStack()), 0u);
        EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 5u) << "the frontend stays on its page";
        // Opening selects shape 6 before it can fail, and the rejection has to select shape 0
        // again.
        EXPECT_EQ(SelectedCursors(), (std::vector<uint32_t>{6, 0}));
        EXPECT_EQ(CursorShowCount.load(), counter);
        EXPECT_EQ(Credits()->view.asset, 0u);
        EXPECT_EQ(Credits()->view.mask, 0u);
        EXPECT_EQ(Credits()->view.workBuffer, 0u);
        EXPECT_EQ(ArenaHooks.TotalFree(), freeBefore) << "nothing stays allocated";
    }
}

}  // namespace

// The roll's position: a tenth of the view's height a second in 1/256
// pixels, rising with every nanosecond's worth of a unit, never past its
// end, and without overflow for any elapsed time.
TEST(CreditsRollTest, PositionFollowsTheClockUpToItsEnd) {
    struct Case {
        uint64_t elapsedNs;
        int32_t height;
        int64_t end;
        int64_t expected;
    };
    // A height of 480 gives 48 * 256 = 12288 units a second, so one 60 Hz frame gives 204.8, cut
    // to 204. At 8.5 s the position would be 104448, while 8 whole seconds give 98304, still short
    // of the end. The 2^64 case would wrap to 0 in 64 bits and look like a roll that never
    // started.
    const Case cases[] = {
        {0, 480, 100000, 0},
        {1000000000, 480, 100000, 48 * 256},
        {16666667, 480, 100000, 204},                 // one frame at 60 Hz: 0.8 pixels
        {16666667, 1080, 1000000, 460},               // 1.8 pixels on a taller view
        {2500000000u, 480, 100000, 30720},            // 2.5 s
        {10000000000u, 480, 100000, 100000},          // past the end: the end
        {8500000000u, 480, 100000, 100000},           // past the end within its last second
        {UINT64_MAX, INT32_MAX, 1000000000000, 1000000000000},  // a product past 64 bits
        {17179869184000000000u, 41943040, 1000000000000, 1000000000000},  // 2^34 s at 2^30 a second: 2^64
        {UINT64_MAX, 16384, 1000000000000, 1000000000000},
        {5000000000u, 0, 100000, 0},                  // an empty view never moves
        {5000000000u, 480, -5, 0},                    // an end below 0 is 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Credits_RollPosition(c.elapsedNs, c.height, c.end), c.expected)
            << c.elapsedNs << " ns, height " << c.height;
    }
    // Every frame at 240 Hz moves a 480-pixel roll on.
    int64_t last = -1;
    // A frame adds about 51 units, and three seconds reach some 36864, far below the end of
    // 1000000, so the limit cannot stop the roll within the loop.
    for (uint64_t ns = 0; ns < 3000000000u; ns += 4166667) {
        const int64_t position = Credits_RollPosition(ns, 480, 1000000);
        EXPECT_GT(position, last) << ns;
        last = position;
    }
}
