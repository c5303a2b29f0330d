// The places of the save, quit and objectives windows over the game view and
// of their controls, from the window frame graphics: every control keeps the
// frame's widest piece plus six pixels from the window's edge. The windows
// are centred on the game view (the window stack left of the side panel) and
// sized to fit it on the smallest screen (480 x 480 pixels beside a
// 160-pixel panel).
#include "ingame/window_layouts.h"

#include <algorithm>

#include "core/service_slots.h"
#include "data/image_assets.h"
#include "ingame/ingame_page.h"
#include "ingame/save_page.h"

namespace {

constexpr uint32_t W = 0x80000000u, H = 0x40000000u;
constexpr int32_t kButtonHeight = 24;
constexpr int32_t kGap = 8;

void place(uint8_t* root, uint32_t offset, const InGameAnchor& a) {
    InGameNode_SetAnchor(reinterpret_cast<UiNode*>(root + offset), a);
}
// A window of width x height centred on its parent.
void centred(uint8_t* root, uint32_t offset, int32_t width, int32_t height) {
    place(root, offset, {H, -width / 2, H, -height / 2, H, width - width / 2, H, height - height / 2});
}
// Button k of a row of `count` equal buttons between the insets, its
// bottom `bottom` pixels above the window's.
void rowButton(uint8_t* root, uint32_t offset, uint32_t k, uint32_t count, int32_t inset, int32_t bottom) {
    const uint32_t step = W / count;
    const int32_t left = k == 0 ? inset : kGap / 2, right = k + 1 == count ? -inset : -kGap / 2;
    place(root, offset,
          {step * k, left, W, -bottom - kButtonHeight, k + 1 == count ? W : step * (k + 1), right, W, -bottom});
}

}  // namespace

int32_t InGameWindows_Inset(const void* windowAsset) {
    int32_t widest = 0;
    for (uint32_t image = 0; image < 8; ++image) {
        GfxImageEntry row{};
        if (windowAsset == nullptr || !GfxAsset_FindImage(windowAsset, image, &row)) continue;
        widest = std::max({widest, row.frameWidth, row.frameHeight});
    }
    return widest + 6;
}

void InGameWindows_LayOut(uint8_t* root, const void* windowAsset) {
    const int32_t m = InGameWindows_Inset(windowAsset);
    // The save page: the saves' list, the name field (or the selected save's
    // description) and the description line under it, and a row of four
    // buttons: save, save over, delete, back.
    centred(root, kSavePage, 440, 320);
    place(root, kSavePageListBox, {0, m, 0, m, W, -m, W, -m - 3 * kButtonHeight - 3 * kGap - 8});
    place(root, kSavePageNameStack, {0, m, W, -m - 3 * kButtonHeight - 2 * kGap - 8, W, -m, W, -m - 2 * kButtonHeight - 2 * kGap - 8});
    place(root, kSavePageLabel, {0, m, W, -m - 2 * kButtonHeight - kGap, W, -m, W, -m - kButtonHeight - kGap});
    const uint32_t buttons[4] = {kSavePageSaveButton, kSavePageOverButton, kSavePageDeleteButton, kSavePageBackButton};
    for (uint32_t k = 0; k < 4; ++k) rowButton(root, buttons[k], k, 4, m, m);
    // The quit window: end the game, leave removing the units, leave the
    // network game, and back to the options, one under the other, wide
    // enough for captions that say what each does.
    const uint32_t quit[4] = {kQuitEndGameButton, kQuitLeaveRemovingButton, kQuitLeaveNetworkButton, kQuitBackButton};
    centred(root, kQuitWindow, 400, 2 * m + 4 * kButtonHeight + 3 * kGap);
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t top = m + k * (kButtonHeight + kGap);
        place(root, quit[k], {0, m, 0, top, W, -m, 0, top + kButtonHeight});
    }
    // The objectives window: as wide as the objectives' wrap width and the
    // scroll bar need, its three tabs on top, the text pages under them and
    // its close button at the bottom right; 360 pixels high on the smallest
    // screen, taller on a taller one (up to 560 pixels, 60 clear of the
    // view's top and bottom), so that its key bindings show more rows.
    const int32_t objectivesWidth = kObjectivesWrapWidth + 24 + 2 * m;
    const int32_t objectivesHeight = std::clamp(static_cast<int32_t>(ScreenSurface.height) - 120, 360, 560);
    centred(root, kObjectivesWindow, objectivesWidth, objectivesHeight);
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t step = W / 3;
        const int32_t left = k == 0 ? m : kGap / 2, right = k == 2 ? -m : -kGap / 2;
        place(root, InGame_ObjectivesTab(k), {step * k, left, 0, m, k == 2 ? W : step * (k + 1), right, 0, m + kButtonHeight});
    }
    place(root, kObjectivesPages, {0, m, 0, m + kButtonHeight + kGap, W, -m, W, -m - kButtonHeight - kGap});
    place(root, kObjectivesCloseButton, {W, -m - 120, W, -m - kButtonHeight, W, -m, W, -m});
}
