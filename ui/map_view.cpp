// The map view: image 0 of a true-colour asset drawn turned by an angle and
// scaled by a zoom so that the node centre shows a map position; a press
// stores the map position under the pointer and queues the action. The
// constants turn screen pixels into the map image's skewed cell rows. All
// products are 64-bit; the walk itself wraps as 32-bit fixed point.
#include <algorithm>

#include "core/fixedmath.h"
#include "core/ptr32.h"
#include "core/service_slots.h"
#include "data/image_assets.h"
#include "ui/frame.h"
#include "ui/kind_support.h"
#include "ui/panels.h"

namespace {

UiMapView* viewOf(UiNode* node) { return reinterpret_cast<UiMapView*>(node); }

// The four coefficients of the turned and scaled walk.
struct Coefficients {
    int64_t a1, a2, b1, b2;
};
Coefficients coefficients(const UiMapView* view) {
    int64_t c = SineTable[(view->angle & 0xFFFF) + 0x4000];
    int64_t s = SineTable[(view->angle & 0xFFFF) + 0x8000];
    int64_t cz = (c * view->zoom) >> 28;
    int64_t sz = -((s * view->zoom) >> 28);
    return {(cz * 1863324) >> 20, (sz * 1863324) >> 20, (sz * -2148556) >> 21, (-cz * -2148556) >> 21};
}

// Image 0 exists and holds 32-bit pixels (no palette bank).
bool trueColourMap(const void* asset) {
    if (!GfxAsset_HasMagic(asset) || GfxAsset_ImageCount(asset) == 0) return false;
    return GfxAsset_Row(asset, 0).bank < 0;
}

UiNodeRoutines routines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiMapView_Draw;
    r.primaryPress = UiMapView_Press;
    return r;
}

}  // namespace

UiNodeClass UiMapViewClass = UiKind_Class(routines());

UiMapWalk UiMapView_Walk(const UiMapView* view) {
    Coefficients k = coefficients(view);
    return {static_cast<int32_t>(k.a1 - k.b1), static_cast<int32_t>(2 * k.b1), static_cast<int32_t>(k.a2 - k.b2),
            static_cast<int32_t>(2 * k.b2)};
}

// Nothing is drawn for an asset without an image 0 (its size and bank would
// be read from past its image table) or with a palette image 0.
void UiMapView_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiMapView* view = viewOf(node);
    void* asset = Ptr32_ToPointer<void>(view->asset);
    int32_t x0 = std::max(node->left, clipLeft), y0 = std::max(node->top, clipTop);
    int64_t width = int64_t{std::min(node->right, clipRight)} - x0;
    int64_t height = int64_t{std::min(node->bottom, clipBottom)} - y0;
    if (width <= 0 || height <= 0 || asset == nullptr || !trueColourMap(asset)) return;
    if (!UiKind_LockSurface()) return;
    Coefficients k = coefficients(view);
    int64_t dx = (int64_t{node->left} + node->right) / 2 - x0;
    int64_t dy = (int64_t{node->top} + node->bottom) / 2 - y0;
    int64_t uStart = view->mapX - (k.a1 - k.b1) * dx - (k.a2 - k.b2) * dy;
    int64_t vStart = view->mapY - 2 * k.b1 * dx - 2 * k.b2 * dy;
    UiMapWalk walk = UiMapView_Walk(view);
    if (Draw2dSlots.DrawAffineImage != nullptr) {
        Draw2dSlots.DrawAffineImage(y0, x0, static_cast<int32_t>(height), static_cast<int32_t>(width),
                                    static_cast<int32_t>(uStart), static_cast<int32_t>(vStart), walk.duPerColumn,
                                    walk.dvPerColumn, walk.duPerRow, walk.dvPerRow, asset, &ScreenSurface);
    }
    UiKind_UnlockSurface();
}

void UiMapView_Press(int32_t, int32_t y, int32_t x, UiNode* node) {
    UiMapView* view = viewOf(node);
    Coefficients k = coefficients(view);
    int64_t dx = (int64_t{node->left} + node->right) / 2 - x;
    int64_t dy = (int64_t{node->top} + node->bottom) / 2 - y;
    view->pressX = static_cast<int32_t>(view->mapX - ((k.a1 - k.b1) * dx + (k.a2 - k.b2) * dy));
    view->pressY = static_cast<int32_t>(view->mapY - 2 * (k.b1 * dx + k.b2 * dy));
    UiAction_Enqueue(view->action, node);
}
