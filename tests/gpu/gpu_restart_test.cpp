// The GPU renderer seen from the display layer: a device whose submissions
// keep failing is restarted three times, then Direct3D 12 is tried (not
// available here) and Software runs at UI scale 1; a start whose window claim
// fails leaves no start marker behind.
#include <filesystem>
#include <optional>
#include <string>

#include "gpu/renderer.h"
#include "gpu/start_marker.h"
#include "tests/gpu/gpu_device_support.h"
#include "tests/platform/display_support.h"

namespace {

std::string markerPath() {
    char16_t path[kGpuMarkerPathUnits];
    if (!GpuStartMarker_Path(Display_SettingsFilePath(), path)) return "";
    std::string narrow;
    for (const char16_t* c = path; *c != 0; ++c) narrow.push_back(static_cast<char>(*c));
    return narrow;
}
bool markerAtClaim = false;
bool refuseClaim(SDL_GPUDevice*, SDL_Window*) {
    markerAtClaim = std::filesystem::exists(markerPath());
    SDL_SetError("claim refused by the test");
    return false;
}

SDL_GPUFence* failSubmit(SDL_GPUCommandBuffer* commands) {
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    if (fence != nullptr) SDL_ReleaseGPUFence(GpuRenderer.device, fence);
    SDL_SetError("submission failed in the test");
    return nullptr;
}

}  // namespace

class GpuDeviceRestartTest : public DisplayTest {
protected:
    // The display layer starts and quits SDL itself: the device tests' SDL
    // is set aside meanwhile.
    void SetUp() override {
        aside_.emplace();
        DisplayTest::SetUp();
    }
    void TearDown() override {
        DisplayTest::TearDown();
        aside_.reset();
    }
    std::optional<SdlVideoSetAside> aside_;

    // Puts the real renderer into the display's slots: "" when SDL finds a
    // Vulkan device, else why not.
    static std::string InstallRealRenderer() {
        GpuRendererSlots = {};
        GpuRenderer_InstallSlots();
        if (GpuRenderer_IsSupported(0)) return "";
        return std::string("SDL finds no Vulkan device (") + SDL_GetError() + ")";
    }
    static bool GpuRequired() {
        const char* required = getenv("QORVANE_REQUIRE_GPU");
        return required != nullptr && required[0] == '1';
    }
};

#define QORVANE_REAL_RENDERER_OR_SKIP()                        \
    if (const std::string why = InstallRealRenderer(); !why.empty()) { \
        if (GpuRequired()) GTEST_FAIL() << why;                \
        GTEST_SKIP() << why;                                   \
    }

// The display layer's renderer start writes the marker before the device
// and deletes it again when the start fails at the window claim.
TEST_P(GpuDeviceRestartTest, AFailedClaimDeletesTheMarker) {
    QORVANE_REAL_RENDERER_OR_SKIP();
    Select();
    const std::string marker = markerPath();
    ASSERT_FALSE(marker.empty());
    std::filesystem::remove(marker);
    GpuRendererCallTable saved = GpuRendererCalls;
    GpuRendererCalls.ClaimWindow = refuseClaim;
    markerAtClaim = false;
    LogLines log;
    const bool started = Renderer_Start(kRendererVulkan);
    GpuRendererCalls = saved;
    EXPECT_FALSE(started);
    EXPECT_TRUE(markerAtClaim) << "the marker is on the disk when the device claims the window";
    EXPECT_FALSE(std::filesystem::exists(marker)) << marker;
    EXPECT_FALSE(GpuStartMarker_WrittenByThisRun());
    EXPECT_TRUE(LogLines::Has("SDL_GPU: vulkan cannot present to the window (claim refused by the test)"));
    EXPECT_EQ(RendererInUse, kRendererNone);
    EXPECT_FALSE(GpuRenderer_IsActive());
}

TEST_P(GpuDeviceRestartTest, FailingSubmissionsRestartVulkanThriceThenSoftwareRuns) {
    QORVANE_REAL_RENDERER_OR_SKIP();
    Select();
    ASSERT_EQ(SetMode(0, 640, 480), 1u);
    ASSERT_TRUE(GpuRenderer_IsActive());
    GpuRendererCallTable saved = GpuRendererCalls;
    GpuRendererCalls.SubmitAndAcquireFence = failSubmit;
    LogLines log;
    for (int i = 0; i < 80 && !LogLines::Has("renderer Software runs after the GPU device failure"); ++i) {
        Display_Present(&ScreenSurface);
    }
    GpuRendererCalls = saved;
    for (int restart = 1; restart <= 3; ++restart) {
        EXPECT_TRUE(LogLines::Has("renderer Vulkan: the GPU device keeps failing (lost?), starting it again (restart " +
                                  std::to_string(restart) + ")"));
    }
    EXPECT_TRUE(LogLines::Has(
        "renderer Vulkan: the GPU device keeps failing (lost?), starting the next renderer (restart 4)"));
    EXPECT_TRUE(LogLines::HasPrefix("SDL_GPU: no direct3d12 device ("));
    EXPECT_TRUE(LogLines::Has("renderer Software runs after the GPU device failure"));
    EXPECT_EQ(LogLines::Count("SDL_GPU: vulkan device created, driver vulkan"), 3u);
    EXPECT_FALSE(GpuRenderer_IsActive());
}

INSTANTIATE_TEST_SUITE_P(Xvfb, GpuDeviceRestartTest, ::testing::Values("x11"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
