// The raster handlers: one prepared packet walked row by row along its long
// edge, each row's run of pixels handed to a span function. Two tables of 64
// rows, picked by render-flag bits 12 to 17: the screen's and the offscreen
// image's. All handlers share one walk and differ in set-up and span.
#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/ptr32.h"
#include "render/raster.h"

namespace {

// Draws a triangle packet by stepping a pair of edges down the screen, one pixel row at a time.
// The public handlers and the table cells reach walk, which has RasterEdge_Setup work out the long
// edge and the gradients, then follows the short edges from vertex 0 to 1 and from 1 to 2. For
// each visible row drawRow turns the two edge positions into a clipped RasterSpan and calls the
// span function the handler was built with. The vertices must already run from top to bottom.
// Screen and image drawing differ in the RasterTarget they pass, while the depth address comes
// from the shared DepthBuffer in both cases.
struct RasterTarget {
    uint8_t* pixels;
    uint64_t pitch;       // bytes per pixel row
    uint64_t depthPitch;  // bytes per depth row
};

// Subtracting as unsigned makes an overflow wrap, where signed overflow would be undefined
// behaviour.
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// The unsigned product is right for negative steps too: step -3 taken 2 times is 0xFFFFFFFD x 2 =
// 0xFFFFFFFA, which is -6.
inline int32_t wrapAddTimes(int32_t value, int32_t step, uint32_t times) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(step) * times);
}
inline int16_t lane16(int32_t value) { return static_cast<int16_t>(value); }

// The four colour lanes: a + b x times and a + ((b x f) >> 4), each wrapping
// in 16 bits (with SSE2 where the machine has it: the low 16 bits of the
// product, and bits 4 to 19 of it put together from its low and high halves).
#if defined(__SSE2__)
inline __m128i lanesIn(const RasterLanes& lanes) {
    // Loads exactly the 8 bytes of a RasterLanes and needs no alignment; the upper half of the
    // register becomes 0.
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&lanes));
}
inline void lanesOut(__m128i v, RasterLanes* lanes) { _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes), v); }
#endif
inline void lanesAddTimes(RasterLanes* a, const RasterLanes& b, uint32_t times) {
#if defined(__SSE2__)
    // Cutting times to 16 bits loses nothing, because the low 16 bits of a product depend on the
    // low 16 bits of its factors alone.
    const __m128i t = _mm_set1_epi16(static_cast<int16_t>(times));
    lanesOut(_mm_add_epi16(lanesIn(*a), _mm_mullo_epi16(lanesIn(b), t)), a);
#else
    for (int k = 0; k < 4; ++k) {
        // The lanes go through uint16_t so that the multiplication by times is unsigned and wraps;
        // lane16 then keeps the same low bits as the SSE2 branch.
        a->lane[k] = lane16(static_cast<int32_t>(static_cast<uint16_t>(a->lane[k]) +
                                                 static_cast<uint16_t>(b.lane[k]) * times));
    }
#endif
}
// The factor has 4 fraction bits, so 24 stands for 1.5: a lane of 32 gives 32 x 24 = 768, and 768
// >> 4 = 48.
inline RasterLanes lanesAddScaled(const RasterLanes& a, const RasterLanes& b, int16_t factor) {
    RasterLanes out;
#if defined(__SSE2__)
    const __m128i f = _mm_set1_epi16(factor), g = lanesIn(b);
    // For a product of 0x12345 the low half gives 0x2345 >> 4 = 0x234 and the high half 1 << 12 =
    // 0x1000, together 0x1234. The low half needs the logical shift, as copied sign bits would
    // spoil the top four bits.
    const __m128i scaled =
        _mm_or_si128(_mm_srli_epi16(_mm_mullo_epi16(g, f), 4), _mm_slli_epi16(_mm_mulhi_epi16(g, f), 12));
    lanesOut(_mm_add_epi16(lanesIn(a), scaled), &out);
#else
    for (int k = 0; k < 4; ++k) out.lane[k] = lane16(a.lane[k] + lane16((int32_t{factor} * b.lane[k]) >> 4));
#endif
    return out;
}

// Moves the long and the short edge down by `rows` rows: n x step, wrapping,
// is the same as n single steps.
inline void advanceEdge(RasterEdge& e, int32_t shortStep, uint32_t rows) {
    e.x = wrapAddTimes(e.x, e.xStep, rows);
    // shortStep belongs to the half being walked, while the other steps belong to the long edge
    // and stay the same through both halves.
    e.shortX = wrapAddTimes(e.shortX, shortStep, rows);
    e.depth += static_cast<uint32_t>(e.depthStep) * rows;
    lanesAddTimes(&e.colour, e.colourStep, rows);
    e.u = wrapAddTimes(e.u, e.uStep, rows);
    e.v = wrapAddTimes(e.v, e.vStep, rows);
}

// Draws one row between the two edges, cut to columns [clipLeft, clipRight). Depth, colour and
// texture position are known at the long edge, so the span starts there and runs towards the short
// edge, to the left with the negated gradients when the long edge is the right one.
inline void drawRow(int32_t row, int32_t clipRight, int32_t clipLeft, const RasterEdge& e, const RasterGradients& g,
                    const RasterGradients& negated, const RasterTarget& target, RasterSpan& span, RasterSpanFn spanFn) {
    // The shift rounds down for negative positions as well, so a column is the whole pixel that
    // holds the edge.
    int32_t longColumn = e.x >> 12, shortColumn = e.shortX >> 12;
    int32_t column, count;
    uint32_t o;
    const RasterGradients* steps;
    if (longColumn < shortColumn) {
        // With the long edge at 2.5 (10240), the short edge in column 6 and no clipping, this
        // covers columns 2 to 5. The offset o is 3 x 4096 - 10240 = 2048, half a pixel on to the
        // right border of column 2.
        int32_t first = std::max(longColumn, clipLeft), end = std::min(shortColumn, clipRight);
        if (first >= end) return;
        count = static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(first));
        column = first;
        o = (static_cast<uint32_t>(first) + 1) * 4096u - static_cast<uint32_t>(e.x);
        span.pixelStep = 4;
        span.depthStep = 1;
        steps = &g;
    } else if (longColumn > shortColumn) {
        // The mirrored case: with the long edge at 6.5 (26624) and the short edge in column 2, the
        // span starts in column 5 and runs left for 4 pixels. The offset is 6 x 4096 - 26624 =
        // -2048, back to the right border of column 5.
        int32_t start = std::min(longColumn, clipRight), stop = std::max(shortColumn, clipLeft);
        if (stop >= start) return;
        count = static_cast<int32_t>(static_cast<uint32_t>(start) - static_cast<uint32_t>(stop));
        column = start - 1;
        o = static_cast<uint32_t>(start) * 4096u - static_cast<uint32_t>(e.x);
        span.pixelStep = -4;
        span.depthStep = -1;
        steps = &negated;
    } else {
        // Both edges fall in the same column, so the row has no pixels.
        return;
    }
    // Every pixel carries the values at its right border, x = column + 1.
    auto offset = static_cast<int32_t>(o);
    // The product is formed in 64 bits because a steep gradient times a far clipped start can
    // exceed 32; the result is unsigned so that the additions below wrap.
    auto advanced = [offset](int32_t gradient) {
        return static_cast<uint32_t>(static_cast<int32_t>((int64_t{gradient} * offset) >> 12));
    };
    span.depth = e.depth + advanced(g.depth);
    span.u = static_cast<int32_t>(static_cast<uint32_t>(e.u) + advanced(g.u));
    span.v = static_cast<int32_t>(static_cast<uint32_t>(e.v) + advanced(g.v));
    // offset >> 8 turns 12 fraction bits into the 4 that lanesAddScaled expects: half a pixel,
    // 2048, becomes 8, and the gradient times 8 >> 4 is half the gradient.
    span.colour = lanesAddScaled(e.colour, g.colour, static_cast<int16_t>(offset >> 8));
    span.colourStep = steps->colour;
    span.depthPerPixel = steps->depth;
    span.uStep = steps->u;
    span.vStep = steps->v;
    span.count = count;
    // Row and column are widened before multiplying. The depth entry below uses the same row and
    // column with its own pitch, so pixel and depth stay paired.
    span.pixel = target.pixels + static_cast<int64_t>(row) * static_cast<int64_t>(target.pitch) + 4 * int64_t{column};
    span.depthEntry = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(DepthBuffer) +
                                                  static_cast<int64_t>(row) * static_cast<int64_t>(target.depthPitch) +
                                                  4 * int64_t{column});
    spanFn(&span);
}

// Rows and columns are clipped to the half-open ranges [clipTop, clipBottom) and [clipLeft,
// clipRight). colourMode is passed on to the set-up alone, and a textured value other than 0 also
// gives the span a texture.
void walk(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, const RenderPacket* packet,
          uint32_t colourMode, uint32_t textured, RasterSpanFn spanFn, const RasterTarget& target) {
    RasterEdge e;
    RasterGradients g;
    // A result of 0 means there is nothing to draw, and e and g are not read after it.
    if (RasterEdge_Setup(packet, colourMode, textured, &e, &g) == 0) return;
    RasterTexture texture{};
    if (textured != 0) RasterTexture_FromEntry(packet->textureEntry, &texture);
    RasterGradients negated;
    // Spans running left need the opposite steps; they are the same for the whole triangle, so
    // they are worked out once here.
    negated.depth = wrapSub(0, g.depth);
    negated.u = wrapSub(0, g.u);
    negated.v = wrapSub(0, g.v);
    // The negation happens in int, so -32768 becomes 32768 and wraps back to -32768.
    for (int k = 0; k < 4; ++k) negated.colour.lane[k] = lane16(-g.colour.lane[k]);
    RasterSpan span{};
    span.texture = textured != 0 ? &texture : nullptr;
    // The address sums use unsigned rows and columns, so they are made for a non-empty clip
    // without negative corners. Otherwise texelsApart stays 0 and the span function looks for
    // itself.
    if (textured != 0 && clipBottom > clipTop && clipRight > clipLeft && clipTop >= 0 && clipLeft >= 0) {
        // Every span lies in rows [clipTop, clipBottom) and columns [clipLeft, clipRight).
        const auto at = [&](const uint8_t* base, uint64_t pitch, int32_t row, int32_t column) {
            return base + static_cast<uint64_t>(row) * pitch + 4 * static_cast<uint64_t>(column);
        };
        const uint8_t* depth = reinterpret_cast<const uint8_t*>(DepthBuffer);
        const uint8_t* pixelsFirst = at(target.pixels, target.pitch, clipTop, clipLeft);
        // The end lies just past the last clipped pixel. With a pitch of 16, rows 0 to 1 and
        // columns 1 to 2, the range runs from byte 4 to byte 28 and takes in the unclipped bytes
        // between the rows too.
        const uint8_t* pixelsEnd = at(target.pixels, target.pitch, clipBottom - 1, clipRight);
        const uint8_t* depthFirst = at(depth, target.depthPitch, clipTop, clipLeft);
        const uint8_t* depthEnd = at(depth, target.depthPitch, clipBottom - 1, clipRight);
        span.texelsApart = RasterTexture_ApartFrom(&texture, pixelsFirst, static_cast<uint64_t>(pixelsEnd - pixelsFirst)) &&
                           RasterTexture_ApartFrom(&texture, depthFirst, static_cast<uint64_t>(depthEnd - depthFirst));
    }

    int32_t row = e.firstRow;
    // e carries the long edge across both halves, so the second half goes on from the row where
    // the first one stopped.
    for (int half = 0; half < 2; ++half) {
        const RenderPacketVertex& a = packet->vertex[half];
        const RenderPacketVertex& b = packet->vertex[half + 1];
        int32_t dy = wrapSub(b.screenY, a.screenY);
        // A half less than one row high draws nothing and moves neither the row nor the long edge;
        // the test also keeps a dy of 0 away from the division below.
        if (dy < 0x1000) continue;
        int32_t rows = dy >> 12;
        e.shortX = a.screenX;
        // 0x1000000 / dy is one over the height with 12 fraction bits. For 2 pixels across (8192)
        // and 4 rows down (16384) it is 1024, and 8192 x 1024 >> 12 = 2048, half a pixel per row.
        auto shortStep = static_cast<int32_t>((int64_t{wrapSub(b.screenX, a.screenX)} * (0x1000000 / dy)) >> 12);
        if (row < clipTop) {
            // Rows above the clip are stepped over in one move.
            int32_t skip = static_cast<int32_t>(std::min<int64_t>(int64_t{clipTop} - row, rows));
            // The skip ends at the half's last row at the latest: with clipTop 10, row 4 and 3
            // rows left it is 3, and the next half skips the remainder.
            advanceEdge(e, shortStep, static_cast<uint32_t>(skip));
            row += skip;
            rows -= skip;
        }
        for (; rows > 0; --rows, ++row) {
            if (row >= clipBottom) return;  // every later row lies below the clip as well
            drawRow(row, clipRight, clipLeft, e, g, negated, target, span, spanFn);
            // The step comes after drawing, so drawRow sees the values belonging to its own row.
            advanceEdge(e, shortStep, 1);
        }
    }
}

// The surface, pitch and depth pitch are read again for each packet, so a replaced buffer takes
// effect with the next one.
RasterTarget screenTarget() {
    return {Ptr32_ToPointer<uint8_t>(ScreenSurface.pixels), ScreenPitch, DepthPitch};
}
// The right clip edge doubles as the image width: 64 gives a pitch of 256 bytes for pixels and
// depth alike. A caller passing a narrower clip would shear the picture.
RasterTarget imageTarget(int32_t clipRight) {
    uint64_t pitch = static_cast<uint64_t>(static_cast<uint32_t>(clipRight)) * 4;
    return {ImageTargetPixels, pitch, pitch};
}

}  // namespace

#define QORVANE_SCREEN_HANDLER(name, mode, spanFn)                                                      \
    void name(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, RenderPacket* p) { \
        walk(clipBottom, clipRight, clipTop, clipLeft, p, mode, 0, spanFn, screenTarget());             \
    }
// clipRight goes to imageTarget as well as to the walk, since the image's pitch comes from it.
#define QORVANE_IMAGE_HANDLER(name, mode, spanFn)                                                        \
    void name(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, RenderPacket* p) { \
        walk(clipBottom, clipRight, clipTop, clipLeft, p, mode, 0, spanFn, imageTarget(clipRight));      \
    }

// In these lists mode 0 goes with the shaded handlers and mode 1 with the flat ones; the variant
// is decided by the span function alone.
QORVANE_SCREEN_HANDLER(RasterHandler_ScreenShaded, 0, RasterSpan_ColourDepth)
QORVANE_SCREEN_HANDLER(RasterHandler_ScreenShadedBlend, 0, RasterSpan_Blend)
QORVANE_SCREEN_HANDLER(RasterHandler_ScreenShadedAdd, 0, RasterSpan_Add)
QORVANE_SCREEN_HANDLER(RasterHandler_ScreenShadedAlphaDepth, 0, RasterSpan_BlendAlphaDepth)
QORVANE_SCREEN_HANDLER(RasterHandler_ScreenFlat, 1, RasterSpan_ColourDepth)
QORVANE_SCREEN_HANDLER(RasterHandler_ScreenFlatBlend, 1, RasterSpan_Blend)
QORVANE_SCREEN_HANDLER(RasterHandler_ScreenFlatAdd, 1, RasterSpan_Add)
QORVANE_SCREEN_HANDLER(RasterHandler_ScreenFlatAlphaDepth, 1, RasterSpan_BlendAlphaDepth)
QORVANE_IMAGE_HANDLER(RasterHandler_ImageShaded, 0, RasterSpan_ColourDepth)
QORVANE_IMAGE_HANDLER(RasterHandler_ImageShadedNoDepth, 0, RasterSpan_Colour)
QORVANE_IMAGE_HANDLER(RasterHandler_ImageShadedAlphaDepth, 0, RasterSpan_ColourAlphaDepth)
QORVANE_IMAGE_HANDLER(RasterHandler_ImageFlat, 1, RasterSpan_ColourDepth)
QORVANE_IMAGE_HANDLER(RasterHandler_ImageFlatNoDepth, 1, RasterSpan_Colour)
QORVANE_IMAGE_HANDLER(RasterHandler_ImageFlatAlphaDepth, 1, RasterSpan_ColourAlphaDepth)

#undef QORVANE_SCREEN_HANDLER
#undef QORVANE_IMAGE_HANDLER

void RasterHandler_ScreenTextured(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                  RenderPacket* packet, uint32_t colourMode, RasterSpanFn span) {
    walk(clipBottom, clipRight, clipTop, clipLeft, packet, colourMode, 1, span, screenTarget());
}

void RasterHandler_ImageTextured(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                 RenderPacket* packet, uint32_t colourMode, RasterSpanFn span) {
    walk(clipBottom, clipRight, clipTop, clipLeft, packet, colourMode, 1, span, imageTarget(clipRight));
}

namespace {

// The textured cells: the table's textured handler with a colour mode and a span.
template <uint32_t Mode, RasterSpanFn Span>
void screenTexturedCell(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, RenderPacket* p) {
    // Mode and span are template arguments, so each pair becomes a function of its own with the
    // plain RasterHandlerFn signature the table needs.
    RasterHandler_ScreenTextured(clipBottom, clipRight, clipTop, clipLeft, p, Mode, Span);
}
template <uint32_t Mode, RasterSpanFn Span>
void imageTexturedCell(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, RenderPacket* p) {
    RasterHandler_ImageTextured(clipBottom, clipRight, clipTop, clipLeft, p, Mode, Span);
}

// Cells by kind (0 shaded, 1 flat, 2 textured shaded, 3 textured flat) and
// by variant 0, 1, 2 and 4; null where a variant has no handler.
using Cells = RasterHandlerFn[4][4];

// The order of the rows has to match the kind bits read in buildTable, and the fourth column
// serves variant 4.
constexpr Cells kScreenCells = {
    {RasterHandler_ScreenShaded, RasterHandler_ScreenShadedBlend, RasterHandler_ScreenShadedAdd,
     RasterHandler_ScreenShadedAlphaDepth},
    {RasterHandler_ScreenFlat, RasterHandler_ScreenFlatBlend, RasterHandler_ScreenFlatAdd,
     RasterHandler_ScreenFlatAlphaDepth},
    {screenTexturedCell<0, RasterSpan_TexturedDepth>, screenTexturedCell<0, RasterSpan_TexturedBlend>,
     screenTexturedCell<0, RasterSpan_TexturedAdd>, screenTexturedCell<0, RasterSpan_TexturedBlendAlphaDepth>},
    {screenTexturedCell<1, RasterSpan_TexturedDepth>, screenTexturedCell<1, RasterSpan_TexturedBlend>,
     screenTexturedCell<1, RasterSpan_TexturedAdd>, screenTexturedCell<1, RasterSpan_TexturedBlendAlphaDepth>},
};
// The image table never reads the destination: its blend and add rows write
// the colour unchanged.
constexpr Cells kImageCells = {
    {RasterHandler_ImageShaded, RasterHandler_ImageShadedNoDepth, RasterHandler_ImageShadedNoDepth,
     RasterHandler_ImageShadedAlphaDepth},
    {RasterHandler_ImageFlat, RasterHandler_ImageFlatNoDepth, RasterHandler_ImageFlatNoDepth,
     RasterHandler_ImageFlatAlphaDepth},
    {imageTexturedCell<0, RasterSpan_TexturedDepth>, imageTexturedCell<0, RasterSpan_Textured>,
     imageTexturedCell<0, RasterSpan_Textured>, imageTexturedCell<0, RasterSpan_TexturedAlphaDepth>},
    {imageTexturedCell<1, RasterSpan_TexturedDepth>, imageTexturedCell<1, RasterSpan_Textured>,
     imageTexturedCell<1, RasterSpan_Textured>, imageTexturedCell<1, RasterSpan_TexturedAlphaDepth>},
};

// Row bits 0 to 2 are the variant, bits 3 and 4 the kind and bit 5 the forced blend. Render flags
// 0x11000 give row 17: variant 1, kind 2, a textured shaded blend.
constexpr std::array<RasterHandlerFn, 64> buildTable(const Cells& cells) {
    std::array<RasterHandlerFn, 64> table{};
    for (uint32_t row = 0; row < 64; ++row) {
        uint32_t variant = row & 7, kind = (row >> 3) & 3;
        bool force = (row & 32) != 0;
        // Bit 17 forces the blend for variants 0, 1, 4 and 6; 2 keeps its own.
        if (force && (variant == 0 || variant == 4 || variant == 6)) variant = 1;
        // Variant 6 shares the column of variant 4, while 3, 5 and 7 have none and leave a null
        // row. Row 36 is variant 4 with the force bit, so it lands in column 1 as a shaded blend.
        int column = variant == 0 ? 0 : variant == 1 ? 1 : variant == 2 ? 2 : (variant == 4 || variant == 6) ? 3 : -1;
        table[row] = column < 0 ? nullptr : cells[kind][column];
    }
    return table;
}

}  // namespace

// The extern declaration in raster.h gives these const arrays external linkage. Their initialisers
// are constant expressions, so they are filled before dynamic initialisation starts.
const std::array<RasterHandlerFn, 64> RasterScreenHandlers = buildTable(kScreenCells);
const std::array<RasterHandlerFn, 64> RasterImageHandlers = buildTable(kImageCells);
