// Chunked transfers over real UDP: one peer per process (the engine is one
// set of globals), each bound to its own 127.0.0.k:929 through
// NetTransport_Start inside a loopback network of its own (skipped, with the
// reason, where the system refuses the namespaces). Packets go the whole
// way: send ring, cipher, socket, the mailbox timer's drain, validation and
// transfer handling.
//
// The timers run every millisecond while payloads are pulled (the protocol
// is the same at any period; the test stays short) and every 8 ms where a
// latency is measured in ticks. Each peer writes one line for the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/arena.h"
#include "core/commandline.h"
#include "core/ptr32.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "net/net.h"
#include "net/transfer_mailbox.h"
#include "net/transfer_payloads.h"
#include "net/udp_transport.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/transfer_payload.h"
#include "tests/net/loopback_net.h"
#include "tests/net/transfer_peers.h"
#include "tests/net/transfer_rig.h"
#include "tests/net/udp_processes.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Run { Pull, Latency, Hostile };

struct TransferPlan {
    Run run = Run::Pull;
    TransferPeers peers{3, 0};
    std::chrono::seconds limit{20};
    const UdpMarkers* markers = nullptr;  // set by RunPeers
};

// The host offers the sample level bundle and serves it; with latency
// probes, it measures the client's round trip: "latency TEXT".
void RunHost(const TransferPlan& plan, int out) {
    const Bytes bundle = TransferPayload_SampleLevelBundle();
    TransferPeers::Offer(bundle.data(), static_cast<uint32_t>(bundle.size()));
    const Clock::time_point end = Clock::now() + plan.limit;
    if (plan.run != Run::Latency) {
        TransferPeers::Tick(std::chrono::microseconds(1000), end, [] { return false; });
        return;
    }
    // A probe every 25 ticks; the round trip of each shows in the record's
    // latency (in ticks) and its text. On a loaded machine either side may
    // wait for the scheduler, and the ticks then no longer follow the clock
    // (an answer that waited in the socket is taken at the first tick after
    // the wait). Every answer is looked at (the record's latency is emptied
    // once read, so that two answers of one figure are both seen), and the
    // probes go on until one came back within 96 ms of wall time (80 ms of
    // them the proxy's), so that nobody waited; short of that, the figure of
    // the probe least held up counts, with its wall time:
    // "latency TEXT WALLMS".
    uint32_t ticks = 0;
    std::map<uint32_t, Clock::time_point> sent;  // probe tick -> its wall time
    std::string text;
    auto best = std::chrono::milliseconds::max();
    TransferPeers::Tick(std::chrono::microseconds(8000), end, [&] {
        if (++ticks % 25 == 0) {
            sent[UiTransferMailboxTicks.load()] = Clock::now();
            UiTransferMailbox_SendLatencyProbe(&LobbyPlayers[1].address);
        }
        const uint32_t latency = LobbyPlayers[1].latency;
        if (latency == 0) return false;
        LobbyPlayers[1].latency = 0;
        const auto probe = sent.find(UiTransferMailboxTicks.load() - latency);
        if (probe == sent.end()) return false;
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - probe->second);
        if (wall < best) {
            best = wall;
            text.clear();
            for (const char16_t* unit = LobbyPlayers[1].latencyText; *unit != 0; ++unit) {
                text.push_back(static_cast<char>(*unit));
            }
        }
        return best <= std::chrono::milliseconds(96);
    });
    WriteText(out, "latency " + (text.empty() ? std::string("none") : text + " " + std::to_string(best.count())) +
                       "\n");
    plan.markers->Reached(0);
}

// A client pulls the payload, compares it with the bundle and unpacks it:
// "pulled IDENTICAL HELD MS".
void RunPullingClient(const TransferPlan& plan, int out) {
    const Bytes bundle = TransferPayload_SampleLevelBundle();
    UiTransferMailbox_AwaitPayload();
    FrontendScenarioTransferState = kTransferLevelBundle;
    const Clock::time_point start = Clock::now();
    bool identical = false, complete = false;
    TransferPeers::Tick(std::chrono::microseconds(plan.run == Run::Latency ? 8000 : 1000), start + plan.limit, [&] {
        // Answers probes until the host has its figure.
        if (plan.run == Run::Latency) return UdpMarkers::Has(plan.markers->Path(0));
        uint32_t size = 0;
        const void* payload = UiTransferMailbox_TakeReceived(&size);
        if (payload == nullptr) return false;
        identical = size == bundle.size() && std::memcmp(payload, bundle.data(), size) == 0;
        complete = true;
        return true;
    });
    if (plan.run == Run::Latency) {
        WriteText(out, "answered\n");
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    FrontendScenarioTransfer();
    WriteText(out, "pulled " + std::to_string(complete && identical) + " " +
                       std::to_string(FrontendLevelImage != nullptr) + " " + std::to_string(ms) + "\n");
}

// A hostile host at 127.0.0.1: answers every datagram, and sends besides,
// chunks with oversized and zero totals, lying offsets, a new offer (a new
// total) every tick, forged latency answers and chunk requests.
[[noreturn]] void RunHostileHost() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int s = BoundSocket(1);
    std::mt19937 random(64);
    const uint32_t session = TransferPeers::SessionOf(0);
    for (uint32_t tick = 0;; ++tick) {
        uint8_t buffer[512];
        while (recv(s, buffer, sizeof buffer, 0) > 0) {
        }
        const uint32_t offer = 1 + random() % 0x7FFFF;  // a new offer every tick
        const uint32_t totals[] = {0, 0x800001u, 0xFFFFFFFFu, offer, 0x800000u};
        for (uint32_t n = 0; n < 4; ++n) {
            const uint32_t total = totals[random() % 5];
            const uint32_t offsets[] = {0, 232, total, total - 1, static_cast<uint32_t>(random()), static_cast<uint32_t>(232 * (random() % 64))};
            uint8_t bytes[232];
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
            SendTo(s, 2, TransferRig::Craft(kPacketTransferChunk, session, {offsets[random() % 6], total}, bytes, 232));
        }
        SendTo(s, 2, TransferRig::Craft(kPacketLatencyAnswer, session, {static_cast<uint32_t>(random())}));
        SendTo(s, 2, TransferRig::Craft(tick % 2 != 0 ? kPacketTransferChunkRequest : kPacketLatencyProbe, session, {static_cast<uint32_t>(random())}));
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// A client awaiting one payload after another from the hostile host:
// "hostile START MIN_FREE COMPLETED REPEATED_LINES".
void RunAwaitingClient(const TransferPlan& plan, int out) {
    LogCapture log;
    UiTransferMailbox_AwaitPayload();
    const uint32_t start = ArenaHooks.TotalFree();
    uint32_t lowest = start, completed = 0;
    TransferPeers::Tick(std::chrono::microseconds(1000), Clock::now() + plan.limit, [&] {
        uint32_t size = 0;
        if (UiTransferMailbox_TakeReceived(&size) != nullptr) {
            ++completed;
            UiTransferMailbox_ClearReceived();
            UiTransferMailbox_AwaitPayload();
        }
        lowest = std::min(lowest, ArenaHooks.TotalFree());
        return false;
    });
    std::vector<std::string> lines = log.Lines();
    std::sort(lines.begin(), lines.end());
    const size_t repeated = static_cast<size_t>(lines.end() - std::unique(lines.begin(), lines.end()));
    WriteText(out, "hostile " + std::to_string(start) + " " + std::to_string(lowest) + " " + std::to_string(completed) +
                       " " + std::to_string(repeated) + "\n");
}

// Peer `index` of the plan: the hostile host, the host or a client.
void RunPeer(const TransferPlan& plan, uint32_t index, int out) {
    if (index == 0 && plan.run == Run::Hostile) RunHostileHost();
    const std::string failure = plan.peers.Start(index);
    if (!failure.empty()) {
        WriteText(out, "fail " + failure + "\n");
        return;
    }
    if (index == 0) {
        RunHost(plan, out);
    } else if (plan.run == Run::Hostile) {
        RunAwaitingClient(plan, out);
    } else {
        RunPullingClient(plan, out);
    }
    NetTransportSlots.Close();
}

// Each listed peer's line.
std::vector<std::string> RunPeers(TransferPlan plan, const FaultProxyPlan* proxy,
                                  const std::vector<uint32_t>& listened) {
    const UdpMarkers markers;
    plan.markers = &markers;
    return LoopbackPeers_Run(plan.peers.peers, proxy, [&](uint32_t i, int out) { RunPeer(plan, i, out); }, listened,
                             plan.limit + std::chrono::seconds(20));
}

class UdpTransfer : public UdpProcessesTest {
protected:
    // The first skip reason among the lines.
    static std::string Skip(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            if (line.rfind("skip ", 0) == 0) return line.substr(5);
        }
        return "";
    }
};

// The host offers the sample level bundle; one client pulls it directly, the
// other through the fault proxy with 10% loss, duplication and reordering:
// both hold it byte for byte and unpack it.
TEST_F(UdpTransfer, TwoClientsPullTheSampleLevelBundleOneThroughFaults) {
    TransferPlan plan;
    plan.peers = {3, 2};
    FaultProxyPlan faults;
    faults.peers = 3;
    faults.faultPercent = 10;
    const std::vector<std::string> lines = RunPeers(plan, &faults, {1, 2});
    if (const std::string reason = Skip(lines); !reason.empty()) GTEST_SKIP() << reason;
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        unsigned identical = 0, held = 0, ms = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "pulled %u %u %u", &identical, &held, &ms), 3) << line;
        EXPECT_EQ(identical, 1u) << line;
        EXPECT_EQ(held, 1u) << "the bundle was unpacked: " << line;
    }
}

// A latency probe through the proxy with 40 ms of delay each way: the host's
// record of the client reads 40 to 56 ms (ticks x 4 of a round trip in 8 ms
// ticks), from a probe that nobody's scheduler held up, or the figure of the
// probe held up least on a machine too busy for that.
TEST_F(UdpTransfer, LatencyThroughFortyMillisecondsEachWay) {
    TransferPlan plan;
    plan.run = Run::Latency;
    plan.limit = std::chrono::seconds(30);  // the probes' time on a busy machine
    plan.peers = {2, 1};
    FaultProxyPlan delay;
    delay.peers = 2;
    delay.delayMs = 40;
    const std::vector<std::string> lines = RunPeers(plan, &delay, {0, 1});
    if (const std::string reason = Skip(lines); !reason.empty()) GTEST_SKIP() << reason;
    ASSERT_EQ(lines.size(), 2u);
    unsigned ms = 0, wall = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "latency %ums %u", &ms, &wall), 2) << lines[0];
    EXPECT_GE(ms, 40u) << lines[0];
    // 40 to 56 ms for a probe nobody held up; a held one's ticks follow its
    // wall time (a tick each 8 ms, its text 4 ms a tick), one tick over at most.
    EXPECT_LE(ms, std::max(56u, wall / 2 + 4)) << lines[0];
    EXPECT_EQ(lines[1], "answered");
}

// A hostile host: oversized and zero totals, lying offsets, a new offer
// every tick while the client awaits one payload after another. The client
// keeps running, never holds more than one block of at most 8 MiB, and
// writes no line twice.
TEST_F(UdpTransfer, AHostileHostLeavesTheClientBounded) {
    TransferPlan plan;
    plan.run = Run::Hostile;
    plan.peers = {2, 0};
    plan.limit = std::chrono::seconds(3);
    const std::vector<std::string> lines = RunPeers(plan, nullptr, {1});
    if (const std::string reason = Skip(lines); !reason.empty()) GTEST_SKIP() << reason;
    ASSERT_EQ(lines.size(), 1u);
    unsigned start = 0, lowest = 0, completed = 0, repeated = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "hostile %u %u %u %u", &start, &lowest, &completed, &repeated), 4)
        << lines[0];
    EXPECT_GE(lowest + kTransferMaxBytes + 64, start) << "one block at a time";
    EXPECT_EQ(repeated, 0u);
}

}  // namespace
