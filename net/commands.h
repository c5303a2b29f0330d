// Command records, the two command tables, the argument checks, the two
// outgoing command queues, the dispatcher and the senders.
//
// A command is a 24-bit code naming a handler and three 32-bit arguments. A
// table is named by its base; a code is accepted while base + code is below
// the table's limit. Received and replayed commands run only through
// NetCommand_Execute; user-interface code issues commands through senders,
// which run the handler at once in a local game and queue the command in a
// network game.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/net_mode.h"

inline constexpr uint32_t kNetFrontendTableBase = 0x543F50;
inline constexpr uint32_t kNetFrontendTableLimit = 0x5456F0;
inline constexpr uint32_t kNetInGameTableBase = 0x55F130;
inline constexpr uint32_t kNetInGameTableLimit = 0x562499;
inline constexpr int kFrontendCommandRows = 33;
inline constexpr int kInGameCommandRows = 80;
inline constexpr int kInGameArgumentKindRows = 25;
inline constexpr int kFrontendArgumentKindRows = 8;
inline constexpr int kNetCommandQueueCapacity = 16;

// Four words, the same on the wire, in the queues and in recordings.
struct CommandRecord {
    uint32_t word0;  // code << 8 | player; below 256: no command
    uint32_t c;
    uint32_t b;
    uint32_t a;
};
static_assert(sizeof(CommandRecord) == 16);

using CommandHandlerFn = void (*)(uint32_t player, uint32_t a, uint32_t b, uint32_t c);

struct CommandTableRow {
    int32_t code;
    CommandHandlerFn handler;
};
extern CommandTableRow FrontendCommandTable[kFrontendCommandRows];
extern CommandTableRow InGameCommandTable[kInGameCommandRows];

// The tables' contents as (code, handler) pairs in row order, which
// NetCommandTables_Register copies into them. Their handlers belong to every
// layer up to the frontend, which holds the pairs (frontend/command_rows.h);
// rows 0 and 1 (and the in-game table's row 2) hold the queue functions,
// stored by the registration.
struct CommandRowSource {
    int32_t code;
    CommandHandlerFn handler;
};

// What the layers above hand the network layer before the first command is
// sent or received: the rows of both tables, and the in-game senders the
// lockstep sends with itself (their handlers live above it too).
struct NetCommandRegistration {
    const CommandRowSource* frontendRows;  // kFrontendCommandRows pairs
    const CommandRowSource* inGameRows;    // kInGameCommandRows pairs
    void (*NetCommand_IssueLeaveGame)(uint32_t a, uint32_t b, uint32_t c);
};

// The rule a received argument is checked against.
enum CommandArgumentKind : uint8_t {
    kArgUnchecked = 0,
    kArgFactionIndex = 1,
    kArgFactionSetupRow = 2,
    kArgControlGroupIndex = 3,
    kArgUnitRefOrNone = 4,
    kArgUnitRef = 5,
    kArgModelRefOrNone = 6,
    kArgUpgradeIndex = 7,
    kArgMapRowCoordinate = 8,
    kArgMapColumnCoordinate = 9,
    kArgSmoothingPassCount = 10,
    kArgLevelListRow = 11,
    kArgCampaignListRow = 12,
    kArgSaveListRow = 13,
};

struct CommandArgumentKindRow {
    uint32_t code;
    uint8_t kinds[4];  // a, b, c, 0
};
static_assert(sizeof(CommandArgumentKindRow) == 8);
extern const CommandArgumentKindRow InGameCommandArgumentKinds[kInGameArgumentKindRows];
extern const CommandArgumentKindRow FrontendCommandArgumentKinds[kFrontendArgumentKindRows];

// Bit 0 client, bit 1 host (kNetModeClient, kNetModeHost); 0 in a local game.
extern uint32_t NetModeFlags;
// The tests of NetModeFlags: this peer joined a session, hosts one, or either.
inline bool NetMode_IsClient() { return NetMode_IsClient(NetModeFlags); }
inline bool NetMode_IsHost() { return NetMode_IsHost(NetModeFlags); }
inline bool NetMode_Networked() { return NetMode_Networked(NetModeFlags); }
// The local player's id: the low byte of every command this peer issues.
extern uint32_t NetLocalPlayerId;

// Fills both tables from the registration's rows, stores the queue
// functions, keeps the senders, empties the in-game queue and runs the
// self-check. The program's wiring calls it (through CommandRows_Register)
// before anything else, so the tables are whole before WinMain and stay so;
// test programs call it before main. Until then every row is empty: no code
// finds a handler and the lockstep's own senders send nothing. It touches
// only constant-initialised data, so it may run from any static initializer.
void NetCommandTables_Register(const NetCommandRegistration& registration);
// The self-check alone: logs each row whose handler derives another code;
// answers the number of such lines. Before start-up has written the held
// lines, its lines are held too.
int NetCommandTables_SelfCheck();
// Writes the lines the self-check held back (once start-up knows the log's
// folder); later lines go to the log at once.
void NetCommandTables_WriteStartupLog();

int32_t NetCommandTable_CodeForHandler(uint32_t base, CommandHandlerFn handler);
CommandHandlerFn NetCommandTable_HandlerForCode(uint32_t base, uint32_t limit, uint32_t code);
void NetCommand_Execute(uint32_t base, uint32_t limit, const CommandRecord* record);
// The owner check of in-game commands: a player acts only for its own
// faction (see SelectionCommand_OwnerRule). A refused command is logged once
// per row and rule and answers false. NetCommand_Execute and the senders'
// local path run it, so every peer, a local game and its replay decide alike.
bool NetCommand_OwnerAllows(uint32_t code, uint32_t player, uint32_t a, uint32_t b, uint32_t c);
bool NetCommand_CheckArgument(uint32_t kind, uint32_t value);
// Test hook: clears the once-only message flags of the dispatcher.
void NetCommand_ResetMessageFlags();

void NetCommandQueue_PushFrontend(uint32_t code, uint32_t a, uint32_t b, uint32_t c);
void NetCommandQueue_PushInGame(uint32_t code, uint32_t a, uint32_t b, uint32_t c);
// Copy the front record into packet bytes 16..31 and remove it; on an empty
// queue only the record's word 0 is set to 0.
void NetCommandQueue_PopFrontend(void* packet);
void NetCommandQueue_PopInGame(void* packet);
void NetCommandQueue_ResetInGame();
// Empties the frontend queue (a session ended: nothing queued may run in the next).
void NetCommandQueue_ResetFrontend();
bool NetCommandQueue_IsInGamePending(uint32_t value, uint32_t handlerBase);
// The number of queued records (for tests and diagnostics).
int NetCommandQueue_FrontendCount();
int NetCommandQueue_InGameCount();

void NetCommand_IssueByHandler(CommandHandlerFn handler, uint32_t a, uint32_t b, uint32_t c);

#define QORVANE_NET_SENDERS(X)                                                                                   \
    X(NetCommand_IssueSelfDestruct, SelectionCommand_SelfDestruct)                                               \
    X(NetCommand_IssueStopMovement, SelectionCommand_StopMovement)                                               \
    X(NetCommand_IssueCancelAttack, SelectionCommand_CancelAttack)                                               \
    X(NetCommand_IssueLeaveGame, SessionCommand_LeaveGame)                                                       \
    X(NetCommand_IssueSmoothCell, TerrainEditCommand_SmoothCell)                                                 \
    X(NetCommand_IssueMoveTo, SelectionCommand_MoveTo)                                                           \
    X(NetCommand_IssueAddWaypoint, SelectionCommand_AddWaypoint)                                                 \
    X(NetCommand_IssueProductionEnqueue, ProductionCommand_Enqueue)                                              \
    X(NetCommand_IssueApplyMaterialPlane, TerrainEditCommand_ApplyMaterialPlane)                                 \
    X(NetCommand_IssueClearSelection, SelectionCommand_ClearSelection)                                           \
    X(NetCommand_IssueProductionCancel, ProductionCommand_Cancel)                                                \
    X(NetCommand_IssueStop, SelectionCommand_Stop)                                                               \
    X(NetCommand_IssueClearMarkedCells, SelectionCommand_ClearMarkedCells)                                       \
    X(NetCommand_IssueApplyHeightPlane, TerrainEditCommand_ApplyHeightPlane)                                     \
    X(NetCommand_IssueSelectUnit, SelectionCommand_SelectUnit)                                                   \
    X(NetCommand_IssueToggleTerrainEditor, TerrainEditor_ToggleMode)

// The session start's sync-point command (no arguments), sent as the senders
// above send theirs.
void NetCommand_IssueReachSyncPoint();
// The leave sender as the registration handed it over (the network layer
// sends the leave through it, never through the sender itself, whose handler
// lives above it); sends nothing before the registration.
void NetCommand_IssueRegisteredLeaveGame(uint32_t a, uint32_t b, uint32_t c);

#define QORVANE_DECLARE_SENDER(Sender, Handler) void Sender(uint32_t a, uint32_t b, uint32_t c);
QORVANE_NET_SENDERS(QORVANE_DECLARE_SENDER)
#undef QORVANE_DECLARE_SENDER

// The in-game sender pattern, written once: each instance keeps its own
// once-only code and message flag. Network game: queue the command (dropped,
// logged once, when the handler has no row); local game: run the handler for
// the local player, inside the recorder's command hooks while it records.
using NetSenderCodeFn = int32_t (*)();
void NetCommand_IssueWith(CommandHandlerFn handler, NetSenderCodeFn code, std::atomic<bool>* warned, uint32_t a,
                          uint32_t b, uint32_t c);
// The code a sender looked up (kNetSenderCodeUnknown before its first
// lookup): the table is fixed while the program runs, so the lookup is made
// once. NetCommand_ForgetSender makes the next send look it up again and
// log again (for tests that change the table).
inline constexpr int32_t kNetSenderCodeUnknown = INT32_MIN;
template <CommandHandlerFn Handler, uint32_t Base>
inline std::atomic<int32_t> NetCommand_SenderCodeCache{kNetSenderCodeUnknown};
template <CommandHandlerFn Handler, uint32_t Base = kNetInGameTableBase>
int32_t NetCommand_SenderCode() {
    int32_t code = NetCommand_SenderCodeCache<Handler, Base>.load();
    if (code == kNetSenderCodeUnknown) {
        code = NetCommandTable_CodeForHandler(Base, Handler);
        NetCommand_SenderCodeCache<Handler, Base>.store(code);
    }
    return code;
}
template <CommandHandlerFn Handler>
inline std::atomic<bool> NetCommand_SenderWarned{false};
template <CommandHandlerFn Handler, uint32_t Base = kNetInGameTableBase>
void NetCommand_ForgetSender() {
    NetCommand_SenderCodeCache<Handler, Base>.store(kNetSenderCodeUnknown);
    NetCommand_SenderWarned<Handler>.store(false);
}
template <CommandHandlerFn Handler>
void NetCommand_IssueInGame(uint32_t a, uint32_t b, uint32_t c) {
    NetCommand_IssueWith(Handler, &NetCommand_SenderCode<Handler>, &NetCommand_SenderWarned<Handler>, a, b, c);
}
