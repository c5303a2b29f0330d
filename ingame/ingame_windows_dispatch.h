// The entry through which the in-game action page (page 0x10) reaches the
// handlers of the windows over the game view (upgrade page, objectives and
// quit windows, the end-of-level pages) and of the options window.
#pragma once

struct UiNode;

// Runs the handler of a window or options action id with the node that
// queued it; without a node the handler gets the id's own node of the
// running page. True when the id is one of these handlers' (it ran, or there
// is no running page to run it on); false for any other id.
bool InGameWindows_Handle(int id, UiNode* node = nullptr);
