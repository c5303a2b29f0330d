// PCX decoding (8-bit, one plane) and encoding of a gfx image.
#include "data/pcx.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/errors.h"
#include "core/log.h"
#include "data/image_assets.h"

// Turns an 8-bit single-plane PCX file into a palette and one byte per pixel, and writes image 0
// of a gfx asset back out as PCX. Decoding checks the header, the palette trailer and the data
// size before it allocates, then expands one line at a time into a scratch line and keeps its
// visible part. Encoding first lays the frame out as padded plane lines, then packs those lines
// through a bounded writer, adding a palette when there is one plane. Working memory comes from
// ArenaHooks, and each failure path gives back the blocks taken so far.
static uint32_t readU16(const uint8_t* at) { return at[0] | uint32_t{at[1]} << 8; }

static void putU16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Clearing the pointer makes a second call do nothing; a null picture is accepted too.
void PcxPicture_ReleasePixels(PcxPicture* picture) {
    if (picture == nullptr || picture->pixels == nullptr) return;
    ArenaHooks.Free(picture->pixels);
    picture->pixels = nullptr;
}

// Decodes one run-length line into `line` (bytesPerLine bytes) from data[*at,
// end); false when a run passes the line's end or the data runs out.
static bool decodeLine(const uint8_t* data, uint64_t* at, uint64_t end, uint8_t* line, uint32_t bytesPerLine) {
    uint32_t filled = 0;
    while (filled < bytesPerLine) {
        if (*at >= end) return false;
        uint8_t byte = data[(*at)++];
        if (byte < 192) {
            line[filled++] = byte;
            continue;
        }
        // The low six bits hold the run length, so 197 means five copies of the next byte. A
        // length of 0 uses up two bytes and writes nothing.
        uint32_t count = byte & 63u;
        // `filled` is below bytesPerLine here, so the subtraction cannot wrap. A run that would
        // continue into the next line is refused, not split.
        if (*at >= end || count > bytesPerLine - filled) return false;
        memset(line + filled, data[(*at)++], count);
        filled += count;
    }
    return true;
}

// Success hands the pixel block to the picture, to be given back with PcxPicture_ReleasePixels.
// The old pointer is overwritten without being freed, so pixels still held must be released before
// the call. On failure pixels is null, though the size and palette may already have changed.
bool Pcx_DecodeIndexed8(const void* file, uint32_t size, PcxPicture* picture) {
    picture->pixels = nullptr;
    const auto* data = static_cast<const uint8_t*>(file);
    // Requires room for both header and trailer, which keeps the fixed header reads inside the
    // file and the dataBytes subtraction from going below zero.
    if (data == nullptr || size <= kPcxHeaderBytes + kPcxPaletteTrailerBytes - 1) return false;
    if (data[0] != 10 || data[2] != 1 || data[3] != 8 || data[65] != 1) return false;
    // Bounds whose maximum lies before their minimum give no picture.
    int64_t width = int64_t{readU16(data + 8)} - readU16(data + 4) + 1;
    // Bounds are inclusive: a minimum of 0 and a maximum of 479 give 480 rows. Signed 64-bit
    // arithmetic lets reversed bounds show up as zero or less, and the INT32_MAX limit keeps the
    // later 32-bit `w * h` exact.
    int64_t height = int64_t{readU16(data + 10)} - readU16(data + 6) + 1;
    if (width <= 0 || height <= 0 || width * height > INT32_MAX) return false;
    const uint8_t* trailer = data + size - kPcxPaletteTrailerBytes;
    if (trailer[0] != 12) return false;
    uint32_t bytesPerLine = readU16(data + 66);
    auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    if (bytesPerLine < w) {
        Log_Write("Pcx_DecodeIndexed8: rejected %ux%u picture with %u bytes per line", w, h, bytesPerLine);
        return false;
    }
    uint64_t dataBytes = size - uint64_t{kPcxHeaderBytes + kPcxPaletteTrailerBytes};
    // One code yields at most 63 bytes, so this is a lower bound on the data needed, tested before
    // any allocation. With 640 bytes per line and 480 rows it is 702 / 63 = 11 bytes a line, 5280
    // in all. Passing it does not prove the data suffices; decodeLine still checks each read.
    if (dataBytes < (uint64_t{bytesPerLine} + 62) / 63 * h) {
        Log_Write("Pcx_DecodeIndexed8: rejected %ux%u picture, %u data bytes cannot fill it", w, h,
                  static_cast<uint32_t>(dataBytes));
        return false;
    }
    picture->width = w;
    picture->height = h;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t* rgb = trailer + 1 + 3 * i;
        picture->palette[i] = 0xFF000000u | uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
    }
    void* pixels = nullptr;
    void* line = nullptr;
    if (ArenaHooks.Alloc(w * h, &pixels) != 0) return false;
    if (ArenaHooks.Alloc(bytesPerLine, &line) != 0) {
        ArenaHooks.Free(pixels);
        return false;
    }
    memset(line, 0, bytesPerLine);
    // The end stops short of the trailer, so palette bytes are never read as pixel data. `at`
    // carries on from line to line.
    uint64_t at = kPcxHeaderBytes, end = kPcxHeaderBytes + dataBytes;
    for (uint32_t y = 0; y < h; ++y) {
        if (!decodeLine(data, &at, end, static_cast<uint8_t*>(line), bytesPerLine)) {
            ArenaHooks.Free(line);
            ArenaHooks.Free(pixels);
            return false;
        }
        // Lines may be longer than the picture is wide; the padding after the first w bytes is
        // dropped, leaving the rows tightly packed.
        memcpy(static_cast<uint8_t*>(pixels) + uint64_t{y} * w, line, w);
    }
    ArenaHooks.Free(line);
    picture->pixels = static_cast<uint8_t*>(pixels);
    return true;
}

namespace {

// The output block while a picture is encoded.
struct PcxWriter {
    // `used` is both the next write position and the final size. A refused put leaves it
    // unchanged.
    uint8_t* out;
    uint32_t capacity;
    uint32_t used;

    bool put(uint8_t byte) {
        if (used >= capacity) return false;
        out[used++] = byte;
        return true;
    }
};

}  // namespace

// Runs of equal bytes as 192 + count (at most 63) and the byte; a single byte
// below 192 as itself; runs end at the line's end.
static bool encodeLine(PcxWriter& writer, const uint8_t* line, uint32_t length) {
    for (uint32_t i = 0; i < length;) {
        uint8_t value = line[i];
        uint32_t count = 1;
        while (i + count < length && count < 63 && line[i + count] == value) ++count;
        // A lone byte of 192 or more would read back as a run length, so it is written as a run of
        // one: 200 becomes 193, 200. A run of 130 equal bytes becomes three pairs with lengths 63,
        // 63 and 4.
        if (count > 1 || value >= 192) {
            if (!writer.put(static_cast<uint8_t>(192 + count))) return false;
        }
        if (!writer.put(value)) return false;
        i += count;
    }
    return true;
}

// The frame's pixels as planes of bytesPerLine bytes, row by row; the stored
// rectangle is placed at its origin and clipped to the frame.
static void fillPlanes(const void* asset, const GfxImageEntry& row, uint32_t planes, uint32_t bytesPerLine,
                       uint8_t* planar) {
    const auto* bytes = static_cast<const uint8_t*>(asset);
    auto frameWidth = static_cast<uint32_t>(row.frameWidth), frameHeight = static_cast<uint32_t>(row.frameHeight);
    // Only the rows and columns that land inside the frame are visited.
    int64_t firstRow = std::max<int64_t>(0, -int64_t{row.originY});
    int64_t endRow = std::min<int64_t>(row.pixelHeight, int64_t{frameHeight} - row.originY);
    // With originX -3, pixelWidth 10 and frameWidth 8, columns 3 to 9 are visited and land on
    // frame columns 0 to 6. A rectangle wholly outside the frame gives an empty range.
    int64_t firstColumn = std::max<int64_t>(0, -int64_t{row.originX});
    int64_t endColumn = std::min<int64_t>(row.pixelWidth, int64_t{frameWidth} - row.originX);
    for (int64_t r = firstRow; r < endRow; ++r) {
        int64_t fy = row.originY + r;
        for (int64_t c = firstColumn; c < endColumn; ++c) {
            int64_t fx = row.originX + c;
            uint64_t pixel = static_cast<uint64_t>(r) * static_cast<uint32_t>(row.pixelWidth) + static_cast<uint64_t>(c);
            // Planes are interleaved by line: all planes of one row come before the next row, so
            // the same pixel in the next plane is bytesPerLine further on.
            uint8_t* line = planar + static_cast<uint64_t>(fy) * planes * bytesPerLine + static_cast<uint64_t>(fx);
            if (planes == 1) {
                line[0] = bytes[static_cast<uint32_t>(row.pixelOffset) + pixel];
                continue;
            }
            uint32_t value = ImageAsset_Word(asset, static_cast<uint32_t>(row.pixelOffset) + 4 * pixel);
            line[0] = static_cast<uint8_t>(value >> 16);
            line[bytesPerLine] = static_cast<uint8_t>(value >> 8);
            line[2 * bytesPerLine] = static_cast<uint8_t>(value);
        }
    }
    // An odd width has one padding byte per line, which repeats the last pixel so that it can join
    // that pixel's run. For an even width, at[frameWidth] would already belong to the next line.
    if (frameWidth % 2 == 0) return;
    for (uint64_t line = 0; line < uint64_t{frameHeight} * planes; ++line) {
        uint8_t* at = planar + line * bytesPerLine;
        at[frameWidth] = at[frameWidth - 1];
    }
}

static void writeHeader(uint8_t* header, uint32_t width, uint32_t height, uint32_t planes, uint32_t bytesPerLine) {
    memset(header, 0, kPcxHeaderBytes);
    header[0] = 10;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    // The minimum bounds stay zero from the memset, so the maximum is the size less one; a height
    // of 65536 still fits as 65535.
    putU16(header + 8, width - 1);
    putU16(header + 10, height - 1);
    putU16(header + 12, 72);
    putU16(header + 14, 72);
    header[65] = static_cast<uint8_t>(planes);
    putU16(header + 66, bytesPerLine);
    putU16(header + 68, 1);
}

// The three out pointers must be valid, as they are written before any check. On success the
// caller owns the block.
bool Pcx_EncodeImage(const void* asset, void** data, uint32_t* size, uint32_t* error) {
    *data = nullptr;
    *size = 0;
    *error = kErrorRejected;
    if (asset == nullptr || ImageAsset_Word(asset, 0) != kGfxMagic) return false;
    // Image 0 must exist and lie inside the asset.
    if (!GraphicsTextureSource_ValidateAsset(asset) || ImageAsset_Word(asset, kGfxImageCountOffset) == 0) return false;
    GfxImageEntry row = GfxAsset_Row(asset, 0);
    // The header keeps the bounds and the line length in 16 bits.
    if (row.frameWidth <= 0 || row.frameHeight <= 0 || row.frameWidth > 65534 || row.frameHeight > 65536) {
        return false;
    }
    // Bank -1 marks pixels of four bytes that carry their own colour, written as three planes.
    // Other images hold one-byte indexes into the palette of their bank. Three-plane output is not
    // accepted by Pcx_DecodeIndexed8.
    uint32_t planes = row.bank == -1 ? 3 : 1;
    auto width = static_cast<uint32_t>(row.frameWidth), height = static_cast<uint32_t>(row.frameHeight);
    // Rounds up to an even length: 5 gives 6 and 6 stays 6. The width limit of 65534 matters here,
    // since 65535 would round to 65536 and no longer fit the header field.
    uint32_t bytesPerLine = (width + 1) & ~1u;
    uint64_t planarBytes = uint64_t{height} * planes * bytesPerLine;
    if (planarBytes > UINT32_MAX - 32) return false;
    void* planar = nullptr;
    if (ArenaHooks.Alloc(static_cast<uint32_t>(planarBytes), &planar) != 0) return false;
    memset(planar, 0, static_cast<size_t>(planarBytes));
    fillPlanes(asset, row, planes, bytesPerLine, static_cast<uint8_t*>(planar));

    void* block = nullptr;
    uint32_t capacity = 0;
    uint32_t least = planes == 3 ? kPcxHeaderBytes : kPcxHeaderBytes + kPcxPaletteTrailerBytes + 1;
    if (ArenaHooks.TakeLargest(&block, &capacity) != 0) {
        ArenaHooks.Free(planar);
        return false;
    }
    // writeHeader stores straight into the block without the writer's capacity check, so room for
    // the header must be certain first.
    if (capacity < least) {
        ArenaHooks.Free(block);
        ArenaHooks.Free(planar);
        return false;
    }
    PcxWriter writer{static_cast<uint8_t*>(block), capacity, kPcxHeaderBytes};
    writeHeader(writer.out, width, height, planes, bytesPerLine);
    bool fits = true;
    for (uint64_t line = 0; fits && line < uint64_t{height} * planes; ++line) {
        fits = encodeLine(writer, static_cast<uint8_t*>(planar) + line * bytesPerLine, bytesPerLine);
    }
    if (fits && planes == 1) {
        fits = writer.put(12);
        uint64_t bank = kImageAssetHeaderBytes + uint64_t{kGfxBankBytes} * static_cast<uint32_t>(row.bank);
        for (uint32_t i = 0; fits && i < 256; ++i) {
            // Palette entries lie 8 bytes apart in the bank; only the first word of each is used,
            // and its top byte is dropped.
            uint32_t colour = ImageAsset_Word(asset, bank + 8ull * i);
            fits = writer.put(static_cast<uint8_t>(colour >> 16)) && writer.put(static_cast<uint8_t>(colour >> 8)) &&
                   writer.put(static_cast<uint8_t>(colour));
        }
    }
    ArenaHooks.Free(planar);
    if (!fits) {
        ArenaHooks.Free(block);
        return false;
    }
    // The block is cut down to the bytes written. This is the one failure that reports the arena's
    // own error; the earlier ones leave kErrorRejected in place.
    if (uint32_t result = ArenaHooks.Resize(writer.used, block); result != 0) {
        ArenaHooks.Free(block);
        *error = result;
        return false;
    }
    *data = block;
    *size = writer.used;
    *error = 0;
    return true;
}
