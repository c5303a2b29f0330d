// Chunked transfers: the throughput of a whole pull over real UDP, and the
// mailbox timer's cost per chunk.
//
// Over loopback: a host and a client process in a loopback network of their
// own (as the network tests run them; skipped where the system refuses the
// namespaces), the client reaching the host through the fault proxy with 0%
// or 5% loss (and as much duplication, reordering and extra delay). Payloads
// of 64 KiB with the mailbox timer every 8 ms (the game's period) and, for
// comparison, every 1 ms; 1 MiB every 1 ms only (at 8 ms one such pull takes
// over half a minute and shows no more than the 64 KiB pull's rate). The figure is the payload's bytes over the
// client's time from AwaitPayload to the complete block, beside the
// stop-and-wait ceiling of one 232-byte chunk per period (29,000 bytes a
// second at 8 ms).
//
// Per chunk, in one process over an in-memory transport: the host's timer
// tick that deciphers a chunk request and serves the chunk (enciphered, sent),
// and the client's tick that takes a chunk and asks for the next.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "core/arena.h"
#include "core/dllimports.h"
#include "net/commands.h"
#include "net/packet.h"
#include "net/net.h"
#include "net/transfer_mailbox.h"
#include "tests/net/loopback_net.h"
#include "tests/net/transfer_peers.h"
#include "tests/net/transfer_rig.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Payload(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    return bytes;
}

// Arguments: payload bytes, loss percent, timer period in microseconds.
void BM_TransferOverLoopback(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    const uint32_t loss = static_cast<uint32_t>(state.range(1));
    const std::chrono::microseconds period(state.range(2));
    const NetTransportSlotTable savedTransport = NetTransportSlots;
    if (const uint32_t error = LoopbackNet_LoadTransport(); error != 0) {
        state.SkipWithError(("the UDP transport did not load: " + std::to_string(error)).c_str());
        DllImports_FreeAll();
        LoadedModuleCount = 0;
        return;
    }
    const TransferPeers peers{2, 1};
    FaultProxyPlan faults;
    faults.peers = 2;
    faults.faultPercent = loss;
    double seconds = 0;
    for (auto _ : state) {
        const std::vector<std::string> lines = LoopbackPeers_Run(
            2, &faults,
            [&](uint32_t index, int out) {
                const std::string failure = peers.Start(index);
                if (!failure.empty()) {
                    WriteText(out, "fail " + failure + "\n");
                    return;
                }
                const std::vector<uint8_t> payload = Payload(size);
                const Clock::time_point end = Clock::now() + std::chrono::minutes(3);
                if (index == 0) {
                    TransferPeers::Offer(payload.data(), size);
                    TransferPeers::Tick(period, end, [] { return false; });
                    return;
                }
                UiTransferMailbox_AwaitPayload();
                const Clock::time_point start = Clock::now();
                bool identical = false;
                TransferPeers::Tick(period, end, [&] {
                    uint32_t got = 0;
                    const void* block = UiTransferMailbox_TakeReceived(&got);
                    if (block == nullptr) return false;
                    identical = got == size && std::memcmp(block, payload.data(), size) == 0;
                    return true;
                });
                const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                WriteText(out, (identical ? "done " : "wrong ") + std::to_string(us) + "\n");
            },
            {1}, std::chrono::minutes(4));
        double us = 0;
        if (lines.empty() || std::sscanf(lines[0].c_str(), "done %lf", &us) != 1) {
            state.SkipWithError(("no transfer: " + (lines.empty() ? std::string() : lines[0])).c_str());
            break;
        }
        seconds += us * 1e-6;
        state.SetIterationTime(us * 1e-6);
    }
    UdpTransport_Unload();
    DllImports_FreeAll();
    LoadedModuleCount = 0;
    NetTransportSlots = savedTransport;
    CommandLine_ParseText("qorvane");
    if (seconds <= 0) return;
    const double bytesPerSecond = static_cast<double>(size) * static_cast<double>(state.iterations()) / seconds;
    const double ceiling = kTransferChunkBytes / (static_cast<double>(period.count()) * 1e-6);
    state.counters["bytes_per_s"] = bytesPerSecond;
    state.counters["ceiling_bytes_per_s"] = ceiling;
    state.counters["share_of_ceiling"] = bytesPerSecond / ceiling;
}
BENCHMARK(BM_TransferOverLoopback)
    ->ArgNames({"bytes", "loss_percent", "period_us"})
    ->ArgsProduct({{64 << 10}, {0, 5}, {8000, 1000}})
    ->ArgsProduct({{1 << 20}, {0, 5}, {1000}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The in-memory transport of the per-chunk figures: Receive hands out one
// prepared datagram per tick, Send only deciphers nothing and counts.
struct OneDatagram {
    static std::vector<uint8_t>& Next() {
        static std::vector<uint8_t> next;
        return next;
    }
    static NetPeerAddress& From() {
        static NetPeerAddress from;
        return from;
    }
    static uint64_t& Sent() {
        static uint64_t sent = 0;
        return sent;
    }
    static bool Receive(NetPeerAddress* peer, uint32_t capacity, void* buffer) {
        std::vector<uint8_t>& next = Next();
        if (next.empty()) return false;
        std::memcpy(buffer, next.data(), next.size());
        std::memset(static_cast<uint8_t*>(buffer) + next.size(), 0, capacity - next.size());
        *peer = From();
        NetTransportReceivedLength.store(static_cast<uint32_t>(next.size()));
        next.clear();
        return true;
    }
    static uint32_t Send(const NetPeerAddress*, uint32_t, const void*) {
        ++Sent();
        return 1;
    }
};

// The static ring buffers and the session's words end zeroed: enciphered
// bytes and session ids (0x1234xxxx) left there can read as links into the
// arena the run destroys.
void ClearRings() {
    NetSessionId.store(0);
    LobbyPlayers[0] = LobbyPlayers[1] = LobbyPlayerRecord{};
    std::memset(UiMailboxRing.messages, 0, kUiMailboxSlots * kUiMailboxMessageBytes);
    std::memset(UiMailboxRing.addresses, 0, kUiMailboxSlots * kUiMailboxAddressBytes);
    std::memset(UiSendRing.units, 0, kNetSendRingUnits * kNetPacketUnitBytes);
}

void UseOneDatagram() {
    NetTransportSlots.Receive = OneDatagram::Receive;
    NetTransportSlots.Send = OneDatagram::Send;
    OneDatagram::Sent() = 0;
}

void BM_TransferServeChunk(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    TransferRig rig;
    rig.Start(2);
    UseOneDatagram();
    const std::vector<uint8_t> payload = Payload(1 << 20);
    UiTransferMailbox_SetOutgoing(static_cast<uint32_t>(payload.size()), payload.data());
    OneDatagram::From() = rig.client;
    std::vector<std::vector<uint8_t>> requests;
    for (uint32_t offset = 0; offset < payload.size(); offset += kTransferChunkBytes) {
        requests.push_back(TransferRig::Craft(kPacketTransferChunkRequest, TransferRig::kClientSession, {offset}));
    }
    size_t next = 0;
    for (auto _ : state) {
        OneDatagram::Next() = requests[next];
        next = (next + 1) % requests.size();
        UiTransferMailbox_ReceiveChunk();
    }
    if (OneDatagram::Sent() != static_cast<uint64_t>(state.iterations())) run.Fail("not every request was served");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kTransferChunkBytes);
    state.counters["share_of_8ms"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 8e-3,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    rig.Stop();
    ClearRings();
}
BENCHMARK(BM_TransferServeChunk)->Unit(benchmark::kMicrosecond);

void BM_TransferTakeChunk(benchmark::State& state) {
    BenchRun run(state);
    if (!run.ok()) return;
    TransferRig rig;
    rig.Start(1);
    UseOneDatagram();
    OneDatagram::From() = rig.host;
    const uint32_t total = kTransferMaxBytes;
    const std::vector<uint8_t> payload = Payload(total);
    std::vector<std::vector<uint8_t>> chunks;
    for (uint32_t offset = 0; offset < total; offset += kTransferChunkBytes) {
        chunks.push_back(TransferRig::Craft(kPacketTransferChunk, TransferRig::kHostSession, {offset, total},
                                            payload.data() + offset, std::min(kTransferChunkBytes, total - offset)));
    }
    // The block is there: the first chunk noted and the main thread polled.
    UiTransferMailbox_AwaitPayload();
    OneDatagram::Next() = chunks[0];
    UiTransferMailbox_ReceiveChunk();
    uint32_t size = 0;
    UiTransferMailbox_TakeReceived(&size);
    size_t next = 0;
    for (auto _ : state) {
        if (next == chunks.size()) {
            state.PauseTiming();
            UiTransfer.remaining = total;  // the same transfer again
            next = 0;
            state.ResumeTiming();
        }
        OneDatagram::Next() = chunks[next++];
        UiTransferMailbox_ReceiveChunk();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kTransferChunkBytes);
    rig.Stop();
    ClearRings();
}
BENCHMARK(BM_TransferTakeChunk)->Unit(benchmark::kMicrosecond);

}  // namespace
