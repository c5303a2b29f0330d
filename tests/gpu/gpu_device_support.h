// The device tests' fixture: SDL's x11 driver on the X server that xvfb-run
// gives, a shown Vulkan window, the real GPU renderer, and a grab of the
// window's pixels through xwd. Without a Vulkan device the tests skip with a
// line saying why, unless QORVANE_REQUIRE_GPU asks for a failure.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/renderer.h"
#include "tests/fixtures/xwd_grab.h"

inline constexpr const char* kGpuTestWindowTitle = "qorvane gpu device test";

class GpuDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = getenv("DISPLAY");
        if (display == nullptr || display[0] == 0) SkipOrFail("no X display (the device tests run under xvfb-run)");
        if (IsSkipped() || HasFatalFailure()) return;
        // SDL's video starts on x11 and stays up for the next device test, and
        // the device check is made once per process: each costs a Vulkan
        // instance. A test that quits SDL between them (SdlVideoSetAside, the
        // display layer's tests) has it started again here.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
            SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "x11", SDL_HINT_OVERRIDE);
            ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
        }
        ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11") << "an earlier test left SDL's video on another driver";
        static int supported = -1;
        static std::string why;
        window_ = SDL_CreateWindow(kGpuTestWindowTitle, 320, 240, SDL_WINDOW_VULKAN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        if (supported < 0) {
            supported = GpuRenderer_IsSupported(0) ? 1 : 0;
            why = SDL_GetError();
        }
        if (supported == 0) {
            SkipOrFail("SDL finds no Vulkan device (" + why + ")");
            return;
        }
        SDL_SyncWindow(window_);
        GpuRenderer.vsync = false;
        GpuRenderer_SetUiScale(1);
    }

    void TearDown() override {
        GpuRenderer_Stop();
        GpuRendererCalls = savedCalls_;
        if (window_ != nullptr) SDL_DestroyWindow(window_);
    }

    static void SkipOrFail(const std::string& why) {
        const char* required = getenv("QORVANE_REQUIRE_GPU");
        if (required != nullptr && required[0] == '1') {
            GTEST_FAIL() << why << "; QORVANE_REQUIRE_GPU makes this a failure";
        }
        GTEST_SKIP() << why;
    }

    // Pumps the window's events so the X server has shown what was presented.
    void Settle() {
        if (GpuRenderer.device != nullptr) SDL_WaitForGPUIdle(GpuRenderer.device);
        SDL_PumpEvents();
        SDL_Delay(20);
        SDL_PumpEvents();
    }

    // The window's pixels as 0x00RRGGBB words, grabbed by xwd; empty on failure.
    static std::vector<uint32_t> Grab(uint32_t* width, uint32_t* height) {
        return XwdGrab_Window(kGpuTestWindowTitle, "", "grab.xwd", width, height);
    }

    SDL_Window* window_ = nullptr;
    GpuRendererCallTable savedCalls_ = GpuRendererCalls;
};

// SDL's video as the device tests leave it running, set aside for a test that
// starts SDL on a driver of its own (or needs it stopped): quit while the
// guard lives, started again on its driver when the guard goes. SDL started
// by the test itself is quit then.
class SdlVideoSetAside {
public:
    SdlVideoSetAside() {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
        const char* driver = SDL_GetCurrentVideoDriver();
        driver_ = driver != nullptr ? driver : "";
        SDL_Quit();
    }
    ~SdlVideoSetAside() {
        SDL_Quit();
        SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
        if (driver_.empty()) return;
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, driver_.c_str(), SDL_HINT_OVERRIDE);
        if (!SDL_Init(SDL_INIT_VIDEO)) {
            ADD_FAILURE() << "SDL's video did not start again on " << driver_ << ": " << SDL_GetError();
        }
    }
    SdlVideoSetAside(const SdlVideoSetAside&) = delete;
    SdlVideoSetAside& operator=(const SdlVideoSetAside&) = delete;

private:
    std::string driver_;
};
