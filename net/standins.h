// The network services the start-up chain needs, and stand-ins of the
// frontend commands of the lobby and the scenario loaders (each records its
// call) until the lobby and the transfers are built.
#pragma once
#include <atomic>
#include <cstdint>
char16_t* NetGamePage_Text();

#define QORVANE_NET_FRONTEND_HANDLERS(X)                                                                       \
    X(LobbyCommand_ReachSyncPoint) X(LobbyCommand_ReportReadyToStart) X(LobbyCommand_StartSession)             \
    X(LobbyCommand_SetComputerLevel) X(LobbyCommand_DiscardBundle) X(LobbyCommand_ConfirmFieldGridReceived)    \
    X(LobbyCommand_TogglePlayerFlags) X(LobbyCommand_ConfirmBundleReceived)                                    \
    X(FrontendScenarioSession_LoadFieldGridOfLevel) X(LobbyCommand_SetReady) X(LobbyCommand_ConfirmLevelReceived) \
    X(FrontendScenarioSession_LoadOrRequestLevelAsset) X(FrontendScenarioSession_LoadOrRequestCampaignBundle)  \
    X(FrontendCommand_RunRomAction) X(LobbyCommand_ReportPlayerInfo) X(LobbyChatCommand_BeginMessage)          \
    X(LobbyChatCommand_AppendText) X(LobbyChatCommand_PostMessage) X(LobbyCommand_AwaitPlayerData)             \
    X(LobbyCommand_ConfirmPlayerData)
#define QORVANE_DECLARE_NET_HANDLER(Name) void Name(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
QORVANE_NET_FRONTEND_HANDLERS(QORVANE_DECLARE_NET_HANDLER)

// Clears every session player's reference to a model runtime that goes away
// (stand-in: the lobby keeps none yet).
struct ModelRuntime;
void Lobby_ClearTargetsOfObject(ModelRuntime* runtime);

// The 125 Hz mailbox timer. Stand-in: it files nothing (no packet reception
// yet) and only counts its calls.
void UiTransferMailbox_ReceiveChunk();
extern std::atomic<uint32_t> UiTransferMailboxTickCount;
// The transfer state the lobby's gauge reads; the timer thread will write the
// counts, so they are atomics. Stand-ins: no session or transfer exists yet.
extern std::atomic<uint32_t> NetSessionPlayerCount;
extern std::atomic<uint32_t> UiTransferIncomingTotal;
extern std::atomic<uint32_t> UiTransferIncomingRemaining;
extern std::atomic<uint32_t> UiTransferOutgoingSize;
extern std::atomic<uint32_t> NetSessionPlayerReceivedBytes[8];
