// The network services the start-up chain needs, and stand-ins of the
// frontend commands of the lobby and the scenario loaders (each records its
// call) until the lobby and the transfers are built.
#pragma once
#include <atomic>
#include <cstdint>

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
    X(LobbyChatCommand_AppendText) X(LobbyChatCommand_PostMessage) X(LobbyCommand_AwaitPlayerData)             \
    X(LobbyCommand_ConfirmPlayerData)
#define QORVANE_DECLARE_NET_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_NET_FRONTEND_HANDLERS(QORVANE_DECLARE_NET_HANDLER)
// The frontend sync point: records its call and, as a local call does, clears
// bit 0x10 of FrontendWaitFlags at once (the two-round barrier needs the lobby).
QORVANE_DECLARE_NET_HANDLER(LobbyCommand_ReachSyncPoint)

// Stand-ins of the lobby and session browser (until they are built): the
// per-state steps and packet handlers, which do nothing. The players' words
// are the session player list's (core/lobby_players.h).
struct UiNode;
// The network session list: rows of 256 bytes (text at 16) and their count.
extern uint8_t NetSessionList[16][256];
extern uint32_t NetSessionListCount;
// The network connection list is empty while this is 0.
extern uint32_t NetConnectionCount;
void NetGamePage_Enter(UiNode* root);
void NetSession_SendQuery();
void NetSession_SendClientStatus();
void NetSession_HostLobbyStep(UiNode* root);
bool NetSession_HostLockstepStep(UiNode* root);
bool NetSession_ConsumeLockstepArrival();
void NetSession_HandleBrowsePacket(void* record, void* message, UiNode* root);
void NetSession_HandleHostLobbyPacket(void* record, void* message, UiNode* root);
void NetSession_HandleClientLobbyPacket(void* record, void* message, UiNode* root);
void NetSession_HandleHostLockstepPacket(void* record, void* message, UiNode* root);
bool NetSession_HandleClientLockstepPacket(void* record, void* message, UiNode* root);
void Lobby_AgeSessionList(UiNode* root);
void Lobby_HostDropSilentPlayers(UiNode* root);
void NetSession_ClientLobbyTimeout(UiNode* root);
void Lobby_ScanPlayerTimeouts();
void NetSession_ClientLoseHost();
void Lobby_AssignFactions();
// The awaited lockstep message id of the client lockstep state.
inline constexpr uint32_t kNetLockstepMessageId = 0x12;

