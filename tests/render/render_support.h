// Shared set-up of the renderer tests: the arena, the start-up tables, an
// identity colour ramp on an 8-8-8 frame buffer, surfaces and gfx assets in
// arena blocks (their addresses fit the 32-bit fields), and a pixel compare
// that prints every differing pixel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/primitives.h"
#include "tests/fixtures/image_files.h"

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        savedArena_ = ArenaHooks;
        savedRamp_ = ColourRamp;
        savedFormat_ = ScreenPixelFormat;
        savedScreen_ = ScreenSurface;
        savedSlots_ = GraphicsDriverSlots;
        SoftwareRenderer_InitBlendTables();
        SoftwareRenderer_InitAffineWeightTables();
        ScreenPixelFormat = {8, 8, 8, 16, 8, 0, 0xFF0000, 0xFF00, 0xFF};
        ColourRamp = ramp_;
        SoftwareRenderer_SetColourRamp(0x10000, 0);
        DrawDispatch_SelectMode(0);
        SoftwareTexture_ResetMessages();
    }
    void TearDown() override {
        DrawDispatch_SelectMode(0);
        DrawCommandTextureHook = nullptr;
        for (void* block : blocks_) MemoryArena_Free(block);
        ArenaHooks = savedArena_;
        ColourRamp = savedRamp_;
        ScreenPixelFormat = savedFormat_;
        ScreenSurface = savedScreen_;
        GraphicsDriverSlots = savedSlots_;
    }

    void* Block(size_t bytes) {
        void* block = nullptr;
        EXPECT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(bytes), &block), 0u);
        blocks_.push_back(block);
        return block;
    }
    // Gives back a block Block took, before the test's end.
    void FreeBlock(void* block) {
        auto at = std::find(blocks_.begin(), blocks_.end(), block);
        if (at == blocks_.end()) return;
        blocks_.erase(at);
        MemoryArena_Free(block);
    }
    // A surface of width x height pixels, every pixel `fill`.
    RasterSurface* Surface(uint32_t width, uint32_t height, uint32_t fill) {
        auto* surface = static_cast<RasterSurface*>(Block(16 + size_t{width} * height * 4 + 4));
        auto* pixels = reinterpret_cast<uint32_t*>(surface + 1);
        for (size_t i = 0; i < size_t{width} * height; ++i) pixels[i] = fill;
        *surface = {width, height, 4, Ptr32_FromPointer(pixels)};
        return surface;
    }
    // The screen surface itself, with its pixels in an arena block.
    RasterSurface* Screen(uint32_t width, uint32_t height, uint32_t fill) {
        RasterSurface* surface = Surface(width, height, fill);
        ScreenSurface = *surface;
        return &ScreenSurface;
    }
    void* Asset(const Bytes& file) {
        void* block = Block(file.size());
        memcpy(block, file.data(), file.size());
        return block;
    }
    static std::vector<uint32_t> Pixels(const RasterSurface* surface) {
        const auto* pixels = Ptr32_ToPointer<uint32_t>(surface->pixels);
        return {pixels, pixels + size_t{surface->width} * surface->height};
    }
    // Compares a surface with the expected image and names every difference.
    static void ExpectImage(const RasterSurface* surface, const std::vector<uint32_t>& expected) {
        std::vector<uint32_t> actual = Pixels(surface);
        ASSERT_EQ(actual.size(), expected.size());
        std::ostringstream differences;
        int count = 0;
        for (size_t i = 0; i < actual.size(); ++i) {
            if (actual[i] != expected[i]) {
                ++count;
                differences << "\n  (" << i % surface->width << ", " << i / surface->width << "): got 0x" << std::hex
                            << actual[i] << ", expected 0x" << expected[i] << std::dec;
            }
        }
        EXPECT_EQ(count, 0) << count << " pixels differ:" << differences.str();
    }

    uint32_t ramp_[768]{};

private:
    std::vector<void*> blocks_;
    ArenaHookTable savedArena_{};
    uint32_t* savedRamp_ = nullptr;
    ScreenPixelFormatRecord savedFormat_{};
    RasterSurface savedScreen_{};
    GraphicsDriverSlotTable savedSlots_{};
};

// A palette bank with its display colours, as a loaded asset holds it.
struct LoadedBank {
    GfxBank colours{};
    GfxBank displayColours{};
};
// A bank whose entry i has colour and display colour from the lists (the
// rest transparent black).
inline LoadedBank MakeBank(const std::vector<uint32_t>& display, const std::vector<uint32_t>& colour = {}) {
    LoadedBank bank;
    for (size_t i = 0; i < display.size(); ++i) {
        bank.colours[i] = colour.empty() ? display[i] : colour[i];
        bank.displayColours[i] = display[i];
    }
    return bank;
}
// A gfx asset as the program holds it once loaded: the banks carry their
// display colours.
inline Bytes LoadedGfx_Build(const std::vector<LoadedBank>& banks, const std::vector<GfxImageSpec>& images) {
    std::vector<GfxBank> colours, displayColours;
    for (const LoadedBank& bank : banks) {
        colours.push_back(bank.colours);
        displayColours.push_back(bank.displayColours);
    }
    return GfxFile_Build(colours, images, displayColours);
}
