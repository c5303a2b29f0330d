// Where the bubbles of the side panel's controls stand: beside the panel,
// clear of a window open over the game view; other nodes are left to the
// toolkit's place.
#include <gtest/gtest.h>

#include "ingame/ingame_page.h"
#include "ingame/panel_tooltips.h"
#include "tests/ingame/panels_support.h"
#include "ui/ingame_menu.h"
#include "ui/page.h"

namespace {

class PanelTooltipsTest : public PanelTest {};

TEST_F(PanelTooltipsTest, TheSidePanelsControlsStandBesideItClearOfAnOpenWindow) {
    const UiNode* panel = Node(kInGameSidePanel);
    ASSERT_GT(panel->right, panel->left);
    UiNode* options = Node(kInGameOptionsButton);
    // The button somewhere inside the panel (the panel graphics place it).
    options->left = panel->left + 4, options->right = panel->left + 40;
    options->top = panel->bottom - 60, options->bottom = panel->bottom - 40;
    UiTooltipGiven given{};
    ASSERT_EQ(InGamePanels_TooltipPlace(options, &given), 1u);
    EXPECT_EQ(given.text, nullptr) << "the button's own text serves";
    EXPECT_EQ(given.beside, 1u);
    EXPECT_EQ(given.left, panel->left);
    EXPECT_EQ(given.top, panel->top);
    EXPECT_EQ(given.right, panel->right);
    EXPECT_EQ(given.bottom, panel->bottom);
    EXPECT_EQ(given.clear, 0u) << "no window open";
    // A window open over the game view is kept clear of.
    UiNode* windows = Node(kInGameWindowStack);
    UiPageStack_ShowPage(2, windows);
    const UiNode* shown = UiNode_At(windows->firstChild);
    ASSERT_NE(shown, nullptr);
    ASSERT_GT(shown->right, shown->left);
    ASSERT_GT(shown->bottom, shown->top);
    ASSERT_EQ(InGamePanels_TooltipPlace(options, &given), 1u);
    EXPECT_EQ(given.clear, 1u);
    EXPECT_EQ(given.clearLeft, shown->left);
    EXPECT_EQ(given.clearTop, shown->top);
    EXPECT_EQ(given.clearRight, shown->right);
    EXPECT_EQ(given.clearBottom, shown->bottom);
    UiPageStack_ShowPage(0, windows);
    // A node whose middle lies outside the panel (over the game view), and
    // one of no running page, are left to the toolkit.
    UiNode* view = Node(kInGameGameViewStack);
    ASSERT_TRUE(view->right <= panel->left || view->left >= panel->right);
    EXPECT_EQ(InGamePanels_TooltipPlace(view, &given), 0u);
    UiNode elsewhere{};
    elsewhere = *options;
    EXPECT_EQ(InGamePanels_TooltipPlace(&elsewhere, &given), 0u);
    EXPECT_EQ(InGamePanels_TooltipPlace(nullptr, &given), 0u);
}

}  // namespace
