// The UDP transport beside plain sockets on loopback, draining a burst of
// datagrams against the mailbox timer's 8 ms period, and the dispatcher.
// Each run loads the transport and its modules and unloads them again (the
// module list, which a shutdown leaves counted, is emptied as the tests
// empty it), closes every socket it opened, and checks that every datagram
// sent came back.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "bench/bench_run.h"
#include "core/dllimports.h"
#include "core/standin_calls.h"
#include "net/commands.h"
#include "net/udp_transport.h"
#include "world/selection.h"

namespace {

// A UDP socket bound to a free loopback port; `in` gets its address.
int BindLoopbackSocket(sockaddr_in* in) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    *in = {};
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(in), sizeof *in);
    socklen_t length = sizeof *in;
    getsockname(fd, reinterpret_cast<sockaddr*>(in), &length);
    return fd;
}

// The socket of this process bound to the port, or -1.
int SocketOnPort(uint16_t port) {
    for (int fd = 0; fd < 1024; ++fd) {
        struct stat info;
        if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        sockaddr_in in{};
        socklen_t length = sizeof in;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length) == 0 && in.sin_family == AF_INET &&
            ntohs(in.sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

uint16_t FreePort() {
    sockaddr_in in;
    close(BindLoopbackSocket(&in));
    return ntohs(in.sin_port);
}

// The transport open on a free port, sending to itself, with a 256-byte
// datagram to send and room for one received and its sender. A port found
// free can be taken by another process before the bind: a few tries.
struct OpenTransport {
    NetPeerAddress self{};
    bool ok = false;
    bool loaded = false;
    uint8_t data[256] = {1}, buffer[256];
    NetPeerAddress from{};
    explicit OpenTransport(BenchRun& run) {
        DllImports_InitTable();
        if (DllImports_Resolve() != 0 || UdpTransport_Load() != 0) {
            run.Fail("the transport did not load");
            return;
        }
        loaded = true;
        for (int attempt = 0; attempt < 8 && !ok; ++attempt) {
            const uint16_t port = FreePort();
            if (NetTransportSlots.Open(port) != 0) continue;
            self = {2, htons(port), htonl(INADDR_LOOPBACK), {}};
            ok = true;
            // The system's default receive buffer holds about 160 datagrams
            // of 256 bytes and drops the rest of a burst: the transport's
            // socket gets room for the drain's 256.
            const int fd = SocketOnPort(port);
            const int room = 1 << 20;
            if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room) != 0) {
                run.Fail("the transport's socket was not found");
            }
        }
        if (!ok) run.Fail("the transport did not open");
    }
    ~OpenTransport() {
        if (ok) NetTransportSlots.Close();
        if (loaded) UdpTransport_Unload();
        DllImports_FreeAll();
        memset(LoadedModuleList, 0, sizeof LoadedModuleList);
        LoadedModuleCount = 0;
        DllImports_InitTable();
    }
    // Waits up to `limit` for a datagram; false when none came.
    bool ReceiveWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (uint32_t spins = 1;; ++spins) {
            if (NetTransportSlots.Receive(&from, 256, buffer)) return true;
            if ((spins & 1023) == 0) {
                if (std::chrono::steady_clock::now() > end) return false;
                std::this_thread::yield();
            }
        }
    }
};

void BM_UdpTransportSendReceive256(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    OpenTransport transport(run);
    if (!transport.ok) return;
    for (auto _ : state) {
        NetTransportSlots.Send(&transport.self, 256, transport.data);
        if (!transport.ReceiveWithin(std::chrono::milliseconds(1000))) {
            run.Fail("a datagram sent to itself never came back");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    if (memcmp(transport.buffer, transport.data, 256) != 0) run.Fail("the datagram came back changed");
}
BENCHMARK(BM_UdpTransportSendReceive256);

// The ceiling: plain sendto/recvfrom of the same datagram.
void BM_PlainSendtoRecvfrom256(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    sockaddr_in in;
    const int fd = BindLoopbackSocket(&in);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    uint8_t data[256] = {1}, buffer[256];
    for (auto _ : state) {
        sendto(fd, data, 256, 0, reinterpret_cast<sockaddr*>(&in), sizeof in);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        bool got = false;
        for (uint32_t spins = 1; !got; ++spins) {
            got = recvfrom(fd, buffer, 256, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) == 256;
            if (!got && (spins & 1023) == 0 && std::chrono::steady_clock::now() > end) break;
        }
        if (!got) {
            run.Fail("a datagram sent to itself never came back");
            break;
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSendtoRecvfrom256);

// 256 queued datagrams drained as one mailbox tick would; compare with 8 ms.
// The drain takes what has arrived; datagrams the system delivers after it
// (a loaded machine may defer loopback delivery) are collected untimed and
// counted as late, and every one of the 256 must arrive.
void BM_UdpTransportDrain256(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    OpenTransport transport(run);
    if (!transport.ok) return;
    uint64_t drainedInTime = 0, late = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 256; ++i) NetTransportSlots.Send(&transport.self, 256, transport.data);
        state.ResumeTiming();
        int drained = 0;
        while (NetTransportSlots.Receive(&transport.from, 256, transport.buffer)) ++drained;
        benchmark::DoNotOptimize(std::as_const(drained));
        state.PauseTiming();
        drainedInTime += static_cast<uint64_t>(drained);
        while (drained < 256 && transport.ReceiveWithin(std::chrono::milliseconds(200))) {
            ++drained;
            ++late;
        }
        state.ResumeTiming();
        if (drained != 256) {
            run.Fail(std::to_string(256 - drained) + " of 256 datagrams never arrived");
            break;
        }
    }
    state.counters["drained_per_tick"] = state.iterations() != 0 ? static_cast<double>(drainedInTime) / static_cast<double>(state.iterations()) : 0;
    state.counters["late"] = static_cast<double>(late);
}
BENCHMARK(BM_UdpTransportDrain256)->Unit(benchmark::kMicrosecond);

// One received record through the dispatcher: lookup, player block, kinds,
// peer rules, the owner check and the handler (no army pool: nothing added).
// The player block is the run's own.
void BM_NetCommandExecute(benchmark::State& state) {
    BenchRun run(state, BenchRun::kNoArena);
    if (!run.ok()) return;
    auto block = std::make_unique<PlayerSelectionBlock>();
    PlayerSelectionBlockTable[1] = block.get();
    const CommandRecord record{0xA60u << 8 | 1, 1 + 288 * 3, 1 + 288 * 2, 1 + 288};
    int64_t n = 0;
    for (auto _ : state) {
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &record);
        if ((++n & 4095) == 0) {
            state.PauseTiming();
            StandInCalls_Clear();
            state.ResumeTiming();
        }
    }
    StandInCalls_Clear();
    state.SetItemsProcessed(state.iterations());
    // The record must reach a handler, not stop at the table lookup.
    if (NetCommandTable_HandlerForCode(kNetInGameTableBase, kNetInGameTableLimit, record.word0 >> 8) == nullptr) {
        run.Fail("the record names no handler");
    }
}
BENCHMARK(BM_NetCommandExecute);

}  // namespace
