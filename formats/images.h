// Image codecs: true-colour TGA pictures, the game's GFX image assets and PAL
// palettes, all through one in-memory picture, the RgbaImage.
//
// Every size read from a file is checked in 64 bits against the bytes that
// are there before a picture or a copy is allocated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "formats/binary_view.h"

inline constexpr uint32_t kRgbaImageMaxSide = 16384;

// A picture: four bytes per pixel (red, green, blue, alpha), rows from the top.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    ByteVector pixels;
};

// One 32-byte image record of a GFX asset.
struct GfxImageRecord {
    uint32_t logicalWidth = 0;
    uint32_t logicalHeight = 0;
    int32_t bank = 0;  // negative: 32-bit direct colour
    uint32_t pixelOffset = 0;
    int32_t x = 0;  // placement of the stored pixels in the logical frame
    int32_t y = 0;
    uint32_t storedWidth = 0;
    uint32_t storedHeight = 0;
};

struct GfxImage {
    ByteVector bytes;
    std::vector<GfxImageRecord> images;
    std::vector<uint32_t> palette;  // 256 colours 0xAARRGGBB per bank, bank after bank
};

RgbaImage Tga_Decode(BinaryView bytes);
RgbaImage Tga_ReadFile(const std::filesystem::path& path);
ByteVector Tga_Encode(const RgbaImage& image);
void Tga_WriteFile(const std::filesystem::path& path, const RgbaImage& image);

GfxImage Gfx_Decode(BinaryView bytes);
// The stored pixels of image `index`; alpha 0 becomes 255 when
// `opaqueWhenAlphaZero` is set. An index out of range throws std::out_of_range.
RgbaImage Gfx_SubresourceToRgba(const GfxImage& gfx, uint32_t index, bool opaqueWhenAlphaZero);
// The logical frame of image `index` with the stored pixels placed in it.
RgbaImage Gfx_SubresourceToLogicalImage(const GfxImage& gfx, uint32_t index, bool opaqueWhenAlphaZero);
// One direct-colour image: 544 + 4 x width x height bytes.
ByteVector Gfx_Encode(const RgbaImage& image);

// The colours (0xAARRGGBB) of a PAL palette.
std::vector<uint32_t> Pal_Decode(BinaryView bytes);

// Throws "<name> has invalid dimensions" or "<name> RGBA payload size does
// not match dimensions".
void RgbaImage_Validate(const RgbaImage& image, std::string_view name);
