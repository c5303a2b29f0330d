// 8-bit PCX pictures (the players' emblems) and the PCX form of a gfx image
// (screenshots). Decoding checks every count against the file's bytes
// before it reads; encoding writes into one arena block shrunk to its use.
#pragma once

#include <cstdint>

struct PcxPicture {
    uint32_t width;
    uint32_t height;
    uint32_t palette[256];  // 0xFF000000 | red << 16 | green << 8 | blue
    uint8_t* pixels;        // width x height palette indices (an arena block), null when none
};

inline constexpr uint32_t kPcxHeaderBytes = 128;
inline constexpr uint32_t kPcxPaletteTrailerBytes = 769;  // 12 and 768 bytes of red, green, blue

// Decodes an 8-bit single-plane picture; false (pixels null) for bad or short data.
bool Pcx_DecodeIndexed8(const void* data, uint32_t size, PcxPicture* picture);
// Frees the picture's pixels and sets the pointer to null.
void PcxPicture_ReleasePixels(PcxPicture* picture);
// Encodes image 0 of a gfx asset: 32-bit images as three planes, paletted ones
// as one plane with the bank's palette. The data is an arena block; false with
// 20 (or the arena's error from shrinking it).
bool Pcx_EncodeImage(const void* asset, void** data, uint32_t* size, uint32_t* error);
