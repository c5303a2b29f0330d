// The in-game lockstep over real UDP: one peer per process (the engine is one
// set of globals), each bound to its own 127.0.0.k:929 through
// NetTransport_Start, all inside one user namespace with its own network
// namespace (an unprivileged user may create both, and is root inside, so
// port 929 binds). Packets go the whole way: send ring, cipher, socket,
// mailbox timer drain and validation, mailbox ring, the session tick's gate.
//
// Every peer runs frames with the pulse countdown run out (unpaced), issues a
// command every few frames and folds what its simulation did into a hash at
// every step; at the end it writes one line to the test: its steps, its
// player count, the texts it posted, its mode, the log lines it wrote more
// than once, and its hash at every step. The test is skipped, with the
// reason, where the system refuses the namespaces.
//
// Two helpers may join the peers: a fault proxy (one 127.0.0.(100 + k):929
// per client k, through which the client and the host reach each other,
// with seeded loss, duplication, reordering and delay in each direction, and
// a blackout of one client for a while), and a fuzzer at 127.0.0.50 that
// sends random datagrams and well-formed packets of every type with random
// bodies, counters and session ids to every peer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/commandline.h"
#include "core/dllimports.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/lockstep.h"
#include "net/net.h"
#include "net/udp_transport.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/wait_limit.h"
#include "tests/net/loopback_net.h"
#include "tests/net/spy_transport.h"
#include "tests/net/udp_expect.h"
#include "tests/net/udp_processes.h"
#include "world/selection.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSpyCode = 0xE10;  // a command without argument or owner rules
constexpr uint32_t kForgedMark = 0xF0F0;  // argument a of the spoofer's commands
uint64_t peerHash = 1469598103934665603ull;
uint32_t forgedRuns = 0;
uint32_t forgedTickRuns = 0;  // forged commands in the host's name: only a forged tick carries them
uint32_t spyRuns = 0;

void Mix(uint64_t value) { peerHash = (peerHash ^ value) * 1099511628211ull; }
void SpyHandler(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    ++spyRuns;
    if (a == kForgedMark) ++forgedRuns;
    if (a == kForgedMark && player == 0) ++forgedTickRuns;
    Mix(0x100000000ull * SessionStepCounter + (player << 24 | a << 8 | b << 4 | c));
}
void WorldStep() { Mix(0xABC00000ull ^ Tick_Number()); }

struct PeerPlan {
    uint32_t peers = 3;            // peer 0 hosts
    uint32_t steps = 5000;         // each peer runs until it reached this step
    uint32_t interval = 2;         // NetTickInterval
    int32_t dieAtStep = -1;        // the peer `dying` ends (as if killed) once past this step
    uint32_t dying = 0;
    std::chrono::seconds limit = kTestWaitLimit;
    bool proxy = false;            // the clients and the host reach each other through the fault proxy
    uint32_t faultPercent = 0;     // loss, duplication, reordering and delay, each, per direction
    int32_t blackoutClient = -1;   // the proxy drops everything of this client ...
    uint32_t blackoutFromMs = 0;   // ... from this long after its start ...
    uint32_t blackoutMs = 0;       // ... for this long
    bool fuzzer = false;
    bool spoofer = false;          // forged packets in the host's and client 1's names (raw socket)
    const UdpMarkers* markers = nullptr;  // set by RunPeers
};

// Where peer `viewer` reaches peer `peer`: directly, or through the proxy's
// address of the client on the way.
NetPeerAddress RouteTo(const PeerPlan& plan, uint32_t viewer, uint32_t peer) {
    if (!plan.proxy) return PeerAt(peer + 1);
    if (viewer == 0 && peer > 0) return PeerAt(100 + peer);
    if (viewer > 0 && peer == 0) return PeerAt(100 + viewer);
    return PeerAt(peer + 1);
}

// The spoofer: a raw socket (root in the namespace) writes UDP datagrams
// whose source is the host (to client 1: tick packets with the host's
// session id and ever newer counters) or client 1 (to the host: command
// packets with its session id), each carrying a command marked kForgedMark.
[[noreturn]] void RunSpoofer(const PeerPlan&) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int s = socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
    if (s < 0) _exit(0);
    uint32_t counter = 0x40000000u;
    for (;;) {
        for (uint32_t victim : {2u, 1u}) {
            // From the host to client 1 (127.0.0.2), or from client 1 to the host.
            const uint32_t source = victim == 2 ? 1 : 2;
            const uint32_t typeWord = victim == 2 ? (1u << 16 | kPacketInGameTick) : kPacketClientInGameCommand;
            const uint32_t sessionId = 0x12340000u | (0x111u * source);
            alignas(8) uint8_t packet[32] = {};
            std::memcpy(packet, &typeWord, 4);
            std::memcpy(packet + 4, &sessionId, 4);
            counter += 1000;
            std::memcpy(packet + 8, &counter, 4);
            const uint32_t word0 = kSpyCode << 8 | (source - 1);
            const uint32_t words[3] = {1, 1, kForgedMark};  // c, b, a
            std::memcpy(packet + 16, &word0, 4);
            std::memcpy(packet + 20, words, 12);
            const uint32_t check = NetPacket_CheckWord(packet, 1);
            std::memcpy(packet + 12, &check, 4);
            PacketCipher_Encrypt(&PacketCipherKeySchedule, packet, 32, packet);
            // IPv4 header (the kernel fills the check sum and id), UDP header, packet.
            uint8_t datagram[20 + 8 + 32] = {};
            datagram[0] = 0x45;
            const uint16_t total = htons(sizeof datagram);
            std::memcpy(datagram + 2, &total, 2);
            datagram[8] = 64;
            datagram[9] = IPPROTO_UDP;
            const uint32_t from = htonl(0x7F000000u | source), to = htonl(0x7F000000u | victim);
            std::memcpy(datagram + 12, &from, 4);
            std::memcpy(datagram + 16, &to, 4);
            const uint16_t port = htons(929), udpLength = htons(8 + 32);
            std::memcpy(datagram + 20, &port, 2);
            std::memcpy(datagram + 22, &port, 2);
            std::memcpy(datagram + 24, &udpLength, 2);  // UDP check sum 0: none
            std::memcpy(datagram + 28, packet, 32);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = to;
            sendto(s, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The fuzzer: from 127.0.0.50, random datagrams of random lengths and
// well-formed packets of every type with random bodies, counters and
// session ids (some of them the peers' own), to every peer, about 2,000 a second.
[[noreturn]] void RunFuzzer(const PeerPlan& plan) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int s = BoundSocket(50);
    std::mt19937 random(63);
    const uint32_t types[] = {0x00010000, 0x00050001, 0x00020002, 0x00010003, 0x00010004, 0x00030005,
                              0x00010006, 0x00010007, 0x00040008, 0x00010009, 0x0008000A, 0x00010010,
                              0x00010011, 0x00010012, 0x00010013, 0x00010020, 0x00080020, 0x00010021,
                              0x00010022, 0x00010023, 0x00080030, 0x00010031, 0x00010032, 0x00010033};
    for (;;) {
        const uint32_t to = 1 + random() % plan.peers;
        std::vector<uint8_t> bytes;
        if (random() % 2 == 0) {
            bytes.resize(1 + random() % 300);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        } else {
            const uint32_t typeWord = types[random() % std::size(types)];
            const uint32_t units = typeWord >> 16;
            alignas(8) uint8_t packet[256];
            for (uint8_t& b : packet) b = static_cast<uint8_t>(random());
            const uint32_t sessionId =
                random() % 2 == 0 ? 0x12340000u | (0x111u * (1 + random() % plan.peers)) : static_cast<uint32_t>(random());
            std::memcpy(packet, &typeWord, 4);
            std::memcpy(packet + 4, &sessionId, 4);
            std::memset(packet + 12, 0, 4);
            const uint32_t check = NetPacket_CheckWord(packet, units);
            std::memcpy(packet + 12, &check, 4);
            PacketCipher_Encrypt(&PacketCipherKeySchedule, packet, units * 32, packet);
            bytes.assign(packet, packet + units * 32);
        }
        SendTo(s, to, bytes);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// One peer's life: bind, session, frames. Writes "steps hash-at-target
// players posts-left posts-host-lost" to `out`.
[[noreturn]] void RunPeer(const PeerPlan& plan, uint32_t index, int out) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const uint32_t started =
        UdpProcesses_JoinSession(plan.peers, index, [&](uint32_t peer) { return RouteTo(plan, index, peer); });
    if (started != 0) {
        WriteText(out, "fail NetTransport_Start " + std::to_string(started) + "\n");
        _exit(0);
    }
    SessionHooks = SessionHookTable{};
    NetLockstep_InstallSessionHooks(&SessionHooks);
    TickSteps = TickStepTable{};
    TickSteps.WorldObjectsTick = WorldStep;
    for (CommandTableRow& row : InGameCommandTable) {
        if (row.code == static_cast<int32_t>(kSpyCode)) row.handler = SpyHandler;
    }
    static PlayerSelectionBlock blocks[8];
    for (uint32_t i = 0; i < plan.peers; ++i) {
        blocks[i].faction = i + 1;  // the owner checks want a faction
        PlayerSelectionBlockTable[i] = &blocks[i];
    }
    GameFlagWord = 0;
    NetTickInterval = plan.interval;
    // A client comes from the frontend's lockstep, whose last tick the game's
    // first is measured against: here a tick with the host's counter, 0.
    NetPacketCounter = 0;
    NetLastTickNumber = 0;
    // The steps count from the session's start, and the frames against the
    // real clock, whatever the tests before left in this process.
    SessionStepCounter = 0;
    NetLockstepSlots.ClockMicros = [] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
    };
    NetLockstepPeer.clientHasTick = index != 0;
    // The host measures the clients' commands against their last command of
    // the frontend's lockstep: here one with the clients' counter, 0.
    std::memset(NetFrontendSlots, 0, sizeof NetFrontendSlots);
    for (uint32_t i = 1; index == 0 && i < plan.peers; ++i) {
        const uint32_t typeWord = kPacketClientFrontendCommand;
        std::memcpy(NetFrontendSlots[i], &typeWord, 4);
    }
    NetLockstep_StartSession();
    NetCommandQueue_ResetInGame();
    // The message lines are the in-game page's: here each post is counted.
    static uint32_t left = 0, hostLost = 0;
    SelectionServiceSlots.InGameMessages_Post = [](uint32_t textId, const char16_t*, const char16_t*) {
        left += textId == kTextPlayerDropped;  // a drop's line
        hostLost += textId == kTextHostLost;
    };
    LogCapture log;

    std::map<uint32_t, uint64_t> hashAt;
    const Clock::time_point end = Clock::now() + plan.limit;
    uint32_t frame = 0;
    // A peer that reached its target goes on serving the others (a client
    // behind it may still need a resend), without recording more, until
    // every peer that lives reached its own.
    uint32_t reached = 0;
    bool leftMarked = false, lostMarked = false;
    const uint32_t absent = plan.dieAtStep >= 0 ? plan.dying : ~0u;
    while (Clock::now() < end && !(reached != 0 && plan.markers->AllReached(plan.peers, absent))) {
        const uint32_t before = SessionStepCounter;
        UiTransferMailbox_ReceiveChunk();
        if ((frame + index) % 3 == 0 && NetCommandQueue_InGameCount() < 8) {
            NetCommandQueue_PushInGame(kSpyCode, frame & 0xFFFF, index & 0xF, 7);
        }
        TickPulseCountdown = 0;
        FrameTickBudget = 0;
        GameSession_Tick();
        if (reached == 0) hashAt[SessionStepCounter] = peerHash;
        if (reached == 0 && SessionStepCounter >= plan.steps) {
            reached = SessionStepCounter;
            plan.markers->Reached(index);
        }
        // A client whose host went is on its own: nobody needs it any more.
        if (reached != 0 && index != 0 && !NetMode_Networked()) break;
        if (NetMode_IsClient()) NetLockstep_ClientLoseHost();
        if (NetMode_IsHost()) NetLockstep_HostDropSilentPlayers();
        if (left != 0 && !leftMarked) plan.markers->Set(plan.markers->folder + "/left-" + std::to_string(index));
        if (hostLost != 0 && !lostMarked) plan.markers->Set(plan.markers->folder + "/lost-" + std::to_string(index));
        leftMarked = left != 0;
        lostMarked = hostLost != 0;
        if (plan.dieAtStep >= 0 && index == plan.dying && SessionStepCounter > static_cast<uint32_t>(plan.dieAtStep)) {
            _exit(0);  // killed: no goodbye, the socket just closes
        }
        ++frame;
        if (SessionStepCounter == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The steps all peers pass: every hash from step 2 to the last reached, in order.
    std::string hashes;
    for (const auto& [step, hash] : hashAt) {
        char word[40];
        std::snprintf(word, sizeof word, " %u:%016llx", step, static_cast<unsigned long long>(hash));
        hashes += word;
    }
    std::vector<std::string> lines = log.Lines();
    std::sort(lines.begin(), lines.end());
    const uint32_t repeated = static_cast<uint32_t>(lines.end() - std::unique(lines.begin(), lines.end()));
    char line[160];
    std::snprintf(line, sizeof line, "%u %u %u %u %u %u %u %u %u", reached != 0 ? reached : SessionStepCounter,
                  NetSessionPlayerCount.load(),
                  left, hostLost, NetModeFlags, repeated, forgedRuns, spyRuns, forgedTickRuns);
    WriteText(out, std::string(line) + hashes + "\n");
    NetTransportSlots.Close();
    _exit(0);
}

struct PeerResult : UdpPeerAnswer {
    uint32_t repeatedLogLines = 0, forgedRuns = 0, commandRuns = 0, forgedTickRuns = 0;
};

std::vector<PeerResult> RunPeers(PeerPlan plan) {
    const UdpMarkers markers;
    plan.markers = &markers;
    std::vector<std::function<void()>> helpers;
    if (plan.proxy) {
        helpers.push_back([&] {
            // A blackout lasts until the host dropped the client and the
            // client lost its host: on a loaded machine frames come slower,
            // and the time-outs count frames.
            std::vector<std::string> until;
            if (plan.blackoutClient >= 0) {
                until = {markers.folder + "/left-0", markers.folder + "/lost-" + std::to_string(plan.blackoutClient)};
            }
            RunFaultProxy({plan.peers, plan.faultPercent, 0, plan.blackoutClient, plan.blackoutFromMs, plan.blackoutMs,
                           until});
        });
    }
    if (plan.fuzzer) helpers.push_back([&] { RunFuzzer(plan); });
    if (plan.spoofer) helpers.push_back([&] { RunSpoofer(plan); });
    const std::vector<UdpPeerLine> lines = UdpProcesses_Run(
        plan.peers, helpers, [&](uint32_t index, int out) { RunPeer(plan, index, out); },
        Clock::now() + plan.limit + std::chrono::seconds(20));
    std::vector<PeerResult> results(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        PeerResult& r = results[i];
        static_cast<UdpPeerAnswer&>(r) = UdpProcesses_ParseAnswer(lines[i], 9);
        r.repeatedLogLines = r.numbers[5];
        r.forgedRuns = r.numbers[6];
        r.commandRuns = r.numbers[7];
        r.forgedTickRuns = r.numbers[8];
    }
    return results;
}


class UdpLockstep : public UdpProcessesTest {
protected:
    // Every peer answered, reached its target with the whole session, posted
    // no "left" or host text, wrote no log line twice and ran commands; with
    // `inStep`, every client's hash equals the host's at (nearly) every step.
    static void ExpectAllWentOn(const std::vector<PeerResult>& results, const PeerPlan& plan, bool inStep) {
        ASSERT_EQ(results.size(), plan.peers);
        for (const PeerResult& r : results) {
            ASSERT_TRUE(r.answered);
            ASSERT_EQ(r.fail, "");
            EXPECT_GE(r.steps, plan.steps - 10);
            EXPECT_EQ(r.players, plan.peers);
            EXPECT_EQ(r.left + r.hostLost, 0u);
            EXPECT_EQ(r.repeatedLogLines, 0u);
            EXPECT_GT(r.commandRuns, plan.steps / 2) << "every peer ran every peer's commands";
        }
        if (!inStep) return;
        for (uint32_t i = 1; i < plan.peers; ++i) EXPECT_GT(UdpExpect_EqualSteps(results[0], results[i]), plan.steps - 100) << i;
    }
};

TEST_F(UdpLockstep, HostAndTwoClientsStayInStepOverLoopback) {
    PeerPlan plan;
    plan.peers = 3;
    plan.steps = 5000;
    const std::vector<PeerResult> results = RunPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ExpectAllWentOn(results, plan, true);
}

TEST_F(UdpLockstep, HostAndSevenClientsAtIntervalSix) {
    PeerPlan plan;
    plan.peers = 8;
    plan.steps = 1200;
    plan.interval = 6;
    const std::vector<PeerResult> results = RunPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ExpectAllWentOn(results, plan, true);
}

// A client that dies is dropped by the host after its time-out (256 counted
// frames) with the line of a drop on the host and the other client, which both
// go on; a host that dies leaves its clients going on alone.
TEST_F(UdpLockstep, KilledClientIsDroppedAndKilledHostLeavesClientsAlone) {
    PeerPlan plan;
    plan.peers = 3;
    plan.steps = 900;
    plan.dieAtStep = 200;
    plan.dying = 2;
    std::vector<PeerResult> results = RunPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[2].answered);
    for (uint32_t i : {0u, 1u}) {
        ASSERT_TRUE(results[i].answered);
        EXPECT_GE(results[i].steps, 890u) << i;
        EXPECT_EQ(results[i].players, 2u) << i;
        EXPECT_EQ(results[i].left, 1u) << i;
    }
    EXPECT_GT(UdpExpect_EqualSteps(results[0], results[1]), 800u);

    plan.dying = 0;
    results = RunPeers(plan);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[0].answered);
    for (uint32_t i : {1u, 2u}) {
        ASSERT_TRUE(results[i].answered);
        EXPECT_GE(results[i].steps, 890u) << i;
        EXPECT_EQ(results[i].players, 1u) << i;
        EXPECT_EQ(results[i].hostLost, 1u) << i;
        EXPECT_EQ(results[i].mode, 0u) << i << ": a local game now";
    }
}

}  // namespace

namespace {

// 10% loss, duplication, reordering and delay in each direction between the
// host and each client: 5,000 steps, equal hashes, nobody dropped.
TEST_F(UdpLockstep, FaultProxyWithTenPercentOfEachKeepsThePeersInStep) {
    PeerPlan plan;
    plan.peers = 3;
    plan.steps = 5000;
    plan.proxy = true;
    plan.faultPercent = 10;
    const std::vector<PeerResult> results = RunPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ExpectAllWentOn(results, plan, true);
}

// Everything of client 2 lost for 5 s at least, and on until the host has
// dropped it and it has lost its host: the host drops it (the line of a drop on
// the host and on client 1, which go on together); client 2, cut off from
// its host, goes on alone.
TEST_F(UdpLockstep, FiveSecondsOfTotalLossDropTheClient) {
    PeerPlan plan;
    plan.peers = 3;
    plan.steps = 2000;
    plan.proxy = true;
    plan.blackoutClient = 2;
    plan.blackoutFromMs = 100;
    plan.blackoutMs = 5000;
    const std::vector<PeerResult> results = RunPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ASSERT_EQ(results.size(), 3u);
    for (const PeerResult& r : results) ASSERT_TRUE(r.answered);
    for (uint32_t i : {0u, 1u}) {
        EXPECT_GE(results[i].steps, 1990u) << i;
        EXPECT_EQ(results[i].players, 2u) << i;
        EXPECT_EQ(results[i].left, 1u) << i;
    }
    EXPECT_GT(UdpExpect_EqualSteps(results[0], results[1]), 1900u);
    EXPECT_EQ(results[2].hostLost, 1u);
    EXPECT_EQ(results[2].mode, 0u);
}

// A stranger sends random datagrams and well-formed packets of every type to
// every peer all along: nothing crashes or ends, no log line comes twice, the
// peers stay in step.
TEST_F(UdpLockstep, AStrangersFloodChangesNothing) {
    PeerPlan plan;
    plan.peers = 3;
    plan.steps = 3000;
    plan.fuzzer = true;
    const std::vector<PeerResult> results = RunPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ExpectAllWentOn(results, plan, true);
}

}  // namespace

namespace {

// The protocol authenticates nothing: whoever can write raw datagrams can
// pose as the host to a client and as a client to the host. The spoofer's
// counters run far ahead of the real ones (it cannot read them): client 1
// drops its forged ticks and the host the forged commands in client 1's name
// (taken, one such packet made every real one look old). Both clients stay in
// step with the host, nothing crashes, every peer goes on, nobody is dropped.
TEST_F(UdpLockstep, SpoofedTicksFarAheadAreDroppedAndNothingEnds) {
    PeerPlan plan;
    plan.peers = 3;
    plan.steps = 2000;
    plan.spoofer = true;
    const std::vector<PeerResult> results = RunPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ExpectAllWentOn(results, plan, false);
    for (const PeerResult& r : results) {
        EXPECT_EQ(r.forgedRuns, 0u) << "no forged command or tick was taken";
        EXPECT_EQ(r.forgedTickRuns, 0u) << "no forged tick was taken";
    }
    EXPECT_GT(UdpExpect_EqualSteps(results[0], results[1]), plan.steps - 100) << "client 1 in step";
    EXPECT_GT(UdpExpect_EqualSteps(results[0], results[2]), plan.steps - 100) << "client 2 in step";
}

}  // namespace
