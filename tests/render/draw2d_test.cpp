// The Draw2d modes and the draw-command list: recording, clipping, merging
// column runs, the grey-scale buffer pool and the equivalence of the modes.
#include <random>
#include <vector>

#include "tests/render/render_support.h"

namespace {

// Every test starts from a 16 by 12 screen of one colour and an asset of three images: image 0 is
// 5 by 3 ARGB with an offset origin, image 1 is 8 by 4 indexed with varied values, and image 2 is
// 8 by 4 indexed with 200 throughout. Image number 3 is therefore the first that does not exist,
// and several tests use it for that.
class Draw2dTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        screen_ = Screen(16, 12, kFill);
        Bytes indices(8 * 4);
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 7);
        std::vector<uint32_t> argb(5 * 3);
        // Alpha steps through 00, 40, 80 and C0 so that transparent, translucent and nearly opaque
        // pixels all occur. In the white entries the added 0x50 x i carries into the alpha byte:
        // entry 3 becomes 0xC10000EF.
        for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0x40000000u * (i % 4) + 0x00FFFFFFu * (i % 3 == 0) + 0x50u * i;
        GfxImageSpec offset = GfxImage_Argb(5, 3, argb);
        // An unstretched draw adds the origin to its position: at x 3, y 2 this image starts at x
        // 1, y 3.
        offset.originX = -2;
        offset.originY = 1;
        asset_ = Asset(LoadedGfx_Build({MakeBank({0x80102030u, 0xFF405060u, 0x00FFFFFFu, 0xFE0000FFu})},
                                       {offset, GfxImage_Indexed(8, 4, 0, indices),
                                        GfxImage_Indexed(8, 4, 0, Bytes(32, 200))}));
    }
    static constexpr uint32_t kFill = 0x00203040u;
    RasterSurface* screen_ = nullptr;
    void* asset_ = nullptr;
};

// Copies the list, so a snapshot keeps its contents while later calls record more or clear it. A
// null list reads as empty.
std::vector<DrawCommand> commands() {
    uint32_t count = 0;
    DrawCommand* first = DrawCommandList_Get(&count);
    return first == nullptr ? std::vector<DrawCommand>{} : std::vector<DrawCommand>(first, first + count);
}

// The alpha byte decides what is recorded: 0 gives no command, FF gives variant 3 and 80 gives
// variant 0. Arguments run bottom, right, top, left, first for the rectangle and then for the
// clip, while a recorded rectangle runs left, top, right, bottom.
TEST_F(Draw2dTest, FillRectRecordsByAlphaAndOnlyItsOnScreenPart) {
    DrawDispatch_SelectMode(1);
    Draw2dSlots.FillRect(5, 5, 0, 0, 100, 100, -100, -100, 0x00FFFFFFu, screen_);
    // The rectangle reaches past all four screen edges, so both its dest and its clip shrink to
    // {0, 0, 16, 12}. Images differ: they keep their full dest.
    Draw2dSlots.FillRect(100, 100, -5, -5, 100, 100, -100, -100, 0xFF123456u, screen_);
    // The clip's bottom edge of 4 cuts the rectangle {3, 2, 6, 5} down to {3, 2, 6, 4}.
    Draw2dSlots.FillRect(5, 6, 2, 3, 4, 100, -100, -100, 0x80123456u, screen_);
    std::vector<DrawCommand> list = commands();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, 1);
    EXPECT_EQ(list[0].variant, 3);
    EXPECT_EQ(list[0].colour, 0xFF123456u);
    EXPECT_EQ(std::vector<int32_t>(list[0].dest, list[0].dest + 4), (std::vector<int32_t>{0, 0, 16, 12}));
    EXPECT_EQ(std::vector<int32_t>(list[0].clip, list[0].clip + 4), (std::vector<int32_t>{0, 0, 16, 12}));
    EXPECT_EQ(list[1].variant, 0);
    EXPECT_EQ(list[1].colour, 0x80123456u);
    EXPECT_EQ(std::vector<int32_t>(list[1].clip, list[1].clip + 4), (std::vector<int32_t>{3, 2, 6, 4}));
    EXPECT_EQ(list[1].asset, nullptr);
    EXPECT_EQ(list[1].paletteBank, 0);
    ExpectImage(screen_, std::vector<uint32_t>(16 * 12, kFill));  // nothing drawn
}

std::vector<uint32_t> hookIndexes;
// Notes the list position of each command the hook is called for, so a test can tell which
// commands reached it.
void noteHook(uint32_t index, DrawCommand* command) {
    hookIndexes.push_back(index);
    EXPECT_NE(command, nullptr);
}

// The dest has to stay whole because it says how the source maps onto the screen; the clip alone
// says which part shows. Shrinking the dest to the visible part would squeeze the whole image into
// it.
TEST_F(Draw2dTest, ImagesKeepTheirFullDestAndClipToTheScreen) {
    DrawDispatch_SelectMode(1);
    DrawCommandTextureHook = noteHook;
    hookIndexes.clear();
    Draw2dSlots.FillRect(1, 1, 0, 0, 1, 1, 0, 0, 0xFF000000u, screen_);
    // The position is given as y, then x. Eight columns from x -4 give dest {-4, 0, 4, 4}, of
    // which columns 0 to 3 are on the screen.
    Draw2dSlots.DrawImage(100, 100, -100, -100, 0, -4, 1, asset_, screen_);  // half off the left edge
    Draw2dSlots.DrawImageModulated(100, 100, -100, -100, 2, 3, 0xFF00FF00u, 0, asset_, screen_);
    Draw2dSlots.DrawImageHalfRgb(100, 100, -100, -100, 0, 20, 1, asset_, screen_);  // off screen
    Draw2dSlots.DrawImage(100, 100, -100, -100, 0, 0, 3, asset_, screen_);          // no such image
    std::vector<DrawCommand> list = commands();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].kind, 0);
    EXPECT_EQ(list[1].variant, 0);
    EXPECT_EQ(list[1].asset, asset_);
    EXPECT_EQ(list[1].image, 1u);
    EXPECT_EQ(list[1].paletteBank, 0);
    EXPECT_EQ(std::vector<int32_t>(list[1].dest, list[1].dest + 4), (std::vector<int32_t>{-4, 0, 4, 4}));
    EXPECT_EQ(std::vector<int32_t>(list[1].clip, list[1].clip + 4), (std::vector<int32_t>{0, 0, 4, 4}));
    EXPECT_EQ(list[1].srcSize[0], 8);
    EXPECT_EQ(list[1].colour, 0xFFFFFFFFu);
    EXPECT_EQ(list[2].variant, 2);
    // An ARGB image has no palette, which the command marks with bank -1; the indexed image above
    // carries bank 0.
    EXPECT_EQ(list[2].paletteBank, -1);
    EXPECT_EQ(list[2].colour, 0xFF00FF00u);
    EXPECT_EQ(std::vector<int32_t>(list[2].dest, list[2].dest + 4), (std::vector<int32_t>{1, 3, 6, 6}));
    // The fill is command 0 and does not reach the hook. The two refused images leave no gap in
    // the numbering either.
    EXPECT_EQ(hookIndexes, (std::vector<uint32_t>{1, 2}));
}

// A stretched image is an image command over its destination rectangle
// (the GPU maps the whole image onto it), clipped to the clip and the
// screen; what the software draws nothing of records nothing.
TEST_F(Draw2dTest, StretchedImagesRecordTheirRectangleAsAnImage) {
    DrawDispatch_SelectMode(1);
    DrawCommandTextureHook = noteHook;
    hookIndexes.clear();
    // The clip comes first and the destination second, both as bottom, right, top, left. The
    // destination is {-3, 1, 13, 9}, and the screen's left edge trims its clip to start at 0.
    Draw2dSlots.DrawImageStretched(100, 100, -100, -100, 9, 13, 1, -3, 1, asset_, screen_);  // 8 x 4 to 16 x 8
    // Destination {11, 0, 14, 20} meets a clip of rows 2 to 5, so the command's clip is {11, 2,
    // 14, 6}.
    Draw2dSlots.DrawImageStretched(6, 100, 2, -100, 20, 14, 0, 11, 0, asset_, screen_);       // 5 x 3 to 3 x 20
    // Top and bottom are both 4, so the destination has no rows.
    Draw2dSlots.DrawImageStretched(100, 100, -100, -100, 4, 4, 4, 0, 1, asset_, screen_);     // empty
    Draw2dSlots.DrawImageStretched(100, 100, -100, -100, 4, 4, 0, 0, 3, asset_, screen_);     // no such image
    Draw2dSlots.DrawImageStretched(100, 100, -100, -100, 4, 40, 0, 20, 1, asset_, screen_);   // off screen
    // The clip ends at 3 and the destination starts at 4, so they share no pixel although both lie
    // on the screen.
    Draw2dSlots.DrawImageStretched(3, 3, 0, 0, 9, 9, 4, 4, 1, asset_, screen_);               // outside the clip
    std::vector<DrawCommand> list = commands();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, 0);
    EXPECT_EQ(list[0].variant, 0);
    EXPECT_EQ(list[0].asset, asset_);
    EXPECT_EQ(list[0].image, 1u);
    EXPECT_EQ(list[0].paletteBank, 0);
    EXPECT_EQ(std::vector<int32_t>(list[0].dest, list[0].dest + 4), (std::vector<int32_t>{-3, 1, 13, 9}));
    EXPECT_EQ(std::vector<int32_t>(list[0].clip, list[0].clip + 4), (std::vector<int32_t>{0, 1, 13, 9}));
    EXPECT_EQ(std::vector<int32_t>(list[0].srcSize, list[0].srcSize + 2), (std::vector<int32_t>{8, 4}));
    EXPECT_EQ(list[0].colour, 0xFFFFFFFFu);
    // The stored pixels, not the frame: the origin plays no part.
    EXPECT_EQ(list[1].image, 0u);
    EXPECT_EQ(list[1].paletteBank, -1);
    EXPECT_EQ(std::vector<int32_t>(list[1].dest, list[1].dest + 4), (std::vector<int32_t>{11, 0, 14, 20}));
    EXPECT_EQ(std::vector<int32_t>(list[1].clip, list[1].clip + 4), (std::vector<int32_t>{11, 2, 14, 6}));
    EXPECT_EQ(std::vector<int32_t>(list[1].srcSize, list[1].srcSize + 2), (std::vector<int32_t>{5, 3}));
    EXPECT_EQ(hookIndexes, (std::vector<uint32_t>{0, 1}));
    ExpectImage(screen_, std::vector<uint32_t>(16 * 12, kFill));  // nothing drawn
    // Into another surface it draws in software while recording.
    RasterSurface* image = Surface(4, 4, 0);
    RasterSurface* reference = Surface(4, 4, 0);
    Draw2dSlots.DrawImageStretched(4, 4, 0, 0, 4, 4, 0, 0, 0, asset_, image);
    SoftwareRenderer_DrawImageStretched(4, 4, 0, 0, 4, 4, 0, 0, 0, asset_, reference);
    // Still the two commands from before: a draw into another surface adds nothing to the screen's
    // list.
    EXPECT_EQ(commands().size(), 2u);
    ExpectImage(image, Pixels(reference));
    // Without this check two untouched surfaces would also compare equal.
    EXPECT_NE(Pixels(image), std::vector<uint32_t>(16, 0u));
}

// The command list describes the screen alone, so a draw into any other surface has to take effect
// at once. The same two calls made directly on the software renderer give the reference pixels.
TEST_F(Draw2dTest, OffscreenTargetsDrawInSoftwareInRecordingMode) {
    DrawDispatch_SelectMode(1);
    RasterSurface* image = Surface(4, 4, 0);
    RasterSurface* reference = Surface(4, 4, 0);
    Draw2dSlots.FillRect(4, 4, 0, 0, 4, 4, 0, 0, 0xFF112233u, image);
    Draw2dSlots.DrawImage(4, 4, 0, 0, 0, 0, 1, asset_, image);
    SoftwareRenderer_FillRect(4, 4, 0, 0, 4, 4, 0, 0, 0xFF112233u, reference);
    SoftwareRenderer_DrawImage(4, 4, 0, 0, 0, 0, 1, asset_, reference);
    EXPECT_TRUE(commands().empty());
    ExpectImage(image, Pixels(reference));
    // The first pixel no longer holds the fill colour, which shows that the image was drawn over
    // it and that both slots took the software path.
    EXPECT_NE(Pixels(image)[0], 0xFF112233u);
}

// Arguments are height, width, top, left. The clip width is rounded down to an even number while
// the dest keeps the width asked for: 7 columns from x 2 give dest {2, 1, 9, 4} but clip {2, 1, 8,
// 4}. The command points straight at the pixels instead of naming an asset.
TEST_F(Draw2dTest, ScaledImagesRecordTheEvenClipWidth) {
    DrawDispatch_SelectMode(1);
    Draw2dSlots.DrawImageScaled(3, 7, 1, 2, 0, asset_, screen_);
    Draw2dSlots.DrawImageScaled(3, 7, 1, 2, 1, asset_, screen_);  // palette image
    // Rounded down to even, a width of 1 leaves no columns, so there is nothing to record.
    Draw2dSlots.DrawImageScaled(3, 1, 1, 2, 0, asset_, screen_);  // width 1
    // Twelve rows from row 1 would end at 13 on a screen of 12, and the whole call is dropped
    // instead of being clipped.
    Draw2dSlots.DrawImageScaled(12, 7, 1, 2, 0, asset_, screen_);  // past the buffer's end
    std::vector<DrawCommand> list = commands();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, 5);
    EXPECT_EQ(list[0].variant, 3);
    EXPECT_EQ(std::vector<int32_t>(list[0].dest, list[0].dest + 4), (std::vector<int32_t>{2, 1, 9, 4}));
    EXPECT_EQ(std::vector<int32_t>(list[0].clip, list[0].clip + 4), (std::vector<int32_t>{2, 1, 8, 4}));
    EXPECT_EQ(list[0].srcSize[0], 5);
    EXPECT_EQ(list[0].srcSize[1], 3);
    // Bytes in a source row: 5 pixels of 4 bytes.
    EXPECT_EQ(list[0].pitch, 20u);
    EXPECT_EQ(list[0].asset, nullptr);
    EXPECT_NE(list[0].pixels, nullptr);
}

TEST_F(Draw2dTest, AffineImagesCarryTheWalkAndTheRevision) {
    DrawDispatch_SelectMode(1);
    // The command takes its revision from this global, so it has to be set before the draw.
    // Presumably arbitrary, 41 only has to differ from the default.
    AffineImageRevision = 41;
    // Top -2, left 10, height 4 and width 8 give dest {10, -2, 18, 2}. It overhangs the top and
    // right edges, so the clip is {10, 0, 16, 2}. The six values after them are stored in the same
    // order.
    Draw2dSlots.DrawAffineImage(-2, 10, 4, 8, 1, 2, 3, 4, 5, 6, asset_, screen_);
    // A height of 0 records nothing.
    Draw2dSlots.DrawAffineImage(0, 0, 0, 8, 1, 2, 3, 4, 5, 6, asset_, screen_);
    std::vector<DrawCommand> list = commands();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, 4);
    EXPECT_EQ(list[0].paletteBank, -1);
    EXPECT_EQ(list[0].revision, 41u);
    EXPECT_EQ(std::vector<int32_t>(list[0].affine, list[0].affine + 6), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::vector<int32_t>(list[0].dest, list[0].dest + 4), (std::vector<int32_t>{10, -2, 18, 2}));
    EXPECT_EQ(std::vector<int32_t>(list[0].clip, list[0].clip + 4), (std::vector<int32_t>{10, 0, 16, 2}));
    AffineImageRevision = 0;
}

// Each call draws one column as a stack of runs, and each run with a length above zero becomes its
// own command. A column directly right of the last one with the same runs widens those commands
// instead of adding new ones, so two columns here still make two commands.
TEST_F(Draw2dTest, NeighbouringColumnRunsMerge) {
    DrawDispatch_SelectMode(1);
    // From row 1 the runs cover rows 1 to 2 and rows 3 to 5. The empty middle run takes up its
    // colour entry but makes no command, so the second command has the third colour.
    const int32_t lengths[] = {2, 0, 3};
    const uint32_t colours[] = {0x00112233u, 0x99999999u, 0x80445566u};
    Draw2dSlots.DrawColumnRuns(1, 10, 3, lengths, colours, screen_);
    Draw2dSlots.DrawColumnRuns(1, 11, 3, lengths, colours, screen_);
    std::vector<DrawCommand> list = commands();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::vector<int32_t>(list[0].dest, list[0].dest + 4), (std::vector<int32_t>{10, 1, 12, 3}));
    EXPECT_EQ(std::vector<int32_t>(list[1].clip, list[1].clip + 4), (std::vector<int32_t>{10, 3, 12, 6}));
    // The alpha of a run's colour is replaced by FF: both 0x00112233 and 0x80445566 come out
    // opaque.
    EXPECT_EQ(list[0].colour, 0xFF112233u);
    EXPECT_EQ(list[1].colour, 0xFF445566u);
    EXPECT_EQ(list[1].variant, 3);
    Draw2dSlots.DrawColumnRuns(1, 13, 3, lengths, colours, screen_);  // a gap: new commands
    EXPECT_EQ(commands().size(), 4u);
    const int32_t other[] = {1, 0, 4};
    // Column 14 does touch column 13, but the run lengths differ, so merging would give wrong
    // rectangles.
    Draw2dSlots.DrawColumnRuns(1, 14, 3, other, colours, screen_);  // another pattern
    EXPECT_EQ(commands().size(), 6u);
    // Column 15 touches column 14 and has the same runs, so without this call it would merge and
    // the count would stay at 6.
    DrawCommandList_EndRunMerge();
    Draw2dSlots.DrawColumnRuns(1, 15, 3, other, colours, screen_);
    EXPECT_EQ(commands().size(), 8u);

    // One negative length drops the whole column, including the valid run of 3 before it.
    const int32_t zeros[] = {0, 0}, negative[] = {3, -1};
    Draw2dSlots.DrawColumnRuns(1, 5, 2, zeros, colours, screen_);
    Draw2dSlots.DrawColumnRuns(1, 5, 2, negative, colours, screen_);
    // Row 0x20 plus this length is 0x80000010, beyond a signed 32-bit row number, so the run must
    // be refused and not wrap to a negative bottom edge.
    const int32_t huge[] = {0x7FFFFFF0};
    Draw2dSlots.DrawColumnRuns(0x20, 5, 1, huge, colours, screen_);
    EXPECT_EQ(commands().size(), 8u);
}

TEST_F(Draw2dTest, GreyScaleRecordsIntoPoolBuffersOrFallsBackToSoftware) {
    DrawDispatch_SelectMode(1);
    std::vector<uint8_t> work(32, 0), mask(32, 0);
    // Height 4, width 6, top 1 and left 1, then the two work areas and images A and B. With a mask
    // of 0 the result comes from image B, here the one filled with 200.
    Draw2dSlots.DrawGreyScaleScaled(4, 6, 1, 1, work.data(), mask.data(), 1, 2, asset_, screen_);
    std::vector<DrawCommand> list = commands();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, 5);
    EXPECT_EQ(std::vector<int32_t>(list[0].clip, list[0].clip + 4), (std::vector<int32_t>{1, 1, 7, 5}));
    // The buffer holds the unscaled 8 by 4 picture at 4 bytes a pixel; scaling to 6 by 4 is left
    // to whoever draws the command.
    EXPECT_EQ(list[0].pitch, 32u);
    const auto* grey = static_cast<const uint32_t*>(list[0].pixels);
    EXPECT_EQ(grey[0], 0xFF373737u);  // 255 - 200
    // The command points into this pool buffer, so the buffer has to stay in use for as long as
    // the command is in the list.
    EXPECT_EQ(GreyScaleBufferPool_Used(), 1u);
    ExpectImage(screen_, std::vector<uint32_t>(16 * 12, kFill));

    // A height of 1 draws in software even while recording.
    Draw2dSlots.DrawGreyScaleScaled(1, 2, 0, 0, work.data(), mask.data(), 1, 2, asset_, screen_);
    EXPECT_EQ(commands().size(), 1u);
    EXPECT_EQ(Pixels(screen_)[0], 0x00353535u);  // the filter's weights round 200 up a little
}

// imageA (2x1) smaller than imageB (4x2): the cross-fade mixes nothing, so
// no mode draws or records the caller's old work buffer.
TEST_F(Draw2dTest, GreyScaleOfASmallerImageADrawsAndRecordsNothing) {
    void* asset = Asset(LoadedGfx_Build({MakeBank({})}, {GfxImage_Indexed(2, 1, 0, Bytes(2, 30)),
                                                         GfxImage_Indexed(4, 2, 0, Bytes(8, 60))}));
    // The 90s mark the work buffer as old content: if a mode drew or recorded it anyway, the
    // screen or the list would change.
    std::vector<uint8_t> work(8, 90), mask(8, 128);
    struct Case {
        uint8_t mode;
        int32_t height;  // 1: the recording mode draws in software
    };
    // Height 1 is tried in both recording modes because it leaves the recording path for the
    // software one, which has to refuse the images as well.
    const Case cases[] = {{0, 2}, {1, 2}, {1, 1}, {2, 2}, {2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << ", height " << c.height);
        DrawDispatch_SelectMode(c.mode);
        Draw2dSlots.DrawGreyScaleScaled(c.height, 4, 1, 1, work.data(), mask.data(), 0, 1, asset, screen_);
        EXPECT_TRUE(commands().empty());
        EXPECT_EQ(GreyScaleBufferPool_Used(), 0u);
        ExpectImage(screen_, std::vector<uint32_t>(16 * 12, kFill));
        EXPECT_EQ(work, std::vector<uint8_t>(8, 90));
    }
}

TEST_F(Draw2dTest, SceneRectAndModeSelection) {
    // Nothing is recorded before a recording mode has been selected.
    DrawCommandList_RecordSceneRect(5, 5, 0, 0);
    EXPECT_TRUE(commands().empty());
    DrawDispatch_SelectMode(1);
    // The arguments are bottom, right, top, left, so the rectangle {2, -3, 5, 50} is cut to {2, 0,
    // 5, 12} on this screen.
    DrawCommandList_RecordSceneRect(50, 5, -3, 2);
    std::vector<DrawCommand> list = commands();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, 3);
    EXPECT_EQ(list[0].colour, 0u);
    EXPECT_EQ(std::vector<int32_t>(list[0].clip, list[0].clip + 4), (std::vector<int32_t>{2, 0, 5, 12}));
    // Selecting a mode empties the list, even when it is the mode already in force.
    DrawDispatch_SelectMode(1);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(DrawDispatch_GetMode(), 1);
}

TEST_F(Draw2dTest, ASteadyFrameAllocatesNothing) {
    DrawDispatch_SelectMode(1);
    std::vector<uint8_t> work(32, 0), mask(32, 0);
    auto frame = [&] {
        for (int i = 0; i < 20; ++i) Draw2dSlots.FillRect(3, 3, 0, 0, 3, 3, 0, 0, 0xFF000000u + i, screen_);
        Draw2dSlots.DrawGreyScaleScaled(4, 6, 1, 1, work.data(), mask.data(), 1, 2, asset_, screen_);
        Draw2dSlots.DrawGreyScaleScaled(4, 6, 1, 1, work.data(), mask.data(), 2, 1, asset_, screen_);
    };
    // The first frame may grow the list and the pool. The later frames have the same shape and
    // must manage with what it left behind.
    frame();
    uint32_t count = 0;
    DrawCommand* storage = DrawCommandList_Get(&count);
    // The twenty fills take positions 0 to 19, so 20 is the first grey-scale command.
    const void* firstGrey = storage[20].pixels;
    uint32_t poolSize = GreyScaleBufferPool_Size();
    for (int i = 0; i < 3; ++i) {
        // Clearing also hands the pool's buffers back. Otherwise each frame would take two more,
        // and the first grey-scale pointer would change.
        DrawCommandList_Clear();
        frame();
        EXPECT_EQ(DrawCommandList_Get(&count), storage);
        EXPECT_EQ(count, 22u);
        EXPECT_EQ(storage[20].pixels, firstGrey);
        EXPECT_EQ(GreyScaleBufferPool_Size(), poolSize);
    }
}

// Random calls of every slot: mode 2 draws what mode 0 draws and records
// what mode 1 records.
TEST_F(Draw2dTest, BothModeDrawsLikeSoftwareAndRecordsLikeRecording) {
    std::vector<uint8_t> work(32, 0), mask(32);
    // The mask values wrap past 255, so entry 29 is 5; the cross-fade gets weights from the whole
    // range.
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<uint8_t>(i * 9);
    auto run = [&](uint8_t mode) {
        DrawDispatch_SelectMode(mode);
        uint32_t* pixels = Ptr32_ToPointer<uint32_t>(screen_->pixels);
        std::fill(pixels, pixels + 16 * 12, kFill);
        // The fixed seed gives each run the same calls. No draw from the generator may depend on
        // the mode, or the runs would drift apart and could not be compared.
        std::mt19937 random(1234);
        auto value = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        for (int call = 0; call < 400; ++call) {
            int32_t a = value(-4, 20), b = value(-4, 16), c = value(-4, 20), d = value(-4, 16);
            auto colour = static_cast<uint32_t>(random());
            // Image 3 does not exist, so refused draws are part of the mix too.
            auto image = static_cast<uint32_t>(value(0, 3));
            switch (value(0, 8)) {
                case 0: Draw2dSlots.DrawImage(d + 8, c + 8, b, a, b, a, image, asset_, screen_); break;
                case 1: Draw2dSlots.DrawImageHalfRgb(16, 20, 0, 0, b, a, image, asset_, screen_); break;
                case 2: Draw2dSlots.DrawImageModulated(12, 16, b, a, d, c, colour, image, asset_, screen_); break;
                case 3: Draw2dSlots.DrawImageScaled(value(0, 5), value(0, 9), b, a, image, asset_, screen_); break;
                case 4: Draw2dSlots.FillRect(d, c, b, a, 12, 16, 0, value(-2, 3), colour, screen_); break;
                case 5:
                    Draw2dSlots.DrawAffineImage(b, a, value(0, 5), value(0, 5), value(-8000, 8000),
                                                value(-8000, 8000), value(-3000, 3000), value(-3000, 3000),
                                                value(-3000, 3000), value(-3000, 3000), asset_, screen_);
                    break;
                case 6: {
                    // The last length can be -1, which drops the whole column.
                    int32_t lengths[3] = {value(0, 4), value(0, 2), value(-1, 5)};
                    uint32_t colours[3] = {colour, colour ^ 0x00FF00FFu, 0x12345678u};
                    // Random columns seldom touch, so about half the calls use columns 5 to 7,
                    // where neighbours can come one after another and merge.
                    Draw2dSlots.DrawColumnRuns(b, value(0, 1) == 0 ? a : 5 + call % 3, 3, lengths, colours, screen_);
                    break;
                }
                case 7:
                    // The edges are drawn independently, so empty and reversed destinations occur
                    // as well as stretched ones.
                    Draw2dSlots.DrawImageStretched(12, 16, value(-2, 3), value(-2, 3), d, c, b, a, image, asset_,
                                                   screen_);
                    break;
                default:
                    // Height 1 draws in software even in mode 1. That run can therefore change the
                    // screen, and its pixels are not compared with anything.
                    Draw2dSlots.DrawGreyScaleScaled(value(1, 4), value(1, 6), b, a, work.data(), mask.data(),
                                                    value(1, 2), value(1, 2), asset_, screen_);
                    break;
            }
        }
        // Both results are copies, taken before the next run refills the screen and clears the
        // list.
        return std::make_pair(Pixels(screen_), commands());
    };
    auto software = run(0);
    auto recording = run(1);
    auto both = run(2);
    EXPECT_TRUE(software.second.empty());
    // Guards against a sequence so often refused that the comparison would mean little.
    EXPECT_GT(recording.second.size(), 100u);
    EXPECT_EQ(both.first, software.first);
    ASSERT_EQ(both.second.size(), recording.second.size());
    for (size_t i = 0; i < both.second.size(); ++i) {
        // The byte comparison includes pointers and any padding. Grey-scale commands therefore
        // match only if both runs get the same pool buffers in the same order, and each command's
        // unused bytes have to be set alike.
        EXPECT_EQ(memcmp(&both.second[i], &recording.second[i], sizeof(DrawCommand)), 0) << "command " << i;
    }
}

}  // namespace
