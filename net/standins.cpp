// Stand-ins: the network game page's text is empty, and the lobby's and the
// scenario loaders' frontend commands only record their calls.
#include "net/standins.h"

#include "core/standin_calls.h"
#include "frontend/frontend.h"

static char16_t netGamePageText[64];

char16_t* NetGamePage_Text() { return netGamePageText; }

QORVANE_NET_FRONTEND_HANDLERS(QORVANE_COMMAND_STANDIN)


void LobbyCommand_ReachSyncPoint(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    StandInCall_Record("LobbyCommand_ReachSyncPoint", player, a, b, c);
    FrontendWaitFlags &= ~0x10u;
}

uint8_t NetSessionList[16][256];
uint32_t NetSessionListCount;
uint32_t NetConnectionCount;

void NetGamePage_Enter(UiNode*) { StandInService_Record("NetGamePage_Enter", {}); }
void NetSession_SendQuery() {}
void NetSession_SendClientStatus() {}
void NetSession_HostLobbyStep(UiNode*) {}
bool NetSession_HostLockstepStep(UiNode*) { return false; }
bool NetSession_ConsumeLockstepArrival() { return false; }
void NetSession_HandleBrowsePacket(void*, void*, UiNode*) {}
void NetSession_HandleHostLobbyPacket(void*, void*, UiNode*) {}
void NetSession_HandleClientLobbyPacket(void*, void*, UiNode*) {}
void NetSession_HandleHostLockstepPacket(void*, void*, UiNode*) {}
bool NetSession_HandleClientLockstepPacket(void*, void*, UiNode*) { return true; }
void Lobby_AgeSessionList(UiNode*) {}
void Lobby_HostDropSilentPlayers(UiNode*) {}
void NetSession_ClientLobbyTimeout(UiNode*) {}
void Lobby_ScanPlayerTimeouts() {}
void NetSession_ClientLoseHost() {}
void Lobby_AssignFactions() { StandInService_Record("Lobby_AssignFactions", {}); }
