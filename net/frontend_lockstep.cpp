// The frontend lockstep (see frontend_lockstep.h), in the order a start meets
// it: the channel and the start on both sides, the host's handler and step
// (records served, emblems fetched, the player data table offered), the
// client's handler and tick sender, the time-outs, and the three frontend
// commands of the phase.
#include "net/frontend_lockstep.h"

#include <algorithm>
#include <cstring>

#include "core/arena.h"
#include "core/log.h"
#include "core/random.h"
#include "data/pckcodec.h"
#include "net/commands.h"
#include "net/net_page_slots.h"
#include "net/packet.h"
#include "net/session_lobby.h"
#include "net/session_players.h"
#include "net/net.h"
#include "net/session_records.h"
#include "net/transfer_mailbox.h"

uint8_t NetFrontendSlots[8][kNetSlotBytes];
uint8_t NetFrontendTickPacket[kNetPacketMaxBytes];
uint8_t NetClientFrontendPacket[kNetSlotBytes];
NetFrontendLockstepRecord NetFrontendLockstep;

namespace {

void executeFrontend(const void* record) {
    NetCommand_Execute(kNetFrontendTableBase, kNetFrontendTableLimit, static_cast<const CommandRecord*>(record));
}

void postFrontend(uint32_t textId, const LobbyPlayerRecord& record) {
    NetPageSlots.FrontendMessages_PostForPage(textId, record.name);
}

std::atomic<bool> chunkOffsetLogged, scanLogged, recordIdLogged, recordNameLogged, recordBlankLogged;

bool validEmblemOffset(uint32_t offset) { return offset <= kEmblemLastChunk && offset % kEmblemChunkBytes == 0; }
uint32_t chunkBytes(uint32_t offset) {
    return offset == kEmblemLastChunk ? kPlayerEmblemBytes - kEmblemLastChunk : kEmblemChunkBytes;
}

bool emblemMissing(const LobbyPlayerRecord& record) { return (record.dataFlags & 3) == 1; }

void requestChunk(const LobbyPlayerRecord& record) {
    alignas(4) uint8_t request[32] = {};
    NetPacket_SetWord(request, 0, kPacketEmblemChunkRequest);
    NetPacket_SetWord(request, 20, record.emblemOffset);
    NetPacket_Send(&record.address, request);
    NetFrontendLockstep.emblemCountdown = kEmblemCountdown;
}

}  // namespace

const NetLockstepChannel NetFrontendChannel = {
    NetFrontendSlots,           NetFrontendTickPacket,    NetClientFrontendPacket,     kPacketFrontendTick,
    kPacketClientFrontendCommand, kPacketFrontendKeepAlive, NetCommandQueue_PopFrontend, executeFrontend,
    postFrontend,
};

void NetFrontendLockstep_ResetMessages() {
    for (std::atomic<bool>* flag : {&chunkOffsetLogged, &scanLogged, &recordIdLogged, &recordNameLogged, &recordBlankLogged}) {
        flag->store(false);
    }
}

static void requestRecord();

// --- the start ---

void NetFrontendLockstep_StartHost(const uint8_t* startPacket) {
    std::memset(NetFrontendSlots, 0, sizeof NetFrontendSlots);
    std::memset(NetFrontendTickPacket, 0, sizeof NetFrontendTickPacket);
    const uint32_t count = LobbyPlayers_Used();
    NetFrontendLockstep.fixedPlayers = count;
    NetFrontendLockstep.emblemCountdown = kEmblemCountdown;
    NetFrontendLockstep.startUnanswered = 0;
    NetFrontendLockstep.startMicros = NetLockstepSlots.ClockMicros();
    std::memcpy(NetFrontendLockstep.startPacket, startPacket, sizeof NetFrontendLockstep.startPacket);
    // No client has reported: the first tick waits until every client
    // answered the start, so that it goes only to clients in the lockstep
    // (a client still in its lobby would run it as a lobby tick) and the
    // packet a client sends as it starts answers no tick.
    for (uint32_t i = 0; i < count; ++i) {
        LobbyPlayerRecord& record = LobbyPlayers[i];
        record.timeout = i == 0 ? record.timeout : kNetLockstepTimeout;
        record.reported = i == 0 ? 1 : 0;
        record.emblemOffset = 0;
        if (i > 0) NetFrontendLockstep.startUnanswered |= 1u << i;
    }
}

void NetFrontendLockstep_StartClient(uint32_t fixedPlayers, uint32_t startCounter) {
    NetFrontendLockstep.fixedPlayers = fixedPlayers;
    NetSessionPlayerCount.store(0);
    for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) {
        LobbyPlayers[i].progress = 0;
        LobbyPlayers[i].dataFlags = 0;
    }
    // The start carries the counter of the host's last lobby tick: the
    // lockstep's ticks are newer, and a lobby tick that comes after the
    // start is late and not run.
    NetLastTickNumber = startCounter;
    NetLockstepPeer.clientHasTick = true;
    // The packet that answers the start carries no command: a host may lose
    // it, take it after the answer to its first tick (and drop it as old) or
    // count it as that answer. What is queued goes with the answer to the
    // first tick.
    std::memset(NetClientFrontendPacket, 0, sizeof NetClientFrontendPacket);
    NetPacket_SetWord(NetClientFrontendPacket, 0, kPacketClientFrontendCommand);
    NetPacketCounter.fetch_add(1);
    NetPacket_Send(&NetGamePage.hostAddress, NetClientFrontendPacket);
    requestRecord();
}

// --- host ---

static void serveRecord(const LobbyPlayerRecord& asker, uint32_t index) {
    // Unsigned: an index of -1 asks for nothing.
    if (index >= NetSessionPlayerCount.load() || index >= kLobbyPlayerRecords) return;
    alignas(4) uint8_t packet[96];
    std::memcpy(packet, &LobbyPlayers[index], 96);
    NetPacket_SetWord(packet, 0, kPacketPlayerRecord);
    NetPacket_SetWord(packet, 16, index);
    NetPacket_SetWord(packet, 80, Random_SecondaryState());
    NetPacket_Send(&asker.address, packet);
}

static void takeEmblemChunk(LobbyPlayerRecord& record, const uint8_t* packet) {
    const uint32_t offset = NetPacket_Word(packet, 20);
    // Only the chunk asked for, at a multiple of 232 inside the emblem: a
    // stale offset (4864 after the last chunk) would write into the next record.
    if (!emblemMissing(record) || offset != record.emblemOffset || !validEmblemOffset(offset)) return;
    std::memcpy(record.emblem + offset, packet + 24, chunkBytes(offset));
    if (offset == kEmblemLastChunk) {
        record.emblemOffset = kPlayerEmblemBytes;
        record.dataFlags |= 2;
        return;
    }
    record.emblemOffset = offset + kEmblemChunkBytes;
    requestChunk(record);
}

static bool startUnanswered(uint32_t index) { return (NetFrontendLockstep.startUnanswered & 1u << index) != 0; }

// Client `index` answered the start: a record request or a keep-alive
// answer comes only from a client in the lockstep, and before its first tick
// it carries the counter of the packet the client sent as it started (a
// client counts up only with its command packets). That packet, and a lobby
// command still on its way, answer no tick: the slot takes their counter, so
// that only newer command packets count as answers. A command already in
// the slot stays and goes with the first tick.
static void answerStart(uint32_t index, uint32_t counter) {
    NetFrontendLockstep.startUnanswered &= ~(1u << index);
    LobbyPlayers[index].reported = 1;
    uint8_t* slot = NetFrontendSlots[index];
    if (NetPacket_Word(slot, 0) == 0) {
        std::memset(slot, 0, kNetSlotBytes);
        NetPacket_SetWord(slot, 0, kPacketClientFrontendCommand);
        NetPacket_SetWord(slot, 8, counter);
    } else if (static_cast<int32_t>(counter - NetPacket_Word(slot, 8)) > 0) {
        NetPacket_SetWord(slot, 8, counter);
    }
}

void NetSession_HandleHostLockstepPacket(void* senderRecord, void* message, UiNode*) {
    const auto* sender = static_cast<const NetPeerAddress*>(senderRecord);
    const auto* packet = static_cast<const uint8_t*>(message);
    const int index = NetSessionPlayers_FindSender(sender, NetPacket_Word(packet, 4));
    if (index <= 0) return;
    LobbyPlayerRecord& record = LobbyPlayers[index];
    const uint32_t typeWord = NetPacket_Word(packet, 0);
    const uint32_t counter = NetPacket_Word(packet, 8);
    if (typeWord == kPacketClientFrontendCommand) {
        record.timeout = kNetLockstepTimeout;
        const bool starting = startUnanswered(static_cast<uint32_t>(index));
        NetLockstepChannel_HostTakeCommand(NetFrontendChannel, static_cast<uint32_t>(index), packet);
        // Before its start is answered the client has had no tick to answer.
        if (starting) record.reported = 0;
    } else if (typeWord == kPacketFrontendKeepAliveAnswer) {
        record.timeout = kNetLockstepTimeout;
        if (startUnanswered(static_cast<uint32_t>(index))) answerStart(static_cast<uint32_t>(index), counter);
    } else if (typeWord == kPacketPlayerRecordRequest) {
        if (startUnanswered(static_cast<uint32_t>(index))) answerStart(static_cast<uint32_t>(index), counter);
        serveRecord(record, NetPacket_Word(packet, 16));
    } else if (typeWord == kPacketEmblemChunk) {
        takeEmblemChunk(record, packet);
    }
}

bool NetFrontendLockstep_OfferPlayerData() {
    const uint32_t count = LobbyPlayers_Used();
    if (count < 2) return false;
    // The table, then the space its encoding may take (as much as a transfer
    // carries). The encoder writes every byte of its output, so what an
    // earlier offer left in the buffer changes nothing.
    uint8_t* scratch = UiTransferMailbox_EncodeBuffer();
    uint32_t size = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const LobbyPlayerRecord& record = LobbyPlayers[i];
        std::memcpy(scratch + size, &record.dataFlags, 4);
        size += 4;
        if ((record.dataFlags & 2) != 0) {
            std::memcpy(scratch + size, record.emblem, kPlayerEmblemBytes);
            size += kPlayerEmblemBytes;
        }
    }
    uint32_t packed = 0, error = 0;
    const uint32_t room = kTransferMaxBytes - 4 - size;
    if (!PckCodec_EncodeHuffmanRle(room, scratch + size, size, scratch, &packed, &error)) return false;
    void* block = nullptr;
    if (ArenaHooks.Alloc(packed + 4, &block) != 0 || block == nullptr) return false;
    std::memcpy(block, &size, 4);
    std::memcpy(static_cast<uint8_t*>(block) + 4, scratch + size, packed);
    const void* replaced = UiTransferMailbox_SetOutgoing(packed + 4, block);
    if (replaced != nullptr && replaced == NetFrontendLockstep.offeredTable) ArenaHooks.Free(const_cast<void*>(replaced));
    NetFrontendLockstep.offeredTable = block;
    return true;
}

bool NetSession_HostLockstepStep(UiNode*) {
    // A client that has not answered the start hears it again, and a
    // keep-alive, which it answers once it runs the lockstep (its own
    // answer to the start may be lost).
    for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) {
        if (startUnanswered(i)) {
            NetPacket_Send(&LobbyPlayers[i].address, NetFrontendLockstep.startPacket);
            alignas(4) uint8_t keepAlive[32] = {};
            NetPacket_SetWord(keepAlive, 0, kPacketFrontendKeepAlive);
            NetPacket_Send(&LobbyPlayers[i].address, keepAlive);
        }
    }
    if (NetLockstepChannel_HostBroadcast(NetFrontendChannel, true)) return true;
    NetLockstepChannel_ExecuteBundle(NetFrontendChannel, NetFrontendTickPacket);
    if (NetFrontendLockstep.emblemCountdown == 0) return false;
    if (--NetFrontendLockstep.emblemCountdown != 0) return false;
    for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) {
        if (emblemMissing(LobbyPlayers[i])) {
            requestChunk(LobbyPlayers[i]);
            return false;
        }
    }
    LobbyPlayers[0].dataFlags |= 4;
    if (NetFrontendLockstep_OfferPlayerData()) {
        const int32_t code = NetCommandTable_CodeForHandler(kNetFrontendTableBase, LobbyCommand_AwaitPlayerData);
        if (code >= 0) NetCommandQueue_PushFrontend(static_cast<uint32_t>(code), 0, 0, 0);
    }
    return false;
}

// --- client ---

// While records are missing: a request for the next one.
static void requestRecord() {
    const uint32_t count = NetSessionPlayerCount.load();
    if (count >= NetFrontendLockstep.fixedPlayers) return;
    alignas(4) uint8_t request[32] = {};
    NetPacket_SetWord(request, 0, kPacketPlayerRecordRequest);
    NetPacket_SetWord(request, 16, count);
    NetPacket_Send(&NetGamePage.hostAddress, request);
}

static void takePlayerRecord(const uint8_t* packet) {
    const uint32_t index = NetPacket_Word(packet, 16);
    const uint32_t count = NetSessionPlayerCount.load();
    if (index >= NetFrontendLockstep.fixedPlayers || index != count || index >= kLobbyPlayerRecords) return;
    const uint32_t id = NetPacket_Word(packet, 20);
    if (id > 255 && id != 0xFFFFFFFFu) {
        // Refused: the next tick asks for the same index again.
        if (!recordIdLogged.exchange(true)) {
            Log_Write("network: player record %u with player id %u (more than 255), asked again", index, id);
        }
        return;
    }
    const uint32_t seed = NetPacket_Word(packet, 80);
    Random_Seed(seed);
    Random_UseSecondary();
    LobbyPlayerRecord& record = LobbyPlayers[index];
    std::memcpy(&record, packet, 96);
    const NetNameCleaning cleaning = NetPlayerName_Clean(record.name, kNetNameUnits, id);
    if (cleaning == NetNameCleaning::Cleaned && !recordNameLogged.exchange(true)) {
        Log_Write("network: player record name with commands, control characters or without terminator, cleaned");
    } else if (cleaning == NetNameCleaning::Blank && !recordBlankLogged.exchange(true)) {
        Log_Write("network: player record %u of player %u with a blank name, named \"%ls\"", index, id, record.name);
    }
    // The host's own record carries the address it bound; here the host is
    // where this client reaches it.
    if (index == 0) record.address = NetGamePage.hostAddress;
    NetSessionPlayerCount.store(count + 1);
    Log_Write("network: player %u \"%ls\" is in the session", id, record.name);
    NetPageSlots.FrontendMessages_PostWithName(kTextPlayerJoined, record.name);
    NetPageSlots.LobbyChat_TakeHeld();
}

static void answerChunkRequest(const uint8_t* packet) {
    const uint32_t offset = NetPacket_Word(packet, 20);
    if (!validEmblemOffset(offset)) {
        if (!chunkOffsetLogged.exchange(true)) {
            Log_Write("network: snapshot chunk request at offset 0x%X (valid: 0..0x%X in 0xE8 steps), ignored", offset,
                      kEmblemLastChunk);
        }
        return;
    }
    if (NetSessionPlayerCount.load() < NetFrontendLockstep.fixedPlayers) return;
    alignas(4) uint8_t chunk[256] = {};
    NetPacket_SetWord(chunk, 0, kPacketEmblemChunk);
    NetPacket_SetWord(chunk, 20, offset);
    std::memcpy(chunk + 24, reinterpret_cast<const uint8_t*>(&NetFrontendLockstep.localEmblem) + offset, chunkBytes(offset));
    NetPacket_Send(&NetGamePage.hostAddress, chunk);
}

// A player left while the records are fetched: the host's list lost that
// player, so the records to fetch are one fewer. A player whose record came
// is removed with it; one still to come is known by the lobby's rows (the
// line that it was dropped shows the row's name, unless its leave said
// that it left). The lobby row goes either way, so a second copy of the
// packet changes nothing.
static void takePlayerLeft(const uint8_t* packet) {
    const uint32_t id = NetPacket_Word(packet, 16);
    // The host's own row is no player's that left.
    const int row = NetLobby_FindRow(id);
    const uint32_t before = NetSessionPlayerCount.load();
    const int index = NetSessionPlayers_FindId(id);
    NetLockstepChannel_ClientPlayerLeft(NetFrontendChannel, packet);
    if (index > 0) NetPageSlots.Lobby_PlayersChanged();
    if (row <= 0) return;
    if (index < 0 && NetFrontendLockstep.fixedPlayers > before) {
        char16_t name[kLobbyRowNameUnits];
        NetLobby_RowName(static_cast<uint32_t>(row), name);
        Log_Write("network: the host reports player %u \"%ls\" gone, removed from the session", id, name);
        if (!NetSession_PlayerGoneSaid(id)) NetPageSlots.FrontendMessages_PostForPage(kTextPlayerDropped, name);
    }
    NetSession_MarkPlayerGone(id);
    if ((index > 0 || NetFrontendLockstep.fixedPlayers > before) && NetFrontendLockstep.fixedPlayers > 1) {
        --NetFrontendLockstep.fixedPlayers;
    }
    std::memset(NetLobby.rows[row], 0, sizeof NetLobby.rows[row]);
}

bool NetSession_HandleClientLockstepPacket(void* senderRecord, void* message, UiNode*) {
    const auto* packet = static_cast<const uint8_t*>(message);
    if (!NetSession_FromHost(static_cast<const NetPeerAddress*>(senderRecord), packet)) return false;
    const uint32_t typeWord = NetPacket_Word(packet, 0);
    if ((typeWord & 0xFFFF) == kPacketFrontendTick) {
        NetHostTimeout.store(kNetLockstepTimeout);
        if (!NetLockstepChannel_ClientTakeTick(NetFrontendChannel, &NetGamePage.hostAddress, packet)) return false;
        requestRecord();
        return true;
    }
    if (typeWord == kPacketFrontendKeepAlive) {
        alignas(4) uint8_t answer[32] = {};
        NetPacket_SetWord(answer, 0, kPacketFrontendKeepAliveAnswer);
        NetPacket_Send(&NetGamePage.hostAddress, answer);
        NetHostTimeout.store(kNetLockstepTimeout);
    } else if (typeWord == kPacketPlayerLeft) {
        takePlayerLeft(packet);
    } else if (typeWord == kPacketPlayerRecord) {
        takePlayerRecord(packet);
    } else if (typeWord == kPacketEmblemChunkRequest) {
        answerChunkRequest(packet);
    }
    return false;
}

bool NetSession_ConsumeLockstepArrival() { return NetLockstep_ConsumeTickArrival(); }

// --- time-outs ---

void Lobby_ScanPlayerTimeouts() {
    if (NetSessionPlayerCount.load() > kLobbyPlayerRecords && !scanLogged.exchange(true)) {
        Log_Write("player timeouts: block count %d out of range, scan bounded",
                  static_cast<int32_t>(NetSessionPlayerCount.load()) - 1);
    }
    if (LobbyPlayers_Used() < 2) return;
    // A client that has not answered the start in time is dropped now, not
    // when its time-out has run down: everybody else waits for it.
    bool late = false;
    if (NetFrontendLockstep.startUnanswered != 0 &&
        NetLockstepSlots.ClockMicros() - NetFrontendLockstep.startMicros >= kStartAnswerMicros) {
        for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) {
            LobbyPlayerRecord& record = LobbyPlayers[i];
            if (!startUnanswered(i) || record.timeout <= 1) continue;
            Log_Write("network: player %u \"%ls\" has not answered the start in %u ms", record.playerId, record.name,
                      static_cast<uint32_t>(kStartAnswerMicros / 1000));
            record.timeout = 1;
            late = true;
        }
    }
    if (!late && !NetFramePacer_Count(&NetLockstepPeer.hostPacer)) return;
    // The clients whose start is unanswered, by id: the records move down over the dropped ones.
    bool unanswered[256] = {};
    for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) {
        if (startUnanswered(i)) unanswered[LobbyPlayers[i].playerId & 0xFF] = true;
    }
    if (!NetLockstepChannel_DropSilent(NetFrontendChannel)) return;
    NetPageSlots.Lobby_ReviewReadyReports();
    NetPageSlots.Lobby_PlayersChanged();
    NetFrontendLockstep.startUnanswered = 0;
    for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) {
        if (unanswered[LobbyPlayers[i].playerId & 0xFF]) NetFrontendLockstep.startUnanswered |= 1u << i;
    }
    LobbyCommand_ReachSyncPoint(0xFFFFFFFFu, 0, 0, 0);
}

void NetSession_ClientLoseHost() {
    // The host fell silent during the game: the game's lockstep ended the
    // session (its line posted, the transport closed, the ids reset) and the
    // frontend came back as a local one. Losing the host again here would
    // post the line twice and clear the local record's progress that the
    // level prepared again for its briefing had just set: the briefing's
    // request then waited for that progress for ever.
    if (!NetMode_IsClient()) {
        LobbyState = 0;
        return;
    }
    if (!NetFramePacer_Count(&NetLockstepPeer.clientPacer)) return;
    if (NetHostTimeout.fetch_sub(1) - 1 > 0) return;
    // Silent host or dropped by it (a client that stalled): either way the
    // connection is gone, and the client says so with the host's name.
    char16_t hostName[20];
    NetPageSlots.NetGamePage_HostName(hostName);
    bool barrierOpen = (FrontendWaitFlags & 0x10) != 0;
    for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) barrierOpen = barrierOpen || LobbyPlayers[i].syncArrivals == 0;
    Log_Write("network: lost the connection to the host \"%ls\", the session ended", hostName);
    // The pages of the session (scenario choice, faction setup, briefing)
    // keep the controls a client may not use, and a start the host never
    // finished leaves no page at all: the player is led to the main menu,
    // where every control acts.
    NetPageSlots.NetGamePage_LeaveSession(kNetLeaveToMainMenu, kTextHostConnectionLost, hostName);
    // A local frontend now: the local arrival completes an open barrier at
    // once, and the page no longer waits.
    if (barrierOpen) LobbyCommand_ReachSyncPoint(0, 0, 0, 0);
}

// --- the host's parting ---

// A packet of one command record (type word `typeWord`): command `code` of
// `player` with its arguments, in the record's order (code << 8 | player,
// then c, b, a).
static void fillParting(uint8_t* packet, uint32_t typeWord, uint32_t code, uint32_t player, uint32_t a, uint32_t b,
                        uint32_t c) {
    std::memset(packet, 0, kNetSlotBytes);
    NetPacket_SetWord(packet, 0, typeWord);
    NetPacket_SetWord(packet, 16, code << 8 | (player & 0xFF));
    NetPacket_SetWord(packet, 20, c);
    NetPacket_SetWord(packet, 24, b);
    NetPacket_SetWord(packet, 28, a);
}

void NetFrontendLockstep_HostSendParting(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t copies) {
    if (!NetMode_IsHost() || LobbyPlayers_Used() < 2) return;
    alignas(4) uint8_t tick[kNetSlotBytes];
    fillParting(tick, 1u << 16 | kPacketFrontendTick, code, LobbyPlayers[0].playerId, a, b, c);
    const uint32_t counter = NetPacketCounter.fetch_add(1) + 1;
    for (uint32_t copy = 0; copy < copies; ++copy) {
        for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) NetPacket_SendCounted(&LobbyPlayers[i].address, tick, counter);
    }
}

void NetFrontendLockstep_ClientSendParting(uint32_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t copies) {
    if (!NetMode_IsClient() || (LobbyState != 3 && LobbyState != 5)) return;
    alignas(4) uint8_t packet[kNetSlotBytes];
    fillParting(packet, kPacketClientFrontendCommand, code, NetLocalPlayerId, a, b, c);
    const uint32_t counter = NetPacketCounter.fetch_add(1) + 1;
    for (uint32_t copy = 0; copy < copies; ++copy) NetPacket_SendCounted(&NetGamePage.hostAddress, packet, counter);
}

void NetFrontendLockstep_HostResendLastTick(uint32_t copies, bool onlyNotArrived) {
    if (!NetMode_IsHost() || NetTickBundle_Blocks(NetFrontendTickPacket) == 0) return;
    const uint32_t counter = NetPacket_Word(NetFrontendTickPacket, 8);
    for (uint32_t copy = 0; copy < copies; ++copy) {
        for (uint32_t i = 1; i < LobbyPlayers_Used(); ++i) {
            if (onlyNotArrived && LobbyPlayers[i].syncArrivals != 0) continue;
            NetPacket_SendCounted(&LobbyPlayers[i].address, NetFrontendTickPacket, counter);
        }
    }
}

// --- the frontend commands of the phase ---

void LobbyCommand_ReachSyncPoint(uint32_t player, uint32_t, uint32_t, uint32_t) {
    NetSyncBarrier_Arrive(
        player,
        [] {
            FrontendWaitFlags &= ~0x10u;
            FrontendStepCount = 0;
        },
        [] {
            const int32_t code = NetCommandTable_CodeForHandler(kNetFrontendTableBase, LobbyCommand_ReachSyncPoint);
            if (code >= 0) NetCommandQueue_PushFrontend(static_cast<uint32_t>(code), 0, 0, 0);
        });
}

void LobbyCommand_AwaitPlayerData(uint32_t player, uint32_t, uint32_t, uint32_t) {
    if (!NetSessionPlayers_IsHostCommand(player, "the player data's await")) return;
    if (NetMode_IsClient()) UiTransferMailbox_AwaitPayload();
}

void LobbyCommand_ConfirmPlayerData(uint32_t player, uint32_t, uint32_t, uint32_t) {
    const int index = !NetMode_Networked() ? 0 : NetSessionPlayers_FindId(player);
    if (index < 0) return;
    LobbyPlayers[index].dataFlags |= 4;
    if (!NetMode_IsHost()) return;
    for (uint32_t i = 0; i < LobbyPlayers_Used(); ++i) {
        if ((LobbyPlayers[i].dataFlags & 4) == 0) return;
    }
    if (NetFrontendLockstep.offeredTable == nullptr) return;
    UiTransferMailbox_SetOutgoing(0, nullptr);
    ArenaHooks.Free(NetFrontendLockstep.offeredTable);
    NetFrontendLockstep.offeredTable = nullptr;
}
