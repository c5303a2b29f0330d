// The device tests' fixture: SDL's x11 driver on the X server that xvfb-run
// gives, a shown Vulkan window, the real GPU renderer, and a grab of the
// window's pixels through xwd. Without a Vulkan device the tests skip with a
// line saying why, unless QORVANE_REQUIRE_GPU asks for a failure.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gpu/renderer.h"
#include "gpu/standins.h"

inline constexpr const char* kGpuTestWindowTitle = "qorvane gpu device test";

class GpuDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = getenv("DISPLAY");
        if (display == nullptr || display[0] == 0) SkipOrFail("no X display (the device tests run under xvfb-run)");
        if (IsSkipped() || HasFatalFailure()) return;
        // SDL and the device check once per process: each costs a Vulkan instance.
        static int supported = -1;
        static std::string why;
        if (supported < 0) {
            SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
            ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
            supported = GpuRenderer_IsSupported(0) ? 1 : 0;
            why = SDL_GetError();
        }
        if (supported == 0) {
            SkipOrFail("SDL finds no Vulkan device (" + why + ")");
            return;
        }
        window_ = SDL_CreateWindow(kGpuTestWindowTitle, 320, 240, SDL_WINDOW_VULKAN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        SDL_SyncWindow(window_);
        GpuStandIns = GpuStandInRecord{};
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
        std::string file = "grab.xwd";
        std::string command = std::string("xwd -silent -name '") + kGpuTestWindowTitle + "' -out " + file;
        std::vector<uint32_t> pixels;
        if (system(command.c_str()) != 0) return pixels;
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto word = [&](size_t at) {
            return static_cast<uint32_t>(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
        };
        if (bytes.size() < 100) return pixels;
        uint32_t headerSize = word(0), w = word(16), h = word(20), byteOrder = word(28), bpp = word(44);
        uint32_t bytesPerLine = word(48), colours = word(76);
        size_t data = headerSize + static_cast<size_t>(colours) * 12;
        if (bpp != 32 || data + static_cast<size_t>(bytesPerLine) * h > bytes.size()) return pixels;
        pixels.resize(static_cast<size_t>(w) * h);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = &bytes[data + static_cast<size_t>(y) * bytesPerLine + x * 4];
                uint32_t v = byteOrder == 0 ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                                            : (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
                pixels[static_cast<size_t>(y) * w + x] = v & 0xFFFFFF;
            }
        }
        *width = w;
        *height = h;
        return pixels;
    }

    SDL_Window* window_ = nullptr;
    GpuRendererCallTable savedCalls_ = GpuRendererCalls;
};
