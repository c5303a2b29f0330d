// The host lobby's step under a full mailbox, and the emblem exchange.
//
// Lobby step: 255 datagrams (a full ring) from 255 distinct addresses wait in
// the transport: queries and join requests in turn, or packets of no known
// type. One lobby step is timed: the mailbox timer's drain (decipher, check,
// file), the host's lobby step and every message through the host's lobby
// handler (advertisements built and sent, the lobby filled to its eight
// records, the rest refused). The figure beside it is the step's share of
// the 50 ms between two lobby steps.
//
// Emblem exchange: a host and 7 clients with an emblem each, in one process;
// the clients answer every chunk request and every tick at once, so what
// arrives in one host step is what the clients sent on the previous one. A
// run is one whole exchange, from the start to the offered table; the
// figures are its wall time, its frontend steps, and those steps beside the
// floor of one chunk per step (21 per emblem, 147 in all) and in the game's
// time (50 ms a step).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_run.h"
#include "core/arena.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/packet.h"
#include "net/session_lobby.h"
#include "net/standins.h"
#include "net/transfer_mailbox.h"
#include "tests/net/spy_transport.h"
#include "ui/mailbox.h"

namespace {

// The datagrams the transport delivers, enciphered, each with its sender.
struct Incoming {
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<NetPeerAddress> from;
    size_t next = 0;
};
Incoming& Queue() {
    static Incoming queue;
    return queue;
}
bool Receive(NetPeerAddress* peer, uint32_t capacity, void* buffer) {
    Incoming& q = Queue();
    if (q.next >= q.bytes.size()) return false;
    const std::vector<uint8_t>& d = q.bytes[q.next];
    std::memcpy(buffer, d.data(), d.size() < capacity ? d.size() : capacity);
    *peer = q.from[q.next];
    NetTransportReceivedLength.store(static_cast<uint32_t>(d.size()));
    ++q.next;
    return true;
}
std::vector<std::vector<uint8_t>>& SentPlain() {
    static std::vector<std::vector<uint8_t>> sent;
    return sent;
}
std::vector<NetPeerAddress>& SentTo() {
    static std::vector<NetPeerAddress> to;
    return to;
}
uint32_t DropSend(const NetPeerAddress*, uint32_t, const void*) { return 1; }
// Keeps the plaintext of every packet sent (the emblem exchange answers them).
uint32_t KeepSend(const NetPeerAddress* peer, uint32_t length, const void* data) {
    std::vector<uint8_t> plain(length);
    PacketCipher_Decrypt(&PacketCipherKeySchedule, plain.data(), length, data);
    SentPlain().push_back(std::move(plain));
    SentTo().push_back(*peer);
    return 1;
}

std::vector<uint8_t> Enciphered(std::vector<uint8_t> plain, uint32_t session, uint32_t counter) {
    const uint32_t units = static_cast<uint32_t>(plain.size() / 32);
    NetPacket_SetWord(plain.data(), 4, session);
    NetPacket_SetWord(plain.data(), 8, counter);
    NetPacket_SetWord(plain.data(), 12, 0);
    NetPacket_SetWord(plain.data(), 12, NetPacket_CheckWord(plain.data(), units));
    PacketCipher_Encrypt(&PacketCipherKeySchedule, plain.data(), units * 32, plain.data());
    return plain;
}

NetPeerAddress Address(uint32_t n) {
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
        // Packets carry session ids (0x1234xxxx), which look like arena addresses.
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
void HostLobby() {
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
    NetLobby_Reset();
    UiMailboxRing.readIndex = UiMailboxRing.writeIndex = 0;
    UiSendRing.writeIndex = 0;
}

void DrainInto(void (*handler)(void*, void*, UiNode*)) {
    UiTransferMailbox_ReceiveChunk();
    const uint8_t* message = nullptr;
    const uint8_t* address = nullptr;
    while (UiMailbox_Take(&message, &address)) handler(const_cast<uint8_t*>(address), const_cast<uint8_t*>(message), nullptr);
}

void BM_HostLobbyStepFullRing(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    SavedLobby saved;
    UseStaticMailboxBuffers();
    NetTransportSlots = NetTransportStubs;
    NetTransportSlots.Send = DropSend;
    NetTransportSlots.Receive = Receive;
    const bool known = state.range(0) == 0;
    Incoming& q = Queue();
    for (uint32_t i = 0; i < kUiMailboxCapacity; ++i) {
        std::vector<uint8_t> plain;
        if (!known) {
            plain.assign(32, 0);
            NetPacket_SetWord(plain.data(), 0, 0x0001007Fu);
        } else if (i % 2 == 0) {
            plain.assign(32, 0);
            NetPacket_SetWord(plain.data(), 0, kPacketSessionQuery);
            NetPacket_SetWord(plain.data(), 16, kSessionQueryMagic);
        } else {
            plain.assign(64, 0);
            NetPacket_SetWord(plain.data(), 0, kPacketJoinRequest);
            NetPacket_SetWord(plain.data(), 16, 64);
            for (uint32_t k = 0; k < 19; ++k) plain[24 + 2 * k] = static_cast<uint8_t>('a' + k);
        }
        q.bytes.push_back(Enciphered(plain, 0x12340000u | (i + 2), 1));
        q.from.push_back(Address(i + 2));
    }
    uint32_t players = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HostLobby();
        q.next = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // The network step's order: the timer filed the datagrams, then the step, then the messages.
        UiTransferMailbox_ReceiveChunk();
        NetSession_HostLobbyStep(nullptr);
        DrainInto(NetSession_HandleHostLobbyPacket);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        players = NetSessionPlayerCount.load();
    }
    if (players != (known ? 8u : 1u)) run.Fail("the lobby did not fill as expected");
    // The step's share of the 50 ms between two lobby steps.
    state.counters["share_of_step"] = seconds / static_cast<double>(state.iterations()) / 0.050;
}
BENCHMARK(BM_HostLobbyStepFullRing)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EmblemExchangeSevenClients(benchmark::State& state) {
    BenchRun run(state, BenchRun::kWithArena);
    if (!run.ok()) return;
    SavedLobby saved;
    UseStaticMailboxBuffers();
    NetTransportSlots = NetTransportStubs;
    NetTransportSlots.Send = KeepSend;
    NetTransportSlots.Receive = Receive;
    constexpr uint32_t kClients = 7;
    uint64_t steps = 0, exchanges = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HostLobby();
        NetSessionPlayerCount = kClients + 1;
        LobbyPlayers[0].dataFlags = 3;
        for (uint32_t i = 1; i <= kClients; ++i) {
            LobbyPlayerRecord& r = LobbyPlayers[i];
            r = LobbyPlayerRecord{};
            r.sessionId = 0x12340000u | (i + 1);
            r.playerId = i;
            r.address = Address(i + 1);
            r.dataFlags = 1;
        }
        LobbyState = 4;
        uint8_t start[128] = {};
        NetFrontendLockstep_StartHost(start);
        NetFrontendLockstep.startUnanswered = 0;
        Queue() = Incoming{};
        SentPlain().clear();
        SentTo().clear();
        uint32_t counter = 1;
        state.ResumeTiming();
        while (NetFrontendLockstep.offeredTable == nullptr && steps < 1000000) {
            DrainInto(NetSession_HandleHostLockstepPacket);
            NetSession_HostLockstepStep(nullptr);
            ++steps;
            // The clients answer what the host sent in this step.
            Incoming next;
            ++counter;
            for (size_t k = 0; k < SentPlain().size(); ++k) {
                const std::vector<uint8_t>& p = SentPlain()[k];
                const uint32_t type = NetPacket_Word(p.data(), 0);
                const uint32_t client = (SentTo()[k].address >> 24) - 1;
                if (client < 1 || client > kClients) continue;
                const uint32_t session = 0x12340000u | (client + 1);
                std::vector<uint8_t> answer;
                if ((type & 0xFFFF) == kPacketFrontendTick) {
                    answer.assign(32, 0);
                    NetPacket_SetWord(answer.data(), 0, kPacketClientFrontendCommand);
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
        state.PauseTiming();
        ++exchanges;
        for (uint32_t i = 1; i <= kClients; ++i) {
            if ((LobbyPlayers[i].dataFlags & 2) == 0 || LobbyPlayers[i].emblem[100] != i) run.Fail("an emblem is missing");
        }
        UiTransferMailbox_SetOutgoing(0, nullptr);
        ArenaHooks.Free(NetFrontendLockstep.offeredTable);
        NetFrontendLockstep.offeredTable = nullptr;
        NetCommandQueue_ResetFrontend();
        state.ResumeTiming();
    }
    const double perExchange = exchanges == 0 ? 0 : static_cast<double>(steps) / static_cast<double>(exchanges);
    state.counters["steps"] = perExchange;
    state.counters["steps_floor"] = 21.0 * kClients;
    state.counters["x_floor"] = perExchange / (21.0 * kClients);
    state.counters["game_s"] = perExchange * 0.050;
}
BENCHMARK(BM_EmblemExchangeSevenClients)->Unit(benchmark::kMillisecond);

}  // namespace
