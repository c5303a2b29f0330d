// Reading gfx assets as the 2D primitives and the recorders need them: the
// header words and the 32-byte image rows.
#pragma once

#include <cstdint>
#include <cstring>

namespace render_gfx {

inline constexpr uint32_t kMagic = 0x00786667;  // "gfx" and NUL
inline constexpr uint32_t kImageCountOffset = 176;
inline constexpr uint32_t kBankCountOffset = 180;
inline constexpr uint32_t kTableOffsetOffset = 184;
inline constexpr uint32_t kBanksOffset = 512;
inline constexpr uint32_t kBankBytes = 2048;

struct ImageRow {
    int32_t frameWidth, frameHeight;
    int32_t bank;  // -1: 32-bit pixels
    uint32_t pixelOffset;
    int32_t originX, originY;
    int32_t width, height;
};
static_assert(sizeof(ImageRow) == 32);

inline uint32_t Word(const void* asset, uint64_t offset) {
    uint32_t value;
    memcpy(&value, static_cast<const uint8_t*>(asset) + offset, 4);
    return value;
}
inline bool IsGfx(const void* asset) { return asset != nullptr && Word(asset, 0) == kMagic; }
inline uint32_t ImageCount(const void* asset) { return Word(asset, kImageCountOffset); }
inline uint32_t BankCount(const void* asset) { return Word(asset, kBankCountOffset); }
inline ImageRow Row(const void* asset, uint32_t image) {
    ImageRow row;
    memcpy(&row, static_cast<const uint8_t*>(asset) + Word(asset, kTableOffsetOffset) + 32ull * image, 32);
    return row;
}
inline const uint8_t* Pixels(const void* asset, const ImageRow& row) {
    return static_cast<const uint8_t*>(asset) + row.pixelOffset;
}
// Palette bank b: 256 entries of {colour, display colour}.
inline const uint32_t* Bank(const void* asset, int32_t bank) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(asset) + kBanksOffset +
                                             uint64_t{kBankBytes} * static_cast<uint32_t>(bank));
}
// The image exists and its palette bank is -1 or one of the asset's banks.
inline bool ValidImage(const void* asset, uint32_t image, ImageRow* row) {
    if (!IsGfx(asset) || image >= ImageCount(asset)) return false;
    *row = Row(asset, image);
    return row->bank == -1 || (row->bank >= 0 && static_cast<uint32_t>(row->bank) < BankCount(asset));
}

}  // namespace render_gfx
