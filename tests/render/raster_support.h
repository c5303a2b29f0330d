// Shared set-up of the rasteriser tests: a frame of W x H pixels inside a
// guard band (guard columns and rows around the pixels, guard words before
// and after the depth entries), the rasteriser's globals saved and put back,
// and texture sets over gfx fixture images.
#pragma once

#include <random>

#include "render/raster.h"
#include "tests/fixtures/image_files.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/packet_builder.h"
#include "tests/render/raster_reference.h"
#include "tests/render/render_support.h"

inline constexpr uint32_t kPixelGuard = 0xA5A5A5A5u;
inline constexpr uint32_t kDepthGuard = 0x5A5A5A5Au;

// Names every pixel (and depth) that differs between two frames.
inline void ExpectSameFrame(const std::vector<uint32_t>& actual, const std::vector<uint32_t>& expected, uint32_t width,
                            const char* what) {
    ASSERT_EQ(actual.size(), expected.size());
    std::ostringstream differences;
    int count = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            if (++count <= 40) {
                differences << "\n  " << what << " (" << i % width << ", " << i / width << "): got 0x" << std::hex
                            << actual[i] << ", expected 0x" << expected[i] << std::dec;
            }
        }
    }
    EXPECT_EQ(count, 0) << count << " " << what << " differ:" << differences.str();
}

// The screen sizes the game lists on a 3840 x 2160 desktop that offers the
// common modes (odd heights among them, so that bands of rows end part way).
inline std::vector<DisplayModeRecord> RasterTest_OfferedScreenSizes() {
    return DisplayModeList_CollectSizes(
        3840, 2160,
        {{800, 600, 32, 0}, {1024, 768, 32, 0}, {1280, 720, 32, 0}, {1280, 1024, 32, 0}, {1366, 768, 32, 0},
         {1600, 900, 32, 0}, {1680, 1050, 32, 0}, {1920, 1080, 32, 0}, {1920, 1200, 32, 0}, {2560, 1440, 32, 0},
         {1111, 777, 32, 0}});
}

class RasterTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        saved_ = {DepthBuffer,  DepthBufferEntries, DepthPitch, DepthEpoch, ScreenWidth, ScreenHeight, ScreenPitch,
                  GraphicsAssetSlots, Draw2dSlots, {RasterBlendNumberBuffers[0], RasterBlendNumberBuffers[1]},
                  RasterPacketCount};
        GraphicsAssetSlots.LockSurface = nullptr;
        GraphicsAssetSlots.UnlockSurface = nullptr;
        RasterBlendNumberBuffers[0] = RasterBlendNumberBuffers[1] = nullptr;
        SoftwareRenderer_ResetPacketMessages();
    }
    void TearDown() override {
        for (PacketTextureSet& set : textures_) PacketTextureSet_Free(&set);
        for (RenderPacketList* list : lists_) PacketList_Free(list);
        DepthBuffer = saved_.depthBuffer;
        DepthBufferEntries = saved_.entries;
        DepthPitch = saved_.depthPitch;
        DepthEpoch = saved_.epoch;
        ScreenWidth = saved_.width;
        ScreenHeight = saved_.height;
        ScreenPitch = saved_.pitch;
        GraphicsAssetSlots = saved_.assets;
        Draw2dSlots = saved_.draw2d;
        RasterBlendNumberBuffers[0] = saved_.buffers[0];
        RasterBlendNumberBuffers[1] = saved_.buffers[1];
        RasterPacketCount = saved_.count;
        SoftwareRenderer_ResetPacketMessages();
        RenderTest::TearDown();
    }

    // The screen: W x H pixels of `fill` with `guard` guard pixels on every
    // side (the screen pitch spans them), and a depth buffer of W x H entries
    // of `depthFill` between guard words.
    void Frame(uint32_t width, uint32_t height, uint32_t fill = 0, uint32_t depthFill = 0xFFFFFFFFu,
               uint32_t guard = 3) {
        width_ = width;
        height_ = height;
        guard_ = guard;
        uint32_t pitch = width + 2 * guard;
        pixelBlock_ = static_cast<uint32_t*>(Block(size_t{pitch} * (height + 2 * guard) * 4));
        for (size_t i = 0; i < size_t{pitch} * (height + 2 * guard); ++i) pixelBlock_[i] = kPixelGuard;
        uint32_t* pixels = pixelBlock_ + guard * pitch + guard;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) pixels[y * pitch + x] = fill;
        }
        ScreenSurface = {width, height, 4, Ptr32_FromPointer(pixels)};
        ScreenWidth = width;
        ScreenHeight = height;
        ScreenPitch = pitch * 4;
        depthBlock_ = static_cast<uint32_t*>(Block((size_t{width} * height + 2 * kDepthGuardWords) * 4));
        for (size_t i = 0; i < size_t{width} * height + 2 * kDepthGuardWords; ++i) depthBlock_[i] = kDepthGuard;
        DepthBuffer = depthBlock_ + kDepthGuardWords;
        for (size_t i = 0; i < size_t{width} * height; ++i) DepthBuffer[i] = depthFill;
        DepthBufferEntries = uint64_t{width} * height;
        DepthPitch = width * 4;
    }
    // Gives back the frame's blocks (a test that goes through many large frames).
    void ReleaseFrame() {
        FreeBlock(pixelBlock_);
        FreeBlock(depthBlock_);
        pixelBlock_ = depthBlock_ = nullptr;
        DepthBuffer = nullptr;
    }
    uint32_t& PixelAt(int32_t x, int32_t y) {
        return Ptr32_ToPointer<uint32_t>(ScreenSurface.pixels)[int64_t{y} * (ScreenPitch / 4) + x];
    }
    uint32_t& DepthAt(int32_t x, int32_t y) { return DepthBuffer[int64_t{y} * width_ + x]; }
    rasterref::Frame ScreenFrame() {
        return {Ptr32_ToPointer<uint8_t>(ScreenSurface.pixels), ScreenPitch, DepthBuffer, DepthPitch,
                RasterBlendNumberBuffers[0], RasterBlendNumberBuffers[1]};
    }
    // The guard pixels and words still hold their pattern.
    void ExpectGuardsUntouched() {
        uint32_t pitch = width_ + 2 * guard_;
        int touched = 0;
        for (uint32_t y = 0; y < height_ + 2 * guard_; ++y) {
            for (uint32_t x = 0; x < pitch; ++x) {
                bool inside = y >= guard_ && y < guard_ + height_ && x >= guard_ && x < guard_ + width_;
                if (!inside && pixelBlock_[y * pitch + x] != kPixelGuard) ++touched;
            }
        }
        for (uint32_t i = 0; i < kDepthGuardWords; ++i) {
            touched += depthBlock_[i] != kDepthGuard;
            touched += depthBlock_[kDepthGuardWords + size_t{width_} * height_ + i] != kDepthGuard;
        }
        EXPECT_EQ(touched, 0) << "guard words written";
    }
    std::vector<uint32_t> ScreenPixels() {
        std::vector<uint32_t> out;
        for (uint32_t y = 0; y < height_; ++y) {
            for (uint32_t x = 0; x < width_; ++x) out.push_back(PixelAt(static_cast<int32_t>(x), static_cast<int32_t>(y)));
        }
        return out;
    }
    std::vector<uint32_t> Depths() { return {DepthBuffer, DepthBuffer + size_t{width_} * height_}; }
    // Sorts the list and draws it through the walk into the frame (filled
    // with `background`, depths cleared), then the sorted packets through the
    // reference into a copy of that frame; expects equal pixels and untouched
    // guards. Returns the drawn pixels.
    std::vector<uint32_t> DrawAgainstReference(RenderPacketList* list, uint32_t background) {
        RenderPacketList_Sort(0, list);
        std::vector<RenderPacket> sorted;
        for (RenderPacket* p = RenderPacketList_First(list); p != nullptr; p = RenderPacketList_Next(list)) {
            sorted.push_back(*p);
        }
        RenderPacketList_Sort(0, list);
        SoftwareRenderer_DrawPacketsClipped(int32_t(height_), int32_t(width_), 0, 0, list);
        const std::vector<uint32_t> drawn = ScreenPixels();
        ExpectGuardsUntouched();
        std::vector<uint32_t> expected(size_t{width_} * height_, background);
        memset(DepthBuffer, 0xFF, size_t{width_} * height_ * 4);
        rasterref::Frame frame{reinterpret_cast<uint8_t*>(expected.data()), int64_t{width_} * 4, DepthBuffer,
                               int64_t{width_} * 4};
        for (const RenderPacket& original : sorted) {
            RenderPacket p = rasterref::Prepare(original, DepthEpoch);
            rasterref::Cell cell = rasterref::TableCell(0, (p.renderFlags >> 12) & 63);
            if (cell.exists) rasterref::Draw(p, cell, int32_t(height_), int32_t(width_), 0, 0, frame);
        }
        ExpectSameFrame(drawn, expected, width_, "pixels");
        return drawn;
    }

    RenderPacketList* List(const std::vector<RenderPacket>& packets) {
        RenderPacketList* list = PacketList_Build(packets);
        EXPECT_NE(list, nullptr);
        lists_.push_back(list);
        return list;
    }
    // A texture set of the images; its entries come from the metadata builder.
    const PacketTextureSet& Textures(const std::vector<GfxBank>& banks, const std::vector<GfxImageSpec>& images) {
        PacketTextureSet set;
        EXPECT_TRUE(PacketTextureSet_Build(GfxFile_Build(banks, images), &set));
        textures_.push_back(set);
        return textures_.back();
    }

    static constexpr uint32_t kDepthGuardWords = 16;
    uint32_t width_ = 0, height_ = 0, guard_ = 0;

private:
    struct Saved {
        uint32_t* depthBuffer;
        uint64_t entries;
        uint32_t depthPitch, epoch, width, height, pitch;
        GraphicsAssetSlotTable assets;
        Draw2dSlotTable draw2d;
        const void* buffers[2];
        uint32_t count;
    } saved_{};
    uint32_t* pixelBlock_ = nullptr;
    uint32_t* depthBlock_ = nullptr;
    std::vector<RenderPacketList*> lists_;
    std::vector<PacketTextureSet> textures_;
};
