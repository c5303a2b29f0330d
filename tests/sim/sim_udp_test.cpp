// The harness level played as a network game over real UDP: one peer per
// process (the engine is one set of globals), each bound to its own
// 127.0.0.k:929 through NetTransport_Start inside a user and network
// namespace of its own (skipped, with the reason, where the system refuses
// them). Every peer loads the level the test wrote, takes the session player
// list and the generator seed as the lobby hands them out, and plays it in
// lockstep with its pulses unpaced, giving orders to its own faction's units
// through the in-game senders. At every step it reaches it records the
// world's state hash and the harness's wider hash (without the user
// interface's generator); the test compares them across peers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/commandline.h"
#include "core/random.h"
#include "data/package.h"
#include "frontend/lobby_controls.h"
#include "net/commands.h"
#include "net/lockstep.h"
#include "net/net.h"
#include "net/udp_transport.h"
#include "recorder/state_hash.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/wait_limit.h"
#include "tests/net/spy_transport.h"
#include "tests/net/udp_expect.h"
#include "tests/net/udp_processes.h"
#include "tests/sim/sim_computer_player.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_scenario.h"
#include "ui/input.h"
#include "ui/node.h"
#include "world/army.h"
#include "world/computer_player.h"
#include "world/faction.h"
#include "world/selection.h"

namespace {

using Clock = std::chrono::steady_clock;

struct NetSimPlan {
    uint32_t peers = 3;            // peer 0 hosts; peer i plays faction 1 + i % 2
    uint32_t steps = 5000;         // each peer runs until it reached this step
    uint32_t interval = 2;         // NetTickInterval
    int32_t dieAtStep = -1;        // the peer `dying` ends (as if killed) once past this step
    uint32_t dying = 0;
    uint32_t releaseAtStep = 0;    // peer 1 ends a middle-button capture at this step (0: never)
    // The computer player's level: every player holds faction 1 and faction
    // 2, which no player holds, plays from the level's tuning file.
    bool computer = false;
    // Not 0: the host's computer-strength slider at this percent and its
    // start, run on every peer as the frontend tick carries them.
    uint32_t strength = 0;
    std::chrono::seconds limit = kTestWaitLimit;
};

// What a peer writes back: "steps players left hostLost mode drew orders
// decisions extraction faction" (the computer player's decisions and its
// faction's extraction rate at the end, the faction of the first player
// record) and then " step:stateHash/wideHash" for every lockstep tick it
// reached.
struct NetSimResult : UdpPeerAnswer {
    uint32_t drew = 0, orders = 0, decisions = 0, extraction = 0, firstFaction = 0;
};

NetPeerAddress PeerAt1(uint32_t peer) { return PeerAt(peer + 1); }

uint32_t ArmyRef(uint32_t slot) { return slot * static_cast<uint32_t>(sizeof(Army)) + 1; }

// The pool slots of faction `faction`'s armies, in pool order (the same on
// every peer: the level placed them).
std::vector<uint32_t> ArmiesOf(uint32_t faction) {
    std::vector<uint32_t> slots;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        if (ArmyPool[slot].node != 0 && ArmyPool[slot].faction == faction) slots.push_back(slot);
    }
    return slots;
}

// A middle-button release ending a capture, as the pointer route takes it:
// the node gets its release and the user-interface generator draws once.
// Reports whether the primary generator moved.
bool MiddleRelease() {
    static UiNodeClass plain{};  // no routines: the release reaches nothing else
    alignas(8) static UiNode node{};
    node.classTable = Ptr32_FromPointer(&plain);
    const uint32_t before = RandomPrimaryState;
    UiCaptureNode = Ptr32_FromPointer(&node);
    UiCaptureButton = 1;
    UiInput_RoutePointerEvent(6, 0, 0, 10, 10);
    return RandomPrimaryState != before;
}

[[noreturn]] void RunSimPeer(const NetSimPlan& plan, uint32_t index, int out) {
    const uint32_t started = UdpProcesses_JoinSession(plan.peers, index, PeerAt1);
    if (started != 0) {
        WriteText(out, "fail NetTransport_Start " + std::to_string(started) + "\n");
        _exit(0);
    }
    LogCapture log;

    Sim_InstallHooks();
    NetLockstep_InstallSessionHooks(&SessionHooks);
    // The lobby hands every peer the same seed; the simulation draws from the
    // secondary generator, the user interface from the primary one.
    Random_Seed(29);
    Random_UseSecondary();
    uint32_t size = 0, error = 0;
    LevelImage* image = static_cast<LevelImage*>(Package_LoadEntry(u"level\\sim.lev", &size, &error));
    FieldGridHeader* grid = FieldGrid_LoadValidated(u"level\\sim.fld", &error);
    if (image == nullptr || grid == nullptr) {
        WriteText(out, "fail level " + std::to_string(error) + "\n");
        _exit(0);
    }
    LevelStartGrid = grid;

    NetTickInterval = plan.interval;
    for (uint32_t j = 0; j < plan.peers; ++j) LobbyPlayers[j].faction = plan.computer ? 1 : 1 + j % 2;
    static uint32_t decisions = 0;
    if (plan.computer) {
        if (!Ai_Load(&error)) {
            WriteText(out, "fail Ai_Load " + std::to_string(error) + "\n");
            _exit(0);
        }
        AiTraceHook = [](const char*, uint32_t, int64_t, int64_t, int64_t) { ++decisions; };
    }
    LocalPlayerNumber = index;
    if (plan.strength != 0) {
        const uint32_t host = LobbyPlayers[0].playerId;
        LobbyCommand_SetComputerLevel(host, 0, 0, plan.strength);
        LobbyCommand_StartSession(host, 0, 0, 1);
    }
    std::memset(Factions.playState, 0, sizeof Factions.playState);
    for (uint32_t f = 0; f < 3; ++f) Factions.playState[f] = 1;
    static uint32_t left = 0, hostLost = 0;
    SelectionServiceSlots.InGameMessages_Post = [](uint32_t textId, const char16_t*, const char16_t*) {
        left += textId == kTextPlayerDropped;  // a drop's line
        hostLost += textId == kTextHostLost;
    };
    if (!Session_StartNew(image, size, u"level\\sim.lev", &error)) {
        WriteText(out, "fail Session_StartNew " + std::to_string(error) + "\n");
        _exit(0);
    }

    if (plan.computer) {
        // Room to build and stock to build from, alike on every peer.
        for (uint32_t f : {1u, kSimComputerFaction}) {
            Factions.records[f].capacityA = 1000000;
            Factions.records[f].stockA = 20000;
        }
    }
    const std::vector<uint32_t> own = ArmiesOf(LobbyPlayers[index].faction);
    std::map<uint32_t, std::string> hashAt;
    const Clock::time_point end = Clock::now() + plan.limit;
    uint32_t reached = 0, orders = 0, drew = 0, lastOrderStep = 0;
    Clock::time_point graceEnd = end;
    // A peer that reached its target goes on serving the others for a while
    // (a client behind it may still need a resend), without recording more.
    while (Clock::now() < std::min(end, graceEnd)) {
        const uint32_t before = SessionStepCounter;
        UiTransferMailbox_ReceiveChunk();
        // Every 40 steps (offset per peer) one of the peer's own units is
        // sent to a cell of the field: select it, then move.
        const uint32_t step = SessionStepCounter;
        if (!own.empty() && step >= lastOrderStep + 40 && (step + 7 * index) % 40 < 4 &&
            NetCommandQueue_InGameCount() < 8) {
            lastOrderStep = step;
            const uint32_t unit = own[(step / 40 + index) % own.size()];
            const uint32_t row = 3 + (step * 7 + index * 13) % 50, column = 3 + (step * 11 + index * 5) % 50;
            NetCommand_IssueSelectUnit(0, 0, ArmyRef(unit));
            NetCommand_IssueMoveTo(0, static_cast<uint32_t>(FieldLattice_Y(row)),
                                   static_cast<uint32_t>(FieldLattice_X(row, column)));
            ++orders;
        }
        if (plan.releaseAtStep != 0 && index == 1 && drew == 0 && step >= plan.releaseAtStep) {
            drew = MiddleRelease() ? 1 : 2;
        }
        Sim_Step();
        // The hashes at each lockstep tick (every interval-th step).
        if (reached == 0 && SessionStepCounter != before && SessionStepCounter % plan.interval == 0) {
            char hashes[48];
            std::snprintf(hashes, sizeof hashes, "%016llx/%016llx",
                          static_cast<unsigned long long>(StateHash_ComputeWorld()),
                          static_cast<unsigned long long>(Sim_WideHash(false)));
            hashAt[SessionStepCounter] = hashes;
        }
        if (reached == 0 && SessionStepCounter >= plan.steps) {
            reached = SessionStepCounter;
            graceEnd = Clock::now() + std::chrono::milliseconds(500);
        }
        if (NetMode_IsClient()) NetLockstep_ClientLoseHost();
        if (NetMode_IsHost()) NetLockstep_HostDropSilentPlayers();
        if (plan.dieAtStep >= 0 && index == plan.dying && SessionStepCounter > static_cast<uint32_t>(plan.dieAtStep)) {
            _exit(0);  // killed: no goodbye, the socket just closes
        }
        if (SessionStepCounter == before) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::string line = std::to_string(reached != 0 ? reached : SessionStepCounter) + " " +
                       std::to_string(NetSessionPlayerCount.load()) + " " + std::to_string(left) + " " +
                       std::to_string(hostLost) + " " + std::to_string(NetModeFlags) + " " + std::to_string(drew) +
                       " " + std::to_string(orders) + " " + std::to_string(decisions) + " " +
                       std::to_string(Factions.records[kSimComputerFaction].extractionRate) + " " +
                       std::to_string(LobbyPlayers[0].faction);
    for (const auto& [step, hashes] : hashAt) line += " " + std::to_string(step) + ":" + hashes;
    WriteText(out, line + "\n");
    NetTransportSlots.Close();
    _exit(0);
}

std::vector<NetSimResult> RunSimPeers(const NetSimPlan& plan) {
    const std::vector<UdpPeerLine> lines = UdpProcesses_Run(
        plan.peers, {}, [&](uint32_t index, int out) { RunSimPeer(plan, index, out); },
        Clock::now() + plan.limit + std::chrono::seconds(20));
    std::vector<NetSimResult> results(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        NetSimResult& r = results[i];
        static_cast<UdpPeerAnswer&>(r) = UdpProcesses_ParseAnswer(lines[i], 10);
        r.drew = r.numbers[5];
        r.orders = r.numbers[6];
        r.decisions = r.numbers[7];
        r.extraction = r.numbers[8];
        r.firstFaction = r.numbers[9];
    }
    return results;
}


class SimUdpTest : public SimSessionTest {
protected:
    SimUdpTest() : SimSessionTest("simudp") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        ASSERT_TRUE(SimDirectory_Write(root_.path(), 8));
        ASSERT_TRUE(UdpProcesses_LoadTransport());
    }
    void TearDown() override {
        UdpTransport_Unload();
        NetTransportSlots = NetTransportStubs;
        CommandLine_ParseText("qorvane");
        SimSessionTest::TearDown();
    }
    static bool Skipped(const std::vector<NetSimResult>& results, std::string* reason) {
        for (const NetSimResult& r : results) {
            if (!r.skip.empty()) {
                *reason = r.skip;
                return true;
            }
        }
        return false;
    }
    // Every peer answered, reached its target with the whole session, gave
    // orders, and every client's hashes equal the host's at (nearly) every step.
    static void ExpectInStep(const std::vector<NetSimResult>& results, const NetSimPlan& plan) {
        ASSERT_EQ(results.size(), plan.peers);
        for (const NetSimResult& r : results) {
            ASSERT_TRUE(r.answered);
            ASSERT_EQ(r.fail, "");
            EXPECT_GE(r.steps, plan.steps - 10);
            EXPECT_EQ(r.players, plan.peers);
            EXPECT_EQ(r.left + r.hostLost, 0u);
            EXPECT_GT(r.orders, plan.steps / 80);
        }
        for (uint32_t i = 1; i < plan.peers; ++i) {
            EXPECT_GT(UdpExpect_EqualSteps(results[0], results[i]), plan.steps / plan.interval - 50) << i;
        }
    }
};

// A host and two clients at an interval of 2; client 1 ends a middle-button
// capture half-way (its user-interface generator draws), which changes
// neither hash anywhere.
TEST_F(SimUdpTest, HostAndTwoClientsPlayTheLevelInStep) {
    NetSimPlan plan;
    plan.releaseAtStep = 2500;
    const std::vector<NetSimResult> results = RunSimPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ExpectInStep(results, plan);
    EXPECT_EQ(results[1].drew, 1u) << "the release drew from the user-interface generator";
}

TEST_F(SimUdpTest, HostAndSevenClientsAtIntervalSix) {
    NetSimPlan plan;
    plan.peers = 8;
    plan.steps = 1200;
    plan.interval = 6;
    const std::vector<NetSimResult> results = RunSimPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ExpectInStep(results, plan);
}

// The computer player in a two-player network game: both players hold
// faction 1 and faction 2 plans, builds and orders from the tuning file on
// each peer, and its four fighters attack; whether the local player is 0
// or 1, the hashes are equal.
TEST_F(SimUdpTest, TheComputerPlayerPlaysAlikeOnBothPeers) {
    ASSERT_TRUE(SimComputer_WriteDirectory(root_.path(), false, 4));
    NetSimPlan plan;
    plan.peers = 2;
    plan.steps = 640;
    plan.computer = true;
    const std::vector<NetSimResult> results = RunSimPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ExpectInStep(results, plan);
    EXPECT_GT(results[0].decisions, 0u);
    EXPECT_EQ(results[0].decisions, results[1].decisions);
}

// The strength the host's lobby chose reaches the computer faction on every
// peer: after its steps it extracts at that fraction of 256, and the peers
// stay in step.
TEST_F(SimUdpTest, TheLobbysComputerStrengthIsTheComputerFactionsRateOnEveryPeer) {
    ASSERT_TRUE(SimComputer_WriteDirectory(root_.path(), false, 4));
    struct Case {
        uint32_t percent, rate;
    };
    for (const Case& c : {Case{80, 204}, Case{120, 307}}) {
        SCOPED_TRACE(c.percent);
        NetSimPlan plan;
        plan.peers = 2;
        plan.steps = 160;
        plan.computer = true;
        plan.strength = c.percent;
        const std::vector<NetSimResult> results = RunSimPeers(plan);
        std::string reason;
        if (Skipped(results, &reason)) GTEST_SKIP() << reason;
        ExpectInStep(results, plan);
        for (const NetSimResult& r : results) EXPECT_EQ(r.extraction, c.rate);
    }
}

// A killed client is dropped with the line of a drop and the others play on
// in step; a killed host leaves a client playing on alone, its one record
// holding the faction it plays (the host's faction held there would leave
// the client's own to the computer player).
TEST_F(SimUdpTest, KilledClientIsDroppedAndKilledHostLeavesAClientAlone) {
    NetSimPlan plan;
    plan.steps = 900;
    plan.dieAtStep = 200;
    plan.dying = 2;
    std::vector<NetSimResult> results = RunSimPeers(plan);
    std::string reason;
    if (Skipped(results, &reason)) GTEST_SKIP() << reason;
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[2].answered);
    for (uint32_t i : {0u, 1u}) {
        ASSERT_TRUE(results[i].answered);
        ASSERT_EQ(results[i].fail, "");
        EXPECT_GE(results[i].steps, 890u) << i;
        EXPECT_EQ(results[i].players, 2u) << i;
        EXPECT_EQ(results[i].left, 1u) << i;
    }
    EXPECT_GT(UdpExpect_EqualSteps(results[0], results[1]), 400u);  // every other step of 900

    plan.dying = 0;
    results = RunSimPeers(plan);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[0].answered);
    for (uint32_t i : {1u, 2u}) {
        ASSERT_TRUE(results[i].answered);
        ASSERT_EQ(results[i].fail, "");
        EXPECT_GE(results[i].steps, 890u) << i;
        EXPECT_EQ(results[i].players, 1u) << i;
        EXPECT_EQ(results[i].hostLost, 1u) << i;
        EXPECT_EQ(results[i].mode, 0u) << i << ": a local game now";
        EXPECT_EQ(results[i].firstFaction, 1 + i % 2) << i << ": its own faction";
    }
}

}  // namespace
