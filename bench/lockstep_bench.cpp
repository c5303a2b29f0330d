// The in-game lockstep's throughput and the mailbox timer's drain.
//
// Lockstep steps per second: a host with 1 and with 7 clients at N = 2,
// pulses unpaced, every peer a full engine state swapped in and out of the
// globals in one process; every datagram goes through the real send path
// (header, check word, cipher, send ring), a routed in-memory transport, the
// mailbox timer's drain and validation, the mailbox ring and the session
// tick's gate. A round is one UI frame of every peer; the figure is the
// host's simulation steps per second of wall time, against the 20 steps a
// second the game runs at. The state swap (about 41 KB per peer and round)
// is part of the figure, so it is a floor of what a peer process reaches.
//
// The same over real loopback sockets: one process per peer (the engine is
// one set of globals) in a user and network namespace of their own, each
// bound to 127.0.0.k:929 through NetTransport_Start, every peer running
// frames unpaced for two seconds; the figure is the host's steps per second.
// Skipped with the reason where the system refuses the namespaces.
//
// Mailbox drain: 255 valid tick datagrams (a full ring) from the seven
// clients of a full session, taken from the transport, deciphered, checked
// and filed by one UiTransferMailbox_ReceiveChunk; the time against the 8 ms
// mailbox period.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_run.h"
#include "core/commandline.h"
#include "core/dllimports.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/net.h"
#include "session/session_hooks.h"
#include "tests/net/lockstep_peers.h"
#include "tests/net/spy_transport.h"
#include "tests/net/udp_processes.h"

namespace {

// The globals a benchmark changes, restored at its end.
struct SavedNetState {
    NetTransportSlotTable transport = NetTransportSlots;
    SessionHookTable hooks = SessionHooks;
    NetLockstepSlotTable slots = NetLockstepSlots;
    UiMailboxRingRecord ring = UiMailboxRing;
    UiSendRingRecord sendRing = UiSendRing;
    uint32_t interval = NetTickInterval;
    ~SavedNetState() {
        CommandLine_ParseText("qorvane");
        NetTransportSlots = transport;
        SessionHooks = hooks;
        NetLockstepSlots = slots;
        UiMailboxRing = ring;
        UiSendRing = sendRing;
        NetTickInterval = interval;
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        NetSessionPlayerCount = 1;
        NetCommandQueue_ResetInGame();
        LockstepNetwork::Peers().clear();
        LockstepNetwork::Active() = nullptr;
    }
};

// One UI frame of every peer: drain, the tick with the pulse countdown run
// out (unpaced), the per-frame time-outs.
void Round() {
    LockstepNetwork::Now() += 16667;
    for (LockstepPeer& p : LockstepNetwork::Peers()) {
        LockstepNetwork::SwapIn(p);
        UiTransferMailbox_ReceiveChunk();
        TickPulseCountdown = 0;
        FrameTickBudget = 0;
        GameSession_Tick();
        if (NetMode_IsClient()) NetLockstep_ClientLoseHost();
        if (NetMode_IsHost()) NetLockstep_HostDropSilentPlayers();
        LockstepNetwork::SwapOut(p);
    }
}

void BM_LockstepStepsPerSecond(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    SavedNetState saved;
    UseStaticMailboxBuffers();
    NetTransportSlots = NetTransportStubs;
    NetTransportSlots.Send = LockstepNetwork::Send;
    NetTransportSlots.Receive = LockstepNetwork::Receive;
    SessionHooks = SessionHookTable{};
    NetLockstep_InstallSessionHooks(&SessionHooks);
    NetLockstepSlots.ClockMicros = [] { return LockstepNetwork::Now(); };
    LockstepNetwork::Route() = {};
    NetTickInterval = 2;
    GameFlagWord = 0;
    CheckpointLoadingFlag = 0;
    RecorderActiveFlag = 0;
    const uint32_t peers = static_cast<uint32_t>(state.range(0)) + 1;
    LockstepNetwork::MakePeers(peers);
    const uint32_t stepsBefore = LockstepNetwork::Peers()[0].stepCounter;
    for (auto _ : state) Round();
    const uint32_t steps = LockstepNetwork::Peers()[0].stepCounter - stepsBefore;
    for (const LockstepPeer& p : LockstepNetwork::Peers()) {
        if (p.playerCount != peers) run.Fail("a peer was dropped");
    }
    if (steps < state.iterations() / 2) run.Fail("the lockstep stalled");
    state.counters["steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
    state.counters["x_budget"] = benchmark::Counter(steps / 20.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LockstepStepsPerSecond)->Arg(1)->Arg(7)->Unit(benchmark::kMicrosecond);

// One peer process over loopback: joins, runs unpaced frames for `run`,
// writes "<steps> <players>" and ends.
[[noreturn]] void LoopbackPeer(uint32_t peers, uint32_t index, int out, std::chrono::milliseconds run) {
    if (UdpProcesses_JoinSession(peers, index, [](uint32_t j) { return PeerAt(j + 1); }) != 0) {
        WriteText(out, "fail\n");
        _exit(0);
    }
    SessionHooks = SessionHookTable{};
    NetLockstep_InstallSessionHooks(&SessionHooks);
    TickSteps = TickStepTable{};
    GameFlagWord = 0;
    NetTickInterval = 2;
    NetLockstep_StartSession();
    NetCommandQueue_ResetInGame();
    const uint32_t first = SessionStepCounter;
    const auto end = std::chrono::steady_clock::now() + run;
    while (std::chrono::steady_clock::now() < end) {
        const uint32_t before = SessionStepCounter;
        UiTransferMailbox_ReceiveChunk();
        TickPulseCountdown = 0;
        FrameTickBudget = 0;
        GameSession_Tick();
        if (NetMode_IsClient()) NetLockstep_ClientLoseHost();
        if (NetMode_IsHost()) NetLockstep_HostDropSilentPlayers();
        // A frame without a step waits a little, as a waiting peer's frame
        // would, leaving the processor to the others.
        if (SessionStepCounter == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    WriteText(out, std::to_string(SessionStepCounter - first) + " " + std::to_string(NetSessionPlayerCount.load()) +
                       "\n");
    NetTransportSlots.Close();
    _exit(0);
}

void BM_LockstepOverLoopback(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    SavedNetState saved;
    if (!UdpProcesses_LoadTransport()) {
        run.Fail("the UDP transport does not load");
        return;
    }
    const uint32_t peers = static_cast<uint32_t>(state.range(0)) + 1;
    const std::chrono::milliseconds length(2000);
    uint64_t steps = 0;
    for (auto _ : state) {
        const std::vector<UdpPeerLine> lines = UdpProcesses_Run(
            peers, {}, [&](uint32_t index, int out) { LoopbackPeer(peers, index, out, length); },
            std::chrono::steady_clock::now() + length + std::chrono::seconds(20));
        if (lines.empty() || !lines[0].answered) {
            run.Fail("the host did not answer");
            break;
        }
        if (lines[0].line.rfind("skip ", 0) == 0) {
            state.SkipWithError(lines[0].line.c_str());
            break;
        }
        unsigned hostSteps = 0, players = 0;
        if (std::sscanf(lines[0].line.c_str(), "%u %u", &hostSteps, &players) != 2 || players != peers) {
            run.Fail("a peer failed or was dropped: " + lines[0].line);
            break;
        }
        steps += hostSteps;
        state.SetIterationTime(std::chrono::duration<double>(length).count());
    }
    // The transport and the modules it loaded go, as at the program's end.
    UdpTransport_Unload();
    DllImports_FreeAll();
    std::memset(LoadedModuleList, 0, sizeof LoadedModuleList);
    LoadedModuleCount = 0;
    DllImports_InitTable();
    const double seconds = std::chrono::duration<double>(length).count() * static_cast<double>(state.iterations());
    state.counters["steps_per_s"] = static_cast<double>(steps) / seconds;
    state.counters["x_budget"] = static_cast<double>(steps) / seconds / 20.0;
}
BENCHMARK(BM_LockstepOverLoopback)->Arg(1)->Arg(7)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MailboxDrainFullRing(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    SavedNetState saved;
    UseStaticMailboxBuffers();
    SpyTransport::Install();
    // One enciphered 256-byte tick packet, as NetPacket_Send writes it.
    alignas(8) uint8_t packet[256] = {};
    const uint32_t typeWord = 0x00080020;
    std::memcpy(packet, &typeWord, 4);
    const NetPeerAddress client = PeerAt(2);
    NetPacket_Send(&client, packet);
    const SpyDatagram datagram = SpyTransport::Sent().back();
    // A host's full session: the host at PeerAt(1) and seven clients at
    // PeerAt(2..8). The mailbox holds only 16 messages of a sender outside
    // the session, so the ring fills with the clients' ticks in turn.
    constexpr uint32_t kPlayers = 8;
    std::vector<LobbyPlayerRecord> savedPlayers(LobbyPlayers, LobbyPlayers + kPlayers);
    const uint32_t savedCount = NetSessionPlayerCount.load();
    const NetPeerAddress savedHost = NetGamePage.hostAddress;
    NetGamePage.hostAddress = NetPeerAddress{};
    for (uint32_t i = 0; i < kPlayers; ++i) {
        LobbyPlayers[i] = LobbyPlayerRecord{};
        LobbyPlayers[i].address = PeerAt(i + 1);
        LobbyPlayers[i].playerId = i;
    }
    NetSessionPlayerCount.store(kPlayers);
    const uint32_t capacity = kUiMailboxCapacity;
    uint64_t filed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        UiMailboxRing.readIndex = UiMailboxRing.writeIndex = 0;
        for (uint32_t i = 0; i < capacity; ++i) {
            SpyDatagram from = datagram;
            from.peer = PeerAt(2 + i % (kPlayers - 1));
            SpyTransport::Incoming().push_back(std::move(from));
        }
        state.ResumeTiming();
        UiTransferMailbox_ReceiveChunk();
        filed += UiMailboxRing.writeIndex;
    }
    std::copy(savedPlayers.begin(), savedPlayers.end(), LobbyPlayers);
    NetSessionPlayerCount.store(savedCount);
    NetGamePage.hostAddress = savedHost;
    if (filed != static_cast<uint64_t>(state.iterations()) * capacity) run.Fail("not every datagram was filed");
    state.SetItemsProcessed(static_cast<int64_t>(filed));
    // Time per drain over the 8 ms period: elapsed / (iterations x 8 ms).
    state.counters["share_of_8ms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 8e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MailboxDrainFullRing)->Unit(benchmark::kMicrosecond);

}  // namespace
