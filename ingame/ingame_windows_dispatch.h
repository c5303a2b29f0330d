// Where the in-game action page (page 0x10) hands the ids of the windows,
// the upgrade page, the results page and the end movie: their handlers live
// with those windows, which register them here.
#pragma once

struct UiNode;

// Runs the handler of action id `id` (0x1000..0x1027); true when one ran.
// The node that queued the action is InGameActionPage_Node() meanwhile.
bool InGameWindows_Handle(int id);
// The node whose action the in-game action page is running (null outside).
UiNode* InGameActionPage_Node();
