// Linked into the test programs that drive the network layer together with
// the network pages: the network layer's slots toward the pages are filled
// before main, as the program's wiring fills them at start-up.
#include "frontend/net_game_page.h"

static const bool netPageSlotsOn = (NetGamePage_InstallSlots(), true);
