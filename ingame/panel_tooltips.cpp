/*
 * Finds the in-game page a control belongs to, tests the control's middle against the side panel's
 * rectangle, and only on a hit fills the caller's struct with the rectangles that steer the
 * bubble.
 */
#include "ingame/panel_tooltips.h"

#include "ingame/build_lists.h"
#include "ingame/ingame_page.h"
#include "ui/page.h"

uint8_t InGamePanels_TooltipPlace(const UiNode* node, UiTooltipGiven* given) {
    uint8_t* root = node != nullptr ? InGamePanels_RootOf(node) : nullptr;
    if (root == nullptr) return 0;
    const auto* panel = reinterpret_cast<const UiNode*>(root + kInGameSidePanel);
    const int32_t y = node->top + (node->bottom - node->top) / 2, x = node->left + (node->right - node->left) / 2;
    // The right and bottom edges are exclusive, and a panel without width takes no node. Returning
    // here leaves `given` untouched.
    if (panel->right <= panel->left || x < panel->left || x >= panel->right || y < panel->top || y >= panel->bottom) {
        return 0;
    }
    *given = {};
    given->beside = 1;
    given->left = panel->left;
    given->top = panel->top;
    given->right = panel->right;
    given->bottom = panel->bottom;
    // A window open over the game view (the upgrade window its button
    // opened, say) stays clear of the bubble.
    auto* windows = reinterpret_cast<UiNode*>(root + kInGameWindowStack);
    // Page 0 counts as no window open; `clear` then keeps the zero from the reset above.
    const UiNode* shown = UiPageStack_CurrentPage(windows) != 0 ? UiNode_At(windows->firstChild) : nullptr;
    if (shown != nullptr && shown->right > shown->left && shown->bottom > shown->top) {
        given->clear = 1;
        given->clearLeft = shown->left;
        given->clearTop = shown->top;
        given->clearRight = shown->right;
        given->clearBottom = shown->bottom;
    }
    return 1;
}
