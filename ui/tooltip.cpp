#include "ui/tooltip.h"

#include <algorithm>

#include "core/service_slots.h"
#include "data/text_resource.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

UiTooltipState UiTooltip{};

namespace {

// The tooltip text of a node: what its owner gives (with its place), else
// the word before its record, in the place the owner gives or the default.
const char16_t* tooltipText(const UiNode* node, UiTooltipGiven* given) {
    *given = {};
    if (UiNeighbourSlots.BuildLists_Tooltip != nullptr && UiNeighbourSlots.BuildLists_Tooltip(node, given) != 0) {
        return given->text;
    }
    *given = {};
    if (UiNeighbourSlots.InGame_TooltipPlace == nullptr || UiNeighbourSlots.InGame_TooltipPlace(node, given) == 0) {
        *given = {};
    }
    uint32_t word = *(reinterpret_cast<const uint32_t*>(node) - 1);
    if ((node->state & kUiTooltipIsStream) != 0) {
        return word == 0 ? nullptr : Ptr32_ToPointer<const char16_t>(word);
    }
    return word == kTextIdNone ? nullptr : TextResource_Get(word);
}

}  // namespace

UiNode* UiTooltip_HoveredNode() { return UiTooltip.hoveredNode == 0 ? nullptr : UiNode_At(UiTooltip.hoveredNode); }

void UiTooltip_ForgetTree(const UiNode* root) {
    UiNode* hovered = UiTooltip_HoveredNode();
    if (hovered != nullptr && UiNode_Root(hovered) == root) UiTooltip.hoveredNode = 0;
}

void UiTooltip_PointerMoved(int32_t y, int32_t x) {
    UiTooltip.y = y;
    UiTooltip.x = x;
    UiNode* before = UiTooltip_HoveredNode();
    UiTooltip.hoveredNode = 0;
    UiNode* top = UiNode_At(UiTopPage);
    if (UiCaptureNode == kUiNone && top != nullptr && top->left <= x && x < top->right && top->top <= y &&
        y < top->bottom) {
        UiNode* hit = UiNode_CallHitTest(y, x, top);
        if (hit != nullptr && (hit->state & kUiHasTooltip) != 0) {
            UiTooltip.hoveredNode = UiNode_Link(hit);
            if (hit == before) return;
        }
    }
    UiTooltip.countdown = kUiTooltipDelayTicks;
    UiTooltip_Erase(before);
}

namespace {

// The node under the pointer's last position no longer being the hovered
// one: its page was switched away or covered without a pointer move (a game
// ending on its results page under a resting pointer), so its bubble goes.
bool hoveredLeftPointer(UiNode* hovered) {
    if (hovered == nullptr) return false;
    UiNode* top = UiNode_At(UiTopPage);
    const int32_t y = UiTooltip.y, x = UiTooltip.x;
    if (top == nullptr || x < top->left || x >= top->right || y < top->top || y >= top->bottom) return true;
    return UiNode_CallHitTest(y, x, top) != hovered;
}

}  // namespace

void UiTooltip_Tick() {
    UiNode* hovered = UiTooltip_HoveredNode();
    if (UiCaptureNode != kUiNone || (hovered != nullptr && (hovered->state & kUiDisabled) != 0) ||
        hoveredLeftPointer(hovered)) {
        UiTooltip_PointerMoved(UiTooltip.y, UiTooltip.x);
        return;
    }
    if (UiTooltip.countdown != 0 && --UiTooltip.countdown == 0) UiTooltip_Erase(hovered);
}

void UiTooltip_Erase(UiNode* node) {
    if (node != nullptr) UiRedraw_InvalidateAllPages();
}

UiTooltipBox UiTooltip_Place(const UiNode* node, int32_t textWidth, const UiTooltipGiven* given) {
    const int32_t width = textWidth + 2 * UiWindowImage_Width(188), height = UiWindowImage_Height(188);
    const UiNode* root = UiNode_Root(const_cast<UiNode*>(node));
    int32_t left = node->left + ((node->width - width) >> 1);
    int32_t top = node->top - height;
    if (given != nullptr && given->beside != 0) {
        if (given->left - kUiTooltipBesideGap - width >= root->left) {
            left = given->left - kUiTooltipBesideGap - width;
        } else if (given->right + kUiTooltipBesideGap + width <= root->right) {
            left = given->right + kUiTooltipBesideGap;
        } else {
            left = root->left;
        }
        top = (node->top + node->bottom) / 2 - height / 2;
        // Level with the node unless that covers the rectangle to keep
        // clear (a window open beside the panel): then right above it, or
        // right below it where the root has no room above.
        const bool covers = given->clear != 0 && left < given->clearRight && given->clearLeft < left + width &&
                            top < given->clearBottom && given->clearTop < top + height;
        if (covers && given->clearTop - kUiTooltipBesideGap - height >= root->top) {
            top = given->clearTop - kUiTooltipBesideGap - height;
        } else if (covers && given->clearBottom + kUiTooltipBesideGap + height <= root->bottom) {
            top = given->clearBottom + kUiTooltipBesideGap;
        }
        if (top + height > root->bottom) top = root->bottom - height;
        if (top < root->top) top = root->top;
    } else if (top < root->top) {
        top = node->bottom;
    }
    // Shifted left to end at the root's right edge; a bubble wider than the
    // root starts at the root's left all the same.
    if (left + width > root->right) left = root->right - width;
    if (left < root->left) left = root->left;
    return {left, top, left + width, top + height};
}

bool UiTooltip_Shown(const char16_t** text, UiTooltipBox* box) {
    UiNode* node = UiTooltip_HoveredNode();
    UiTooltipGiven given{};
    const char16_t* shown = node != nullptr && UiTooltip.countdown == 0 ? tooltipText(node, &given) : nullptr;
    if (shown == nullptr) return false;
    *text = shown;
    *box = UiTooltip_Place(node, static_cast<int32_t>(RichText_Measure(0, shown) & 0xFFFFFFFFu), &given);
    return true;
}

void UiTooltip_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft) {
    const char16_t* text = nullptr;
    UiTooltipBox box{};
    if (UiTooltip_Shown(&text, &box)) {
        const int32_t endWidth = UiWindowImage_Width(188);
        const int32_t left = box.left, top = box.top, right = box.right;
        // The bubble lies outside any node: tile it relative to a node at (0, 0).
        UiNode origin{};
        const int32_t rightEnd = right - UiWindowImage_Width(190);
        UiWindowGraphics_TileRect(clipBottom, clipRight, clipTop, clipLeft, 188, top + UiWindowImage_Height(188),
                                  left + endWidth, top, left, &origin);
        UiWindowGraphics_TileRect(clipBottom, clipRight, clipTop, clipLeft, 190, top + UiWindowImage_Height(190), right,
                                  top, rightEnd, &origin);
        if (rightEnd > left + endWidth) {
            UiWindowGraphics_TileRow(clipBottom, clipRight, clipTop, clipLeft, 189, rightEnd, top, left + endWidth,
                                     &origin);
        }
        // The text's ink in the middle of the bubble's height.
        const int32_t textHeight = static_cast<int32_t>(RichText_Measure(0, text) >> 32);
        const int32_t y = RichText_CentredTop(0, textHeight, top, top + UiWindowImage_Height(188));
        RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, 0, text, y, left + endWidth);
    }
    if (UiTopPage == kUiNone && Draw2dSlots.FillRect != nullptr) {
        Draw2dSlots.FillRect(static_cast<int32_t>(ScreenSurface.height), static_cast<int32_t>(ScreenSurface.width), 0, 0,
                             clipBottom, clipRight, clipTop, clipLeft, 0x80000000u, &ScreenSurface);
    }
}
