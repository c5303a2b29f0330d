// The in-game label, text-block and button kinds (see ingame_node_kinds.h).
#include "ingame/ingame_node_kinds.h"

#include "ingame/ingame_buttons.h"
#include "ingame/ingame_commands.h"
#include "session/session_state.h"
#include "ui/button.h"
#include "ui/kind_support.h"
#include "world/world_object.h"

// Builds three node classes for the in-game page and supplies the draw routines that decide
// whether a label or text block appears. Static initialisation fills the classes once, each from a
// fresh set of routines. At draw time the game flag word, the node's kind flags and the tick step
// are read anew, so visibility follows the game without any node being changed for good.
UiNodeClass InGameLabelClass;
UiNodeClass InGameTextBlockClass;
UiNodeClass InGameButtonClass;

namespace {

// The rules both kinds share.
bool hidden(const UiNode* node) {
    if ((GameFlagWord & kGameFlagLabelsOff) != 0) return true;
    return (node->kindFlags & kInGameLabelOnlyPaused) != 0 && (GameFlagWord & kGameFlagPaused) == 0;
}

UiNode* neverHit(int32_t, int32_t, UiNode*) { return nullptr; }

// Being initialised at namespace scope, this constant runs the fill; it stands below the three
// classes, so they are constructed first.
const bool kindsReady = (InGameNodeKinds_StaticInit(), true);

}  // namespace

void InGameLabel_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    if (hidden(node)) return;
    if ((node->kindFlags & kInGameLabelSpeed) == 0) {
        UiLabel_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
        return;
    }
    if (TickStep < 2) return;
    // One text per speed: the label's own id stands for speed 2.
    UiLabel* label = reinterpret_cast<UiLabel*>(node);
    // At speed 4 the label draws text id + 2. The id is put back after the draw, or each redraw
    // would add to it again.
    const uint32_t text = label->text;
    label->text = text + static_cast<uint32_t>(TickStep - 2);
    UiLabel_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
    label->text = text;
}

void InGameButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    if (hidden(node) || (node->state & kUiDisabled) != 0) return;
    UiTextBlock_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
}

void InGameNodeKinds_StaticInit() {
    (void)kindsReady;
    UiNodeRoutines label = UiNodeRoutines_Defaults();
    label.relocate = UiLabel_Relocate;
    label.draw = InGameLabel_Draw;
    label.secondaryPress = UiNode_Nop;
    label.wheel = UiNode_Nop;
    label.hitTest = neverHit;
    UiNodeClass_Fill(&InGameLabelClass, label);
    UiNodeRoutines block = UiNodeRoutines_Defaults();
    block.relocate = UiTextBlock_Relocate;
    block.draw = InGameButton_Draw;
    block.hitTest = neverHit;
    UiNodeClass_Fill(&InGameTextBlockClass, block);
    UiNodeClass_Fill(&InGameButtonClass, InGameButton_Routines());
}
