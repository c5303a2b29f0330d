// The UDP transport beside plain sockets on loopback, draining a burst of
// datagrams against the mailbox timer's 8 ms period, and the dispatcher.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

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

uint16_t FreePort() {
    sockaddr_in in;
    close(BindLoopbackSocket(&in));
    return ntohs(in.sin_port);
}

// The transport open on a free port, sending to itself, with a 256-byte
// datagram to send and room for one received and its sender.
struct OpenTransport {
    NetPeerAddress self{};
    bool ok = false;
    uint8_t data[256] = {1}, buffer[256];
    NetPeerAddress from{};
    OpenTransport() {
        DllImports_InitTable();
        if (DllImports_Resolve() != 0 || UdpTransport_Load() != 0) return;
        const uint16_t port = FreePort();
        if (NetTransportSlots.Open(port) != 0) return;
        self = {2, htons(port), htonl(INADDR_LOOPBACK), {}};
        ok = true;
    }
    ~OpenTransport() {
        NetTransportSlots.Close();
        UdpTransport_Unload();
    }
};

void BM_UdpTransportSendReceive256(benchmark::State& state) {
    OpenTransport transport;
    if (!transport.ok) {
        state.SkipWithError("transport did not open");
        return;
    }
    for (auto _ : state) {
        NetTransportSlots.Send(&transport.self, 256, transport.data);
        while (!NetTransportSlots.Receive(&transport.from, 256, transport.buffer)) {
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UdpTransportSendReceive256);

// The ceiling: plain sendto/recvfrom of the same datagram.
void BM_PlainSendtoRecvfrom256(benchmark::State& state) {
    sockaddr_in in;
    const int fd = BindLoopbackSocket(&in);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    uint8_t data[256] = {1}, buffer[256];
    for (auto _ : state) {
        sendto(fd, data, 256, 0, reinterpret_cast<sockaddr*>(&in), sizeof in);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        while (recvfrom(fd, buffer, 256, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) < 0) {
        }
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainSendtoRecvfrom256);

// 256 queued datagrams drained as one mailbox tick would; compare with 8 ms.
void BM_UdpTransportDrain256(benchmark::State& state) {
    OpenTransport transport;
    if (!transport.ok) {
        state.SkipWithError("transport did not open");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 256; ++i) NetTransportSlots.Send(&transport.self, 256, transport.data);
        state.ResumeTiming();
        int drained = 0;
        while (NetTransportSlots.Receive(&transport.from, 256, transport.buffer)) ++drained;
        benchmark::DoNotOptimize(drained);
    }
}
BENCHMARK(BM_UdpTransportDrain256)->Unit(benchmark::kMicrosecond);

// One received record through the dispatcher: lookup, player block, kinds,
// peer rules, the owner check and the handler (no army pool: nothing added).
void BM_NetCommandExecute(benchmark::State& state) {
    static PlayerSelectionBlock block;
    PlayerSelectionBlockTable[1] = &block;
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
    PlayerSelectionBlockTable[1] = nullptr;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NetCommandExecute);

}  // namespace
