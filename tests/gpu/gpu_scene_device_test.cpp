// 3D scenes on the device (Mesa's software Vulkan driver under Xvfb): the
// same packet lists drawn by the software rasteriser into the screen and by
// the GPU renderer's scene slots into the frame target, read back and
// compared pixel by pixel. RGB only (the capture forces alpha). Within one
// level per channel everywhere; beyond it only where the software picture
// changes colour (an edge or an intersection), at most one pixel in 1,000.
// A failure names the differing pixels and writes both pictures.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "gpu/atlas.h"
#include "gpu/scene.h"
#include "platform/display.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/primitives.h"
#include "render/raster.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/packet_builder.h"
#include "tests/gpu/gpu_device_support.h"

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

int32_t px(int32_t pixels) { return pixels * 4096; }

void writePpm(const std::string& path, const std::vector<uint32_t>& pixels) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    fprintf(file, "P6\n%u %u\n255\n", kWidth, kHeight);
    for (uint32_t p : pixels) {
        uint8_t rgb[3] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
        fwrite(rgb, 1, 3, file);
    }
    fclose(file);
}

int channelDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
        most = std::max(most, d);
    }
    return most;
}

}  // namespace

class GpuDeviceSceneTest : public GpuDeviceFixture {
protected:
    void SetUp() override {
        GpuDeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!MemoryArena_Exists()) MemoryArena_Create();
        saved_ = {ScreenSurface, ScreenWidth,  ScreenHeight, ScreenPitch,        DepthBuffer,
                  DepthBufferEntries, DepthPitch, DepthEpoch, ColourRamp, ScreenPixelFormat,
                  GraphicsAssetSlots, GraphicsDriverSlots};
        saved_.hasValue = true;
        SoftwareRenderer_InitBlendTables();
        ScreenPixelFormat = {8, 8, 8, 16, 8, 0, 0xFF0000, 0xFF00, 0xFF};
        ColourRamp = ramp_;
        SoftwareRenderer_SetColourRamp(0x10000, 0);
        GraphicsAssetSlots.LockSurface = nullptr;
        GraphicsAssetSlots.UnlockSurface = nullptr;
        ASSERT_EQ(MemoryArena_Alloc(kWidth * kHeight * 4, &pixels_), 0u);
        ASSERT_EQ(MemoryArena_Alloc(kWidth * kHeight * 4, &depth_), 0u);
        ScreenSurface = {kWidth, kHeight, 4, Ptr32_FromPointer(pixels_)};
        ScreenWidth = kWidth;
        ScreenHeight = kHeight;
        ScreenPitch = kWidth * 4;
        DepthBuffer = static_cast<uint32_t*>(depth_);
        DepthBufferEntries = uint64_t{kWidth} * kHeight;
        DepthPitch = kWidth * 4;
        DepthEpoch = 0;
        ASSERT_TRUE(GpuRenderer_Start(0, window_, false));
        // The 2D drawing's start step sets the mode word; the scene slots follow it.
        GpuRenderer.mode = 1;
        GpuRenderer_InstallSceneSlots();
        DrawDispatch_SelectMode(1);
        ASSERT_TRUE(GpuRenderer_Frame(nullptr));  // makes the frame target
    }
    void TearDown() override {
        GpuRenderer_Stop();
        DrawDispatch_SelectMode(0);
        for (PacketTextureSet& set : textures_) PacketTextureSet_Free(&set);
        for (GpuSceneRecord* spare : GpuFrame.spares) delete spare;
        GpuFrame.spares.clear();
        if (pixels_ != nullptr) MemoryArena_Free(pixels_);
        if (depth_ != nullptr) MemoryArena_Free(depth_);
        if (saved_.hasValue) {
            ScreenSurface = saved_.screen;
            ScreenWidth = saved_.width;
            ScreenHeight = saved_.height;
            ScreenPitch = saved_.pitch;
            DepthBuffer = saved_.depth;
            DepthBufferEntries = saved_.entries;
            DepthPitch = saved_.depthPitch;
            DepthEpoch = saved_.epoch;
            ColourRamp = saved_.ramp;
            ScreenPixelFormat = saved_.format;
            GraphicsAssetSlots = saved_.assets;
            GraphicsDriverSlots = saved_.driver;
        }
        GpuDeviceFixture::TearDown();
    }

    // The software picture of the packets over a black scene (RGB).
    std::vector<uint32_t> DrawSoftware(const std::vector<RenderPacket>& packets) {
        DrawDispatch_SelectMode(0);
        SoftwareRenderer_Clear(kHeight, kWidth, 0, 0);
        RenderPacketList* list = PacketList_Build(packets);
        SoftwareRenderer_DrawPacketsClipped(kHeight, kWidth, 0, 0, list);
        PacketList_Free(list);
        const auto* pixels = static_cast<const uint32_t*>(pixels_);
        std::vector<uint32_t> out(pixels, pixels + kWidth * kHeight);
        for (uint32_t& p : out) p &= 0xFFFFFF;
        return out;
    }

    // The GPU picture of the packets through the scene slots and a frame (RGB).
    std::vector<uint32_t> DrawGpu(const std::vector<RenderPacket>& packets, uint32_t raster) {
        GpuRenderer.raster = raster;
        DrawDispatch_SelectMode(1);
        RenderPacketList* list = PacketList_Build(packets);
        GraphicsDriverSlots.BeginScene(kHeight, kWidth, 0, 0);
        GraphicsDriverSlots.DrawPackets(kHeight, kWidth, 0, 0, list);
        GraphicsDriverSlots.EndScene();
        PacketList_Free(list);
        DrawCommandList_RecordSceneRect(kHeight, kWidth, 0, 0);
        // The scene's opaque black fill is a 2D batch; start from black either way.
        std::vector<uint32_t> black(kWidth * kHeight, 0xFF000000u);
        EXPECT_TRUE(GpuRendererTest_FillFrameTarget(black.data()));
        EXPECT_TRUE(GpuRenderer_Frame(nullptr));
        std::vector<uint32_t> out(kWidth * kHeight);
        EXPECT_TRUE(GpuRenderer_CaptureFrame(0, 0, kWidth, kHeight, out.data()));
        for (uint32_t& p : out) p &= 0xFFFFFF;
        return out;
    }

    // Within `tolerance` levels everywhere; beyond it only where either
    // picture changes colour (an edge or an intersection), at most
    // `perThousand` pixels in 1,000.
    void ExpectAlike(const std::string& name, const std::vector<uint32_t>& software, const std::vector<uint32_t>& gpu,
                     int tolerance = 1, uint32_t perThousand = 1) {
        ASSERT_EQ(software.size(), gpu.size());
        uint32_t beyond = 0, offEdge = 0;
        std::ostringstream listed;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                uint32_t i = y * kWidth + x;
                if (channelDistance(software[i], gpu[i]) <= tolerance) continue;
                ++beyond;
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy) {
                    for (int dx = -1; dx <= 1 && !edge; ++dx) {
                        int64_t nx = int64_t{x} + dx, ny = int64_t{y} + dy;
                        if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight) continue;
                        edge = channelDistance(software[ny * kWidth + nx], software[i]) > tolerance ||
                               channelDistance(gpu[ny * kWidth + nx], gpu[i]) > tolerance;
                    }
                }
                offEdge += edge ? 0 : 1;
                if (beyond <= 40) {
                    listed << "\n  (" << x << ", " << y << ")" << (edge ? "" : " inside") << ": software 0x"
                           << std::hex << software[i] << ", GPU 0x" << gpu[i] << std::dec;
                }
            }
        }
        uint32_t allowed = kWidth * kHeight * perThousand / 1000;
        if (offEdge != 0 || beyond > allowed) {
            // Outside the test's own folder, which goes when the test ends.
            std::string base = (std::filesystem::temp_directory_path() / name).string();
            writePpm(base + "_software.ppm", software);
            writePpm(base + "_gpu.ppm", gpu);
            ADD_FAILURE() << name << ": " << beyond << " pixels beyond " << tolerance << " levels (" << offEdge
                          << " inside a surface), at most " << allowed << " on edges allowed; pictures written to "
                          << base << "_software.ppm and " << base << "_gpu.ppm" << listed.str();
        }
    }
    // A width x height block of the texture atlas read back (64-texel rows).
    static std::vector<uint32_t> DownloadAtlas(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
        SDL_GPUDevice* device = GpuRenderer.device;
        SDL_GPUTransferBufferCreateInfo info{SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD, width * height * 4, 0};
        SDL_GPUTransferBuffer* buffer = SDL_CreateGPUTransferBuffer(device, &info);
        SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device);
        SDL_GPUCopyPass* copy = SDL_BeginGPUCopyPass(commands);
        SDL_GPUTextureRegion region{};
        region.texture = GpuAtlas.texture;
        region.x = x;
        region.y = y;
        region.w = width;
        region.h = height;
        region.d = 1;
        SDL_GPUTextureTransferInfo target{buffer, 0, width, height};
        SDL_DownloadFromGPUTexture(copy, &region, &target);
        SDL_EndGPUCopyPass(copy);
        SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
        SDL_WaitForGPUFences(device, true, &fence, 1);
        SDL_ReleaseGPUFence(device, fence);
        const auto* texels = static_cast<const uint32_t*>(SDL_MapGPUTransferBuffer(device, buffer, false));
        std::vector<uint32_t> out(texels, texels + width * height);
        SDL_UnmapGPUTransferBuffer(device, buffer);
        SDL_ReleaseGPUTransferBuffer(device, buffer);
        return out;
    }
    uint32_t Lit(const std::vector<uint32_t>& picture) {
        uint32_t n = 0;
        for (uint32_t p : picture) n += p != 0 ? 1 : 0;
        return n;
    }

    const PacketTextureSet& Textures(const std::vector<GfxBank>& banks, const std::vector<GfxImageSpec>& images) {
        PacketTextureSet set;
        EXPECT_TRUE(PacketTextureSet_Build(GfxFile_Build(banks, images), &set));
        textures_.push_back(set);
        return textures_.back();
    }

    struct Saved {
        RasterSurface screen;
        uint32_t width, height, pitch;
        uint32_t* depth;
        uint64_t entries;
        uint32_t depthPitch, epoch;
        uint32_t* ramp;
        ScreenPixelFormatRecord format;
        GraphicsAssetSlotTable assets;
        GraphicsDriverSlotTable driver;
        bool hasValue = false;
    } saved_{};
    uint32_t ramp_[768]{};
    void* pixels_ = nullptr;
    void* depth_ = nullptr;
    std::vector<PacketTextureSet> textures_;
};

TEST_F(GpuDeviceSceneTest, StartMakesTheSceneResourcesAndAMissingShaderFailsTheSetup) {
    EXPECT_NE(GpuScene.sampler, nullptr);
    EXPECT_NE(GpuAtlas.texture, nullptr);
    for (SDL_GPUGraphicsPipeline* pipeline : GpuScene.pipelines) EXPECT_NE(pipeline, nullptr);
    // Without a blob of the device's format the shaders are not made.
    GpuRenderer_ReleaseSceneResources();
    GpuRenderer.shaderFormat = SDL_GPU_SHADERFORMAT_DXBC;
    LogCapture log;
    EXPECT_FALSE(GpuRenderer_CreateSceneResources());
    EXPECT_TRUE(log.Has("SDL_GPU renderer: shader creation failed: no DXBC shader for VertexMain"));
    EXPECT_EQ(GpuScene.pipelines[0], nullptr);
    GpuRenderer.shaderFormat = SDL_GPU_SHADERFORMAT_SPIRV;
    // Stop puts the software scene slots back and releases the scene's resources.
    GpuRenderer_Stop();
    EXPECT_EQ(GraphicsDriverSlots.BeginScene, SoftwareRenderer_Clear);
    EXPECT_EQ(GraphicsDriverSlots.DrawPackets, SoftwareRenderer_DrawPacketList);
    EXPECT_EQ(GpuScene.sampler, nullptr);
    EXPECT_EQ(GpuAtlas.texture, nullptr);
    EXPECT_EQ(GpuScene.depthTarget, nullptr);
}

// One layer of each kind over an opaque background: depth less-or-equal,
// Gouraud, blended and additive runs, kind 3 in two passes (blended colour,
// then depth only where alpha is at least one half) and bit 17.
TEST_F(GpuDeviceSceneTest, EachKindOverAnOpaqueBackgroundMatchesTheSoftwarePicture) {
    auto flat = [](uint32_t flags, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   uint32_t colour, uint32_t depth) {
        return Packet_MakePixels(flags, x0, y0, x1, y1, x2, y2, colour, depth);
    };
    auto shaded = [](uint32_t flags, int32_t x0, int32_t y0, uint32_t c0, int32_t x1, int32_t y1, uint32_t c1,
                     int32_t x2, int32_t y2, uint32_t c2, uint32_t depth) {
        return Packet_Make(flags, {px(x0), px(y0), depth, 0, 0, c0}, {px(x1), px(y1), depth, 0, 0, c1},
                           {px(x2), px(y2), depth, 0, 0, c2});
    };
    // Two opaque triangles that cover the screen, then the layer under test.
    std::vector<RenderPacket> background = {flat(0, 0, 0, 320, 0, 0, 240, 0xFF3060C0u, 0x8000),
                                            flat(0, 320, 0, 320, 240, 0, 240, 0xFF806020u, 0x8000)};
    // Blending a shaded colour differs by two levels at most: the software's
    // weights are a / 256 and (256 - a) / 256 of 0x4040 in 14 bits, each
    // product truncated, against the exact a / 255 of the GPU's blend.
    struct Case {
        const char* name;
        std::vector<RenderPacket> layer;
        int tolerance = 1;
    } cases[] = {
        {"depth", {flat(0, 20, 30, 220, 30, 20, 200, 0xFFC03030u, 0x8000), flat(0, 30, 40, 300, 40, 30, 230, 0xFF30C030u, 0x9000),
                   flat(0, 40, 50, 310, 100, 100, 230, 0xFF3030C0u, 0x7000)}},
        {"gouraud", {shaded(0, 160, 10, 0xFFE02020u, 310, 60, 0xFF20E020u, 200, 230, 0xFF2020E0u, 0x3000),
                     shaded(0, 10, 10, 0xFF203040u, 150, 20, 0xFFE0D0C0u, 40, 220, 0xFF80E020u, 0x3000)}},
        {"blended", {flat(0x1000, 60, 60, 250, 80, 120, 220, 0x80FFFFFFu, 0x1000),
                     shaded(0x1000, 10, 5, 0x20E02020u, 150, 20, 0xE020E020u, 40, 120, 0x902020E0u, 0x1000)},
         2},
        {"additive", {shaded(0x2000, 100, 5, 0x40204080u, 310, 100, 0x80804020u, 150, 180, 0xFF101010u, 0x800),
                      flat(0x2000, 10, 150, 90, 160, 20, 235, 0xFF402010u, 0x800)}},
        // Alpha from 0x20 to 0xFF; the opaque one drawn after, behind it, shows only where alpha stayed below 0x80.
        // The line where alpha crosses one half moves with a level of alpha:
        // alpha changes by several levels a pixel here, so it moves by one.
        {"alpha-tested depth", {shaded(0x4000, 100, 20, 0x20E08020u, 315, 30, 0xE0E08020u, 120, 100, 0x60E08020u, 0x400),
                                shaded(0x6000, 5, 120, 0xE020E080u, 90, 140, 0x2020E080u, 20, 200, 0x9020E080u, 0x400),
                                flat(0, 0, 10, 319, 10, 0, 239, 0xFF8080FFu, 0x700)},
         2},
        // Bit 17: variants 4 and 6 blend like variant 1 and write no depth.
        {"bit 17", {flat(0x24000, 5, 150, 190, 160, 20, 235, 0xA000FFFFu, 0x300), flat(0x26000, 100, 10, 300, 30, 200, 200, 0x60FF00FFu, 0x300),
                    flat(0, 0, 140, 319, 140, 0, 239, 0xFFFF00FFu, 0x900)}},
    };
    for (const Case& c : cases) {
        std::vector<RenderPacket> packets = background;
        packets.insert(packets.end(), c.layer.begin(), c.layer.end());
        std::vector<uint32_t> software = DrawSoftware(packets);
        std::vector<uint32_t> gpu = DrawGpu(packets, 1);
        std::string name = std::string("scene_") + c.name;
        for (char& ch : name) ch = ch == ' ' || ch == '-' ? '_' : ch;
        ExpectAlike(name, software, gpu, c.tolerance);
    }
}

TEST_F(GpuDeviceSceneTest, TexturedPacketsSampleTheAtlasAsTheSoftwareDoes) {
    GfxBank bank{};
    for (uint32_t i = 0; i < 256; ++i) bank[i] = 0xFF000000u | (i * 0x010305u & 0xFFFFFF);
    Bytes indices(64 * 32);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>((i * 7) ^ (i >> 6) * 13);
    std::vector<uint32_t> argb(32 * 32);
    for (size_t i = 0; i < argb.size(); ++i) {
        argb[i] = (i % 5 == 0 ? 0x40000000u : 0xFF000000u) | static_cast<uint32_t>(i * 0x0A0B07u & 0xFFFFFF);
    }
    const PacketTextureSet& set =
        Textures({bank}, {GfxImage_Indexed(64, 32, 0, indices), GfxImage_Argb(32, 32, argb)});
    std::vector<RenderPacket> packets = {
        // u, v beyond one whole texture repeat it.
        Packet_Make(0x10000, {px(10), px(10), 0x2000, 0, 0, 0xFFFFFFFFu},
                    {px(200), px(30), 0x2000, 0x200000, 0, 0xFFFFFFFFu},
                    {px(30), px(220), 0x2000, 0, 0x180000, 0xFFFFFFFFu}, set.Entry(0)),
        Packet_Make(0x10000, {px(150), px(20), 0x1000, 0x10000, 0x20000, 0xFFE08040u},
                    {px(310), px(120), 0x1000, 0xF0000, 0x10000, 0xFF40E080u},
                    {px(180), px(230), 0x1000, 0x40000, 0xE0000, 0xFF8040E0u}, set.Entry(1)),
        Packet_Make(0x11000, {px(60), px(120), 0x800, 0, 0, 0xC0FFFFFFu}, {px(260), px(140), 0x800, 0x100000, 0, 0xC0FFFFFFu},
                    {px(100), px(235), 0x800, 0, 0x100000, 0x60FFFFFFu}, set.Entry(1)),
    };
    // Opaque textured packets within one level; a blended one over them within
    // three: the modulated texel's rounding and the blend's add up.
    std::vector<RenderPacket> opaque(packets.begin(), packets.begin() + 2);
    ExpectAlike("scene_textured", DrawSoftware(opaque), DrawGpu(opaque, 1));
    EXPECT_EQ(GpuAtlas.index.size(), 2u);
    // The atlas holds the palette image's colours (first words) at its place.
    GraphicsTextureSetImage* entry = Ptr32_ToPointer<GraphicsTextureSetImage>(set.Entry(0));
    GpuAtlasKey key{reinterpret_cast<uint64_t>(static_cast<uint8_t*>(set.asset) +
                                               static_cast<uint32_t>(GfxAsset_Row(set.asset, 0).pixelOffset)),
                    reinterpret_cast<uint64_t>(GfxAsset_Bank(set.asset, 0)), entry->log2Width, entry->log2Height};
    auto placed = GpuAtlas.index.find(key);
    ASSERT_NE(placed, GpuAtlas.index.end());
    std::vector<uint32_t> atlas = DownloadAtlas(placed->second.x, placed->second.y, 64, 32);
    size_t wrong = 0;
    for (size_t i = 0; i < atlas.size(); ++i) wrong += atlas[i] != bank[indices[i]] ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
    ExpectAlike("scene_textured_blended", DrawSoftware(packets), DrawGpu(packets, 1), 3);
}

// Seeded scenes: opaque flat, shaded and textured packets that cross and
// intersect, then one layer of every other variant with bit 17 set and
// clear, each layer packet in a cell of its own (layers of blends add their
// roundings, two levels each).
TEST_F(GpuDeviceSceneTest, SeededScenesOfEveryVariantMatchInTheExactForm) {
    GfxBank bank = GfxBank_Ramp(0xFF);
    Bytes indices(32 * 32);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i * 29);
    const PacketTextureSet& set = Textures({bank}, {GfxImage_Indexed(32, 32, 0, indices)});
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        std::mt19937 random(seed);
        auto any = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
        // Channels inside 0x20..0xDF: the software's shaded steps never leave the byte range at a corner.
        auto colour = [&](uint32_t alpha) {
            uint32_t c = alpha << 24;
            for (int k = 0; k < 3; ++k) c |= static_cast<uint32_t>(0x20 + any(0xC0)) << (8 * k);
            return c;
        };
        auto triangle = [&](uint32_t flags, int32_t cx, int32_t cy, int32_t reach, uint32_t depth, bool textured) {
            bool shadedColour = (random() & 1) != 0;
            uint32_t alpha = (flags & 0x7000) != 0 ? static_cast<uint32_t>(0x30 + any(0xC0)) : 0xFFu;
            uint32_t flatColour = colour(alpha);
            PacketVertexSpec v[3];
            for (PacketVertexSpec& vertex : v) {
                vertex.x = px(cx + any(2 * reach) - reach) + any(4096);
                vertex.y = px(cy + any(2 * reach) - reach) + any(4096);
                vertex.depth = depth + static_cast<uint32_t>(any(0x400));
                vertex.u = any(0x200000) - 0x100000;
                vertex.v = any(0x200000) - 0x100000;
                vertex.colour = shadedColour ? colour(alpha) : flatColour;
            }
            return Packet_Make(flags | (textured ? 0x10000u : 0u), v[0], v[1], v[2], textured ? set.Entry(0) : 0);
        };
        std::vector<RenderPacket> packets;
        for (int i = 0; i < 24; ++i) {
            packets.push_back(triangle(0, any(kWidth), any(kHeight), 80, 0x4000 + static_cast<uint32_t>(any(0x800)),
                                       random() % 3 == 0));
        }
        const uint32_t layers[] = {0x1000, 0x2000, 0x4000, 0x6000, 0x20000, 0x21000, 0x22000, 0x24000, 0x26000,
                                   0x1000, 0x4000, 0x22000};
        for (uint32_t cell = 0; cell < 12; ++cell) {
            int32_t cx = static_cast<int32_t>(cell % 4) * 80 + 40, cy = static_cast<int32_t>(cell / 4) * 80 + 40;
            packets.push_back(triangle(layers[cell], cx, cy, 38, 0x1000 + static_cast<uint32_t>(any(0x2000)),
                                       random() % 3 == 0));
        }
        std::vector<uint32_t> software = DrawSoftware(packets);
        std::vector<uint32_t> gpu = DrawGpu(packets, 1);
        EXPECT_GT(Lit(software), kWidth * kHeight / 4) << seed;
        ExpectAlike("scene_seeded_exact_" + std::to_string(seed), software, gpu, 2);
    }
}

// Meshes whose triangles share their edges, as terrain and models are made,
// at 320 x 240 in the exact form. The GPU snaps corners to 1/256 pixel, the
// software cuts edges at whole pixels: an edge that ends just short of a
// pixel border once opened a crack between two triangles, where the black
// background showed. No pixel may be black in one picture and lit in the
// other; elsewhere the pictures agree as the other scenes do.
TEST_F(GpuDeviceSceneTest, MeshesOfSharedEdgesShowNoCracksInTheExactForm) {
    std::mt19937 random(7);
    auto any = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
    auto colour = [&] { return static_cast<uint32_t>(random()) | 0xFF000000u; };
    // A grid of jittered corners (in 4096ths of a pixel) over the whole
    // screen and past its edges, each cell two flat triangles split either way.
    auto grid = [&](int32_t columns, int32_t rows, int32_t jitter) {
        std::vector<PacketVertexSpec> corners;
        for (int32_t r = 0; r <= rows; ++r) {
            for (int32_t c = 0; c <= columns; ++c) {
                PacketVertexSpec v;
                v.x = px(c * (static_cast<int32_t>(kWidth) + 40) / columns - 20) + any(2 * jitter + 1) - jitter;
                v.y = px(r * (static_cast<int32_t>(kHeight) + 40) / rows - 20) + any(2 * jitter + 1) - jitter;
                v.depth = 0x4000 + static_cast<uint32_t>(any(0x100));
                corners.push_back(v);
            }
        }
        auto at = [&](int32_t c, int32_t r) { return corners[static_cast<size_t>(r * (columns + 1) + c)]; };
        std::vector<RenderPacket> packets;
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c) {
                PacketVertexSpec a = at(c, r), b = at(c + 1, r), d = at(c, r + 1), e = at(c + 1, r + 1);
                const bool across = (random() & 1) != 0;
                PacketVertexSpec halves[2][3] = {{a, b, across ? e : d}, {across ? a : b, e, d}};
                for (auto& t : halves) {
                    const uint32_t flat = colour();
                    for (PacketVertexSpec& v : t) v.colour = flat;
                    packets.push_back(Packet_Make(0, t[0], t[1], t[2]));
                }
            }
        }
        return packets;
    };
    // Fans of thin shaded triangles around one centre, as the cap of a model.
    auto fans = [&] {
        std::vector<RenderPacket> packets;
        const int32_t centres[2][4] = {{80, 70, 60, 37}, {230, 160, 75, 64}};  // x, y, radius, spokes
        for (const auto& f : centres) {
            auto rim = [&](int32_t i, int axis) {
                const double angle = 2 * M_PI * i / f[3];
                return static_cast<int32_t>((f[axis] + f[2] * (axis == 0 ? std::cos(angle) : std::sin(angle))) * 4096);
            };
            for (int32_t i = 0; i < f[3]; ++i) {
                packets.push_back(Packet_Make(0, {px(f[0]), px(f[1]), 0x2000, 0, 0, colour()},
                                              {rim(i, 0), rim(i, 1), 0x2000, 0, 0, colour()},
                                              {rim(i + 1, 0), rim(i + 1, 1), 0x2000, 0, 0, colour()}));
            }
        }
        return packets;
    };
    struct Case {
        const char* name;
        std::vector<RenderPacket> packets;
    } cases[] = {
        {"regular grid", grid(16, 12, 0)},
        {"jittered grid", grid(23, 17, 3 * 4096)},
        {"fine grid", grid(64, 48, 4096)},
        {"fans", fans()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> software = DrawSoftware(c.packets);
        std::vector<uint32_t> gpu = DrawGpu(c.packets, 1);
        uint32_t cracks = 0, covered = 0;
        for (size_t i = 0; i < software.size(); ++i) {
            cracks += (software[i] == 0) != (gpu[i] == 0) ? 1 : 0;
            covered += software[i] != 0 ? 1 : 0;
        }
        EXPECT_EQ(cracks, 0u);
        EXPECT_GT(covered, kWidth * kHeight / 10);
        std::string name = std::string("scene_mesh_") + c.name;
        for (char& ch : name) ch = ch == ' ' ? '_' : ch;
        ExpectAlike(name, software, gpu, 2);
    }
}

// The smooth form keeps the packet's own corners, while the software's edges
// step by the truncated 2^24 / height: they fall short of the true line by a
// little every row, and an edge that meets whole pixels (a 45 degree edge
// between whole-pixel corners meets one every row) then covers the pixel
// beside. Small triangles, as models are mostly made of, stay within that
// pixel; these reach 12 pixels. Measured: 324 edge pixels of 76,800 for 300
// triangles, so edges may differ in 5 pixels of 1,000 here.
TEST_F(GpuDeviceSceneTest, SmoothFlatPacketsThatDoNotIntersectMatch) {
    std::mt19937 random(11);
    auto any = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
    std::vector<RenderPacket> packets;
    for (int i = 0; i < 300; ++i) {
        // Whole pixels and one depth per packet, each packet nearer than the last.
        uint32_t depth = 0x20000 - static_cast<uint32_t>(i) * 0x100;
        int32_t cx = any(kWidth), cy = any(kHeight);
        uint32_t colour = static_cast<uint32_t>(random()) | 0xFF000000u;
        RenderPacket p = Packet_MakePixels(0, cx + any(25) - 12, cy + any(25) - 12, cx + any(25) - 12,
                                           cy + any(25) - 12, cx + any(25) - 12, cy + any(25) - 12, colour, depth);
        // x 1/128 of a pixel past whole pixels, as drawn corners mostly are:
        // the software cuts it away, and no edge meets a column border
        // exactly, where the GPU's tie rule and the software's rounding down part.
        for (RenderPacketVertex& v : p.vertex) v.screenX += 32;
        packets.push_back(p);
    }
    std::vector<uint32_t> software = DrawSoftware(packets);
    std::vector<uint32_t> gpu = DrawGpu(packets, 0);
    EXPECT_GT(Lit(software), kWidth * kHeight / 8);
    ExpectAlike("scene_seeded_smooth", software, gpu, 1, 5);
}

// The Direct3D 12 descriptor budget on this device: a scene of more runs
// than the budget holds is split into several command buffers, and the
// passes after a split load colour and depth, so the picture stays the same.
TEST_F(GpuDeviceSceneTest, ASceneSplitByTheDescriptorBudgetDrawsTheSamePicture) {
    std::mt19937 random(5);
    auto any = [&](uint32_t n) { return static_cast<int32_t>(random() % n); };
    std::vector<RenderPacket> packets;
    for (int i = 0; i < 2400; ++i) {
        // Opaque and blended in turn: every packet a run of its own, every run a pipeline binding.
        uint32_t flags = (i & 1) != 0 ? 0x1000u : 0u;
        int32_t cx = any(kWidth), cy = any(kHeight);
        packets.push_back(Packet_MakePixels(flags, cx, cy, cx + any(30) - 15, cy + any(30), cx + any(30) - 15,
                                            cy - any(30), static_cast<uint32_t>(random()) | 0x80000000u,
                                            static_cast<uint32_t>(any(0x10000))));
    }
    std::vector<uint32_t> whole = DrawGpu(packets, 1);
    LogCapture log;
    GpuRenderer.direct3d12 = true;
    std::vector<uint32_t> split = DrawGpu(packets, 1);
    GpuRenderer.direct3d12 = false;
    EXPECT_EQ(log.CountStartingWith("SDL_GPU: frame split into several command buffers ("), 1u);
    EXPECT_EQ(GpuRenderer.failures, 0u);
    size_t differing = 0;
    for (size_t i = 0; i < whole.size(); ++i) differing += whole[i] != split[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(Lit(whole), kWidth * kHeight / 4);
}

// A vertex buffer that would have to grow past 32 bits fails the scene's
// upload instead of doubling on: logged once per start, the atlas forgotten
// (its uploads did not happen), the frame still submitted.
TEST_F(GpuDeviceSceneTest, AnUploadPast32BitsFailsTheSceneOnceLoggedAndForgetsTheAtlas) {
    const PacketTextureSet& set = Textures({}, {GfxImage_Argb(16, 16, std::vector<uint32_t>(256, 0xFF20A040u))});
    std::vector<RenderPacket> packets = {Packet_Make(0x10000, {px(10), px(10), 0x100, 0, 0, 0xFFFFFFFFu},
                                                     {px(200), px(20), 0x100, 0x100000, 0, 0xFFFFFFFFu},
                                                     {px(30), px(200), 0x100, 0, 0x100000, 0xFFFFFFFFu}, set.Entry(0))};
    if (GpuScene.vertexBuffer != nullptr) SDL_ReleaseGPUBuffer(GpuRenderer.device, GpuScene.vertexBuffer);
    GpuScene.vertexBuffer = nullptr;
    GpuScene.vertexBufferSize = 0x80000000u;  // the next one would be 2^32 bytes
    LogCapture log;
    for (int frame = 0; frame < 2; ++frame) {
        std::vector<uint32_t> gpu = DrawGpu(packets, 1);
        EXPECT_EQ(Lit(gpu), 0u) << frame;
        EXPECT_TRUE(GpuAtlas.index.empty()) << frame;
    }
    EXPECT_EQ(log.CountStartingWith("SDL_GPU renderer: drawing a scene failed ("), 1u);
    EXPECT_EQ(log.CountStartingWith("SDL_GPU renderer: drawing a scene failed (a 3D vertex buffer of "), 1u);
    GpuScene.vertexBufferSize = 0;
    std::vector<uint32_t> gpu = DrawGpu(packets, 1);
    EXPECT_GT(Lit(gpu), 10000u);
    EXPECT_EQ(gpu[50 * kWidth + 50], 0x20A040u);
}
