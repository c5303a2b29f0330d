// The icon button's look; its input is the push button's.
#include "ui/icon_button.h"

#include "ui/button.h"
#include "ui/richtext_layout.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

namespace {

// Draws the frame, the focus frame and caption, then the icon's shadow and the icon, so that later
// parts lie over earlier ones. The class table starts as the push button's routines and swaps in
// the relocation and drawing from here, and the relocation passes straight on to the push button.
// Push button code therefore works on a UiIconButton, whose shared fields have to keep their
// places. The button's own parts are drawn under the surface lock, its children after the lock is
// released.
UiNodeRoutines iconButtonRoutines() {
    UiNodeRoutines r = UiPushButton_Routines();
    r.relocate = UiIconButton_Relocate;
    r.draw = UiIconButton_Draw;
    return r;
}

// An image cut to a w x h area at (top, left) relative to the node.
void place(const int32_t* clip, uint32_t image, int32_t top, int32_t left, int32_t w, int32_t h, const UiNode* node) {
    UiWindowGraphics_TileRect(clip[0], clip[1], clip[2], clip[3], image, top + h, left + w, top, left, node);
}

// Corners base..base+3 placed with the size of the fourth, edges base+4..+7
// (top, left, right, bottom) tiled between them.
void drawFrame(const int32_t* clip, uint32_t base, const UiNode* node) {
    // One size serves all four corners, so the edges start and stop at the same distance from each
    // side.
    int32_t w = UiWindowImage_Width(base + 3), h = UiWindowImage_Height(base + 3);
    int32_t width = node->width, height = node->height;
    place(clip, base, 0, 0, w, h, node);
    place(clip, base + 1, 0, width - w, w, h, node);
    place(clip, base + 2, height - h, 0, w, h, node);
    place(clip, base + 3, height - h, width - w, w, h, node);
    // In a node 100 wide with corners 8 wide the top edge runs from 8 to 92. Where the corners
    // already meet or overlap, no edge is drawn between them.
    if (width - w > w) {
        UiWindowGraphics_TileRow(clip[0], clip[1], clip[2], clip[3], base + 4, width - w, 0, w, node);
        UiWindowGraphics_TileRow(clip[0], clip[1], clip[2], clip[3], base + 7, width - w, height - h, w, node);
    }
    if (height - h > h) {
        UiWindowGraphics_TileColumn(clip[0], clip[1], clip[2], clip[3], base + 5, height - h, h, 0, node);
        UiWindowGraphics_TileColumn(clip[0], clip[1], clip[2], clip[3], base + 6, height - h, h, width - w, node);
    }
}

}  // namespace

UiNodeClass UiIconButtonClass = UiNodeClass_Make(iconButtonRoutines());

void UiIconButton_Relocate(uint32_t base, UiNode* node) { UiPushButton_Relocate(base, node); }

void UiIconButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    auto* button = reinterpret_cast<UiIconButton*>(node);
    uint32_t flags = node->kindFlags;
    bool off = (node->state & kUiDisabled) != 0, on = (flags & kUiButtonOn) != 0;
    // Leaves before the lock is taken, so there is nothing to unlock.
    if (off && (flags & kUiButtonHideWhenDisabled) != 0) return;
    if (UiWidget_LockSurface()) {
        bool isDefault = (flags & kUiButtonDefault) != 0;
        // Each base is the first of the eight consecutive images drawFrame uses, such as 74 to 81.
        // Disabled is tested first, so a disabled button looks the same whether or not it is On.
        uint32_t base = off ? (isDefault ? 164 : 140) : isDefault ? (on ? 156 : 148) : (on ? 82 : 74);
        drawFrame(clip, base, node);

        uint32_t textFlags = UiWidget_CaptionFlags(flags, &button->textFlags, off ? 2 : on ? 1 : 0);
        const char16_t* text = UiWidget_Text(button->text);
        uint64_t size = RichText_Measure(textFlags, text);
        int32_t textWidth = static_cast<int32_t>(size & 0xFFFFFFFFu), textHeight = static_cast<int32_t>(size >> 32);
        int32_t quarter = node->width / 4;
        int32_t y = node->top + ((node->height - textHeight) >> 1);
        // The caption is centred in the right three quarters. With a width of 200 and a text of
        // 90, the area starts at 50 and is 150 wide, so the text starts at 50 + 30 = 80.
        int32_t x = node->left + quarter + ((3 * node->width / 4 - textWidth) >> 1);
        bool focused = (node->state & kUiFocused) != 0;
        // The focus frame under the caption, as on the push button.
        if (focused) UiWidget_CaptionFocusFrame(clip, y, x, textWidth, static_cast<int8_t>((textFlags >> 8) & 0xFF));
        RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, textFlags, text, y, x);

        void* icon = Ptr32_ToPointer<void>(button->iconAsset);
        if (icon != nullptr && GraphicsAssetSlots.ImageEntry != nullptr) {
            uint64_t entry = GraphicsAssetSlots.ImageEntry(button->iconImage, icon);
            int32_t iconWidth = static_cast<int32_t>(entry & 0xFFFFFFFFu), iconHeight = static_cast<int32_t>(entry >> 32);
            // The icon's right edge sits on the quarter line: at width 200 an icon of 32 starts at
            // 18. An icon wider than the quarter begins left of the node.
            int32_t iconX = node->left + quarter - iconWidth, iconY = node->top + ((node->height - iconHeight) >> 1);
            int32_t dx = 0, dy = 0;
            // A disabled button keeps offsets of 0, which puts the shadow exactly beneath the
            // icon.
            if (!off) {
                dx = button->shadowOffsets[on ? 2 : 0];
                dy = button->shadowOffsets[on ? 3 : 1];
            }
            if (Draw2dSlots.DrawImageModulated != nullptr) {
                Draw2dSlots.DrawImageModulated(clipBottom, clipRight, clipTop, clipLeft, iconY + dy, iconX + dx,
                                               0x7F000000u, button->iconImage, icon, &ScreenSurface);
            }
            if (Draw2dSlots.DrawImage != nullptr) {
                Draw2dSlots.DrawImage(clipBottom, clipRight, clipTop, clipLeft, iconY, iconX, button->iconImage, icon,
                                      &ScreenSurface);
            }
        }
        UiWidget_UnlockSurface();
    }
    if (!off) UiNode_DrawChildren(clipBottom, clipRight, clipTop, clipLeft, node);
}
