// Where the tooltips of the side panel's controls stand: beside the panel,
// never over it, so that no bubble covers the money bars, the resource and
// status lines, the diplomacy rows or the selection info there. Main thread.
#pragma once

#include <cstdint>

#include "ui/neighbours.h"
#include "ui/node.h"

// The place of the bubble of `node` (UiNeighbourSlots.InGame_TooltipPlace):
// for a node of the running in-game page whose middle lies in the side
// panel, nonzero with `given` beside the panel's rectangle (its text null:
// the node's own serves) and clear of the window open over the game view,
// if any; 0 for any other node, whose bubble then stands where the toolkit
// puts it.
uint8_t InGamePanels_TooltipPlace(const UiNode* node, UiTooltipGiven* given);
