// The GPU renderer on a real device (Mesa's software Vulkan driver under
// Xvfb): start and stop cycles with the start marker, the software frame's
// presentation grabbed from the X screen, frame composition over the drawing
// stand-ins with the mode word set here, and submit failures up to the
// display layer's restarts.
#include <cstring>
#include <filesystem>
#include <string>

#include "core/files.h"
#include "gpu/diagnostics.h"
#include "gpu/scene.h"
#include "gpu/draw2d_gpu.h"
#include "gpu/start_marker.h"
#include "gpu/ui_texture_pages.h"
#include "render/draw2d.h"
#include "tests/fixtures/cursor_files.h"
#include "tests/fixtures/log_capture.h"
#include "tests/gpu/gpu_device_support.h"

namespace {

std::u16string settingsPath() {
    std::string path = std::filesystem::current_path().string() + "/qorvane.ini";
    return std::u16string(path.begin(), path.end());
}
std::string markerPath() { return std::filesystem::current_path().string() + "/qorvane-gpu-start.txt"; }

bool markerAtClaim = false;
bool recordMarkerAndClaim(SDL_GPUDevice* device, SDL_Window* window) {
    markerAtClaim = std::filesystem::exists(markerPath());
    return SDL_ClaimWindowForGPUDevice(device, window);
}
// What SDL's claim gives a minimised window: success, but no swapchain yet
// (the window stays unclaimed, so SDL reports no swapchain format for it).
bool claimAsMinimised(SDL_GPUDevice*, SDL_Window*) { return true; }
// Submits for real (the command buffer must go) and reports no fence.
SDL_GPUFence* failSubmit(SDL_GPUCommandBuffer* commands) {
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    if (fence != nullptr) SDL_ReleaseGPUFence(GpuRenderer.device, fence);
    SDL_SetError("submission failed in the test");
    return nullptr;
}

size_t indexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(prefix, 0) == 0) return i;
    }
    return lines.size();
}

uint32_t pattern(uint32_t x, uint32_t y) { return ((x * 7) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF); }


}  // namespace

using GpuDeviceStartTest = GpuDeviceFixture;

TEST_F(GpuDeviceStartTest, TenStartsAndStopsReleaseEverythingAndTheMarker) {
    std::u16string settings = settingsPath();
    // The adapter list comes once per process and the address-space reports
    // stop at 80: counted from here as at the program's start, whichever
    // device tests ran before in this process.
    GpuDiagTest_Reset(-1);
    GpuRendererCalls.ClaimWindow = recordMarkerAndClaim;
    std::vector<uint32_t> frame(64 * 48, 0xFF204060u);
    for (int cycle = 0; cycle < 10; ++cycle) {
        LogCapture log;
        markerAtClaim = false;
        GpuStartMarker_Write(settings.c_str(), 0, "Vulkan");
        ASSERT_TRUE(GpuRenderer_Start(0, window_, false)) << cycle;
        EXPECT_TRUE(markerAtClaim) << "the marker is on the disk before the device claims the window";
        EXPECT_TRUE(GpuRenderer_IsActive());
        EXPECT_TRUE(GpuRenderer_DrawsScenes());
        EXPECT_EQ(DrawDispatch_GetMode(), 1);
        EXPECT_EQ(DrawCommandTextureHook, UiTexturePages_DrawCommandHook);
        std::vector<std::string> lines = log.Lines();
        size_t created = indexOf(lines, "SDL_GPU: vulkan device created, driver vulkan");
        size_t present = indexOf(lines, "SDL_GPU: present mode ");
        size_t running = indexOf(lines, "SDL_GPU renderer: primitive rasterization (smooth) on vulkan (SPIR-V "
                                        "shaders), presenting through SDL_GPU");
        size_t before = indexOf(lines, "address space before the GPU device: ");
        EXPECT_LT(created, present);
        EXPECT_LT(present, running);
        EXPECT_LT(running, lines.size());
        if (cycle == 0) {
            EXPECT_LT(indexOf(lines, "SDL version 3.2."), created);
            size_t adapter = indexOf(lines, "display adapter 0: ");
            EXPECT_LT(adapter, created);
            ASSERT_LT(adapter, lines.size());
            EXPECT_NE(lines[adapter].find(" (software)"), std::string::npos) << lines[adapter];
            EXPECT_LT(before, created);
        }
        EXPECT_TRUE(std::filesystem::exists(markerPath()));
        ASSERT_TRUE(GpuRenderer_UploadSoftwareFrame(frame.data(), 64 * 4, 64, 48));
        EXPECT_TRUE(log.Has("SDL_GPU: first frame presented, start marker removed"));
        EXPECT_FALSE(std::filesystem::exists(markerPath()));
        if (cycle == 0) {
            GpuRenderer_SetVsync(true);
            EXPECT_TRUE(log.Has("SDL_GPU: present mode vsync (vsync on)"));
            GpuRenderer_SetVsync(false);
        }
        GpuRenderer_Stop();
        EXPECT_FALSE(GpuRenderer_IsActive());
        EXPECT_EQ(GpuRenderer.device, nullptr);
        EXPECT_EQ(GpuRenderer.softwareFrame, nullptr);
        EXPECT_EQ(GpuRenderer.softwareUpload, nullptr);
        EXPECT_FALSE(GpuRenderer.swapchain.claimed);
        for (SDL_GPUFence* fence : GpuRenderer.fences) EXPECT_EQ(fence, nullptr);
        EXPECT_EQ(Gpu2d.device, nullptr);
        EXPECT_FALSE(UiTextures.started);
        EXPECT_EQ(DrawDispatch_GetMode(), 0);
        EXPECT_EQ(DrawCommandTextureHook, nullptr);
        EXPECT_EQ(TextureSourceReleaseHook, nullptr);
    }
    // The window was given back: another device claims it.
    SDL_GPUDevice* other = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, false, "vulkan");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(SDL_ClaimWindowForGPUDevice(other, window_)) << SDL_GetError();
    SDL_ReleaseWindowFromGPUDevice(other, window_);
    SDL_DestroyGPUDevice(other);
}

// Xvfb has no window manager to iconify a window: the test's claim answers
// as SDL does for a minimised one (claimed, no swapchain yet). Frames are
// submitted without presenting, the marker goes at the 120th, and once the
// window is restored (a window event) the next frame claims it and presents.
TEST_F(GpuDeviceStartTest, AMinimisedWindowAtStartSubmitsWithoutPresentingAndDropsTheMarkerAtThe120th) {
    std::u16string settings = settingsPath();
    GpuRendererCalls.ClaimWindow = claimAsMinimised;
    LogCapture log;
    GpuStartMarker_Write(settings.c_str(), 0, "Vulkan");
    ASSERT_TRUE(GpuRenderer_Start(0, window_, false));
    EXPECT_TRUE(log.Has("SDL_GPU: vulkan has no swapchain for the minimized window yet, claimed again when it is "
                        "restored"));
    EXPECT_FALSE(GpuRenderer.swapchain.hasSwapchain);
    std::vector<uint32_t> frame(64 * 48, 0xFF10C040u);
    for (int i = 1; i <= 119; ++i) ASSERT_TRUE(GpuRenderer_UploadSoftwareFrame(frame.data(), 64 * 4, 64, 48)) << i;
    EXPECT_TRUE(std::filesystem::exists(markerPath())) << "119 frames without a swapchain keep the marker";
    EXPECT_EQ(log.CountStartingWith("SDL_GPU: first frame"), 0u);
    ASSERT_TRUE(GpuRenderer_UploadSoftwareFrame(frame.data(), 64 * 4, 64, 48));
    EXPECT_FALSE(std::filesystem::exists(markerPath()));
    EXPECT_TRUE(log.Has("SDL_GPU: first frame submitted (no swapchain yet), start marker removed"));
    // The 120th frame since the claim also tried the window again, still minimised.
    EXPECT_TRUE(log.Has("SDL_GPU: window 320x240 claimed for the swapchain, still without a swapchain (retried "
                        "later)"));
    EXPECT_EQ(GpuRenderer.stats.framesWithoutSwapchain, 120u);

    // Restored: the window event asks for a claim at the next frame, which presents.
    GpuRendererCalls.ClaimWindow = savedCalls_.ClaimWindow;
    GpuRenderer_NoteWindowChanged();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(GpuRenderer_UploadSoftwareFrame(frame.data(), 64 * 4, 64, 48));
    EXPECT_TRUE(log.Has("SDL_GPU: window 320x240 claimed for the swapchain"));
    EXPECT_TRUE(log.Has("SDL_GPU: swapchain texture 320x240 acquired again after 120 frames without"));
    EXPECT_TRUE(GpuRenderer.swapchain.hasSwapchain);
    EXPECT_EQ(log.CountStartingWith("SDL_GPU: first frame"), 1u) << "the marker's line comes once";
    Settle();
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> shown = Grab(&w, &h);
    ASSERT_EQ(shown.size(), 320u * 240u);
    // A solid 64 x 48 frame scaled into the window by the display rule: its middle shows the colour.
    EXPECT_EQ(shown[120 * 320 + 160], 0x10C040u);
}

using GpuDeviceUploadTest = GpuDeviceFixture;

TEST_F(GpuDeviceUploadTest, TheSoftwareFrameIsShownPixelForPixelAtScaleOne) {
    ASSERT_TRUE(GpuRenderer_Start(0, window_, false));
    std::vector<uint32_t> frame(320 * 240);
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) frame[y * 320 + x] = 0xFF000000u | pattern(x, y);
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(GpuRenderer_UploadSoftwareFrame(frame.data(), 320 * 4, 320, 240));
    Settle();
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> shown = Grab(&w, &h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != (frame[i] & 0xFFFFFF) ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

TEST_F(GpuDeviceUploadTest, AtScaleTwoTheFrameIsPlacedByTheCentringRule) {
    SDL_SetWindowSize(window_, 321, 241);
    SDL_SyncWindow(window_);
    ASSERT_TRUE(GpuRenderer_Start(0, window_, false));
    GpuRenderer_SetUiScale(2);
    // 8 x 8 blocks: the linear filter keeps the inside of each 16 x 16 block exact.
    std::vector<uint32_t> frame(160 * 120);
    auto block = [](uint32_t x, uint32_t y) { return 0xFF000000u | pattern(x / 8 * 37, y / 8 * 53); };
    for (uint32_t y = 0; y < 120; ++y) {
        for (uint32_t x = 0; x < 160; ++x) frame[y * 160 + x] = block(x, y);
    }
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(GpuRenderer_UploadSoftwareFrame(frame.data(), 160 * 4, 160, 120));
    Settle();
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> shown = Grab(&w, &h);
    ASSERT_EQ(w, 321u);
    ASSERT_EQ(h, 241u);
    // The content is 320 x 240 at (0, 0): the extra column and row are black.
    for (uint32_t y = 0; y < 241; ++y) EXPECT_EQ(shown[y * 321 + 320], 0u) << y;
    for (uint32_t x = 0; x < 321; ++x) EXPECT_EQ(shown[240 * 321 + x], 0u) << x;
    size_t differing = 0;
    for (uint32_t y = 0; y < 240; ++y) {
        for (uint32_t x = 0; x < 320; ++x) {
            if (x % 16 == 0 || x % 16 == 15 || y % 16 == 0 || y % 16 == 15) continue;
            differing += shown[y * 321 + x] != (block(x / 2, y / 2) & 0xFFFFFF) ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0u);
}

// The frame composition with the mode word set over the drawing stand-ins,
// on a 40 x 30 screen surface.
class GpuDeviceFrameTest : public GpuDeviceFixture {
protected:
    void SetUp() override {
        GpuDeviceFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        savedSurface_ = ScreenSurface;
        ScreenSurface.width = 40;
        ScreenSurface.height = 30;
        ASSERT_TRUE(GpuRenderer_Start(0, window_, false));
        GpuRenderer.mode = 1;
    }
    void TearDown() override {
        GpuRenderer_RecycleScenes();
        for (GpuSceneRecord* spare : GpuFrame.spares) delete spare;
        GpuFrame.spares.clear();
        ScreenSurface = savedSurface_;
        GpuDeviceFixture::TearDown();
    }
    static void Marker(int32_t x, int32_t y, int32_t width, int32_t height) {
        DrawCommand* command = DrawCommandList_Append(3, 3);
        command->dest[0] = x;
        command->dest[1] = y;
        command->dest[2] = x + width;
        command->dest[3] = y + height;
        // The recorder puts the rectangle into dest and clip alike.
        for (int i = 0; i < 4; ++i) command->clip[i] = command->dest[i];
    }
    static void Scene(int32_t x, int32_t y, int32_t width, int32_t height) {
        auto* scene = new GpuSceneRecord{x, y, width, height, {}, {}, {}, {}};
        GpuFrame.scenes.push_back(scene);
    }
    RasterSurface savedSurface_{};
};

TEST_F(GpuDeviceFrameTest, ScenesAreDrawnWhereTheirMarkerStands) {
    // A marker without its scene draws nothing; a scene without a marker is only uploaded.
    std::vector<std::string> scenes;
    GpuScene.drawTrace = &scenes;
    Marker(0, 0, 32, 24);
    Scene(10, 10, 5, 5);
    ASSERT_TRUE(GpuRenderer_Frame(nullptr));
    EXPECT_EQ(scenes, (std::vector<std::string>{"10 10 5 5 upload"}));

    // The scenes before the matching one are uploaded, the match drawn, the rest uploaded after the walk.
    scenes.clear();
    Marker(0, 0, 32, 24);
    Scene(1, 1, 2, 2);
    Scene(0, 0, 32, 24);
    Scene(3, 3, 3, 3);
    ASSERT_TRUE(GpuRenderer_Frame(nullptr));
    GpuScene.drawTrace = nullptr;
    EXPECT_EQ(scenes, (std::vector<std::string>{"1 1 2 2 upload", "0 0 32 24 draw", "3 3 3 3 upload"}));
    uint32_t count = 0;
    DrawCommandList_Get(&count);
    EXPECT_EQ(count, 0u);

    // At most 4 emptied records are kept.
    for (int i = 0; i < 6; ++i) Scene(i, i, 1, 1);
    GpuFrame.scenes.front()->vertices.resize(10);
    GpuRenderer_RecycleScenes();
    EXPECT_EQ(GpuFrame.spares.size(), 4u);
    EXPECT_TRUE(GpuFrame.scenes.empty());
    for (GpuSceneRecord* spare : GpuFrame.spares) EXPECT_TRUE(spare->vertices.empty());
}

TEST_F(GpuDeviceFrameTest, AScaleChangeRemakesTheTargetsAndTheCaptureSamplesTheMiddleTexel) {
    ASSERT_TRUE(GpuRenderer_Frame(nullptr));
    EXPECT_EQ(GpuRenderer.targetWidth, 40u);
    EXPECT_EQ(GpuRenderer.clearPasses, 1u);
    ASSERT_TRUE(GpuRenderer_Frame(nullptr));
    EXPECT_EQ(GpuRenderer.clearPasses, 1u);
    GpuRenderer_SetUiScale(3);
    ASSERT_TRUE(GpuRenderer_Frame(nullptr));
    EXPECT_EQ(GpuRenderer.targetWidth, 120u);
    EXPECT_EQ(GpuRenderer.targetHeight, 90u);
    EXPECT_EQ(GpuRenderer.clearPasses, 2u);

    std::vector<uint32_t> texels(120 * 90);
    for (uint32_t y = 0; y < 90; ++y) {
        for (uint32_t x = 0; x < 120; ++x) texels[y * 120 + x] = 0x01000000u * (x + 1) | x << 12 | y;
    }
    ASSERT_TRUE(GpuRendererTest_FillFrameTarget(texels.data()));
    ASSERT_TRUE(GpuRenderer_Frame(nullptr));  // loads: the content stays
    EXPECT_EQ(GpuRenderer.clearPasses, 2u);
    std::vector<uint32_t> out(100);
    ASSERT_TRUE(GpuRenderer_CaptureFrame(2, 3, 10, 10, out.data()));
    for (uint32_t j = 0; j < 10; ++j) {
        for (uint32_t i = 0; i < 10; ++i) {
            uint32_t x = (2 + i) * 3 + 1, y = (3 + j) * 3 + 1;
            EXPECT_EQ(out[j * 10 + i], (x << 12 | y) | 0xFF000000u) << i << "," << j;
        }
    }
    EXPECT_FALSE(GpuRenderer_CaptureFrame(31, 0, 10, 10, out.data()));
    EXPECT_FALSE(GpuRenderer_CaptureFrame(0, 0, 10, 10, nullptr));
}

TEST_F(GpuDeviceFrameTest, TheCursorIsAddedAfterABreakAndStaysOutOfTheCapture) {
    Bytes asset = GfxFixture_Build({GfxFixture_SolidImage(4, 3, 0xFFFF0000u)});
    GpuCursorDraw cursor{asset.data(), 0, 5, 6};
    ASSERT_TRUE(GpuRenderer_Frame(&cursor));
    ASSERT_EQ(GpuFrame.batches.size(), 2u);
    EXPECT_EQ(GpuFrame.batches[1].vertexCount, 6u);
    EXPECT_EQ(GpuFrame.batches[1].pipeline, kGpu2dSkip0);
    ASSERT_EQ(GpuFrame.vertices.size(), 6u);
    EXPECT_EQ(GpuFrame.vertices[0].position[0], 5.0f);
    EXPECT_EQ(GpuFrame.vertices[4].position[0], 9.0f);
    EXPECT_EQ(GpuFrame.vertices[4].position[1], 9.0f);
    std::vector<uint32_t> out(40 * 30);
    ASSERT_TRUE(GpuRenderer_CaptureFrame(0, 0, 40, 30, out.data()));
    EXPECT_EQ(out[7 * 40 + 6], 0xFF000000u);

    // An image index past the asset's images adds nothing.
    cursor.image = 1;
    ASSERT_TRUE(GpuRenderer_Frame(&cursor));
    EXPECT_TRUE(GpuFrame.batches.empty());
}

TEST_F(GpuDeviceFrameTest, FailedSubmissionsMakeTheRendererFailingFromTheTenth) {
    GpuRendererCalls.SubmitAndAcquireFence = failSubmit;
    LogCapture log;
    for (int frame = 1; frame <= 12; ++frame) {
        EXPECT_FALSE(GpuRenderer_Frame(nullptr));
        EXPECT_EQ(GpuRenderer_IsFailing(), frame >= 10) << frame;
    }
    EXPECT_EQ(log.CountStartingWith("SDL_GPU: frame submit failed (submission failed in the test)"), 12u);
    GpuRendererCalls.SubmitAndAcquireFence = savedCalls_.SubmitAndAcquireFence;
    EXPECT_TRUE(GpuRenderer_Frame(nullptr));
    EXPECT_FALSE(GpuRenderer_IsFailing());
}

// The statistics line: once 10 s have passed since the last one, with the
// per-frame averages of the frames since, then counted afresh.
TEST_F(GpuDeviceFrameTest, TheStatisticsLineComesAfterTenSecondsWithPerFrameAverages) {
    Bytes asset = GfxFixture_Build({GfxFixture_SolidImage(4, 3, 0xFFFF0000u)});
    GpuCursorDraw cursor{asset.data(), 0, 5, 6};
    const uint64_t second = SDL_GetPerformanceFrequency();
    LogCapture log;
    // Each frame: one draw-list item (a scene marker), the cursor's quad, three
    // batches (marker, break, quad), no 2D draw in the main walk.
    auto frame = [&] {
        Marker(0, 0, 8, 8);
        ASSERT_TRUE(GpuRenderer_Frame(&cursor));
    };
    for (int i = 0; i < 3; ++i) frame();
    // One frame without a swapchain (lost until the next claim).
    GpuRenderer.swapchain.hasSwapchain = false;
    frame();
    GpuRenderer.swapchain.hasSwapchain = true;
    GpuRenderer.swapchain.framesSinceClaim = 0;
    EXPECT_EQ(log.CountStartingWith("SDL_GPU frame ("), 0u) << "no line before 10 s";

    GpuRenderer.stats.lastLineTicks -= second * 21 / 2;
    frame();
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines()) {
        if (line.rfind("SDL_GPU frame (", 0) == 0) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    EXPECT_EQ(line.rfind("SDL_GPU frame (vulkan): 5 frames in 10.", 0), 0u) << line;
    EXPECT_NE(line.find(" ms apart, 1 without swapchain), per frame: flush "), std::string::npos) << line;
    EXPECT_NE(line.find(" ms, 1 draw-list items, 1 quads, 3 batches, 0 2D draw calls, 0.0 image regions"),
              std::string::npos)
        << line;

    // Counted afresh: no line at the next frame, the next one after another 10 s.
    frame();
    EXPECT_EQ(log.CountStartingWith("SDL_GPU frame ("), 1u);
    GpuRenderer.stats.lastLineTicks -= second * 10;
    frame();
    EXPECT_EQ(log.CountStartingWith("SDL_GPU frame (vulkan): 2 frames in 10."), 1u);
}

TEST_F(GpuDeviceFrameTest, TheWindowShowsTheFrameTargetWithAndWithoutTheCursor) {
    ASSERT_TRUE(GpuRenderer_Frame(nullptr));
    std::vector<uint32_t> texels(40 * 30);
    for (uint32_t y = 0; y < 30; ++y) {
        for (uint32_t x = 0; x < 40; ++x) texels[y * 40 + x] = 0xFF000000u | pattern(x * 5, y * 7);
    }
    ASSERT_TRUE(GpuRendererTest_FillFrameTarget(texels.data()));
    std::vector<uint32_t> shown[2];
    uint32_t w = 0, h = 0;
    Bytes asset = GfxFixture_Build({GfxFixture_SolidImage(4, 3, 0xFFFF0000u)});
    GpuCursorDraw cursor{asset.data(), 0, 5, 6};
    for (int run = 0; run < 2; ++run) {
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(GpuRenderer_Frame(run == 0 ? nullptr : &cursor));
        Settle();
        shown[run] = Grab(&w, &h);
        ASSERT_EQ(shown[run].size(), size_t{w} * h);
    }
    size_t coloured = 0, differing = 0;
    for (size_t i = 0; i < shown[0].size(); ++i) {
        coloured += shown[0][i] != 0 ? 1 : 0;
        differing += shown[0][i] != shown[1][i] ? 1 : 0;
    }
    EXPECT_GT(coloured, 40u * 30 / 2);
    // The cursor's 4 x 3 pixels, scaled up with the frame into the window, differ; nothing else does.
    EXPECT_GT(differing, 0u);
    EXPECT_LT(differing, coloured / 10);
}
