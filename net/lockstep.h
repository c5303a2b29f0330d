// The in-game lockstep: the host collects one command packet from every
// client per lockstep tick, adds its own command and sends the bundle to all;
// every peer, the host too, executes the bundle when its step counter
// reaches the next multiple of NetTickInterval. Silent clients are dropped
// by the host; a client whose host falls silent goes on alone.
//
// Everything here runs on the main thread: the gate inside the session tick
// (under the tick lock), the time-outs from the page tick. Packets arrive
// only through the UI mailbox ring. UDP duplicates and reorders: ticks and
// command packets are taken only when their counter is newer (32-bit serial
// order) than the last one taken.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/lobby_players.h"
#include "core/service_slots.h"
#include "core/spinlock.h"
#include "data/text_tables.h"
#include "net/packet.h"

struct SessionHookTable;
struct ModelRuntime;

inline constexpr uint32_t kNetSlotBytes = 32;
inline constexpr int32_t kNetLockstepTimeout = 256;
// The network's lines, each with a player's name as placeholder 0. A
// player's going reads one way wherever it happens (the lobby, the
// session's pages, a game) and on every screen: it left by its own choice
// (the game's line of a player who left, which the game itself posts when
// the leave command runs); the host dropped it because it no longer
// answered; the host removed it from its lobby. Then the lines of the host
// (the host's name): the connection to the host lost in a game that goes
// on alone; this client left the host's session; the host closed its own
// session; the connection to the host lost where nothing goes on (the
// lobby, the session's pages, a game that ends); the host ended the session
// (its way back to the menu, or its level discarded); the host left the
// game, which goes on alone. The drop, the removal and the last three are
// the program's own texts, which the game's network page lacks.
inline constexpr uint32_t kTextPlayerLeft = 0xFF08;
inline constexpr uint32_t kTextPlayerDropped = kCaptionPlayerDropped;
inline constexpr uint32_t kTextPlayerRemoved = kCaptionPlayerRemoved;
inline constexpr uint32_t kTextHostLost = 0xFF01;
inline constexpr uint32_t kTextLeftSession = 0xFF02;
inline constexpr uint32_t kTextSessionClosed = 0xFF04;
inline constexpr uint32_t kTextHostConnectionLost = kCaptionHostConnectionLost;
inline constexpr uint32_t kTextHostEndedSession = kCaptionHostEndedSession;
inline constexpr uint32_t kTextHostLeft = kCaptionHostLeftGame;

// The in-game command a player leaves a game with (SessionCommand_LeaveGame,
// its row in the in-game table); its code is the protocol's.
inline constexpr uint32_t kInGameCodeLeaveGame = 0x150;
// Counted frames a client that asked to leave a game waits for a silent
// host (one that sends nothing: gone, or out of reach) before it leaves
// without its leave coming back: a second, longer than a live host goes
// between two ticks at the longest tick interval (14 steps, 0.7 s).
inline constexpr int32_t kNetLeaveHostPatience = 20;

// A tick bundle (in-game or frontend): its type word's high half counts the
// 32-byte command blocks, and block k's CommandRecord lies at 32k + 16. The
// blocks of a bundle, 1..8; 0 for any other count (such a bundle carries
// nothing and runs nothing).
uint32_t NetTickBundle_Blocks(const uint8_t* packet);
inline const uint8_t* NetTickBundle_Record(const uint8_t* packet, uint32_t k) { return packet + 32 * k + 16; }

// Entry i: session player i's last command packet as received (header, then
// a CommandRecord); a slot whose type word is 0 is empty and takes the first
// packet it is offered.
extern uint8_t NetInGameSlots[8][kNetSlotBytes];
// The last tick packet the host built.
extern uint8_t NetInGameTickPacket[kNetPacketMaxBytes];
// The last command packet a client sent (kept for resending).
extern uint8_t NetClientCommandPacket[kNetSlotBytes];
// The counter of the last tick packet a client executed; 1 at start.
extern uint32_t NetLastTickNumber;
// Set when a client executed a tick packet; taken by the gate.
extern std::atomic<uint32_t> NetTickArrived;
// A client's patience with its host, in counted frames.
extern std::atomic<int32_t> NetHostTimeout;

// Command records whose player is not their sender's (dropped), counted.
extern std::atomic<uint32_t> NetLockstepForeignRecords;

// What executes a bundle's records; NetCommand_Execute on the in-game table
// by default. The clock (microseconds, monotonic) paces the time-outs:
// they count at most one frame per 1/60 s, so an uncapped frame rate does
// not drop healthy peers early.
struct NetLockstepSlotTable {
    void (*ExecuteRecord)(const void* record);
    uint64_t (*ClockMicros)();
};
extern NetLockstepSlotTable NetLockstepSlots;

// Time-out pacing of one watcher: true when this frame counts.
struct NetFramePacer {
    uint64_t last;
    uint64_t credit;
    uint32_t started;
};
bool NetFramePacer_Count(NetFramePacer* pacer);

// The rest of a peer's lockstep words (one record, so that a test can run
// several peers in one process by swapping it with the globals above).
struct NetLockstepPeerState {
    bool clientHasTick;         // false until the client executed its session's first tick
    bool foreignLogged[8];      // once-only message per peer index
    bool farCommandLogged[8];   // once-only message per peer index: a command counter far ahead
    NetFramePacer hostPacer;    // the host's watch over its clients
    NetFramePacer clientPacer;  // a client's watch over its host
    bool leaveAsked;            // a client's own leave is on its way to the host
    bool hostLeft;              // a client: the host's own leave ran here (the game goes on alone)
    // The local player left the network game by its own hand (its leave ran,
    // or it gave its silent host up after asking), and the host of that
    // session (its name; the host's own on the host): the line the menu
    // shows once the game is over.
    bool ownLeave;
    bool ownLeaveAsHost;
    char16_t sessionHost[20];
};
extern NetLockstepPeerState NetLockstepPeer;

// Empties the slots, the tick packet, the counters and the time-out pacing
// for a new session (the player list is kept).
void NetLockstep_Reset();

// A network session starts: Reset, every record's time-out full and, on the
// host, every client counted as reported, so the first bundle carries the
// host's command alone (the clients answer it).
void NetLockstep_StartSession();
// A network session's game ended: on the host, each client's frontend slot
// takes the counter of its last command of the game (a client's counter
// only grows, and a long game runs it far past its last frontend command),
// without a command, and moved with the records the game dropped.
void NetLockstep_EndSession();

// Client: a packet from `sender`. True when a new tick packet was executed.
bool NetLockstep_ClientHandlePacket(const NetPeerAddress* sender, const uint8_t* packet);
// Client: the next command packet (counter + 1, the front of the in-game
// queue) to the host; NetPacket_Send's result.
uint32_t NetLockstep_ClientSendCommands();
// True when no tick packet was executed since the last call; clears the mark.
bool NetLockstep_ConsumeTickArrival();
// Host: a packet from `sender`.
void NetLockstep_HostHandlePacket(const NetPeerAddress* sender, const uint8_t* packet);
// Host: false when the tick was built and sent, true while clients are
// missing (with `resend`, the missing ones get the last tick again and the
// others a keep-alive; while the game waits at its start, a client that has
// not arrived also gets the frontend's last tick, the one that started it).
bool NetLockstep_HostTryBroadcastTick(bool resend);
// Host: runs the last built tick packet's records in block order.
void NetLockstep_HostExecuteTick();
// Host, once per frame with two or more players: counts the clients'
// time-outs down and drops the silent ones (the line that they were
// dropped, player left packets to the rest, the sync barrier re-evaluated).
void NetLockstep_HostDropSilentPlayers();
// Client, once per frame: counts the host's time-out down; at 0 the game
// goes on as a local game (ids swapped so the local player is player 0),
// with the line that the host was lost (or, after its own leave ran here,
// that it left); when the local player's leave was asked
// (NetLockstep_LeaveGame), the host is given up after kNetLeaveHostPatience
// silent frames and the game ends as left.
void NetLockstep_ClientLoseHost();

// The local player leaves the game (the leave key, host or client): the
// leave command goes out as every command does. A client notes it: it
// waits for the tick that carries its leave only while its host answers; a
// host silent for kNetLeaveHostPatience frames (already at the key, or
// after it) is given up at once, and the game ends as left (its leave
// sent to the host as it goes, in case the host still hears).
void NetLockstep_LeaveGame();
// The quit window's buttons (c 0: leave the network game, 1: give up, its
// units removed, 2: end the game): the leave command with `c`; the leave
// (c 0) as NetLockstep_LeaveGame.
void NetLockstep_IssueLeave(uint32_t a, uint32_t b, uint32_t c);
// Client: the host's own leave ran here. The game goes on alone at the next
// counted frame, with the line that the host left (not that it was lost).
void NetLockstep_HostLeft();
// The local player's own leave of a network game ran (the session still
// networked): noted with the host's name, for the line after the game.
void NetLockstep_NoteOwnLeave();
// Host: the last tick packet it built (the one that carries its own leave)
// to every client `copies` times more under its own counter, as no later
// tick will: a client that lost it still hears that the host left.
void NetLockstep_HostResendLastTick(uint32_t copies);
// The tick handler while the end movie plays: keeps the lockstep going
// without simulation steps.
void GameSession_NetworkTick(void* self = nullptr, SpinLockWord* lock = nullptr);

// In-game command 0x550 (arguments unused): the two-round sync barrier of the
// session start. In a network game `player`'s record counts one arrival; a
// client completes when the host's second arrival comes; the host completes
// once every record has arrived and its own record twice (it issues the
// command again, the echo, until then). Player -1 only re-evaluates the
// host's check. A local game completes at once. Completion clears
// GameFlagWord bits 0x10 and 0x01 when 0x10 is set.
void SessionCommand_ReachSyncPoint(uint32_t player, uint32_t a, uint32_t b, uint32_t c);

// True when a session player other than `player` has `runtime` as its
// picked upgrade target.
bool Lobby_IsTargetOfOtherPlayer(const ModelRuntime* runtime, uint32_t player);

// One lockstep's packets and tables. The in-game lockstep and the frontend
// lockstep (net/frontend_lockstep.h) run the same rules on their own slots,
// tick packet and packet types: ticks and command packets are taken only when
// newer, a record in another player's name is dropped, a player left naming
// no record or the host changes nothing.
struct NetLockstepChannel {
    uint8_t (*slots)[kNetSlotBytes];
    uint8_t* tickPacket;     // the last tick packet the host built
    uint8_t* clientPacket;   // the last command packet a client sent
    uint32_t tickType;       // low half of the tick's type word
    uint32_t commandType;
    uint32_t keepAlive;
    void (*pop)(void* packet);                                 // the local queue's next record into a packet
    void (*execute)(const void* record);                       // runs one record of a bundle
    void (*post)(uint32_t textId, const LobbyPlayerRecord&);   // the "dropped" and "host lost" lines
};
extern const NetLockstepChannel NetInGameChannel;
// Runs a bundle's 1..8 records in block order (other block counts run nothing).
void NetLockstepChannel_ExecuteBundle(const NetLockstepChannel& channel, const uint8_t* packet);
// Host: client `index`'s command packet into its slot when newer than the
// slot's; reported := 1 then. False for a resend or an old packet.
bool NetLockstepChannel_HostTakeCommand(const NetLockstepChannel& channel, uint32_t index, const uint8_t* packet);
// Host: as NetLockstep_HostTryBroadcastTick, on the channel.
bool NetLockstepChannel_HostBroadcast(const NetLockstepChannel& channel, bool resend);
// Client: a tick packet from the host reached at `host`. True when executed
// (the channel's next command packet then went out); false for a resend
// request answered or a late duplicate dropped.
bool NetLockstepChannel_ClientTakeTick(const NetLockstepChannel& channel, const NetPeerAddress* host,
                                       const uint8_t* packet);
// Client: counter + 1 and the channel's next command packet to `host`.
uint32_t NetLockstepChannel_ClientSend(const NetLockstepChannel& channel, const NetPeerAddress* host);
// Client: a player left packet; the record it names (not the host's) is
// removed with the line that the host dropped it, unless its time-out is at
// 0 already (its leave command ran here and said that it left).
void NetLockstepChannel_ClientPlayerLeft(const NetLockstepChannel& channel, const uint8_t* packet);
// Host, once per counted frame: time-outs down, silent clients dropped
// with the line that they were (a record whose time-out was at 0 already
// left, its leave command said so: no line), their slots moving with the
// records, player left packets to the rest (last dropped first); true when
// anybody was dropped.
bool NetLockstepChannel_DropSilent(const NetLockstepChannel& channel);

// The two-round sync barrier of both lockstep phases: `player`'s arrival
// counted; `complete` runs when the barrier is passed, `echo` issues the
// host's second arrival. Player -1 only re-evaluates the host's check.
void NetSyncBarrier_Arrive(uint32_t player, void (*complete)(), void (*echo)());

// Fills the session's network hooks with the lockstep gate's functions.
void NetLockstep_InstallSessionHooks(SessionHookTable* hooks);
