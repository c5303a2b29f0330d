// Tooltips: a bubble with a text over the node under the pointer, shown once
// the pointer has rested on it for 12 UI ticks. A node has one when its state
// flag HasTooltip is set; the text is the 32-bit word just before the node
// record (a stream with TooltipIsStream, else a text id), unless the node's
// owner gives text and place itself (UiNeighbourSlots.BuildLists_Tooltip);
// the in-game panels give the place of their other controls' bubbles
// (UiNeighbourSlots.InGame_TooltipPlace). Main thread only.
#pragma once

#include <cstdint>

#include "ui/neighbours.h"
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
// A bubble's rectangle, right and bottom exclusive.
struct UiTooltipBox {
    int32_t left, top, right, bottom;
};
// The gap between a bubble and the rectangle it stands beside.
inline constexpr int32_t kUiTooltipBesideGap = 2;
// Where the bubble of a text `textWidth` pixels wide for `node` stands
// (the node's root bounds it). By default centred on the node, right above
// it, or right below it when above would cross the root's top.
// With a `given` place beside a rectangle: left of it, kUiTooltipBesideGap
// apart, or right of it when the root has no room on the left; its middle
// level with the node's, except that where it would cover `given`'s
// rectangle to keep clear it stands right above that one (right below it
// when above would cross the root's top, and level with the node when
// below would cross the root's bottom too); then kept inside the root's
// height. There it covers neither the rectangle it stands beside nor the
// node inside that. Where neither side has room (a bubble wider than the
// root's room on both sides), it falls back to the root's left edge, over
// the rectangle and possibly over the node.
// In every case it is then shifted left to end at the root's right edge
// where it would cross it, and right to start at the root's left edge, so a
// bubble wider than the root starts there and crosses its right edge.
UiTooltipBox UiTooltip_Place(const UiNode* node, int32_t textWidth, const UiTooltipGiven* given);
// The bubble shown now: true with its text and rectangle while one shows.
bool UiTooltip_Shown(const char16_t** text, UiTooltipBox* box);
// Redraws all pages when node is not null.
void UiTooltip_Erase(UiNode* node);
