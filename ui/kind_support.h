// Small helpers shared by the node kinds of ui/: the surface lock around
// drawing, window-image sizes, click sounds and class-table filling.
#pragma once

#include <cstdint>

#include "audio/sound_driver.h"
#include "core/service_slots.h"
#include "ui/node.h"

// True when the surface may be drawn into (call UiKind_UnlockSurface after).
inline bool UiKind_LockSurface() {
    return GraphicsAssetSlots.LockSurface == nullptr || GraphicsAssetSlots.LockSurface() == 0;
}
inline void UiKind_UnlockSurface() {
    if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
}

// Width (low) and height (high) of an image of an asset; 0 without the slot or asset.
inline uint64_t UiKind_ImageSize(uint32_t image, const void* asset) {
    if (GraphicsAssetSlots.ImageEntry == nullptr || asset == nullptr) return 0;
    return GraphicsAssetSlots.ImageEntry(image, asset);
}
inline int32_t UiKind_Width(uint64_t size) { return static_cast<int32_t>(size & 0xFFFFFFFFu); }
inline int32_t UiKind_Height(uint64_t size) { return static_cast<int32_t>(size >> 32); }

// True when (y, x) falls on an opaque pixel of the image placed at (top, left).
inline bool UiKind_HitPixel(int32_t y, int32_t x, int32_t top, int32_t left, uint32_t image, const void* asset) {
    return asset != nullptr && GraphicsAssetSlots.HitTestPixel != nullptr &&
           GraphicsAssetSlots.HitTestPixel(y, x, top, left, image, asset);
}

// Plays a click sample held in a 32-bit field (sign-extended back to the
// handle); nothing for 0.
inline void UiKind_PlayClick(uint32_t sampleField) {
    if (sampleField == 0) return;
    uint64_t sample = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(sampleField)));
    SoundDriver_Play(SoundVolumes.uiClick, SoundVolumes.uiClick, sample, nullptr);
}

inline UiNodeClass UiKind_Class(const UiNodeRoutines& routines) {
    UiNodeClass table{};
    UiNodeClass_Fill(&table, routines);
    return table;
}

inline bool UiKind_Contains(const UiNode* node, int32_t y, int32_t x) {
    return node->left <= x && x < node->right && node->top <= y && y < node->bottom;
}
