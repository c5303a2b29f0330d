// FLM movies: the file header's layout, the colour table and the frame
// decoder of 4 x 4 delta-coded blocks.
//
// A decoded frame is 32-bit ARGB. A block is either left as the previous
// frame had it or painted with eight shades along a short ramp of a 15-bit
// colour; FlmColourTable turns those colours into ARGB. The decoder never
// reads at or past the end it is given.
#pragma once

#include <array>
#include <cstdint>

inline constexpr uint32_t kFlmMagic = 0x006D6C66;  // "flm" and a NUL
inline constexpr uint32_t kFlmVersion = 0x20001;
inline constexpr uint32_t kFlmHeaderBytes = 512;
inline constexpr uint32_t kFlmMaxSoundtracks = 14;
inline constexpr uint32_t kFlmMinSide = 4;
inline constexpr uint32_t kFlmMaxSide = 4096;

// Offsets of the header's fields (little-endian 32-bit words).
inline constexpr uint32_t kFlmOffsetMagic = 0;
inline constexpr uint32_t kFlmOffsetVersion = 12;
inline constexpr uint32_t kFlmOffsetWidth = 176;
inline constexpr uint32_t kFlmOffsetHeight = 180;
inline constexpr uint32_t kFlmOffsetFrameCount = 184;
inline constexpr uint32_t kFlmOffsetSoundtrackCount = 188;
inline constexpr uint32_t kFlmOffsetVideoBytes = 192;
inline constexpr uint32_t kFlmOffsetSoundtrackSizes = 196;  // 14 words
inline constexpr uint32_t kFlmOffsetFrameRate = 252;

inline constexpr uint32_t kFlmColourCount = 32768;

// The two chroma terms, row i (colour strength), column j (hue angle in 32
// steps): close to 2.656 i cos(2 pi j / 32) and 4.615 i sin(2 pi j / 32),
// rounded down.
using FlmChromaTable = std::array<std::array<int16_t, 32>, 32>;
extern const FlmChromaTable FlmChromaA;
extern const FlmChromaTable FlmChromaB;
// ARGB of each 15-bit colour i << 10 | j << 5 | k (k the brightness).
extern uint32_t FlmColourTable[kFlmColourCount];

// Fills FlmColourTable; called once at start-up before any movie opens.
void Movie_InitColourTable();

// Decodes one frame from `data` (never reading at or past `dataEnd`) into a
// width x height array of ARGB pixels (rows of width pixels, no padding),
// leaving skipped blocks as they were. Returns the bytes the frame used,
// rounded up to a multiple of 8; on data that ends inside the frame, logs
// once per run and returns dataEnd - data.
uint32_t Movie_DecodeFrame4x4Delta(uint32_t height, uint32_t width, uint32_t* pixels, const uint8_t* data,
                                   const uint8_t* dataEnd);

// Test support: lets the truncation line be written again.
void Movie_ResetDecoderLogOnce();
