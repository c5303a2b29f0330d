// In-process peers of the host's lobby and frontend lockstep for the network
// benchmarks: a transport whose datagrams are queued in memory (each with its
// sender), the sent packets kept as plaintext, the host alone in its lobby,
// and a whole emblem exchange with clients that answer every packet at once.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "core/arena.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/packet.h"
#include "net/session_lobby.h"
#include "net/net.h"
#include "net/transfer_mailbox.h"
#include "tests/net/spy_transport.h"
#include "ui/mailbox.h"

namespace bench_peers {

// The datagrams the transport delivers, enciphered, each with its sender.
struct Incoming {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<NetPeerAddress> from;
    size_t next = 0;
};
inline Incoming& Queue() {
    static Incoming queue;
    return queue;
}
inline bool Receive(NetPeerAddress* peer, uint32_t capacity, void* buffer) {
    Incoming& q = Queue();
    if (q.next >= q.bytes.size()) return false;
    const std::vector<uint8_t>& d = q.bytes[q.next];
    std::memcpy(buffer, d.data(), d.size() < capacity ? d.size() : capacity);
    *peer = q.from[q.next];
    NetTransportReceivedLength.store(static_cast<uint32_t>(d.size()));
    ++q.next;
    return true;
}
inline std::vector<std::vector<uint8_t>>& SentPlain() {
    static std::vector<std::vector<uint8_t>> sent;
    return sent;
}
inline std::vector<NetPeerAddress>& SentTo() {
    static std::vector<NetPeerAddress> to;
    return to;
}
inline uint32_t DropSend(const NetPeerAddress*, uint32_t, const void*) { return 1; }
// Keeps the plaintext of every packet sent (the emblem exchange answers them).
inline uint32_t KeepSend(const NetPeerAddress* peer, uint32_t length, const void* data) {
    std::vector<uint8_t> plain(length);
    PacketCipher_Decrypt(&PacketCipherKeySchedule, plain.data(), length, data);
    SentPlain().push_back(std::move(plain));
    SentTo().push_back(*peer);
    return 1;
}

inline std::vector<uint8_t> Enciphered(std::vector<uint8_t> plain, uint32_t session, uint32_t counter) {
    const uint32_t units = static_cast<uint32_t>(plain.size() / 32);
    NetPacket_SetWord(plain.data(), 4, session);
    NetPacket_SetWord(plain.data(), 8, counter);
    NetPacket_SetWord(plain.data(), 12, 0);
    NetPacket_SetWord(plain.data(), 12, NetPacket_CheckWord(plain.data(), units));
    PacketCipher_Encrypt(&PacketCipherKeySchedule, plain.data(), units * 32, plain.data());
    return plain;
}

inline NetPeerAddress Address(uint32_t n) {
    NetPeerAddress a{};
    a.family = 2;
    a.port = 929;
    a.address = 0x0000000Au | (n & 0xFF) << 24 | (n >> 8 & 0xFF) << 16;
    return a;
}

struct SavedLobby {
    NetTransportSlotTable transport = NetTransportSlots;
    UiMailboxRingRecord ring = UiMailboxRing;
    UiSendRingRecord sendRing = UiSendRing;
    NetLockstepSlotTable slots = NetLockstepSlots;
    ~SavedLobby() {
        // Packets and the session id carry session ids (0x1234xxxx), which
        // look like arena addresses.
        std::memset(UiMailboxRing.messages, 0, kUiMailboxSlots * kUiMailboxMessageBytes);
        std::memset(UiSendRing.units, 0, kNetSendRingUnits * kNetPacketUnitBytes);
        std::memset(NetFrontendSlots, 0, sizeof NetFrontendSlots);
        std::memset(NetFrontendTickPacket, 0, sizeof NetFrontendTickPacket);
        std::memset(NetClientFrontendPacket, 0, sizeof NetClientFrontendPacket);
        for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) LobbyPlayers[i] = LobbyPlayerRecord{};
        NetTransportSlots = transport;
        UiMailboxRing = ring;
        UiSendRing = sendRing;
        NetLockstepSlots = slots;
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        NetSessionId = 0;
        LobbyState = 0;
        NetSessionPlayerCount = 1;
        NetGamePage = NetGamePageState{};
        NetGamePage.chosenPlayers = 4;
        NetLobby_Reset();
        NetCommandQueue_ResetFrontend();
        SentPlain().clear();
        SentTo().clear();
        Queue() = Incoming{};
    }
};

// The host alone in its lobby of eight.
inline void HostLobby() {
    NetSessionPlayerCount = 1;
    LobbyPlayers[0] = LobbyPlayerRecord{};
    LobbyPlayers[0].sessionId = 0x12340001u;
    LobbyPlayers[0].timeout = -1;
    LobbyPlayers[0].name[0] = u'H';
    NetSessionId = 0x12340001u;
    NetModeFlags = 2;
    LobbyState = 2;
    NetLocalPlayerId = 0;
    NetGamePage.chosenPlayers = 8;
    NetGamePage.startPending = 0;  // a new lobby: no start pressed yet
    NetLobby_Reset();
    UiMailboxRing.readIndex = UiMailboxRing.writeIndex = 0;
    UiSendRing.writeIndex = 0;
}

inline void DrainInto(void (*handler)(void*, void*, UiNode*)) {
    UiTransferMailbox_ReceiveChunk();
    const uint8_t* message = nullptr;
    const uint8_t* address = nullptr;
    while (UiMailbox_Take(&message, &address)) handler(const_cast<uint8_t*>(address), const_cast<uint8_t*>(message), nullptr);
}

// The lobby's joins: the host takes a new session id, then `clients` clients
// (client i at Address(i + 1) with session 0x12340000 | (i + 1)) send their
// join request and a status packet before each of the host's lobby steps
// (a drain of the mailbox into the host lobby's handler, then its step)
// until every one of them is in. The host's lobby steps, or 0 when they were
// not all in within 1,000 steps.
inline uint64_t JoinClients(uint32_t clients) {
    NetSession_NewSessionId();
    LobbyPlayers[0].sessionId = NetSessionId.load();
    Queue() = Incoming{};
    uint32_t counter = 1;
    uint64_t steps = 0;
    while (LobbyPlayers_Used() < clients + 1) {
        if (++steps > 1000) return 0;
        Incoming next;
        for (uint32_t i = 1; i <= clients; ++i) {
            const uint32_t session = 0x12340000u | (i + 1);
            std::vector<uint8_t> join(64, 0);
            NetPacket_SetWord(join.data(), 0, kPacketJoinRequest);
            NetPacket_SetWord(join.data(), 16, 64);
            join[24] = static_cast<uint8_t>('a' + i);
            std::vector<uint8_t> status(32, 0);
            NetPacket_SetWord(status.data(), 0, kPacketClientStatus);
            NetPacket_SetWord(status.data(), 16, 0x10000);
            NetPacket_SetWord(status.data(), 20, 64);
            for (std::vector<uint8_t>* packet : {&join, &status}) {
                next.bytes.push_back(Enciphered(*packet, session, counter));
                next.from.push_back(Address(i + 1));
            }
        }
        ++counter;
        Queue() = std::move(next);
        DrainInto(NetSession_HandleHostLobbyPacket);
        NetSession_HostLobbyStep(nullptr);
        SentPlain().clear();
        SentTo().clear();
    }
    return steps;
}

// Records 1..`clients` as joined clients, each with an emblem to send.
inline void FillClients(uint32_t clients) {
    NetSessionPlayerCount = clients + 1;
    LobbyPlayers[0].dataFlags = 3;
    for (uint32_t i = 1; i <= clients; ++i) {
        LobbyPlayerRecord& r = LobbyPlayers[i];
        r = LobbyPlayerRecord{};
        r.sessionId = 0x12340000u | (i + 1);
        r.playerId = i;
        r.address = Address(i + 1);
        r.dataFlags = 1;
    }
}

// The host with `clients` clients (records 1.. with an emblem each to send,
// LobbyState 4) through one whole emblem exchange, from the start of the
// frontend lockstep to the offered player table; the clients answer what
// the host sent in a step on its next step (the start by answering the
// keep-alive beside it). The host's frontend steps, or 0
// when the table was not offered within a million steps.
inline uint64_t ExchangeEmblems(uint32_t clients) {
    FillClients(clients);
    // As the host's lobby step that takes a pending start: the start is
    // consumed, so the next lobby admits joins again.
    NetGamePage.startPending = 0;
    LobbyState = 4;
    uint8_t start[128] = {};
    NetFrontendLockstep_StartHost(start);
    Queue() = Incoming{};
    SentPlain().clear();
    SentTo().clear();
    uint32_t counter = 1;
    uint64_t steps = 0;
    while (NetFrontendLockstep.offeredTable == nullptr) {
        if (++steps > 1000000) return 0;
        DrainInto(NetSession_HandleHostLockstepPacket);
        NetSession_HostLockstepStep(nullptr);
        Incoming next;
        ++counter;
        for (size_t k = 0; k < SentPlain().size(); ++k) {
            const std::vector<uint8_t>& p = SentPlain()[k];
            const uint32_t type = NetPacket_Word(p.data(), 0);
            const uint32_t client = (SentTo()[k].address >> 24) - 1;
            if (client < 1 || client > clients) continue;
            const uint32_t session = 0x12340000u | (client + 1);
            std::vector<uint8_t> answer;
            if ((type & 0xFFFF) == kPacketFrontendTick) {
                answer.assign(32, 0);
                NetPacket_SetWord(answer.data(), 0, kPacketClientFrontendCommand);
            } else if (type == kPacketFrontendKeepAlive) {
                // The answer to the start: the client runs the lockstep.
                answer.assign(32, 0);
                NetPacket_SetWord(answer.data(), 0, kPacketFrontendKeepAliveAnswer);
            } else if (type == kPacketEmblemChunkRequest) {
                answer.assign(256, static_cast<uint8_t>(client));
                NetPacket_SetWord(answer.data(), 0, kPacketEmblemChunk);
                NetPacket_SetWord(answer.data(), 20, NetPacket_Word(p.data(), 20));
            } else {
                continue;
            }
            next.bytes.push_back(Enciphered(answer, session, counter));
            next.from.push_back(SentTo()[k]);
        }
        SentPlain().clear();
        SentTo().clear();
        Queue() = std::move(next);
    }
    return steps;
}

// The offered player table withdrawn and freed, the frontend queue emptied.
inline void ReleaseExchange() {
    UiTransferMailbox_SetOutgoing(0, nullptr);
    if (NetFrontendLockstep.offeredTable != nullptr) ArenaHooks.Free(NetFrontendLockstep.offeredTable);
    NetFrontendLockstep.offeredTable = nullptr;
    NetCommandQueue_ResetFrontend();
}

}  // namespace bench_peers
