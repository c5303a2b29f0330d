// The in-game buttons' press and release slots with their click flags, and
// the ready-list button kind built on them.
#include "ingame/ingame_buttons.h"

#include "ingame/build_lists.h"
#include "platform/input.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/kind_support.h"

namespace {

// Both releases and the press ask this first, so a disabled button neither changes its flags nor
// queues an action.
bool disabled(const UiNode* node) { return (node->state & kUiDisabled) != 0; }

// The common end of both releases: sound, action, redraw.
void finishRelease(UiNode* node) {
    InGameButton* button = InGameButton_Of(node);
    // The click flags must be final before this point: the queued handler gets the node itself and
    // reads them from its record, as ControlGroupButton_Click does.
    if ((node->kindFlags & kInGameButtonSound) != 0) UiKind_PlayClick(button->sprite.sample);
    UiAction_Enqueue(button->sprite.action, node);
    UiNode_Invalidate(node);
}

}  // namespace

void InGameButton_Press(int32_t, int32_t, int32_t, UiNode* node) {
    if (disabled(node)) return;
    InGameButton* button = InGameButton_Of(node);
    node->kindFlags |= kInGameButtonPressed;
    button->clickFlags = 0;
    UiNode_Invalidate(node);
    if ((node->state & kUiDoublePress) != 0) button->clickFlags |= kInGameClickDoublePress;
}

void InGameButton_ReleasePrimary(int32_t, int32_t, int32_t, UiNode* node) {
    if (disabled(node) || (node->kindFlags & kInGameButtonPressed) == 0) return;
    node->kindFlags &= ~kInGameButtonPressed;
    // Merging with OR keeps the double-press bit set by the press. The mask strips both reserved
    // bits from the modifier word: a double press (0x40000) released with modifier bit 0x01 held
    // gives 0x40001.
    InGameButton_Of(node)->clickFlags |= KeyModifierState & ~(kInGameClickSecondary | kInGameClickDoublePress);
    finishRelease(node);
}

void InGameButton_Release(int32_t, int32_t, int32_t, UiNode* node) {
    if (disabled(node) || (node->kindFlags & kInGameButtonPressed) == 0) return;
    node->kindFlags &= ~kInGameButtonPressed;
    // Plain assignment here, so a double press is forgotten: modifier bit 0x04 gives 0x80000004
    // whatever the press left.
    InGameButton_Of(node)->clickFlags = (KeyModifierState & ~kInGameClickDoublePress) | kInGameClickSecondary;
    finishRelease(node);
}

UiNodeRoutines InGameButton_Routines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = UiSpriteButton_Relocate;
    r.draw = UiSpriteButton_Draw;
    r.primaryPress = InGameButton_Press;
    r.secondaryPress = InGameButton_Press;
    r.primaryRelease = InGameButton_ReleasePrimary;
    r.secondaryRelease = InGameButton_Release;
    r.primaryDrag = UiSpriteButton_Drag;
    r.secondaryDrag = UiSpriteButton_Drag;
    r.hitTest = UiSpriteButton_HitTest;
    r.key = UiButton_Key;
    r.disableById = UiNode_DisableIfId;
    r.enableById = UiNode_EnableIfId;
    return r;
}

// Built during static initialisation from the shared routines, with the draw slot replaced and the
// pointer-over slot set.
UiNodeClass ReadyListButtonClass = [] {
    UiNodeRoutines r = InGameButton_Routines();
    r.draw = ReadyListButton_Draw;
    r.pointerOver = ReadyListPanel_PointerOver;
    return UiKind_Class(r);
}();
