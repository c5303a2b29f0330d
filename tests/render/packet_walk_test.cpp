// The packet list walks: clamping, handler choice, the once-only messages,
// skipped images, locking, counting and the image walk.
#include <SDL3/SDL.h>

#include "core/settings.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "platform/display.h"
#include "platform/present.h"
#include "platform/window.h"
#include "render/standins.h"
#include "tests/render/raster_support.h"

namespace {

class PacketWalkTest : public RasterTest {};

// The rectangle reaches one pixel past the 640x480 frame on each side, so the walk must cut it
// back to 0,0-640,480 before it draws. The same rectangle goes in twice, because the message may
// come only the first time while the clamp has to work both times.
TEST_F(PacketWalkTest, AClipBeyondTheFrameIsClampedAndLoggedOnce) {
    LogCapture log;
    Frame(640, 480, 0);
    DepthEpoch = 0xFF000000u;
    RenderPacketList* list = List({Packet_MakePixels(0, -1000, -1000, 2000, -1000, -1000, 2000, 0xFF445566u)});
    // The bounds are passed as bottom, right, top, left, so 481, 641, -1, -1 reads as
    // -1,-1-641,481 in the message.
    SoftwareRenderer_DrawPacketsClipped(481, 641, -1, -1, list);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "SoftwareRenderer: clip rectangle -1,-1-641,481 clamped to the 640x480 framebuffer"}));
    EXPECT_EQ(PixelAt(0, 0), 0xFF445566u);
    EXPECT_EQ(PixelAt(639, 479), 0xFF445566u);
    ExpectGuardsUntouched();
    SoftwareRenderer_DrawPacketsClipped(481, 641, -1, -1, List({Packet_MakePixels(0, 0, 0, 9, 0, 0, 9, 0xFF000001u)}));
    EXPECT_EQ(log.Lines().size(), 1u);  // the second clamp is silent
    EXPECT_EQ(PixelAt(0, 0), 0xFF000001u);
    ExpectGuardsUntouched();
}

TEST_F(PacketWalkTest, EmptyAndInvertedRectanglesAndEmptyListsDrawNothing) {
    LogCapture log;
    Frame(8, 8, 0x77777777u);
    // The counter is a global that runs on from walk to walk, so it must be zeroed before a test
    // can expect an exact number.
    RasterPacketCount = 0;
    SoftwareRenderer_DrawPacketsClipped(8, 8, 0, 0, List({}));
    SoftwareRenderer_DrawPacketsToImage(8, 8, reinterpret_cast<uint8_t*>(&PixelAt(0, 0)), List({}));
    EXPECT_EQ(RasterPacketCount, 0u);
    EXPECT_TRUE(log.Lines().empty());
    // First the bottom (2) lies above the top (6), then the right edge (3) lies left of the left
    // edge (5). Every edge is still within the 8x8 frame, so the clamp has nothing to report and
    // the log must stay empty.
    SoftwareRenderer_DrawPacketsClipped(2, 8, 6, 0, List({Packet_MakePixels(0, 0, 0, 8, 0, 0, 8, 0xFF000000u)}));
    SoftwareRenderer_DrawPacketsClipped(8, 3, 0, 5, List({Packet_MakePixels(0, 0, 0, 8, 0, 0, 8, 0xFF000000u)}));
    for (uint32_t p : ScreenPixels()) ASSERT_EQ(p, 0x77777777u);
    EXPECT_EQ(RasterPacketCount, 2u);  // handed to a handler, which drew nothing
    EXPECT_TRUE(log.Lines().empty());
}

// The first bad packet, 0x3000, uses up the message for both walks: 0x5000 in the same walk and
// 0x7000 and 0x23000 in the image walk are skipped silently.
TEST_F(PacketWalkTest, RowsWithoutAHandlerAreReportedOnceAcrossBothWalks) {
    LogCapture log;
    Frame(8, 8, 0);
    RasterPacketCount = 0;
    // Preparation sets 0x8000 on a packet whose three colours are equal, which would move it to
    // another handler row. The second colour keeps the rows under test at 3, 5, 7 and 35, as flags
    // >> 12 gives them.
    auto packet = [](uint32_t flags) {
        RenderPacket p = Packet_MakePixels(flags, 0, 0, 8, 0, 0, 8, 0xFF102030u);
        p.vertex[1].colour = 0xFF405060u;  // not flat: the flags stay as given
        return p;
    };
    SoftwareRenderer_DrawPacketsClipped(8, 8, 0, 0, List({packet(0x3000), packet(0x5000), packet(0)}));
    std::vector<uint32_t> image(64, 0);
    SoftwareRenderer_DrawPacketsToImage(8, 8, reinterpret_cast<uint8_t*>(image.data()),
                                        List({packet(0x7000), packet(0x23000)}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "SoftwareRenderer: skipped packets with render flags 0x00003000 (no raster handler)"}));
    // Only the packet with flags 0 found a handler; a skipped packet does not raise the count.
    EXPECT_EQ(RasterPacketCount, 1u);
    EXPECT_EQ(image[0], 0u);

    // Bit 17 forces the blend for variants 0, 1, 4 and 6; variant 2 keeps its own.
    for (const auto* table : {&RasterScreenHandlers, &RasterImageHandlers}) {
        // A row number is the flags shifted right by 12, cut to six bits: the low three bits are
        // the variant, the next two the kind (bit 15 flat, bit 16 textured), and 32 stands for bit
        // 17. So row 41, flat variant 1 with bit 17, must hold the same handler as row 9.
        for (uint32_t kind = 0; kind < 4; ++kind) {
            uint32_t base = kind * 8;
            EXPECT_EQ((*table)[32 + base + 0], (*table)[base + 1]);
            EXPECT_EQ((*table)[32 + base + 1], (*table)[base + 1]);
            EXPECT_EQ((*table)[32 + base + 2], (*table)[base + 2]);
            EXPECT_EQ((*table)[32 + base + 4], (*table)[base + 1]);
            EXPECT_EQ((*table)[32 + base + 6], (*table)[base + 1]);
            // Without bit 17 variant 6 shares the handler of variant 4; with it, both fall to the
            // blend of variant 1.
            EXPECT_EQ((*table)[base + 6], (*table)[base + 4]);
            for (uint32_t v : {3u, 5u, 7u}) {
                EXPECT_EQ((*table)[base + v], nullptr);
                EXPECT_EQ((*table)[32 + base + v], nullptr);
            }
        }
    }
    EXPECT_EQ(RasterScreenHandlers[0], RasterHandler_ScreenShaded);
    EXPECT_EQ(RasterScreenHandlers[9], RasterHandler_ScreenFlatBlend);
    EXPECT_EQ(RasterImageHandlers[2], RasterHandler_ImageShadedNoDepth);
    EXPECT_EQ(RasterImageHandlers[12], RasterHandler_ImageFlatAlphaDepth);
}

TEST_F(PacketWalkTest, TheImageWalkSkipsImages99And113) {
    std::vector<GfxImageSpec> images;
    // The last index must be 113, hence 114 images. Each is a single texel with its own index in
    // the low bits, so a drawn pixel tells which image it came from.
    for (uint32_t i = 0; i < 114; ++i) images.push_back(GfxImage_Argb(1, 1, {0xFF000000u | i}));
    const PacketTextureSet& set = Textures({}, images);
    DepthEpoch = 0xFFFFFFFFu;
    Frame(4, 4, 0);
    RasterPacketCount = 0;
    std::vector<uint32_t> image(16, 0);
    auto textured = [&](uint32_t index) {
        RenderPacket p = Packet_MakePixels(0x10000, 0, 0, 4, 0, 0, 4, 0xFFFFFFFFu);
        p.textureEntry = set.Entry(index);
        return p;
    };
    SoftwareRenderer_DrawPacketsToImage(4, 4, reinterpret_cast<uint8_t*>(image.data()),
                                        List({textured(98), textured(99), textured(113)}));
    EXPECT_EQ(RasterPacketCount, 1u);
    EXPECT_EQ(image[0], 0xFF000062u);  // image 98's texel, flat white
    // The screen walk draws them all.
    SoftwareRenderer_DrawPacketsClipped(4, 4, 0, 0, List({textured(99), textured(113)}));
    EXPECT_EQ(RasterPacketCount, 3u);
    // Both packets cover this pixel at the same depth, and the later one shows: 0x71 is 113.
    EXPECT_EQ(PixelAt(0, 0), 0xFF000071u);
}

TEST_F(PacketWalkTest, AnUnlockableSurfaceLeavesTheListUndrawnAndUnprepared) {
    // Lambdas without captures can reach these locals only because they are static. Statics keep
    // their values between runs of the test, so they are set again before use.
    static int unlocks;
    static uint32_t lockAnswer;
    unlocks = 0;
    GraphicsAssetSlots.LockSurface = [] { return lockAnswer; };
    GraphicsAssetSlots.UnlockSurface = [] { ++unlocks; };
    Frame(8, 8, 0);
    DepthEpoch = 0xFE000000u;
    RasterPacketCount = 0;
    RenderPacket original = Packet_MakePixels(0, 7, 7, 0, 0, 7, 0, 0xFF203040u);
    // Pushes the vertex off the pixel grid by a fraction (coordinates have 12 fractional bits), so
    // that snapping leaves a visible trace.
    original.vertex[0].screenX += 0x123;
    RenderPacketList* list = List({original});
    lockAnswer = 1;
    // Any lock answer but 0 means failure. The walk must then return before it touches the packet,
    // which the byte comparison checks, and must not unlock what it never locked.
    SoftwareRenderer_DrawPacketList(8, 8, 0, 0, list);
    EXPECT_EQ(memcmp(PacketList_Packet(list, 0), &original, sizeof original), 0);
    EXPECT_EQ(unlocks, 0);
    EXPECT_EQ(RasterPacketCount, 0u);
    EXPECT_EQ(PixelAt(6, 1), 0u);

    lockAnswer = 0;
    list = List({original});
    SoftwareRenderer_DrawPacketList(8, 8, 0, 0, list);
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(RasterPacketCount, 1u);
    EXPECT_EQ(PixelAt(6, 1), 0xFF203040u);
    // Drawn once, prepared once: sorted, snapped, the epoch added.
    RenderPacket* prepared = PacketList_Packet(list, 0);
    // Vertices are sorted from top to bottom, so the original vertex 0 at (7, 7) ends up last, its
    // x of 0x7123 snapped to 0x7000.
    EXPECT_EQ(prepared->vertex[0].screenY, 0);
    EXPECT_EQ(prepared->vertex[2].screenX, 0x7000);
    EXPECT_EQ(prepared->vertex[0].depth, 0xFE000100u);
    // The flags went in as 0; the three equal colours brought in the flat bit.
    EXPECT_EQ(prepared->renderFlags, 0x8000u);
    // A second walk over the same list prepares it again: the depth, now past
    // the band, is clamped and gets the epoch once more.
    list->cursor = Ptr32_FromPointer(&list->cells[0]);
    SoftwareRenderer_DrawPacketsClipped(8, 8, 0, 0, list);
    // 0xFE000100 is above the band's top of 0x00FFFFFF, so it is clamped to that, and adding
    // 0xFE000000 gives 0xFEFFFFFF.
    EXPECT_EQ(prepared->vertex[0].depth, 0xFEFFFFFFu);
}

TEST_F(PacketWalkTest, TheImageWalkDrawsIntoAPrivateBufferAtEpochFFFFFFFF) {
    // As the offscreen model rendering installs them: a buffer of 0xFF and epoch 0xFFFFFFFF.
    std::vector<uint32_t> depth(6 * 5, 0xFFFFFFFFu), image(6 * 5, 0x01010101u);
    DepthBuffer = depth.data();
    DepthBufferEntries = depth.size();
    DepthEpoch = 0xFFFFFFFFu;
    RasterPacketCount = 0;
    // Adding an epoch of 0xFFFFFFFF wraps round and takes one off each depth: 0x40, 0x10 and 0x50
    // become 0x3F, 0x0F and 0x4F. The smaller depth is nearer, so the third packet, on the same
    // triangle as the first, fails against 0x3F.
    RenderPacket opaque = Packet_MakePixels(0, 0, 0, 6, 0, 0, 5, 0xFF112233u, 0x40);
    RenderPacket blended = Packet_MakePixels(0x1000, 0, 4, 6, 4, 6, 0, 0x80445566u, 0x10);
    RenderPacket hidden = Packet_MakePixels(0, 0, 0, 6, 0, 0, 5, 0xFF778899u, 0x50);
    SoftwareRenderer_DrawPacketsToImage(5, 6, reinterpret_cast<uint8_t*>(image.data()), List({opaque, blended, hidden}));
    EXPECT_EQ(RasterPacketCount, 3u);
    EXPECT_EQ(image[0], 0xFF112233u);
    EXPECT_EQ(depth[0], 0x3Fu);  // depth + 0xFFFFFFFF
    // The alpha-blended packet overwrites with its colour and alpha, writing no depth.
    EXPECT_EQ(image[3 * 6 + 5], 0x80445566u);
    EXPECT_EQ(depth[3 * 6 + 5], 0xFFFFFFFFu);
    // The blended triangle ends at y = 4, and the bottom edge is exclusive, so row 4 keeps its
    // fill.
    EXPECT_EQ(image[4 * 6 + 5], 0x01010101u);
    // Rows past the buffer are not drawn: a buffer of 2 rows for an image of 5.
    std::vector<uint32_t> small(6 * 2, 0xFFFFFFFFu), tall(6 * 5, 0);
    DepthBuffer = small.data();
    DepthBufferEntries = small.size();
    SoftwareRenderer_DrawPacketsToImage(5, 6, reinterpret_cast<uint8_t*>(tall.data()),
                                        List({Packet_MakePixels(0, 0, 0, 12, 0, 0, 12, 0xFF000001u)}));
    // The triangle covers the whole 6x5 image, so only the 12 depth entries, two rows of 6, can
    // stop the drawing. Row 1 is the last one painted.
    EXPECT_EQ(tall[6 + 5], 0xFF000001u);
    EXPECT_EQ(tall[2 * 6], 0u);
    DepthBuffer = nullptr;
    DepthBufferEntries = 0;
    SoftwareRenderer_DrawPacketsToImage(5, 6, reinterpret_cast<uint8_t*>(tall.data()),
                                        List({Packet_MakePixels(0, 0, 0, 12, 0, 0, 12, 0xFF000002u)}));
    EXPECT_EQ(tall[0], 0xFF000001u);  // no buffer: nothing drawn
}

// The real slots on SDL's offscreen driver: BeginScene, DrawPackets and
// EndScene draw a frame that the capture reads back as the reference.
TEST_F(PacketWalkTest, ASceneThroughTheRealSlotsMatchesTheReference) {
    // The hint has to be in place before the window starts SDL's video; the override priority
    // beats a driver named in the environment.
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "offscreen", SDL_HINT_OVERRIDE);
    setenv("OPEN_QORVANE_GPU", "software", 1);
    if (Settings_Block() == nullptr) Settings_Load();
    FixedMath_BuildSineTable();
    Display_ResetForTests();
    StartupHookTable savedStartup = StartupHooks;
    StartupHooks.GraphicsDriver_AllocateTables = GraphicsDriver_AllocateTables;
    StartupHooks.GraphicsDriver_SetScreenSurface = GraphicsDriver_SetScreenSurface;
    Render_InstallDefaultSlots();
    GraphicsAssetSlots.LockSurface = GraphicsSurface_LockDefault;
    GraphicsAssetSlots.UnlockSurface = GraphicsSurface_UnlockDefault;
    ASSERT_TRUE(SdlWindow_Start("raster scene test")) << SDL_GetError();
    ASSERT_EQ(Renderers_Select(), 0u);
    uint32_t error = 0;
    // SetMode takes the height before the width and answers 1 on success, whereas the calls around
    // it answer 0.
    ASSERT_EQ(GraphicsDriverSlots.SetMode(0, 32, 480, 640, &error), 1u) << error;
    ASSERT_EQ(SoftwareRenderer_InstallDepthBuffer(), 0u);
    uint32_t* firstBuffer = DepthBuffer;
    // A mode change has to replace the depth buffer with one of the new size and start the epoch
    // again at 0.
    ASSERT_EQ(GraphicsDriverSlots.SetMode(0, 32, 240, 320, &error), 1u) << error;
    EXPECT_NE(DepthBuffer, firstBuffer);
    EXPECT_EQ(DepthBufferEntries, 320u * 240u);
    EXPECT_EQ(DepthEpoch, 0u);

    const PacketTextureSet& set = Textures({}, {GfxImage_Argb(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF})});
    PacketVertexSpec a{20 << 12, 10 << 12, 0x300, 0, 0, 0xFFFF0000}, b{60 << 12, 30 << 12, 0x100, 0x200000, 0, 0xFF00FF00},
        c{10 << 12, 50 << 12, 0x200, 0, 0x200000, 0x800000FF};
    // One packet each for handler rows 0, 16, 1 and 2: shaded, textured, blended and without
    // depth. They overlap, so their order counts.
    std::vector<RenderPacket> packets = {
        Packet_Make(0, a, b, c),
        Packet_Make(0x10000, {5 << 12, 5 << 12, 0x80, 0, 0, 0xFFFFFFFF}, {40 << 12, 8 << 12, 0x80, 0x300000, 0, 0xFFFFFFFF},
                    {12 << 12, 44 << 12, 0x80, 0, 0x300000, 0xFFFFFFFF}, set.Entry(0)),
        Packet_Make(0x1000, {30 << 12, 0, 0x10, 0, 0, 0x80FFFF00}, {63 << 12, 20 << 12, 0x10, 0, 0, 0x40FFFF00},
                    {25 << 12, 60 << 12, 0x10, 0, 0, 0xC0FFFF00}),
        Packet_Make(0x2000, {0, 40 << 12, 0x5, 0, 0, 0xFF202020}, {64 << 12, 42 << 12, 0x5, 0, 0, 0xFF404040},
                    {20 << 12, 64 << 12, 0x5, 0, 0, 0xFF808080}),
    };
    // The reference frame: the scene rectangle (64 x 64 at (0, 0)) black, depths cleared.
    std::vector<uint32_t> expected(64 * 64, 0xFF000000u), depths(64 * 64, 0xFFFFFFFFu);
    GraphicsDriverSlots.BeginScene(64, 64, 0, 0);
    // From 0 the epoch steps down one band of 0x01000000 and wraps to 0xFF000000. A depth of 0x300
    // is then stored as 0xFF000300, below the cleared 0xFFFFFFFF.
    EXPECT_EQ(DepthEpoch, 0xFF000000u);
    GraphicsDriverSlots.DrawPackets(64, 64, 0, 0, List(packets));
    GraphicsDriverSlots.EndScene();

    rasterref::Frame frame{reinterpret_cast<uint8_t*>(expected.data()), 64 * 4, depths.data(), 64 * 4};
    for (const RenderPacket& original : packets) {
        RenderPacket p = rasterref::Prepare(original, 0xFF000000u);
        // The row must come from the prepared flags, since preparation may have added the flat
        // bit: a plain packet then moves from row 0 to row 8.
        rasterref::Draw(p, rasterref::TableCell(0, (p.renderFlags >> 12) & 63), 64, 64, 0, 0, frame);
    }
    void* capture = Display_Capture(64, 64, 0, 0);
    ASSERT_NE(capture, nullptr);
    GfxImageEntry row = GfxAsset_Row(capture, 0);
    ASSERT_EQ(row.pixelWidth, 64);
    std::vector<uint32_t> actual(64 * 64);
    memcpy(actual.data(), static_cast<uint8_t*>(capture) + row.pixelOffset, actual.size() * 4);
    // Only the colours are compared; the alpha byte is dropped on both sides.
    for (uint32_t& p : actual) p &= 0xFFFFFF;
    for (uint32_t& p : expected) p &= 0xFFFFFF;
    ExpectSameFrame(actual, expected, 64, "captured pixels");
    for (uint32_t y = 0; y < 64; ++y) {
        // The real buffer has the screen's 320 entries to a row, the reference 64: pixel (3, 2) is
        // entry 643 in one and 131 in the other.
        for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(DepthBuffer[y * 320 + x], depths[y * 64 + x]) << x << "," << y;
    }
    ArenaHooks.Free(capture);

    ArenaHooks.Free(DepthBuffer);
    SoftwareRenderer_ResetDepthBufferLink();
    Display_Shutdown();
    SdlWindow_Quit();
    // Hint, environment variable and startup hooks belong to the whole process and would carry
    // over into later tests.
    SDL_ResetHints();
    unsetenv("OPEN_QORVANE_GPU");
    StartupHooks = savedStartup;
}

}  // namespace
