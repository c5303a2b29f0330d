// The software 2D primitives. Colours are carried as four 16-bit lanes in
// pixel byte order (blue, green, red, alpha); a channel byte b in wide form is
// (b x 257) >> 2, and the high product of two lanes is the high 16 bits of
// their signed 16 x 16 product.
#include "render/primitives.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "core/log.h"
#include "core/ptr32.h"
#include "core/worker_pool.h"
#include "data/image_assets.h"
#include "platform/display.h"
#include "render/driver.h"
#include "render/raster.h"

// Draws images, rectangles, column runs and mask-mixed grey pictures into 32-bit surfaces. The
// unscaled image draws clip to an ImageBlit first, then fetch each source pixel and skip, copy or
// blend it by its alpha; the stretched draw shares that pixel step, while the scaled, affine and
// grey draws filter four neighbours and overwrite the target. Blending reads BlendWeightTables,
// and ColourRamp has to exist before blits and fills draw. The SSE2 paths must give the same bytes
// as the scalar ones, which also finish the pixels left at the end of a row.
AffineWeightTableSet AffineWeightTables;
// Rebuilt by each grey-scale draw that passes its checks, so it holds no state worth keeping
// between calls.
uint32_t GreyRamp[256];
// Turns the SSE2 loops off at run time; in a build without them it changes nothing.
bool PrimitiveSimdEnabled = true;

// Each message is logged once, then held back until SoftwareTexture_ResetMessages, so a draw
// repeated every frame cannot flood the log.
static bool crossFadeTooSmallLogged;
static bool greyEmptyLogged;
static bool greyOutsideLogged;

void SoftwareTexture_ResetMessages() {
    crossFadeTooSmallLogged = greyEmptyLogged = greyOutsideLogged = false;
}

namespace {

// The range is 0 to 16383, which leaves the sign bit of a 16-bit lane clear: 128 gives 8224 and
// 255 gives 16383.
inline int32_t wide(uint32_t b) { return static_cast<int32_t>((b * 257) >> 2); }
// Both operands are cut to signed 16 bits first, as the SSE2 multiply does. 16383 x 0x4000 gives
// 4095, since the fraction is dropped.
inline int32_t highProduct(int32_t a, int32_t b) {
    return (static_cast<int32_t>(static_cast<int16_t>(a)) * static_cast<int16_t>(b)) >> 16;
}
inline uint32_t limitByte(uint32_t value) { return value > 255 ? 255 : value; }
inline uint32_t channel(uint32_t colour, int lane) { return (colour >> (8 * lane)) & 0xFF; }

// The standard blend of source lanes (already in their source form) onto a
// destination pixel with alpha a; the alpha lane comes out 0.
inline uint32_t blendLanes(const int32_t source[4], uint32_t destination, uint32_t a) {
    const uint16_t* w = BlendWeightTables.weights3[a];
    const uint16_t* c = BlendWeightTables.complements3[a];
    uint32_t out = 0;
    for (int lane = 0; lane < 4; ++lane) {
        // The two products are truncated separately before they are added. Adding first and
        // shifting once would round differently from blendTwo, and the two paths would no longer
        // match.
        int32_t sum = highProduct(source[lane], w[lane]) + highProduct(wide(channel(destination, lane)), c[lane]);
        // The cast to 16 bits makes the shift a logical one on the low word, like the lane shift
        // in blendTwo. The limit stands in for the saturating pack.
        out |= limitByte(static_cast<uint16_t>(sum) >> 4) << (8 * lane);
    }
    return out;
}

inline uint32_t blendPixel(uint32_t source, uint32_t destination, uint32_t a) {
    int32_t lanes[4] = {wide(channel(source, 0)), wide(channel(source, 1)), wide(channel(source, 2)),
                        wide(channel(source, 3))};
    return blendLanes(lanes, destination, a);
}

// The surface keeps its pixels as a 32-bit address, where 0 means none. The drawing code below
// writes whole 32-bit pixels, so other pixel sizes are refused.
inline bool drawable(const RasterSurface* target) {
    return target != nullptr && target->bytesPerPixel == 4 && target->pixels != 0;
}

#if defined(__SSE2__) && defined(__x86_64__)
// Two pixels (the low 8 bytes) as eight 16-bit lanes of (b x 257) >> shift:
// shift 2 is the wide form, 3 the half form of the half-RGB blit.
template <int shift>
inline __m128i lanesOf(__m128i pixels) {
    // Interleaving with zero puts each byte in its own lane, and OR-ing in the byte shifted up by
    // 8 multiplies it by 257: 0x80 becomes 0x8080, then 0x2020 with shift 2 or 0x1010 with shift
    // 3.
    __m128i bytes = _mm_unpacklo_epi8(pixels, _mm_setzero_si128());
    return _mm_srli_epi16(_mm_or_si128(bytes, _mm_slli_epi16(bytes, 8)), shift);
}
// The standard blend in lanes, as blendLanes: every lane is a non-negative
// 15-bit value, so the signed high products are those of the scalar form, the
// sum fits 16 bits, and the unsigned pack limits to 255.
inline __m128i blendTwo(__m128i sourceLanes, __m128i destinationLanes, __m128i weights, __m128i complements) {
    __m128i sum = _mm_add_epi16(_mm_mulhi_epi16(sourceLanes, weights), _mm_mulhi_epi16(destinationLanes, complements));
    return _mm_srli_epi16(sum, 4);
}
// Weights of two alphas side by side.
inline __m128i rowsOf(const uint16_t (*table)[4], uint32_t a0, uint32_t a1) {
    // A table row is four 16-bit weights, 8 bytes. The row of a0 lands in the low lanes, which
    // hold the left pixel, and that of a1 in the high lanes.
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table[a0])),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table[a1])));
}
#endif

}  // namespace

// Returns 1 with the blit filled in for at least one visible pixel, or 0 with the blit untouched,
// so a caller must not read it after a 0.
uint32_t SoftwareRenderer_ClipImageBlit(const void* asset, uint32_t image, const RasterSurface* target, int32_t x,
                                        int32_t y, int32_t clipBottom, int32_t clipRight, int32_t clipTop,
                                        int32_t clipLeft, ImageBlit* blit) {
    GfxImageEntry row;
    if (!drawable(target) || !GfxAsset_FindImage(asset, image, &row)) return 0;
    // Position + origin + size are 64-bit: the entries come from gfx files.
    int64_t left = int64_t{x} + row.originX, top = int64_t{y} + row.originY;
    // Right and bottom edges are exclusive. The visible part is the overlap of the clip rectangle,
    // the target and the placed image: an image 20 wide at left = -5 with clipLeft 0 starts at x0
    // = 0 and shows at most 15 columns.
    int64_t x0 = std::max<int64_t>({clipLeft, 0, left});
    int64_t x1 = std::min<int64_t>({clipRight, target->width, left + row.pixelWidth});
    int64_t y0 = std::max<int64_t>({clipTop, 0, top});
    int64_t y1 = std::min<int64_t>({clipBottom, target->height, top + row.pixelHeight});
    if (x1 <= x0 || y1 <= y0) return 0;
    // Bank -1 marks an image of 32-bit pixels; any other bank has one-byte indexes into that
    // bank's palette.
    uint32_t sourceBytes = row.bank == -1 ? 4 : 1;
    // Skips the rows and columns clipped off at the top and left, so the first source pixel
    // belongs to (x0, y0). With left = -5 and x0 = 0 it starts 5 columns in.
    blit->source = GfxAsset_Pixels(asset, row) +
                   static_cast<uint64_t>((y0 - top) * row.pixelWidth + (x0 - left)) * sourceBytes;
    blit->sourceBytesPerPixel = sourceBytes;
    blit->sourceRowBytes = static_cast<uint32_t>(row.pixelWidth) * sourceBytes;
    blit->palette = row.bank == -1 ? nullptr : GfxAsset_Bank(asset, row.bank);
    // Target rows follow each other without padding: the row length is the width times 4 bytes.
    blit->destination = Ptr32_ToPointer<uint8_t>(target->pixels) +
                        (static_cast<uint64_t>(y0) * target->width + static_cast<uint64_t>(x0)) * 4;
    blit->destinationBytesPerPixel = 4;
    blit->destinationRowBytes = target->width * 4;
    blit->columns = static_cast<uint32_t>(x1 - x0);
    blit->rows = static_cast<uint32_t>(y1 - y0);
    return 1;
}

namespace {

// A template argument of the blit functions, so the choice is made at compile time instead of once
// per pixel.
enum class BlitForm { Plain, HalfRgb, Modulated };

// Display colour (plain, half-RGB) or colour (modulated) of one source pixel.
inline uint32_t sourcePixel(const ImageBlit& blit, const uint8_t* at, bool displayColour) {
    // A null palette is the mark of 32-bit pixels. They are copied out with memcpy because the
    // asset bytes need not be aligned for a 32-bit read.
    if (blit.palette == nullptr) {
        uint32_t value;
        memcpy(&value, at, 4);
        return value;
    }
    // The palette holds two words per index: the colour at the even place and its display colour
    // at the odd one. Index 3 reads word 6 or 7.
    return blit.palette[2 * *at + (displayColour ? 1 : 0)];
}

// The value a blit draws for one source pixel: the display colour or the
// 32-bit pixel, or for glyphs the colour modulated channel by channel.
template <BlitForm form>
inline uint32_t blitSource(const ImageBlit& blit, const uint8_t* at, uint32_t colour) {
    uint32_t s = sourcePixel(blit, at, form != BlitForm::Modulated);
    if constexpr (form == BlitForm::Modulated) {
        uint32_t m = 0;
        // The shift by 8 makes 255 x 255 come out as 254, so a modulated alpha never reaches 0xFF:
        // such a pixel is blended or skipped, not copied.
        for (int lane = 0; lane < 4; ++lane) m |= ((channel(s, lane) * channel(colour, lane)) >> 8) << (8 * lane);
        s = m;
    }
    return s;
}

// Whether a source alpha blends (rather than being skipped or copied).
template <BlitForm form>
inline bool blends(uint32_t a) {
    // The half-RGB form blends full alpha as well, because its colours have to pass through the
    // lanes to be halved. The other forms copy such pixels.
    return form == BlitForm::HalfRgb ? a != 0 : a != 0 && a != 0xFF;
}

// Alpha 0 leaves the destination untouched. This has to agree with blends(), which decides which
// pixels may take the paired path instead.
template <BlitForm form>
inline void blitPixel(const ImageBlit& blit, uint32_t s, uint32_t* destination) {
    uint32_t a = s >> 24;
    if (a == 0) return;
    if constexpr (form == BlitForm::HalfRgb) {
        int32_t lanes[4];
        for (int lane = 0; lane < 4; ++lane) {
            uint32_t b = channel(s, lane);
            // Shift 3 instead of 2 halves the source's share, but only for paletted images; 32-bit
            // pixels keep the wide form. The destination's weight still follows the unhalved
            // alpha.
            lanes[lane] = blit.palette != nullptr ? static_cast<int32_t>((b * 257) >> 3) : wide(b);
        }
        *destination = blendLanes(lanes, *destination, a);
    } else {
        *destination = a == 0xFF ? ColourRamp_Opaque(s) : blendPixel(s, *destination, a);
    }
}

template <BlitForm form>
void runBlit(const ImageBlit& blit, uint32_t colour) {
    // Both row pointers are worked out anew from r, so the inner loops are free to advance source
    // without restoring it.
    for (uint32_t r = 0; r < blit.rows; ++r) {
        const uint8_t* source = blit.source + static_cast<uint64_t>(r) * blit.sourceRowBytes;
        auto* destination = reinterpret_cast<uint32_t*>(blit.destination + static_cast<uint64_t>(r) * blit.destinationRowBytes);
        uint32_t c = 0;
#if defined(__SSE2__) && defined(__x86_64__)
        // Pairs of pixels that both blend go through the lanes together.
        if (PrimitiveSimdEnabled) {
            // The same choice of lanes as in blitPixel, made once for the whole row.
            bool half = form == BlitForm::HalfRgb && blit.palette != nullptr;
            // Stops while a full pair remains: with 5 columns the pairs start at 0 and 2, and
            // column 4 is left to the scalar loop below.
            for (; c + 1 < blit.columns; c += 2, source += 2 * blit.sourceBytesPerPixel) {
                uint32_t s0 = blitSource<form>(blit, source, colour);
                uint32_t s1 = blitSource<form>(blit, source + blit.sourceBytesPerPixel, colour);
                uint32_t a0 = s0 >> 24, a1 = s1 >> 24;
                // A pair with one skipped or copied pixel goes through the scalar step whole,
                // since the lanes can only blend.
                if (!blends<form>(a0) || !blends<form>(a1)) {
                    blitPixel<form>(blit, s0, destination + c);
                    blitPixel<form>(blit, s1, destination + c + 1);
                    continue;
                }
                // The first pixel goes into the low half, matching the order in which the
                // destination pair is loaded from memory.
                __m128i pair = _mm_cvtsi64_si128(static_cast<int64_t>(uint64_t{s1} << 32 | s0));
                __m128i sourceLanes = half ? lanesOf<3>(pair) : lanesOf<2>(pair);
                auto* at = reinterpret_cast<__m128i*>(destination + c);
                // Only 8 bytes are loaded and stored, so nothing past the pair is touched.
                __m128i out = blendTwo(sourceLanes, lanesOf<2>(_mm_loadl_epi64(at)),
                                       rowsOf(BlendWeightTables.weights3, a0, a1),
                                       rowsOf(BlendWeightTables.complements3, a0, a1));
                _mm_storel_epi64(at, _mm_packus_epi16(out, out));
            }
        }
#endif
        // Takes the odd last pixel, or the whole row when the paired loop is off or not built.
        for (; c < blit.columns; ++c, source += blit.sourceBytesPerPixel) {
            blitPixel<form>(blit, blitSource<form>(blit, source, colour), destination + c);
        }
    }
}

// Common body of the three image entry points. It returns 0 whether or not anything was drawn, so
// the result says nothing about success.
template <BlitForm form>
uint8_t drawImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y, int32_t x,
                  uint32_t colour, uint32_t image, const void* asset, const RasterSurface* target) {
    // Nothing draws before the first mode has made the colour ramp.
    if (ColourRamp == nullptr) return 0;
    ImageBlit blit;
    // The clip function takes x before y, the reverse of the order used by the entry points.
    if (SoftwareRenderer_ClipImageBlit(asset, image, target, x, y, clipBottom, clipRight, clipTop, clipLeft, &blit)) {
        runBlit<form>(blit, colour);
    }
    return 0;
}

}  // namespace

uint8_t SoftwareRenderer_DrawImage(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y,
                                   int32_t x, uint32_t image, void* asset, RasterSurface* target) {
    return drawImage<BlitForm::Plain>(clipBottom, clipRight, clipTop, clipLeft, y, x, 0, image, asset, target);
}

uint8_t SoftwareRenderer_DrawImageHalfRgb(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                          int32_t y, int32_t x, uint32_t image, void* asset, RasterSurface* target) {
    return drawImage<BlitForm::HalfRgb>(clipBottom, clipRight, clipTop, clipLeft, y, x, 0, image, asset, target);
}

// The only form that uses the colour; the other two pass 0, which blitSource then ignores.
uint8_t SoftwareRenderer_DrawImageModulated(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                            int32_t y, int32_t x, uint32_t colour, uint32_t image, void* asset,
                                            RasterSurface* target) {
    return drawImage<BlitForm::Modulated>(clipBottom, clipRight, clipTop, clipLeft, y, x, colour, image, asset, target);
}

namespace {

// The nearest source index of destination index i among n for a source of
// `size` pixels, floor((2i + 1) x size / 2n), walked one destination pixel at
// a time as a quotient and a remainder (no division per pixel).
struct NearestWalk {
    // Between steps 0 <= remainder < divisor holds, and index is the exact floor. For 3 source
    // pixels over 5 destination ones the divisor is 10, the remainder starts at 3 and grows by 6,
    // and the indexes are 0, 0, 1, 2, 2.
    int64_t index, remainder, step, stepRemainder, divisor;
    NearestWalk(int64_t i, int64_t size, int64_t n) : divisor(2 * n) {
        // i and n reach 2^33 and size 2^31: the first product needs 128 bits.
        const __int128 numerator = static_cast<__int128>(2 * i + 1) * size;
        index = static_cast<int64_t>(numerator / divisor);
        remainder = static_cast<int64_t>(numerator % divisor);
        step = 2 * size / divisor;
        stepRemainder = 2 * size % divisor;
    }
    void next() {
        index += step;
        remainder += stepRemainder;
        // One subtraction is enough: remainder and stepRemainder are both below the divisor, so
        // their sum is below twice that.
        if (remainder >= divisor) {
            remainder -= divisor;
            ++index;
        }
    }
};

}  // namespace

void SoftwareRenderer_DrawImageStretched(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                         int32_t bottom, int32_t right, int32_t top, int32_t left, uint32_t image,
                                         void* asset, RasterSurface* target) {
    GfxImageEntry row;
    if (ColourRamp == nullptr || !drawable(target) || !GfxAsset_FindImage(asset, image, &row) ||
        row.pixelWidth <= 0 || row.pixelHeight <= 0) {
        return;
    }
    // Taken in 64 bits because the difference of two 32-bit edges can overflow. An empty or
    // reversed rectangle draws nothing.
    const int64_t width = int64_t{right} - left, height = int64_t{bottom} - top;
    if (width <= 0 || height <= 0) return;
    const int64_t x0 = std::max<int64_t>({clipLeft, 0, left}), x1 = std::min<int64_t>({clipRight, target->width, right});
    const int64_t y0 = std::max<int64_t>({clipTop, 0, top}), y1 = std::min<int64_t>({clipBottom, target->height, bottom});
    if (x1 <= x0 || y1 <= y0) return;
    // Only the fields that sourcePixel and blitPixel read are set, along with the row length used
    // here; there is no clipped source start as in the unscaled blit.
    ImageBlit blit{};
    blit.sourceBytesPerPixel = row.bank == -1 ? 4 : 1;
    blit.sourceRowBytes = static_cast<uint32_t>(row.pixelWidth) * blit.sourceBytesPerPixel;
    blit.palette = row.bank == -1 ? nullptr : GfxAsset_Bank(asset, row.bank);
    const uint8_t* pixels = GfxAsset_Pixels(asset, row);
    auto* out = Ptr32_ToPointer<uint32_t>(target->pixels);
    // Started at the clipped offset but with the full height, so a clipped draw picks the same
    // source rows as an unclipped one. For offsets inside the rectangle the index stays below the
    // image's size, so no range check is needed.
    NearestWalk line(y0 - top, row.pixelHeight, height);
    for (int64_t py = y0; py < y1; ++py, line.next()) {
        const uint8_t* source = pixels + static_cast<uint64_t>(line.index) * blit.sourceRowBytes;
        uint32_t* destination = out + static_cast<uint64_t>(py) * target->width;
        // Started again on each row, because the columns repeat from the same clipped offset.
        NearestWalk column(x0 - left, row.pixelWidth, width);
        for (int64_t px = x0; px < x1; ++px, column.next()) {
            const uint32_t s = sourcePixel(blit, source + static_cast<uint64_t>(column.index) * blit.sourceBytesPerPixel, true);
            blitPixel<BlitForm::Plain>(blit, s, destination + px);
        }
    }
}

// Bilinear scaling that overwrites the target: all four lanes are filtered and stored, and the
// source alpha does not blend. There is no clip rectangle; the picture is drawn whole or not at
// all.
void SoftwareRenderer_DrawImageScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint32_t image, void* asset,
                                      RasterSurface* target) {
    if (!drawable(target) || !GfxAsset_HasMagic(asset) || image >= GfxAsset_ImageCount(asset)) return;
    GfxImageEntry row = GfxAsset_Row(asset, image);
    // Only 32-bit images are scaled here. A width below 2 is refused because the column step
    // divides by width - 1.
    if (row.bank != -1 || width < 2 || height < 1 || row.pixelWidth <= 0 || row.pixelHeight <= 0) return;
    // The linear range test in 64 bits.
    int64_t w = target->width, h = target->height;
    // An odd width loses its last column: 7 draws 6. The step below still uses the full width.
    int32_t evenWidth = width & ~1;
    int64_t start = int64_t{y} * w + x;
    // Compares linear pixel positions: on a 100 x 50 target, 20 x 3 pixels at (10, 2) run from 210
    // up to 430, within 5000. The sums are 64-bit so that large sizes cannot wrap.
    if (start < 0 || w * h < start + evenWidth + w * (int64_t{height} - 1)) return;
    // Steps have 8 fraction bits and map the last destination column to the last source column at
    // most: 4 pixels over 7 columns step by 3 x 256 / 6 = 128, half a pixel. Truncation keeps the
    // walk inside the image.
    uint32_t sx = (static_cast<uint32_t>(row.pixelWidth - 1) << 8) / static_cast<uint32_t>(width - 1);
    uint32_t sy =
        height == 1 ? 0 : (static_cast<uint32_t>(row.pixelHeight - 1) << 8) / static_cast<uint32_t>(height - 1);
    const uint8_t* pixels = GfxAsset_Pixels(asset, row);
    auto texel = [&](uint32_t column, uint32_t line) {
        uint32_t value;
        memcpy(&value, pixels + (static_cast<uint64_t>(line) * static_cast<uint32_t>(row.pixelWidth) + column) * 4, 4);
        return value;
    };
    auto* out = Ptr32_ToPointer<uint32_t>(target->pixels);
    for (int32_t r = 0; r < height; ++r) {
        uint32_t v = static_cast<uint32_t>(r) * sy;
        // The last row serves as its own neighbour, so nothing is read below the image. The
        // columns are treated alike further down.
        uint32_t line = v >> 8, nextLine = line + 1 < static_cast<uint32_t>(row.pixelHeight) ? line + 1 : line;
        const uint16_t* rowNext = BlendWeightTables.weights4[v & 0xFF];
        const uint16_t* rowCurrent = BlendWeightTables.complements4[v & 0xFF];
        uint32_t* destination = out + start + int64_t{r} * w;
        for (int32_t col = 0; col < evenWidth; ++col) {
            uint32_t u = static_cast<uint32_t>(col) * sx;
            uint32_t column = u >> 8;
            uint32_t nextColumn = column + 1 < static_cast<uint32_t>(row.pixelWidth) ? column + 1 : column;
            const uint16_t* next = BlendWeightTables.weights4[u & 0xFF];
            const uint16_t* current = BlendWeightTables.complements4[u & 0xFF];
            // a and b are the neighbours on the current row, c and d those on the next.
            uint32_t a = texel(column, line), b = texel(nextColumn, line);
            uint32_t c = texel(column, nextLine), d = texel(nextColumn, nextLine);
            uint32_t result = 0;
            for (int lane = 0; lane < 4; ++lane) {
                // Each row is mixed horizontally first; the two results are then weighted by the
                // row fraction.
                auto upper = static_cast<int16_t>(highProduct(wide(channel(b, lane)), next[lane]) +
                                                  highProduct(wide(channel(a, lane)), current[lane]));
                auto lower = static_cast<int16_t>(highProduct(wide(channel(d, lane)), next[lane]) +
                                                  highProduct(wide(channel(c, lane)), current[lane]));
                int32_t value = ((upper * static_cast<int32_t>(rowCurrent[lane])) >> 16) +
                                ((lower * static_cast<int32_t>(rowNext[lane])) >> 16);
                result |= limitByte(static_cast<uint16_t>(value) >> 2) << (8 * lane);
            }
            destination[col] = result;
        }
    }
}

namespace {

// Read by all bands at once and written by none. It lives on the stack of
// SoftwareRenderer_FillRect, so the bands must be finished before that call returns.
struct OpaqueFill {
    uint32_t* pixels;
    uint32_t width;
    int64_t x0, x1, y0, y1;
    uint32_t value;
};
constexpr int64_t kFillBandRows = 64;
// 262144 pixels, such as 512 x 512. A smaller fill asks for one thread.
constexpr uint64_t kFillSplitArea = 1u << 18;

void fillBand(void* context, uint32_t part) {
    const OpaqueFill& f = *static_cast<const OpaqueFill*>(context);
    // The last band is cut to the rectangle: rows 10 to 150 make three bands, 10-74, 74-138 and
    // 138-150, with the end row excluded. No row is in two bands, so they need no locking.
    const int64_t first = f.y0 + int64_t{part} * kFillBandRows, end = std::min(first + kFillBandRows, f.y1);
    for (int64_t py = first; py < end; ++py) std::fill(f.pixels + py * f.width + f.x0, f.pixels + py * f.width + f.x1, f.value);
}

}  // namespace

void SoftwareRenderer_FillRect(int32_t bottom, int32_t right, int32_t top, int32_t left, int32_t clipBottom,
                               int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t colour,
                               RasterSurface* target) {
    if (!drawable(target) || ColourRamp == nullptr) return;
    int64_t x0 = std::max<int64_t>({left, clipLeft, 0}), y0 = std::max<int64_t>({top, clipTop, 0});
    int64_t x1 = std::min<int64_t>({right, clipRight, target->width});
    int64_t y1 = std::min<int64_t>({bottom, clipBottom, target->height});
    uint32_t a = colour >> 24;
    // Alpha 0 would change nothing in the colours but would clear the alpha lane if it were
    // blended, so it returns before any pixel is written.
    if (x1 <= x0 || y1 <= y0 || a == 0) return;
    auto* pixels = Ptr32_ToPointer<uint32_t>(target->pixels);
    if (a == 0xFF) {
        OpaqueFill fill{pixels, target->width, x0, x1, y0, y1, ColourRamp_Opaque(colour)};
        // A scene's clear covers the screen: its rows are filled in bands
        // by the drawing threads (every pixel gets the same value either way).
        const uint64_t area = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
        // Rounded up so that a partial last band is counted: 140 rows give 3 parts.
        const auto parts = static_cast<uint32_t>((y1 - y0 + kFillBandRows - 1) / kFillBandRows);
        WorkerPool_Run(area >= kFillSplitArea ? SoftwareRenderer_DrawThreads() : 1, parts, fillBand, &fill);
        return;
    }
    // The colour is the same for the whole rectangle, so its lanes are worked out once for the
    // scalar pixels.
    int32_t lanes[4] = {wide(channel(colour, 0)), wide(channel(colour, 1)), wide(channel(colour, 2)),
                        wide(channel(colour, 3))};
    for (int64_t py = y0; py < y1; ++py) {
        uint32_t* line = pixels + py * target->width;
        int64_t px = x0;
#if defined(__SSE2__) && defined(__x86_64__)
        // Four pixels at a time; the source half of the blend is the same for all.
        if (PrimitiveSimdEnabled) {
            __m128i weights = rowsOf(BlendWeightTables.weights3, a, a);
            __m128i complements = rowsOf(BlendWeightTables.complements3, a, a);
            __m128i sourceLanes = lanesOf<2>(_mm_set1_epi32(static_cast<int32_t>(colour)));
            // The weighted source needs one multiply for the whole row and serves both halves of
            // each group of four.
            __m128i sourceTerm = _mm_mulhi_epi16(sourceLanes, weights);
            // The last 0 to 3 pixels are left to the scalar loop. Loads and stores are unaligned
            // because x0 can be any column.
            for (; px + 4 <= x1; px += 4) {
                auto* at = reinterpret_cast<__m128i*>(line + px);
                __m128i four = _mm_loadu_si128(at);
                __m128i low = _mm_unpacklo_epi8(four, _mm_setzero_si128());
                __m128i high = _mm_unpackhi_epi8(four, _mm_setzero_si128());
                // The same widening as lanesOf<2>, written out because the high two pixels need
                // the other unpack.
                low = _mm_srli_epi16(_mm_or_si128(low, _mm_slli_epi16(low, 8)), 2);
                high = _mm_srli_epi16(_mm_or_si128(high, _mm_slli_epi16(high, 8)), 2);
                low = _mm_srli_epi16(_mm_add_epi16(sourceTerm, _mm_mulhi_epi16(low, complements)), 4);
                high = _mm_srli_epi16(_mm_add_epi16(sourceTerm, _mm_mulhi_epi16(high, complements)), 4);
                // Packing low before high restores the pixel order and limits each lane to 255.
                _mm_storeu_si128(at, _mm_packus_epi16(low, high));
            }
        }
#endif
        for (; px < x1; ++px) line[px] = blendLanes(lanes, line[px], a);
    }
}

// Runs are clipped to the target: pixels outside it are left alone.
void SoftwareRenderer_DrawColumnRuns(int32_t y, int32_t x, int32_t runCount, const int32_t* runLengths,
                                     const uint32_t* runColours, RasterSurface* target) {
    // One column is drawn, so x is checked once here and only the rows need clipping below. The
    // run colours are stored as given, without blending.
    if (!drawable(target) || x < 0 || static_cast<uint32_t>(x) >= target->width) return;
    auto* pixels = Ptr32_ToPointer<uint32_t>(target->pixels);
    int64_t s = y;
    for (int32_t i = 0; i < runCount; ++i) {
        int64_t length = runLengths[i];
        // An empty or negative run is passed over and does not move the runs after it.
        if (length <= 0) continue;
        int64_t from = std::max<int64_t>(s, 0), to = std::min<int64_t>(s + length, target->height);
        for (int64_t py = from; py < to; ++py) pixels[py * target->width + x] = runColours[i];
        // Advances by the full length even where the run was clipped, so later runs keep their
        // place: from y = -3, runs of 5 and 4 cover rows 0-1 and 2-5.
        s += length;
    }
}

// Has to run before the first affine draw, which takes all its weights from these tables.
void SoftwareRenderer_InitAffineWeightTables() {
    for (uint32_t f = 0; f < 256; ++f) {
        uint16_t next, current;
        // The blend is sharpened: fractions below 64 take the current texel alone and those from
        // 192 the next one alone, with a linear ramp between. At 128 both weights are 0x2020.
        if (f < 64) {
            next = 0, current = 0x4000;
        } else if (f < 192) {
            next = static_cast<uint16_t>(((f - 64) * 0x8080u) >> 8);
            // The ramp starts from 0x4040, not 0x4000, so at fraction 64 the weight is slightly
            // above full. The limit to 255 in the affine draw is what keeps white from overflowing
            // its lane.
            current = static_cast<uint16_t>((0x404000u - (f - 64) * 0x8080u) >> 8);
        } else {
            next = 0x4000, current = 0;
        }
        for (int lane = 0; lane < 4; ++lane) {
            AffineWeightTables.next[f][lane] = next;
            AffineWeightTables.current[f][lane] = current;
        }
    }
}

// The walk is clipped to the target (pixels outside it stay unchanged). The
// source is image 0 read as 32-bit pixels, so an image 0 with a palette draws
// nothing rather than reading four bytes per one-byte pixel.
void SoftwareRenderer_DrawAffineImage(int32_t y, int32_t x, int32_t height, int32_t width, int32_t uStart,
                                      int32_t vStart, int32_t duPerColumn, int32_t dvPerColumn, int32_t duPerRow,
                                      int32_t dvPerRow, void* asset, RasterSurface* target) {
    if (!drawable(target) || !GfxAsset_HasMagic(asset) || GfxAsset_ImageCount(asset) == 0) return;
    GfxImageEntry row = GfxAsset_Row(asset, 0);
    if (row.bank != -1) return;
    const uint8_t* pixels = GfxAsset_Pixels(asset, row);
    int64_t m = row.pixelWidth, o = row.pixelHeight;
    auto texel = [&](int64_t column, int64_t line) -> uint32_t {
        // Texels outside the image count as 0, so the samples at its borders mix towards zero, and
        // target pixels wholly outside it are overwritten with 0.
        if (column < 0 || column >= m || line < 0 || line >= o) return 0;
        uint32_t value;
        memcpy(&value, pixels + (line * m + column) * 4, 4);
        return value;
    };
    auto* out = Ptr32_ToPointer<uint32_t>(target->pixels);
    // Coordinates are stepped as unsigned values so that long walks wrap without undefined
    // overflow; they are read as signed again when the texel is found.
    uint32_t rowU = static_cast<uint32_t>(uStart), rowV = static_cast<uint32_t>(vStart);
    for (int32_t r = 0; r < height; ++r, rowU += static_cast<uint32_t>(duPerRow), rowV += static_cast<uint32_t>(dvPerRow)) {
        int64_t py = int64_t{y} + r;
        uint32_t u = rowU, v = rowV;
        for (int32_t c = 0; c < width; ++c, u += static_cast<uint32_t>(duPerColumn), v += static_cast<uint32_t>(dvPerColumn)) {
            int64_t px = int64_t{x} + c;
            // Only the drawing is skipped. The coordinates still advance in the loop headers, so
            // the visible part shows the same texels as an unclipped draw.
            if (py < 0 || py >= target->height || px < 0 || px >= target->width) continue;
            // The low 12 bits are the fraction, of which the top 8 pick the weights: u = 0x1800 is
            // column 1 with fraction 128. The signed shift rounds down, so u = -1 is column -1
            // with fraction 255.
            int64_t column = static_cast<int32_t>(u) >> 12, line = static_cast<int32_t>(v) >> 12;
            const uint16_t* nextU = AffineWeightTables.next[(u >> 4) & 0xFF];
            const uint16_t* currentU = AffineWeightTables.current[(u >> 4) & 0xFF];
            const uint16_t* nextV = AffineWeightTables.next[(v >> 4) & 0xFF];
            const uint16_t* currentV = AffineWeightTables.current[(v >> 4) & 0xFF];
            uint32_t a = texel(column, line), b = texel(column + 1, line);
            uint32_t cc = texel(column, line + 1), d = texel(column + 1, line + 1);
            uint32_t result = 0;
            for (int lane = 0; lane < 4; ++lane) {
                int32_t upper = highProduct(wide(channel(b, lane)), nextU[lane]) +
                                highProduct(wide(channel(a, lane)), currentU[lane]);
                int32_t lower = highProduct(wide(channel(d, lane)), nextU[lane]) +
                                highProduct(wide(channel(cc, lane)), currentU[lane]);
                // Two rounds of weights take a full channel from 16383 to 4095 to 1023, so the
                // last shift is 2 where the single blend uses 4. At fraction 64 in both directions
                // white reaches 257 and is limited to 255.
                int32_t value = highProduct(upper, currentV[lane]) + highProduct(lower, nextV[lane]);
                result |= limitByte(static_cast<uint16_t>(value) >> 2) << (8 * lane);
            }
            out[py * target->width + px] = result;
        }
    }
}

// Compares pixel counts, not shapes: an 8 x 4 imageA is large enough for a 4 x 8 imageB. Products
// are 64-bit so that big sizes cannot wrap.
bool SoftwareTexture_CrossFadeFits(const void* asset, uint32_t imageA, uint32_t imageB) {
    if (!GfxAsset_HasMagic(asset) || imageA >= GfxAsset_ImageCount(asset) || imageB >= GfxAsset_ImageCount(asset)) {
        return false;
    }
    GfxImageEntry a = GfxAsset_Row(asset, imageA), b = GfxAsset_Row(asset, imageB);
    return uint64_t{static_cast<uint32_t>(a.pixelWidth)} * static_cast<uint32_t>(a.pixelHeight) >=
           uint64_t{static_cast<uint32_t>(b.pixelWidth)} * static_cast<uint32_t>(b.pixelHeight);
}

// Mixes two images of one-byte pixels into workBuffer, the mask giving imageA's share. On false
// the buffer is unwritten. Neither image's bank is checked here, so the caller has to pass
// paletted ones.
bool SoftwareTexture_CrossFade(uint8_t* workBuffer, const uint8_t* mask, uint32_t imageA, uint32_t imageB,
                               const void* asset) {
    if (!GfxAsset_HasMagic(asset) || imageA >= GfxAsset_ImageCount(asset) || imageB >= GfxAsset_ImageCount(asset)) {
        return false;
    }
    GfxImageEntry a = GfxAsset_Row(asset, imageA), b = GfxAsset_Row(asset, imageB);
    uint64_t count = uint64_t{static_cast<uint32_t>(b.pixelWidth)} * static_cast<uint32_t>(b.pixelHeight);
    if (count < 8) {
        if (!crossFadeTooSmallLogged) {
            crossFadeTooSmallLogged = true;
            Log_Write("SoftwareTexture: skipped the cross-fade of a %ux%u subresource (fewer than 8 pixels)",
                      static_cast<uint32_t>(b.pixelWidth), static_cast<uint32_t>(b.pixelHeight));
        }
        return false;
    }
    // imageA is read over imageB's pixel count: a smaller imageA mixes nothing.
    if (!SoftwareTexture_CrossFadeFits(asset, imageA, imageB)) return false;
    const uint8_t* pa = GfxAsset_Pixels(asset, a);
    const uint8_t* pb = GfxAsset_Pixels(asset, b);
    // Whole groups of 8 are mixed: for 100 pixels the first 96 bytes are written. Mask and work
    // buffer need at least that many.
    uint64_t end = count & ~uint64_t{7};
    for (uint64_t k = 0; k < end; ++k) {
        int32_t m = wide(mask[k]);
        // The shares add up to 0x4000. With mask 128, imageA 200 and imageB 100 the terms are 1612
        // and 799, and 2411 >> 4 gives 150.
        int32_t out = ((wide(pb[k]) * (0x4000 - m)) >> 16) + ((m * wide(pa[k])) >> 16);
        workBuffer[k] = static_cast<uint8_t>(limitByte(static_cast<uint16_t>(out) >> 4));
    }
    return true;
}

// Mixes the two images at imageB's size, then scales the work buffer onto the target, turning each
// byte into a grey through GreyRamp. Like the scaled draw it overwrites the target and is drawn
// whole or not at all.
void SoftwareTexture_DrawGreyScaleScaled(int32_t height, int32_t width, int32_t y, int32_t x, uint8_t* workBuffer,
                                         const uint8_t* mask, uint32_t imageA, uint32_t imageB, void* asset,
                                         RasterSurface* target) {
    if (!drawable(target) || !GfxAsset_HasMagic(asset) || imageA >= GfxAsset_ImageCount(asset) ||
        imageB >= GfxAsset_ImageCount(asset)) {
        return;
    }
    GfxImageEntry a = GfxAsset_Row(asset, imageA), b = GfxAsset_Row(asset, imageB);
    // The bytes themselves are used as grey levels, with no palette lookup, so images of 32-bit
    // pixels are refused.
    if (a.bank == -1 || b.bank == -1) return;
    auto e = static_cast<uint32_t>(b.pixelWidth), f = static_cast<uint32_t>(b.pixelHeight);
    if (width <= 0 || height <= 0 || e == 0 || f == 0 || b.pixelWidth < 0 || b.pixelHeight < 0) {
        if (!greyEmptyLogged) {
            greyEmptyLogged = true;
            Log_Write("SoftwareTexture: skipped a grey-scale scale of %ux%u to %ux%u (empty size)", e, f,
                      static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        }
        return;
    }
    int64_t w = target->width, h = target->height;
    int64_t start = int64_t{y} * w + x;
    // The end position is one past the last pixel of the last row, and must not exceed the
    // target's pixel count.
    if (start < 0 || w * h < w * (int64_t{y} + height - 1) + width + x) {
        if (!greyOutsideLogged) {
            greyOutsideLogged = true;
            Log_Write("SoftwareTexture: skipped a grey-scale scale to %ux%u at %d,%d (outside the %ux%u framebuffer)",
                      static_cast<uint32_t>(width), static_cast<uint32_t>(height), x, y, target->width,
                      target->height);
        }
        return;
    }
    // A smaller imageA would leave the work buffer as the caller left it:
    // nothing is drawn rather than stale bytes.
    if (!SoftwareTexture_CrossFadeFits(asset, imageA, imageB)) return;
    SoftwareTexture_CrossFade(workBuffer, mask, imageA, imageB, asset);
    const ScreenPixelFormatRecord& format = ScreenPixelFormat;
    for (uint32_t i = 0; i < 256; ++i) {
        auto part = [&](uint32_t bits, uint32_t shift) -> uint32_t {
            // The ramp is inverted: byte 0 gives the brightest grey and 255 black. With 5 bits,
            // byte 55 gives 200 >> 3 = 25. The two conditions avoid shifts by a negative count or
            // by 32 and more.
            uint32_t value = bits <= 8 ? (255 - i) >> (8 - bits) : 0;
            return shift < 32 ? value << shift : 0;
        };
        GreyRamp[i] = part(format.redBits, format.redShift) | part(format.greenBits, format.greenShift) |
                      part(format.blueBits, format.blueShift);
    }
    // A single column has no width - 1 to divide by, so it takes step 0 and shows the first source
    // column.
    uint32_t sx = width == 1 ? 0 : (e - 1) * 256 / static_cast<uint32_t>(width - 1);
    uint32_t sy = height == 1 ? 0 : (f - 1) * 256 / static_cast<uint32_t>(height - 1);
    auto* out = Ptr32_ToPointer<uint32_t>(target->pixels);
    for (int32_t r = 0; r < height; ++r) {
        uint32_t v = static_cast<uint32_t>(r) * sy;
        uint32_t line = v >> 8, below = line + 1 < f ? line + 1 : line;
        uint32_t fy = v & 0xFF;
        uint32_t* destination = out + start + int64_t{r} * w;
        for (int32_t c = 0; c < width; ++c) {
            uint32_t u = static_cast<uint32_t>(c) * sx;
            uint32_t column = u >> 8, right = column + 1 < e ? column + 1 : column;
            // One word holds both column weights: the right neighbour's in the high half, the
            // current column's in the low half.
            uint32_t pair = BlendWeightTables.pairs[u & 0xFF][0];
            uint32_t wt = pair >> 16, ct = pair & 0xFFFF;
            // The work buffer has the layout of imageB, so its rows are e bytes apart whatever
            // imageA's shape.
            const uint8_t* top = workBuffer + uint64_t{line} * e;
            const uint8_t* bottom = workBuffer + uint64_t{below} * e;
            uint32_t upper = (wt * wide(top[right]) + ct * wide(top[column])) >> 16;
            uint32_t lower = (wt * wide(bottom[right]) + ct * wide(bottom[column])) >> 16;
            uint32_t g = ((BlendWeightTables.complements4[fy][0] * upper) >> 16) +
                         ((BlendWeightTables.weights4[fy][0] * lower) >> 16);
            // The limit also keeps the index within the 256 entries of the ramp.
            destination[c] = GreyRamp[limitByte(static_cast<uint16_t>(g) >> 2)];
        }
    }
}
