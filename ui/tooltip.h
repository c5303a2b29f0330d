// Tooltips: a bubble with a text over the node under the pointer, shown once
// the pointer has rested on it for 12 UI ticks. A node has one when its state
// flag HasTooltip is set; the text is the 32-bit word just before the node
// record (a stream with TooltipIsStream, else a text id). Main thread only.
#pragma once

#include <cstdint>

#include "ui/node.h"

struct UiTooltipState {
    uint32_t hoveredNode;  // 0: none
    uint32_t countdown;    // UI ticks until the bubble shows
    int32_t y, x;          // the last pointer position
};
static_assert(sizeof(UiTooltipState) == 16);
extern UiTooltipState UiTooltip;

inline constexpr uint32_t kUiTooltipDelayTicks = 12;

// The hovered node, null when none.
UiNode* UiTooltip_HoveredNode();
// Forgets the hovered node when it lies in the tree of root.
void UiTooltip_ForgetTree(const UiNode* root);
void UiTooltip_PointerMoved(int32_t y, int32_t x);
void UiTooltip_Tick();
void UiTooltip_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft);
// Redraws all pages when node is not null.
void UiTooltip_Erase(UiNode* node);
