// The depth buffer: install, the set-mode link, the epoch sequence and the
// scene clear.
#include "tests/render/raster_support.h"

namespace {

class DepthBufferTest : public RasterTest {
protected:
    void TearDown() override {
        for (uint32_t* buffer : taken_) MemoryArena_Free(buffer);
        SoftwareRenderer_ResetDepthBufferLink();
        RasterTest::TearDown();
    }
    // Installs a buffer for a screen of width x height over a fake inner link.
    void Install(uint32_t width, uint32_t height) {
        ScreenWidth = width;
        ScreenHeight = height;
        GraphicsDriverSlots.SetMode = fakeInner;
        ASSERT_EQ(SoftwareRenderer_InstallDepthBuffer(), 0u);
        taken_.push_back(DepthBuffer);
    }
    void Keep(uint32_t* buffer) { taken_.push_back(buffer); }

    // The inner links: set the screen size and answer innerResult.
    static uint32_t fakeInner(uint32_t, uint32_t, uint32_t height, uint32_t width, uint32_t* error) {
        ++innerCalls;
        if ((innerResult & 0xFF) != 0) {
            ScreenWidth = width;
            ScreenHeight = height;
        } else {
            *error = 77;
        }
        return innerResult;
    }
    static inline uint32_t innerResult = 1;
    static inline int innerCalls = 0;
    std::vector<uint32_t*> taken_;
};

TEST_F(DepthBufferTest, EpochsRunFromFF000000DownAndClearEvery255Scenes) {
    Install(4, 3);
    EXPECT_EQ(GraphicsDriverSlots.SetMode, SoftwareRenderer_SetModeWithDepthBuffer);
    EXPECT_EQ(DepthEpoch, 0u);
    EXPECT_EQ(DepthPitch, 16u);
    EXPECT_EQ(DepthBufferEntries, 12u);
    for (int i = 0; i < 12; ++i) DepthBuffer[i] = 0x12345678u;

    SoftwareRenderer_AdvanceDepthEpoch();  // the first scene clears the new buffer
    EXPECT_EQ(DepthEpoch, 0xFF000000u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(DepthBuffer[i], 0xFFFFFFFFu);
    DepthBuffer[5] = 7;
    for (uint32_t scene = 2; scene <= 255; ++scene) {
        SoftwareRenderer_AdvanceDepthEpoch();
        ASSERT_EQ(DepthEpoch, 0xFF000000u - (scene - 1) * 0x1000000u);
    }
    EXPECT_EQ(DepthEpoch, 0x01000000u);
    EXPECT_EQ(DepthBuffer[5], 7u);  // 255 scenes share one clear
    SoftwareRenderer_AdvanceDepthEpoch();
    EXPECT_EQ(DepthEpoch, 0xFF000000u);
    EXPECT_EQ(DepthBuffer[5], 0xFFFFFFFFu);
}

TEST_F(DepthBufferTest, AZeroPixelBufferAdvancesWithoutTouchingMemory) {
    uint32_t words[4] = {1, 2, 3, 4};
    DepthBuffer = words;
    DepthBufferEntries = 0;
    DepthEpoch = 0;
    SoftwareRenderer_AdvanceDepthEpoch();
    EXPECT_EQ(DepthEpoch, 0xFF000000u);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[3], 4u);
    DepthBuffer = nullptr;  // no buffer at all: nothing cleared either
    DepthEpoch = 0x01000000u;
    SoftwareRenderer_AdvanceDepthEpoch();
    EXPECT_EQ(DepthEpoch, 0xFF000000u);
}

TEST_F(DepthBufferTest, SetModeLinkFollowsTheInnerLinks) {
    Install(4, 3);
    uint32_t* first = DepthBuffer;
    SoftwareRenderer_AdvanceDepthEpoch();

    // A failing inner link (low byte 0) changes nothing.
    innerResult = 0x100;
    innerCalls = 0;
    uint32_t error = 0;
    EXPECT_EQ(GraphicsDriverSlots.SetMode(0, 32, 6, 8, &error), 0u);
    EXPECT_EQ(innerCalls, 1);
    EXPECT_EQ(DepthBuffer, first);
    EXPECT_EQ(DepthEpoch, 0xFF000000u);
    EXPECT_EQ(DepthPitch, 16u);

    // Success: a buffer of the new size, epoch 0, the inner result unchanged.
    innerResult = 0x201;
    error = 0;
    EXPECT_EQ(GraphicsDriverSlots.SetMode(3, 32, 6, 8, &error), 0x201u);
    taken_.clear();  // the link returned the first buffer to the arena
    Keep(DepthBuffer);
    EXPECT_NE(DepthBuffer, first);
    EXPECT_EQ(DepthPitch, 32u);
    EXPECT_EQ(DepthBufferEntries, 48u);
    EXPECT_EQ(DepthEpoch, 0u);
    EXPECT_EQ(error, 0u);
    innerResult = 1;
}

ArenaHookTable savedHooks;
uint32_t failingAlloc(uint32_t, void**) { return 18; }

TEST_F(DepthBufferTest, AFailedAllocationKeepsTheOldBufferAndLaterDrawsStayInsideIt) {
    LogCapture log;
    Frame(4, 3, 0, 0xFFFFFFFFu);
    uint32_t* oldBuffer = DepthBuffer;
    GraphicsDriverSlots.SetMode = fakeInner;
    SoftwareRenderer_InstallDepthBuffer();
    taken_.push_back(DepthBuffer);
    // Back to the guarded 4 x 3 buffer, as if installed for it.
    DepthBuffer = oldBuffer;
    DepthBufferEntries = 12;
    DepthPitch = 16;
    DepthEpoch = 0xFF000000u;

    savedHooks = ArenaHooks;
    ArenaHooks.Alloc = failingAlloc;
    innerResult = 1;
    uint32_t error = 0;
    EXPECT_EQ(GraphicsDriverSlots.SetMode(0, 32, 6, 8, &error), 0u);
    ArenaHooks = savedHooks;
    EXPECT_EQ(error, 18u);
    EXPECT_TRUE(log.Has("SoftwareRenderer: depth buffer allocation failed (error 18), keeping the old one"));
    EXPECT_EQ(DepthBuffer, oldBuffer);
    EXPECT_EQ(DepthPitch, 16u);
    EXPECT_EQ(DepthBufferEntries, 12u);

    // The screen grew to 8 x 6 (pixels in a block of that size); a draw over
    // all of it writes only the 4 x 3 pixels the depth buffer covers.
    std::vector<uint32_t> screen(8 * 6, 0x11111111u);
    ScreenSurface = {8, 6, 4, Ptr32_FromPointer(Block(8 * 6 * 4))};
    memcpy(Ptr32_ToPointer<void>(ScreenSurface.pixels), screen.data(), screen.size() * 4);
    ScreenPitch = 32;
    RenderPacketList* list = List({Packet_MakePixels(0, -20, -20, 40, -20, -20, 40, 0xFF00FF00u)});
    SoftwareRenderer_DrawPacketsClipped(6, 8, 0, 0, list);
    auto* pixels = Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(pixels[y * 8 + x], x < 4 && y < 3 ? 0xFF00FF00u : 0x11111111u) << x << "," << y;
        }
    }
    ScreenWidth = 4;
    ScreenHeight = 3;
    ExpectGuardsUntouched();
}

TEST_F(DepthBufferTest, SizesBeyond32BitsAreError18) {
    GraphicsDriverSlots.SetMode = fakeInner;
    ScreenWidth = 0x10000;
    ScreenHeight = 0x10000;
    DepthBuffer = nullptr;
    EXPECT_EQ(SoftwareRenderer_InstallDepthBuffer(), 18u);
    EXPECT_EQ(DepthBuffer, nullptr);
    LogCapture log;
    uint32_t error = 0;
    innerResult = 1;
    EXPECT_EQ(GraphicsDriverSlots.SetMode(0, 32, 0x10000, 0x10000, &error), 0u);
    EXPECT_EQ(error, 18u);
    EXPECT_TRUE(log.Has("SoftwareRenderer: depth buffer allocation failed (error 18), keeping the old one"));
}

TEST_F(DepthBufferTest, ALaterSceneCoversOlderPixelsAndEqualDepthsDraw) {
    Frame(6, 6, 0xFF000000u, 0xFFFFFFFFu);
    DepthEpoch = 0xFE000000u;
    // An older scene's nearest possible pixels.
    for (int i = 0; i < 36; ++i) DepthBuffer[i] = 0xFE000000u;
    SoftwareRenderer_AdvanceDepthEpoch();
    ASSERT_EQ(DepthEpoch, 0xFD000000u);
    // The farthest depth of the new scene (clamped from beyond the band) still covers it.
    RenderPacketList* list = List({Packet_MakePixels(0, 0, 0, 6, 0, 0, 6, 0xFF112233u, 0x7FFFFFFFu)});
    SoftwareRenderer_DrawPacketsClipped(6, 6, 0, 0, list);
    EXPECT_EQ(PixelAt(0, 0), 0xFF112233u);
    EXPECT_EQ(DepthAt(0, 0), 0xFDFFFFFFu);
    EXPECT_EQ(DepthAt(4, 0), 0xFDFFFFFFu);
    EXPECT_EQ(PixelAt(5, 5), 0xFF000000u);  // outside the triangle

    // The same scene: a nearer pixel is not covered; an equal depth is.
    list = List({Packet_MakePixels(0, 0, 0, 6, 0, 0, 6, 0xFF445566u, 0x1000),
                 Packet_MakePixels(0, 0, 0, 6, 0, 0, 6, 0xFF778899u, 0x2000),
                 Packet_MakePixels(0, 0, 0, 6, 0, 0, 6, 0xFFAABBCCu, 0x1000)});
    SoftwareRenderer_DrawPacketsClipped(6, 6, 0, 0, list);
    EXPECT_EQ(PixelAt(0, 0), 0xFFAABBCCu);
    EXPECT_EQ(DepthAt(0, 0), 0xFD001000u);
    ExpectGuardsUntouched();
}

// The scene clear: the fill through the slot inside lock and unlock; the
// epoch advances whether or not the lock succeeded.
struct ClearCalls {
    std::vector<std::string> calls;
} clearCalls;
uint32_t lockAnswer = 0;

TEST_F(DepthBufferTest, ClearFillsThroughTheSlotInsideTheLockAndAlwaysAdvances) {
    GraphicsAssetSlots.LockSurface = [] {
        clearCalls.calls.push_back("lock");
        return lockAnswer;
    };
    GraphicsAssetSlots.UnlockSurface = [] { clearCalls.calls.push_back("unlock"); };
    Draw2dSlots.FillRect = [](int32_t b, int32_t r, int32_t t, int32_t l, int32_t cb, int32_t cr, int32_t ct,
                              int32_t cl, uint32_t colour, RasterSurface* target) {
        std::ostringstream s;
        s << "fill " << b << "," << r << "," << t << "," << l << " clip " << cb << "," << cr << "," << ct << ","
          << cl << " " << std::hex << colour << (target == &ScreenSurface ? " screen" : " other");
        clearCalls.calls.push_back(s.str());
    };
    uint32_t words[2] = {};
    DepthBuffer = words;
    DepthBufferEntries = 2;
    DepthEpoch = 0xFF000000u;
    clearCalls.calls.clear();
    lockAnswer = 0;
    SoftwareRenderer_Clear(480, 640, 10, 20);
    EXPECT_EQ(clearCalls.calls,
              (std::vector<std::string>{"lock", "fill 480,640,10,20 clip 480,640,10,20 ff000000 screen", "unlock"}));
    EXPECT_EQ(DepthEpoch, 0xFE000000u);
    clearCalls.calls.clear();
    lockAnswer = 1;
    SoftwareRenderer_Clear(480, 640, 10, 20);
    EXPECT_EQ(clearCalls.calls, (std::vector<std::string>{"lock"}));
    EXPECT_EQ(DepthEpoch, 0xFD000000u);
    DepthBuffer = nullptr;
}

TEST_F(DepthBufferTest, ClearInSoftwareModeFillsOpaqueBlack) {
    Frame(5, 4, 0x12345678u, 0xFFFFFFFFu, 0);  // the 2D fill takes rows as width x 4 bytes
    Draw2dSlots.FillRect = SoftwareRenderer_FillRect;
    DepthEpoch = 0;
    SoftwareRenderer_Clear(3, 4, 1, 1);
    EXPECT_EQ(PixelAt(1, 1), 0xFF000000u);
    EXPECT_EQ(PixelAt(3, 2), 0xFF000000u);
    EXPECT_EQ(PixelAt(0, 1), 0x12345678u);
    EXPECT_EQ(PixelAt(4, 1), 0x12345678u);
    EXPECT_EQ(PixelAt(1, 3), 0x12345678u);
    EXPECT_EQ(DepthEpoch, 0xFF000000u);
    EXPECT_EQ(DepthAt(4, 3), 0xFFFFFFFFu);
    ExpectGuardsUntouched();
}

}  // namespace
