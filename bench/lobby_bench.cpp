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
//
// Table offer: after such an exchange, the host's offer of the players' data
// table alone (eight players with an emblem each: the table built, encoded,
// copied into its block and offered, the previous offer freed), as the last
// step of every exchange runs it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench/bench_run.h"
#include "bench/net_peers.h"

namespace {

using namespace bench_peers;

// The mailbox on static buffers and the in-memory transport, sending through `send`.
void UseQueuedTransport(uint32_t (*send)(const NetPeerAddress*, uint32_t, const void*)) {
    UseStaticMailboxBuffers();
    NetTransportSlots = NetTransportStubs;
    NetTransportSlots.Send = send;
    NetTransportSlots.Receive = Receive;
}

void BM_HostLobbyStepFullRing(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    SavedLobby saved;
    UseQueuedTransport(DropSend);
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
    UseQueuedTransport(KeepSend);
    constexpr uint32_t kClients = 7;
    uint64_t steps = 0, exchanges = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HostLobby();
        state.ResumeTiming();
        const uint64_t taken = ExchangeEmblems(kClients);
        state.PauseTiming();
        if (taken == 0) run.Fail("the player table was not offered");
        steps += taken;
        ++exchanges;
        for (uint32_t i = 1; i <= kClients; ++i) {
            if ((LobbyPlayers[i].dataFlags & 2) == 0 || LobbyPlayers[i].emblem[100] != i) run.Fail("an emblem is missing");
        }
        ReleaseExchange();
        state.ResumeTiming();
    }
    const double perExchange = exchanges == 0 ? 0 : static_cast<double>(steps) / static_cast<double>(exchanges);
    state.counters["steps"] = perExchange;
    state.counters["steps_floor"] = 21.0 * kClients;
    state.counters["x_floor"] = perExchange / (21.0 * kClients);
    state.counters["game_s"] = perExchange * 0.050;
}
BENCHMARK(BM_EmblemExchangeSevenClients)->Unit(benchmark::kMillisecond);

void BM_OfferPlayerDataEightPlayers(benchmark::State& state) {
    BenchRun run(state, BenchRun::kWithArena);
    if (!run.ok()) return;
    SavedLobby saved;
    UseQueuedTransport(KeepSend);
    HostLobby();
    if (ExchangeEmblems(7) == 0) run.Fail("the player table was not offered");
    uint32_t offered = 0;
    for (auto _ : state) {
        if (!NetFrontendLockstep_OfferPlayerData()) run.Fail("the player table was not offered again");
        offered = UiTransferOutgoingSize.load();
    }
    ReleaseExchange();
    state.counters["table_bytes"] = offered;
}
BENCHMARK(BM_OfferPlayerDataEightPlayers)->Unit(benchmark::kMicrosecond);

}  // namespace
