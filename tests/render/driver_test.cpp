// The graphics driver's tables and defaults: colour ramp, blend and affine
// weights, the set-mode chain, the start-up lists and CreateImage.
#include <string>
#include <vector>

#include "render/standins.h"
#include "tests/render/render_support.h"

namespace {

using DriverTest = RenderTest;

// The ramp is three tables of 256 entries in a row, for blue, green and red, each already shifted
// into place. Converting a colour is three lookups combined, with the alpha byte replaced by FF
// whatever it was.
TEST_F(DriverTest, IdentityRampConvertsEveryColourToItselfOpaque) {
    for (uint32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(ColourRamp[i], i);
        ASSERT_EQ(ColourRamp[256 + i], i << 8);
        ASSERT_EQ(ColourRamp[512 + i], i << 16);
    }
    EXPECT_EQ(ColourRamp_Opaque(0x12345678u), 0xFF345678u);
    EXPECT_EQ(ColourRamp_Opaque(0x00FFFFFFu), 0xFFFFFFFFu);
    // Slope and offset are fixed-point numbers with 16 fraction bits, so 0x10000 is 1.0.
    EXPECT_EQ(GraphicsDriverSlots.colourRampSlope, 0x10000u);
    EXPECT_EQ(ColourRampOffset, 0);
}

// An entry is offset + 64 + (i - 64) x slope, limited to 0 to 255. With slope 2.0, entry 40 is 64
// - 48 = 16, entry 64 stays 64, and entry 160 would be 256 and stops at 255.
TEST_F(DriverTest, RampCurvesSaturateAndPivotAtSixtyFour) {
    struct Case {
        int32_t slope, offset;
        uint32_t index, expected;
    };
    const Case cases[] = {
        {0x10000, 0x1000000, 0, 255},    {0x10000, 0x1000000, 255, 255},  // large offset saturates
        {0x10000, 0x7FFFFFFF, 10, 0},                                     // the start wraps (checked below)
        {0x10000, -0x400000, 0, 0},      {0x10000, -0x400000, 63, 0},     // negative offset drives low entries to 0
        {0x10000, -0x400000, 100, 36},   {0x10000, 0x8000, 255, 255},     // 0xFF8000 still gives 255
        {0x20000, 0, 32, 0},             {0x20000, 0, 40, 16},            // slope 2.0 pivots at 64
        {0x20000, 0, 64, 64},            {0x20000, 0, 100, 136},
        {0x20000, 0, 159, 254},          {0x20000, 0, 160, 255},
        {0, 0, 0, 64},                   {0, 0, 255, 64},                 // slope 0: every value is 64
    };
    for (const Case& c : cases) {
        SoftwareRenderer_SetColourRamp(c.slope, c.offset);
        uint32_t expected = c.expected;
        if (c.offset == 0x7FFFFFFF) {
            // offset - 64 x slope + 64.0 wraps negative: 0 until the sum comes back.
            int64_t sum = int64_t{c.offset} - 64 * int64_t{c.slope} + 0x400000 + int64_t{c.index} * c.slope;
            auto wrapped = static_cast<int32_t>(static_cast<uint32_t>(sum));
            expected = wrapped < 0 ? 0 : (wrapped < 0x1000000 ? static_cast<uint32_t>(wrapped) >> 16 : 255);
        }
        EXPECT_EQ(ColourRamp[c.index], expected) << "slope " << c.slope << " offset " << c.offset << " i " << c.index;
        EXPECT_EQ(ColourRamp[512 + c.index], expected << 16);
        EXPECT_EQ(GraphicsDriverSlots.colourRampSlope, static_cast<uint32_t>(c.slope));
        EXPECT_EQ(ColourRampOffset, c.offset);
    }
}

// Each ramp entry loses the low bits its channel has no room for, then moves to the channel's
// place. For 100, blue is 12, green is 25 << 5 and red is 12 << 11. The value 7 vanishes in blue
// and red but still gives 1 in green.
TEST_F(DriverTest, RampFollowsAFiveSixFiveFrameBuffer) {
    ScreenPixelFormat = {5, 6, 5, 11, 5, 0, 0xF800, 0x7E0, 0x1F};
    SoftwareRenderer_SetColourRamp(0x10000, 0);
    for (uint32_t i : {0u, 7u, 8u, 100u, 255u}) {
        EXPECT_EQ(ColourRamp[i], i >> 3);
        EXPECT_EQ(ColourRamp[256 + i], (i >> 2) << 5);
        EXPECT_EQ(ColourRamp[512 + i], (i >> 3) << 11);
    }
    // The three full channels fill the low 16 bits, and the FF goes into the top byte even though
    // this format has no alpha there.
    EXPECT_EQ(ColourRamp_Opaque(0x00FFFFFFu), 0xFF00FFFFu);
}

// The rows follow i x 0x4040 >> 8 for the weight and (256 - i) x 0x4040 >> 8 for the complement.
// At 255 that gives 0x3FFF and 0x40, so the two do not always add up to the same total.
TEST_F(DriverTest, BlendWeightRows) {
    const BlendWeightTableSet& t = BlendWeightTables;
    struct Row {
        uint32_t i;
        uint16_t w, c;
    };
    for (const Row& r : {Row{0, 0, 0x4040}, Row{128, 0x2020, 0x2020}, Row{255, 0x3FFF, 0x40}}) {
        for (int lane = 0; lane < 4; ++lane) {
            // The three-lane tables keep the fourth lane at 0, so it adds nothing to a blend; the
            // four-lane tables repeat the weight there.
            EXPECT_EQ(t.weights3[r.i][lane], lane < 3 ? r.w : 0) << r.i;
            EXPECT_EQ(t.complements3[r.i][lane], lane < 3 ? r.c : 0) << r.i;
            EXPECT_EQ(t.weights4[r.i][lane], r.w) << r.i;
            EXPECT_EQ(t.complements4[r.i][lane], r.c) << r.i;
        }
        // One word holds both weights, the weight in the upper half and the complement in the
        // lower: row 128 is 0x20202020.
        EXPECT_EQ(t.pairs[r.i][0], uint32_t{r.w} << 16 | r.c);
        EXPECT_EQ(t.pairs[r.i][1], 0u);
    }
    // Row 256 is a full weight of exactly 0x4000 with no complement, where the formula of the
    // other rows would give 0x4040.
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(t.weights4[256][lane], 0x4000);
        EXPECT_EQ(t.complements4[256][lane], 0);
    }
}

// Blending is confined to the middle half of the fraction. Below 64 the current pixel has full
// weight and from 192 the next one has; between them the blend formula applies with 2 x (f - 64).
// For 191 that is 254, giving 0x3FBF and 0x80.
TEST_F(DriverTest, AffineWeightRows) {
    struct Row {
        uint32_t f;
        uint16_t next, current;
    };
    for (const Row& r : {Row{0, 0, 0x4000}, Row{63, 0, 0x4000}, Row{64, 0, 0x4040}, Row{128, 0x2020, 0x2020},
                         Row{191, 0x3FBF, 0x80}, Row{192, 0x4000, 0}, Row{255, 0x4000, 0}}) {
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(AffineWeightTables.next[r.f][lane], r.next) << r.f;
            EXPECT_EQ(AffineWeightTables.current[r.f][lane], r.current) << r.f;
        }
    }
}

// Fake links of the set-mode chain that note their order.
std::vector<std::string> chainCalls;
// Each holds the SetMode that was installed before its fake, which the fake calls to pass the
// request on.
decltype(GraphicsDriverSlotTable::SetMode) innerLink;
decltype(GraphicsDriverSlotTable::SetMode) outerLink;
bool innerFails;
uint32_t innerFake(uint32_t mode, uint32_t bits, uint32_t height, uint32_t width, uint32_t* error) {
    chainCalls.push_back("inner");
    if (innerFails) {
        *error = 27;
        return 0;
    }
    return innerLink(mode, bits, height, width, error);
}
uint32_t outerFake(uint32_t mode, uint32_t bits, uint32_t height, uint32_t width, uint32_t* error) {
    chainCalls.push_back("outer");
    uint32_t result = outerLink(mode, bits, height, width, error);
    // Noted after the inner link has returned, so the list shows that the result travels back
    // outwards.
    chainCalls.push_back(result != 0 ? "outer ok" : "outer failed");
    return result;
}
uint32_t rampCalls;
void countingRamp(int32_t slope, int32_t offset) {
    ++rampCalls;
    SoftwareRenderer_SetColourRamp(slope, offset);
}
int allocationsLeft;
uint32_t failingAlloc(uint32_t size, void** out) {
    // The counter drops on a refused request too: starting from 0, a value of -1 afterwards means
    // exactly one request was made.
    if (allocationsLeft-- <= 0) return 18;
    return MemoryArena_Alloc(size, out);
}

TEST_F(DriverTest, SetModeChainRunsOuterToInnerAndBuildsTheRampLast) {
    // With no ramp present, the chain has to allocate one itself.
    ColourRamp = nullptr;
    GraphicsDriverSlots.SetMode = SoftwareRenderer_SetMode;
    GraphicsDriverSlots.SetColourRamp = countingRamp;
    GraphicsDriverSlots.colourRampSlope = 0x20000;
    ColourRampOffset = 0;
    // Each link saves the current slot and then takes its place, so the one installed last is
    // called first.
    innerLink = GraphicsDriverSlots.SetMode;
    GraphicsDriverSlots.SetMode = innerFake;
    outerLink = GraphicsDriverSlots.SetMode;
    GraphicsDriverSlots.SetMode = outerFake;

    chainCalls.clear();
    innerFails = true;
    rampCalls = 0;
    uint32_t error = 0;
    EXPECT_EQ(GraphicsDriverSlots.SetMode(0, 32, 480, 640, &error), 0u);
    EXPECT_EQ(error, 27u);
    EXPECT_EQ(chainCalls, (std::vector<std::string>{"outer", "inner", "outer failed"}));
    // A failed mode must stop before the ramp: no block is taken and the ramp function is not
    // called.
    EXPECT_EQ(ColourRamp, nullptr);
    EXPECT_EQ(rampCalls, 0u);

    // The ramp's block cannot be taken: the chain fails with the arena's error,
    // and the next mode tries again.
    innerFails = false;
    ArenaHooks.Alloc = failingAlloc;
    allocationsLeft = 0;
    error = 0;
    EXPECT_EQ(GraphicsDriverSlots.SetMode(0, 32, 480, 640, &error), 0u);
    EXPECT_EQ(error, 18u);
    EXPECT_EQ(ColourRamp, nullptr);

    // Just one block is granted. The second mode below succeeds with none left, so it cannot have
    // asked for another ramp.
    allocationsLeft = 1;
    chainCalls.clear();
    EXPECT_EQ(GraphicsDriverSlots.SetMode(0, 32, 480, 640, &error), 1u);
    EXPECT_EQ(chainCalls, (std::vector<std::string>{"outer", "inner", "outer ok"}));
    ASSERT_NE(ColourRamp, nullptr);
    EXPECT_EQ(rampCalls, 1u);
    EXPECT_EQ(ColourRamp[40], 16u);  // the slope word 2.0 was applied
    uint32_t* ramp = ColourRamp;
    EXPECT_EQ(GraphicsDriverSlots.SetMode(1, 32, 600, 800, &error), 1u);
    EXPECT_EQ(ColourRamp, ramp);  // taken once
    // The existing ramp is still filled again for the new mode, since the pixel format may have
    // changed.
    EXPECT_EQ(rampCalls, 2u);
    MemoryArena_Free(ramp);
}

TEST_F(DriverTest, AllocateTablesStopsAtTheFirstFailingBlockAndFreeTablesGivesBackWhatWasTaken) {
    uint64_t* savedTracked = TrackedTextureTable;
    RendererNameRecord* savedNames = RendererNameTable;
    DisplayModeRecord* savedModes = DisplayModeList;
    // The current tables are set aside, so each pointer starts null and shows whether its own
    // allocation took place. They are put back at the end.
    TrackedTextureTable = nullptr;
    RendererNameTable = nullptr;
    DisplayModeList = nullptr;
    const uint32_t freeBefore = MemoryArena_TotalFree();
    // The blocks are taken in the order textures, names, modes. Each round refuses one of the
    // three, and the arena's free total must then return to its starting value.
    for (int failing = 0; failing < 3; ++failing) {
        ArenaHooks.Alloc = failingAlloc;
        ArenaHooks.Free = MemoryArena_Free;
        allocationsLeft = failing;
        EXPECT_EQ(GraphicsDriver_AllocateTables(), 18u) << failing;
        EXPECT_EQ(allocationsLeft, -1) << "no block is asked for after the failing one";
        // The blocks taken before the failing one, and only those, go back.
        EXPECT_EQ(TrackedTextureTable != nullptr, failing > 0);
        EXPECT_EQ(RendererNameTable != nullptr, failing > 1);
        EXPECT_EQ(DisplayModeList, nullptr);
        GraphicsDriver_FreeTables();
        EXPECT_EQ(MemoryArena_TotalFree(), freeBefore) << failing;
    }
    ArenaHooks = {};
    ArenaHooks.Alloc = MemoryArena_Alloc;
    ArenaHooks.Free = MemoryArena_Free;
    // Stale counts, to show that allocating new tables resets them.
    RendererNameCount = DisplayModeCount = 7;
    ASSERT_EQ(GraphicsDriver_AllocateTables(), 0u);
    EXPECT_EQ(RendererNameCount, 0u);
    EXPECT_EQ(DisplayModeCount, 0u);
    static_assert(kRendererNameCapacity * sizeof(RendererNameRecord) == kRendererListBytes);
    static_assert(kDisplayModeListCapacity * sizeof(DisplayModeRecord) == kDisplayModeListBytes);
    ASSERT_NE(TrackedTextureTable, nullptr);
    for (uint32_t i = 0; i < kTrackedTextureEntries; ++i) ASSERT_EQ(TrackedTextureTable[i], 0u);
    RendererNameCount = DisplayModeCount = 3;
    GraphicsDriver_FreeTables();
    EXPECT_EQ(MemoryArena_TotalFree(), freeBefore);
    EXPECT_EQ(TrackedTextureTable, nullptr);
    EXPECT_EQ(RendererNameTable, nullptr);
    EXPECT_EQ(DisplayModeList, nullptr);
    EXPECT_EQ(RendererNameCount, 0u);
    EXPECT_EQ(DisplayModeCount, 0u);
    TrackedTextureTable = savedTracked;
    RendererNameTable = savedNames;
    DisplayModeList = savedModes;
}

TEST_F(DriverTest, CreateImageSizesInSixtyFourBits) {
    uint32_t error = 0;
    RasterSurface* empty = SoftwareRenderer_CreateImage(4, 0, 0, &error);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->width, 0u);
    EXPECT_EQ(empty->bytesPerPixel, 4u);
    // The pixels directly follow the 16-byte header in the same block, so one free releases both.
    // An image without pixels still gets its header.
    EXPECT_EQ(Ptr32_ToPointer<uint8_t>(empty->pixels), reinterpret_cast<uint8_t*>(empty) + 16);
    MemoryArena_Free(empty);

    // 4 x 65536 x 65536 wraps to 0 in 32 bits: refused, no block taken.
    ArenaHooks.Alloc = failingAlloc;
    allocationsLeft = 100;
    EXPECT_EQ(SoftwareRenderer_CreateImage(4, 0x10000, 0x10000, &error), nullptr);
    EXPECT_EQ(error, 18u);
    EXPECT_EQ(allocationsLeft, 100);
    // Pixel sizes whose block (16 more bytes) would pass 2^32 - 1: refused
    // unasked; one byte less asks for the block.
    struct Size {
        uint32_t bytesPerPixel, height, width;
        bool asks;
    };
    // The limit applies to pixels plus header: 2^32 - 17 bytes plus 16 is 2^32 - 1, the largest
    // size a 32-bit request can carry, while 2^32 - 16 would wrap to 0.
    const Size sizes[] = {
        {1, 0x10, 0x0FFFFFFF, false},  // 2^32 - 16
        {1, 1, 0xFFFFFFFF, false},     // 2^32 - 1
        {3, 5, 0x11111111, false},     // 2^32 - 1 as well
        {1, 1, 0xFFFFFFEF, true},      // 2^32 - 17
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.width);
        allocationsLeft = 0;
        error = 0;
        EXPECT_EQ(SoftwareRenderer_CreateImage(size.bytesPerPixel, size.height, size.width, &error), nullptr);
        EXPECT_EQ(error, 18u);
        // Both cases return error 18, so the counter tells them apart: -1 means the arena was
        // asked and refused, 0 means it was not asked.
        EXPECT_EQ(allocationsLeft, size.asks ? -1 : 0);
    }
    allocationsLeft = 0;
    error = 0;
    EXPECT_EQ(SoftwareRenderer_CreateImage(4, 2, 2, &error), nullptr);
    EXPECT_EQ(error, 18u);

    allocationsLeft = 1;
    RasterSurface* image = SoftwareRenderer_CreateImage(4, 3, 5, &error);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 5u);
    EXPECT_EQ(image->height, 3u);
    for (uint32_t pixel : Pixels(image)) EXPECT_EQ(pixel, 0u);
    MemoryArena_Free(image);
}

TEST_F(DriverTest, ScreenSurfaceFollowsTheModeAndRefreshesTheSlots) {
    DrawDispatch_SelectMode(1);
    // The slots are emptied so that the checks below pass only if setting the screen surface fills
    // them again for the selected mode.
    Draw2dSlots = {};
    GraphicsDriver_SetScreenSurface(3, 32, 600, 800);
    EXPECT_EQ(ScreenWidth, 800u);
    EXPECT_EQ(ScreenHeight, 600u);
    EXPECT_EQ(DisplayModeIndex, 3);
    EXPECT_EQ(ScreenSurface.width, 800u);
    EXPECT_EQ(ScreenSurface.bytesPerPixel, 4u);
    // This step sets the size and format but leaves the surface without a pixel address.
    EXPECT_EQ(ScreenSurface.pixels, 0u);
    EXPECT_EQ(ScreenTarget, &ScreenSurface);
    EXPECT_EQ(Draw2dSlots.FillRect, DrawCommandList_RecordFillRect);
    EXPECT_EQ(Draw2dSlots.DrawGreyScaleScaled, DrawCommandList_RecordGreyScaleScaled);
}

}  // namespace
