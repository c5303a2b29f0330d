// A slow, obvious model of the software rasteriser for golden-image tests.
// Every pixel is computed on its own: coverage from the integer parts of the
// two edges at its row, each value as start + n x step with wrapping
// arithmetic (never a running sum), and the pixel operation from a table.
// It prepares its own copy of each packet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "render/driver.h"
#include "render/packets.h"

namespace rasterref {

enum class Op { Colour, Blend, Add, Tex, TexBlend, TexAdd };
// This governs the write alone; the depth test itself runs for every cell. Alpha writes where the
// pixel's alpha reaches 128.
enum class DepthWrite { Never, Always, Alpha };

struct Cell {
    bool exists;
    int colourMode;  // 0 shaded, 1 flat
    bool textured;
    Op op;
    DepthWrite depth;
};

// The handler tables as cells, by table (0 screen, 1 image) and row.
inline Cell TableCell(int table, uint32_t row) {
    // Bits 0 to 2 select the variant, 3 flat, 4 textured, 5 force. Variants 3, 5 and 7 have no
    // handler, so 24 of the 64 rows draw nothing.
    uint32_t variant = row & 7;
    bool flat = (row & 8) != 0, textured = (row & 16) != 0, force = (row & 32) != 0;
    if (variant == 3 || variant == 5 || variant == 7) return {false, 0, false, Op::Colour, DepthWrite::Never};
    // This must come before the merge of 6 into 4: row 38 is a forced 6 and ends as variant 1,
    // while row 6 ends as 4. Afterwards 0, 1, 2 and 4 remain, so the empty slot 3 of the tables is
    // not reached.
    if (force && variant != 2) variant = 1;
    if (variant == 6) variant = 4;
    Cell cell{true, flat ? 1 : 0, textured, Op::Colour, DepthWrite::Never};
    // {op, depth} of each variant, untextured and textured, for both tables.
    struct Entry {
        Op op;
        DepthWrite depth;
    };
    static const Entry screen[2][5] = {
        {{Op::Colour, DepthWrite::Always}, {Op::Blend, DepthWrite::Never}, {Op::Add, DepthWrite::Never}, {},
         {Op::Blend, DepthWrite::Alpha}},
        {{Op::Tex, DepthWrite::Always}, {Op::TexBlend, DepthWrite::Never}, {Op::TexAdd, DepthWrite::Never}, {},
         {Op::TexBlend, DepthWrite::Alpha}},
    };
    // Drawing to an image does not blend: the variants differ in their depth write alone.
    static const Entry image[2][5] = {
        {{Op::Colour, DepthWrite::Always}, {Op::Colour, DepthWrite::Never}, {Op::Colour, DepthWrite::Never}, {},
         {Op::Colour, DepthWrite::Alpha}},
        {{Op::Tex, DepthWrite::Always}, {Op::Tex, DepthWrite::Never}, {Op::Tex, DepthWrite::Never}, {},
         {Op::Tex, DepthWrite::Alpha}},
    };
    const Entry& e = (table == 0 ? screen : image)[textured ? 1 : 0][variant];
    cell.op = e.op;
    cell.depth = e.depth;
    return cell;
}

// Keeps the low 32 bits, going through unsigned so that overflow wraps instead of being undefined:
// 0x80000000 becomes the smallest negative value.
inline int32_t W32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
inline int16_t W16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }
inline int32_t Sub(int32_t a, int32_t b) { return W32(int64_t{a} - b); }

// The layout words of the blend fallback.
inline uint32_t LayoutWord(uint32_t address, const void* buffer0, const void* buffer1) {
    struct Range {
        uint32_t first, size;
        const void* data;
    };
    // The order matters, because the first match wins and the zero block, 0x422720 to 0x422F1F,
    // contains both number buffers. The tables adjoin: weight index 256 gives 0x421F20, the first
    // complement, and complement index 256 gives the start of the zero block.
    const Range ranges[6] = {
        {0x421720, 0x800, BlendWeightTables.weights3},  {0x421F20, 0x800, BlendWeightTables.complements3},
        {0x422768, 0x20, buffer0},                      {0x422788, 0x20, buffer1},
        {0x422720, 0x800, nullptr /* zero block */},    {0x4246A0, 0x60000, SineTable},
    };
    for (const Range& r : ranges) {
        if (address >= r.first && address < r.first + r.size) {
            // A number buffer left at null in the Frame reads as zeros too, like the addresses
            // that no range covers.
            if (r.data == nullptr) return 0;
            uint32_t word;
            memcpy(&word, static_cast<const uint8_t*>(r.data) + (address - r.first), 4);
            return word;
        }
    }
    return 0;
}

// One pixel as four signed 16-bit lanes in the byte order of the colour word, lowest byte first;
// lane 3 is alpha.
struct Lanes {
    int16_t l[4];
};

inline Lanes Mix(Lanes s, Lanes d, const void* buffer0, const void* buffer1) {
    // Source and destination carry 4 fraction bits, so the shift leaves the whole alpha. The
    // unsigned view sends a negative lane far up: -16 is 0xFFF0 and gives index 4095, which takes
    // the layout path.
    uint32_t index = static_cast<uint16_t>(s.l[3]) >> 4;
    int16_t w[4], c[4];
    if (index < 256) {
        for (int k = 0; k < 4; ++k) {
            w[k] = static_cast<int16_t>(BlendWeightTables.weights3[index][k]);
            c[k] = static_cast<int16_t>(BlendWeightTables.complements3[index][k]);
        }
    } else {
        uint32_t sw[2] = {LayoutWord(0x421720 + 8 * index, buffer0, buffer1),
                          LayoutWord(0x421724 + 8 * index, buffer0, buffer1)};
        uint32_t dw[2] = {LayoutWord(0x421F20 + 8 * index, buffer0, buffer1),
                          LayoutWord(0x421F24 + 8 * index, buffer0, buffer1)};
        // Each 32-bit word holds two weights, the even lane in the low half: lane 3 is the high
        // half of word 1.
        for (int k = 0; k < 4; ++k) {
            w[k] = W16(sw[k / 2] >> (16 * (k % 2)));
            c[k] = W16(dw[k / 2] >> (16 * (k % 2)));
        }
    }
    Lanes out;
    for (int k = 0; k < 4; ++k) {
        // Both products lose their low 16 bits before they are added. Adding first and shifting
        // once could come out one higher.
        int32_t a = (int32_t{c[k]} * W16(d.l[k] * 4)) >> 16;
        int32_t b = (int32_t{w[k]} * W16(s.l[k] * 4)) >> 16;
        out.l[k] = W16(a + b);
    }
    return out;
}

inline uint32_t Clamp(int16_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint32_t>(v); }
// The shift removes the fraction bits and must match the lanes' format: 16320 >> 6 is 255, and so
// is 4095 >> 4. Lanes are clamped after it, so negative ones become 0 and large ones 255.
inline uint32_t Pack(Lanes lanes, int shift) {
    uint32_t p = 0;
    for (int k = 0; k < 4; ++k) p |= Clamp(static_cast<int16_t>(lanes.l[k] >> shift)) << (8 * k);
    return p;
}

// The frame a packet draws into.
struct Frame {
    uint8_t* pixels;      // the pixel at (0, 0)
    int64_t pitch;        // bytes
    uint32_t* depth;      // the entry at (0, 0)
    int64_t depthPitch;   // bytes
    const void* buffer0 = nullptr;  // the option buttons' number buffers
    const void* buffer1 = nullptr;
};

// Prepares a copy as the walks do, with the epoch given.
inline RenderPacket Prepare(RenderPacket p, uint32_t epoch) {
    // Sorting uses the positions before their fractions are cut, so vertices that end on the same
    // row may still be ordered by fraction. Ties keep the packet's order, which decides which edge
    // is the long one.
    std::stable_sort(p.vertex, p.vertex + 3,
                     [](const RenderPacketVertex& a, const RenderPacketVertex& b) { return a.screenY < b.screenY; });
    // The colours decide; a flat bit already in the flags is overwritten either way.
    bool flat = p.vertex[0].colour == p.vertex[1].colour && p.vertex[1].colour == p.vertex[2].colour;
    p.renderFlags = flat ? (p.renderFlags | 0x8000) : (p.renderFlags & ~0x8000u);
    if ((p.renderFlags & 0x10000) && p.textureEntry == 0) p.renderFlags &= ~0x10000u;
    for (RenderPacketVertex& v : p.vertex) {
        // The clamp keeps the sum within the epoch's top byte: 0xFF000000 + 0xFFFFFF is
        // 0xFFFFFFFF, without overflow. The epoch is added here, so a packet must be prepared just
        // once.
        v.depth = std::min<uint32_t>(v.depth, 0xFFFFFF) + epoch;
        // Masking rounds down, also for negative positions: -1 becomes -4096, pixel -1.
        v.screenX = W32(v.screenX & ~int64_t{0xFFF});
        v.screenY = W32(v.screenY & ~int64_t{0xFFF});
        if (p.renderFlags & 0x10000) {
            const auto* e = Ptr32_ToPointer<GraphicsTextureSetImage>(p.textureEntry);
            // Coordinates arrive on a 256-texel scale. For a 32-texel side, log2 5, 0x300000
            // shifts by 3 to 0x60000, which is 96 texels; for 512 the value doubles.
            auto scale = [](int32_t value, uint32_t log2) {
                return log2 <= 8 ? value >> (8 - log2) : W32(int64_t{value} * (int64_t{1} << (log2 - 8)));
            };
            v.u = scale(v.u, e->log2Width);
            v.v = scale(v.v, e->log2Height);
        }
    }
    return p;
}

// Draws one prepared packet with the cell's operation into the frame within
// the clip rectangle.
inline void Draw(const RenderPacket& p, const Cell& cell, int32_t clipBottom, int32_t clipRight, int32_t clipTop,
                 int32_t clipLeft, const Frame& frame) {
    const RenderPacketVertex *v0 = &p.vertex[0], *v1 = &p.vertex[1], *v2 = &p.vertex[2];
    int32_t dy = Sub(v2->screenY, v0->screenY);
    // Besides zero height this rejects heights that wrap: from 0x80000000 to 0x7FFFF000 the
    // difference is -0x1000.
    if (dy <= 0) return;
    // Reciprocal of the height in rows with 12 fraction bits: 8 rows are 0x8000 and give 512.
    // Above 4096 rows it is 0, so the long edge and its values stay at those of v0 all the way
    // down.
    int32_t inv = 0x1000000 / dy;
    auto rowStep = [&](int64_t q0, int64_t q2) { return W32((int64_t{W32(q2 - q0)} * inv) >> 12); };
    int32_t dy1 = Sub(v1->screenY, v0->screenY);
    // Cross product of the long edge with the first short edge, in position and value. Two
    // products of up to 62 bits can exceed 64 bits when subtracted, hence the wide type; the
    // result then wraps to 64 and, after the shift, to 32 bits.
    auto numerator = [&](int64_t q0, int64_t q1, int64_t q2) {
        __int128 n = static_cast<__int128>(W32(q2 - q0)) * dy1 - static_cast<__int128>(W32(q1 - q0)) * dy;
        return W32(static_cast<int64_t>(static_cast<uint64_t>(n)) >> 12);
    };
    int32_t area = numerator(v0->screenX, v1->screenX, v2->screenX);
    // Collinear vertices end here, which also keeps the next division from dividing by zero.
    if (area == 0) return;
    int32_t invArea = W32(int64_t{0x1000000000} / area);
    // Change per pixel to the right. In the hand-checked triangle the area is -0x40000 and so is
    // invArea; the depth numerator is -12288, and the product shifted by 24 is 192.
    auto gradient = [&](int64_t q0, int64_t q1, int64_t q2) {
        return W32((int64_t{numerator(q0, q1, q2)} * invArea) >> 24);
    };
    auto byteOf = [](uint32_t colour, int k) { return static_cast<int32_t>((colour >> (8 * k)) & 0xFF); };

    // Long-edge start values and row steps; per-pixel gradients.
    int32_t xStep = rowStep(v0->screenX, v2->screenX);
    int32_t dStep = rowStep(v0->depth, v2->depth), dGrad = gradient(v0->depth, v1->depth, v2->depth);
    int32_t uStep = 0, vStep = 0, uGrad = 0, vGrad = 0;
    if (cell.textured) {
        uStep = rowStep(v0->u, v2->u);
        vStep = rowStep(v0->v, v2->v);
        uGrad = gradient(v0->u, v1->u, v2->u);
        vGrad = gradient(v0->v, v1->v, v2->v);
    }
    int16_t lane0[4], laneStep[4] = {}, laneGrad[4] = {};
    for (int k = 0; k < 4; ++k) {
        int32_t b0 = byteOf(v0->colour, k), b1 = byteOf(v1->colour, k), b2 = byteOf(v2->colour, k);
        if (cell.colourMode == 1) {
            // Flat and shaded lanes both have 6 fraction bits but scale differently: 255 becomes
            // 16383 here and 16320 below. Steps and gradients stay zero for flat colours.
            lane0[k] = W16((b0 * 257) >> 2);
        } else {
            lane0[k] = W16(b0 * 64);
            laneStep[k] = W16(((b2 - b0) * inv) >> 6);
            laneGrad[k] = W16((int64_t{numerator(int64_t{b0} << 12, int64_t{b1} << 12, int64_t{b2} << 12)} * invArea) >> 30);
        }
    }
    // Texture.
    const uint8_t* texels = nullptr;
    const uint32_t* palette = nullptr;
    uint32_t log2w = 0, log2h = 0;
    if (cell.textured) {
        const auto* e = Ptr32_ToPointer<GraphicsTextureSetImage>(p.textureEntry);
        const auto* asset = Ptr32_ToPointer<uint8_t>(e->asset);
        GfxImageEntry row;
        memcpy(&row, Ptr32_ToPointer<void>(e->row), 32);
        texels = asset + row.pixelOffset;
        // A bank takes 2048 bytes: 256 entries of two words. Bank -1 leaves palette null, and the
        // texels are then read as 32-bit colours.
        if (row.bank != -1) palette = reinterpret_cast<const uint32_t*>(asset + 512 + 2048 * row.bank);
        log2w = e->log2Width;
        log2h = e->log2Height;
    }
    // Coordinates repeat in both directions. The unsigned shift makes negative ones wrap
    // correctly: u = -1 gives 0xFFFFF, which is column 7 of an 8-texel row.
    auto texel = [&](int32_t u, int32_t v) {
        uint32_t column = (static_cast<uint32_t>(u) >> 12) % (1u << log2w);
        uint32_t rowIndex = (static_cast<uint32_t>(v) >> 12) % (1u << log2h);
        uint32_t index = rowIndex * (1u << log2w) + column;
        if (palette) return palette[2 * texels[index]];
        uint32_t t;
        memcpy(&t, texels + 4 * index, 4);
        return t;
    };

    // Zero for a flat top, and also if the difference wrapped to a negative value. The slopes
    // below divide only where there are rows.
    int32_t upperRows = dy1 >= 0x1000 ? dy1 >> 12 : 0;
    int32_t dyLower = Sub(v2->screenY, v1->screenY);
    int32_t lowerRows = dyLower >= 0x1000 ? dyLower >> 12 : 0;
    int32_t s1 = upperRows ? W32((int64_t{Sub(v1->screenX, v0->screenX)} * (0x1000000 / dy1)) >> 12) : 0;
    int32_t s2 = lowerRows ? W32((int64_t{Sub(v2->screenX, v1->screenX)} * (0x1000000 / dyLower)) >> 12) : 0;
    int32_t firstRow = v0->screenY >> 12;
    // Rows above the clip are skipped in one step: with the first row at -524267 and clipTop 0 the
    // loop starts at n = 524267. The cap at the row total ends it at once for triangles wholly
    // above.
    int32_t rowFrom = std::max<int64_t>(0, int64_t{clipTop} - firstRow) > upperRows + lowerRows
                          ? upperRows + lowerRows
                          : static_cast<int32_t>(std::max<int64_t>(0, int64_t{clipTop} - firstRow));
    for (int32_t n = rowFrom; n < upperRows + lowerRows; ++n) {
        int32_t j = firstRow + n;
        if (j >= clipBottom) break;
        if (j < clipTop) continue;
        int32_t longX = W32(v0->screenX + int64_t{n} * xStep);
        // The short side restarts exactly at v1 for the lower half, so rounding from the upper
        // slope does not carry over.
        int32_t shortX = n < upperRows ? W32(v0->screenX + int64_t{n} * s1)
                                       : W32(v1->screenX + int64_t{n - upperRows} * s2);
        uint32_t depthAt = static_cast<uint32_t>(v0->depth + uint64_t(int64_t{n} * dStep));
        int32_t uAt = W32(v0->u + int64_t{n} * uStep), vAt = W32(v0->v + int64_t{n} * vStep);
        int16_t laneAt[4];
        for (int k = 0; k < 4; ++k) laneAt[k] = W16(lane0[k] + int64_t{n} * laneStep[k]);
        int32_t L = longX >> 12, S = shortX >> 12;
        int32_t column0, count, dir;
        // Pixels run from the long edge towards the short one. The left border is included and the
        // right one excluded; equal integer parts give no pixels.
        if (L < S) {
            column0 = std::max(L, clipLeft);
            count = std::min(S, clipRight) - column0;
            dir = 1;
        } else if (L > S) {
            // Going right to left, the first pixel is the one left of the border: L = 5 and S = 4
            // give column 4, count 1.
            int32_t start = std::min(L, clipRight);
            count = start - std::max(S, clipLeft);
            column0 = start - 1;
            dir = -1;
        } else {
            continue;
        }
        if (count <= 0) continue;
        // Distance from the long edge to the right border of the first pixel, where values are
        // sampled: 4096 for an edge at x = 0 and column 0. Clipping makes it larger, or negative
        // when going left.
        int32_t o = W32(int64_t{column0 + 1} * 4096 - longX);
        uint32_t depthStart = depthAt + static_cast<uint32_t>(W32((int64_t{dGrad} * o) >> 12));
        int32_t uStart = W32(uAt + ((int64_t{uGrad} * o) >> 12)), vStart = W32(vAt + ((int64_t{vGrad} * o) >> 12));
        int16_t laneStart[4];
        // The offset is cut to 4 fraction bits and 16 bits in all: 4096 becomes 16, and 16 * 2040
        // >> 4 gives 2040. From 2048 pixels on it wraps.
        for (int k = 0; k < 4; ++k) laneStart[k] = W16(laneAt[k] + W16((int32_t{W16(o >> 8)} * laneGrad[k]) >> 4));
        for (int32_t i = 0; i < count; ++i) {
            int32_t column = column0 + dir * i;
            int64_t step = int64_t{dir} * i;
            // Multiplication modulo 2^32 equals adding the gradient step by step with wrap, so the
            // result can match a running sum bit for bit.
            uint32_t depth = depthStart + static_cast<uint32_t>(static_cast<uint64_t>(step * dGrad));
            auto* depthEntry = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(frame.depth) +
                                                           j * frame.depthPitch + 4 * int64_t{column});
            // A nearer stored depth hides the pixel. Equal depths pass, so of two packets at the
            // same depth the later one draws.
            if (*depthEntry < depth) continue;
            Lanes L16;
            for (int k = 0; k < 4; ++k) L16.l[k] = W16(laneStart[k] + step * laneGrad[k]);
            uint8_t* pixel = frame.pixels + j * frame.pitch + 4 * int64_t{column};
            Lanes d;
            // Destination bytes get 4 fraction bits: 255 becomes 4095, and shifting back by 4
            // returns each byte unchanged.
            for (int k = 0; k < 4; ++k) d.l[k] = W16((pixel[k] * 257) >> 4);
            Lanes value{}, quarter, m{};
            for (int k = 0; k < 4; ++k) quarter.l[k] = W16(L16.l[k] >> 2);
            if (cell.textured) {
                uint32_t t = texel(W32(uStart + step * uGrad), W32(vStart + step * vGrad));
                for (int k = 0; k < 4; ++k) {
                    // Texel times colour, brought to the same 4 fraction bits: 16383 * 16320 >> 16
                    // is 4079, so full texel and full shaded colour give 254.
                    m.l[k] = W16((int32_t{W16((byteOf(t, k) * 257) >> 2)} * L16.l[k]) >> 16);
                }
            }
            int shift = 4;
            uint16_t alphaTest = cell.textured ? static_cast<uint16_t>(m.l[3]) : static_cast<uint16_t>(quarter.l[3]);
            switch (cell.op) {
            case Op::Colour: value = L16; shift = 6; break;
            case Op::Blend: value = Mix(quarter, d, frame.buffer0, frame.buffer1); break;
            case Op::Add:
                for (int k = 0; k < 4; ++k) value.l[k] = W16(d.l[k] + quarter.l[k]);
                break;
            case Op::Tex: value = m; break;
            case Op::TexBlend: value = Mix(m, d, frame.buffer0, frame.buffer1); break;
            case Op::TexAdd:
                for (int k = 0; k < 4; ++k) value.l[k] = W16(m.l[k] + d.l[k]);
                break;
            }
            uint32_t out = Pack(value, shift);
            memcpy(pixel, &out, 4);
            // 0x7FF is just under 128 with 4 fraction bits: alpha 127 gives 2032 and keeps the old
            // depth, 128 gives 2048 and writes. A negative lane is large as unsigned and writes as
            // well.
            if (cell.depth == DepthWrite::Always || (cell.depth == DepthWrite::Alpha && alphaTest > 0x7FF)) {
                *depthEntry = depth;
            }
        }
    }
}

}  // namespace rasterref
