// Stand-ins of the network game page's list widgets (see standins.h).
#include "net/standins.h"

void NetGamePage_RefreshSessionList(UiNode*) {}
void NetGamePage_RefreshPlayerList(UiNode*) {}
