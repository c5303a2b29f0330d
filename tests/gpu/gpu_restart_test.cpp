// A device whose submissions keep failing, seen from the display layer: the
// renderer is restarted three times, then Direct3D 12 is tried (not available
// here) and Software runs at UI scale 1.
#include "gpu/renderer.h"
#include "tests/platform/display_support.h"

namespace {

SDL_GPUFence* failSubmit(SDL_GPUCommandBuffer* commands) {
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    if (fence != nullptr) SDL_ReleaseGPUFence(GpuRenderer.device, fence);
    SDL_SetError("submission failed in the test");
    return nullptr;
}

}  // namespace

class GpuDeviceRestartTest : public DisplayTest {};

TEST_P(GpuDeviceRestartTest, FailingSubmissionsRestartVulkanThriceThenSoftwareRuns) {
    GpuRendererSlots = {};
    GpuRenderer_InstallSlots();
    if (!GpuRenderer_IsSupported(0)) {
        const char* required = getenv("QORVANE_REQUIRE_GPU");
        if (required != nullptr && required[0] == '1') GTEST_FAIL() << "SDL finds no Vulkan device";
        GTEST_SKIP() << "SDL finds no Vulkan device (" << SDL_GetError() << ")";
    }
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
