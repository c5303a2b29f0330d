// Frontend key dispatch: row matching, leaving (network game, prepared
// level or campaign, quitting), the ready toggle and the table's filling.
#include <algorithm>

#include "core/arena.h"
#include "core/lobby_players.h"
#include "core/standin_calls.h"
#include "data/asset_common.h"
#include "net/commands.h"
#include "net/net.h"
#include "session/session.h"
#include "tests/frontend/frontend_support.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/key_bindings.h"

namespace {

// Key codes as the tables hold them: character keys carry the lower-case letter in the low byte,
// 0x71 for q, and function keys their number, 4 for F4.
constexpr uint32_t kQ = 0x30071, kF4 = 0x20004, kF1 = 0x20001;

TEST(FrontendKeyRows, MatchEachModifierGroupExactly) {
    struct Case {
        KeyCommandRow row;
        uint32_t modifiers;
        uint32_t key;
        bool match;
    };
    // Each row is {key, modifiers, action}. Shift is 0x03, Ctrl 0x0C and Alt 0x30. A group named
    // in the row is met by either of its bits, and a group it leaves out must be absent. So the
    // row 0x3C accepts 0x34, one Ctrl bit with both Alt bits, while the row 0x0C refuses 0x18
    // because of the Alt bit.
    const Case cases[] = {
        {{kQ, 0x30, 1}, 0x10, kQ, true},        // either Alt bit
        {{kQ, 0x30, 1}, 0x30 | 0x01, kQ, false},  // Alt+Shift+Q is not Alt+Q
        {{kQ, 0x30, 1}, 0x30 | 0x04, kQ, false},  // nor Ctrl+Alt+Q
        {{kQ, 0x30, 1}, 0, kQ, false},            // Q alone
        {{kQ, 0x30, 1}, 0x30, kF4, false},
        {{kQ, 0x3C, 1}, 0x34, kQ, true},          // Ctrl+Alt row
        {{kF1, 0x0C, 2}, 0x08, kF1, true},
        {{kF1, 0x0C, 2}, 0x08 | 0x10, kF1, false},
        {{kF1, 0, 2}, 0x40000, kF1, true},        // lock bits are not modifiers
        {{kF1, 0, 2}, 0x02, kF1, false},
        {{kF1, 0x03, 2}, 0x01, kF1, true},
        {{kF1, 0x03, 2}, 0x01 | 0x04, kF1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyCommandRow_Matches(c.row, c.modifiers, c.key), c.match)
            << std::hex << c.row.key << "/" << c.row.modifiers << " with " << c.modifiers;
    }
}

class FrontendKeysTest : public FrontendTest {
protected:
    void SetUp() override {
        FrontendTest::SetUp();
        // Resetting the bindings does not touch the key table; the registration after it copies
        // them over. Both are needed for a test to start from the default keys.
        KeyBindings_ResetAll();
        FrontendKeys_RegisterBindings();
        StandInCalls_Take();
        StandInServiceCalls_Take();
    }
    // Repeats the reset and registration, so keys that a test has rebound do not stay in the table
    // for the next one.
    void TearDown() override {
        KeyBindings_ResetAll();
        FrontendKeys_RegisterBindings();
        FrontendTest::TearDown();
    }
    // Reads the record's id, the 32-bit value at byte 8 of the current ROM record.
    uint32_t CurrentId() { return AssetBytes_Get32(FrontendCurrentRomRecord, 8); }
};

TEST_F(FrontendKeysTest, AltQOnALocalMainMenuClosesThePageAndQAloneIsNotTaken) {
    Enter(1);
    uint32_t queued = UiActionQueue_Count();
    // The dispatcher returns 1 for a key it does not take and 0 for one it does. Neither q alone
    // nor 0x31, which is Alt with a Shift bit, may be taken or queue an action.
    EXPECT_EQ(Frontend_DispatchKey(0, kQ), 1);
    EXPECT_EQ(Frontend_DispatchKey(0x31, kQ), 1);
    EXPECT_EQ(UiActionQueue_Count(), queued);
    EXPECT_EQ(Frontend_DispatchKey(0x30, kQ), 0);
    EXPECT_EQ(UiActionQueue_Count(), queued + 1);
    // The key press only queues the action. The page closes when the queue is dispatched, so the
    // check of UiTopPage has to follow this call.
    UiActionQueue_DispatchPending();
    EXPECT_EQ(UiTopPage, kUiNone) << "the frontend page closed";
}

// A prepared level or campaign of a local game is left the way a session is
// left to the main menu: the campaign freed, the socket closed, a flight
// under way dropped (it would land on its own view afterwards), no request
// posted again; the local player keeps its name for the next game.
TEST_F(FrontendKeysTest, LeaveWithAPreparedLevelReturnsToTheMainMenuView) {
    Enter(1);
    // Static because the slots are plain function pointers: a lambda with a capture would not
    // convert to one, while a static can be used without capturing.
    static int closes;
    NetTransportSlotTable saved = NetTransportSlots;
    NetTransportSlots.Close = [] { ++closes; };
    NetTransportSlots.Shutdown = [] {};
    // The two conditions are tested apart. The first pass has a prepared level and no campaign,
    // the second a campaign and FrontendLevelPrepared at 0, so each must trigger the leave by
    // itself.
    for (const bool campaign : {false, true}) {
        SCOPED_TRACE(campaign ? "a campaign" : "a level");
        // Moves everything away from the main menu first: another record, another page and a view
        // marked as not drawn. Otherwise the checks after the key press would hold without any
        // work being done.
        FrontendScene_ApplyRomActionRecord(10, View());
        UiPageStack_ShowPage(12, Frontend_MainStack());
        View()->kindFlags |= kViewNotDrawn;
        FrontendLevelPrepared = campaign ? 0 : 1;
        if (campaign) {
            void* block = nullptr;
            // Taken from the arena because leaving frees the campaign record; a local or static
            // buffer could not be handed back there.
            ASSERT_EQ(MemoryArena_Alloc(512, &block), 0u);
            FrontendCampaignRecord = block;
        }
        FrontendRequest = 8;
        FrontendPendingRequest = 5;
        FrontendAnimationRecord.store(10);
        LobbyPlayers[0].name[0] = u'm';
        LobbyPlayers[0].name[1] = 0;
        LobbyPlayers[0].progress = 7;
        closes = 0;
        uint32_t queued = UiActionQueue_Count();
        // Alt+F4 takes the same leave action as Alt+Q, so this covers the second default key.
        EXPECT_EQ(Frontend_DispatchKey(0x30, kF4), 0);
        EXPECT_EQ(FrontendLevelPrepared, 0u);
        EXPECT_EQ(FrontendCampaignRecord, nullptr);
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 0u);
        EXPECT_EQ(View()->kindFlags & kViewNotDrawn, 0u);
        EXPECT_EQ(CurrentId(), 1u);
        EXPECT_EQ(FrontendAnimationRecord.load(), 0) << "no flight lands elsewhere afterwards";
        EXPECT_EQ(FrontendRequest, 0u) << "the pending request is not posted again";
        EXPECT_EQ(LobbyPlayers[0].progress, 0u) << "nothing of the level prepared";
        EXPECT_EQ(LobbyPlayers[0].name[0], u'm') << "the local player keeps its name";
        // Unlike quitting from the plain main menu, no page-closing action is queued, and the
        // frontend page stays up.
        EXPECT_EQ(UiActionQueue_Count(), queued);
        EXPECT_NE(UiTopPage, kUiNone);
    }
    // The fixture saves neither the transport slots nor the lobby players, so the test puts them
    // back itself.
    NetTransportSlots = saved;
    LobbyPlayers[0] = LobbyPlayerRecord{};
}

TEST_F(FrontendKeysTest, LeaveInANetworkGameEndsTheSessionAndPostsAMessage) {
    Enter(1);
    // An empty message window: the leave drops the session's lines that an
    // earlier test of the program may have left, and posts its own.
    uint32_t savedStamps[8];
    // The stamps are shared by the whole program. They are saved here and copied back at the end,
    // so other tests find them unchanged.
    std::memcpy(savedStamps, UiMessageLineStamps, sizeof savedStamps);
    std::memset(UiMessageLineStamps, 0, sizeof UiMessageLineStamps);
    static int closes, shutdowns;
    closes = shutdowns = 0;
    NetTransportSlotTable saved = NetTransportSlots;
    NetTransportSlots.Close = [] { ++closes; };
    NetTransportSlots.Shutdown = [] { ++shutdowns; };
    // Both network roles are covered. Leaving clears the mode, the lobby state, the player count
    // and the progress, so each pass has to set them again before its key press.
    for (uint32_t mode : {1u, 2u}) {
        NetModeFlags = mode;
        LobbyState = 3;
        NetSessionPlayerCount = 3;
        LobbyPlayers[0].progress = 7;
        FrontendLevelPrepared = 2;
        // The message list lies at a byte offset inside the frontend root, and its first word is
        // the number of lines shown.
        auto* list = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendMessageList);
        // Collected before the key press to get the starting count. The list holds at most 5
        // lines, so with 0 shown the check expects 1, and with 5 already shown it expects 5 again.
        UiMessageLines_Collect(5, list);
        const uint32_t shown = list[0];
        EXPECT_EQ(Frontend_DispatchKey(0x30, kQ), 0);
        EXPECT_EQ(NetModeFlags, 0u);
        EXPECT_EQ(LobbyState, 0u);
        EXPECT_EQ(FrontendLevelPrepared, 0u);
        EXPECT_EQ(list[0], std::min(shown + 1, 5u)) << "a line is posted to the message window";
        EXPECT_EQ(NetSessionPlayerCount, 1u) << "host and client reset their session record";
        EXPECT_EQ(LobbyPlayers[0].progress, 0u);
    }
    // One close and one shutdown for each of the two passes.
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(shutdowns, 2);
    NetTransportSlots = saved;
    std::memcpy(UiMessageLineStamps, savedStamps, sizeof savedStamps);
    EXPECT_NE(UiTopPage, kUiNone);
}

TEST_F(FrontendKeysTest, ReadyToggleOnlyOnTheFactionSetupPage) {
    Enter(1);
    LobbyPlayers[0].playerFlags = 0;
    // The row matches on any page, so the key counts as taken (0) although the action does nothing
    // here. Only the unchanged flags show the difference.
    EXPECT_EQ(Frontend_DispatchKey(0x0C, kF1), 0) << "taken, but nothing done";
    EXPECT_EQ(LobbyPlayers[0].playerFlags, 0u);
    // Page 11 is the one on which the action takes effect; the same key now sets the flag.
    UiPageStack_ShowPage(11, Frontend_MainStack());
    EXPECT_EQ(Frontend_DispatchKey(0x0C, kF1), 0);
    EXPECT_EQ(LobbyPlayers[0].playerFlags, 1u) << "the player flags toggled with c = 1";
    // In a network game the toggle goes into the command queue instead of being applied, so the
    // count rises by one and the flags stay at 1.
    NetModeFlags = 2;
    int queued = NetCommandQueue_FrontendCount();
    EXPECT_EQ(Frontend_DispatchKey(0x0C, kF1), 0);
    EXPECT_EQ(NetCommandQueue_FrontendCount(), queued + 1);
    EXPECT_EQ(LobbyPlayers[0].playerFlags, 1u) << "queued, not run";
    // Back to a local game before the fixture's tear-down leaves the frontend.
    NetModeFlags = 0;
    LobbyPlayers[0].playerFlags = 0;
}

TEST_F(FrontendKeysTest, RegistrationTranslatesDefaultsAppendsExtrasAndCountsTheRest) {
    // An unused place among the first four rows holds 0xFFFFFFFF, while an unused one in the
    // appended part holds 0.
    EXPECT_EQ(FrontendKeyTable[0].key, kQ);
    EXPECT_EQ(FrontendKeyTable[3].key, 0xFFFFFFFFu);
    EXPECT_EQ(FrontendKeyTable[6].key, 0u);
    // menu_leave on Ctrl+L (in place of Alt+Q), then F5, F6, F9; Alt+F4,
    // its reserved key, stays last.
    const KeyBindingKey keys[4] = {{0x3006C, 0x0C}, {0x20005, 0}, {0x20006, 0}, {0x20009, 0}};
    // Changes only the binding. The table follows with the FrontendKeys_RegisterBindings call
    // below.
    ASSERT_TRUE(KeyBindings_SetRowKeys(41, keys, 4));
    // The fixed ready row cannot be changed.
    EXPECT_EQ(KeyBindings_SetKey(55, {0x20002, 0}), kKeyBindingUnchangeable);
    EXPECT_EQ(FrontendKeys_RegisterBindings(), 0u);
    // The leave keys fill places 0, 1 and 3 around the fixed ready row at 2, then go on from 4.
    // With four chosen keys and the reserved Alt+F4 that makes five, which end at place 5 and
    // leave place 6 empty.
    const KeyCommandRow expected[7] = {{0x3006C, 0x0C, 1}, {0x20005, 0, 1}, {kF1, 0x0C, 2}, {0x20006, 0, 1},
                                       {0x20009, 0, 1},    {kF4, 0x30, 1},  {0, 0, 0}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(FrontendKeyTable[i].key, expected[i].key) << i;
        EXPECT_EQ(FrontendKeyTable[i].modifiers, expected[i].modifiers) << i;
        EXPECT_EQ(FrontendKeyTable[i].action, expected[i].action) << i;
    }
    // A cleared binding keeps only the reserved key, in the first place.
    ASSERT_TRUE(KeyBindings_ClearRow(41));
    EXPECT_EQ(FrontendKeys_RegisterBindings(), 0u);
    EXPECT_EQ(FrontendKeyTable[0].key, kF4);
    EXPECT_EQ(FrontendKeyTable[1].key, 0xFFFFFFFFu);
    EXPECT_EQ(FrontendKeyTable[3].key, 0xFFFFFFFFu);
    // Alt+Q is no longer in the table, so the dispatcher does not take it.
    EXPECT_EQ(Frontend_DispatchKey(0x30, kQ), 1);
}

}  // namespace
