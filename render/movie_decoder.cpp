// The FLM frame decoder and its colour table.
//
// Codes, one per run of blocks in block order (left to right, then the next
// row of blocks); the low five bits of the first 32-bit word W say the kind:
//   0..24  one painted block, 8 bytes: shades s0..s8 in W bits 5..31, s9..s15
//          in W2 bits 0..20, base colour (W2 >> 21 & 0x3FF) * 32 + c, step 2
//          when W2 bit 31 is set, else 1;
//   25     1 byte, skips 1..8 blocks;   26  2 bytes, skips 9..2056 blocks;
//   27..31 4 bytes, skips 2057 + (W >> 5) blocks.
// Skips run on across rows and end with the frame's last block. A frame takes
// its bytes rounded up to a multiple of 8.

#include "render/movie_decoder.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/log.h"

namespace {

// scale * i * wave(2 pi j / 32), rounded down; values within a hair of an
// integer are taken as that integer, so the zero columns stay zero.
FlmChromaTable BuildChroma(double scale, bool sine, const int16_t (&row16)[32], const int16_t (&row31)[32]) {
    FlmChromaTable table{};
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) {
            const double angle = 2.0 * pi * j / 32.0;
            const double value = scale * i * (sine ? std::sin(angle) : std::cos(angle));
            const double nearest = std::round(value);
            table[i][j] = static_cast<int16_t>(std::fabs(value - nearest) < 1e-9 ? nearest : std::floor(value));
        }
    }
    // The stored tables differ from the formula by one unit in places; the
    // rows known exactly are taken as they are.
    for (int j = 0; j < 32; ++j) {
        table[16][j] = row16[j];
        table[31][j] = row31[j];
    }
    return table;
}

constexpr int16_t kRow16A[32] = {42, 41, 39, 35, 29, 23, 15, 7, 0, -9, -17, -24, -31, -36, -40, -42,
                                 -43, -42, -40, -36, -31, -24, -17, -9, 0, 7, 15, 23, 29, 35, 39, 41};
constexpr int16_t kRow31A[32] = {82, 80, 76, 68, 58, 45, 31, 15, 0, -17, -32, -46, -59, -69, -77, -82,
                                 -83, -82, -77, -69, -59, -46, -32, -17, 0, 15, 31, 45, 58, 68, 76, 80};
constexpr int16_t kRow16B[32] = {0, 13, 27, 40, 51, 61, 68, 72, 73, 72, 68, 61, 51, 40, 27, 13,
                                 0, -15, -29, -42, -53, -62, -69, -73, -74, -73, -69, -62, -53, -42, -29, -15};
constexpr int16_t kRow31B[32] = {0, 27, 54, 79, 101, 118, 132, 140, 143, 140, 132, 118, 101, 79, 54, 27,
                                 0, -29, -55, -80, -102, -120, -133, -141, -144, -141, -133, -120, -102, -80, -55, -29};


std::atomic<bool> truncationLogged{false};

uint32_t Clamp8(int32_t value) { return static_cast<uint32_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

uint32_t ReadWord(const uint8_t* at, const uint8_t* end) {
    uint32_t word = 0;
    for (uint32_t n = 0; n < 4 && at + n < end; ++n) word |= static_cast<uint32_t>(at[n]) << (8 * n);
    return word;
}

uint32_t Truncated(const uint8_t* data, const uint8_t* dataEnd) {
    if (!truncationLogged.exchange(true)) {
        Log_Write("Movie_DecodeFrame4x4Delta: frame data ends inside a frame; frame truncated");
    }
    return static_cast<uint32_t>(dataEnd - data);
}

}  // namespace

const FlmChromaTable FlmChromaA = BuildChroma(2.656, false, kRow16A, kRow31A);
const FlmChromaTable FlmChromaB = BuildChroma(4.615, true, kRow16B, kRow31B);
uint32_t FlmColourTable[kFlmColourCount];

void Movie_InitColourTable() {
    for (uint32_t i = 0; i < 32; ++i) {
        for (uint32_t j = 0; j < 32; ++j) {
            const int32_t a = FlmChromaA[i][j], b = FlmChromaB[i][j];
            for (uint32_t k = 0; k < 32; ++k) {
                const int32_t y = static_cast<int32_t>(8 * k);
                FlmColourTable[i << 10 | j << 5 | k] =
                    0xFF000000u | Clamp8(y - 2 * a) << 16 | Clamp8(y + a - b) << 8 | Clamp8(y + a + b);
            }
        }
    }
}

uint32_t Movie_DecodeFrame4x4Delta(uint32_t height, uint32_t width, uint32_t* pixels, const uint8_t* data,
                                   const uint8_t* dataEnd) {
    const uint32_t blocksPerRow = width >> 2, blockRows = height >> 2;
    const uint8_t* at = data;
    uint64_t skip = 0;
    for (uint32_t row = 0; row < blockRows; ++row) {
        for (uint32_t column = 0; column < blocksPerRow; ++column) {
            if (skip != 0) {
                --skip;
                continue;
            }
            if (at >= dataEnd) return Truncated(data, dataEnd);
            const uint64_t left = static_cast<uint64_t>(dataEnd - at);
            const uint32_t w = ReadWord(at, dataEnd);
            const uint32_t c = w & 0x1F;
            if (c >= 27) {
                if (left < 4) return Truncated(data, dataEnd);
                at += 4;
                skip = 2056 + static_cast<uint64_t>(w >> 5);
                continue;
            }
            if (c == 25) {
                at += 1;
                skip = (w >> 5) & 7;
                continue;
            }
            if (c == 26) {
                if (left < 2) return Truncated(data, dataEnd);
                at += 2;
                skip = 8 + ((w >> 5) & 0x7FF);
                continue;
            }
            if (left < 8) return Truncated(data, dataEnd);
            const uint32_t w2 = ReadWord(at + 4, dataEnd);
            at += 8;
            const uint32_t base = ((w2 >> 21) & 0x3FF) * 32 + c;
            const uint32_t step = (w2 >> 31) != 0 ? 2 : 1;
            const uint64_t shades = static_cast<uint64_t>(w >> 5) | static_cast<uint64_t>(w2 & 0x1FFFFF) << 27;
            uint32_t* out = pixels + static_cast<size_t>(row) * 4 * width + column * 4;
            for (uint32_t k = 0; k < 16; ++k) {
                const uint32_t index = base + static_cast<uint32_t>((shades >> (3 * k)) & 7) * step;
                // Bases above 32,753 with large shades point past the table;
                // they show its last entry.
                out[(k >> 2) * width + (k & 3)] = FlmColourTable[index < kFlmColourCount ? index : kFlmColourCount - 1];
            }
        }
    }
    return static_cast<uint32_t>((static_cast<uint64_t>(at - data) + 7) & ~uint64_t{7});
}

void Movie_ResetDecoderLogOnce() { truncationLogged.store(false); }
