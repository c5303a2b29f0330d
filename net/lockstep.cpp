// The in-game lockstep: the client's and host's packet handlers, the host's
// tick bundle, the time-outs and the sync barrier. The gate that runs these
// before each simulation step is the session tick's (session/tick.cpp),
// reached through the hooks installed in net/lockstep_hooks.cpp.
#include "net/lockstep.h"

#include <chrono>
#include <cstring>

#include "core/log.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/session_players.h"
#include "net/transfer_mailbox.h"
#include "core/ptr32.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "world/selection.h"
#include "world/world_object.h"

uint8_t NetInGameSlots[8][kNetSlotBytes];
uint8_t NetInGameTickPacket[kNetPacketMaxBytes];
uint8_t NetClientCommandPacket[kNetSlotBytes];
uint32_t NetLastTickNumber = 1;
std::atomic<uint32_t> NetTickArrived{0};
std::atomic<int32_t> NetHostTimeout{kNetLockstepTimeout};
std::atomic<uint32_t> NetLockstepForeignRecords{0};

static void executeInGameRecord(const void* record) {
    NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, static_cast<const CommandRecord*>(record));
}

static uint64_t steadyMicros() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

NetLockstepSlotTable NetLockstepSlots = {executeInGameRecord, steadyMicros};

namespace {

constexpr uint64_t kFramePeriodMicros = 1000000 / 60;  // 16,666 us: one counted frame
constexpr uint64_t kFrameCreditLimit = 2 * kFramePeriodMicros;

uint32_t wordAt(const uint8_t* bytes, uint32_t offset) {
    uint32_t word;
    std::memcpy(&word, bytes + offset, 4);
    return word;
}

void setWord(uint8_t* bytes, uint32_t offset, uint32_t word) { std::memcpy(bytes + offset, &word, 4); }

// 32-bit serial order: a is newer than b.
bool newer(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// The host's address, port (every copy sends from the session port) and
// session id.
bool fromHost(const NetPeerAddress* sender, const uint8_t* packet) {
    if (LobbyPlayers_Used() == 0) return false;
    const LobbyPlayerRecord& host = LobbyPlayers[0];
    if (host.address.port != 0 && sender->port != host.address.port) return false;
    return sender->address == host.address.address && wordAt(packet, 4) == host.sessionId;
}

// The host counts one packet counter step per tick it broadcasts, a client
// one per command packet: a tick or command further ahead than this of the
// last one taken is no packet of that peer's (taken, it would make every
// real one look old). A blind forger lands inside the window with odds of 1
// in 65,536 per packet.
constexpr uint32_t kTickCounterWindow = 0x10000;
std::atomic<bool> farTickLogged{false};

void postInGame(uint32_t textId, const LobbyPlayerRecord& record) {
    char16_t name[20];
    std::memcpy(name, record.name, sizeof name);
    name[19] = 0;
    if (SelectionServiceSlots.InGameMessages_Post != nullptr) SelectionServiceSlots.InGameMessages_Post(textId, name, nullptr);
}

void executeInGame(const void* record) { NetLockstepSlots.ExecuteRecord(record); }

void sendToClients(uint8_t* packet) {
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 1; i < count; ++i) NetPacket_Send(&LobbyPlayers[i].address, packet);
}

}  // namespace

NetLockstepPeerState NetLockstepPeer;

const NetLockstepChannel NetInGameChannel = {
    NetInGameSlots,           NetInGameTickPacket,       NetClientCommandPacket, kPacketInGameTick,
    kPacketClientInGameCommand, kPacketInGameKeepAlive, NetCommandQueue_PopInGame, executeInGame,
    postInGame,
};

// A token bucket of frame credit: each call adds the time since the last one
// (at most two periods' worth); a frame counts when a whole period of credit
// is there. At 60 fps and below every frame counts.
bool NetFramePacer_Count(NetFramePacer* pacer) {
    const uint64_t now = NetLockstepSlots.ClockMicros();
    if (pacer->started != 0) {
        const uint64_t credit = pacer->credit + (now - pacer->last);
        pacer->credit = credit > kFrameCreditLimit ? kFrameCreditLimit : credit;
    } else {
        pacer->credit = kFramePeriodMicros;
    }
    pacer->started = 1;
    pacer->last = now;
    if (pacer->credit + 1 < kFramePeriodMicros) return false;  // 1 us of slack for a whole-microsecond clock
    pacer->credit = pacer->credit >= kFramePeriodMicros ? pacer->credit - kFramePeriodMicros : 0;
    return true;
}

void NetLockstep_Reset() {
    farTickLogged.store(false);
    std::memset(NetInGameSlots, 0, sizeof NetInGameSlots);
    std::memset(NetInGameTickPacket, 0, sizeof NetInGameTickPacket);
    std::memset(NetClientCommandPacket, 0, sizeof NetClientCommandPacket);
    NetLastTickNumber = 1;
    NetTickArrived.store(0);
    NetHostTimeout.store(kNetLockstepTimeout);
    NetLockstepPeer = NetLockstepPeerState{};
}

void NetLockstep_StartSession() {
    // A client measures the game's ticks against the last tick of the
    // frontend (the host's counter only grows): a forged tick far ahead
    // cannot be the first one taken.
    const uint32_t lastTick = NetLastTickNumber;
    const bool hadTick = NetLockstepPeer.clientHasTick;
    NetLockstep_Reset();
    if (NetMode_IsClient() && hadTick) {
        NetLastTickNumber = lastTick;
        NetLockstepPeer.clientHasTick = true;
    }
    HostTickSent = 0;
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 0; i < count; ++i) {
        LobbyPlayers[i].timeout = kNetLockstepTimeout;
        LobbyPlayers[i].reported = i > 0 && NetMode_IsHost() ? 1 : 0;
        // The host measures a client's commands in the game against its last
        // command of the frontend (a client's counter only grows): a forged
        // command far ahead cannot be the first one taken. The slot carries
        // no command.
        if (NetMode_IsHost() && i > 0 && i < kLobbyPlayerRecords && wordAt(NetFrontendSlots[i], 0) != 0) {
            setWord(NetInGameSlots[i], 0, kPacketClientInGameCommand);
            setWord(NetInGameSlots[i], 8, wordAt(NetFrontendSlots[i], 8));
        }
    }
}

void NetLockstep_EndSession() {
    if (!NetMode_IsHost()) return;
    const uint32_t count = LobbyPlayers_Used();
    for (uint32_t i = 1; i < count && i < kLobbyPlayerRecords; ++i) {
        if (wordAt(NetInGameSlots[i], 0) == 0) continue;
        std::memset(NetFrontendSlots[i], 0, kNetSlotBytes);
        setWord(NetFrontendSlots[i], 0, kPacketClientFrontendCommand);
        setWord(NetFrontendSlots[i], 8, wordAt(NetInGameSlots[i], 8));
    }
}

uint32_t NetTickBundle_Blocks(const uint8_t* packet) {
    const int32_t blocks = static_cast<int32_t>(wordAt(packet, 0)) >> 16;
    return blocks >= 1 && blocks <= 8 ? static_cast<uint32_t>(blocks) : 0;
}

void NetLockstepChannel_ExecuteBundle(const NetLockstepChannel& channel, const uint8_t* packet) {
    const uint32_t blocks = NetTickBundle_Blocks(packet);
    for (uint32_t k = 0; k < blocks; ++k) {
        alignas(4) uint8_t record[16];
        std::memcpy(record, NetTickBundle_Record(packet, k), sizeof record);
        channel.execute(record);
    }
}

uint32_t NetLockstepChannel_ClientSend(const NetLockstepChannel& channel, const NetPeerAddress* host) {
    setWord(channel.clientPacket, 0, channel.commandType);
    NetPacketCounter.fetch_add(1);
    channel.pop(channel.clientPacket);
    return NetPacket_Send(host, channel.clientPacket);
}

bool NetLockstepChannel_ClientTakeTick(const NetLockstepChannel& channel, const NetPeerAddress* host,
                                       const uint8_t* packet) {
    const uint32_t counter = wordAt(packet, 8);
    // The first tick of a session is taken whatever its counter; after it,
    // an equal counter means the host has not seen our answer (the same
    // packet goes again, header completed afresh with its own counter), and
    // an older one is a late duplicate, dropped.
    if (NetLockstepPeer.clientHasTick) {
        if (counter == NetLastTickNumber) {
            NetPacket_SendCounted(host, channel.clientPacket, wordAt(channel.clientPacket, 8));
            return false;
        }
        if (!newer(counter, NetLastTickNumber)) return false;
        if (counter - NetLastTickNumber > kTickCounterWindow) {
            if (!farTickLogged.exchange(true)) {
                Log_Write("network: tick counter %u is more than %u ahead of the last tick %u, dropped", counter,
                          kTickCounterWindow, NetLastTickNumber);
            }
            return false;
        }
    }
    NetLockstepPeer.clientHasTick = true;
    NetLastTickNumber = counter;
    NetLockstepChannel_ExecuteBundle(channel, packet);
    NetLockstepChannel_ClientSend(channel, host);
    NetTickArrived.store(1);
    return true;
}

void NetLockstepChannel_ClientPlayerLeft(const NetLockstepChannel& channel, const uint8_t* packet) {
    // A player left naming no record, or the host's record, changes nothing.
    int index = NetSessionPlayers_FindId(wordAt(packet, 16));
    if (index <= 0) return;
    Log_Write("network: the host reports player %u \"%ls\" gone, removed from the session", LobbyPlayers[index].playerId,
              LobbyPlayers[index].name);
    // A time-out at 0 is a leave whose command ran here and posted its own
    // line, as the host's drop takes it: one event, one line. Any other
    // record the host reports gone was dropped by it.
    if (LobbyPlayers[index].timeout > 0) channel.post(kTextPlayerDropped, LobbyPlayers[index]);
    NetSessionPlayers_Remove(static_cast<uint32_t>(index));
}

uint32_t NetLockstep_ClientSendCommands() {
    if (LobbyPlayers_Used() == 0) {
        setWord(NetClientCommandPacket, 0, kPacketClientInGameCommand);
        NetPacketCounter.fetch_add(1);
        NetCommandQueue_PopInGame(NetClientCommandPacket);
        return 1;
    }
    return NetLockstepChannel_ClientSend(NetInGameChannel, &LobbyPlayers[0].address);
}

bool NetLockstep_ClientHandlePacket(const NetPeerAddress* sender, const uint8_t* packet) {
    if (!fromHost(sender, packet)) return false;
    const uint32_t typeWord = wordAt(packet, 0);
    if ((typeWord & 0xFFFF) == kPacketInGameTick) {
        NetHostTimeout.store(kNetLockstepTimeout);
        return NetLockstepChannel_ClientTakeTick(NetInGameChannel, &LobbyPlayers[0].address, packet);
    }
    if (typeWord == kPacketInGameKeepAlive) {
        alignas(4) uint8_t answer[32] = {};
        setWord(answer, 0, kPacketInGameKeepAliveAnswer);
        NetPacket_Send(&LobbyPlayers[0].address, answer);
        NetHostTimeout.store(kNetLockstepTimeout);
        return false;
    }
    if (typeWord == kPacketPlayerLeft) NetLockstepChannel_ClientPlayerLeft(NetInGameChannel, packet);
    return false;
}

bool NetLockstep_ConsumeTickArrival() { return NetTickArrived.exchange(0) == 0; }

bool NetLockstepChannel_HostTakeCommand(const NetLockstepChannel& channel, uint32_t index, const uint8_t* packet) {
    LobbyPlayerRecord& record = LobbyPlayers[index];
    uint8_t* slot = channel.slots[index];
    const bool empty = wordAt(slot, 0) == 0;
    const uint32_t counter = wordAt(packet, 8);
    if (!empty && !newer(counter, wordAt(slot, 8))) return false;  // a resend or an old packet
    // A client counts one step per command packet: one further ahead than
    // the window is no packet of the client's (taken, it would make every
    // real one look old until the client is dropped), as a client drops such
    // ticks of its host.
    if (!empty && counter - wordAt(slot, 8) > kTickCounterWindow) {
        if (!NetLockstepPeer.farCommandLogged[index]) {
            NetLockstepPeer.farCommandLogged[index] = true;
            Log_Write("network: command counter %u of player %u is more than %u ahead of its last command %u, dropped",
                      counter, record.playerId, kTickCounterWindow, wordAt(slot, 8));
        }
        return false;
    }
    record.reported = 1;
    std::memcpy(slot, packet, kNetSlotBytes);
    const uint32_t word0 = wordAt(slot, 16);
    const uint32_t id = record.playerId & 0xFF;
    if (word0 >= 256 && (word0 & 0xFF) != id) {
        // A record in another player's name: the owner checks trust the
        // player byte, so the command is dropped (its record word cleared);
        // the packet still counts as the client's answer for this tick.
        NetLockstepForeignRecords.fetch_add(1);
        if (!NetLockstepPeer.foreignLogged[index]) {
            NetLockstepPeer.foreignLogged[index] = true;
            Log_Write("network: command from player %u in the name of player %u dropped", id, word0 & 0xFF);
        }
        setWord(slot, 16, 0);
    }
    return true;
}

void NetLockstep_HostHandlePacket(const NetPeerAddress* sender, const uint8_t* packet) {
    int index = NetSessionPlayers_FindSender(sender, wordAt(packet, 4));
    if (index <= 0) return;  // strangers, and packets posing as the host itself
    LobbyPlayerRecord& record = LobbyPlayers[index];
    // Its leave ran (the record goes at the next drop): what it sent as it
    // went, copies of the leave or a last answer, must not make it a player
    // again, to be dropped later as one that fell silent.
    if (record.timeout <= 0) return;
    const uint32_t typeWord = wordAt(packet, 0);
    if (typeWord == kPacketClientInGameCommand) {
        record.timeout = kNetLockstepTimeout;
        NetLockstepChannel_HostTakeCommand(NetInGameChannel, static_cast<uint32_t>(index), packet);
        return;
    }
    if (typeWord == kPacketInGameKeepAliveAnswer) record.timeout = kNetLockstepTimeout;
}

bool NetLockstepChannel_HostBroadcast(const NetLockstepChannel& channel, bool resend) {
    const uint32_t count = LobbyPlayers_Used();
    bool missing = false;
    for (uint32_t i = 1; i < count; ++i) missing = missing || LobbyPlayers[i].reported == 0;
    if (count > 1 && missing) {
        if (resend) {
            for (uint32_t i = 1; i < count; ++i) {
                if (LobbyPlayers[i].reported != 0) {
                    alignas(4) uint8_t keepAlive[32] = {};
                    setWord(keepAlive, 0, channel.keepAlive);
                    NetPacket_Send(&LobbyPlayers[i].address, keepAlive);
                } else if (wordAt(channel.tickPacket, 0) != 0) {
                    NetPacket_Send(&LobbyPlayers[i].address, channel.tickPacket);
                }
            }
        }
        return true;
    }
    for (uint32_t i = 1; i < count; ++i) LobbyPlayers[i].reported = 0;
    NetPacketCounter.fetch_add(1);
    channel.pop(channel.slots[0]);
    uint32_t blocks = 0;
    const uint32_t slots = count == 0 ? 1 : count;
    for (uint32_t i = 0; i < slots; ++i) {
        if (wordAt(channel.slots[i], 16) < 256) continue;
        std::memcpy(channel.tickPacket + 32 * blocks, channel.slots[i], kNetSlotBytes);
        ++blocks;
    }
    if (blocks == 0) {
        std::memcpy(channel.tickPacket, channel.slots[0], kNetSlotBytes);
        blocks = 1;
    }
    setWord(channel.tickPacket, 0, blocks << 16 | channel.tickType);
    sendToClients(channel.tickPacket);
    return false;
}

// The frontend's last tick started the game on every peer that ran it, and
// the host left the frontend's lockstep right after running it, so no later
// frontend step sends it again. A client that lost it stays on its page (it
// takes none of the game's packets) until it loses the host, while the others
// wait for it at the start until the host drops it. So while the game waits
// at its start, a client that has not arrived there hears that tick again,
// with its own counter, beside the game's tick; a client that ran it drops
// the copy as old or, in the game, as no packet of the game's.
static void resendGameStart() {
    if ((GameFlagWord & kGameFlagWaitingAtStart) == 0) return;
    NetFrontendLockstep_HostResendLastTick(1, true);
}

bool NetLockstep_HostTryBroadcastTick(bool resend) {
    if (resend) resendGameStart();
    return NetLockstepChannel_HostBroadcast(NetInGameChannel, resend);
}

void NetLockstep_HostExecuteTick() { NetLockstepChannel_ExecuteBundle(NetInGameChannel, NetInGameTickPacket); }

bool NetLockstepChannel_DropSilent(const NetLockstepChannel& channel) {
    uint32_t dropped[8];
    uint32_t droppedCount = 0;
    uint32_t i = 1;
    while (i < LobbyPlayers_Used()) {
        LobbyPlayerRecord& record = LobbyPlayers[i];
        // A time-out already at 0 is a leave (its command ran and posted its line).
        const bool left = record.timeout <= 0;
        bool drop = left;
        if (!drop) {
            record.timeout -= 1;
            if (record.timeout == 0) {
                drop = true;
                channel.post(kTextPlayerDropped, record);
            }
        }
        if (!drop) {
            ++i;
            continue;
        }
        if (left) {
            Log_Write("network: player %u \"%ls\" left the game, removed from the session", record.playerId,
                      record.name);
        } else {
            Log_Write("network: player %u \"%ls\" fell silent, dropped from the session", record.playerId, record.name);
        }
        dropped[droppedCount++] = record.playerId;
        // The record's slot moves with it.
        const uint32_t count = LobbyPlayers_Used();
        std::memmove(channel.slots[i], channel.slots[i + 1], (count - i - 1) * kNetSlotBytes);
        std::memset(channel.slots[count - 1], 0, kNetSlotBytes);
        NetSessionPlayers_Remove(i);
    }
    for (uint32_t k = droppedCount; k-- > 0;) {
        alignas(4) uint8_t left[32] = {};
        setWord(left, 0, kPacketPlayerLeft);
        setWord(left, 16, dropped[k]);
        sendToClients(left);
    }
    return droppedCount > 0;
}

void NetLockstep_HostDropSilentPlayers() {
    if (LobbyPlayers_Used() < 2) return;
    if (!NetFramePacer_Count(&NetLockstepPeer.hostPacer)) return;
    if (NetLockstepChannel_DropSilent(NetInGameChannel)) SessionCommand_ReachSyncPoint(0xFFFFFFFFu, 0, 0, 0);
}

// The local player's leave, in its own name, to the host: three copies of
// one command packet under one new counter (the client sends nothing after
// them). A host that hears one takes it as this client's command and runs
// it with the others in its next tick; the copies after it are old.
static void sendLeaveToHost() {
    if (LobbyPlayers_Used() == 0) return;
    alignas(4) uint8_t packet[kNetSlotBytes] = {};
    setWord(packet, 0, kPacketClientInGameCommand);
    setWord(packet, 16, kInGameCodeLeaveGame << 8 | (NetLocalPlayerId & 0xFF));
    const uint32_t counter = NetPacketCounter.fetch_add(1) + 1;
    for (uint32_t copy = 0; copy < 3; ++copy) NetPacket_SendCounted(&LobbyPlayers[0].address, packet, counter);
}

void NetLockstep_ClientLoseHost() {
    if (!NetFramePacer_Count(&NetLockstepPeer.clientPacer)) return;
    const int32_t left = NetHostTimeout.fetch_sub(1) - 1;
    // A client that asked to leave waits for its leave to come back only
    // while its host answers: the host's time-out would hold the player in a
    // stalled game for 12.8 s.
    const int32_t silent = kNetLockstepTimeout - left;
    const bool givenUp = NetLockstepPeer.leaveAsked && silent >= kNetLeaveHostPatience;
    if (left > 0 && !givenUp) return;
    NetModeFlags &= ~kNetModeNetworked;
    if (givenUp && LobbyPlayers_Used() > 0) {
        Log_Write("network: the host \"%ls\" has sent nothing for %d frames since the leave was asked; the game ends "
                  "as left",
                  LobbyPlayers[0].name, silent);
        sendLeaveToHost();
    }
    NetTransportSlots.Close();
    NetTransportSlots.Shutdown();
    // The session is gone: a transfer half received and commands still
    // queued for the frontend would otherwise live on into the next one.
    UiTransferMailbox_ClearReceived();
    NetCommandQueue_ResetFrontend();
    // Silent host, or this client dropped by it (it stalled): the client only
    // knows the connection is gone. The line says the game goes on only
    // where it does; a game the player asked to leave ends at once, and the
    // menu says that the player left.
    if (LobbyPlayers_Used() > 0 && NetLockstepPeer.hostLeft) {
        Log_Write("network: the host \"%ls\" left the game, %s", LobbyPlayers[0].name,
                  NetLockstepPeer.leaveAsked ? "the game ends as left" : "the game goes on as a local game");
        if (!NetLockstepPeer.leaveAsked) postInGame(kTextHostLeft, LobbyPlayers[0]);
    } else if (LobbyPlayers_Used() > 0 && !givenUp) {
        Log_Write("network: lost the connection to the host \"%ls\", %s", LobbyPlayers[0].name,
                  NetLockstepPeer.leaveAsked ? "the game ends as left" : "the game goes on as a local game");
        if (!NetLockstepPeer.leaveAsked) postInGame(kTextHostLost, LobbyPlayers[0]);
    }
    if (NetLockstepPeer.leaveAsked) NetLockstep_NoteOwnLeave();
    bool barrierOpen = false;
    for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) barrierOpen = barrierOpen || LobbyPlayers[i].syncArrivals == 0;
    // A local game now: the local player's arrival, issued as a local command
    // (recorded while the recorder records), completes the barrier at once.
    if (barrierOpen) NetCommand_IssueReachSyncPoint();
    const uint32_t oldId = NetLocalPlayerId & 0xFF;
    NetSessionPlayers_KeepLocalAlone(oldId);
    NetLocalPlayerId = 0;
    LocalPlayerNumber = 0;
    PlayerSelectionBlockTable[0] = PlayerSelectionBlockTable[oldId];
    // The world knows its own player by the same number.
    if (WorldContext* w = Session_World(); w != nullptr) w->localPlayer = 0;
    if (NetLockstepPeer.leaveAsked) GameFlagWord |= kGameFlagLeft;
}

void NetLockstep_LeaveGame() { NetLockstep_IssueLeave(0, 0, 0); }

void NetLockstep_IssueLeave(uint32_t a, uint32_t b, uint32_t c) {
    if (c == 0 && NetMode_IsClient()) NetLockstepPeer.leaveAsked = true;
    NetCommand_IssueRegisteredLeaveGame(a, b, c);
}

void NetLockstep_HostLeft() {
    if (!NetMode_IsClient()) return;
    NetLockstepPeer.hostLeft = true;
    NetHostTimeout.store(0);
}

void NetLockstep_NoteOwnLeave() {
    NetLockstepPeer.ownLeave = true;
    NetLockstepPeer.ownLeaveAsHost = NetMode_IsHost();
    std::memset(NetLockstepPeer.sessionHost, 0, sizeof NetLockstepPeer.sessionHost);
    if (LobbyPlayers_Used() == 0) return;
    std::memcpy(NetLockstepPeer.sessionHost, LobbyPlayers[0].name, sizeof NetLockstepPeer.sessionHost);
    NetLockstepPeer.sessionHost[19] = 0;
}

void NetLockstep_HostResendLastTick(uint32_t copies) {
    if (!NetMode_IsHost() || NetTickBundle_Blocks(NetInGameTickPacket) == 0) return;
    const uint32_t counter = wordAt(NetInGameTickPacket, 8);
    for (uint32_t copy = 0; copy < copies; ++copy) {
        for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) {
            NetPacket_SendCounted(&LobbyPlayers[i].address, NetInGameTickPacket, counter);
        }
    }
}

void NetSyncBarrier_Arrive(uint32_t player, void (*complete)(), void (*echo)()) {
    if (!NetMode_Networked()) {
        complete();
        return;
    }
    int index = player <= 0xFF ? NetSessionPlayers_FindId(player) : -1;
    if (index >= 0) LobbyPlayers[index].syncArrivals += 1;
    if (NetMode_IsClient() && index >= 0) {
        if (player == 0 && LobbyPlayers[index].syncArrivals >= 2) complete();
        return;
    }
    if (!NetMode_IsHost()) return;
    for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) {
        if (LobbyPlayers[i].syncArrivals == 0) return;
    }
    if (LobbyPlayers_Used() > 0 && LobbyPlayers[0].syncArrivals < 2) {
        echo();  // the clients see the host's second arrival
        return;
    }
    complete();
}

void SessionCommand_ReachSyncPoint(uint32_t player, uint32_t, uint32_t, uint32_t) {
    NetSyncBarrier_Arrive(
        player,
        [] {
            if ((GameFlagWord & kGameFlagWaitingAtStart) != 0) GameFlagWord &= ~(kGameFlagWaitingAtStart | 1u);
        },
        NetCommand_IssueReachSyncPoint);
}

bool Lobby_IsTargetOfOtherPlayer(const ModelRuntime* runtime, uint32_t player) {
    if (runtime == nullptr) return false;
    const uint32_t link = Ptr32_FromPointer(runtime);
    for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) {
        const uint32_t id = LobbyPlayers[i].playerId;
        if (id > 255 || id == player) continue;
        const PlayerSelectionBlock* block = SelectionBlock_Of(id);
        if (block != nullptr && block->target == link) return true;
    }
    return false;
}
