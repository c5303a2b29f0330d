// Triangle set-up and spans: packet preparation, the long edge and the
// per-pixel gradients, the twelve span functions and the blend mix. Every
// difference, step and running value wraps in 32 bits (16 bits for colour
// lanes), so extreme coordinates give defined, repeatable pixels.
#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "data/image_assets.h"
#include "render/driver.h"
#include "render/raster.h"

namespace {

// Unsigned subtraction makes a difference past the 32-bit range wrap instead of being undefined
// signed overflow. Signed coordinates convert on the way in, so -4096 minus 4096 still gives
// -8192.
inline int32_t wrapSub(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
// Keeps the low 16 bits, the way a 16-bit register lane would: 40000 becomes -25536. Scalar sums
// pass through here so they match the SSE2 adds bit for bit.
inline int16_t lane16(int32_t value) { return static_cast<int16_t>(value); }
// Upper half of the signed 32-bit product, rounded towards minus infinity, as _mm_mulhi_epi16
// gives it.
inline int16_t highProduct(int16_t a, int16_t b) { return static_cast<int16_t>((int32_t{a} * b) >> 16); }
inline uint32_t clampByte(int16_t value) { return value < 0 ? 0u : (value > 255 ? 255u : static_cast<uint32_t>(value)); }
// Multiplying by 257 repeats the byte in both halves of 16 bits, and the shift leaves 14 bits: 255
// becomes 16383. Two full values then multiply to 16383 * 16383 >> 16 = 4095, which a shift by 4
// turns back into 255.
inline int16_t wideForm(uint32_t byte) { return static_cast<int16_t>((byte * 257) >> 2); }
// The 12-bit form of a byte, 255 becoming 4095. It is the scale on which a texel times a colour
// comes out of highProduct, so source and destination can be mixed or added directly.
inline int16_t blendForm(uint32_t byte) { return static_cast<int16_t>((byte * 257) >> 4); }

// ((q2 - q0) x (y1 - y0) - (q1 - q0) x (y2 - y0)) >> 12: 32-bit differences,
// 64-bit products, the difference of the products wrapping.
inline int32_t crossNumerator(uint32_t q0, uint32_t q1, uint32_t q2, int32_t dy1, int32_t dy2) {
    // Each product can need nearly all 64 bits, so both are formed at full width and subtracted
    // unsigned. Only the final result is cut to 32 bits.
    int64_t a = int64_t{wrapSub(q2, q0)} * dy1;
    int64_t b = int64_t{wrapSub(q1, q0)} * dy2;
    auto n = static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
    return static_cast<int32_t>(n >> 12);
}

// u or v scaled to 20.12 texels: right by 8 - log2 for sizes up to 256,
// left by log2 - 8 above.
inline int32_t scaleTextureCoordinate(int32_t value, uint32_t log2Size) {
    // Incoming coordinates measure the texture as if it were 256 texels across. Halfway, 0x80000,
    // on a 64-texel side (log2 of 6) shifts right by 2 to 0x20000, which is texel 32.
    if (log2Size <= 8) return value >> (8 - log2Size);
    // Capping the shift at 31 keeps it defined for an absurdly large log2 value.
    uint32_t shift = std::min(log2Size - 8, 31u);
    return static_cast<int32_t>(static_cast<uint32_t>(value) << shift);
}

}  // namespace

// Prepares a packet in place: vertices ordered top to bottom, depths moved into the current band,
// positions cut to whole pixels, and the flat and textured flags settled. RasterEdge_Setup relies
// on that order. Run it once per packet, because a second pass would scale the texture coordinates
// again.
RenderPacket* SoftwareRenderer_SortTriangleVertices(RenderPacket* packet) {
    RenderPacketVertex* v = packet->vertex;
    // Insertion sort with strict comparisons: vertices on one row keep their order.
    if (v[1].screenY < v[0].screenY) std::swap(v[0], v[1]);
    // Vertices 0 and 1 are already in order here, so a swap with vertex 2 can only upset that
    // first pair, which is why it alone is compared again.
    if (v[2].screenY < v[1].screenY) {
        std::swap(v[1], v[2]);
        if (v[1].screenY < v[0].screenY) std::swap(v[0], v[1]);
    }
    for (int i = 0; i < 3; ++i) {
        // A depth beyond the band would wrap past the epoch and cover everything.
        v[i].depth = std::min(v[i].depth, 0xFFFFFFu) + DepthEpoch;
        // Clearing the 12 fraction bits rounds down, also for negative values: -1 becomes -4096.
        // Rounding down cannot reverse two rows, so the sort above still holds, though rows that
        // differed may now be equal.
        v[i].screenX = static_cast<int32_t>(static_cast<uint32_t>(v[i].screenX) & ~0xFFFu);
        v[i].screenY = static_cast<int32_t>(static_cast<uint32_t>(v[i].screenY) & ~0xFFFu);
    }
    // The flat-colour bit is recomputed both ways, so a value left in the flags by the caller does
    // not survive. All four bytes count, the top one included.
    if (v[0].colour == v[1].colour && v[1].colour == v[2].colour) {
        packet->renderFlags |= 0x8000u;
    } else {
        packet->renderFlags &= ~0x8000u;
    }
    if ((packet->renderFlags & 0x10000u) != 0) {
        if (packet->textureEntry == 0) {
            // Face flags may carry the textured bit without a texture: draw untextured.
            packet->renderFlags &= ~0x10000u;
        } else {
            // The entry's log2 sizes bring u and v to texel units. The masks built in
            // RasterTexture_FromEntry expect the same 12 fraction bits.
            const auto* entry = Ptr32_ToPointer<const GraphicsTextureSetImage>(packet->textureEntry);
            for (int i = 0; i < 3; ++i) {
                v[i].u = scaleTextureCoordinate(v[i].u, entry->log2Width);
                v[i].v = scaleTextureCoordinate(v[i].v, entry->log2Height);
            }
        }
    }
    return packet;
}

// Fills the long edge, from vertex 0 down to vertex 2, and the change of each value per pixel
// along a row. Expects a packet already through SoftwareRenderer_SortTriangleVertices. Returns 1
// when there is something to draw and 0 for a triangle without height or area; edge and gradients
// hold a complete set-up only after a 1.
uint32_t RasterEdge_Setup(const RenderPacket* packet, uint32_t colourMode, uint32_t textured, RasterEdge* edge,
                          RasterGradients* gradients) {
    const RenderPacketVertex& a = packet->vertex[0];
    const RenderPacketVertex& b = packet->vertex[1];
    const RenderPacketVertex& c = packet->vertex[2];
    // Vertices on the same pixel row give zero and a wrapped height goes negative. Both leave
    // before the division below, with edge and gradients untouched.
    int32_t dy = wrapSub(c.screenY, a.screenY);
    if (dy <= 0) return 0;
    *edge = {};
    *gradients = {};
    // Reciprocal of the height with 12 fraction bits, since dy has 12 of its own: four rows are
    // 16384, giving 1024, or a quarter. A height above 0x1000000 gives 0, so nothing steps from
    // row to row.
    int32_t inv = 0x1000000 / dy;
    // Change per row along the long edge, in the units of the value. An x difference of 0x5000 (5
    // pixels) over four rows is 20480 * 1024 >> 12 = 5120, or 1.25 pixels.
    auto rowStep = [inv](uint32_t q0, uint32_t q2) {
        return static_cast<int32_t>((int64_t{wrapSub(q2, q0)} * inv) >> 12);
    };
    edge->x = a.screenX;
    // The short side leaves from the same top vertex, so both x values start equal.
    edge->shortX = a.screenX;
    edge->xStep = rowStep(a.screenX, c.screenX);
    edge->depth = a.depth;
    edge->depthStep = rowStep(a.depth, c.depth);
    if (textured != 0) {
        edge->u = a.u;
        edge->uStep = rowStep(a.u, c.u);
        edge->v = a.v;
        edge->vStep = rowStep(a.v, c.v);
    }
    // One lane per colour byte, lowest byte first. In mode 1 the colour of vertex 0 is used
    // throughout in its 14-bit form, and the steps keep the zeros they were cleared to.
    for (int k = 0; k < 4; ++k) {
        uint32_t byte0 = (a.colour >> (8 * k)) & 0xFF, byte2 = (c.colour >> (8 * k)) & 0xFF;
        if (colourMode == 1) {
            edge->colour.lane[k] = wideForm(byte0);
        } else {
            // Interpolated colour carries 6 fraction bits, so 255 starts as 16320, which still
            // fits a signed lane. The step drops 6 of the reciprocal's 12 bits to match: a rise of
            // 160 over 16 rows is 160 * 256 >> 6 = 640, or 10 a row.
            edge->colour.lane[k] = lane16(static_cast<int32_t>(byte0 * 64));
            edge->colourStep.lane[k] =
                lane16(static_cast<int32_t>(((int64_t{byte2} - int64_t{byte0}) * inv) >> 6));
        }
    }
    // Height from the top to the middle vertex. It is zero for a flat top, which is still drawable
    // as long as the area below is not zero.
    int32_t dy1 = wrapSub(b.screenY, a.screenY);
    // Twice the signed area in square pixels, with 12 fraction bits. It equals the height times
    // the distance from the middle vertex to the long edge on the middle vertex's row, so it is
    // negative when that vertex lies to the right of the long edge.
    int32_t area = crossNumerator(a.screenX, b.screenX, c.screenX, dy1, dy);
    // Three vertices in a line span no pixels, and the division that follows needs a divisor other
    // than zero.
    if (area == 0) return 0;
    // Reciprocal of the area with 24 fraction bits. Whole-pixel positions make the area a multiple
    // of 4096, so the quotient is at most 0x1000000 in size. An area below 32, possible only with
    // uncut positions, would give a quotient too large for 32 bits.
    auto invArea = static_cast<int32_t>(int64_t{0x1000000000} / area);
    // Change per pixel to the right: the same cross product taken over the value, divided by the
    // one over x. With rows 0, 2 and 4, x of 0, 4 and 0 pixels and u of 0, 16 and 0 texels, the
    // numerator is -262144 and the reciprocal -1048576. Their product shifted by 24 is 16384, or 4
    // texels a pixel.
    auto gradient = [&](uint32_t q0, uint32_t q1, uint32_t q2) {
        return static_cast<int32_t>((int64_t{crossNumerator(q0, q1, q2, dy1, dy)} * invArea) >> 24);
    };
    gradients->depth = gradient(a.depth, b.depth, c.depth);
    if (textured != 0) {
        gradients->u = gradient(a.u, b.u, c.u);
        gradients->v = gradient(a.v, b.v, c.v);
    }
    // Only mode 0 varies colour along a row; otherwise the gradients stay zero from the clearing
    // above.
    if (colourMode == 0) {
        for (int k = 0; k < 4; ++k) {
            // Bytes are raised to 12 fraction bits so the cross product keeps its precision. The
            // shift by 30 in place of 24 then drops 6 of them, which matches the byte * 64 scale
            // of the edge colours.
            uint32_t q0 = ((a.colour >> (8 * k)) & 0xFF) << 12, q1 = ((b.colour >> (8 * k)) & 0xFF) << 12,
                     q2 = ((c.colour >> (8 * k)) & 0xFF) << 12;
            gradients->colour.lane[k] =
                lane16(static_cast<int32_t>((int64_t{crossNumerator(q0, q1, q2, dy1, dy)} * invArea) >> 30));
        }
    }
    edge->firstRow = a.screenY >> 12;
    return 1;
}

// Resolves a texture-set entry into the pointers and masks that the span loops read. The pixels
// and palette are not copied, so the asset must stay in memory for as long as the RasterTexture is
// used.
void RasterTexture_FromEntry(uint32_t textureEntry, RasterTexture* texture) {
    const auto* entry = Ptr32_ToPointer<const GraphicsTextureSetImage>(textureEntry);
    const auto* asset = Ptr32_ToPointer<const uint8_t>(entry->asset);
    GfxImageEntry row;
    // Copied out bytewise, so the row needs no particular alignment inside the asset data.
    memcpy(&row, Ptr32_ToPointer<const void>(entry->row), sizeof row);
    uint32_t log2Width = std::min(entry->log2Width, 31u), log2Height = std::min(entry->log2Height, 31u);
    texture->pixels = asset + static_cast<uint32_t>(row.pixelOffset);
    // Bank -1 marks 32-bit texels, and a null palette carries that choice to the texel fetch. With
    // a palette each texel is one byte.
    texture->palette = row.bank == -1 ? nullptr
                                      : reinterpret_cast<const uint32_t*>(
                                            asset + kImageAssetHeaderBytes +
                                            uint64_t{kGfxBankBytes} * static_cast<uint32_t>(row.bank));
    // The mask keeps the whole-texel bits of a coordinate, so textures repeat. A width of 64 gives
    // 0x3F000, and a u of 65 texels lands on texel 1. Capping the log2 sizes at 31 keeps the
    // shifts defined.
    texture->uMask = ((1u << log2Width) - 1) << 12;
    texture->vMask = ((1u << log2Height) - 1) << 12;
    texture->log2Width = log2Width;
}

// True when the given byte range touches neither the texels nor the palette. An empty range is
// apart from everything, while one that runs past the top of the address space counts as
// overlapping.
bool RasterTexture_ApartFrom(const RasterTexture* t, const void* first, uint64_t bytes) {
    // Index of the last reachable texel, taken from the masks: 4095 for 64 by 64. That makes 4096
    // bytes of texels with a palette and 16384 without.
    const uint64_t last = (uint64_t{(t->vMask >> 12)} << t->log2Width) + (t->uMask >> 12);
    const auto texelsFirst = reinterpret_cast<uintptr_t>(t->pixels);
    const uintptr_t texelsEnd = texelsFirst + (t->palette != nullptr ? last + 1 : (last + 1) * 4);
    const auto paletteFirst = reinterpret_cast<uintptr_t>(t->palette);
    // A palette has 256 entries of 8 bytes. Without one both ends are zero, so the palette half of
    // the test passes for any range.
    const uintptr_t paletteEnd = paletteFirst + (t->palette != nullptr ? 256 * 8 : 0);
    if (bytes == 0) return true;
    const auto begin = reinterpret_cast<uintptr_t>(first);
    const uintptr_t end = begin + bytes;
    if (end < begin) return false;
    return (end <= texelsFirst || begin >= texelsEnd) && (end <= paletteFirst || begin >= paletteEnd);
}

// ---- The blend mix and its fallback over the earlier memory layout ---------

const uint8_t LayoutBlendNeighbourhood[2048] = {};
// Both pointers start null. While one is null, addresses in its range read as zero.
const void* RasterBlendNumberBuffers[2];

namespace {

struct LayoutRange {
    uint32_t first, size;
};
// Addresses and sizes in the earlier layout, in the order that layoutData numbers them. The two
// 0x20 ranges lie inside the 0x800 range starting at 0x422720, and the first match wins, so they
// must stay ahead of it or their contents would be hidden.
constexpr LayoutRange kLayoutRanges[6] = {
    {0x421720, 0x800}, {0x421F20, 0x800}, {0x422768, 0x20}, {0x422788, 0x20}, {0x422720, 0x800}, {0x4246A0, 0x60000},
};
// The last range is read straight from SineTable, bounded only by the size written above, so the
// two sizes must agree.
static_assert(sizeof(SineTable) == 0x60000);

const uint8_t* layoutData(int range) {
    switch (range) {
    case 0: return reinterpret_cast<const uint8_t*>(BlendWeightTables.weights3);
    case 1: return reinterpret_cast<const uint8_t*>(BlendWeightTables.complements3);
    case 2: return static_cast<const uint8_t*>(RasterBlendNumberBuffers[0]);
    case 3: return static_cast<const uint8_t*>(RasterBlendNumberBuffers[1]);
    case 4: return LayoutBlendNeighbourhood;
    default: return reinterpret_cast<const uint8_t*>(SineTable);
    }
}

}  // namespace

// Reads four bytes as the earlier layout would have held them. An address outside the ranges gives
// 0, and so does a word that crosses the end of its range: at 0x421F1E the offset 0x7FE plus 4
// exceeds 0x800, and the next range is not consulted.
uint32_t RasterBlend_LayoutWord(uint32_t address) {
    for (int r = 0; r < 6; ++r) {
        uint32_t offset = address - kLayoutRanges[r].first;
        if (address < kLayoutRanges[r].first || offset >= kLayoutRanges[r].size) continue;
        const uint8_t* data = layoutData(r);
        if (data == nullptr || offset + 4 > kLayoutRanges[r].size) return 0;
        uint32_t word;
        memcpy(&word, data + offset, 4);
        return word;
    }
    return 0;
}

namespace {

// One row of four 16-bit values from two consecutive words, low half first, matching the lane
// order of the tables.
RasterLanes layoutRow(uint32_t address) {
    uint32_t low = RasterBlend_LayoutWord(address), high = RasterBlend_LayoutWord(address + 4);
    return {{lane16(static_cast<int32_t>(low & 0xFFFF)), lane16(static_cast<int32_t>(low >> 16)),
             lane16(static_cast<int32_t>(high & 0xFFFF)), lane16(static_cast<int32_t>(high >> 16))}};
}

// Weighted sum of source and destination. Multiplying by 4 first brings 12-bit values to 14 bits,
// so less is lost in the high product. Each product is rounded down before the addition, and the
// SSE2 versions must keep that order to give the same pixels.
inline RasterLanes mixRows(const int16_t* weights, const int16_t* complements, RasterLanes s, RasterLanes d) {
    RasterLanes out;
    for (int k = 0; k < 4; ++k) {
        out.lane[k] = lane16(highProduct(complements[k], lane16(d.lane[k] * 4)) +
                             highProduct(weights[k], lane16(s.lane[k] * 4)));
    }
    return out;
}

// Handles source alphas whose index runs past the 256 table rows, by reading what follows in the
// earlier layout. Index 256 takes its weights from 0x421F20, the first complement row, and its
// complements from 0x422720, the neighbourhood table. Kept out of line so the usual path stays
// small.
[[gnu::noinline]] RasterLanes mixFallback(uint32_t index, RasterLanes s, RasterLanes d) {
    RasterLanes w = layoutRow(0x421720u + 8 * index), c = layoutRow(0x421F20u + 8 * index);
    return mixRows(w.lane, c.lane, s, d);
}

inline RasterLanes mix(RasterLanes s, RasterLanes d) {
    // The alpha lane in 12-bit form, without its low 4 bits, is the alpha byte again: 4095 gives
    // row 255. The unsigned cast sends a negative lane to a high index, so -1 becomes 4095 and
    // takes the fallback.
    uint32_t index = static_cast<uint16_t>(s.lane[3]) >> 4;
    if (index >= 256) [[unlikely]] {
        return mixFallback(index, s, d);
    }
    return mixRows(reinterpret_cast<const int16_t*>(BlendWeightTables.weights3[index]),
                   reinterpret_cast<const int16_t*>(BlendWeightTables.complements3[index]), s, d);
}

}  // namespace

RasterLanes RasterBlend_Mix(RasterLanes source, RasterLanes destination) { return mix(source, destination); }

// ---- Span functions ----------------------------------------------------------

namespace {

// What a pixel does with its colour: replace the destination, mix by source alpha, or add with
// saturation, each with or without a texel.
enum class PixelOp { Colour, Blend, Add, Textured, TexturedBlend, TexturedAdd };
// When a drawn pixel stores its depth. The depth test runs under each of these rules; Never only
// leaves the stored value alone. Alpha stores it when the alpha lane exceeds 0x7FF, which for a
// 12-bit lane means a byte of 128 or more: 128 becomes 2056, 127 becomes 2039.
enum class DepthRule { Never, Always, Alpha };

// Masking before the shift makes both coordinates repeat, negative ones included: v one texel
// above the top of a 64-row texture reads row 63.
inline uint32_t fetchTexel(const RasterTexture* t, int32_t u, int32_t v) {
    uint32_t index = (((static_cast<uint32_t>(v) & t->vMask) >> 12) << t->log2Width) +
                     ((static_cast<uint32_t>(u) & t->uMask) >> 12);
    // Palette entries are 8 bytes apart and the colour is the first 4, hence the factor of 2 on a
    // 32-bit pointer.
    if (t->palette != nullptr) return t->palette[2 * size_t{t->pixels[index]}];
    uint32_t texel;
    memcpy(&texel, t->pixels + 4 * size_t{index}, 4);
    return texel;
}

inline RasterLanes destinationLanes(const uint8_t* pixel) {
    return {{blendForm(pixel[0]), blendForm(pixel[1]), blendForm(pixel[2]), blendForm(pixel[3])}};
}

// The span loop, scalar: the depth test before any colour work; every value
// steps on every pixel, drawn or not.
template <PixelOp Op, DepthRule Rule>
RasterSpan* spanLoop(RasterSpan* span) {
    constexpr bool kTextured = Op == PixelOp::Textured || Op == PixelOp::TexturedBlend || Op == PixelOp::TexturedAdd;
    uint8_t* pixel = span->pixel;
    uint32_t* depthEntry = span->depthEntry;
    uint32_t depth = span->depth;
    RasterLanes colour = span->colour;
    int32_t u = span->u, v = span->v;
    const RasterTexture* texture = span->texture;
    // A count of zero or less draws nothing, but the write-back below still sets it to 0.
    for (int32_t n = span->count; n > 0; --n) {
        // Unsigned, and equal depths pass, so of two pixels at the same depth the later one is
        // drawn.
        if (*depthEntry >= depth) {
            RasterLanes out;   // before the final shift
            int shift;
            uint16_t alphaTest;  // the lane compared with 0x7FF
            if constexpr (kTextured) {
                uint32_t texel = fetchTexel(texture, u, v);
                RasterLanes m;
                for (int k = 0; k < 4; ++k) {
                    // A 14-bit texel times a 14-bit colour leaves 12 bits, so the textured
                    // operations finish with a shift of 4.
                    m.lane[k] = highProduct(wideForm((texel >> (8 * k)) & 0xFF), colour.lane[k]);
                }
                alphaTest = static_cast<uint16_t>(m.lane[3]);
                if constexpr (Op == PixelOp::Textured) {
                    out = m;
                } else if constexpr (Op == PixelOp::TexturedBlend) {
                    out = mix(m, destinationLanes(pixel));
                } else {
                    RasterLanes d = destinationLanes(pixel);
                    for (int k = 0; k < 4; ++k) out.lane[k] = lane16(m.lane[k] + d.lane[k]);
                }
                shift = 4;
            } else {
                RasterLanes quarter;
                // Untextured colour goes from 14 bits to the 12-bit form the destination uses.
                // Plain colour skips this and shifts by 6 directly.
                for (int k = 0; k < 4; ++k) quarter.lane[k] = static_cast<int16_t>(colour.lane[k] >> 2);
                alphaTest = static_cast<uint16_t>(quarter.lane[3]);
                if constexpr (Op == PixelOp::Colour) {
                    out = colour;
                    shift = 6;
                } else if constexpr (Op == PixelOp::Blend) {
                    out = mix(quarter, destinationLanes(pixel));
                    shift = 4;
                } else {
                    RasterLanes d = destinationLanes(pixel);
                    for (int k = 0; k < 4; ++k) out.lane[k] = lane16(d.lane[k] + quarter.lane[k]);
                    shift = 4;
                }
            }
            uint32_t value = 0;
            // Gradients can carry a lane slightly below zero or above full, and additive sums
            // reach 8190, so each lane is clamped before it is packed.
            for (int k = 0; k < 4; ++k) value |= clampByte(static_cast<int16_t>(out.lane[k] >> shift)) << (8 * k);
            memcpy(pixel, &value, 4);
            if constexpr (Rule == DepthRule::Always) {
                *depthEntry = depth;
            } else if constexpr (Rule == DepthRule::Alpha) {
                if (alphaTest > 0x7FF) *depthEntry = depth;
            }
        }
        // The pixel step counts bytes and the depth step counts entries. Either may be negative
        // for a span drawn from right to left.
        pixel += span->pixelStep;
        depthEntry += span->depthStep;
        depth += static_cast<uint32_t>(span->depthPerPixel);
        for (int k = 0; k < 4; ++k) colour.lane[k] = lane16(colour.lane[k] + span->colourStep.lane[k]);
        u = wrapAdd(u, span->uStep);
        v = wrapAdd(v, span->vStep);
    }
    // The running values go back into the span so that a new count alone continues from the next
    // pixel. The SSE2 loop leaves the same fields in the same state.
    span->pixel = pixel;
    span->depthEntry = depthEntry;
    span->depth = depth;
    span->colour = colour;
    span->u = u;
    span->v = v;
    span->count = 0;
    return span;
}

}  // namespace

#if defined(__SSE2__)
// The same loop on SSE2: the four lanes in the low half of a register, the
// signed high product, wrapping 16-bit adds and the saturating pack to bytes
// are exactly the scalar lane operations.
namespace {

// Fills the low four lanes and clears the upper four.
inline __m128i lanesOf(RasterLanes lanes) {
    __m128i v;
    v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&lanes));
    return v;
}
inline RasterLanes lanesFrom(__m128i v) {
    RasterLanes lanes;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&lanes), v);
    return lanes;
}
// Bytes b of a pixel as b x 257 in 16-bit lanes.
inline __m128i doubledBytes(uint32_t pixel) {
    // Interleaving a byte with itself puts it in both halves of a lane, which is the
    // multiplication by 257. Shifting right by 2 or 4 then gives wideForm or blendForm.
    __m128i v = _mm_cvtsi32_si128(static_cast<int>(pixel));
    return _mm_unpacklo_epi8(v, v);
}

inline __m128i mixSse2(__m128i s, __m128i d) {
    // The extract is zero-extended, so a negative alpha reaches the fallback just as it does in
    // mix.
    uint32_t index = static_cast<uint32_t>(_mm_extract_epi16(s, 3)) >> 4;
    if (index >= 256) [[unlikely]] {
        return lanesOf(mixFallback(index, lanesFrom(s), lanesFrom(d)));
    }
    __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(BlendWeightTables.weights3[index]));
    __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(BlendWeightTables.complements3[index]));
    return _mm_add_epi16(_mm_mulhi_epi16(c, _mm_slli_epi16(d, 2)), _mm_mulhi_epi16(w, _mm_slli_epi16(s, 2)));
}

// Four pixels at a time: a span along its row (+4 bytes and +1 depth entry
// a pixel, or both backwards) whose texture lies apart from the rows it
// writes. Drawn pixels only depend on the texel and the destination under
// them, so the four are fetched, tested, coloured and written together,
// each exactly as the one-pixel loop does it.
inline bool quadsFit(const RasterSpan* span) {
    // Groups load and store 16 adjacent bytes of pixels and of depths, so both rows must advance
    // together in the same direction.
    const bool forward = span->pixelStep == 4 && span->depthStep == 1;
    const bool backward = span->pixelStep == -4 && span->depthStep == -1;
    if (!forward && !backward) return false;
    const RasterTexture* t = span->texture;
    const uint64_t last = (uint64_t{(t->vMask >> 12)} << t->log2Width) + (t->uMask >> 12);
    const auto texelsFirst = reinterpret_cast<uintptr_t>(t->pixels);
    const uintptr_t texelsEnd = texelsFirst + (t->palette != nullptr ? last + 1 : (last + 1) * 4);
    const auto paletteFirst = reinterpret_cast<uintptr_t>(t->palette);
    const uintptr_t paletteEnd = paletteFirst + (t->palette != nullptr ? 256 * 8 : 0);
    // Pixels and depth entries are both 4 bytes, so one length serves for both rows.
    const uint64_t bytes = uint64_t(static_cast<uint32_t>(span->count)) * 4;
    auto apart = [&](const void* at) {
        // A backward span starts at its highest address. For 8 pixels it covers 32 bytes beginning
        // 28 below the starting point.
        const auto first = reinterpret_cast<uintptr_t>(at) - (forward ? 0 : bytes - 4);
        const uintptr_t end = first + bytes;
        return (end <= texelsFirst || first >= texelsEnd) && (end <= paletteFirst || first >= paletteEnd);
    };
    // Overlap matters because a group fetches its four texels before it writes. One pixel at a
    // time, a texel could already have been changed by the pixel before it.
    return apart(span->pixel) && apart(span->depthEntry);
}

// A texture's fields held in registers for a span: the frame's bytes the
// span writes never lie in the record itself.
struct TexelSource {
    const uint8_t* pixels;
    const uint32_t* palette;
    uint32_t uMask, vMask, log2Width;
    // Accepts a null texture for untextured spans, leaving the fields zero. Copying the fields
    // into locals spares the loop from reloading them, since a store through a byte pointer might
    // otherwise alias the record.
    explicit TexelSource(const RasterTexture* t) : pixels(nullptr), palette(nullptr), uMask(0), vMask(0), log2Width(0) {
        if (t != nullptr) *this = {t->pixels, t->palette, t->uMask, t->vMask, t->log2Width};
    }
    TexelSource(const uint8_t* p, const uint32_t* c, uint32_t uM, uint32_t vM, uint32_t l)
        : pixels(p), palette(c), uMask(uM), vMask(vM), log2Width(l) {}
};

// The texel form is a template argument, so the palette test happens once per span instead of once
// per texel.
template <int Source>
inline uint32_t texelOf(const TexelSource& t, uint32_t index) {
    if constexpr (Source == 2) {
        return t.palette[2 * size_t{t.pixels[index]}];
    } else {
        uint32_t texel;
        memcpy(&texel, t.pixels + 4 * size_t{index}, 4);
        return texel;
    }
}

// Computes the same index as fetchTexel, for the one-pixel loop.
template <int Source>
inline uint32_t texelAt(const TexelSource& t, int32_t u, int32_t v) {
    uint32_t index = (((static_cast<uint32_t>(v) & t.vMask) >> 12) << t.log2Width) +
                     ((static_cast<uint32_t>(u) & t.uMask) >> 12);
    return texelOf<Source>(t, index);
}

// The blend rows of two pixels' source lanes (low and high half of `m`);
// false when either index lies past the tables.
inline bool blendRows(__m128i m, __m128i* weights, __m128i* complements) {
    // Lanes 3 and 7 are the two alphas. On false neither output is written, so the caller must not
    // use them.
    const uint32_t i0 = static_cast<uint32_t>(_mm_extract_epi16(m, 3)) >> 4;
    const uint32_t i1 = static_cast<uint32_t>(_mm_extract_epi16(m, 7)) >> 4;
    if (i0 >= 256 || i1 >= 256) return false;
    *weights = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(BlendWeightTables.weights3[i0])),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(BlendWeightTables.weights3[i1])));
    *complements =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(BlendWeightTables.complements3[i0])),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(BlendWeightTables.complements3[i1])));
    return true;
}

// Runs whole groups of four pixels of the span and leaves the running values
// after them (`n` the pixels still to draw). Lane j of a register holds
// pixel j of the group forwards, pixel 3 - j backwards.
template <PixelOp Op, DepthRule Rule, int Source, bool Forward>
void quadLoop(const RasterSpan* span, int32_t& count, uint8_t*& pixelAt, uint32_t*& entryAt, uint32_t& depthAt,
              __m128i& colourAt, int32_t& uAt, int32_t& vAt) {
    const TexelSource texture(span->texture);
    // Kept unsigned so that the multiples for pixels 2 and 3 wrap the same way as repeated
    // addition.
    const auto dpp = static_cast<uint32_t>(span->depthPerPixel);
    const int32_t uStep = span->uStep, vStep = span->vStep;
    int32_t n = count, u = uAt, v = vAt;
    uint32_t depth = depthAt;
    uint8_t* pixel = pixelAt;
    uint32_t* entry = entryAt;
    const __m128i colourStep = lanesOf(span->colourStep);
    const __m128i depthOffsets =
        Forward ? _mm_setr_epi32(0, static_cast<int>(dpp), static_cast<int>(2 * dpp), static_cast<int>(3 * dpp))
                : _mm_setr_epi32(static_cast<int>(3 * dpp), static_cast<int>(2 * dpp), static_cast<int>(dpp), 0);
    const __m128i depthQuad = _mm_set1_epi32(static_cast<int>(4 * dpp));
    // SSE2 compares 32-bit lanes only as signed. Flipping the top bit of both sides turns that
    // into the unsigned order the scalar test uses.
    const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i step2 = _mm_add_epi16(colourStep, colourStep);
    const __m128i step4 = _mm_add_epi16(step2, step2);
    const __m128i step4Both = _mm_unpacklo_epi64(step4, step4);
    // The colours in memory order: forwards pixels 0, 1 | 2, 3; backwards 3, 2 | 1, 0.
    const __m128i first = _mm_unpacklo_epi64(colourAt, _mm_add_epi16(colourAt, colourStep));
    const __m128i second = _mm_add_epi16(first, _mm_unpacklo_epi64(step2, step2));
    // The shuffle 0x4E swaps the two halves. Going backwards, the highest address belongs to the
    // first pixel, so the pairs reverse to match memory.
    __m128i coloursLow = Forward ? first : _mm_shuffle_epi32(second, 0x4E);
    __m128i coloursHigh = Forward ? second : _mm_shuffle_epi32(first, 0x4E);
    // The colour of the group's first pixel is stepped beside the paired registers, only so that
    // the one-pixel loop can take over with it.
    __m128i colour = colourAt;
    __m128i depths = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(depth)), depthOffsets);
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi32(-1);
    // u and v of the group's four pixels in span order, stepping by four
    // pixels' worth (32-bit lanes wrap as the scalar values do).
    auto times = [](int32_t step, uint32_t k) { return static_cast<int>(static_cast<uint32_t>(step) * k); };
    // Unlike colours and depths, the coordinates stay in span order in both directions. The texels
    // are put into memory order when they are gathered below.
    __m128i us = _mm_add_epi32(_mm_set1_epi32(u), _mm_setr_epi32(0, uStep, times(uStep, 2), times(uStep, 3)));
    __m128i vs = _mm_add_epi32(_mm_set1_epi32(v), _mm_setr_epi32(0, vStep, times(vStep, 2), times(vStep, 3)));
    const __m128i uQuad = _mm_set1_epi32(times(uStep, 4)), vQuad = _mm_set1_epi32(times(vStep, 4));
    const __m128i uMask = _mm_set1_epi32(static_cast<int>(texture.uMask));
    const __m128i vMask = _mm_set1_epi32(static_cast<int>(texture.vMask));
    const __m128i widthShift = _mm_cvtsi32_si128(static_cast<int>(texture.log2Width));
    for (; n >= 4; n -= 4) {
        // Going backwards the pointers sit on the group's first pixel, its highest address, so the
        // load begins three pixels lower.
        uint8_t* pixels = Forward ? pixel : pixel - 12;
        uint32_t* entries = Forward ? entry : entry - 3;
        const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries));
        // Drawn where the stored depth >= the pixel's (unsigned).
        const __m128i drawn =
            _mm_xor_si128(_mm_cmpgt_epi32(_mm_xor_si128(depths, sign), _mm_xor_si128(stored, sign)), ones);
        // When all four pixels are hidden, the fetch and the writes are skipped, but the stepping
        // at the bottom still runs.
        if (_mm_movemask_epi8(drawn) != 0) {
            // The four texel indexes in one register, in span order.
            const __m128i index = _mm_add_epi32(
                _mm_sll_epi32(_mm_srli_epi32(_mm_and_si128(vs, vMask), 12), widthShift),
                _mm_srli_epi32(_mm_and_si128(us, uMask), 12));
            const uint32_t t0 = texelOf<Source>(texture, static_cast<uint32_t>(_mm_cvtsi128_si32(index)));
            const uint32_t t1 =
                texelOf<Source>(texture, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 0x55))));
            const uint32_t t2 =
                texelOf<Source>(texture, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 0xAA))));
            const uint32_t t3 =
                texelOf<Source>(texture, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(index, 0xFF))));
            auto reg = [](uint32_t x) { return _mm_cvtsi32_si128(static_cast<int>(x)); };
            // Gathers the texels in memory order, so that each lines up with its colour, depth and
            // destination.
            const __m128i t = Forward ? _mm_unpacklo_epi64(_mm_unpacklo_epi32(reg(t0), reg(t1)),
                                                           _mm_unpacklo_epi32(reg(t2), reg(t3)))
                                      : _mm_unpacklo_epi64(_mm_unpacklo_epi32(reg(t3), reg(t2)),
                                                           _mm_unpacklo_epi32(reg(t1), reg(t0)));
            const __m128i mLow = _mm_mulhi_epi16(_mm_srli_epi16(_mm_unpacklo_epi8(t, t), 2), coloursLow);
            const __m128i mHigh = _mm_mulhi_epi16(_mm_srli_epi16(_mm_unpackhi_epi8(t, t), 2), coloursHigh);
            // The destination is needed even for plain textured pixels, because the 16-byte store
            // also covers hidden ones.
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
            __m128i outLow, outHigh;
            if constexpr (Op == PixelOp::Textured) {
                outLow = _mm_srai_epi16(mLow, 4);
                outHigh = _mm_srai_epi16(mHigh, 4);
            } else {
                __m128i wLow, cLow, wHigh, cHigh;
                // The break comes before any store or step for this group, so the running values
                // still point at its first pixel and the one-pixel loop redoes it whole. Hidden
                // pixels can trigger it too, which changes the speed but not the picture.
                if (!blendRows(mLow, &wLow, &cLow) || !blendRows(mHigh, &wHigh, &cHigh)) {
                    break;  // a weight past the tables: the one-pixel loop takes the rest
                }
                const __m128i dLow = _mm_srli_epi16(_mm_unpacklo_epi8(old, old), 4);
                const __m128i dHigh = _mm_srli_epi16(_mm_unpackhi_epi8(old, old), 4);
                outLow = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(cLow, _mm_slli_epi16(dLow, 2)),
                                                      _mm_mulhi_epi16(wLow, _mm_slli_epi16(mLow, 2))),
                                        4);
                outHigh = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(cHigh, _mm_slli_epi16(dHigh, 2)),
                                                       _mm_mulhi_epi16(wHigh, _mm_slli_epi16(mHigh, 2))),
                                         4);
            }
            // The saturating pack limits each lane to 0..255, as clampByte does.
            const __m128i out = _mm_packus_epi16(outLow, outHigh);
            // Hidden pixels are written back with the bytes just read.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels),
                             _mm_or_si128(_mm_and_si128(drawn, out), _mm_andnot_si128(drawn, old)));
            if constexpr (Rule != DepthRule::Never) {
                __m128i written = drawn;
                if constexpr (Rule == DepthRule::Alpha) {
                    // The alpha lane (the 4th of each pixel) past 0x7FF as an unsigned 16-bit value.
                    const __m128i high = _mm_packus_epi16(_mm_srli_epi16(mLow, 11), _mm_srli_epi16(mHigh, 11));
                    // Shifting right by 11 leaves something only from 0x800 up: 0x7FF gives 0,
                    // 0x800 gives 1 and a negative lane gives 31. The results fit a byte, so the
                    // pack keeps them, and the shift by 24 isolates each pixel's alpha. Depth is
                    // stored where that is not zero and the pixel was drawn.
                    written = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_srli_epi32(high, 24), zero), drawn);
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(entries),
                                 _mm_or_si128(_mm_and_si128(written, depths), _mm_andnot_si128(written, stored)));
            }
        }
        pixel += Forward ? 16 : -16;
        entry += Forward ? 4 : -4;
        depth += 4 * dpp;
        depths = _mm_add_epi32(depths, depthQuad);
        colour = _mm_add_epi16(colour, step4);
        coloursLow = _mm_add_epi16(coloursLow, step4Both);
        coloursHigh = _mm_add_epi16(coloursHigh, step4Both);
        u = static_cast<int32_t>(static_cast<uint32_t>(u) + 4 * static_cast<uint32_t>(uStep));
        v = static_cast<int32_t>(static_cast<uint32_t>(v) + 4 * static_cast<uint32_t>(vStep));
        us = _mm_add_epi32(us, uQuad);
        vs = _mm_add_epi32(vs, vQuad);
    }
    // Hands the remaining count and the matching running values back, so the one-pixel loop
    // continues exactly where the groups stopped.
    count = n;
    pixelAt = pixel;
    entryAt = entry;
    depthAt = depth;
    colourAt = colour;
    uAt = u;
    vAt = v;
}

// Source: the texels' form, known for the whole span (0 untextured, 1 32-bit, 2 palette).
template <PixelOp Op, DepthRule Rule, int Source>
RasterSpan* spanLoopSse2Of(RasterSpan* span) {
    constexpr bool kTextured = Op == PixelOp::Textured || Op == PixelOp::TexturedBlend || Op == PixelOp::TexturedAdd;
    uint8_t* pixel = span->pixel;
    uint32_t* depthEntry = span->depthEntry;
    uint32_t depth = span->depth;
    const uint32_t depthPerPixel = static_cast<uint32_t>(span->depthPerPixel);
    const int32_t pixelStep = span->pixelStep, depthStep = span->depthStep;
    __m128i colour = lanesOf(span->colour);
    const __m128i colourStep = lanesOf(span->colourStep);
    int32_t u = span->u, v = span->v;
    const int32_t uStep = span->uStep, vStep = span->vStep;
    const TexelSource source(span->texture);
    int32_t n = span->count;
    // Only the replacing and mixing textured operations have a group form. The others go straight
    // to the one-pixel loop.
    if constexpr (Op == PixelOp::Textured || Op == PixelOp::TexturedBlend) {
        const bool along = (span->pixelStep == 4 && span->depthStep == 1) || (span->pixelStep == -4 && span->depthStep == -1);
        // A nonzero texelsApart means the caller vouches that the texture is clear of the rows, so
        // only the step directions are checked. Otherwise quadsFit also compares the addresses.
        if (n >= 4 && (span->texelsApart != 0 ? along : quadsFit(span))) {
            if (span->pixelStep > 0) {
                quadLoop<Op, Rule, Source, true>(span, n, pixel, depthEntry, depth, colour, u, v);
            } else {
                quadLoop<Op, Rule, Source, false>(span, n, pixel, depthEntry, depth, colour, u, v);
            }
        }
    }
    // Draws whatever the groups left: up to three pixels at the end, everything from a group that
    // met a weight past the tables, or the whole span when groups did not apply.
    for (; n > 0; --n) {
        if (*depthEntry >= depth) {
            __m128i out;
            uint32_t alphaTest;
            if constexpr (kTextured) {
                const uint32_t texel = texelAt<Source>(source, u, v);
                __m128i t = _mm_srli_epi16(doubledBytes(texel), 2);
                __m128i m = _mm_mulhi_epi16(t, colour);
                // Zero-extended, like the uint16_t in the scalar loop, so a negative alpha counts
                // as above 0x7FF in both.
                alphaTest = static_cast<uint32_t>(_mm_extract_epi16(m, 3));
                if constexpr (Op == PixelOp::Textured) {
                    out = _mm_srai_epi16(m, 4);
                } else {
                    uint32_t destination;
                    memcpy(&destination, pixel, 4);
                    __m128i d = _mm_srli_epi16(doubledBytes(destination), 4);
                    // The op is a compile-time constant, so the choice between mixing and adding
                    // costs nothing per pixel. Both results are in 12-bit form and share the shift
                    // of 4.
                    out = _mm_srai_epi16(Op == PixelOp::TexturedBlend ? mixSse2(m, d) : _mm_add_epi16(m, d), 4);
                }
            } else {
                __m128i quarter = _mm_srai_epi16(colour, 2);
                alphaTest = static_cast<uint32_t>(_mm_extract_epi16(quarter, 3));
                if constexpr (Op == PixelOp::Colour) {
                    out = _mm_srai_epi16(colour, 6);
                } else {
                    uint32_t destination;
                    memcpy(&destination, pixel, 4);
                    __m128i d = _mm_srli_epi16(doubledBytes(destination), 4);
                    out = _mm_srai_epi16(Op == PixelOp::Blend ? mixSse2(quarter, d) : _mm_add_epi16(d, quarter), 4);
                }
            }
            // Packing saturates to bytes, and the low 32 bits are the finished pixel.
            auto value = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(out, out)));
            memcpy(pixel, &value, 4);
            if constexpr (Rule == DepthRule::Always) {
                *depthEntry = depth;
            } else if constexpr (Rule == DepthRule::Alpha) {
                if (alphaTest > 0x7FF) *depthEntry = depth;
            }
        }
        pixel += pixelStep;
        depthEntry += depthStep;
        depth += depthPerPixel;
        colour = _mm_add_epi16(colour, colourStep);
        u = wrapAdd(u, uStep);
        v = wrapAdd(v, vStep);
    }
    span->pixel = pixel;
    span->depthEntry = depthEntry;
    span->depth = depth;
    span->colour = lanesFrom(colour);
    span->u = u;
    span->v = v;
    span->count = 0;
    return span;
}

template <PixelOp Op, DepthRule Rule>
RasterSpan* spanLoopSse2(RasterSpan* span) {
    // Textured operations read the texture here without a null test, so the span must carry one.
    // The texel form is fixed now for the whole span.
    if constexpr (Op == PixelOp::Textured || Op == PixelOp::TexturedBlend || Op == PixelOp::TexturedAdd) {
        if (span->texture->palette != nullptr) return spanLoopSse2Of<Op, Rule, 2>(span);
        return spanLoopSse2Of<Op, Rule, 1>(span);
    } else {
        return spanLoopSse2Of<Op, Rule, 0>(span);
    }
}

}  // namespace
#define QORVANE_SPAN_LOOP spanLoopSse2
#else
// Without SSE2 the public functions run the same scalar loop as their Scalar twins.
#define QORVANE_SPAN_LOOP spanLoop
#endif

// Each span function, and the plain scalar form beside it.
#define QORVANE_SPAN(name, op, rule)                                                                       \
    RasterSpan* name(RasterSpan* s) { return QORVANE_SPAN_LOOP<PixelOp::op, DepthRule::rule>(s); }        \
    static RasterSpan* name##Scalar(RasterSpan* s) { return spanLoop<PixelOp::op, DepthRule::rule>(s); }

// Each line defines a public function and a file-local twin with Scalar added to its name. A new
// pair must also be entered in RasterSpan_ScalarForm, or looking it up gives null.
QORVANE_SPAN(RasterSpan_Colour, Colour, Never)
QORVANE_SPAN(RasterSpan_ColourDepth, Colour, Always)
QORVANE_SPAN(RasterSpan_ColourAlphaDepth, Colour, Alpha)
QORVANE_SPAN(RasterSpan_Blend, Blend, Never)
QORVANE_SPAN(RasterSpan_BlendAlphaDepth, Blend, Alpha)
QORVANE_SPAN(RasterSpan_Add, Add, Never)
QORVANE_SPAN(RasterSpan_Textured, Textured, Never)
QORVANE_SPAN(RasterSpan_TexturedDepth, Textured, Always)
QORVANE_SPAN(RasterSpan_TexturedAlphaDepth, Textured, Alpha)
QORVANE_SPAN(RasterSpan_TexturedBlend, TexturedBlend, Never)
QORVANE_SPAN(RasterSpan_TexturedAdd, TexturedAdd, Never)
QORVANE_SPAN(RasterSpan_TexturedBlendAlphaDepth, TexturedBlend, Alpha)

#undef QORVANE_SPAN
#undef QORVANE_SPAN_LOOP

RasterSpanFn RasterSpan_ScalarForm(RasterSpanFn span) {
    // Pairs each public span function with its scalar twin, so a caller holding only the function
    // pointer can run the same span through the plain loop and compare the results.
    static const std::pair<RasterSpanFn, RasterSpanFn> forms[] = {
        {RasterSpan_Colour, RasterSpan_ColourScalar},
        {RasterSpan_ColourDepth, RasterSpan_ColourDepthScalar},
        {RasterSpan_ColourAlphaDepth, RasterSpan_ColourAlphaDepthScalar},
        {RasterSpan_Blend, RasterSpan_BlendScalar},
        {RasterSpan_BlendAlphaDepth, RasterSpan_BlendAlphaDepthScalar},
        {RasterSpan_Add, RasterSpan_AddScalar},
        {RasterSpan_Textured, RasterSpan_TexturedScalar},
        {RasterSpan_TexturedDepth, RasterSpan_TexturedDepthScalar},
        {RasterSpan_TexturedAlphaDepth, RasterSpan_TexturedAlphaDepthScalar},
        {RasterSpan_TexturedBlend, RasterSpan_TexturedBlendScalar},
        {RasterSpan_TexturedAdd, RasterSpan_TexturedAddScalar},
        {RasterSpan_TexturedBlendAlphaDepth, RasterSpan_TexturedBlendAlphaDepthScalar},
    };
    for (const auto& [fast, scalar] : forms) {
        if (fast == span) return scalar;
    }
    // Any pointer that is not one of the public span functions, including a scalar form passed in
    // where the two differ, has no entry and gives null.
    return nullptr;
}
