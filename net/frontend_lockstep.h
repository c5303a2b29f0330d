// The frontend lockstep (LobbyState 4 on the host, 5 on a client): between
// the host's start in the lobby and the game, the frontend pages run in a
// lockstep of frontend commands on the in-game lockstep's rules (its
// channel, net/lockstep.h), the clients fetch every session player's record
// from the host, the host fetches every emblem in 232-byte chunks and then
// offers all players' data as one table through the transfer mailbox. Also
// the lobby broadcast of frontend commands and the frontend's two-round sync
// barrier.
//
// Main thread only (the frontend's network step and page tick); the table's
// chunks travel on the mailbox timer.
#pragma once

#include <cstdint>

#include "core/service_slots.h"
#include "net/lockstep.h"
#include "ui/emblem.h"

struct UiNode;

inline constexpr uint32_t kEmblemChunkBytes = 232;
inline constexpr uint32_t kEmblemLastChunk = 4640;  // 224 bytes there
inline constexpr uint32_t kEmblemCountdown = 4;
inline constexpr uint32_t kTextPlayerJoined = 0xFF03;
// The frontend command that runs a ROM action (FrontendCommand_RunRomAction,
// its row in the frontend table; the code is the protocol's): with action 0
// in a client's name, the client's leave.
inline constexpr uint32_t kFrontendCodeRunRomAction = 0xDC0;

extern uint8_t NetFrontendSlots[8][kNetSlotBytes];
extern uint8_t NetFrontendTickPacket[kNetPacketMaxBytes];
extern uint8_t NetClientFrontendPacket[kNetSlotBytes];
extern const NetLockstepChannel NetFrontendChannel;

struct NetFrontendLockstepRecord {
    uint32_t fixedPlayers;       // the player count the host's start announced
    uint32_t emblemCountdown;    // host: steps until missing emblems are asked for
    uint32_t startUnanswered;    // host: bit i, client i asked for no record yet
    uint64_t startMicros;        // host: when the start went out (the lockstep clock)
    uint8_t startPacket[128];    // host: the session packet that carried the start
    void* offeredTable;          // host: the player data table on offer (arena block)
    PlayerEmblem localEmblem;    // this peer's emblem (loaded when it joined)
    uint32_t localEmblemLoaded;
};
extern NetFrontendLockstepRecord NetFrontendLockstep;

// Host, LobbyState 2 -> 4: the slots emptied, every client's time-out full
// and its start unanswered, the emblem countdown armed. Until a client
// answers the start (a record request or a keep-alive answer, which it
// sends only from the lockstep) it gets `startPacket` (the session packet
// with the start word) and a keep-alive at every step, and no tick is
// built: the first tick goes out once every client runs the lockstep, and
// a client's packets from before its answer answer no tick.
//
// A client that has not answered the start within kStartAnswerMicros is
// dropped (its "left" line, a player left packet to the others), so that a
// silent member holds the others for less than a second.
inline constexpr uint64_t kStartAnswerMicros = 800000;
void NetFrontendLockstep_StartHost(const uint8_t* startPacket);
// Client, LobbyState 3 -> 5: the fixed player count, the records' progress
// and data flags cleared, ticks taken only when newer than `startCounter`
// (the start packet's counter), a command packet without a command and the
// first record request out.
void NetFrontendLockstep_StartClient(uint32_t fixedPlayers, uint32_t startCounter);

void NetSession_HandleHostLockstepPacket(void* sender, void* packet, UiNode* root);
// True while clients are missing.
bool NetSession_HostLockstepStep(UiNode* root);
// True when a new frontend tick was executed.
bool NetSession_HandleClientLockstepPacket(void* sender, void* packet, UiNode* root);
// True when no tick arrived since the last call (clears the mark).
bool NetSession_ConsumeLockstepArrival();
void Lobby_ScanPlayerTimeouts();
void NetSession_ClientLoseHost();

// Host: the emblem table of the session players in record order (data flags,
// then the emblem where flag 2 is set) encoded and offered; false when
// nothing was offered (one player, an encoder or allocation failure).
bool NetFrontendLockstep_OfferPlayerData();

// The host leaving its session (in the lobby or the lockstep): a frontend
// tick of its own, the one record (code, a, b, c) in the host's name, goes
// to every client `copies` times with one new counter; a client (in its
// lobby or its lockstep) runs the first copy it takes and drops the others
// as old. Nothing on a client or without clients.
void NetFrontendLockstep_HostSendParting(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t copies);
// A client leaving the session of its own will (in its lobby or the
// lockstep): its command packet carrying the one record (code, a, b, c) in
// its own name goes to the host `copies` times under one new counter; the
// host takes the first (as the client's answer to the tick it waits for),
// runs it with the others in its next tick, and drops the copies as old.
// Nothing on the host or outside a session.
void NetFrontendLockstep_ClientSendParting(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t copies);
// Host: its last frontend tick (the lobby's broadcast or the lockstep's
// bundle) to every client `copies` times more under the counter it went
// with, for a tick no later step sends again to a client that lost it: one
// the host sends as it leaves, or the one that started the game (with
// `onlyNotArrived`, only to the clients that have not arrived at the
// game's start barrier). Nothing on a client or without such a tick.
void NetFrontendLockstep_HostResendLastTick(uint32_t copies, bool onlyNotArrived = false);

// Frontend commands 0xD0, 0x16F0 and 0x1710.
void LobbyCommand_ReachSyncPoint(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void LobbyCommand_AwaitPlayerData(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void LobbyCommand_ConfirmPlayerData(uint32_t player, uint32_t a, uint32_t b, uint32_t c);

// Test hook: every once-per-run line may be written again.
void NetFrontendLockstep_ResetMessages();
