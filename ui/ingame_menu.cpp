// The action handlers of the in-game menu: its two outer tab buttons (three
// tabs 96 bytes apart followed by their page stack) and the options and
// leave buttons, which reach the options node at its fixed place in the
// in-game root record.
#include "ui/basic_kinds.h"
#include "ui/ingame_menu.h"
#include "ui/neighbours.h"
#include "ui/page.h"
#include "ui/button.h"

namespace {

constexpr std::ptrdiff_t kTabSpacing = 96;

UiNode* at(UiNode* node, std::ptrdiff_t bytes) {
    return reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(node) + bytes);
}

UiNode* optionsNode(UiNode* node) { return at(UiNode_Root(node), kInGameOptionsButton); }

void setOptions(UiNode* node, uint32_t shown) {
    UiNode* options = optionsNode(node);
    UiButton_SetChecked(shown, options);
    if (UiNeighbourSlots.InGameOptionsPage_Refresh != nullptr) UiNeighbourSlots.InGameOptionsPage_Refresh(options);
}

void leave(UiNode* node, uint32_t c) {
    setOptions(node, 0);
    if (UiNeighbourSlots.NetCommand_IssueLeaveGame != nullptr) UiNeighbourSlots.NetCommand_IssueLeaveGame(0, 0, c);
}

}  // namespace

void InGameMenu_SelectFirstTab(UiNode* node) {
    UiNode* const tabs[3] = {at(node, 2 * kTabSpacing), at(node, kTabSpacing), node};
    UiOptionGroup_Check(3, node, tabs);
    UiPageStack_ShowPage(0, at(node, 3 * kTabSpacing));
}

void InGameMenu_SelectThirdTab(UiNode* node) {
    UiNode* const tabs[3] = {at(node, -2 * kTabSpacing), at(node, -kTabSpacing), node};
    UiOptionGroup_Check(3, node, tabs);
    UiPageStack_ShowPage(2, at(node, kTabSpacing));
}

void InGameMenu_OpenOptions(UiNode* node) { setOptions(node, 1); }
void InGameMenu_CloseOptions(UiNode* node) { setOptions(node, 0); }
void InGameMenu_LeaveRemovingUnits(UiNode* node) { leave(node, 1); }
void InGameMenu_LeaveNetworkGame(UiNode* node) { leave(node, 0); }
void InGameMenu_EndGame(UiNode* node) { leave(node, 2); }
