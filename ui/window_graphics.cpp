/*
 * Loads the two window image sets and tiles images of the first one onto the screen at positions
 * relative to a node. The three tiling calls differ only in which far edge they leave open, and
 * all end in one helper that adds the node's position and calls the blit slot. Nothing is drawn
 * until the load has filled UiWindowGraphics.
 */
#include "ui/window_graphics.h"

#include <cstdint>

#include "core/errors.h"
#include "core/service_slots.h"
#include "data/image_assets.h"

void* UiWindowGraphics = nullptr;
void* UiWindowClassGraphics = nullptr;
const char16_t* const UiWindowGraphicsPaths[2] = {u"engine\\win.gfx", u"engine\\winclass.gfx"};

namespace {

constexpr int32_t kOneTile = INT32_MIN;  // the blit's "one tile" in a missing coordinate

void tile(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t image, int32_t bottom,
          int32_t right, int32_t top, int32_t left, const UiNode* node) {
    if (GraphicsAssetSlots.BlitTiled == nullptr || UiWindowGraphics == nullptr || node == nullptr) return;
    // The one-tile marker has to pass through unchanged; adding the node's position would turn it
    // into an ordinary coordinate.
    int32_t areaBottom = bottom == kOneTile ? kOneTile : node->top + bottom;
    int32_t areaRight = right == kOneTile ? kOneTile : node->left + right;
    GraphicsAssetSlots.BlitTiled(clipBottom, clipRight, clipTop, clipLeft, areaBottom, areaRight, node->top + top,
                                 node->left + left, image, UiWindowGraphics, &ScreenSurface);
}

}  // namespace

// The sets load in order and stop at the first failure, so the first may already be stored when
// the second fails. A missing load slot counts as a failure with no error number, reported as
// kErrorBadGfx.
bool UiWindowGraphics_Load() {
    void** slots[2] = {&UiWindowGraphics, &UiWindowClassGraphics};
    for (int i = 0; i < 2; ++i) {
        uint32_t error = 0;
        void* asset = GraphicsAssetSlots.LoadTextureSource != nullptr
                          ? GraphicsAssetSlots.LoadTextureSource(UiWindowGraphicsPaths[i], &error)
                          : nullptr;
        if (asset == nullptr) {
            if (ErrorHook_Fatal != nullptr) ErrorHook_Fatal(error != 0 ? error : kErrorBadGfx, 1);
            return false;
        }
        *slots[i] = asset;
    }
    return true;
}

void UiWindowGraphics_TileRect(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t image,
                               int32_t bottom, int32_t right, int32_t top, int32_t left, const UiNode* node) {
    tile(clipBottom, clipRight, clipTop, clipLeft, image, bottom, right, top, left, node);
}

void UiWindowGraphics_TileColumn(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                 uint32_t image, int32_t bottom, int32_t top, int32_t left, const UiNode* node) {
    tile(clipBottom, clipRight, clipTop, clipLeft, image, bottom, kOneTile, top, left, node);
}

void UiWindowGraphics_TileRow(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t image,
                              int32_t right, int32_t top, int32_t left, const UiNode* node) {
    tile(clipBottom, clipRight, clipTop, clipLeft, image, kOneTile, right, top, left, node);
}
