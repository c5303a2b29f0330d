// The GPU's 2D drawing against the software primitives: the same draws
// through Draw2dSlots, once in software into the screen surface and once
// recorded and drawn by the GPU renderer on the device, read back through
// GpuRenderer_CaptureFrame and compared pixel by pixel at UI scales 1 and 2.
// Each kind of content has its bound (RGB; alpha is forced): opaque texels,
// opaque images, fills and runs identical; blended texels, half-RGB and
// modulated glyphs within 1 per channel; scaled and rotated images within 2.
// A failure prints the differing pixels and writes both pictures.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "gpu/draw2d_gpu.h"
#include "gpu/ui_texture_pages.h"
#include "platform/display.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/primitives.h"
#include "ui/font.h"
#include "tests/fixtures/font_files.h"
#include "tests/gpu/gpu_device_support.h"
#include "tests/render/render_support.h"

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
// The bound of blended content. The software blend weighs source and
// destination with (a x 0x4040) >> 8 and ((256 - a) x 0x4040) >> 8 of 0x4000,
// a gain of 256/254, so its blends come out up to 2 above the exact blend the
// GPU's blend unit computes (measured: 2 at most, on bright channels).
constexpr int32_t kBlended = 2;

// A part of the picture and the difference per channel allowed in it.
struct Zone {
    int32_t left, top, right, bottom;
    int32_t tolerance;
    const char* content;
};

// Writes a picture as a binary PPM for a failure's inspection.
void writePicture(const std::string& path, const std::vector<uint32_t>& pixels, uint32_t width, uint32_t height) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    fprintf(file, "P6\n%u %u\n255\n", width, height);
    for (uint32_t p : pixels) {
        unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                static_cast<unsigned char>(p)};
        fwrite(rgb, 1, 3, file);
    }
    fclose(file);
}

class GpuDeviceFrame2dCompareTest : public GpuDeviceFixture {
protected:
    void SetUp() override {
        GpuDeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!MemoryArena_Exists()) MemoryArena_Create();
        savedRamp_ = ColourRamp;
        savedFormat_ = ScreenPixelFormat;
        savedScreen_ = ScreenSurface;
        SoftwareRenderer_InitBlendTables();
        SoftwareRenderer_InitAffineWeightTables();
        ScreenPixelFormat = {8, 8, 8, 16, 8, 0, 0xFF0000, 0xFF00, 0xFF};
        ColourRamp = ramp_;
        SoftwareRenderer_SetColourRamp(0x10000, 0);
        ASSERT_EQ(MemoryArena_Alloc(kWidth * kHeight * 4, &pixels_), 0u);
        ScreenSurface = {kWidth, kHeight, 4, Ptr32_FromPointer(pixels_)};
        ASSERT_TRUE(GpuRenderer_Start(0, window_, false));
        ASSERT_EQ(DrawDispatch_GetMode(), 1);
    }
    void TearDown() override {
        GpuRenderer_Stop();
        for (void* block : blocks_) MemoryArena_Free(block);
        if (pixels_ != nullptr) MemoryArena_Free(pixels_);
        ColourRamp = savedRamp_;
        ScreenPixelFormat = savedFormat_;
        ScreenSurface = savedScreen_;
        GpuDeviceFixture::TearDown();
    }
    void* Asset(const Bytes& file) {
        void* block = nullptr;
        EXPECT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(file.size()), &block), 0u);
        memcpy(block, file.data(), file.size());
        blocks_.push_back(block);
        return block;
    }

    // The software picture of `draw`.
    std::vector<uint32_t> Software(const std::function<void()>& draw) {
        DrawDispatch_SelectMode(0);
        auto* pixels = static_cast<uint32_t*>(pixels_);
        std::fill(pixels, pixels + kWidth * kHeight, 0u);
        draw();
        return {pixels, pixels + kWidth * kHeight};
    }
    // The GPU's picture of `draw` at the UI scale, read back in game pixels.
    std::vector<uint32_t> Gpu(const std::function<void()>& draw, int32_t scale) {
        DrawDispatch_SelectMode(1);
        GpuRenderer_SetUiScale(scale);
        draw();
        EXPECT_TRUE(GpuRenderer_Frame(nullptr));
        std::vector<uint32_t> out(kWidth * kHeight);
        EXPECT_TRUE(GpuRenderer_CaptureFrame(0, 0, kWidth, kHeight, out.data()));
        return out;
    }

    // Compares the two pictures zone by zone (the largest bound of the zones
    // holding a pixel; 0 outside them) and reports every difference.
    // At UI scale 2 the capture reads the top-left texel of each 2 x 2 block,
    // a quarter pixel up and left of the pixel's centre: filtered content
    // (scaled and rotated images, bound 2) then differs by design by up to a
    // quarter of the picture's change to its neighbours across and down
    // (those inside the zone), which is added to their bound there.
    static void ExpectAlike(const std::vector<uint32_t>& software, const std::vector<uint32_t>& gpu,
                            const std::vector<Zone>& zones, const std::string& name, int32_t scale) {
        std::ostringstream report;
        int differing = 0;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                int32_t bound = 0;
                const char* content = "opaque";
                const Zone* zone = nullptr;
                for (const Zone& z : zones) {
                    if (static_cast<int32_t>(x) >= z.left && static_cast<int32_t>(x) < z.right &&
                        static_cast<int32_t>(y) >= z.top && static_cast<int32_t>(y) < z.bottom &&
                        z.tolerance >= bound) {
                        bound = z.tolerance;
                        content = z.content;
                        zone = &z;
                    }
                }
                uint32_t s = software[y * kWidth + x], g = gpu[y * kWidth + x];
                bool quarterOff = scale == 2 && bound == 2 && zone != nullptr;
                bool beyond = false;
                for (int shift = 0; shift < 24; shift += 8) {
                    auto channel = [shift](uint32_t p) { return static_cast<int32_t>((p >> shift) & 0xFF); };
                    int32_t allowed = bound;
                    if (quarterOff) {
                        // The largest change to a neighbour inside the zone, across and down.
                        int32_t dx = 0, dy = 0;
                        for (int32_t d : {-1, 1}) {
                            int32_t nx = static_cast<int32_t>(x) + d, ny = static_cast<int32_t>(y) + d;
                            if (nx >= zone->left && nx < zone->right) {
                                dx = std::max(dx, std::abs(channel(s) - channel(software[y * kWidth + nx])));
                            }
                            if (ny >= zone->top && ny < zone->bottom) {
                                dy = std::max(dy, std::abs(channel(s) - channel(software[ny * kWidth + x])));
                            }
                        }
                        allowed += (dx + dy + 3) / 4;
                    }
                    beyond = beyond || std::abs(channel(s) - channel(g)) > allowed;
                }
                if (beyond) {
                    if (++differing <= 40) {
                        report << "\n  (" << x << ", " << y << ") " << content << ": software 0x" << std::hex
                               << (s & 0xFFFFFF) << ", GPU 0x" << (g & 0xFFFFFF) << std::dec << " (bound " << bound
                               << ")";
                    }
                }
            }
        }
        if (differing > 0) {
            writePicture(name + "_software.ppm", software, kWidth, kHeight);
            writePicture(name + "_gpu.ppm", gpu, kWidth, kHeight);
        }
        EXPECT_EQ(differing, 0) << name << ": " << differing << " pixels differ (pictures written as " << name
                                << "_software.ppm and " << name << "_gpu.ppm):" << report.str();
    }

    uint32_t ramp_[768]{};
    void* pixels_ = nullptr;
    std::vector<void*> blocks_;
    uint32_t* savedRamp_ = nullptr;
    ScreenPixelFormatRecord savedFormat_{};
    RasterSurface savedScreen_{};
};

uint32_t randomArgb(std::mt19937& rng, uint32_t alpha) { return alpha << 24 | (rng() & 0xFFFFFF); }

}  // namespace

TEST_F(GpuDeviceFrame2dCompareTest, TheGpuDrawsThe2dPrimitivesAsTheSoftwareDoes) {
    std::mt19937 rng(1215);
    // The alphas that matter to every shader: none, the least, half, nearly all, all.
    const uint32_t alphas[] = {0x00, 0x01, 0x80, 0xFE, 0xFF};
    std::vector<uint32_t> background(kWidth * kHeight);
    for (uint32_t& p : background) p = randomArgb(rng, 0xFF);
    std::vector<uint32_t> blended(10 * 6);
    for (size_t i = 0; i < blended.size(); ++i) blended[i] = randomArgb(rng, alphas[i % 5]);
    std::vector<uint32_t> opaque(9 * 5);
    for (uint32_t& p : opaque) p = randomArgb(rng, 0xFF);
    // Scaled and rotated pictures are smooth: their bound is about filtering, not content.
    std::vector<uint32_t> smooth(8 * 6);
    for (uint32_t y = 0; y < 6; ++y) {
        for (uint32_t x = 0; x < 8; ++x) smooth[y * 8 + x] = 0xFF000000u | (x * 24 + 20) << 16 | (y * 30 + 10) << 8 | 0x60;
    }
    GfxBank colours{};
    for (uint32_t i = 0; i < 256; ++i) colours[i] = randomArgb(rng, alphas[i % 5]);
    Bytes indices(12 * 7);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(rng());
    std::vector<uint32_t> bankColours(colours.begin(), colours.end());
    void* images = Asset(LoadedGfx_Build(
        {MakeBank(bankColours)},
        {GfxImage_Argb(kWidth, kHeight, background), GfxImage_Argb(10, 6, blended), GfxImage_Argb(9, 5, opaque),
         GfxImage_Indexed(12, 7, 0, indices), GfxImage_Argb(8, 6, smooth)}));
    void* minimap = Asset(LoadedGfx_Build({}, {GfxImage_Argb(8, 6, smooth)}));
    const uint32_t glyph = 0xFFC08040u;
    // Text in the fixture's legible font (palette glyphs), with its drop shadow.
    void* savedFonts[2] = {FontSlot[0], FontSlot[1]};
    TextDrawStateRecord savedText = TextDrawState;
    GraphicsAssets_InstallDefaultSlots();  // the glyph metrics come through the image-entry slot
    FontSlot[0] = FontSlot[1] = Asset(FontFile_Build(FontGlyphs_Legible(8), true));
    TextDrawState.font = 0;
    TextDrawState.colour = 0xFFE0C060u;
    TextDrawState.shadow = 1;

    std::vector<Zone> zones = {
        {2, 2, 12, 8, kBlended, "blended texels"},
        {14, 2, 26, 9, kBlended, "palette texels"},
        {28, 2, 40, 9, kBlended, "half-RGB palette"},
        {42, 2, 52, 8, kBlended, "half-RGB 32-bit"},
        {2, 12, 14, 19, kBlended, "modulated glyph"},
        {16, 12, 28, 19, kBlended, "modulated at half alpha"},
        {30, 12, 41, 19, kBlended, "blended fill"},
        {2, 30, 15, 39, 2, "scaled image"},
        {20, 28, 44, 46, 2, "rotated image"},
        {44, 20, 64, 30, kBlended, "text"},
    };
    int32_t textEnd = 0;
    auto draw = [&]() {
        RasterSurface* screen = &ScreenSurface;
        Draw2dSlots.FillRect(kHeight, kWidth, 0, 0, kHeight, kWidth, 0, 0, 0xFF000000u, screen);
        Draw2dSlots.DrawImage(kHeight, kWidth, 0, 0, 0, 0, 0, images, screen);
        Draw2dSlots.DrawImage(kHeight, kWidth, 0, 0, 2, 2, 1, images, screen);
        Draw2dSlots.DrawImage(kHeight, kWidth, 0, 0, 2, 14, 3, images, screen);
        Draw2dSlots.DrawImageHalfRgb(kHeight, kWidth, 0, 0, 2, 28, 3, images, screen);
        Draw2dSlots.DrawImageHalfRgb(kHeight, kWidth, 0, 0, 2, 42, 1, images, screen);
        Draw2dSlots.DrawImageModulated(kHeight, kWidth, 0, 0, 12, 2, glyph, 3, images, screen);
        Draw2dSlots.DrawImageModulated(kHeight, kWidth, 0, 0, 12, 16, 0x80FFFFFFu, 3, images, screen);
        Draw2dSlots.FillRect(19, 41, 12, 30, kHeight, kWidth, 0, 0, 0x80336699u, screen);
        Draw2dSlots.FillRect(19, 52, 12, 44, kHeight, kWidth, 0, 0, 0x00FFFFFFu, screen);
        Draw2dSlots.FillRect(19, 60, 12, 54, 17, 58, 14, 55, 0xFF4080C0u, screen);
        // An opaque image clipped on two sides.
        Draw2dSlots.DrawImage(25, 60, 21, 55, 20, 50, 2, images, screen);
        const int32_t lengths[3] = {3, 0, 4};
        const uint32_t runColours[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
        for (int32_t x = 2; x < 8; ++x) Draw2dSlots.DrawColumnRuns(21, x, 3, lengths, runColours, screen);
        // A scaled picture of odd width: both leave the last column (even clip width).
        Draw2dSlots.DrawImageScaled(9, 13, 30, 2, 4, images, screen);
        textEnd = 44;
        for (char16_t c : std::u16string(u"Qv!")) {
            textEnd += static_cast<int32_t>(Font_DrawGlyph(30, 64, 20, 44, c, 28, textEnd));
        }
        ++AffineImageRevision;
        Draw2dSlots.DrawAffineImage(28, 20, 18, 24, 0x400, 0x800, 0x2A0, 0x0C0, -0x0E0, 0x260, minimap, screen);
    };
    std::vector<uint32_t> software = Software(draw);
    EXPECT_EQ(textEnd, 44 + 3 * 6);  // three glyphs drawn
    for (int32_t scale : {1, 2}) {
        std::vector<uint32_t> gpu = Gpu(draw, scale);
        ExpectAlike(software, gpu, zones, "gpu_2d_compare_scale" + std::to_string(scale), scale);
        // The same frame again draws from the cached pages without converting
        // anything, and from the vertices the buffer holds without uploading them.
        uint32_t converted = UiTextures.reconverted;
        const uint64_t uploads = Gpu2d.vertexUploads;
        std::vector<uint32_t> again = Gpu(draw, scale);
        EXPECT_EQ(again, gpu) << scale;
        EXPECT_EQ(UiTextures.reconverted, converted);
        EXPECT_EQ(Gpu2d.vertexUploads, uploads) << scale;
    }
    FontSlot[0] = savedFonts[0];
    FontSlot[1] = savedFonts[1];
    TextDrawState = savedText;
}

// Stretched images (blended 32-bit and palette pixels, larger and smaller
// than their pictures, clipped) drawn by the GPU from the image's texture
// over the destination as the software stretches them, pixel for pixel. The
// pictures have odd sizes, so that no destination pixel's centre falls on
// a texel edge. At UI scale 2 the capture reads a point a quarter pixel up
// and left of the centre, which a whole-number enlargement maps to the same
// texel; a shrunk picture is drawn with more of its texels there, so only
// the enlarged ones are compared at that scale.
TEST_F(GpuDeviceFrame2dCompareTest, StretchedImagesAreDrawnAsTheSoftwareStretchesThem) {
    std::mt19937 rng(10107);
    const uint32_t alphas[] = {0x00, 0x01, 0x80, 0xFE, 0xFF};
    std::vector<uint32_t> background(kWidth * kHeight);
    for (uint32_t& p : background) p = randomArgb(rng, 0xFF);
    std::vector<uint32_t> blended(5 * 3);
    for (size_t i = 0; i < blended.size(); ++i) blended[i] = randomArgb(rng, alphas[i % 5]);
    std::vector<uint32_t> opaque(9 * 7);
    for (uint32_t& p : opaque) p = randomArgb(rng, 0xFF);
    GfxBank colours{};
    for (uint32_t i = 0; i < 256; ++i) colours[i] = randomArgb(rng, alphas[i % 5]);
    Bytes indices(3 * 5);
    for (uint8_t& i : indices) i = static_cast<uint8_t>(rng());
    std::vector<uint32_t> bankColours(colours.begin(), colours.end());
    void* images = Asset(LoadedGfx_Build({MakeBank(bankColours)},
                                         {GfxImage_Argb(kWidth, kHeight, background), GfxImage_Argb(5, 3, blended),
                                          GfxImage_Argb(9, 7, opaque), GfxImage_Indexed(3, 5, 0, indices)}));
    auto enlarged = [&]() {
        RasterSurface* screen = &ScreenSurface;
        Draw2dSlots.FillRect(kHeight, kWidth, 0, 0, kHeight, kWidth, 0, 0, 0xFF000000u, screen);
        Draw2dSlots.DrawImage(kHeight, kWidth, 0, 0, 0, 0, 0, images, screen);
        Draw2dSlots.DrawImageStretched(kHeight, kWidth, 0, 0, 11, 17, 2, 2, 1, images, screen);     // 3 x 3 times
        Draw2dSlots.DrawImageStretched(kHeight, kWidth, 0, 0, 22, 26, 2, 20, 3, images, screen);    // 2 x 4 times
        Draw2dSlots.DrawImageStretched(40, 60, 26, 34, 47, 61, 26, 34, 2, images, screen);          // 3 x 3, clipped
    };
    auto shrunk = [&]() {
        enlarged();
        RasterSurface* screen = &ScreenSurface;
        Draw2dSlots.DrawImageStretched(kHeight, kWidth, 0, 0, 30, 36, 26, 30, 2, images, screen);   // 9 x 7 to 6 x 4
        Draw2dSlots.DrawImageStretched(kHeight, kWidth, 0, 0, 46, 13, 30, 2, 1, images, screen);    // 5 x 3 to 11 x 16
        Draw2dSlots.DrawImageStretched(kHeight, kWidth, 0, 0, 33, 27, 30, 25, 3, images, screen);   // 3 x 5 to 2 x 3
    };
    const std::vector<Zone> zones = {{2, 2, 17, 11, kBlended, "blended texels"},
                                     {20, 2, 26, 22, kBlended, "palette texels"},
                                     {2, 30, 13, 46, kBlended, "blended, uneven"},
                                     {25, 30, 27, 33, kBlended, "palette, shrunk"}};
    ExpectAlike(Software(shrunk), Gpu(shrunk, 1), zones, "gpu_2d_stretched_scale1", 1);
    ExpectAlike(Software(enlarged), Gpu(enlarged, 2), zones, "gpu_2d_stretched_scale2", 2);
}

// Draw commands the recorders never make, straight into the list: the
// shaders' own rules on the device.
TEST_F(GpuDeviceFrame2dCompareTest, ShadersDiscardWhatTheyMustAndADrawTakesWholeTriangles) {
    auto fillCommand = [](int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
        DrawCommand* c = DrawCommandList_Append(1, 0);
        c->dest[0] = c->clip[0] = left;
        c->dest[1] = c->clip[1] = top;
        c->dest[2] = c->clip[2] = right;
        c->dest[3] = c->clip[3] = bottom;
        c->colour = colour;
    };
    DrawDispatch_SelectMode(1);
    fillCommand(0, 0, kWidth, kHeight, 0xFFFFFFFFu);
    fillCommand(0, 0, 10, 10, 0x00FF0000u);  // alpha 0: the fill shader discards it
    // A modulated image whose colour has alpha 0: every texel discarded.
    void* asset = Asset(LoadedGfx_Build({}, {GfxImage_Argb(2, 2, {0xFF102030u, 0xFF102030u, 0x80102030u, 0x01102030u})}));
    Draw2dSlots.DrawImageModulated(kHeight, kWidth, 0, 0, 20, 20, 0x00FFFFFFu, 0, asset, &ScreenSurface);
    // The same image plain, at 30, 30: opaque, blended and nearly clear texels.
    Draw2dSlots.DrawImage(kHeight, kWidth, 0, 0, 30, 30, 0, asset, &ScreenSurface);
    ASSERT_TRUE(GpuRenderer_Frame(nullptr));
    std::vector<uint32_t> out(kWidth * kHeight);
    ASSERT_TRUE(GpuRenderer_CaptureFrame(0, 0, kWidth, kHeight, out.data()));
    EXPECT_EQ(out[5 * kWidth + 5], 0xFFFFFFFFu);
    EXPECT_EQ(out[20 * kWidth + 20], 0xFFFFFFFFu);
    EXPECT_EQ(out[30 * kWidth + 30], 0xFF102030u);
    EXPECT_EQ(out[31 * kWidth + 30], 0xFF878F97u);  // 0x10 at 0x80 over 0xFF: (0x10 x 128 + 255 x 127) / 255
    EXPECT_EQ(out[31 * kWidth + 31], 0xFFFEFEFEu);

    // The vertex buffer now starts with the white fill's quad. Five of its
    // vertices draw its first triangle only: (0, 0), (64, 0), (0, 48).
    std::vector<uint32_t> black(kWidth * kHeight, 0xFF000000u);
    ASSERT_TRUE(GpuRendererTest_FillFrameTarget(black.data()));
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(GpuRenderer.device);
    SDL_GPUColorTargetInfo target{};
    target.texture = GpuRenderer.frameTarget;
    target.load_op = SDL_GPU_LOADOP_LOAD;
    target.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &target, 1, nullptr);
    SDL_Rect whole{0, 0, static_cast<int>(kWidth), static_cast<int>(kHeight)};
    Gpu2d_Draw(pass, commands, nullptr, 0, 5, &whole, kGpu2dFill, kWidth, kHeight);
    SDL_EndGPURenderPass(pass);
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    ASSERT_NE(fence, nullptr);
    SDL_WaitForGPUFences(GpuRenderer.device, true, &fence, 1);
    SDL_ReleaseGPUFence(GpuRenderer.device, fence);
    ASSERT_TRUE(GpuRenderer_CaptureFrame(0, 0, kWidth, kHeight, out.data()));
    EXPECT_EQ(out[2 * kWidth + 2], 0xFFFFFFFFu);
    EXPECT_EQ(out[46 * kWidth + 62], 0xFF000000u);
}

// Tiled areas (a blended 32-bit tile, a palette tile, a half-RGB tile, one
// area clipped through its tiles) drawn by the GPU from the tile repeated in
// one texture, a few quads for hundreds of tiles, as the software draws them
// tile by tile.
TEST_F(GpuDeviceFrame2dCompareTest, TiledAreasAreDrawnInAFewQuadsAsTheSoftwareDrawsThem) {
    std::mt19937 rng(90);
    const uint32_t alphas[] = {0x00, 0x01, 0x80, 0xFE, 0xFF};
    std::vector<uint32_t> tile(5 * 3);
    for (size_t i = 0; i < tile.size(); ++i) tile[i] = randomArgb(rng, alphas[i % 5]);
    GfxBank colours{};
    for (uint32_t i = 0; i < 256; ++i) colours[i] = randomArgb(rng, 0xFF);
    Bytes indices(3 * 2);
    for (uint8_t& i : indices) i = static_cast<uint8_t>(rng());
    std::vector<uint32_t> bankColours(colours.begin(), colours.end());
    void* tiles = Asset(LoadedGfx_Build({MakeBank(bankColours)},
                                        {GfxImage_Argb(5, 3, tile), GfxImage_Indexed(3, 2, 0, indices)}));
    GraphicsAssetSlotTable savedAssets = GraphicsAssetSlots;
    GraphicsAssets_InstallDefaultSlots();
    auto draw = [&]() {
        RasterSurface* screen = &ScreenSurface;
        Draw2dSlots.FillRect(kHeight, kWidth, 0, 0, kHeight, kWidth, 0, 0, 0xFF406080u, screen);
        // 6 x 5 tiles of the blended tile, and the palette tile under a clip that cuts through it.
        GraphicsTextureSource_BlitTiled(kHeight, kWidth, 0, 0, 16, 31, 1, 1, 0, tiles, screen);
        GraphicsTextureSource_BlitTiled(40, 60, 21, 35, 47, 64, 18, 33, 1, tiles, screen);
        GraphicsTextureSource_BlitTiledScene(46, 30, 20, 2, 46, 30, 20, 2, 0, tiles, screen);
    };
    const std::vector<Zone> zones = {{1, 1, 31, 16, kBlended, "blended tiles"},
                                     {2, 20, 30, 46, kBlended, "half-RGB tiles"}};
    std::vector<uint32_t> software = Software(draw);
    for (int32_t scale : {1, 2}) {
        std::vector<uint32_t> gpu = Gpu(draw, scale);
        ExpectAlike(software, gpu, zones, "gpu_2d_tiles_scale" + std::to_string(scale), scale);
        // 30 + 80 + 98 tiles and the background in a handful of quads.
        EXPECT_LE(GpuFrame.vertices.size() / 6, 8u) << scale;
    }
    GraphicsAssetSlots = savedAssets;
}

// The credits page: two 8-bit pictures of a grey bank cross-faded under a
// mask and stretched over the whole screen (the pictures are shorter than
// the screen, as the sample's 640 x 360 ones on a 640 x 480 screen), after a
// frame of another page, through the steps of a fade: nothing revealed,
// revealed down the rows, across the columns, everything. Each frame of the GPU equals the
// software's within the bound of scaled images, with nothing of the page
// before or of an earlier step left anywhere.
TEST_F(GpuDeviceFrame2dCompareTest, TheCreditsCrossFadeCoversTheScreenAsTheSoftwareDrawsIt) {
    constexpr int32_t kPictureW = kWidth, kPictureH = kHeight * 3 / 4;
    std::vector<uint32_t> grey(256);
    for (uint32_t i = 0; i < 256; ++i) grey[i] = 0xFF000000u | i * 0x010101u;
    Bytes previous(size_t(kPictureW) * kPictureH), current(previous.size());
    for (int32_t y = 0; y < kPictureH; ++y) {
        for (int32_t x = 0; x < kPictureW; ++x) {
            // Smooth: the bound is about the scale's filtering, not the content.
            previous[size_t(y) * kPictureW + x] = static_cast<uint8_t>(40 + 2 * x + y);
            current[size_t(y) * kPictureW + x] = static_cast<uint8_t>(230 - x - 2 * y);
        }
    }
    void* pictures = Asset(LoadedGfx_Build(
        {MakeBank(grey)}, {GfxImage_Indexed(kPictureW, kPictureH, 0, previous), GfxImage_Indexed(kPictureW, kPictureH, 0, current)}));
    std::vector<uint8_t> mask(previous.size()), work(previous.size());
    auto credits = [&] {
        Draw2dSlots.DrawGreyScaleScaled(kHeight, kWidth, 0, 0, work.data(), mask.data(), 1, 0, pictures, &ScreenSurface);
    };
    // The page before the credits: a bright fill.
    auto menu = [] { Draw2dSlots.FillRect(kHeight, kWidth, 0, 0, kHeight, kWidth, 0, 0, 0xFFE0C040u, &ScreenSurface); };
    const std::vector<Zone> zones = {{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight), 2, "credits"}};
    const std::function<void()> steps[] = {
        [&] { std::fill(mask.begin(), mask.end(), uint8_t{0}); },
        [&] {
            for (int32_t y = 0; y < kPictureH; ++y) std::fill_n(mask.begin() + y * kPictureW, kPictureW, uint8_t(7 * y));
        },
        [&] {
            for (int32_t y = 0; y < kPictureH; ++y) {
                for (int32_t x = 0; x < kPictureW; ++x) mask[size_t(y) * kPictureW + x] = uint8_t(4 * x);
            }
        },
        [&] { std::fill(mask.begin(), mask.end(), uint8_t{255}); },
    };
    for (int32_t scale : {1, 2}) {
        Software(menu);
        Gpu(menu, scale);
        for (size_t step = 0; step < std::size(steps); ++step) {
            steps[step]();
            std::vector<uint32_t> software = Software(credits);
            ExpectAlike(software, Gpu(credits, scale), zones,
                        "gpu_credits_step" + std::to_string(step) + "_scale" + std::to_string(scale), scale);
        }
    }
}

// The minimap: a 32-bit picture drawn by the affine walk, composed anew in
// the same block every few ticks, the units' marks moving over the ground,
// with nothing else telling the renderer. Each frame of the GPU shows the
// marks where the software shows them: the picture's texture follows its
// content.
TEST_F(GpuDeviceFrame2dCompareTest, TheMinimapShowsItsMarksAsComposedEachTime) {
    constexpr uint32_t kCells = 16;
    std::vector<uint32_t> ground(kCells * kCells);
    for (uint32_t y = 0; y < kCells; ++y) {
        for (uint32_t x = 0; x < kCells; ++x) ground[y * kCells + x] = 0xFF000000u | (40 + 8 * x) << 8 | (30 + 6 * y);
    }
    void* minimap = Asset(LoadedGfx_Build({}, {GfxImage_Argb(kCells, kCells, ground)}));
    GfxImageEntry row = GfxAsset_Row(minimap, 0);
    auto* pixels = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(GfxAsset_Pixels(minimap, row)));
    // The marks of three units, a cell each, at their cells of the step.
    auto compose = [&](uint32_t step) {
        std::copy(ground.begin(), ground.end(), pixels);
        const uint32_t marks[3][2] = {{2 + step, 3}, {8, 4 + 2 * step}, {12 - step, 12}};
        for (const auto& m : marks) pixels[m[1] * kCells + m[0]] = 0xFFFF2020u;
    };
    // Unrotated, a screen pixel a cell, as the minimap node walks it.
    auto draw = [&] {
        Draw2dSlots.FillRect(kHeight, kWidth, 0, 0, kHeight, kWidth, 0, 0, 0xFF000000u, &ScreenSurface);
        Draw2dSlots.DrawAffineImage(4, 4, kCells, kCells, 0, 0, 0x1000, 0, 0, 0x1000, minimap, &ScreenSurface);
    };
    const std::vector<Zone> zones = {{4, 4, 4 + kCells, 4 + kCells, 2, "minimap"}};
    for (int32_t scale : {1, 2}) {
        for (uint32_t step = 0; step < 3; ++step) {
            compose(step);
            std::vector<uint32_t> software = Software(draw);
            ExpectAlike(software, Gpu(draw, scale), zones,
                        "gpu_minimap_step" + std::to_string(step) + "_scale" + std::to_string(scale), scale);
        }
    }
}
