// TGA, GFX and PAL readers and writers.
#include "formats/images.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "formats/file_io.h"

using qorvane::FormatError;

namespace {

// Decodes TGA, GFX and PAL bytes and encodes RGBA pictures as TGA or GFX. Decoded pictures meet in
// RgbaImage: four bytes per pixel in the order R, G, B, A, top row first. Gfx_Decode must come
// before the two GFX conversions, because it checks the pixel range and palette bank of each
// record and they rely on that. Those conversions fetch a pixel as one ARGB number with
// StoredColour and spread it into bytes with StoreColour.
constexpr uint32_t kGfxMagic = 0x786667;  // "gfx"
constexpr uint32_t kPalMagic = 0x6C6170;  // "pal"
constexpr uint64_t kTgaMaxFileBytes = 64ull << 20;
constexpr uint64_t kTgaMaxPixels = 16777216;

// The GFX writer's 32-bit store, with the writer's own message.
void WriteU32(ByteVector& out, uint64_t offset, uint32_t value) {
    if (offset > out.size() || out.size() - offset < 4) throw FormatError("write_u32 exceeds output buffer");
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Splits a 0xAARRGGBB value into R, G, B, A bytes. With the flag set, a colour whose alpha is 0
// comes out opaque: 0x00102030 gives 10 20 30 FF. Other alpha values pass unchanged.
void StoreColour(uint8_t* dst, uint32_t argb, bool opaqueWhenAlphaZero) {
    uint8_t alpha = static_cast<uint8_t>(argb >> 24);
    dst[0] = static_cast<uint8_t>(argb >> 16);
    dst[1] = static_cast<uint8_t>(argb >> 8);
    dst[2] = static_cast<uint8_t>(argb);
    dst[3] = (alpha == 0 && opaqueWhenAlphaZero) ? 255 : alpha;
}

// The shared index check of both conversions. It throws std::out_of_range rather than FormatError,
// since the caller's index is wrong and not the data.
const GfxImageRecord& RecordAt(const GfxImage& gfx, uint32_t index) {
    if (index >= gfx.images.size()) throw std::out_of_range("GFX subresource index");
    return gfx.images[index];
}

// The colour of stored pixel i of an image that Gfx_Decode has checked.
uint32_t StoredColour(const GfxImage& gfx, const GfxImageRecord& record, uint64_t i) {
    // A negative bank marks direct colour, four bytes per pixel. Otherwise a pixel is one byte
    // that selects a colour in its bank, so index 5 in bank 2 reads palette entry 517. A byte
    // cannot exceed 255, so a checked bank number is enough to keep the lookup inside the palette.
    if (record.bank < 0) return BinaryView_ReadU32(BinaryView_Of(gfx.bytes), record.pixelOffset + 4 * i);
    uint8_t index = gfx.bytes[record.pixelOffset + i];
    return gfx.palette[static_cast<uint64_t>(record.bank) * 256 + index];
}

}  // namespace

void RgbaImage_Validate(const RgbaImage& image, std::string_view name) {
    if (image.width == 0 || image.height == 0 || image.width > kRgbaImageMaxSide || image.height > kRgbaImageMaxSide) {
        throw FormatError(std::string(name) + " has invalid dimensions");
    }
    // The product is formed in 64 bits so that large sides cannot wrap to a size that happens to
    // match. Code that indexes the pixels by width and height depends on this equality.
    if (image.pixels.size() != static_cast<uint64_t>(image.width) * image.height * 4) {
        throw FormatError(std::string(name) + " RGBA payload size does not match dimensions");
    }
}

RgbaImage Tga_Decode(BinaryView bytes) {
    if (bytes.size < 18) throw FormatError("TGA header is truncated");
    const uint8_t* h = bytes.data;
    uint32_t bits = h[16];
    // Accepts uncompressed (2) and run-length (10) true-colour pictures. Pictures with a colour
    // map are refused, so the pixels can be taken to follow the identification field directly.
    if ((h[2] != 2 && h[2] != 10) || h[1] != 0 || (bits != 24 && bits != 32)) {
        throw FormatError("TGA requires a 24-bit or 32-bit true-colour image");
    }
    uint32_t width = BinaryView_ReadU16(bytes, 12);
    uint32_t height = BinaryView_ReadU16(bytes, 14);
    uint64_t pixelCount = static_cast<uint64_t>(width) * height;
    if (width == 0 || height == 0 || pixelCount > kTgaMaxPixels) throw FormatError("invalid or oversized TGA dimensions");
    uint8_t descriptor = h[17];
    // The two top descriptor bits select interleaving, so a value above 63 has at least one of
    // them set.
    if (descriptor > 63) throw FormatError("interleaved TGA is unsupported");
    // Byte 0 is the length of the optional identification field, which lies between the 18-byte
    // header and the pixels.
    uint64_t start = 18 + static_cast<uint64_t>(h[0]);
    if (bytes.size < start) throw FormatError("TGA identification field is truncated");

    // Refuse before allocating when the bytes left cannot hold (type 2) or
    // produce (type 10: at most 128 pixels per packet of 1 + pixel bytes)
    // the picture.
    const uint32_t pixelBytes = bits / 8;
    const uint64_t left = bytes.size - start;
    const bool rle = h[2] == 10;
    if (!rle && left / pixelBytes < pixelCount) throw FormatError("TGA pixels are truncated");
    // This is an upper bound, not a full check: the packet loop still tests each packet. With
    // 24-bit pixels, 8 bytes left make at most two packets and so 256 pixels; a larger picture is
    // refused before its memory is allocated.
    if (rle && left / (1 + pixelBytes) * 128 < pixelCount) throw FormatError("TGA packet is truncated");

    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(pixelCount * 4, 0);
    const bool mirrored = descriptor & 0x10;
    const bool topDown = descriptor & 0x20;
    // Places the i-th pixel in file order into the top-down picture and swaps B, G, R to R, G, B.
    // In a 4 by 3 picture stored bottom-up, pixel 1 goes to column 1 of row 2, byte 36; if it is
    // also mirrored, to column 2, byte 40. Without an alpha byte the pixel becomes opaque.
    auto put = [&](uint64_t i, const uint8_t* px) {
        uint64_t column = i % width;
        uint64_t row = i / width;
        if (mirrored) column = width - 1 - column;
        if (!topDown) row = height - 1 - row;
        uint8_t* dst = image.pixels.data() + (row * width + column) * 4;
        dst[0] = px[2];
        dst[1] = px[1];
        dst[2] = px[0];
        dst[3] = pixelBytes == 4 ? px[3] : 255;
    };

    uint64_t pos = start;
    if (!rle) {
        for (uint64_t i = 0; i < pixelCount; ++i, pos += pixelBytes) put(i, bytes.data + pos);
        return image;
    }
    uint64_t i = 0;
    while (i < pixelCount) {
        if (pos >= bytes.size) throw FormatError("TGA packet is truncated");
        uint8_t header = bytes.data[pos++];
        // The low seven bits hold the count less one, so a packet has 1 to 128 pixels. Both 0x83
        // and 0x03 mean four: the first repeats one stored colour, the second is followed by four
        // colours.
        uint64_t count = (header & 0x7F) + 1u;
        // Keeps `put` inside the picture. Packets may run on from one row into the next, because i
        // counts pixels across the whole picture.
        if (count > pixelCount - i) throw FormatError("TGA packet exceeds image dimensions");
        if (header & 0x80) {
            if (bytes.size - pos < pixelBytes) throw FormatError("TGA pixels are truncated");
            for (uint64_t k = 0; k < count; ++k) put(i++, bytes.data + pos);
            pos += pixelBytes;
        } else {
            // Dividing the bytes left, instead of multiplying the count, tests the whole packet at
            // once before any of its pixels are read.
            if ((bytes.size - pos) / pixelBytes < count) throw FormatError("TGA pixels are truncated");
            for (uint64_t k = 0; k < count; ++k, pos += pixelBytes) put(i++, bytes.data + pos);
        }
    }
    return image;
}

RgbaImage Tga_ReadFile(const std::filesystem::path& path) {
    // The size is tested before reading because File_ReadAll has no limit of its own.
    if (std::filesystem::file_size(path) > kTgaMaxFileBytes) throw FormatError("TGA texture exceeds 64 MiB");
    ByteVector bytes = File_ReadAll(path);
    return Tga_Decode(BinaryView_Of(bytes));
}

ByteVector Tga_Encode(const RgbaImage& image) {
    RgbaImage_Validate(image, "TGA export image");
    uint64_t pixels = static_cast<uint64_t>(image.width) * image.height;
    ByteVector out(18 + pixels * 4, 0);
    BinaryWriteView dst = BinaryWriteView_Of(out);
    out[2] = 2;
    BinaryView_WriteU16(dst, 12, static_cast<uint16_t>(image.width));
    BinaryView_WriteU16(dst, 14, static_cast<uint16_t>(image.height));
    out[16] = 32;
    // 0x28 combines the top-down flag 0x20 with 8 alpha bits. The rows can therefore be written in
    // memory order, and Tga_Decode reads them back without flipping.
    out[17] = 0x28;
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t* src = image.pixels.data() + 4 * i;
        uint8_t* px = out.data() + 18 + 4 * i;
        px[0] = src[2];
        px[1] = src[1];
        px[2] = src[0];
        px[3] = src[3];
    }
    return out;
}

void Tga_WriteFile(const std::filesystem::path& path, const RgbaImage& image) {
    ByteVector bytes = Tga_Encode(image);
    File_WriteReplace(path, bytes.data(), bytes.size());
}

// Checks the header, copies the input, then reads the palette and the image records from the copy.
// The result owns its bytes, so it stays usable after the caller's buffer is gone. Pixels are not
// converted here; their ranges are checked and the conversions read them later.
GfxImage Gfx_Decode(BinaryView bytes) {
    if (bytes.size < 512 || BinaryView_ReadU32(bytes, 0) != kGfxMagic) throw FormatError("invalid GFX magic");
    uint32_t allocation = BinaryView_ReadU32(bytes, 4);
    // An allocation size of 0 is accepted as not given, and one smaller than the input is allowed.
    // The range checks below use the real input size, not this field.
    if (allocation != 0 && allocation > bytes.size) throw FormatError("GFX allocation size exceeds payload");
    uint32_t count = BinaryView_ReadU32(bytes, 176);
    if (count < 1 || count > 4096) throw FormatError("invalid GFX subresource count");
    uint64_t banks = BinaryView_ReadU32(bytes, 180);
    uint64_t table = BinaryView_ReadU32(bytes, 184);
    // The sums are in 64 bits, so 32-bit header values cannot wrap them. A bank takes 2048 bytes,
    // 256 entries of 8 bytes, starting at byte 512. This test bounds the palette allocation below
    // by the input's size.
    if (table < 512 || table + 32ull * count > bytes.size || 512 + 2048 * banks > bytes.size) {
        throw FormatError("GFX table exceeds payload");
    }

    GfxImage gfx;
    gfx.bytes.assign(bytes.data, bytes.data + bytes.size);
    BinaryView copy = BinaryView_Of(gfx.bytes);
    gfx.palette.resize(banks * 256);
    // Entries are 8 bytes apart, and the first four bytes of each are taken as the colour.
    for (uint64_t k = 0; k < banks * 256; ++k) gfx.palette[k] = BinaryView_ReadU32(copy, 512 + 8 * k);

    gfx.images.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        uint64_t r = table + 32ull * k;
        GfxImageRecord rec;
        rec.logicalWidth = BinaryView_ReadU32(copy, r);
        rec.logicalHeight = BinaryView_ReadU32(copy, r + 4);
        // The bank is read as a signed number: 0xFFFFFFFF becomes -1, which selects direct colour.
        // The position is signed as well, so an image may begin left of or above its logical area.
        rec.bank = static_cast<int32_t>(BinaryView_ReadU32(copy, r + 8));
        rec.pixelOffset = BinaryView_ReadU32(copy, r + 12);
        rec.x = static_cast<int32_t>(BinaryView_ReadU32(copy, r + 16));
        rec.y = static_cast<int32_t>(BinaryView_ReadU32(copy, r + 20));
        rec.storedWidth = BinaryView_ReadU32(copy, r + 24);
        rec.storedHeight = BinaryView_ReadU32(copy, r + 28);
        if (rec.storedWidth < 1 || rec.storedWidth > kRgbaImageMaxSide || rec.storedHeight < 1 ||
            rec.storedHeight > kRgbaImageMaxSide) {
            throw FormatError("invalid GFX dimensions");
        }
        // An indexed image needs one byte per pixel and a direct one four: 64 by 32 takes 2048 or
        // 8192 bytes. Later pixel reads depend on this amount being present from pixelOffset on.
        uint64_t need = static_cast<uint64_t>(rec.storedWidth) * rec.storedHeight;
        if (rec.bank >= 0) {
            if (static_cast<uint64_t>(rec.bank) >= banks) throw FormatError("GFX subresource uses missing palette bank");
        } else {
            need *= 4;
        }
        if (rec.pixelOffset > bytes.size || bytes.size - rec.pixelOffset < need) {
            throw FormatError("GFX pixel payload exceeds bounds");
        }
        gfx.images.push_back(rec);
    }
    return gfx;
}

// Converts the stored rectangle alone, at its stored size; the record's position and logical size
// play no part.
RgbaImage Gfx_SubresourceToRgba(const GfxImage& gfx, uint32_t index, bool opaqueWhenAlphaZero) {
    const GfxImageRecord& rec = RecordAt(gfx, index);
    RgbaImage image;
    image.width = rec.storedWidth;
    image.height = rec.storedHeight;
    uint64_t pixels = static_cast<uint64_t>(rec.storedWidth) * rec.storedHeight;
    image.pixels.resize(pixels * 4);
    for (uint64_t i = 0; i < pixels; ++i) StoreColour(image.pixels.data() + 4 * i, StoredColour(gfx, rec, i), opaqueWhenAlphaZero);
    return image;
}

RgbaImage Gfx_SubresourceToLogicalImage(const GfxImage& gfx, uint32_t index, bool opaqueWhenAlphaZero) {
    const GfxImageRecord& rec = RecordAt(gfx, index);
    // Gfx_Decode does not check the logical size, so it is checked here before it decides how much
    // memory is allocated.
    if (rec.logicalWidth == 0 || rec.logicalHeight == 0 || rec.logicalWidth > kRgbaImageMaxSide ||
        rec.logicalHeight > kRgbaImageMaxSide) {
        throw FormatError("invalid GFX logical dimensions");
    }
    RgbaImage image;
    image.width = rec.logicalWidth;
    image.height = rec.logicalHeight;
    // Starts fully transparent. Places the stored rectangle does not cover keep alpha 0 even when
    // opaqueWhenAlphaZero is set, because the flag acts on stored pixels.
    image.pixels.assign(static_cast<uint64_t>(image.width) * image.height * 4, 0);
    for (uint64_t row = 0; row < rec.storedHeight; ++row) {
        // Computed in signed 64 bits, so a large offset plus a row cannot overflow. With y = -2,
        // stored rows 0 and 1 are skipped and row 2 lands on logical row 0; rows and columns past
        // the far edges are dropped likewise.
        int64_t y = static_cast<int64_t>(rec.y) + static_cast<int64_t>(row);
        if (y < 0 || y >= static_cast<int64_t>(image.height)) continue;
        for (uint64_t column = 0; column < rec.storedWidth; ++column) {
            int64_t x = static_cast<int64_t>(rec.x) + static_cast<int64_t>(column);
            if (x < 0 || x >= static_cast<int64_t>(image.width)) continue;
            uint32_t colour = StoredColour(gfx, rec, row * rec.storedWidth + column);
            StoreColour(image.pixels.data() + (static_cast<uint64_t>(y) * image.width + static_cast<uint64_t>(x)) * 4,
                        colour, opaqueWhenAlphaZero);
        }
    }
    return image;
}

// Writes one direct-colour image without palette: 512 header bytes, one 32-byte record, then the
// pixels from byte 544. Stored and logical size are equal and the position is 0, so both
// conversions give the same picture when it is decoded again.
ByteVector Gfx_Encode(const RgbaImage& image) {
    RgbaImage_Validate(image, "GFX source image");
    uint64_t pixels = static_cast<uint64_t>(image.width) * image.height;
    uint64_t size = 544 + 4 * pixels;
    // The size field has 32 bits, so the picture may have at most 1073741687 pixels. The test
    // precedes the allocation and the narrowing cast.
    if (size > 0xFFFFFFFFull) throw FormatError("encoded GFX exceeds the 32-bit allocation-size field");
    ByteVector out(size, 0);
    WriteU32(out, 0, kGfxMagic);
    WriteU32(out, 4, static_cast<uint32_t>(size));
    WriteU32(out, 8, 1);
    WriteU32(out, 12, 0);
    WriteU32(out, 176, 1);
    WriteU32(out, 180, 0);
    WriteU32(out, 184, 512);
    WriteU32(out, 512, image.width);
    WriteU32(out, 516, image.height);
    // Bank -1, which the decoder takes as direct colour; the next field points at the pixels right
    // behind this record.
    WriteU32(out, 520, 0xFFFFFFFFu);
    WriteU32(out, 524, 544);
    WriteU32(out, 528, 0);
    WriteU32(out, 532, 0);
    WriteU32(out, 536, image.width);
    WriteU32(out, 540, image.height);
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t* p = image.pixels.data() + 4 * i;
        // Packs the pixel as 0xAARRGGBB, the layout StoreColour takes apart. Alpha is stored as it
        // is, so reading back with opaqueWhenAlphaZero turns transparent pixels opaque.
        WriteU32(out, 544 + 4 * i,
                 (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[0]) << 16) |
                     (static_cast<uint32_t>(p[1]) << 8) | p[2]);
    }
    return out;
}

std::vector<uint32_t> Pal_Decode(BinaryView bytes) {
    if (bytes.size < 512 || BinaryView_ReadU32(bytes, 0) != kPalMagic) throw FormatError("invalid PAL magic");
    uint32_t allocation = BinaryView_ReadU32(bytes, 4);
    if (allocation != 0 && allocation > bytes.size) throw FormatError("PAL allocation size exceeds payload");
    uint64_t count = BinaryView_ReadU32(bytes, 176);
    // The count must be at least 1 and its 8-byte entries must fit behind the 512-byte header: two
    // colours need 528 bytes. The 64-bit count keeps the product from wrapping and lets the test
    // bound the vector below.
    if (count == 0 || 512 + 8 * count > bytes.size) throw FormatError("PAL entry count exceeds payload");
    std::vector<uint32_t> colours(count);
    for (uint64_t k = 0; k < count; ++k) colours[k] = BinaryView_ReadU32(bytes, 512 + 8 * k);
    return colours;
}
