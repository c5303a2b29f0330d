// Stand-ins: checked state and option groups set the On bit (0x02) and
// invalidate; the shared Key slot takes no key; DisableById and EnableById
// compare the action id at +80.
#include "ui/standins_buttons.h"

#include "ui/frame.h"
#include "ui/input.h"

#define QORVANE_WEAK __attribute__((weak))

QORVANE_WEAK void UiButton_SetChecked(uint32_t flag, UiNode* node) {
    node->kindFlags = flag != 0 ? node->kindFlags | 0x02u : node->kindFlags & ~0x02u;
    UiNode_Invalidate(node);
}

QORVANE_WEAK void UiOptionGroup_Check(uint32_t n, const UiNode* chosen, UiNode* const* nodes) {
    for (uint32_t i = 0; i < n; ++i) UiButton_SetChecked(nodes[i] == chosen ? 1 : 0, nodes[i]);
}

QORVANE_WEAK uint8_t UiButton_Key(uint32_t, uint32_t, UiNode*) { return 1; }

static uint32_t actionId(const UiNode* node) { return reinterpret_cast<const uint32_t*>(node + 1)[0]; }

QORVANE_WEAK void UiNode_DisableIfId(uint32_t id, UiNode* node) {
    if (id != actionId(node)) return;
    node->state |= kUiDisabled;
    UiFocus_Withdraw(node);
}

QORVANE_WEAK void UiNode_EnableIfId(uint32_t id, UiNode* node) {
    if (id != actionId(node)) return;
    node->state &= ~kUiDisabled;
    UiFocus_Offer(node);
}
