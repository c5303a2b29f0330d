// The lobby's commands on the session records, without a frontend: chat
// records (line lengths, offsets out of range, an append before a begin),
// the reported level set, the computer strength, the faction assignment,
// the host's start, a double discard and commands from players without a
// record. Network games run the queued records through the dispatcher as
// every peer would.
#include "frontend/lobby_controls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/random.h"
#include "core/settings.h"
#include "frontend/frontend.h"
#include "frontend/net_game_page.h"
#include "frontend/scenario_session.h"
#include "net/commands.h"
#include "net/frontend_lockstep.h"
#include "net/transfer_payloads.h"
#include "session/level_image.h"
#include "tests/fixtures/log_capture.h"
#include "tests/net/net_support.h"
#include "ui/slider.h"
#include "world/faction.h"

namespace {

std::vector<CommandRecord> TakeQueue() { return FrontendQueue_TakeRecords(); }

// The records run on this peer as the frontend tick would carry them, each
// stamped with `player`.
void Deliver(const std::vector<CommandRecord>& records, uint32_t player) {
    for (CommandRecord r : records) {
        r.word0 = (r.word0 & ~0xFFu) | player;
        NetCommand_Execute(kNetFrontendTableBase, kNetFrontendTableLimit, &r);
    }
}

std::u16string ChatText(uint32_t index) {
    char16_t out[kLobbyChatLineBytes + 1];
    LobbyChat_RecordText(index, out);
    return out;
}

int32_t ChatOffset(uint32_t index) {
    int32_t offset;
    std::memcpy(&offset, LobbyChat_Records() + kLobbyChatRecordBytes * index, 4);
    return offset;
}

class LobbyControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryArena_Exists()) MemoryArena_Create();
        savedSettings_ = Settings_TakeSnapshot();
        savedStrength_ = Factions.word3A18;
        TakeQueue();
        for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) {
            LobbyPlayers[i] = LobbyPlayerRecord{};
            LobbyPlayers[i].playerId = i;
        }
        std::memset(LobbyChat_Records(), 0, 8 * kLobbyChatRecordBytes);
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        NetSessionPlayerCount.store(1);
        LobbyControls_ResetMessages();
        FrontendScenarioSession_ResetMessages();
        NetCommand_ResetMessageFlags();
    }
    void TearDown() override {
        TakeQueue();
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        NetSessionPlayerCount.store(1);
        LobbyComputerPercent = 100;
        LobbyComputerStrength = 255;
        Factions.word3A18 = savedStrength_;
        Settings_RestoreSnapshot(savedSettings_);
        Random_UsePrimary();
    }
    void Session(uint32_t mode, uint32_t players, uint32_t local) {
        NetModeFlags = mode;
        NetSessionPlayerCount.store(players);
        NetLocalPlayerId = local;
    }
    LogCapture log_;
    SettingsSnapshot savedSettings_{};
    uint32_t savedStrength_ = 0;
};

// A line of blanks only (or nothing) is not sent at all: no command leaves,
// and the sender's record keeps the line before it; blanks around words stay.
TEST_F(LobbyControlsTest, ChatLinesArriveWholeUpToFortyEightCharacters) {
    const std::string line48(48, 'x');
    struct Case {
        std::string typed;
        std::string shown;  // the sender's record afterwards
        bool sent;
    };
    const Case cases[] = {{"hello", "hello", true},   {line48, line48, true}, {line48 + "y", line48, true},
                          {"", line48, false},        {"   ", line48, false}, {" \t ", line48, false},
                          {" a b ", " a b ", true},   {std::string(48, ' ') + "z", " a b ", false}};
    for (uint32_t mode : {0u, 2u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(mode) + " \"" + c.typed + "\"");
            Session(mode, mode == 0 ? 1 : 3, 0);
            const std::u16string typed(c.typed.begin(), c.typed.end());
            LobbyChat_SendLine(typed.c_str());
            const uint32_t sender = mode == 0 ? 0 : 2;
            if (mode != 0) {
                const std::vector<CommandRecord> sent = TakeQueue();
                if (!c.sent) {
                    EXPECT_TRUE(sent.empty()) << "a blank line leaves no command";
                } else {
                    ASSERT_EQ(sent.size(), 6u) << "a begin, four appends and a post";
                    EXPECT_EQ(sent[0].word0 >> 8, 0x1540u);
                    EXPECT_EQ(sent[0].c, 0xFFFFFF00u);
                    EXPECT_EQ(sent[5].word0 >> 8, 0x1640u);
                    Deliver(sent, sender);
                }
            }
            EXPECT_EQ(ChatText(sender), std::u16string(c.shown.begin(), c.shown.end()));
            EXPECT_EQ(ChatOffset(sender), 52);
        }
    }
    EXPECT_EQ(log_.CountStartingWith("lobby chat:"), 0u) << "whole lines stay inside the record";
}

// Appends write c, b, a at the offset (4..40); any other offset, and an
// append before any begin (offset 0), writes at 40..51 and leaves 52, logged
// once per run.
TEST_F(LobbyControlsTest, AppendsOutsideTheRecordAreClamped) {
    struct Case {
        int32_t offset;
        int32_t writtenAt;
    };
    const Case cases[] = {{4, 4}, {16, 16}, {40, 40}, {44, 40}, {-8, 40}, {0, 40}, {52, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        uint8_t* record = LobbyChat_Records();
        std::memset(record, 0, kLobbyChatRecordBytes);
        std::memcpy(record, &c.offset, 4);
        LobbyChatCommand_AppendText(0, 0x41414141, 0x42424242, 0x43434343);
        EXPECT_EQ(ChatOffset(0), c.writtenAt + 12);
        EXPECT_EQ(record[c.writtenAt], 0x43) << "c first";
        EXPECT_EQ(record[c.writtenAt + 8], 0x41) << "a last";
        for (uint32_t i = 4; i < kLobbyChatRecordBytes; ++i) {
            const bool inside = i >= static_cast<uint32_t>(c.writtenAt) && i < static_cast<uint32_t>(c.writtenAt) + 12;
            if (!inside) { ASSERT_EQ(record[i], 0) << "byte " << i; }
        }
    }
    EXPECT_TRUE(log_.Has("lobby chat: write offset 44 out of range, clamped"));
    EXPECT_EQ(log_.CountStartingWith("lobby chat:"), 1u) << "once per run";
    // A fifth append after a whole line writes at 40..51 again.
    LobbyControls_ResetMessages();
    LobbyChatCommand_BeginMessage(0, 0, 0, 0xFFFFFF00u);
    for (uint32_t piece = 0; piece < 5; ++piece) LobbyChatCommand_AppendText(0, 0x20202020u + piece, 0, 0);
    EXPECT_EQ(ChatOffset(0), 52);
    EXPECT_EQ(LobbyChat_Records()[48], 0x24) << "the fifth piece's a at 48";
    EXPECT_EQ(log_.CountStartingWith("lobby chat:"), 2u);
}

TEST_F(LobbyControlsTest, ReportedLevelSetsAndProgressConfirmations) {
    Session(2, 3, 0);
    LobbyCommand_ReportPlayerInfo(2, 1, 0, 0x80000001u);
    EXPECT_EQ(LobbyPlayers[2].progress, 1u);
    EXPECT_EQ(LobbyPlayers[2].levelSet[0], 0x80000001u) << "rows 0 and 31";
    EXPECT_EQ(LobbyPlayers[2].levelSet[1], 0u);
    EXPECT_EQ(LobbyPlayers[2].levelSet[2], 1u) << "row 64";
    struct Case {
        CommandHandlerFn handler;
        uint32_t bit;
    };
    for (const Case& c : {Case{LobbyCommand_ConfirmLevelReceived, 2}, Case{LobbyCommand_ConfirmBundleReceived, 4},
                          Case{LobbyCommand_ConfirmFieldGridReceived, 8}}) {
        c.handler(1, 0, 0, 0);
        EXPECT_NE(LobbyPlayers[1].progress & c.bit, 0u) << c.bit;
    }
    EXPECT_EQ(LobbyPlayers[1].progress, 14u);
    // A player without a record changes nothing anywhere.
    const LobbyPlayerRecord before = LobbyPlayers[0];
    for (CommandHandlerFn h : {LobbyCommand_ReportPlayerInfo, LobbyCommand_ConfirmLevelReceived, LobbyCommand_SetReady,
                               LobbyCommand_TogglePlayerFlags, LobbyChatCommand_BeginMessage, LobbyCommand_ReportReadyToStart}) {
        h(7, 1, 1, 1);
    }
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&LobbyPlayers[i], i == 0 ? &before : &LobbyPlayers[i], 200), 0);
    EXPECT_EQ(LobbyPlayers[0].ready, 0u);
    EXPECT_EQ(ChatOffset(2), 0);
}

// The percent is clamped to the slider's 80..120 before the product.
TEST_F(LobbyControlsTest, ComputerStrengthOfThePercent) {
    struct Case {
        uint32_t c, percent, strength;
    };
    const Case cases[] = {{100, 100, 255}, {120, 120, 307}, {80, 80, 204}, {0, 80, 204}, {0xFFFFFFFFu, 120, 307}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        LobbyCommand_SetComputerLevel(0, 0, 0, c.c);
        EXPECT_EQ(LobbyComputerPercent, c.percent);
        LobbyCommand_StartSession(0, 0, 0, 1);
        EXPECT_EQ(LobbyComputerStrength, c.strength);
        EXPECT_EQ(Factions.word3A18, c.strength) << "the rate the computer step hands out";
    }
}

// The host's slider and start travel as frontend commands: the host and a
// client that had its own strength before both start with the host's. A
// value outside the slider's range is sent at its edge.
TEST_F(LobbyControlsTest, EveryPeerStartsWithTheHostsComputerStrength) {
    struct Case {
        int32_t slider;
        uint32_t percent, strength;
    };
    for (const Case& c : {Case{80, 80, 204}, Case{120, 120, 307}, Case{200, 120, 307}, Case{-5, 80, 204}}) {
        SCOPED_TRACE(c.slider);
        Session(2, 2, 0);
        Factions.word3A18 = 0;
        UiSlider slider{};
        slider.value = c.slider;
        Lobby_SendComputerLevel(&slider.node);
        Lobby_PressStart(nullptr);
        const std::vector<CommandRecord> sent = TakeQueue();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].word0 >> 8, 0x300u);
        EXPECT_EQ(sent[0].c, c.percent);
        EXPECT_EQ(sent[1].word0 >> 8, 0x2C0u);
        EXPECT_EQ(Factions.word3A18, 0u) << "nothing before the tick runs it";
        for (uint32_t mode : {2u, 1u}) {
            LobbyComputerPercent = 90;
            Factions.word3A18 = 17;
            Session(mode, 2, mode == 2 ? 0 : 1);
            Deliver(sent, 0);
            EXPECT_EQ(Factions.word3A18, c.strength) << "mode " << mode;
        }
    }
}

TEST_F(LobbyControlsTest, DiscardingTwiceFreesTheCampaignOnce) {
    const uint32_t before = ArenaHooks.TotalFree();
    void* campaign = nullptr;
    ASSERT_EQ(ArenaHooks.Alloc(1024, &campaign), 0u);
    FrontendCampaignRecord = campaign;
    FrontendCampaignRecordSize = 1024;
    LobbyCommand_DiscardBundle(0, 0, 0, 0);
    EXPECT_EQ(FrontendCampaignRecord, nullptr);
    EXPECT_EQ(ArenaHooks.TotalFree(), before);
    LobbyCommand_DiscardBundle(0, 0, 0, 0);
    EXPECT_EQ(ArenaHooks.TotalFree(), before);
    EXPECT_EQ(FrontendCampaignRecordSize, 0u);
}

// The host's discard on a network game's briefing runs on every peer, and
// each leaves the session: the socket closes and later games are local, on
// the host and on a client alike, and a client's log names the host that
// ended it; a local discard closes nothing.
TEST_F(LobbyControlsTest, DiscardInANetworkGameLeavesTheSession) {
    static int closes;
    const NetTransportSlotTable saved = NetTransportSlots;
    NetTransportSlots.Close = [] { ++closes; };
    NetTransportSlots.Shutdown = [] {};
    for (uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        closes = 0;
        LogCapture log;
        Session(mode, mode == 0 ? 1 : 2, mode == 1 ? 1 : 0);
        LobbyState = mode == 0 ? 0 : mode == 1 ? 5 : 4;
        FrontendLevelPrepared = 1;
        LobbyCommand_DiscardBundle(0, 0, 0, 0);
        EXPECT_EQ(FrontendLevelPrepared, 0u);
        EXPECT_EQ(NetModeFlags, 0u);
        EXPECT_EQ(LobbyState, 0u);
        EXPECT_EQ(closes, mode == 0 ? 0 : 1);
        EXPECT_EQ(log.Has("network: the level was discarded, left the session"), mode == 2);
        EXPECT_EQ(log.CountStartingWith("network: the host \""), mode == 1 ? 1u : 0u) << log.Text();
    }
    NetTransportSlots = saved;
}

TEST_F(LobbyControlsTest, TheHostsStartSeedsAndClearsTheRecords) {
    Session(2, 3, 0);
    for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) LobbyPlayers[i].progress = LobbyPlayers[i].playerFlags = 0xF;
    NetFrontendLockstep.emblemCountdown = 0;
    Lobby_HostStartGame(nullptr);
    EXPECT_EQ(NetSessionPlayerCount.load(), 3u);
    EXPECT_EQ(NetGamePage.startPending, 3u);
    EXPECT_EQ(NetFrontendLockstep.fixedPlayers, 0u);
    EXPECT_EQ(NetFrontendLockstep.emblemCountdown, kEmblemCountdown);
    for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) EXPECT_EQ(LobbyPlayers[i].progress | LobbyPlayers[i].playerFlags, 0u);
    const std::vector<CommandRecord> sent = TakeQueue();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].word0 >> 8, 0xDC0u);
    EXPECT_EQ(sent[0].c, 1u);
    NetGamePage.startPending = 0;
}

// Factions 1 + k mod A for the players, active rows 0..N-1.
TEST_F(LobbyControlsTest, FactionsAreAssignedFromTheLevelsCounts) {
    std::vector<uint8_t> image(sizeof(LevelImage), 0);
    auto* level = reinterpret_cast<LevelImage*>(image.data());
    FrontendLevelImage = level;
    struct Case {
        uint32_t assignable, active;
        std::vector<uint8_t> rows;
        std::vector<uint32_t> factions;
    };
    const Case cases[] = {
        {3, 5, {1, 1, 1, 1, 1, 0, 0}, {1, 2, 3, 1, 2}},
        {3, 6, {1, 1, 1, 1, 1, 1, 0}, {1, 2, 3, 1, 2}},
        {1, 1, {1, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}},
        {0, 5, {9, 9, 9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}},
        {3, 8, {9, 9, 9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}},
        {4, 3, {9, 9, 9, 9, 9, 9, 9}, {9, 9, 9, 9, 9}},
    };
    Session(2, 5, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.assignable) + "/" + std::to_string(c.active));
        level->assignableFactionCount = c.assignable;
        level->activeFactionCount = c.active;
        for (uint32_t r = 1; r < 8; ++r) Factions.playState[r] = 9;
        for (uint32_t k = 0; k < 5; ++k) {
            LobbyPlayers[k].faction = 9;
            LobbyPlayers[k].ready = LobbyPlayers[k].syncArrivals = 2;
        }
        Lobby_AssignFactions();
        for (uint32_t r = 0; r < 7; ++r) EXPECT_EQ(Factions.playState[r + 1], c.rows[r]) << "row " << r;
        for (uint32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(LobbyPlayers[k].faction, c.factions[k]) << "player " << k;
            EXPECT_EQ(LobbyPlayers[k].ready, c.factions[k] == 9 ? 2u : 0u);
        }
    }
    EXPECT_TRUE(log_.Has("faction assignments: invalid level counts (assignable 0, active 5), not assigned"));
    EXPECT_EQ(log_.CountStartingWith("faction assignments:"), 1u) << "once per run";
    // The next game of a network session keeps every faction the level can
    // still assign, its last assignable one included, and deals the others
    // afresh; a local game deals them all.
    level->assignableFactionCount = 3;
    level->activeFactionCount = 5;
    struct Kept {
        uint32_t mode;
        std::vector<uint32_t> before, after;
    };
    const Kept kept[] = {
        {2, {3, 2, 4, 0, 1}, {3, 2, 3, 1, 1}},
        {0, {3, 2, 4, 0, 1}, {1, 2, 3, 1, 2}},
    };
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.mode == 0 ? "a local game" : "a network game");
        NetModeFlags = k.mode;
        for (uint32_t p = 0; p < 5; ++p) LobbyPlayers[p].faction = k.before[p];
        Lobby_KeepFactions();
        for (uint32_t p = 0; p < 5; ++p) EXPECT_EQ(LobbyPlayers[p].faction, k.after[p]) << "player " << p;
    }
    FrontendLevelImage = nullptr;
}

}  // namespace
