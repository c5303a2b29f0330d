// The lobby and the frontend lockstep over real UDP: a host and two clients,
// one process each (the engine is one set of globals) inside a loopback
// network of their own (skipped, with the reason, where the system refuses
// the namespaces). Each peer runs frames: the mailbox timer's drain, the
// frontend's network step and the page tick's network part; its clock runs
// four times as fast, so that the time-outs (64 and 256 counted frames) pass
// in a second or so.
//
// The clients find the host by queries to its address, join, and wait in the
// lobby until the host starts; then the records travel, the host fetches the
// clients' emblems and offers the table, which every client takes and
// confirms. Client 2 reaches the host through the fault proxy (10% loss,
// duplication, reordering and delay each way). Each peer writes one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/arena.h"
#include "core/commandline.h"
#include "core/random.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/session_lobby.h"
#include "net/standins.h"
#include "net/transfer_mailbox.h"
#include "net/udp_transport.h"
#include "session/tick.h"
#include "tests/fixtures/log_capture.h"
#include "tests/net/loopback_net.h"
#include "tests/net/udp_processes.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Kill { None, InLobby, InLockstep };

struct LobbyPlan {
    Kill kill = Kill::None;
    std::chrono::seconds limit{12};
};

constexpr uint32_t kPeers = 3;
constexpr uint32_t kGeneratorState = 0x5EED1234u;

// Peer i's fixture emblem: bytes of its own pattern.
void FillEmblem(uint8_t* emblem, uint32_t peer) {
    for (uint32_t b = 0; b < kPlayerEmblemBytes; ++b) emblem[b] = static_cast<uint8_t>(b * (peer + 3) + 17 * peer);
}

// Client 2 reaches the host (and the host client 2) through the proxy.
NetPeerAddress HostAddressFor(uint32_t client) { return client == 2 ? PeerAt(102) : PeerAt(1); }

uint64_t FastClock() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count() * 4);
}

// The page tick's network part, as the frontend page runs it by state.
void PageTick() {
    switch (LobbyState) {
    case 1: Lobby_AgeSessionList(nullptr); break;
    case 2: Lobby_HostDropSilentPlayers(nullptr); break;
    case 3: NetSession_ClientLobbyTimeout(nullptr); break;
    case 4: Lobby_ScanPlayerTimeouts(); break;
    case 5: NetSession_ClientLoseHost(); break;
    default: break;
    }
}

void Frame() {
    UiTransferMailbox_ReceiveChunk();
    FrontendStepWait.store(0);
    Frontend_NetworkStep();
    PageTick();
}

// Every record holds its player's fixture emblem (the player named by the
// digit of its name: joining order decides the records).
bool EmblemsAsFixtures() {
    for (uint32_t i = 0; i < kPeers; ++i) {
        uint8_t expected[kPlayerEmblemBytes];
        FillEmblem(expected, static_cast<uint32_t>(LobbyPlayers[i].name[1] - u'0'));
        if (std::memcmp(LobbyPlayers[i].emblem, expected, kPlayerEmblemBytes) != 0) return false;
    }
    return true;
}

bool AllConfirmed() {
    if (NetSessionPlayerCount.load() != kPeers) return false;
    for (uint32_t i = 0; i < kPeers; ++i) {
        if ((LobbyPlayers[i].dataFlags & 4) == 0) return false;
    }
    return true;
}

// The line: "state players generator emblems confirmed withdrawn mode
// localId queue arenaRestored repeatedLines names=... latencies=...".
[[noreturn]] void RunPeer(const LobbyPlan& plan, uint32_t index, int out) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (const uint32_t started = UdpProcesses_Bind(index); started != 0) {
        WriteText(out, "fail NetTransport_Start " + std::to_string(started) + "\n");
        _exit(0);
    }
    if (!MemoryArena_Exists()) MemoryArena_Create();
    NetLockstepSlots.ClockMicros = FastClock;
    LogCapture log;
    NetSessionId = 0x12340000u | (0x111u * (index + 1));
    NetGamePage.chosenPlayers = kPeers;
    std::memcpy(NetGamePage.sessionName, u"Island", 14);
    FrontendWaitFlags = 0x10;
    NetTickInterval = 2;
    LobbyPlayers[0] = LobbyPlayerRecord{};
    LobbyPlayers[0].name[0] = index == 0 ? u'H' : u'C';
    LobbyPlayers[0].name[1] = static_cast<char16_t>(u'0' + index);
    NetSessionPlayerCount = 1;
    if (index == 0) {
        // Hosting, as the network page leaves it.
        LobbyPlayers[0].sessionId = NetSessionId;
        LobbyPlayers[0].timeout = -1;
        LobbyPlayers[0].reported = 1;
        LobbyPlayers[0].address = PeerAt(1);
        LobbyPlayers[0].dataFlags = 3;
        FillEmblem(LobbyPlayers[0].emblem, 0);
        Random_Seed(kGeneratorState);
        NetModeFlags = 2;
        LobbyState = 2;
    } else {
        FillEmblem(reinterpret_cast<uint8_t*>(&NetFrontendLockstep.localEmblem), index);
        NetFrontendLockstep.localEmblemLoaded = 1;
        Random_Seed(index);
        NetGamePage.queryTarget = HostAddressFor(index);
        LobbyState = 1;
    }
    const uint32_t arenaFree = MemoryArena_TotalFree();
    const Clock::time_point end = Clock::now() + plan.limit;
    std::string names, latencies;
    uint32_t frame = 0, startFrame = 0, lockstepFrames = 0, withdrawn = 0, offered = 0;
    bool wasInLobby = false;
    Clock::time_point graceEnd = end;
    while (Clock::now() < std::min(end, graceEnd)) {
        Frame();
        ++frame;
        if (index == 0) {
            if (LobbyState == 2 && LobbyPlayers_Used() == kPeers && startFrame == 0) startFrame = frame;
            if (startFrame != 0 && LobbyState == 2 && frame == startFrame + 40) {
                if (plan.kill == Kill::InLobby) _exit(0);
                NetGamePage.startPending = kPeers;
            }
            if (LobbyState == 4 && ++lockstepFrames == 30 && plan.kill == Kill::InLockstep) _exit(0);
            offered = offered || NetFrontendLockstep.offeredTable != nullptr;
            if (offered && NetFrontendLockstep.offeredTable == nullptr && UiTransfer.offer == nullptr && withdrawn == 0) {
                withdrawn = 1;
                graceEnd = Clock::now() + std::chrono::milliseconds(600);
            }
        } else {
            if (LobbyState == 1 && NetSessionAdvertCount > 0 && frame % 8 == 0) {
                // The player picks the listed session and joins (again, while no answer came).
                const SessionAdvert& advert = NetSessionAdverts()[0];
                std::memcpy(&NetGamePage.hostSessionId, advert.packet + 4, 4);
                NetGamePage.hostAddress = advert.host;
                if (!wasInLobby) NetSession_SendJoinRequest();
            }
            if (LobbyState == 3) {
                wasInLobby = true;
                names.clear();
                latencies.clear();
                for (uint32_t k = 0; k < kPeers; ++k) {
                    for (const char16_t* c = reinterpret_cast<const char16_t*>(NetLobby.rows[k] + 56); *c != 0; ++c) {
                        names.push_back(static_cast<char>(*c));
                    }
                    names.push_back(',');
                    const auto* text = reinterpret_cast<const char16_t*>(NetLobby.rows[k] + 96);
                    latencies += text[0] != 0 && text[std::char_traits<char16_t>::length(text) - 1] == u's' ? "y" : "n";
                }
            }
            // The scenario selection's wait: the table taken while anybody is unconfirmed.
            if (LobbyState == 5 && NetSessionPlayerCount.load() == kPeers && !AllConfirmed()) {
                FrontendMainLoop_TakeReceivedSnapshots();
            }
            const bool done = (plan.kill == Kill::None && AllConfirmed()) ||
                              (plan.kill == Kill::InLobby && wasInLobby && LobbyState == 1) ||
                              (plan.kill == Kill::InLockstep && LobbyState == 0 && NetModeFlags == 0 && wasInLobby);
            if (done && graceEnd == end) graceEnd = Clock::now() + std::chrono::milliseconds(plan.kill == Kill::None ? 600 : 50);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(1500));
    }
    std::vector<std::string> lines = log.Lines();
    std::sort(lines.begin(), lines.end());
    const uint32_t repeated = static_cast<uint32_t>(lines.end() - std::unique(lines.begin(), lines.end()));
    char line[256];
    std::snprintf(line, sizeof line, "%u %u %u %u %u %u %u %u %u %u %u", LobbyState, NetSessionPlayerCount.load(),
                  Random_SecondaryState(), EmblemsAsFixtures() ? 1u : 0u, AllConfirmed() ? 1u : 0u, withdrawn,
                  NetModeFlags, NetLocalPlayerId, static_cast<uint32_t>(NetCommandQueue_FrontendCount()),
                  MemoryArena_TotalFree() == arenaFree ? 1u : 0u, repeated);
    WriteText(out, std::string(line) + " names=" + names + " latencies=" + latencies + "\n");
    NetTransportSlots.Close();
    _exit(0);
}

struct LobbyResult : UdpPeerAnswer {
    uint32_t state = 0, generator = 0, emblems = 0, confirmed = 0, withdrawn = 0, localId = 0, queue = 0,
             arenaRestored = 0, repeated = 0;
    std::string names, latencies;
};

std::vector<LobbyResult> RunPeers(const LobbyPlan& plan) {
    const std::vector<std::function<void()>> helpers = {[] { RunFaultProxy({kPeers, 10, 0, -1, 0, 0}); }};
    const std::vector<UdpPeerLine> lines = UdpProcesses_Run(
        kPeers, helpers, [&](uint32_t index, int out) { RunPeer(plan, index, out); },
        Clock::now() + plan.limit + std::chrono::seconds(10));
    std::vector<LobbyResult> results(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        LobbyResult& r = results[i];
        static_cast<UdpPeerAnswer&>(r) = UdpProcesses_ParseAnswer(lines[i], 11);
        r.state = r.numbers[0];
        r.players = r.numbers[1];
        r.generator = r.numbers[2];
        r.emblems = r.numbers[3];
        r.confirmed = r.numbers[4];
        r.withdrawn = r.numbers[5];
        r.mode = r.numbers[6];
        r.localId = r.numbers[7];
        r.queue = r.numbers[8];
        r.arenaRestored = r.numbers[9];
        r.repeated = r.numbers[10];
        const std::string& line = lines[i].line;
        const size_t n = line.find("names="), l = line.find(" latencies=");
        if (n != std::string::npos && l != std::string::npos) {
            r.names = line.substr(n + 6, l - n - 6);
            r.latencies = line.substr(l + 11);
        }
    }
    return results;
}

using UdpLobby = UdpProcessesTest;

TEST_F(UdpLobby, TwoClientsFindJoinStartAndTakeEveryEmblem) {
    const std::vector<LobbyResult> results = RunPeers({});
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ASSERT_EQ(results.size(), kPeers);
    for (uint32_t i = 0; i < kPeers; ++i) {
        const LobbyResult& r = results[i];
        SCOPED_TRACE(std::to_string(i) + ": " + r.names + " " + r.latencies + " " + std::to_string(r.state) + " " +
                     std::to_string(r.players) + " " + std::to_string(r.confirmed));
        ASSERT_TRUE(r.answered);
        ASSERT_EQ(r.fail, "");
        EXPECT_EQ(r.state, i == 0 ? 4u : 5u);
        EXPECT_EQ(r.players, kPeers);
        EXPECT_EQ(r.generator, kGeneratorState) << "the host's secondary state on every peer";
        EXPECT_EQ(r.emblems, 1u) << "every record holds its player's fixture emblem";
        EXPECT_EQ(r.confirmed, 1u);
        EXPECT_EQ(r.repeated, 0u) << "no log line twice";
        if (i > 0) {
            EXPECT_TRUE(r.names == "H0,C1,C2," || r.names == "H0,C2,C1,") << "the lobby lists the three names";
            EXPECT_EQ(r.latencies, "yyy") << "with their latency texts";
            const std::string own = "C" + std::to_string(i) + ",";
            EXPECT_EQ(r.localId, r.names.find(own) == 3 ? 1u : 2u) << "the id of its own row";
        }
    }
    EXPECT_EQ(results[0].withdrawn, 1u) << "the table confirmed by all, then withdrawn";
}

// A host killed in the lobby sends its clients back to the browser; one
// killed in the frontend lockstep leaves them in a local frontend.
TEST_F(UdpLobby, AKilledHostSendsClientsBackOrLeavesThemAlone) {
    LobbyPlan plan;
    plan.kill = Kill::InLobby;
    std::vector<LobbyResult> results = RunPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ASSERT_EQ(results.size(), kPeers);
    EXPECT_FALSE(results[0].answered);
    for (uint32_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i].answered);
        EXPECT_EQ(results[i].state, 1u) << "back in the browser";
        EXPECT_EQ(results[i].mode, 0u);
    }
    plan.kill = Kill::InLockstep;
    results = RunPeers(plan);
    ASSERT_EQ(results.size(), kPeers);
    EXPECT_FALSE(results[0].answered);
    for (uint32_t i : {1u, 2u}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(results[i].answered);
        EXPECT_EQ(results[i].state, 0u) << "a local frontend";
        EXPECT_EQ(results[i].mode, 0u);
        EXPECT_EQ(results[i].localId, 0u);
        EXPECT_EQ(results[i].players, 1u);
        EXPECT_EQ(results[i].queue, 0u) << "the frontend queue empty";
        EXPECT_EQ(results[i].arenaRestored, 1u) << "the arena's free size restored";
    }
}

}  // namespace
