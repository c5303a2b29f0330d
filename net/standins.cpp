// Stand-ins: the network game page's text is empty, and the lobby's and the
// scenario loaders' frontend commands only record their calls.
#include "net/standins.h"

#include "core/standin_calls.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "net/packet.h"

static char16_t netGamePageText[64];

char16_t* NetGamePage_Text() { return netGamePageText; }

QORVANE_NET_FRONTEND_HANDLERS(QORVANE_COMMAND_STANDIN)


NetGamePageState NetGamePage = {4, {}, {}, 0, {}, 0, 0};

void NetGamePage_Enter(UiNode*) { StandInService_Record("NetGamePage_Enter", {}); }

void NetGamePage_ReturnToBrowser(UiNode* root) {
    StandInService_Record("NetGamePage_ReturnToBrowser", {});
    LobbyState = 1;
    NetModeFlags = 0;
    NetSession_NewSessionId();
    NetSession_SendQuery();
    NetSessionPlayerCount = 1;
    NetLocalPlayerId = 0;
    LobbyPlayers[0].playerId = 0;
    LobbyPlayers[0].name[0] = 0;
    LobbyPlayers[0].progress = 0;
    LobbyPlayers[0].dataFlags = 0;
    NetFrontendLockstep.localEmblemLoaded = 0;  // the next join reads the emblem again
    NetGamePage_RefreshSessionList(root);
}

void NetGamePage_RefreshSessionList(UiNode*) {}
void NetGamePage_RefreshPlayerList(UiNode*) {}
void Lobby_AssignFactions() { StandInService_Record("Lobby_AssignFactions", {}); }
