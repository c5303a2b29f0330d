// The display tests' fixture: a hidden main window on the video driver the
// test names (offscreen, or x11 on a private Xvfb), the arena, the lists in
// blocks of the test's own, a bottom link of the set-mode chain that records
// its call, save-under images from the arena, and a fake GPU renderer whose
// answers each test sets. Environment variables and settings that the
// display reads are set to known values first.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/errors.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "core/settings.h"
#include "core/startup.h"
#include "platform/display.h"
#include "platform/display_internal.h"
#include "platform/gpu_slots.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"
#include "tests/fixtures/saved_state.h"
#include "tests/platform/log_lines.h"
#include "tests/platform/xvfb_support.h"

struct FakeGpu {
    bool supported[2] = {false, false};
    bool starts[2] = {false, false};
    bool failing = false;
    bool drawsScenes = false;
    bool active = false;
    std::vector<int32_t> startCalls;
    int32_t uiScale = 0;
    int uploads = 0;
    std::vector<uint32_t> uploaded;  // the last uploaded frame
    uint32_t uploadedWidth = 0;
    bool markerPresent = false;
    int32_t markerRenderer = 0;
    std::vector<GpuCursorDraw> frames;
};
inline FakeGpu Gpu;

inline void InstallFakeGpu() {
    Gpu = FakeGpu{};
    GpuRendererSlots = {};
    GpuRendererSlots.IsSupported = [](int32_t r) { return r >= 0 && r < 2 && Gpu.supported[r]; };
    GpuRendererSlots.Start = [](int32_t r, SDL_Window*, bool) {
        Gpu.startCalls.push_back(r);
        Gpu.active = r >= 0 && r < 2 && Gpu.starts[r];
        return Gpu.active;
    };
    GpuRendererSlots.Stop = [] { Gpu.active = false; };
    GpuRendererSlots.IsActive = [] { return Gpu.active; };
    GpuRendererSlots.IsFailing = [] { return Gpu.active && Gpu.failing; };
    GpuRendererSlots.DrawsScenes = [] { return Gpu.active && Gpu.drawsScenes; };
    GpuRendererSlots.SetUiScale = [](int32_t scale) { Gpu.uiScale = scale; };
    GpuRendererSlots.Frame = [](const GpuCursorDraw* cursor) {
        Gpu.frames.push_back(cursor != nullptr ? *cursor : GpuCursorDraw{nullptr, 0, -1, -1});
    };
    GpuRendererSlots.UploadSoftwareFrame = [](const void* pixels, uint32_t pitch, uint32_t width, uint32_t height) {
        ++Gpu.uploads;
        Gpu.uploadedWidth = width;
        Gpu.uploaded.resize(static_cast<size_t>(width) * height);
        for (uint32_t y = 0; y < height; ++y) {
            memcpy(&Gpu.uploaded[static_cast<size_t>(y) * width], static_cast<const uint8_t*>(pixels) + y * pitch,
                   width * 4);
        }
    };
    GpuRendererSlots.StartMarkerReadAndDelete = [](const char16_t*, int32_t* renderer) {
        if (!Gpu.markerPresent) return false;
        Gpu.markerPresent = false;
        *renderer = Gpu.markerRenderer;
        return true;
    };
}

struct BottomLinkCall {
    uint32_t modeIndex, bits, height, width;
};
inline std::vector<BottomLinkCall> BottomCalls;

class DisplayTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        std::string driver = GetParam();
        if (driver == "x11") {
            if (!TestXServer().Start()) GTEST_SKIP() << "no Xvfb here";
            setenv("DISPLAY", TestXServer().Display().c_str(), 1);
        }
        // The driver is chosen when SDL's video starts: one left running by
        // an earlier test would be used instead.
        ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "an earlier test left SDL's video started";
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
        for (const char* name : {"OPEN_QORVANE_GPU", "OPEN_QORVANE_UI_SCALE", "OPEN_QORVANE_VSYNC",
                                 "OPEN_QORVANE_FRAME_LIMIT"}) {
            unsetenv(name);
        }
        if (!MemoryArena_Exists()) MemoryArena_Create();
        savedCursorSize_[0] = CursorWidth;
        savedCursorSize_[1] = CursorHeight;
        CursorWidth = CursorHeight = 32;
        // The cursor rows the tests install are drawn as shape 0.
        kept_.Keep(CurrentCursorShape, PointerFreeze, MouseState);
        CurrentCursorShape = 0;
        if (Settings_Block() == nullptr) Settings_Load();
        Settings_SetU32(2, kDisplaySettingWindowMode);
        Settings_SetU32(1, kDisplaySettingVsync);
        Settings_SetU32(0, kDisplaySettingFrameLimit);
        Settings_SetU32(0, kDisplaySettingUiScale);
        Settings_SetU32(0, kDisplaySettingRenderer);

        Display_ResetForTests();
        InstallFakeGpu();
        savedStartup_ = StartupHooks;
        savedDriver_ = GraphicsDriverSlots;
        savedDraw_ = Draw2dSlots;
        StartupHooks.GraphicsDriver_AllocateTables = [] {
            static DisplayModeRecord modes[kDisplayModeListCapacity];
            static RendererNameRecord names[kRendererNameCapacity];
            memset(modes, 0, sizeof modes);
            memset(names, 0, sizeof names);
            DisplayModeList = modes;
            RendererNameTable = names;
            return 0u;
        };
        StartupHooks.GraphicsDriver_SetScreenSurface = nullptr;
        BottomCalls.clear();
        GraphicsDriverSlots.SetMode = [](uint32_t index, uint32_t bits, uint32_t height, uint32_t width, uint32_t*) {
            BottomCalls.push_back({index, bits, height, width});
            return 1u;
        };
        GraphicsDriverSlots.CreateImage = [](uint32_t bpp, uint32_t height, uint32_t width, uint32_t* error) {
            void* block = nullptr;
            if (uint32_t e = ArenaHooks.Alloc(16 + bpp * width * height, &block); e != 0) {
                *error = e;
                return static_cast<RasterSurface*>(nullptr);
            }
            auto* image = static_cast<RasterSurface*>(block);
            *image = {width, height, bpp, Ptr32_FromPointer(static_cast<uint8_t*>(block) + 16)};
            memset(static_cast<uint8_t*>(block) + 16, 0, bpp * width * height);
            return image;
        };
        ASSERT_TRUE(SdlWindow_Start("display test")) << SDL_GetError();
        started_ = true;
    }

    void TearDown() override {
        if (started_) ShutDownDisplay();
        environment_.Restore();
    }

    // What a started test changed, put back.
    void ShutDownDisplay() {
        Display_Shutdown();
        for (RasterSurface*& image : CursorSaveUnderImages) {
            if (image != nullptr) ArenaHooks.Free(image);
            image = nullptr;
        }
        SdlWindow_Quit();
        SDL_ResetHints();
        CursorWidth = savedCursorSize_[0];
        CursorHeight = savedCursorSize_[1];
        CursorFrames = nullptr;
        CursorFrameCount = 0;
        CursorGfxAsset = nullptr;
        CursorShowCount = -1;
        MouseLatch.buttons = 0;
        CursorAtLatchedPosition = 0;
        kept_.Restore();
        PresentHook = nullptr;
        CaptureHook = nullptr;
        StartupHooks = savedStartup_;
        GraphicsDriverSlots = savedDriver_;
        Draw2dSlots = savedDraw_;
        GpuRendererSlots = {};
    }

    // The renderer choice and a save-under link above it, as Engine_Main
    // installs the display's and the input layer's links.
    void Select() {
        ASSERT_EQ(Renderers_Select(), 0u);
        saveUnderNext = GraphicsDriverSlots.SetMode;
        GraphicsDriverSlots.SetMode = SaveUnderLink;
    }

    // The input layer's part of a mode change: the save-under images are
    // made again around the links below, and presents are allowed again.
    static inline decltype(GraphicsDriverSlotTable::SetMode) saveUnderNext;
    static uint32_t SaveUnderLink(uint32_t index, uint32_t bits, uint32_t height, uint32_t width, uint32_t* error) {
        PresentGuard = -1;
        for (RasterSurface*& image : CursorSaveUnderImages) {
            if (image != nullptr) ArenaHooks.Free(image);
            image = nullptr;
        }
        if (saveUnderNext(index, bits, height, width, error) == 0) return 0;
        for (RasterSurface*& image : CursorSaveUnderImages) {
            image = GraphicsDriverSlots.CreateImage(4, CursorHeight, CursorWidth, error);
            if (image == nullptr) return 0;
        }
        MouseState.x = MouseLatch.x = static_cast<int32_t>(ScreenSurface.width / 2);
        MouseState.y = MouseLatch.y = static_cast<int32_t>(ScreenSurface.height / 2);
        PresentGuard = 0;
        return 1;
    }

    // One mode change through the whole chain; the result of the top link.
    uint32_t SetMode(uint32_t index, uint32_t width, uint32_t height, uint32_t* error = nullptr) {
        uint32_t local = 0;
        return GraphicsDriverSlots.SetMode(index, 32, height, width, error != nullptr ? error : &local);
    }

    // A GPU renderer drawing the scenes at 640 x 480 and a shown cursor row
    // with its hot spot at (4, 5) drawn from CursorAsset.
    void StartGpuWithCursor() {
        Gpu.supported[1] = true;
        Gpu.starts[1] = true;
        Select();
        static CursorFrame row{4, 5, 1, 2, 3, 4, 2, 4};
        CursorFrames = &row;
        CursorFrameCount = 1;
        CursorGfxAsset = &CursorAsset;
        CursorShowCount = 1;
        ASSERT_EQ(SetMode(0, 640, 480), 1u);
        Gpu.drawsScenes = true;
    }
    static inline int CursorAsset;

    uint32_t* Frame() { return reinterpret_cast<uint32_t*>(FrameBuffer.bytes); }

    void FillPattern() {
        for (uint32_t y = 0; y < FrameBuffer.height; ++y) {
            for (uint32_t x = 0; x < FrameBuffer.width; ++x) Frame()[y * FrameBuffer.width + x] = Pattern(x, y);
        }
    }

    static uint32_t Pattern(uint32_t x, uint32_t y) { return ((x * 7) & 0xFF) << 16 | ((y * 3) & 0xFF) << 8 | ((x ^ y) & 0xFF); }

    bool started_ = false;
    // The X server's name and the variables the display reads, as the test found them.
    SavedEnvironment environment_{"DISPLAY", "OPEN_QORVANE_GPU", "OPEN_QORVANE_UI_SCALE", "OPEN_QORVANE_VSYNC",
                                  "OPEN_QORVANE_FRAME_LIMIT"};
    uint32_t savedCursorSize_[2] = {};
    SavedState kept_;
    StartupHookTable savedStartup_{};
    GraphicsDriverSlotTable savedDriver_{};
    Draw2dSlotTable savedDraw_{};
};
