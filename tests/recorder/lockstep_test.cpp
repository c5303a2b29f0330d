// The in-game lockstep: two or three peers in one process over a routed
// fake transport and the real mailbox ring and session tick, with equal
// simulation hashes at every step; and the handlers' edge cases one by one.
#include "net/lockstep.h"
#include "net/frontend_lockstep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "recorder/recorder.h"
#include "session/session_hooks.h"
#include "tests/fixtures/log_capture.h"
#include "tests/net/lockstep_peers.h"
#include "tests/recorder/recorder_support.h"
#include "world/selection.h"

namespace {

constexpr uint32_t kSpyCode = 0xE10;  // a command without argument or owner rules

uint32_t& SpyRuns() {
    static uint32_t runs = 0;
    return runs;
}

void SpyHandler(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    ++SpyRuns();
    if (LockstepNetwork::Active() == nullptr) return;
    LockstepNetwork::Mix(0x100000000ull * SessionStepCounter + (player << 24 | a << 8 | b << 4 | c));
}

void WorldStep() {
    if (LockstepNetwork::Active() != nullptr) LockstepNetwork::Mix(0xABC00000ull ^ Tick_Number());
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t w;
    std::memcpy(&w, bytes.data() + offset, 4);
    return w;
}

// The plaintext of a sent datagram.
std::vector<uint8_t> Plain(const SpyDatagram& d) {
    std::vector<uint8_t> slot(256, 0);
    std::memcpy(slot.data(), d.bytes.data(), d.bytes.size());
    EXPECT_TRUE(NetPacket_Validate(slot.data(), static_cast<uint32_t>(d.bytes.size())));
    slot.resize(d.bytes.size());
    return slot;
}

std::vector<uint8_t> PacketOf(uint32_t typeWord, uint32_t sessionId, uint32_t counter, uint32_t word16 = 0,
                              uint32_t units = 1) {
    std::vector<uint8_t> p(units * 32, 0);
    std::memcpy(p.data(), &typeWord, 4);
    std::memcpy(p.data() + 4, &sessionId, 4);
    std::memcpy(p.data() + 8, &counter, 4);
    std::memcpy(p.data() + 16, &word16, 4);
    return p;
}

size_t PostsOf(const std::vector<StandInServiceCall>& calls, uint32_t textId) {
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const StandInServiceCall& c) {
        return std::string(c.service) == "InGameMessages_Post" && !c.args.empty() && c.args[0] == textId;
    }));
}

// The engine's words that the peers swap in and out (lockstep_peers.h) and
// no other part of a test puts back: kept before a test, restored after it.
// A packet counter left near its wrap (the host peer's starts there) would
// reach the peers of a later test forked from this process.
struct SwappedWords {
    LobbyPlayerRecord players[kLobbyPlayerRecords];
    uint32_t packetCounter, lastTick, tickArrived, sessionId, steps, hostTickSent, tickNumber;
    int32_t hostTimeout, countdown;
    NetLockstepPeerState peer;
    void Keep() {
        std::memcpy(players, LobbyPlayers, sizeof players);
        packetCounter = NetPacketCounter;
        lastTick = NetLastTickNumber;
        tickArrived = NetTickArrived;
        sessionId = NetSessionId;
        steps = SessionStepCounter;
        hostTickSent = HostTickSent;
        tickNumber = Tick_Number();
        hostTimeout = NetHostTimeout;
        countdown = TickPulseCountdown;
        peer = NetLockstepPeer;
    }
    void Restore() const {
        std::memcpy(LobbyPlayers, players, sizeof players);
        NetPacketCounter = packetCounter;
        NetLastTickNumber = lastTick;
        NetTickArrived = tickArrived;
        NetSessionId = sessionId;
        SessionStepCounter = steps;
        HostTickSent = hostTickSent;
        Tick_Number() = tickNumber;
        NetHostTimeout = hostTimeout;
        TickPulseCountdown = countdown;
        NetLockstepPeer = peer;
    }
};

class LockstepTest : public ::testing::Test {
protected:
    void SetUp() override {
        swapped_.Keep();
        UseStaticMailboxBuffers();
        savedTransport_ = NetTransportSlots;
        NetTransportSlots = NetTransportStubs;
        NetTransportSlots.Send = LockstepNetwork::Send;
        NetTransportSlots.Receive = LockstepNetwork::Receive;
        savedHooks_ = SessionHooks;
        SessionHooks = SessionHookTable{};
        NetLockstep_InstallSessionHooks(&SessionHooks);
        savedSteps_ = TickSteps;
        TickSteps = TickStepTable{};
        TickSteps.WorldObjectsTick = WorldStep;
        NetLockstepSlots.ClockMicros = [] { return LockstepNetwork::Now(); };
        for (CommandTableRow& row : InGameCommandTable) {
            if (row.code == static_cast<int32_t>(kSpyCode)) {
                savedHandler_ = row.handler;
                row.handler = SpyHandler;
            }
        }
        for (uint32_t i = 0; i < 3; ++i) {
            blocks_[i] = {};
            blocks_[i].faction = i + 1;
            PlayerSelectionBlockTable[i] = &blocks_[i];
        }
        GameFlagWord = 0;
        CheckpointLoadingFlag = 0;
        RecorderActiveFlag = 0;
        NetTickInterval = 2;
        // The session's start measures each client's commands against its
        // last one of the frontend: these peers come from no frontend.
        std::memset(NetFrontendSlots, 0, sizeof NetFrontendSlots);
        LockstepNetwork::Now() = 1000000;
        SpyRuns() = 0;
        NetCommand_ResetMessageFlags();
        StandInServiceCalls_Take();
        savedPost_ = SelectionServiceSlots.InGameMessages_Post;
        SelectionServiceSlots.InGameMessages_Post = [](uint32_t textId, const char16_t*, const char16_t*) {
            StandInService_Record("InGameMessages_Post", {textId});
        };
    }
    void TearDown() override {
        SelectionServiceSlots.InGameMessages_Post = savedPost_;
        LockstepNetwork::Route() = {};
        LockstepNetwork::Peers().clear();
        LockstepNetwork::Active() = nullptr;
        NetTransportSlots = savedTransport_;
        SessionHooks = savedHooks_;
        TickSteps = savedSteps_;
        NetLockstepSlots.ClockMicros = nullptr;
        NetLockstepSlots = {savedExecute_, savedClock_};
        for (CommandTableRow& row : InGameCommandTable) {
            if (row.code == static_cast<int32_t>(kSpyCode)) row.handler = savedHandler_;
        }
        for (uint32_t i = 0; i < 3; ++i) PlayerSelectionBlockTable[i] = nullptr;
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        NetSessionPlayerCount = 1;
        NetTickInterval = 2;
        NetCommandQueue_ResetInGame();
        std::memset(NetFrontendSlots, 0, sizeof NetFrontendSlots);
        UseStaticMailboxBuffers();
        swapped_.Restore();
    }

    static void MakePeers(uint32_t n) { LockstepNetwork::MakePeers(n); }

    // One UI frame of every live peer at 60 fps, pulses unpaced; peers issue
    // a command now and then.
    static void Round(uint32_t round) {
        LockstepNetwork::Now() += 16667;
        LockstepNetwork::ReleaseHeld();
        std::vector<LockstepPeer>& peers = LockstepNetwork::Peers();
        for (uint32_t i = 0; i < peers.size(); ++i) {
            LockstepPeer& p = peers[i];
            if (!p.alive) continue;
            LockstepNetwork::SwapIn(p);
            UiTransferMailbox_ReceiveChunk();
            if ((round + i) % 3 == 0) NetCommandQueue_PushInGame(kSpyCode, round & 0xFFFF, i, 7);
            TickPulseCountdown = 0;
            FrameTickBudget = 0;
            GameSession_Tick();
            p.hashAtStep[SessionStepCounter] = p.hash;
            if (NetMode_IsClient()) NetLockstep_ClientLoseHost();
            if (NetMode_IsHost()) NetLockstep_HostDropSilentPlayers();
            LockstepNetwork::SwapOut(p);
        }
    }

    // Every step that peers a and b both passed has the same hash; answers
    // the number of such steps.
    static size_t EqualSteps(const LockstepPeer& a, const LockstepPeer& b) {
        size_t common = 0;
        for (const auto& [step, hash] : a.hashAtStep) {
            auto other = b.hashAtStep.find(step);
            if (other == b.hashAtStep.end()) continue;
            EXPECT_EQ(hash, other->second) << "step " << step;
            ++common;
        }
        return common;
    }

    NetTransportSlotTable savedTransport_{};
    SessionHookTable savedHooks_{};
    void (*savedPost_)(uint32_t, const char16_t*, const char16_t*) = nullptr;
    TickStepTable savedSteps_{};
    CommandHandlerFn savedHandler_ = nullptr;
    void (*savedExecute_)(const void*) = NetLockstepSlots.ExecuteRecord;
    uint64_t (*savedClock_)() = NetLockstepSlots.ClockMicros;
    PlayerSelectionBlock blocks_[3];
    SwappedWords swapped_{};
};

TEST_F(LockstepTest, ThreePeersExecuteTheSameBundlesAtTheSameSteps) {
    MakePeers(3);
    for (uint32_t r = 0; r < 600; ++r) Round(r);
    const std::vector<LockstepPeer>& peers = LockstepNetwork::Peers();
    for (const LockstepPeer& p : peers) EXPECT_GT(p.stepCounter, 300u);
    EXPECT_GT(EqualSteps(peers[0], peers[1]), 300u);
    EXPECT_GT(EqualSteps(peers[0], peers[2]), 300u);
    EXPECT_GT(SpyRuns(), 3u * 300u);  // every peer ran every player's commands
    EXPECT_EQ(SpyRuns() % 3, 0u);
    for (const LockstepPeer& p : peers) EXPECT_EQ(p.playerCount, 3u);
}

// UDP loses, duplicates, reorders and delays: 10% of each on every route,
// and the peers still execute the same commands at the same steps.
TEST_F(LockstepTest, LossDuplicatesAndReorderingKeepThePeersInStep) {
    LockstepNetwork::Route() = {10, 10, 10, 10, std::mt19937(929), {}};
    MakePeers(3);
    uint32_t r = 0;
    while (LockstepNetwork::Peers()[0].stepCounter < 5000 && r < 40000) Round(r++);
    LockstepNetwork::Route() = {};
    const std::vector<LockstepPeer>& peers = LockstepNetwork::Peers();
    EXPECT_GE(peers[0].stepCounter, 5000u);
    EXPECT_GT(EqualSteps(peers[0], peers[1]), 4900u);
    EXPECT_GT(EqualSteps(peers[0], peers[2]), 4900u);
    for (const LockstepPeer& p : peers) EXPECT_EQ(p.playerCount, 3u);  // nobody dropped
}

TEST_F(LockstepTest, SilentClientIsDroppedAndTheOthersGoOn) {
    MakePeers(3);
    for (uint32_t r = 0; r < 50; ++r) Round(r);
    LockstepNetwork::Peers()[2].alive = false;
    const uint32_t hostStepsAtKill = LockstepNetwork::Peers()[0].stepCounter;
    for (uint32_t r = 50; r < 450; ++r) Round(r);
    const std::vector<LockstepPeer>& peers = LockstepNetwork::Peers();
    EXPECT_EQ(peers[0].playerCount, 2u);
    EXPECT_EQ(peers[1].playerCount, 2u);  // the player left packet reached the client
    EXPECT_EQ(PostsOf(StandInServiceCalls_Take(), kTextPlayerDropped), 2u);  // host and client
    EXPECT_GT(peers[0].stepCounter, hostStepsAtKill + 100);  // the host went on without it
    EXPECT_GT(EqualSteps(peers[0], peers[1]), 150u);
}

TEST_F(LockstepTest, ClientLosingItsHostGoesOnAlone) {
    MakePeers(2);
    for (uint32_t r = 0; r < 50; ++r) Round(r);
    LockstepNetwork::Peers()[0].alive = false;
    for (uint32_t r = 50; r < 400; ++r) Round(r);
    const LockstepPeer& client = LockstepNetwork::Peers()[1];
    EXPECT_EQ(client.modeFlags, 0u);
    EXPECT_EQ(client.localId, 0u);
    EXPECT_EQ(client.playerCount, 1u);
    EXPECT_EQ(PostsOf(StandInServiceCalls_Take(), kTextHostLost), 1u);
    EXPECT_EQ(PlayerSelectionBlockTable[0], &blocks_[1]);  // the local player's block is player 0's now
    const uint32_t steps = client.stepCounter;
    for (uint32_t r = 400; r < 450; ++r) Round(r);
    EXPECT_EQ(LockstepNetwork::Peers()[1].stepCounter, steps + 50);  // a local game, one step a frame
}

// The handlers alone, on one host or client with a spy transport.
class LockstepHandlerTest : public LockstepTest {
protected:
    void SetUp() override {
        LockstepTest::SetUp();
        MakePeers(3);
        NetTransportSlots.Send = SpyTransport::Send;
        SpyTransport::Sent().clear();
    }
    void Be(uint32_t peer) { LockstepNetwork::SwapIn(LockstepNetwork::Peers()[peer]); }
    const NetPeerAddress& AddressOf(uint32_t peer) { return LockstepNetwork::Peers()[peer].address; }
    uint32_t SessionOf(uint32_t peer) { return LockstepNetwork::Peers()[peer].sessionId; }
};

TEST_F(LockstepHandlerTest, ClientTakesOnlyNewerTicksFromItsHost) {
    Be(1);
    auto tick = [&](uint32_t counter, uint32_t sessionId, uint32_t from) {
        std::vector<uint8_t> p = PacketOf(1u << 16 | kPacketInGameTick, sessionId, counter, kSpyCode << 8 | 0);
        return NetLockstep_ClientHandlePacket(&AddressOf(from), p.data());
    };
    EXPECT_FALSE(tick(10, SessionOf(2), 2));  // not from the host
    EXPECT_FALSE(tick(10, SessionOf(1), 0));  // the host's address with another session id
    EXPECT_TRUE(tick(10, SessionOf(0), 0));
    EXPECT_EQ(SpyRuns(), 1u);
    ASSERT_EQ(SpyTransport::Sent().size(), 1u);  // the client's command packet
    std::vector<uint8_t> answer = Plain(SpyTransport::Sent().back());
    EXPECT_EQ(Word(answer, 0), kPacketClientInGameCommand);
    EXPECT_FALSE(NetLockstep_ConsumeTickArrival());  // arrived
    EXPECT_TRUE(NetLockstep_ConsumeTickArrival());
    EXPECT_FALSE(tick(10, SessionOf(0), 0));  // the same tick again: our answer again, nothing run
    EXPECT_EQ(SpyRuns(), 1u);
    ASSERT_EQ(SpyTransport::Sent().size(), 2u);
    EXPECT_EQ(Plain(SpyTransport::Sent().back()), answer);
    EXPECT_FALSE(tick(9, SessionOf(0), 0));  // older: dropped, nothing sent
    EXPECT_FALSE(tick(0x80000010u, SessionOf(0), 0));  // more than half the counter space ahead: older
    EXPECT_EQ(SpyRuns(), 1u);
    EXPECT_EQ(SpyTransport::Sent().size(), 2u);
    EXPECT_TRUE(tick(11, SessionOf(0), 0));
    EXPECT_EQ(SpyRuns(), 2u);
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[1]);
}

// Forged ticks in the host's name: from the host's address but another
// source port, or with a counter far ahead of the last tick (taken, it made
// every real tick look old, so the client stopped answering and the host
// dropped it). Each is dropped, and the host's next real tick still runs.
TEST_F(LockstepHandlerTest, ForgedTicksFromAnotherPortOrFarAheadAreDropped) {
    Be(1);
    LogCapture log;
    auto tick = [&](uint32_t counter, const NetPeerAddress& from) {
        std::vector<uint8_t> p = PacketOf(1u << 16 | kPacketInGameTick, SessionOf(0), counter, kSpyCode << 8 | 0);
        return NetLockstep_ClientHandlePacket(&from, p.data());
    };
    // The game's first tick is measured against the frontend's last one,
    // which the session's start keeps: far ahead of it, it is dropped too.
    NetLastTickNumber = 9;
    NetLockstepPeer.clientHasTick = true;
    NetLockstep_StartSession();
    EXPECT_FALSE(tick(9 + 0x10001, AddressOf(0))) << "the game's first tick, 65,537 ahead of the frontend's last";
    EXPECT_EQ(SpyRuns(), 0u);
    ASSERT_TRUE(tick(10, AddressOf(0)));
    NetPeerAddress otherPort = AddressOf(0);
    otherPort.port = static_cast<uint16_t>(otherPort.port + 1);
    struct Case {
        const char* what;
        uint32_t counter;
        NetPeerAddress from;
    };
    const Case cases[] = {
        {"another source port", 11, otherPort},
        {"65,537 ahead", 10 + 0x10001, AddressOf(0)},
        {"far ahead", 10 + 0x40000000, AddressOf(0)},
        {"just under half the counter space ahead", 10 + 0x7FFFFFF0u, AddressOf(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(tick(c.counter, c.from));
        EXPECT_EQ(SpyRuns(), 1u);
    }
    EXPECT_EQ(log.CountStartingWith("network: tick counter"), 1u);
    EXPECT_TRUE(tick(11, AddressOf(0))) << "the host's next tick";
    EXPECT_TRUE(tick(11 + 0x10000, AddressOf(0))) << "65,536 ahead is still the host's";
    EXPECT_EQ(SpyRuns(), 3u);
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[1]);
}

TEST_F(LockstepHandlerTest, ClientPlayerLeftAndKeepAlive) {
    Be(1);
    NetHostTimeout = 5;
    std::vector<uint8_t> keepAlive = PacketOf(kPacketInGameKeepAlive, SessionOf(0), 0);
    EXPECT_FALSE(NetLockstep_ClientHandlePacket(&AddressOf(0), keepAlive.data()));
    EXPECT_EQ(NetHostTimeout.load(), kNetLockstepTimeout);
    ASSERT_EQ(SpyTransport::Sent().size(), 1u);
    EXPECT_EQ(Word(Plain(SpyTransport::Sent()[0]), 0), kPacketInGameKeepAliveAnswer);
    for (uint32_t id : {7u, 0u, 0xFFFFFFFFu, 300u}) {  // no such record, the host, -1, out of range
        std::vector<uint8_t> left = PacketOf(kPacketPlayerLeft, SessionOf(0), 0, id);
        NetLockstep_ClientHandlePacket(&AddressOf(0), left.data());
        EXPECT_EQ(NetSessionPlayerCount.load(), 3u) << id;
    }
    std::vector<uint8_t> left = PacketOf(kPacketPlayerLeft, SessionOf(0), 0, 2);
    NetLockstep_ClientHandlePacket(&AddressOf(0), left.data());
    EXPECT_EQ(NetSessionPlayerCount.load(), 2u);
    EXPECT_EQ(PostsOf(StandInServiceCalls_Take(), kTextPlayerDropped), 1u);
    // A player whose own leave ran here (its time-out at 0) posted its line
    // then: the host's report of it removes it without a second line.
    LobbyPlayers[2] = LobbyPlayers[0];
    LobbyPlayers[2].playerId = 3;
    LobbyPlayers[2].timeout = 0;
    NetSessionPlayerCount = 3;
    left = PacketOf(kPacketPlayerLeft, SessionOf(0), 0, 3);
    NetLockstep_ClientHandlePacket(&AddressOf(0), left.data());
    EXPECT_EQ(NetSessionPlayerCount.load(), 2u);
    const std::vector<StandInServiceCall> calls = StandInServiceCalls_Take();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const StandInServiceCall& c) { return std::string(c.service) == "InGameMessages_Post"; }),
              0) << "one leave, one line";
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[1]);
}

TEST_F(LockstepHandlerTest, HostTakesNewerCommandsInTheSendersOwnName) {
    Be(0);
    LogCapture log;
    auto command = [&](uint32_t from, uint32_t counter, uint32_t word0) {
        std::vector<uint8_t> p = PacketOf(kPacketClientInGameCommand, SessionOf(from), counter, word0);
        NetLockstep_HostHandlePacket(&AddressOf(from), p.data());
    };
    LobbyPlayers[1].reported = 0;
    LobbyPlayers[2].reported = 0;
    command(1, 5, kSpyCode << 8 | 1);
    EXPECT_EQ(LobbyPlayers[1].reported, 1u);
    uint32_t word;
    std::memcpy(&word, NetInGameSlots[1] + 16, 4);
    EXPECT_EQ(word, kSpyCode << 8 | 1);
    LobbyPlayers[1].reported = 0;
    command(1, 5, kSpyCode << 8 | 1);  // a resend
    command(1, 4, kSpyCode << 8 | 1);  // older
    EXPECT_EQ(LobbyPlayers[1].reported, 0u);
    // A client naming player 7, or the host: the record goes, the answer counts.
    command(2, 1, kSpyCode << 8 | 7);
    command(2, 2, kSpyCode << 8 | 0);
    EXPECT_EQ(LobbyPlayers[2].reported, 1u);
    std::memcpy(&word, NetInGameSlots[2] + 16, 4);
    EXPECT_EQ(word, 0u);
    EXPECT_GE(NetLockstepForeignRecords.load(), 2u);
    EXPECT_EQ(log.CountStartingWith("network: command from player 2 in the name of player"), 1u);
    // A stranger, and a packet posing as the host itself, change nothing.
    LobbyPlayers[1].timeout = 3;
    std::vector<uint8_t> answer = PacketOf(kPacketInGameKeepAliveAnswer, SessionOf(2), 0);
    NetLockstep_HostHandlePacket(&AddressOf(1), answer.data());
    EXPECT_EQ(LobbyPlayers[1].timeout, 3);
    answer = PacketOf(kPacketInGameKeepAliveAnswer, SessionOf(1), 0);
    NetLockstep_HostHandlePacket(&AddressOf(1), answer.data());
    EXPECT_EQ(LobbyPlayers[1].timeout, kNetLockstepTimeout);
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);
}

// A client's command whose counter runs more than 65,536 ahead of its last
// one is no packet of the client's: the host drops it (logged once) and the
// client's own next command is taken. In a game the last one is the
// client's last command of the frontend, so a forged first command is
// measured too.
TEST_F(LockstepHandlerTest, HostDropsCommandsWhoseCounterRunsFarAhead) {
    struct Case {
        const char* what;
        uint32_t last;     // the slot's counter (the frontend's, at the session start)
        uint32_t counter;  // the command's
        bool taken;
    };
    const Case cases[] = {
        {"the next one", 40, 41, true},
        {"65,536 ahead", 40, 40 + 0x10000, true},
        {"65,537 ahead", 40, 40 + 0x10001, false},
        {"far ahead across the wrap", 0xFFFFFFF0u, 0x40000000u, false},
        {"the first of the game far ahead of the frontend's last", 7, 0x40000000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Be(0);
        LogCapture log;
        NetLockstepPeer = NetLockstepPeerState{};
        std::memset(NetFrontendSlots, 0, sizeof NetFrontendSlots);
        const uint32_t type = kPacketClientFrontendCommand;
        std::memcpy(NetFrontendSlots[1], &type, 4);
        std::memcpy(NetFrontendSlots[1] + 8, &c.last, 4);
        NetLockstep_StartSession();
        LobbyPlayers[1].reported = 0;
        std::vector<uint8_t> p = PacketOf(kPacketClientInGameCommand, SessionOf(1), c.counter, kSpyCode << 8 | 1);
        NetLockstep_HostHandlePacket(&AddressOf(1), p.data());
        EXPECT_EQ(LobbyPlayers[1].reported, c.taken ? 1u : 0u);
        EXPECT_EQ(log.CountStartingWith("network: command counter "), c.taken ? 0u : 1u);
        // The client's own next command goes on as before.
        p = PacketOf(kPacketClientInGameCommand, SessionOf(1), (c.taken ? c.counter : c.last) + 1, kSpyCode << 8 | 1);
        LobbyPlayers[1].reported = 0;
        NetLockstep_HostHandlePacket(&AddressOf(1), p.data());
        EXPECT_EQ(LobbyPlayers[1].reported, 1u);
        uint32_t word = 0;
        std::memcpy(&word, NetInGameSlots[1] + 16, 4);
        EXPECT_EQ(word, kSpyCode << 8 | 1);
        LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);
    }
    // After a game whose commands ran the counter far past the frontend's,
    // the client's next frontend command is taken.
    Be(0);
    std::memset(NetFrontendSlots, 0, sizeof NetFrontendSlots);
    const uint32_t type = kPacketClientFrontendCommand, last = 5;
    std::memcpy(NetFrontendSlots[1], &type, 4);
    std::memcpy(NetFrontendSlots[1] + 8, &last, 4);
    NetLockstep_StartSession();
    std::vector<uint8_t> p = PacketOf(kPacketClientInGameCommand, SessionOf(1), 6, kSpyCode << 8 | 1);
    NetLockstep_HostHandlePacket(&AddressOf(1), p.data());
    for (uint32_t counter = 0x8000; counter <= 0x30000; counter += 0x8000) {
        p = PacketOf(kPacketClientInGameCommand, SessionOf(1), counter, kSpyCode << 8 | 1);
        NetLockstep_HostHandlePacket(&AddressOf(1), p.data());
    }
    NetLockstep_EndSession();
    LobbyPlayers[1].reported = 0;
    p = PacketOf(kPacketClientFrontendCommand, SessionOf(1), 0x30001, kSpyCode << 8 | 1);
    EXPECT_TRUE(NetLockstepChannel_HostTakeCommand(NetFrontendChannel, 1, p.data())) << "measured against the game's last";
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);
    std::memset(NetFrontendSlots, 0, sizeof NetFrontendSlots);
}

// Every drop, leave and lost host is in the log with the player's id and name.
TEST_F(LockstepHandlerTest, DropsLeavesAndALostHostAreLogged) {
    Be(0);
    LogCapture log;
    std::memcpy(LobbyPlayers[1].name, u"one", 8);
    std::memcpy(LobbyPlayers[2].name, u"two", 8);
    LobbyPlayers[1].timeout = 0;  // its leave ran
    LobbyPlayers[2].timeout = 1;  // silent
    // What the leaver sent as it went (a copy of its leave, a last answer)
    // may come after its leave ran and before the drop: it stays a leave.
    for (const uint32_t type : {kPacketClientInGameCommand, kPacketInGameKeepAliveAnswer}) {
        const std::vector<uint8_t> late = PacketOf(type, SessionOf(1), 9, kSpyCode << 8 | 1);
        NetLockstep_HostHandlePacket(&AddressOf(1), late.data());
    }
    EXPECT_EQ(LobbyPlayers[1].timeout, 0);
    NetLockstep_HostDropSilentPlayers();
    EXPECT_TRUE(log.Has("network: player 1 \"one\" left the game, removed from the session")) << log.Text();
    EXPECT_TRUE(log.Has("network: player 2 \"two\" fell silent, dropped from the session")) << log.Text();
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);

    Be(1);
    std::memcpy(LobbyPlayers[0].name, u"host", 10);
    NetHostTimeout.store(1);
    NetLockstepPeer.clientPacer = NetFramePacer{};
    NetLockstep_ClientLoseHost();
    EXPECT_TRUE(log.Has("network: lost the connection to the host \"host\", the game goes on as a local game"))
        << log.Text();
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[1]);
}

TEST_F(LockstepHandlerTest, HostBundlesResendsAndDrops) {
    Be(0);
    // No commands at all: one block, slot 0, whose record runs nothing.
    NetCommandQueue_ResetInGame();
    EXPECT_FALSE(NetLockstep_HostTryBroadcastTick(false));
    ASSERT_EQ(SpyTransport::Sent().size(), 2u);
    EXPECT_EQ(Word(Plain(SpyTransport::Sent()[0]), 0), 1u << 16 | kPacketInGameTick);
    NetLockstep_HostExecuteTick();
    EXPECT_EQ(SpyRuns(), 0u);
    // Player 1 silent, player 2 reported: only player 1 gets the old tick.
    std::vector<uint8_t> p = PacketOf(kPacketClientInGameCommand, SessionOf(2), 77, kSpyCode << 8 | 2);
    NetLockstep_HostHandlePacket(&AddressOf(2), p.data());
    SpyTransport::Sent().clear();
    EXPECT_TRUE(NetLockstep_HostTryBroadcastTick(false));
    EXPECT_TRUE(SpyTransport::Sent().empty());
    EXPECT_TRUE(NetLockstep_HostTryBroadcastTick(true));
    ASSERT_EQ(SpyTransport::Sent().size(), 2u);
    for (const SpyDatagram& d : SpyTransport::Sent()) {
        uint32_t type = Word(Plain(d), 0);
        if (d.peer.address == AddressOf(1).address) EXPECT_EQ(type & 0xFFFF, kPacketInGameTick);
        else EXPECT_EQ(type, kPacketInGameKeepAlive);
    }
    // Both clients time out in the same frame: both go, with the text each.
    SpyTransport::Sent().clear();
    LobbyPlayers[1].timeout = 1;
    LobbyPlayers[2].timeout = 1;
    NetLockstep_HostDropSilentPlayers();
    EXPECT_EQ(NetSessionPlayerCount.load(), 1u);
    EXPECT_TRUE(SpyTransport::Sent().empty());  // nobody left to tell
    EXPECT_EQ(PostsOf(StandInServiceCalls_Take(), kTextPlayerDropped), 2u);
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);
}

TEST_F(LockstepHandlerTest, TwoDropsInOneFrameReachTheRestLaterDroppedFirst) {
    LockstepNetwork::Peers().resize(1);
    Be(0);
    NetSessionPlayerCount = 4;
    for (uint32_t j = 1; j < 4; ++j) {
        LobbyPlayers[j].playerId = j;
        LobbyPlayers[j].address = PeerAt(j + 1);
        LobbyPlayers[j].timeout = j == 3 ? 100 : 1;
        NetInGameSlots[j][16] = static_cast<uint8_t>(j);
    }
    NetLockstep_HostDropSilentPlayers();
    ASSERT_EQ(NetSessionPlayerCount.load(), 2u);
    EXPECT_EQ(LobbyPlayers[1].playerId, 3u);
    EXPECT_EQ(NetInGameSlots[1][16], 3);  // the slot moved with its record
    ASSERT_EQ(SpyTransport::Sent().size(), 2u);
    EXPECT_EQ(Word(Plain(SpyTransport::Sent()[0]), 16), 2u);
    EXPECT_EQ(Word(Plain(SpyTransport::Sent()[1]), 16), 1u);
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);
}

// Time-outs count at most one frame per 1/60 s: at 30 and 60 fps a silent
// client goes after 256 frames, at 1,000 fps after about 4.3 s.
TEST_F(LockstepHandlerTest, TimeoutsCountFramesAtMostSixtyASecond) {
    LockstepNetwork::Peers().resize(1);
    struct Row {
        uint64_t framePeriod;
        uint32_t framesToDrop;
    };
    for (Row row : {Row{33333, 256}, Row{16667, 256}, Row{16666, 256}, Row{1000, 4267}}) {
        Be(0);
        NetLockstepPeer = NetLockstepPeerState{};
        NetSessionPlayerCount = 2;
        LobbyPlayers[1] = {};
        LobbyPlayers[1].playerId = 1;
        LobbyPlayers[1].timeout = kNetLockstepTimeout;
        uint32_t frames = 0;
        while (NetSessionPlayerCount.load() == 2 && frames < 10000) {
            LockstepNetwork::Now() += row.framePeriod;
            NetLockstep_HostDropSilentPlayers();
            ++frames;
        }
        EXPECT_NEAR(frames, row.framesToDrop, row.framesToDrop / 100 + 1) << row.framePeriod;
        LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);
    }
}

TEST_F(LockstepHandlerTest, EndMovieTickLogsAZeroIntervalOnce) {
    LogCapture log;
    Be(0);
    NetTickInterval = 0;
    for (int i = 0; i < 4; ++i) {
        TickPulseCountdown = 0;
        GameSession_NetworkTick();
    }
    EXPECT_EQ(log.CountStartingWith("session: network tick interval 0, taken as 1"), 1u);
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);
}

}  // namespace

namespace {

// The two-round start barrier: the host waits for every record and its own
// second arrival (echoed through the queue); a drop can complete it.
TEST_F(LockstepHandlerTest, SyncBarrierCompletesOnArrivalsOrADrop) {
    Be(0);
    NetCommandQueue_ResetInGame();
    GameFlagWord = kGameFlagWaitingAtStart | kGameFlagNoInput;
    SessionCommand_ReachSyncPoint(0, 0, 0, 0);
    SessionCommand_ReachSyncPoint(1, 0, 0, 0);
    SessionCommand_ReachSyncPoint(300, 0, 0, 0);  // no such player: only the check
    EXPECT_EQ(GameFlagWord & kGameFlagWaitingAtStart, kGameFlagWaitingAtStart);
    EXPECT_EQ(NetCommandQueue_InGameCount(), 0);
    LobbyPlayers[1].timeout = 100;
    LobbyPlayers[2].timeout = 1;  // player 2 never arrives and goes
    NetLockstep_HostDropSilentPlayers();
    EXPECT_EQ(NetCommandQueue_InGameCount(), 1);  // the echo of the host's arrival
    SessionCommand_ReachSyncPoint(0, 0, 0, 0);
    EXPECT_EQ(GameFlagWord & (kGameFlagWaitingAtStart | kGameFlagNoInput), 0u);
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);

    Be(1);
    GameFlagWord = kGameFlagWaitingAtStart | kGameFlagNoInput;
    SessionCommand_ReachSyncPoint(1, 0, 0, 0);
    SessionCommand_ReachSyncPoint(0, 0, 0, 0);
    EXPECT_NE(GameFlagWord & kGameFlagWaitingAtStart, 0u);
    SessionCommand_ReachSyncPoint(0, 0, 0, 0);  // the host's second arrival
    EXPECT_EQ(GameFlagWord & kGameFlagWaitingAtStart, 0u);
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[1]);

    NetModeFlags = 0;
    GameFlagWord = kGameFlagWaitingAtStart | kGameFlagNoInput;
    SessionCommand_ReachSyncPoint(0, 0, 0, 0);
    EXPECT_EQ(GameFlagWord, 0u);
}

// The frontend tick that started the game went once to each client, and the
// host left the frontend's lockstep with it: a client that lost it stayed on
// its page, heard nothing it takes, lost the host, and the others waited for
// it at the start until the host dropped it. While the game waits at its
// start, a client that has not arrived there gets that tick again, with its
// own counter, on every resend; nobody gets it once the client arrived,
// outside the start, or where the frontend sent no tick.
TEST_F(LockstepHandlerTest, TheTickThatStartedTheGameGoesAgainToAClientNotYetAtTheStart) {
    struct Restore {
        uint8_t tick[kNetPacketMaxBytes];
        Restore() { std::memcpy(tick, NetFrontendTickPacket, sizeof tick); }
        ~Restore() {
            std::memcpy(NetFrontendTickPacket, tick, sizeof tick);
            GameFlagWord = 0;
        }
    } restore;
    std::memset(NetFrontendTickPacket, 0, sizeof NetFrontendTickPacket);
    const std::vector<uint8_t> start = PacketOf(1u << 16 | kPacketFrontendTick, 0, 0x4321, 0x2C0u << 8, 1);
    std::memcpy(NetFrontendTickPacket, start.data(), start.size());
    NetPacket_SetWord(NetFrontendTickPacket, 20, 1);
    Be(0);
    NetCommandQueue_ResetInGame();
    GameFlagWord = kGameFlagWaitingAtStart | kGameFlagNoInput;
    // The game's first tick, answered by client 2 alone, which arrives at the
    // start; so does the host.
    EXPECT_FALSE(NetLockstep_HostTryBroadcastTick(false));
    const std::vector<uint8_t> answer = PacketOf(kPacketClientInGameCommand, SessionOf(2), 77);
    NetLockstep_HostHandlePacket(&AddressOf(2), answer.data());
    SessionCommand_ReachSyncPoint(0, 0, 0, 0);
    SessionCommand_ReachSyncPoint(2, 0, 0, 0);
    // The frontend ticks each client got on a resend (and the game's own
    // resend goes on beside them).
    auto resend = [&] {
        SpyTransport::Sent().clear();
        EXPECT_TRUE(NetLockstep_HostTryBroadcastTick(true));
        std::vector<uint32_t> ticks(3, 0);
        size_t gameTicks = 0;
        for (const SpyDatagram& d : SpyTransport::Sent()) {
            const std::vector<uint8_t> plain = Plain(d);
            gameTicks += (Word(plain, 0) & 0xFFFF) == kPacketInGameTick ? 1 : 0;
            if ((Word(plain, 0) & 0xFFFF) != kPacketFrontendTick) continue;
            EXPECT_EQ(Word(plain, 0), 1u << 16 | kPacketFrontendTick);
            EXPECT_EQ(Word(plain, 8), 0x4321u) << "the tick's own counter";
            EXPECT_EQ(Word(plain, 16), 0x2C0u << 8);
            EXPECT_EQ(Word(plain, 20), 1u);
            for (uint32_t peer = 1; peer < 3; ++peer) ticks[peer] += d.peer.address == AddressOf(peer).address ? 1 : 0;
        }
        EXPECT_EQ(gameTicks, 1u) << "the game's tick to client 1";
        return ticks;
    };
    EXPECT_EQ(resend(), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(resend(), (std::vector<uint32_t>{0, 1, 0})) << "on every resend";
    SpyTransport::Sent().clear();
    EXPECT_TRUE(NetLockstep_HostTryBroadcastTick(false));
    EXPECT_TRUE(SpyTransport::Sent().empty()) << "only a resend sends";
    // Outside the start, or with no frontend tick, it goes to nobody.
    GameFlagWord = 0;
    EXPECT_EQ(resend(), (std::vector<uint32_t>{0, 0, 0}));
    GameFlagWord = kGameFlagWaitingAtStart | kGameFlagNoInput;
    std::memset(NetFrontendTickPacket, 0, sizeof NetFrontendTickPacket);
    EXPECT_EQ(resend(), (std::vector<uint32_t>{0, 0, 0}));
    std::memcpy(NetFrontendTickPacket, start.data(), start.size());
    NetPacket_SetWord(NetFrontendTickPacket, 20, 1);
    // Client 1 arrives: nobody gets it any more.
    SessionCommand_ReachSyncPoint(1, 0, 0, 0);
    EXPECT_EQ(resend(), (std::vector<uint32_t>{0, 0, 0}));
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);
}

// A client whose host falls silent while the start barrier is open completes
// it with its own arrival as a local command: wrapped in the recorder's
// command hooks while the recorder records, so a replay sees it too. The
// command table's 0x550 row is this handler.
TEST_F(LockstepHandlerTest, LostHostCompletesTheOpenBarrierThroughTheRecorder) {
    ASSERT_EQ(NetCommandTable_CodeForHandler(kNetInGameTableBase, SessionCommand_ReachSyncPoint), 0x550);
    for (bool recording : {true, false}) {
        SCOPED_TRACE(recording);
        MakePeers(3);
        Be(2);
        GameFlagWord = kGameFlagWaitingAtStart | kGameFlagNoInput;
        NetHostTimeout = 1;
        LockstepNetwork::Now() += 20000;
        std::vector<RecordingEvent> events;
        if (recording) {
            RecorderTempDir recordings;
            ASSERT_TRUE(recordings.Make("lost-host"));
            events = Recorder_RecordAndRead(recordings.path() + "/lost.oqr", [] { NetLockstep_ClientLoseHost(); });
        } else {
            NetLockstep_ClientLoseHost();
        }
        EXPECT_EQ(NetModeFlags, 0u);
        EXPECT_EQ(GameFlagWord & (kGameFlagWaitingAtStart | kGameFlagNoInput), 0u);
        if (recording) {
            // The local player's arrival (before the ids are swapped).
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].command[0], 0x550u << 8 | 2);
        }
        EXPECT_EQ(NetLocalPlayerId, 0u);
        LockstepNetwork::SwapOut(LockstepNetwork::Peers()[2]);
    }
}

// A client whose host falls silent in a game goes on alone as player 0 of a
// local game: its one record is its own, with the faction it plays (left as
// the host's, the results page would name the player under the host's
// faction and the computer player would take the player's own), no id and
// no name of the session; its selection block is player 0's.
TEST_F(LockstepHandlerTest, AClientLeftAloneKeepsItsFactionInItsOneRecord) {
    MakePeers(3);
    Be(2);
    for (uint32_t i = 0; i < 3; ++i) LobbyPlayers[i].faction = 3 - i;
    NetHostTimeout = 1;
    NetLockstepPeer.clientPacer = NetFramePacer{};
    NetLockstep_ClientLoseHost();
    EXPECT_EQ(NetModeFlags, 0u);
    EXPECT_EQ(NetSessionPlayerCount.load(), 1u);
    EXPECT_EQ(LobbyPlayers[0].faction, 1u) << "the faction client 2 played";
    EXPECT_EQ(LobbyPlayers[0].playerId, 0u);
    EXPECT_EQ(LobbyPlayers[0].name[0], 0);
    EXPECT_EQ(NetLocalPlayerId, 0u);
    EXPECT_EQ(PlayerSelectionBlockTable[0], &blocks_[2]);
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[2]);
}

// A client that asked to leave and whose host then falls silent (the host
// drops a leaver once it ran the tick carrying the leave; a lost tick never
// comes back) leaves the game, with no line in the game (the menu it lands
// on says that it left); one that did not ask goes on alone, and its line
// says so. A new session forgets the leave.
TEST_F(LockstepHandlerTest, ALeaveAskedBeforeTheHostFellSilentEndsTheGame) {
    static std::vector<uint32_t> posted;
    const auto savedPost = SelectionServiceSlots.InGameMessages_Post;
    SelectionServiceSlots.InGameMessages_Post = [](uint32_t text, const char16_t*, const char16_t*) {
        posted.push_back(text);
    };
    for (bool asked : {true, false}) {
        SCOPED_TRACE(asked);
        posted.clear();
        MakePeers(3);
        Be(2);
        NetCommandQueue_ResetInGame();
        GameFlagWord = 0;
        if (asked) NetLockstep_LeaveGame();
        EXPECT_EQ(NetCommandQueue_InGameCount(), asked ? 1 : 0) << "the leave goes out as a command";
        EXPECT_EQ(NetCommandQueue_IsInGamePending(0, kNetInGameTableBase + 0x150), asked) << "as the leave (0x150)";
        NetHostTimeout = 1;
        LockstepNetwork::Now() += 20000;
        NetLockstep_ClientLoseHost();
        EXPECT_EQ(NetModeFlags, 0u);
        EXPECT_EQ((GameFlagWord & kGameFlagLeft) != 0, asked);
        EXPECT_EQ(posted, asked ? std::vector<uint32_t>{} : std::vector<uint32_t>{kTextHostLost});
        EXPECT_EQ(NetLockstepPeer.ownLeave, asked);
        NetLockstep_StartSession();
        EXPECT_FALSE(NetLockstepPeer.leaveAsked);
        EXPECT_FALSE(NetLockstepPeer.ownLeave);
        NetCommandQueue_ResetInGame();
        GameFlagWord = 0;
        LockstepNetwork::SwapOut(LockstepNetwork::Peers()[2]);
    }
    SelectionServiceSlots.InGameMessages_Post = savedPost;
}

// A client that asked to leave waits for its leave to come back only while
// its host answers: a host silent for a second (already at the key, or
// from it on) is given up then, not after its 12.8 s time-out, and the
// game ends as left with the name of the host whose game it was (the menu's
// line), no line in the game. As it goes, its leave goes to the host in
// three copies of one command packet, in its own name, so that a host that
// still hears reads it as a leave. A host that keeps answering (its ticks
// set the time-out full again) is waited for as long as it does.
TEST_F(LockstepHandlerTest, ALeaveWaitsASecondAtMostForASilentHost) {
    struct Case {
        const char* what;
        int32_t silentBefore;   // counted frames the host was silent at the key
        uint32_t answersEvery;  // frames between the host's packets after it, 0 none
        uint32_t frames;        // counted frames from the key to the game's end, 0 none within 300
    };
    const Case cases[] = {
        {"the host silent for two seconds at the key", 40, 0, 1},
        {"the host silent since just before the key", kNetLeaveHostPatience - 1, 0, 1},
        {"the host falls silent at the key", 0, 0, static_cast<uint32_t>(kNetLeaveHostPatience)},
        {"the host answers every half second", 0, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakePeers(3);
        Be(2);
        StandInServiceCalls_Take();
        NetCommandQueue_ResetInGame();
        GameFlagWord = 0;
        LogCapture log;
        NetHostTimeout = kNetLockstepTimeout - c.silentBefore;
        NetLockstep_LeaveGame();
        EXPECT_TRUE(NetCommandQueue_IsInGamePending(0, kNetInGameTableBase + kInGameCodeLeaveGame))
            << "the leave queued under the code its copies carry";
        SpyTransport::Sent().clear();
        uint32_t frames = 0;
        for (uint32_t f = 1; f <= 300 && frames == 0; ++f) {
            LockstepNetwork::Now() += 16667;
            if (c.answersEvery != 0 && f % c.answersEvery == 0) NetHostTimeout = kNetLockstepTimeout;
            NetLockstep_ClientLoseHost();
            if (!NetMode_Networked()) frames = f;
        }
        EXPECT_EQ(frames, c.frames);
        if (c.frames == 0) {
            EXPECT_TRUE(SpyTransport::Sent().empty());
            LockstepNetwork::SwapOut(LockstepNetwork::Peers()[2]);
            continue;
        }
        EXPECT_NE(GameFlagWord & kGameFlagLeft, 0u) << "the game ends as left";
        const std::vector<StandInServiceCall> calls = StandInServiceCalls_Take();
        EXPECT_EQ(PostsOf(calls, kTextHostConnectionLost) + PostsOf(calls, kTextHostLost), 0u) << "no line in the game";
        EXPECT_TRUE(NetLockstepPeer.ownLeave);
        EXPECT_FALSE(NetLockstepPeer.ownLeaveAsHost);
        EXPECT_EQ(std::u16string(NetLockstepPeer.sessionHost), u"P0");
        EXPECT_EQ(log.CountStartingWith("network: the host \"P0\" has sent nothing for"), 1u) << log.Text();
        // The leave to the host: three copies, one counter, in player 2's name.
        std::vector<std::vector<uint8_t>> leaves;
        for (const SpyDatagram& d : SpyTransport::Sent()) {
            const std::vector<uint8_t> p = Plain(d);
            if (Word(p, 0) != kPacketClientInGameCommand) continue;
            EXPECT_EQ(d.peer.address, AddressOf(0).address) << "to the host";
            leaves.push_back(p);
        }
        ASSERT_EQ(leaves.size(), 3u);
        for (const std::vector<uint8_t>& p : leaves) {
            EXPECT_EQ(Word(p, 16), kInGameCodeLeaveGame << 8 | 2);
            EXPECT_EQ(Word(p, 8), Word(leaves[0], 8));
        }
        GameFlagWord = 0;
        LockstepNetwork::SwapOut(LockstepNetwork::Peers()[2]);
    }
}

// The host's leave as a client runs it: the game goes on alone at the next
// count with the line that the host left (not that it was lost), once; a
// client that had asked to leave too ends its game as left. The host, as
// its own leave runs, sends the tick that carried it twice more to every
// client under that tick's counter: a client that lost it hears it still.
TEST_F(LockstepHandlerTest, TheHostsLeaveReadsAsItsLeaveOnEveryClient) {
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "the client had asked to leave" : "the client plays on");
        MakePeers(3);
        Be(1);
        StandInServiceCalls_Take();
        GameFlagWord = 0;
        LogCapture log;
        if (asked) NetLockstepPeer.leaveAsked = true;
        NetLockstep_HostLeft();
        EXPECT_TRUE(NetMode_Networked()) << "until the next count";
        LockstepNetwork::Now() += 16667;
        NetLockstep_ClientLoseHost();
        EXPECT_FALSE(NetMode_Networked());
        const std::vector<StandInServiceCall> calls = StandInServiceCalls_Take();
        EXPECT_EQ(PostsOf(calls, kTextHostLeft), asked ? 0u : 1u);
        EXPECT_EQ(PostsOf(calls, kTextHostLost), 0u);
        EXPECT_EQ((GameFlagWord & kGameFlagLeft) != 0, asked);
        EXPECT_EQ(NetLockstepPeer.ownLeave, asked);
        EXPECT_TRUE(log.Has(std::string("network: the host \"P0\" left the game, ") +
                            (asked ? "the game ends as left" : "the game goes on as a local game")))
            << log.Text();
        GameFlagWord = 0;
        LockstepNetwork::SwapOut(LockstepNetwork::Peers()[1]);
    }
    // The host: its last tick twice more to each client, under its counter.
    MakePeers(3);
    Be(0);
    std::vector<uint8_t> tick = PacketOf(1u << 16 | kPacketInGameTick, SessionOf(0), 0x777, 0x150u << 8);
    std::memcpy(NetInGameTickPacket, tick.data(), tick.size());
    SpyTransport::Sent().clear();
    NetLockstep_HostResendLastTick(2);
    uint32_t copies[3] = {};
    for (const SpyDatagram& d : SpyTransport::Sent()) {
        const std::vector<uint8_t> p = Plain(d);
        EXPECT_EQ(Word(p, 8), 0x777u);
        EXPECT_EQ(Word(p, 16), 0x150u << 8);
        for (uint32_t i = 1; i < 3; ++i) copies[i] += d.peer.address == AddressOf(i).address ? 1 : 0;
    }
    EXPECT_EQ(copies[1], 2u);
    EXPECT_EQ(copies[2], 2u);
    EXPECT_EQ(SpyTransport::Sent().size(), 4u);
    // A client sends nothing so.
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);
    Be(1);
    SpyTransport::Sent().clear();
    std::memcpy(NetInGameTickPacket, tick.data(), tick.size());
    NetLockstep_HostResendLastTick(2);
    EXPECT_TRUE(SpyTransport::Sent().empty());
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[1]);
}

// One parser of a tick bundle's block count for the executor and the
// client's check for its own command: 1..8 blocks, anything else none.
TEST(TickBundle, BlocksAreOneToEightAndAnyOtherCountIsNone) {
    const struct {
        uint32_t typeWord;
        uint32_t blocks;
    } cases[] = {{0x10, 0}, {1u << 16 | 0x10, 1}, {8u << 16 | 0x20, 8}, {9u << 16 | 0x10, 0}, {0xFFFF0020u, 0}};
    for (const auto& c : cases) {
        alignas(4) uint8_t packet[256] = {};
        std::memcpy(packet, &c.typeWord, 4);
        EXPECT_EQ(NetTickBundle_Blocks(packet), c.blocks) << std::hex << c.typeWord;
    }
    alignas(4) uint8_t packet[256] = {};
    EXPECT_EQ(NetTickBundle_Record(packet, 3), packet + 112);
}

TEST_F(LockstepHandlerTest, OtherPlayersTargets) {
    Be(0);
    alignas(8) static uint8_t runtime[64];
    const auto* model = reinterpret_cast<const ModelRuntime*>(runtime);
    blocks_[1].target = Ptr32_FromPointer(model);
    EXPECT_TRUE(Lobby_IsTargetOfOtherPlayer(model, 0));
    EXPECT_TRUE(Lobby_IsTargetOfOtherPlayer(model, 2));
    EXPECT_FALSE(Lobby_IsTargetOfOtherPlayer(model, 1));  // its own pick
    LobbyPlayers[1].playerId = 0xFFFFFFFFu;  // a record without an id indexes nothing
    EXPECT_FALSE(Lobby_IsTargetOfOtherPlayer(model, 0));
    blocks_[1].target = 0;
    LockstepNetwork::SwapOut(LockstepNetwork::Peers()[0]);
}

}  // namespace
