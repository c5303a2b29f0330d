// Golden images: the walks against the reference model over every row of
// both handler tables, seeded random triangles and the edge cases, byte for
// byte in pixels and depths, inside an untouched guard band.
#include <chrono>

#include "tests/render/raster_support.h"

namespace {

// Frame size in pixels. The expected images and the depth buffer are laid out kW entries to a row,
// so the comparisons and the reference use kW as their pitch.
constexpr uint32_t kW = 24, kH = 16;

class RasterGoldenTest : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        // Blend indexes far out of range take their weights from SineTable; in the reference this
        // starts at index 1520 for weights and 1264 for complements. The table has to be filled
        // before anything is drawn.
        FixedMath_BuildSineTable();
        // The fixed seed gives the same texels, palette and numbers on every run, so a mismatch
        // can be reproduced.
        std::mt19937 random(7);
        auto randomTexels = [&](size_t n) {
            std::vector<uint32_t> texels(n);
            for (uint32_t& t : texels) t = random();
            return texels;
        };
        auto randomIndices = [&](size_t n) {
            Bytes indices(n);
            for (uint8_t& i : indices) i = static_cast<uint8_t>(random());
            return indices;
        };
        GfxBank bank{};
        // The reference looks up colours in every second word of a bank: index 5 reads word 10.
        // The words between are random too, so a lookup with the wrong stride can show up as a
        // wrong colour.
        for (uint32_t& entry : bank) entry = random();
        // 1 x 1 to 512 x 512 texels, 32-bit and palette images.
        const PacketTextureSet& set = Textures(
            {bank}, {GfxImage_Argb(1, 1, randomTexels(1)), GfxImage_Indexed(4, 2, 0, randomIndices(8)),
                     GfxImage_Argb(8, 8, randomTexels(64)), GfxImage_Indexed(32, 16, 0, randomIndices(512)),
                     GfxImage_Argb(256, 4, randomTexels(1024)), GfxImage_Argb(512, 512, randomTexels(512 * 512)),
                     GfxImage_Indexed(2, 512, 0, randomIndices(1024))});
        // The bound must match the number of images listed above. RandomPacket picks from these
        // handles for textured rows and passes 0 for the others.
        for (uint32_t i = 0; i < 7; ++i) entries_.push_back(set.Entry(i));
        for (int i = 0; i < 16; ++i) {
            numbers_[0][i] = static_cast<char16_t>(random());
            numbers_[1][i] = static_cast<char16_t>(random());
        }
        // Out-of-range blend indexes can also land in these two 32-byte buffers. The reference
        // gets the same arrays through its Frame; if the two sides pointed at different data, the
        // fallback pixels would differ.
        RasterBlendNumberBuffers[0] = numbers_[0];
        RasterBlendNumberBuffers[1] = numbers_[1];
    }

    // A random packet of the given table row (the flat bit is met by the colours).
    RenderPacket RandomPacket(std::mt19937& random, uint32_t row, bool large) {
        // Half-open range: low can come out, high cannot. High must be greater than low, since the
        // difference is the divisor.
        auto between = [&](int64_t low, int64_t high) {
            return static_cast<int32_t>(low + static_cast<int64_t>(random() % static_cast<uint64_t>(high - low)));
        };
        // Pixels by which a vertex may lie outside the frame. Positions carry 12 fraction bits, so
        // with margin 8 x runs from -8 * 4096 up to just below 32 * 4096.
        int32_t margin = large ? 40 : 8;
        PacketVertexSpec v[3];
        uint32_t colour = random();
        for (PacketVertexSpec& p : v) {
            p.x = between(-margin * 4096, (kW + margin) * 4096);
            p.y = between(-margin * 4096, (kH + margin) * 4096);
            // One value in nine or so lies above 0xFFFFFF, which exercises the depth clamp in
            // Prepare.
            p.depth = between(0, 0x1200000);
            // At 12 fraction bits this is 768 texels either way on a 256-texel scale. Prepare
            // rescales it to the image, so each image size is repeated up to three times in both
            // directions, negative coordinates included.
            p.u = between(-0x300000, 0x300000);
            p.v = between(-0x300000, 0x300000);
            p.colour = (row & 8) ? colour : static_cast<uint32_t>(random());
            // Alphas at 0 and 255 drive the interpolated alpha lane past its
            // range at the borders, where the blends take their weights from
            // the layout fallback.
            uint32_t alpha = random() % 3;
            // Flat rows are left out because a different alpha per vertex would break the shared
            // colour. An alpha draw of 2 keeps the random alpha.
            if (alpha < 2 && !(row & 8)) p.colour = (p.colour & 0xFFFFFF) | (alpha == 0 ? 0u : 0xFF000000u);
        }
        // Three equal colours would turn a shaded row into its flat neighbour, since Prepare
        // derives the flat bit from the colours. Flipping the lowest blue bit of one vertex keeps
        // the packet in the requested row.
        if (!(row & 8) && v[0].colour == v[1].colour && v[1].colour == v[2].colour) v[2].colour ^= 1;
        // The row number fills bits 12 to 17, where TableCell reads it back. Bits 28 and 29 are
        // noise that the reference ignores, so any effect of theirs on the walks would appear as a
        // mismatch.
        uint32_t flags = row << 12 | (random() & 0x30000000u);
        uint32_t entry = (row & 16) ? entries_[random() % entries_.size()] : 0;
        return Packet_Make(flags, v[0], v[1], v[2], entry);
    }
    // The pitch counts 32-bit words, not bytes, and any padding to the right of kW is left alone.
    // DepthEpoch must be set before the call, because a third of the depth entries are built from
    // it.
    void RandomBackground(std::mt19937& random, uint32_t* pixels, int64_t pitchWords) {
        for (uint32_t y = 0; y < kH; ++y) {
            for (uint32_t x = 0; x < kW; ++x) pixels[y * pitchWords + x] = random();
        }
        for (size_t i = 0; i < size_t{kW} * kH; ++i) {
            uint32_t kind = random() % 3;
            // Three kinds of entry: the farthest value, which hides nothing; a depth within the
            // current epoch, which competes with the packets; and any word at all, whose top byte
            // may place it before or behind the whole epoch.
            DepthBuffer[i] = kind == 0 ? 0xFFFFFFFFu : kind == 1 ? DepthEpoch + (random() & 0xFFFFFF) : random();
        }
    }
    // The reference draws a copy of the packets into copies of the frame.
    void Reference(int table, const std::vector<RenderPacket>& packets, int32_t bottom, int32_t right, int32_t top,
                   int32_t left, uint8_t* pixels, int64_t pitch) {
        // Pixels go into the caller's copy, but depths go straight into the shared DepthBuffer.
        // The caller has to save the walk's depths and put back the starting ones first.
        rasterref::Frame frame{pixels, pitch, DepthBuffer, int64_t{kW} * 4, numbers_[0], numbers_[1]};
        for (const RenderPacket& original : packets) {
            RenderPacket p = rasterref::Prepare(original, DepthEpoch);
            // The row is taken from the prepared copy, because Prepare may have changed the flat
            // and texture bits of the original.
            rasterref::Cell cell = rasterref::TableCell(table, (p.renderFlags >> 12) & 63);
            if (!cell.exists) continue;
            // Prepare clears the texture bit when the entry is 0, so the entry can be followed
            // here. The image table draws nothing for textures with these two indexes.
            if (table == 1 && (p.renderFlags & 0x10000)) {
                uint32_t index = Ptr32_ToPointer<GraphicsTextureSetImage>(p.textureEntry)->index;
                if (index == 99 || index == 113) continue;
            }
            rasterref::Draw(p, cell, bottom, right, top, left, frame);
        }
    }

    // Draws the packets through the screen walk and through the reference
    // from the same frame; compares pixels, depths and guards.
    void CompareScreen(const std::vector<RenderPacket>& packets, int32_t bottom, int32_t right, int32_t top,
                       int32_t left) {
        // Both sides must start from the same frame, since blends read the old pixels and the
        // depth test reads the old depths.
        std::vector<uint32_t> pixels0 = ScreenPixels(), depths0 = Depths();
        SoftwareRenderer_DrawPacketsClipped(bottom, right, top, left, List(packets));
        std::vector<uint32_t> pixels = ScreenPixels(), depths = Depths();
        ExpectGuardsUntouched();
        std::vector<uint32_t> expected = pixels0;
        // The walk's depths are already copied out, so the buffer can be rewound to the start for
        // the reference. Without this the second drawing would be tested against the first one's
        // depths.
        memcpy(DepthBuffer, depths0.data(), depths0.size() * 4);
        // The walk gets the rectangle as passed, the reference gets it cut to the frame: bottom
        // 25, right 31, top -4, left -2 become 16, 24, 0, 0. The reference has no bounds check of
        // its own beyond the clip.
        Reference(0, packets, std::min<int32_t>(bottom, kH), std::min<int32_t>(right, kW), std::max(top, 0),
                  std::max(left, 0), reinterpret_cast<uint8_t*>(expected.data()), kW * 4);
        ExpectSameFrame(pixels, expected, kW, "pixels");
        // By now Depths() reads what the reference wrote, while the local copy holds the walk's
        // result.
        ExpectSameFrame(depths, Depths(), kW, "depths");
    }

    std::vector<uint32_t> entries_;
    // Sixteen 16-bit units make 32 bytes, the size LayoutWord gives each buffer's address range.
    char16_t numbers_[2][16]{};
};

TEST_F(RasterGoldenTest, EveryRowOfBothTablesMatchesTheReference) {
    // One generator feeds all 128 combinations in sequence, so adding or removing a draw anywhere
    // changes the packets of every later row.
    std::mt19937 random(2026);
    for (int table = 0; table < 2; ++table) {
        for (uint32_t row = 0; row < 64; ++row) {
            SCOPED_TRACE(testing::Message() << "table " << table << " row " << row);
            Frame(kW, kH);
            // The top byte runs from 0xFF down to 0x01 and the low 24 bits stay zero, which leaves
            // room for a clamped depth without a carry.
            DepthEpoch = 0xFF000000u - (random() % 255) * 0x1000000u;
            std::vector<RenderPacket> packets;
            // The last two of the six packets use the wide margin, so their edges start well
            // outside the frame.
            for (int i = 0; i < 6; ++i) packets.push_back(RandomPacket(random, row, i >= 4));
            if (table == 0) {
                RandomBackground(random, &PixelAt(0, 0), ScreenPitch / 4);
                // Clip rectangles inside, beyond and across the frame.
                int32_t clips[4][4] = {{kH, kW, 0, 0}, {12, 19, 3, 5}, {kH + 9, kW + 7, -4, -2}, {9, 30, 9, 2}};
                // The order is bottom, right, top, left: the second rectangle covers rows 3 to 11
                // and columns 5 to 18. A row's variant is its low three bits, so all eight rows of
                // a variant get the same rectangle.
                const int32_t* clip = clips[row % 4];
                CompareScreen(packets, clip[0], clip[1], clip[2], clip[3]);
            } else {
                auto* block = static_cast<uint32_t*>(Block((size_t{kW} * kH + 2 * 16) * 4));
                // Sixteen guard words lie on either side of the image: words 0 to 15 and, with 384
                // pixels between, 400 to 415.
                for (int i = 0; i < 16; ++i) block[i] = block[16 + kW * kH + i] = kPixelGuard;
                uint32_t* image = block + 16;
                RandomBackground(random, image, kW);
                std::vector<uint32_t> expected(image, image + kW * kH), depths0 = Depths();
                SoftwareRenderer_DrawPacketsToImage(kH, kW, reinterpret_cast<uint8_t*>(image), List(packets));
                EXPECT_EQ(ImageTargetPixels, reinterpret_cast<uint8_t*>(image));
                std::vector<uint32_t> actual(image, image + kW * kH), depths = Depths();
                // As in CompareScreen, the depths go back to their starting state before the
                // reference draws.
                memcpy(DepthBuffer, depths0.data(), depths0.size() * 4);
                Reference(1, packets, kH, kW, 0, 0, reinterpret_cast<uint8_t*>(expected.data()), kW * 4);
                ExpectSameFrame(actual, expected, kW, "image pixels");
                ExpectSameFrame(depths, Depths(), kW, "depths");
                for (int i = 0; i < 16; ++i) {
                    EXPECT_EQ(block[i], kPixelGuard);
                    EXPECT_EQ(block[16 + kW * kH + i], kPixelGuard);
                }
                ExpectGuardsUntouched();
            }
        }
    }
}

TEST_F(RasterGoldenTest, PixelsCheckedByHand) {
    Frame(8, 8, 0x11111111u);
    DepthEpoch = 0xFF000000u;
    // Flat top: the first two vertices on row 0; a staircase of 4, 3, 2, 1 pixels.
    SoftwareRenderer_DrawPacketsClipped(8, 8, 0, 0, List({Packet_MakePixels(0, 0, 0, 4, 0, 0, 4, 0xFF203040u)}));
    // Flat bottom: no lower half; rows of 0, 1, 2, 3 pixels.
    SoftwareRenderer_DrawPacketsClipped(8, 8, 0, 0, List({Packet_MakePixels(0, 4, 4, 4, 8, 8, 8, 0xFF506070u)}));
    // The bottom and right borders are exclusive. B has both edges at x = 4 on row 4, hence no
    // pixel there, and its long edge lies to the right, so its rows run right to left, while those
    // of A run left to right.
    const char* expected[8] = {
        "AAAA....", "AAA.....", "AA......", "A.......", "........", "....B...", "....BB..", "....BBB.",
    };
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint32_t want = expected[y][x] == 'A' ? 0xFF203040u : expected[y][x] == 'B' ? 0xFF506070u : 0x11111111u;
            EXPECT_EQ(PixelAt(x, y), want) << x << "," << y;
        }
    }
    // Gouraud depth: (0, 0) 0, (8, 4) 0x800, (0, 8) 0x400; 192 per pixel on row 4,
    // each pixel carrying the value at its right border.
    Frame(8, 8, 0);
    // Row 4 starts on the long edge from a to c, halfway down, at depth 0x200. It ends at b, at x
    // = 8, with 0x800, which gives 0x600 / 8 = 192 per pixel.
    PacketVertexSpec a{0, 0, 0, 0, 0, 0xFF000000}, b{8 << 12, 4 << 12, 0x800, 0, 0, 0xFF0000FF},
        c{0, 8 << 12, 0x400, 0, 0, 0xFF000000};
    SoftwareRenderer_DrawPacketsClipped(8, 8, 0, 0, List({Packet_Make(0, a, b, c)}));
    EXPECT_EQ(DepthAt(0, 4), 0xFF000000u + 0x200 + 192);
    EXPECT_EQ(DepthAt(7, 4), 0xFF000800u);
    EXPECT_EQ(PixelAt(7, 4), 0xFF0000FFu);               // blue 255 at x = 8
    EXPECT_EQ(PixelAt(0, 4), 0xFF00001Fu);               // 2040 >> 6 = 31 at x = 1
    ExpectGuardsUntouched();
}

TEST_F(RasterGoldenTest, EdgeCasesMatchTheReference) {
    std::mt19937 random(99);
    // The shift is done on the unsigned value so that negative pixels are well defined: px(-1) is
    // -4096.
    auto px = [](int32_t x) { return static_cast<int32_t>(static_cast<uint32_t>(x) << 12); };
    // The three vertices differ in colour, so such a packet counts as shaded even if flags has the
    // flat bit.
    auto tri = [&](uint32_t flags, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        PacketVertexSpec v[3] = {{x0, y0, 0x300, 0, 0, 0xFF102030}, {x1, y1, 0x200, 0, 0, 0x80405060},
                                 {x2, y2, 0x100, 0, 0, 0x40708090}};
        return Packet_Make(flags, v[0], v[1], v[2]);
    };
    // The largest pixel position that fits: px(kFar) is 0x7FFFF000, and px(-kFar - 1) is the
    // smallest 32-bit value.
    constexpr int32_t kFar = (1 << 19) - 1;
    // drawsNothing: 1 nothing, 0 something, -1 either (the wrapping cases).
    struct Case {
        const char* name;
        RenderPacket packet;
        int drawsNothing;
    } cases[] = {
        {"collinear", tri(0, px(1), px(1), px(5), px(5), px(9), px(9)), 1},
        {"zero height", tri(0, px(1), px(3), px(20), px(3), px(9), px(3)), 1},
        {"off the left", tri(0, px(-9), px(1), px(-1), px(5), px(-5), px(12)), 1},
        {"off the right", tri(0, px(24), px(1), px(40), px(5), px(30), px(12)), 1},
        {"off the top", tri(0, px(1), px(-9), px(20), px(-5), px(9), px(0)), 1},
        {"off the bottom", tri(0, px(1), px(16), px(20), px(25), px(9), px(30)), 1},
        {"flat top", tri(0, px(2), px(2), px(20), px(2), px(9), px(14)), 0},
        {"flat bottom", tri(0, px(9), px(2), px(20), px(14), px(2), px(14)), 0},
        {"one-pixel rows", tri(0, px(5), px(0), px(7), px(16), px(5), px(16)), 0},
        {"sub-pixel", tri(0, px(2) + 0xFFF, px(1) + 0x800, px(21) + 0x7FF, px(7) + 1, px(9) + 0x123, px(15) + 0xFFF),
         0},
        {"tall: 2^19 rows above the frame", tri(0, px(2), px(-kFar + 20), px(20), px(5), px(3), px(10)), 0},
        {"tall and blended", tri(0x1000, px(2), px(-kFar + 20), px(20), px(12), px(3), px(14)), 0},
        {"wide", tri(0, px(-kFar), px(-2000), px(0), px(8), px(-kFar), px(2000)), -1},
        {"wide, additive", tri(0x2000, px(kFar), px(-2000), px(0), px(3), px(kFar), px(2000)), -1},
        {"extreme corners wrap", tri(0, px(-kFar - 1), px(-kFar - 1), px(kFar), px(2), px(3), px(kFar)), 1},
        {"extreme, flat", tri(0x8000, px(-kFar), px(-kFar), px(kFar), px(kFar), px(-kFar), px(kFar)), -1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame(kW, kH, 0x01020304u);
        DepthEpoch = 0xFE000000u;
        // One shared colour is what makes a packet flat; with the colours from tri the bit would
        // be cleared again.
        if (c.packet.renderFlags & 0x8000) {
            for (RenderPacketVertex& v : c.packet.vertex) v.colour = 0x90A0B0C0u;
        }
        auto start = std::chrono::steady_clock::now();
        CompareScreen({c.packet}, kH, kW, 0, 0);
        // The limit covers the walk and the reference together. Some cases span about half a
        // million rows or columns, so stepping through all of them outside the frame would cost
        // time here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        bool unchanged = true;
        // The screen still holds the walk's output, as the reference drew into a copy.
        for (uint32_t p : ScreenPixels()) unchanged = unchanged && p == 0x01020304u;
        if (c.drawsNothing >= 0) {
            EXPECT_EQ(unchanged, c.drawsNothing == 1);
        }
    }

    // Blends whose alpha lane leaves its range at the borders (alpha 0 at a
    // vertex, steep gradients) read their weights through the layout fallback.
    for (uint32_t row : {1u, 4u, 17u, 20u}) {
        SCOPED_TRACE(testing::Message() << "fallback row " << row);
        Frame(kW, kH, 0x80808080u);
        DepthEpoch = 0xFE000000u;
        std::vector<RenderPacket> packets;
        for (int i = 0; i < 60; ++i) {
            RenderPacket p = RandomPacket(random, row, false);
            for (int k = 0; k < 3; ++k) {
                p.vertex[k].screenX = static_cast<int32_t>(random() % (kW * 4096));
                p.vertex[k].screenY = static_cast<int32_t>(random() % (kH * 4096));
                // The differing alphas also guarantee that the packet is never flat, whatever the
                // random colours are.
                p.vertex[k].colour = (p.vertex[k].colour & 0xFFFFFF) | (k == 0 ? 0u : 0xFF000000u);
            }
            packets.push_back(p);
        }
        CompareScreen(packets, kH, kW, 0, 0);
    }

    // Sub-pixel positions do not change coverage.
    Frame(kW, kH, 0);
    SoftwareRenderer_DrawPacketsClipped(kH, kW, 0, 0, List({tri(0x8000, px(2), px(1), px(21), px(7), px(9), px(15))}));
    std::vector<uint32_t> whole = ScreenPixels();
    Frame(kW, kH, 0);
    // The same whole pixels with other fractions. The fraction is dropped before slopes and
    // gradients are computed, so the colours must agree as well as the coverage.
    SoftwareRenderer_DrawPacketsClipped(
        kH, kW, 0, 0, List({tri(0x8000, px(2) + 0xFFF, px(1) + 0x7FF, px(21) + 1, px(7) + 0xFFF, px(9) + 0x800, px(15) + 0xABC)}));
    ExpectSameFrame(ScreenPixels(), whole, kW, "sub-pixel");

    // Partly clipped triangles equal the unclipped render cropped.
    for (int i = 0; i < 20; ++i) {
        RenderPacket p = RandomPacket(random, static_cast<uint32_t>(random() % 2 ? 0 : 16 | 1), false);
        Frame(kW, kH, 0x55555555u);
        DepthEpoch = 0xFF000000u;
        SoftwareRenderer_DrawPacketsClipped(kH, kW, 0, 0, List({p}));
        std::vector<uint32_t> full = ScreenPixels();
        Frame(kW, kH, 0x55555555u);
        // Top is 2 to 6, bottom 11 to 14, left 3 to 9 and right 15 to 20, so the rectangle is
        // never empty and lies inside the frame.
        int32_t top = 2 + i % 5, left = 3 + i % 7, bottom = 11 + i % 4, right = 15 + i % 6;
        SoftwareRenderer_DrawPacketsClipped(bottom, right, top, left, List({p}));
        std::vector<uint32_t> cropped = ScreenPixels();
        for (int32_t y = 0; y < static_cast<int32_t>(kH); ++y) {
            for (int32_t x = 0; x < static_cast<int32_t>(kW); ++x) {
                bool inside = y >= top && y < bottom && x >= left && x < right;
                // Clipping may only leave pixels out. A row or span entered in the middle must
                // carry exactly the values it would have reached from the unclipped start.
                ASSERT_EQ(cropped[y * kW + x], inside ? full[y * kW + x] : 0x55555555u) << i << ": " << x << "," << y;
            }
        }
        ExpectGuardsUntouched();
    }
}

}  // namespace
