// The network services the start-up chain needs, and stand-ins of the
// frontend commands of the lobby and the scenario loaders (each records its
// call) until the lobby and the transfers are built.
#pragma once
#include <atomic>
#include <cstdint>

#include "net/frontend_lockstep.h"
#include "net/session_lobby.h"
#include "net/session_players.h"
#include "net/standins_lobby.h"
#include "net/standins_scenario.h"
#include "net/transfer_mailbox.h"
#include "net/transfer_payloads.h"
char16_t* NetGamePage_Text();

#define QORVANE_NET_FRONTEND_HANDLERS(X)                                                                       \
    X(LobbyCommand_ReportReadyToStart)                                                                         \
    X(LobbyCommand_SetComputerLevel) X(LobbyCommand_ConfirmFieldGridReceived)                                  \
    X(LobbyCommand_ConfirmBundleReceived)                                                                      \
    X(LobbyCommand_ConfirmLevelReceived)                                                                       \
    X(LobbyCommand_ReportPlayerInfo) X(LobbyChatCommand_BeginMessage)                                          \
    X(LobbyChatCommand_AppendText) X(LobbyChatCommand_PostMessage)
#define QORVANE_DECLARE_NET_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_NET_FRONTEND_HANDLERS(QORVANE_DECLARE_NET_HANDLER)

struct UiNode;
void NetGamePage_Enter(UiNode* root);

// The network game page's state, until the page is built (tests set it):
// what the page's handlers keep for the lobby protocol (net/session_lobby.h).
struct NetGamePageState {
    uint32_t chosenPlayers;       // the lobby's capacity (setting players of section network), 2..8
    char16_t sessionName[20];     // the hosted game's name (setting game_name)
    NetPeerAddress queryTarget;   // where queries go: the broadcast address or a typed host
    uint32_t hostSessionId;       // the host peer: the chosen advertisement's session id ...
    NetPeerAddress hostAddress;   // ... and the address it came from
    uint32_t startPending;        // host: the fixed player count the start control set; 0 none
    int32_t selectedRow;          // the player list's selection (0: the host's row)
};
extern NetGamePageState NetGamePage;
// Back to the session browser (a silent host, or the page's button):
// LobbyState 1, no network mode, a new session id, a query, one player with
// id 0 and record 0's id, name start, progress and data flags cleared.
void NetGamePage_ReturnToBrowser(UiNode* root);
// The page's list widgets are filled again (the lists are not built yet:
// nothing happens).
void NetGamePage_RefreshSessionList(UiNode* root);
void NetGamePage_RefreshPlayerList(UiNode* root);
void Lobby_AssignFactions();

