// The in-game command handlers (the flag word, the pause with one and three
// network players, leaving the game), the in-game action page's 40 ids, the
// control-group buttons through the pointer's press and release, the
// upgrade page's close button, the end screen's continue, and the in-game
// label and text-block kinds' visibility rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ingame/ingame_action_page.h"
#include "ingame/ingame_commands.h"
#include "ingame/ingame_node_kinds.h"
#include "ingame/keys.h"
#include "ingame/hud.h"
#include "ingame/upgrade_page.h"
#include "net/lockstep.h"
#include "net/net.h"
#include "session/session.h"
#include "tests/fixtures/log_capture.h"
#include "tests/ingame/action_support.h"
#include "ui/button.h"
#include "world/selection.h"

namespace {

constexpr uint32_t kApplyControlGroup = 0xBE0, kStartUpgrade = 0x1700;
constexpr uint32_t kShift = 0x03, kCtrl = 0x0C;

class InGameCommandTest : public ActionTest {
protected:
    void SetUp() override {
        ActionTest::SetUp();
        savedTransport_ = NetTransportSlots;
        NetTransportSlots.Close = [] { transportCalls().push_back("Close"); };
        NetTransportSlots.Shutdown = [] { transportCalls().push_back("Shutdown"); };
        transportCalls().clear();
        for (uint32_t p = 1; p < 8; ++p) {
            blocks_[p] = static_cast<PlayerSelectionBlock*>(Block(sizeof(PlayerSelectionBlock)));
            std::memset(blocks_[p], 0, sizeof(PlayerSelectionBlock));
            blocks_[p]->faction = p;
            PlayerSelectionBlockTable[p] = blocks_[p];
        }
        blocks_[0] = block_;
    }
    void TearDown() override {
        NetTransportSlots = savedTransport_;
        NetHostTimeout = 0;
        LocalPlayerNumber = 0;
        ActionTest::TearDown();
    }
    static std::vector<std::string>& transportCalls() {
        static std::vector<std::string> calls;
        return calls;
    }
    PlayerSelectionBlock* blocks_[8] = {};

private:
    NetTransportSlotTable savedTransport_{};
};

TEST_F(InGameCommandTest, TheFlagCommandClearsSetsAndToggles) {
    const struct {
        uint32_t word, a, b, c, expected;
    } cases[] = {
        {0x0000, 0, 0x1000, 0, 0x1000},
        {0x0801, 0, 0, 0x800, 0x0001},
        {0x0001, 0x8, 0, 0, 0x0009},
        {0x00FF, 0x0F, 0x300, 0xF0, 0x0300},  // ((FF & ~F0) | 300) ^ 0F
        {0x1234, 0x1000, 0x1000, 0x1000, 0x0234},                      // the toggle comes last
    };
    for (const auto& c : cases) {
        GameFlagWord = c.word;
        SessionCommand_ChangeGameFlags(1, c.a, c.b, c.c);
        EXPECT_EQ(GameFlagWord, ((c.word & ~c.c) | c.b) ^ c.a);
        EXPECT_EQ(GameFlagWord, c.expected) << std::hex << c.word;
    }
}

TEST_F(InGameCommandTest, PauseWishesOfOneAndThreeNetworkPlayers) {
    // A local game: the pause flips at once.
    SessionCommand_TogglePause(0, 0, 0, 0);
    EXPECT_EQ(GameFlagWord, 1u);
    SessionCommand_TogglePause(0, 0, 0, 0);
    EXPECT_EQ(GameFlagWord, 0u);
    // One network player: its wish alone decides.
    NetModeFlags = 2;
    AddPlayer(0, u"Host");
    SessionCommand_TogglePause(0, 0, 0, 0);
    EXPECT_EQ(GameFlagWord, 1u);
    SessionCommand_TogglePause(0, 0, 0, 0);
    EXPECT_EQ(GameFlagWord, 0u);
    // Three: all must wish the pause; it ends only when none wishes it any more.
    AddPlayer(3, u"B");
    AddPlayer(6, u"C");
    const struct {
        uint32_t player;
        uint32_t paused;
    } steps[] = {{0, 0}, {3, 0}, {6, 1}, {3, 1}, {0, 1}, {6, 0}, {6, 0}, {3, 0}, {0, 1}};
    for (const auto& s : steps) {
        SessionCommand_TogglePause(s.player, 0, 0, 0);
        EXPECT_EQ(GameFlagWord & 1, s.paused) << "after player " << s.player;
    }
    EXPECT_EQ(blocks_[0]->playerFlags & 1, 1u);
    EXPECT_EQ(blocks_[3]->playerFlags & 1, 1u);
    EXPECT_EQ(blocks_[6]->playerFlags & 1, 1u);
}

TEST_F(InGameCommandTest, LeavingEndsTheGameOrLeavesTheNetworkGame) {
    // c = 2: the game is to end; nothing else.
    SessionCommand_LeaveGame(4, 0, 0, 2);
    EXPECT_EQ(GameFlagWord, 0x10000u);
    GameFlagWord = 0;
    // A local game counts no player records; its player, in the first
    // record, leaves all the same (the game loop ends the game). Another
    // player number finds no record there.
    View()->localPlayer = 0;
    SessionCommand_LeaveGame(3, 0, 0, 0);
    EXPECT_EQ(GameFlagWord, 0u);
    SessionCommand_LeaveGame(0, 0, 0, 0);
    EXPECT_EQ(GameFlagWord, 0x20000u);
    EXPECT_TRUE(transportCalls().empty());
    EXPECT_TRUE(Lines().empty());
    GameFlagWord = 0;
    NetModeFlags = 1;
    NetLocalPlayerId = 5;
    View()->localPlayer = 5;
    LocalPlayerNumber = 5;
    NetHostTimeout = 300;
    AddPlayer(0, u"Host");
    AddPlayer(2, u"Ann");
    AddPlayer(5, u"Me");
    for (uint32_t i = 0; i < 3; ++i) LobbyPlayers[i].faction = 1 + i;
    LobbyPlayers[0].progress = 15;
    // A sender without a record: nothing.
    SessionCommand_LeaveGame(7, 0, 0, 0);
    EXPECT_TRUE(Lines().empty());
    // Another player: its time-out stops and the others read its name.
    SessionCommand_LeaveGame(2, 0, 0, 0);
    ++UiMessageClock;
    EXPECT_EQ(LobbyPlayers[1].timeout, 0);
    EXPECT_EQ(NetHostTimeout.load(), 300);
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"Ann left"});
    // A copy of the same leave (one the leaver sent as it went) adds nothing.
    SessionCommand_LeaveGame(2, 0, 0, 0);
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"Ann left"});
    // The host: the lockstep's host time-out stops, and the game goes on
    // alone at the next count, with the line that the host left (not that
    // it was lost), which the lockstep posts then.
    NetLockstepPeer = NetLockstepPeerState{};
    SessionCommand_LeaveGame(0, 0, 0, 0);
    EXPECT_EQ(LobbyPlayers[0].timeout, 0);
    EXPECT_EQ(NetHostTimeout.load(), 0);
    EXPECT_TRUE(NetLockstepPeer.hostLeft);
    EXPECT_EQ(Lines(), std::vector<std::u16string>{u"Ann left"});
    EXPECT_TRUE(transportCalls().empty());
    NetLockstepPeer = NetLockstepPeerState{};
    // This machine's player: the game goes on as a local game with this
    // machine as player 0, its own selection block and its own faction in
    // the one record (the host's faction would be its, and the computer
    // player would take its own).
    NetHostTimeout = 300;
    SessionCommand_LeaveGame(5, 0, 0, 0);
    EXPECT_EQ(GameFlagWord, 0x20000u);
    EXPECT_EQ(NetModeFlags, 0u);
    EXPECT_EQ(NetHostTimeout.load(), 0);
    EXPECT_EQ(transportCalls(), (std::vector<std::string>{"Close", "Shutdown"}));
    EXPECT_EQ(NetSessionPlayerCount.load(), 1u);
    EXPECT_EQ(NetLocalPlayerId, 0u);
    EXPECT_EQ(LocalPlayerNumber, 0u);
    EXPECT_EQ(View()->localPlayer, 0u);
    EXPECT_EQ(PlayerSelectionBlockTable[0], blocks_[5]);
    EXPECT_EQ(LobbyPlayers[0].playerId, 0);
    EXPECT_EQ(LobbyPlayers[0].faction, 3u) << "the faction this machine's player played";
    EXPECT_EQ(LobbyPlayers[0].name[0], 0);
    EXPECT_EQ(LobbyPlayers[0].progress, 0u);
    EXPECT_EQ(Lines().size(), 1u) << "no line for oneself";
    // The menu says it after the game: this player left the network game
    // of the host it played with.
    EXPECT_TRUE(NetLockstepPeer.ownLeave);
    EXPECT_FALSE(NetLockstepPeer.ownLeaveAsHost);
    EXPECT_EQ(std::u16string(NetLockstepPeer.sessionHost), u"Host");
    NetLockstepPeer = NetLockstepPeerState{};
    PlayerSelectionBlockTable[0] = block_;
}

// Every id of the page has its handler; the windows' ids go to the windows.
TEST_F(InGameCommandTest, TheActionPageServesItsFortyIds) {
    const uint32_t* page = InGameActionPage(0x10);
    ASSERT_NE(page, nullptr);
    auto address = [](UiActionHandlerFn f) { return Ptr32_FromPointer(reinterpret_cast<const void*>(f)); };
    const struct {
        uint32_t id;
        UiActionHandlerFn handler;
    } own[] = {
        {0x1000, Minimap_Press}, {0x1001, ReadyListPanel_ButtonClick}, {0x1002, ChatPanel_Close},
        {0x1004, ChatPanel_Send}, {0x1005, ChatPanel_SendAndClose}, {0x1006, ChatPanel_ShowFactionRecipients},
        {0x1007, ChatPanel_ShowPlayerRecipients}, {0x1008, ChatPanel_ShowAllRecipients},
        {0x100A, ControlGroupButton_Click}, {0x100B, ConstructionMenu_ButtonClick},
        {0x100C, ProductionMenu_ButtonClick}, {0x100D, AlertJump_Go}, {0x100E, AlertJump_Back},
        {0x100F, MessageWindow_DropOldLines}, {0x1011, UpgradePage_StartClick}, {0x1012, DiplomacyPanel_Press},
        {0x1013, UpgradePage_StartChosen}, {0x1014, UpgradePage_RowPressed}, {0x101A, UpgradePage_RowPressed},
        {0x101D, InGameMenu_LeaveNetworkGame}, {0x101E, InGameMenu_LeaveRemovingUnits},
        {0x1024, ChatInput_Enter},
        {0x1025, EndScreen_Continue}, {0x1027, InGameMenu_EndGame},
    };
    std::vector<uint32_t> ownAddresses;
    for (const auto& o : own) {
        EXPECT_EQ(page[o.id & 0xFF], address(o.handler)) << std::hex << o.id;
        ownAddresses.push_back(address(o.handler));
    }
    for (uint32_t id : {0x1003u, 0x1009u, 0x1010u, 0x101Bu, 0x101Cu, 0x101Fu, 0x1020u, 0x1021u, 0x1022u, 0x1023u, 0x1026u}) {
        EXPECT_NE(page[id & 0xFF], 0u) << std::hex << id;
        EXPECT_EQ(std::count(ownAddresses.begin(), ownAddresses.end(), page[id & 0xFF]), 0) << std::hex << id;
    }
    for (uint32_t id = kInGameActionFirst; id <= kInGameActionLast; ++id) EXPECT_NE(page[id & 0xFF], 0u) << std::hex << id;
    EXPECT_EQ(page[0x28], 0u) << "nothing past the 40";
}

// A control-group button through the pointer: a secondary release with
// Shift stores and merges (b = 3); a plain primary click recalls (b = 0)
// even with others' units selected; any other b is refused then.
TEST_F(InGameCommandTest, ControlGroupButtonsSendTheirFlagsByButtonAndModifiers) {
    NetModeFlags = 2;
    const ModelDefinition* model = AddModel(7, 1);
    Army* own = AddArmy(kLocal, model);
    Army* foreign = AddArmy(2, model);
    Select({own});
    const uint32_t group3 = kControlGroupButtons + 3 * kControlGroupButtonStride;
    ASSERT_EQ(UiNode_Class(Node(group3)), &InGameButtonClass);
    // Hit on their rectangles (no images are loaded here).
    for (uint32_t k = 0; k < 8; ++k) Node(kControlGroupButtons + k * kControlGroupButtonStride)->kindFlags |= kUiSpriteRectHit;
    const struct {
        uint8_t button;
        uint32_t modifiers;
        bool doublePress, foreignSelected;
        uint32_t group;
        std::vector<SentRecord> sent;
    } cases[] = {
        {2, kShift, false, false, 3, {{kApplyControlGroup, kLocal, 3, 3}}},
        {1, 0, false, false, 3, {{kApplyControlGroup, kLocal, 0, 3}}},
        {1, kCtrl, false, false, 0, {{kApplyControlGroup, kLocal, 2, 0}}},
        {1, 0, true, false, 7, {{kApplyControlGroup, kLocal, 4, 7}}},
        {2, 0, false, false, 7, {{kApplyControlGroup, kLocal, 1, 7}}},
        {1, 0, false, true, 3, {{kApplyControlGroup, kLocal, 0, 3}}},
        {2, kShift, false, true, 3, {}},
        {1, kShift, false, true, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << int{c.button} << " modifiers " << c.modifiers);
        Select(c.foreignSelected ? std::vector<Army*>{own, foreign} : std::vector<Army*>{own});
        Click(kControlGroupButtons + c.group * kControlGroupButtonStride, c.button, c.modifiers, c.doublePress);
        EXPECT_EQ(TakeSent(), c.sent);
    }
    // Blocked input and a pause: nothing.
    for (uint32_t flags : {0x100u, 0x1u}) {
        GameFlagWord = flags;
        Click(group3);
        EXPECT_TRUE(TakeSent().empty());
    }
}

TEST_F(InGameCommandTest, TheUpgradeCloseButtonGivesTheResearchBitBackAndTheEndScreenGoesOn) {
    NetModeFlags = 2;
    UiPageStack_ShowPage(2, Node(kInGameWindowStack));
    Node(kInGameGameView)->state |= kUiDisabled;
    UiAction_Enqueue(0x1011, Node(5340));
    RunActions();
    EXPECT_EQ(UiPageStack_CurrentPage(Node(kInGameWindowStack)), 0u);
    EXPECT_EQ(Node(kInGameGameView)->state & kUiDisabled, 0u);
    EXPECT_TRUE(TakeSent().empty()) << "no selection, nothing sent";
    Army* army = AddArmy(kLocal, AddModel(9, 4));
    Select({army});
    UiAction_Enqueue(0x1011, Node(5340));
    RunActions();
    const auto reference = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(RuntimeOf(army)) - ModelRuntimePoolOrigin);
    EXPECT_EQ(TakeSent(), (std::vector<SentRecord>{{kStartUpgrade, 0, 0xFFFFFFFFu, reference}}));
    UiAction_Enqueue(0x1025, Node(0));
    RunActions();
    EXPECT_EQ(GameFlagWord, 0x1000u);
}

// Labels and text blocks by the game flags, the pause and the speed.
TEST_F(InGameCommandTest, InGameLabelsShowByFlagPauseAndSpeed) {
    static char16_t texts[5][2] = {{u'A', 0}, {u'B', 0}, {u'C', 0}, {u'D', 0}, {u'E', 0}};
    for (uint32_t i = 0; i < 5; ++i) TextResource_Register(0x510000 + i, texts[i]);
    UiNode* label = Node(kInGameInfoLabel);
    ASSERT_EQ(UiNode_Class(label), &InGameLabelClass);
    UiNode* block = Node(9368);
    ASSERT_EQ(UiNode_Class(block), &InGameTextBlockClass);
    reinterpret_cast<UiLabel*>(label)->text = 0x510000;
    reinterpret_cast<UiTextBlock*>(block)->text = 0x510004;
    Record();
    auto drawn = [](UiNode* node) {
        draws().clear();
        UiNode_CallDraw(kScreenH, kScreenW, 0, 0, node);
        std::u16string glyphs;
        for (const RecordedDraw& d : draws()) {
            if (d.modulated && d.colour != 0x7F000000) glyphs += static_cast<char16_t>(d.image);
        }
        return glyphs;
    };
    const int32_t savedStep = TickStep;
    const struct {
        uint32_t kindFlags, gameFlags;
        int32_t speed;
        std::u16string label;
    } cases[] = {
        {0, 0, 1, u"A"},
        {0, 0x200, 1, u""},                        // labels off
        {kInGameLabelOnlyPaused, 0, 1, u""},       // only while paused
        {kInGameLabelOnlyPaused, 1, 1, u"A"},
        {kInGameLabelSpeed, 0, 1, u""},            // no text at speed 1
        {kInGameLabelSpeed, 0, 2, u"A"},
        {kInGameLabelSpeed, 0, 5, u"D"},           // text id + 3
        {kInGameLabelSpeed, 0x200, 5, u""},
    };
    const uint32_t labelFlags = label->kindFlags;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.kindFlags << " " << c.gameFlags << " speed " << c.speed);
        label->kindFlags = labelFlags | c.kindFlags;
        GameFlagWord = c.gameFlags;
        TickStep = c.speed;
        EXPECT_EQ(drawn(label), c.label);
        EXPECT_EQ(reinterpret_cast<UiLabel*>(label)->text, 0x510000u) << "the label's own id stays";
    }
    label->kindFlags = labelFlags;
    TickStep = savedStep;
    GameFlagWord = 0;
    EXPECT_EQ(drawn(block), u"E");
    block->state |= kUiDisabled;
    EXPECT_EQ(drawn(block), u"");
    block->state &= ~kUiDisabled;
    block->kindFlags |= kInGameLabelOnlyPaused;
    EXPECT_EQ(drawn(block), u"");
    GameFlagWord = 1;
    EXPECT_EQ(drawn(block), u"E");
    GameFlagWord = 0x201;
    EXPECT_EQ(drawn(block), u"");
    GameFlagWord = 0;
    // Neither kind is hit: the pointer goes to the view below.
    EXPECT_EQ(UiNode_CallHitTest(label->top, label->left, label), nullptr);
    EXPECT_EQ(UiNode_CallHitTest(block->top, block->left, block), nullptr);
}

}  // namespace
