// The faction setup page on fixture levels and session lists: the bounding
// of the level's counts and the three kinds of row, the first factions of
// the players, the three commands with their row check, the ready mask, the
// first chooser's colour, the names buffers and the description's text id;
// then two players in one process over the frontend queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "data/text_resource.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/lobby_controls.h"
#include "frontend/net_game_page.h"
#include "frontend/scenario_session.h"
#include "net/commands.h"
#include "net/net.h"
#include "session/level_image.h"
#include "session/session.h"
#include "tests/fixtures/level_file.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/window_files.h"
#include "tests/frontend/scenario_page_support.h"
#include "ui/button.h"
#include "ui/input.h"
#include "ui/page.h"
#include "ui/richtext_layout.h"
#include "world/faction.h"

namespace {

struct PlayerSpec {
    uint32_t id;
    std::u16string name;
    uint32_t ready = 0;
    uint32_t flags = 0;
};

class FactionSetupTest : public ScenarioPageTest {
protected:
    void SetUp() override {
        ScenarioPageTest::SetUp();
        FactionSetup_ResetMessages();
        FactionSetupChoiceCounter = 0;
        TakeQueue();
    }
    void TearDown() override {
        TakeQueue();
        FreeLevel();
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        Players({{0, u""}});
        std::memset(Factions.playState, 0, sizeof Factions.playState);
        ScenarioPageTest::TearDown();
    }

    void FreeLevel() {
        if (FrontendLevelImage != nullptr) ArenaHooks.Free(FrontendLevelImage);
        FrontendLevelImage = nullptr;
        FrontendLevelImageSize = 0;
    }
    // The held level: counts, level number and the rows' colour fields.
    void Level(uint32_t assignable, uint32_t active, uint32_t number = 1, std::vector<uint32_t> colours = {}) {
        FreeLevel();
        LevelFileSpec spec;
        spec.assignableFactionCount = assignable;
        spec.activeFactionCount = active;
        spec.levelNumber = number;
        for (size_t r = 0; r < colours.size() && r < 7; ++r) spec.factions[r].colourBase = colours[r];
        Bytes bytes = LevelFile_Write(spec);
        void* block = nullptr;
        ASSERT_EQ(MemoryArena_Alloc(static_cast<uint32_t>(bytes.size()), &block), 0u);
        std::memcpy(block, bytes.data(), bytes.size());
        FrontendLevelImage = block;
        FrontendLevelImageSize = static_cast<uint32_t>(bytes.size());
    }
    LevelImage* Image() { return static_cast<LevelImage*>(FrontendLevelImage); }
    void Players(const std::vector<PlayerSpec>& players) {
        NetSessionPlayerCount = static_cast<uint32_t>(players.size());
        for (uint32_t i = 0; i < kLobbyPlayerRecords; ++i) LobbyPlayers[i] = LobbyPlayerRecord{};
        for (size_t i = 0; i < players.size(); ++i) {
            LobbyPlayers[i].playerId = players[i].id;
            std::memcpy(LobbyPlayers[i].name, players[i].name.data(),
                        2 * std::min<size_t>(players[i].name.size(), 20));
            LobbyPlayers[i].ready = players[i].ready;
            LobbyPlayers[i].playerFlags = players[i].flags;
        }
    }
    void Open() { FactionSetupPage_Open(FrontendRoot); }
    UiNode* Cell(FactionSetupColumn column, uint32_t row) { return Node(FactionSetupRowNodes[column][row]); }
    uint32_t Text(UiNode* n) { return reinterpret_cast<UiLabel*>(n)->text; }
    bool Disabled(UiNode* n) { return (n->state & kUiDisabled) != 0; }
    bool ButtonHidden(UiNode* n) { return (n->kindFlags & kUiButtonHideWhenDisabled) != 0; }
    bool LabelHidden(UiNode* n) { return (n->kindFlags & kUiLabelHideWhenDisabled) != 0; }
    bool On(UiNode* n) { return (n->kindFlags & kUiButtonOn) != 0; }
    std::vector<uint32_t> Presence() { return {Factions.playState + 1, Factions.playState + 8}; }
    std::vector<uint32_t> FactionsOfPlayers() {
        std::vector<uint32_t> f;
        for (uint32_t i = 0; i < NetSessionPlayerCount.load(); ++i) f.push_back(LobbyPlayers[i].faction);
        return f;
    }
    static std::vector<CommandRecord> TakeQueue() { return FrontendQueue_Take(); }
    static void Deliver(const std::vector<CommandRecord>& records) { FrontendQueue_Deliver(records); }
};

// The three kinds of row: 'P' a player's faction, 'C' a computer faction,
// '-' absent; the counts as the level gives them and as they are played.
struct OpenCase {
    uint32_t assignable, active;
    uint32_t players;
    const char* rows;
    std::vector<uint32_t> factions;
    bool bounded;
};

TEST_F(FactionSetupTest, OpenBoundsTheCountsAndSetsEveryKindOfRow) {
    const OpenCase cases[] = {
        {0, 3, 1, "PCC----", {1}, true},         // played as assignable 1, active 3
        {2, 2, 3, "PP-----", {1, 2, 1}, false},  // three players on two factions
        {2, 4, 1, "PPCC---", {1}, false},        // the sample canyon's counts
        {3, 9, 4, "PPPCCCC", {1, 2, 3, 1}, true},
        {4, 2, 2, "PP-----", {1, 2}, true},      // active below assignable: both become active
        {0, 0, 1, "P------", {1}, true},
        {7, 7, 8, "PPPPPPP", {1, 2, 3, 4, 5, 6, 7, 1}, false},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "counts " << c.assignable << ", " << c.active);
        Level(c.assignable, c.active);
        std::vector<PlayerSpec> players;
        for (uint32_t i = 0; i < c.players; ++i) players.push_back({i, u"P"});
        Players(players);
        LogCapture log;
        Open();
        EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 11u);
        const std::string line = "faction setup: invalid level counts (assignable " + std::to_string(c.assignable) +
                                 ", active " + std::to_string(c.active) + "), bounded";
        EXPECT_EQ(log.Has(line), c.bounded);
        EXPECT_EQ(FactionsOfPlayers(), c.factions);
        for (uint32_t r = 0; r < 7; ++r) {
            SCOPED_TRACE(r);
            UiNode* choose = Cell(kFactionColumnChoose, r);
            UiNode* active = Cell(kFactionColumnActive, r);
            UiNode* colour = Cell(kFactionColumnColour, r);
            switch (c.rows[r]) {
            case 'P':
                EXPECT_EQ(Factions.playState[r + 1], 1);
                EXPECT_FALSE(ButtonHidden(choose));
                EXPECT_FALSE(Disabled(choose));
                EXPECT_EQ(On(choose), r == 0) << "only the local player's faction is checked";
                // A player's faction is not called computer-run; a free one is present.
                EXPECT_EQ(Text(active), std::count(c.factions.begin(), c.factions.end(), r + 1) != 0
                                            ? kFactionPlayerText
                                            : kFactionPresentText);
                break;
            case 'C':
                EXPECT_EQ(Factions.playState[r + 1], 1);
                EXPECT_TRUE(ButtonHidden(choose) && Disabled(choose) && !On(choose));
                EXPECT_EQ(Text(active), kFactionPresentText);
                EXPECT_FALSE(Disabled(active)) << "a computer faction may be switched off";
                EXPECT_FALSE(Disabled(colour));
                break;
            default:
                EXPECT_EQ(Factions.playState[r + 1], 0);
                EXPECT_EQ(Text(active), kFactionAbsentText);
                for (UiNode* b : {choose, active, colour}) EXPECT_TRUE(ButtonHidden(b) && Disabled(b));
                for (FactionSetupColumn l : {kFactionColumnName, kFactionColumnPlayers}) {
                    EXPECT_TRUE(LabelHidden(Cell(l, r)) && Disabled(Cell(l, r)));
                }
            }
            EXPECT_EQ(Text(colour), kFactionColourTextFirst + r + Image()->factions[r].colourBase);
        }
        EXPECT_TRUE(Disabled(Cell(kFactionColumnActive, 0))) << "a faction a player has cannot be switched off";
        EXPECT_EQ(Text(Cell(kFactionColumnPlayers, 0)), kFactionPlayerText);
    }
    // A local game: the rows' container inset alike on both sides, by 96 or
    // less as far as the players column needs room for the player's
    // caption; the network panel and the ready box disabled, Continue usable.
    const int32_t inset = Node(kFactionSetupRows)->leftOffset - 12;
    EXPECT_EQ(Node(kFactionSetupRows)->rightOffset, -12 - inset);
    EXPECT_GE(inset, 0);
    EXPECT_LE(inset, 96);
    const UiNode* players = Cell(kFactionColumnPlayers, 0);
    const int32_t caption = static_cast<int32_t>(RichText_Measure(0, TextResource_Get(kFactionPlayerText)) & 0xFFFFFFFFu);
    EXPECT_TRUE(inset == 0 || players->right - players->left >= caption) << "the caption inside its column";
    EXPECT_TRUE(inset == 96 || players->right - players->left <= caption + 1) << "inset no less than the caption needs";
    EXPECT_TRUE(Disabled(Node(kFactionSetupNetworkPanel)));
    EXPECT_TRUE(Disabled(Node(kFactionSetupReady)));
    EXPECT_FALSE(Disabled(Node(kFactionSetupContinue)));
    EXPECT_FALSE(Disabled(Node(kFactionSetupBack)));
}

// A local game whose player list is empty: no row is checked, nothing is
// read outside the rows.
TEST_F(FactionSetupTest, AnEmptyPlayerListChecksNoRow) {
    Level(2, 4);
    Players({});
    Open();
    for (uint32_t r = 0; r < 7; ++r) EXPECT_FALSE(On(Cell(kFactionColumnChoose, r))) << r;
    EXPECT_EQ(Word(kFactionSetupDescriptionText), 0x230010u + 16);
}

TEST_F(FactionSetupTest, CommandsChooseToggleAndCycle) {
    Level(2, 4, 1, {0, 2, 0, 5});
    Players({{0, u"Me"}});
    Open();
    EXPECT_EQ(Text(Cell(kFactionColumnColour, 1)), 8567u) << "8564 + row + the row's colour field";
    // Choosing through the widget: the group checks row 1 only.
    FactionSetupPage_ChoosePressed(Cell(kFactionColumnChoose, 1));
    EXPECT_EQ(LobbyPlayers[0].faction, 2u);
    EXPECT_EQ(LobbyPlayers[0].syncArrivals, 0u) << "the first choice's order";
    EXPECT_EQ(FactionSetupChoiceCounter, 1u);
    EXPECT_FALSE(On(Cell(kFactionColumnChoose, 0)));
    EXPECT_TRUE(On(Cell(kFactionColumnChoose, 1)));
    EXPECT_EQ(Text(Cell(kFactionColumnPlayers, 1)), kFactionPlayerText);
    EXPECT_TRUE(Disabled(Cell(kFactionColumnActive, 1)));
    EXPECT_FALSE(Disabled(Cell(kFactionColumnActive, 0))) << "faction 1 has no player now";
    EXPECT_EQ(Text(Cell(kFactionColumnActive, 0)), kFactionPresentText);
    EXPECT_EQ(Text(Cell(kFactionColumnActive, 1)), kFactionPlayerText);
    // A node in no row sends nothing.
    FactionSetupPage_ChoosePressed(Cell(kFactionColumnColour, 1));
    EXPECT_EQ(LobbyPlayers[0].faction, 2u);

    // Toggling: a chosen faction stays; a computer faction goes and comes back.
    FactionSetupPage_ActivePressed(Cell(kFactionColumnActive, 1));
    EXPECT_EQ(Factions.playState[2], 1);
    UiFocus_Set(Cell(kFactionColumnActive, 3));
    FactionSetupPage_ActivePressed(Cell(kFactionColumnActive, 3));
    EXPECT_EQ(Factions.playState[4], 0);
    EXPECT_EQ(Text(Cell(kFactionColumnActive, 3)), kFactionAbsentText);
    EXPECT_TRUE(ButtonHidden(Cell(kFactionColumnColour, 3)) && Disabled(Cell(kFactionColumnColour, 3)));
    EXPECT_FALSE(Disabled(Cell(kFactionColumnActive, 3))) << "and may be switched on again";
    EXPECT_EQ(UiNode_At(UiFocusNode), Cell(kFactionColumnActive, 3)) << "the pressed button keeps the focus";
    UiFocus_Set(nullptr);
    FactionSetup_ToggleActive(0, 0, 0, 3);
    EXPECT_EQ(Factions.playState[4], 1);
    EXPECT_EQ(Text(Cell(kFactionColumnActive, 3)), kFactionPresentText);
    EXPECT_FALSE(Disabled(Cell(kFactionColumnColour, 3)));
}

// Cycling a colour: the text runs through the colour names, the level's
// colour field with it, so that the field stays the colour number minus the
// row; from the last name (8570, 8571 with the eighth colour) both wrap, the
// field back by 6 (7).
TEST_F(FactionSetupTest, CyclingAColourWrapsTextAndField) {
    struct Case {
        uint32_t flags, row, field, presses, text, fieldAfter;
    } cases[] = {
        {0, 1, 2, 1, 8568, 3},
        {0, 1, 2, 3, 8570, 5},                           // the last name
        {0, 1, 2, 4, 8564, static_cast<uint32_t>(-1)},  // wraps: the field back by 6, colour 0 minus row 1
        {0, 0, 0, 8, 8565, 1},                           // eight presses: round once, then one on
        {1, 0, 6, 1, 8571, 7},                           // with the eighth colour 8570 goes on to 8571
        {1, 0, 6, 2, 8564, 0},                           // and 8571 wraps with the field back by 7
        {1, 0, 0, 9, 8565, 1},                           // nine presses: round once over eight names
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", row " << c.row << ", field " << c.field << ", "
                                        << c.presses << " presses");
        std::vector<uint32_t> colours(7, 0);
        colours[c.row] = c.field;
        Level(7, 7, 1, colours);
        Players({{0, u"Me", 0, c.flags}});
        Open();
        for (uint32_t i = 0; i < c.presses; ++i) FactionSetupPage_ColourPressed(Cell(kFactionColumnColour, c.row));
        EXPECT_EQ(Text(Cell(kFactionColumnColour, c.row)), c.text);
        EXPECT_EQ(Image()->factions[c.row].colourBase, c.fieldAfter);
        EXPECT_EQ(Text(Cell(kFactionColumnColour, c.row)), kFactionColourTextFirst + c.row + c.fieldAfter)
            << "the name shown is the colour played";
    }
}

// The ready key (Ctrl+F1 on page 11) toggles the local player's eighth
// colour and refreshes the page.
TEST_F(FactionSetupTest, TheReadyKeyGivesTheEighthColour) {
    Level(7, 7, 1, {6});
    Players({{0, u"Me"}});
    Open();
    constexpr uint32_t kF1 = 0x20001;
    EXPECT_EQ(Frontend_DispatchKey(0x0C, kF1), 0);
    EXPECT_EQ(LobbyPlayers[0].playerFlags, 1u);
    FactionSetupPage_ColourPressed(Cell(kFactionColumnColour, 0));
    EXPECT_EQ(Text(Cell(kFactionColumnColour, 0)), 8571u);
    EXPECT_EQ(Frontend_DispatchKey(0x0C, kF1), 0);
    EXPECT_EQ(LobbyPlayers[0].playerFlags, 0u);
    FactionSetupPage_ColourPressed(Cell(kFactionColumnColour, 0));
    EXPECT_EQ(Text(Cell(kFactionColumnColour, 0)), kFactionColourTextFirst);
    EXPECT_EQ(Image()->factions[0].colourBase, 7u - 6u) << "without the flag the field goes back by 6";
}

TEST_F(FactionSetupTest, BadRowsAndUnknownPlayersChangeNothing) {
    Level(2, 4);
    NetModeFlags = 2;
    Players({{0, u"Host"}, {3, u"Guest"}});
    Open();
    const std::vector<uint32_t> presence = Presence();
    const std::vector<uint32_t> factions = FactionsOfPlayers();
    {
        LogCapture log;
        for (uint32_t row : {7u, 0xFFFFFFFFu}) {
            FactionSetup_ChooseFaction(0, 0, 0, row);
            FactionSetup_ToggleActive(0, 0, 0, row);
            FactionSetup_CycleColour(0, 0, 0, row);
        }
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"faction setup: choose faction row index 7 out of range, "
                                                        "command dropped"})
            << "one line under one shared flag";
    }
    {
        // A player without a session record: falling back to record
        // 0 would have chosen the host's faction.
        LogCapture log;
        FactionSetup_ChooseFaction(5, 0, 0, 1);
        FactionSetup_CycleColour(5, 0, 0, 0);
        EXPECT_TRUE(log.Has("faction setup: choose faction from player 5 without a session record, command dropped"));
        EXPECT_EQ(Text(Cell(kFactionColumnColour, 0)), kFactionColourTextFirst);
    }
    EXPECT_EQ(Presence(), presence);
    EXPECT_EQ(FactionsOfPlayers(), factions);
    EXPECT_EQ(FactionSetupChoiceCounter, 0u);
}

// A ready local player's controls stay disabled until its ready word is
// cleared; while the ready box is checked no faction can be chosen.
TEST_F(FactionSetupTest, ReadyPlayersCannotChangeAnything) {
    Level(2, 4);
    NetModeFlags = 2;
    Players({{0, u"Host"}, {1, u"Guest"}});
    Open();
    EXPECT_FALSE(Disabled(Cell(kFactionColumnColour, 0)));
    EXPECT_FALSE(Disabled(Cell(kFactionColumnActive, 2)));
    UiButton_SetChecked(1, Node(kFactionSetupReady));
    NetGamePage_ToggleReady(Node(kFactionSetupReady));
    Deliver(TakeQueue());
    EXPECT_EQ(LobbyPlayers[0].ready, 2u);
    for (uint32_t r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_TRUE(Disabled(Cell(kFactionColumnColour, r)));
        EXPECT_TRUE(Disabled(Cell(kFactionColumnActive, r)));
    }
    EXPECT_TRUE(Disabled(Cell(kFactionColumnChoose, 0)) && Disabled(Cell(kFactionColumnChoose, 1)));
    EXPECT_TRUE(Disabled(Node(kFactionSetupContinue))) << "the guest is not ready";
    LobbyCommand_SetReady(1, 0, 0, 2);
    EXPECT_FALSE(Disabled(Node(kFactionSetupContinue))) << "everybody is ready: the host may go on";
    UiButton_SetChecked(0, Node(kFactionSetupReady));
    NetGamePage_ToggleReady(Node(kFactionSetupReady));
    Deliver(TakeQueue());
    EXPECT_EQ(LobbyPlayers[0].ready, 0u);
    EXPECT_TRUE(Disabled(Node(kFactionSetupContinue)));
    EXPECT_FALSE(Disabled(Cell(kFactionColumnColour, 0)));
    EXPECT_FALSE(Disabled(Cell(kFactionColumnActive, 2)));
    EXPECT_FALSE(Disabled(Cell(kFactionColumnChoose, 1)));
}

// Only the first chooser of a faction keeps its colour button.
TEST_F(FactionSetupTest, OnlyTheFirstChooserChangesTheColour) {
    Level(2, 2);
    NetModeFlags = 2;
    for (bool guestFirst : {true, false}) {
        SCOPED_TRACE(guestFirst);
        Players({{0, u"Host"}, {1, u"Guest"}});
        Lobby_AssignFactions();  // as the lockstep assigns them in a network game
        Open();
        const uint32_t first = guestFirst ? 1 : 0, second = guestFirst ? 0 : 1;
        FactionSetup_ChooseFaction(first, 0, 0, 1);
        FactionSetup_ChooseFaction(second, 0, 0, 1);
        EXPECT_EQ(FactionsOfPlayers(), (std::vector<uint32_t>{2, 2}));
        EXPECT_EQ(Disabled(Cell(kFactionColumnColour, 1)), guestFirst);
    }
    // A tie (the same choice order, as two players who never chose): neither
    // chose earlier, so the local player keeps the button.
    Players({{0, u"Host"}, {1, u"Guest"}});
    Lobby_AssignFactions();
    Open();
    for (uint32_t i = 0; i < 2; ++i) {
        LobbyPlayers[i].faction = 2;
        LobbyPlayers[i].syncArrivals = 5;
    }
    FactionSetupPage_Refresh(FrontendRoot);
    EXPECT_FALSE(Disabled(Cell(kFactionColumnColour, 1))) << "a tie is no earlier choice";
    LobbyPlayers[1].syncArrivals = 4;
    FactionSetupPage_Refresh(FrontendRoot);
    EXPECT_TRUE(Disabled(Cell(kFactionColumnColour, 1))) << "one order less is";
}

// The names buffers: ready players after 0x8000, others after 0x8001, joined
// with ", "; a name goes in only while it fits with its closing unit, and the
// buffer always ends within its 40 units.
TEST_F(FactionSetupTest, NamesStayInsideTheirBuffers) {
    Level(1, 2);
    NetModeFlags = 2;
    std::vector<PlayerSpec> eight;
    for (uint32_t i = 0; i < 8; ++i) eight.push_back({i, u"P" + std::u16string(1, char16_t(u'1' + i)), i % 2 == 0 ? 2u : 0u});
    Players(eight);
    Open();
    // Open cleared every ready word; the players report again.
    for (uint32_t i = 0; i < 8; ++i) LobbyPlayers[i].ready = i % 2 == 0 ? 2 : 0;
    FactionSetupPage_Refresh(FrontendRoot);
    std::u16string expected = u"\x8000P1";
    for (uint32_t i = 1; i < 8; ++i) {
        expected += u", ";
        expected += char16_t(i % 2 == 0 ? 0x8000 : 0x8001);
        // GCC 12 reads the standard library's insertion of a literal in front of a
        // temporary string as a copy past its end or onto itself; the string grows to
        // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
        expected += u"P" + std::u16string(1, char16_t(u'1' + i));
#pragma GCC diagnostic pop
    }
    expected += u"\x8000";
    ASSERT_EQ(expected.size(), 39u) << "all eight fit with the closing unit and the terminator";
    EXPECT_EQ(std::u16string(FactionSetupNames[1]), expected);
    EXPECT_EQ(Text(Cell(kFactionColumnPlayers, 0)), Ptr32_FromPointer(FactionSetupNames[1]));
    EXPECT_FALSE(Disabled(Node(kFactionSetupNetworkPanel)));

    // Twenty-unit names: the second no longer fits; a name that would pass
    // the 40 units is left out, a later shorter one still goes in.
    std::vector<PlayerSpec> long_;
    for (uint32_t i = 0; i < 8; ++i) long_.push_back({i, std::u16string(20, char16_t(u'a' + i))});
    Players(long_);
    Open();
    // GCC 12 reads the standard library's insertion of a literal in front of a
    // temporary string as a copy past its end or onto itself; the string grows to
    // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
    EXPECT_EQ(std::u16string(FactionSetupNames[1]), u"\x8001" + std::u16string(20, u'a') + u"\x8000");
    Players({{0, u"a"}, {1, std::u16string(20, u'b')}, {2, std::u16string(11, u'c')}, {3, u"d"}});
    Open();
    EXPECT_EQ(std::u16string(FactionSetupNames[1]),
              u"\x8001" u"a, \x8001" + std::u16string(20, u'b') + u", \x8001" u"d\x8000");
    for (uint32_t f = 0; f < 8; ++f) {
        bool terminated = false;
        for (uint32_t u = 0; u < kFactionSetupNameUnits; ++u) terminated = terminated || FactionSetupNames[f][u] == 0;
        EXPECT_TRUE(terminated) << f;
    }
}
#pragma GCC diagnostic pop

TEST_F(FactionSetupTest, DescriptionFollowsLevelAndFaction) {
    for (uint32_t number : {1u, 2u}) {
        Level(3, 3, number);
        Players({{0, u"Me"}});
        Open();
        EXPECT_EQ(Word(kFactionSetupDescriptionText), 0x230010u + 16 * number + 1);
        FactionSetup_ChooseFaction(0, 0, 0, 2);
        EXPECT_EQ(Word(kFactionSetupDescriptionText), 0x230010u + 16 * number + 3);
        EXPECT_EQ(Text(Node(kFactionSetupPanelLabel)), kFactionNameTextBase + 2);
    }
}

}  // namespace

namespace {

// Two players in one process: each machine's page is the one frontend,
// entered again for it (the globals are shared, so the machines run one
// after the other). Both run the same records in the same order.
class FactionSetupNetworkTest : public FactionSetupTest {
protected:
    struct Machine {
        uint32_t mode, local;
    };
    static constexpr Machine kHost{2, 0}, kClient{1, 1};

    // The frontend built again for a machine on a fresh level, its factions
    // assigned as the lockstep's command after which every player held the
    // level assigns them; the page opened unless `open` is false.
    void Become(Machine m, bool open = true) {
        Frontend_Leave();
        NetModeFlags = 0;
        Enter(12);
        NetModeFlags = m.mode;
        NetLocalPlayerId = m.local;
        Level(2, 4);
        Players({{0, u"Host"}, {1, u"Guest"}});
        FactionSetupChoiceCounter = 0;
        Lobby_AssignFactions();
        if (open) Open();
    }
    struct State {
        std::vector<uint32_t> presence, factions, colourFields, colourTexts, activeTexts;
        std::vector<std::u16string> names;
        bool operator==(const State&) const = default;
    };
    State Snapshot() {
        State s;
        s.presence = Presence();
        s.factions = FactionsOfPlayers();
        for (uint32_t r = 0; r < 7; ++r) {
            s.colourFields.push_back(Image()->factions[r].colourBase);
            s.colourTexts.push_back(Text(Cell(kFactionColumnColour, r)));
            s.activeTexts.push_back(Text(Cell(kFactionColumnActive, r)));
            UiNode* players = Cell(kFactionColumnPlayers, r);
            EXPECT_NE(players->kindFlags & kUiTextIsStream, 0u) << "row " << r << " shows its names buffer";
            s.names.push_back(Ptr32_ToPointer<char16_t>(Text(players)));
        }
        return s;
    }
};

TEST_F(FactionSetupNetworkTest, BothMachinesRunTheSameChangesInOneOrder) {
    // The host's presses: choose faction 2, switch computer faction 4 off,
    // cycle faction 2's colour.
    Become(kHost);
    EXPECT_TRUE(Disabled(Node(kFactionSetupContinue)) && !ButtonHidden(Node(kFactionSetupContinue)))
        << "the host's Continue shows, unusable until everybody is ready";
    EXPECT_FALSE(Disabled(Node(kFactionSetupBack)));
    EXPECT_FALSE(Disabled(Node(kFactionSetupReady)));
    EXPECT_EQ(Node(kFactionSetupRows)->leftOffset, 12) << "the container is not inset";
    EXPECT_FALSE(Disabled(Node(kFactionSetupNetworkPanel)));
    FactionSetupPage_ChoosePressed(Cell(kFactionColumnChoose, 1));
    FactionSetupPage_ActivePressed(Cell(kFactionColumnActive, 3));
    FactionSetupPage_ColourPressed(Cell(kFactionColumnColour, 1));
    EXPECT_EQ(LobbyPlayers[0].faction, 1u) << "nothing changes before the commands come back";
    const std::vector<CommandRecord> host = TakeQueue();
    ASSERT_EQ(host.size(), 3u);

    // The client's presses: choose faction 1 (the host's before), cycle its
    // colour twice, report ready.
    Become(kClient);
    EXPECT_TRUE(ButtonHidden(Node(kFactionSetupContinue)));
    EXPECT_FALSE(ButtonHidden(Node(kFactionSetupBack)) || Disabled(Node(kFactionSetupBack)))
        << "a client's way out: Back, which says Leave";
    EXPECT_EQ(Text(Node(kFactionSetupBack)), kNetPageLeaveText);
    FactionSetupPage_ChoosePressed(Cell(kFactionColumnChoose, 0));
    FactionSetupPage_ColourPressed(Cell(kFactionColumnColour, 0));
    FactionSetupPage_ColourPressed(Cell(kFactionColumnColour, 0));
    UiButton_SetChecked(1, Node(kFactionSetupReady));
    NetGamePage_ToggleReady(Node(kFactionSetupReady));
    const std::vector<CommandRecord> client = TakeQueue();
    ASSERT_EQ(client.size(), 4u);
    for (const CommandRecord& r : client) EXPECT_EQ(r.word0 & 0xFF, 1u);

    // The lockstep's order: the two machines' records interleaved.
    const std::vector<CommandRecord> order = {client[0], host[0], host[1], client[1], host[2], client[2], client[3]};
    Become(kHost);
    Deliver(order);
    const State onHost = Snapshot();
    Become(kClient);
    Deliver(order);
    const State onClient = Snapshot();
    EXPECT_TRUE(onHost == onClient);
    EXPECT_EQ(onClient.factions, (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(onClient.presence, (std::vector<uint32_t>{1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(onClient.colourFields[0], 2u);
    EXPECT_EQ(onClient.colourFields[1], 1u);
    EXPECT_EQ(onClient.activeTexts[3], kFactionAbsentText);
    // The names: the ready guest after 0x8000, the host not ready after 0x8001.
    EXPECT_EQ(onClient.names[0], u"\x8000Guest");
    EXPECT_EQ(onClient.names[1], u"\x8001Host\x8000");
    // The client's own controls: its colour is usable, but it is ready now.
    EXPECT_TRUE(Disabled(Cell(kFactionColumnColour, 0)));
}


// A busy host opens its page after the guest's, whose choices (faction 1 for
// the guest, computer faction 4 out of play) the lockstep ran on the host
// before its page opened: they stay when it opens, and both machines show
// the same. (The page assigned the factions and rows in play as it opened,
// on each machine at its own time, and the host lost them.)
TEST_F(FactionSetupNetworkTest, ChoicesRunBeforeThisMachinesPageOpenedStay) {
    Become(kClient);
    FactionSetupPage_ChoosePressed(Cell(kFactionColumnChoose, 0));
    FactionSetupPage_ActivePressed(Cell(kFactionColumnActive, 3));
    const std::vector<CommandRecord> choices = TakeQueue();
    ASSERT_EQ(choices.size(), 2u);
    Deliver(choices);
    const State onClient = Snapshot();
    EXPECT_EQ(onClient.factions, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(onClient.presence, (std::vector<uint32_t>{1, 1, 1, 0, 0, 0, 0}));
    Become(kHost, false);
    Deliver(choices);
    Open();
    const State onHost = Snapshot();
    EXPECT_EQ(onHost.factions, onClient.factions);
    EXPECT_EQ(onHost.presence, onClient.presence);
    EXPECT_EQ(onHost.activeTexts, onClient.activeTexts);
}

// A busy host opens its page after the guest's: the guest's ready, run by the
// lockstep before the host's page opened, still counts there when it opens
// (the page cleared every ready word as it opened, on each machine at its own
// time, so the host waited for a guest that the guest itself showed ready).
TEST_F(FactionSetupNetworkTest, AReadyRunBeforeThisMachinesPageOpenedStays) {
    Become(kClient);
    UiButton_SetChecked(1, Node(kFactionSetupReady));
    NetGamePage_ToggleReady(Node(kFactionSetupReady));
    const std::vector<CommandRecord> ready = TakeQueue();
    ASSERT_EQ(ready.size(), 1u);
    Deliver(ready);
    EXPECT_EQ(LobbyPlayers[1].ready, 2u) << "the guest is ready on its own machine";
    // The host runs the same record before its page opens.
    Frontend_Leave();
    NetModeFlags = 0;
    Enter(12);
    NetModeFlags = kHost.mode;
    NetLocalPlayerId = kHost.local;
    Level(2, 4);
    Players({{0, u"Host"}, {1, u"Guest"}});
    Deliver(ready);
    Open();
    EXPECT_EQ(LobbyPlayers[1].ready, 2u) << "the guest is ready on the host's machine too";
    EXPECT_EQ(LobbyPlayers[0].ready, 0u);
}
}  // namespace

namespace {

// The AND of the ready words decides: any 0 makes Continue unusable on every
// machine; all set makes it usable on the host, and leaves a client's as it
// was. Both roads that change the words or the players decide alike: a
// ready command, and a player gone from the list (its words with it).
TEST_F(FactionSetupTest, ReadyWordsDecideTheContinueButton) {
    struct Case {
        uint32_t mode;
        std::vector<uint32_t> ready;
        bool before, usable;
    };
    const Case cases[] = {
        {2, {2, 2, 0}, true, false},  {2, {2, 2, 2}, false, true}, {1, {2, 2, 0}, true, false},
        {1, {2, 2, 2}, false, false}, {1, {2, 2, 2}, true, true},
    };
    enum Road { kReadyCommand, kPlayersChanged };
    for (const Road road : {kReadyCommand, kPlayersChanged}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (road == kReadyCommand ? "ready command" : "players changed") << ", mode "
                                            << c.mode << ", last " << c.ready[2] << ", usable before " << c.before);
            Level(3, 4);
            NetModeFlags = c.mode;
            NetLocalPlayerId = c.mode == 1 ? 1 : 0;
            Players({{0, u"Host"}, {1, u"Guest"}, {2, u"Third"}});
            Open();
            // The words but the last as they are; the button as it was.
            for (uint32_t k = 0; k < 2; ++k) LobbyPlayers[k].ready = c.ready[k];
            UiNode_CallById(c.before ? kUiSlotEnableById : kUiSlotDisableById, kFactionSetupActionContinue,
                            Node(kFactionSetupContinue));
            if (road == kReadyCommand) {
                LobbyCommand_SetReady(2, 0, 0, c.ready[2]);
            } else {
                LobbyPlayers[2].ready = c.ready[2];
                Lobby_PlayersChanged();
            }
            EXPECT_EQ(!Disabled(Node(kFactionSetupContinue)), c.usable);
            EXPECT_EQ(LobbyPlayers[2].ready, c.ready[2]);
            // A player without a record changes nothing.
            LobbyCommand_SetReady(7, 0, 0, 0);
            EXPECT_EQ(!Disabled(Node(kFactionSetupContinue)), c.usable);
        }
    }
    NetModeFlags = 0;
    NetLocalPlayerId = 0;
}

// Ready and flag commands reach the page shown: the faction setup shows a
// player's ready mark at once while it is the page shown, and is not touched
// while another page shows (the lobby's ready box runs the same command
// before any player has a faction); its opening shows what came meanwhile.
TEST_F(FactionSetupTest, ReadyCommandsRefreshThePageOnlyWhileItShows) {
    Level(2, 3);
    NetModeFlags = 2;
    Players({{0, u"Host"}, {1, u"Guest"}});
    Open();
    ASSERT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), kFactionSetupMainPage);
    const uint32_t guest = LobbyPlayers[1].faction;
    ASSERT_EQ(FactionSetupNames[guest][0], 0x8001) << "not ready";
    UiPageStack_ShowPage(12, Frontend_MainStack());
    LobbyCommand_SetReady(1, 0, 0, 2);
    EXPECT_EQ(FactionSetupNames[guest][0], 0x8001) << "not refreshed while the briefing shows";
    LobbyCommand_TogglePlayerFlags(1, 0, 0, 1);
    EXPECT_EQ(FactionSetupNames[guest][0], 0x8001);
    UiPageStack_ShowPage(kFactionSetupMainPage, Frontend_MainStack());
    LobbyCommand_SetReady(1, 0, 0, 2);
    EXPECT_EQ(FactionSetupNames[guest][0], 0x8000) << "refreshed while it shows";
    NetModeFlags = 0;
}

}  // namespace

namespace {

// The network panel's three texts stand one under the other, at the small
// and the large screen: a label draws its caption as one line of the font
// from its top (the sample font's 12 pixels, and a taller font's 16),
// a text block fills its box. No caption line may reach into another node's
// box (the panel's own caption into its children, the faction's name into
// the description), and a label's box holds its caption line.
TEST_F(FactionSetupTest, TheNetworkPanelsTextsStandOneUnderTheOther) {
    const struct {
        uint32_t width, height;
    } screens[] = {{640, 480}, {1024, 768}};
    const RasterSurface savedScreen = ScreenSurface;
    for (int32_t line : {kWindowSampleLineHeight, 16}) {
        for (const auto& screen : screens) {
            SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + ", a line of " +
                         std::to_string(line));
            ScreenSurface.width = screen.width;
            ScreenSurface.height = screen.height;
            Level(2, 4);
            Players({{0, u"Host"}, {1, u"Guest"}});
            NetModeFlags = 2;
            Open();
            UiPage_RelayoutAll();
            UiNode* panel = Node(kFactionSetupNetworkPanel);
            ASSERT_EQ(panel->state & kUiDisabled, 0u) << "a network game shows the panel";
            struct Box {
                const char* name;
                UiNode* node;
                bool label;  // else a text block filling its box
            };
            const Box boxes[] = {{"panel", panel, true},
                                 {"faction name", Node(kFactionSetupPanelLabel), true},
                                 {"description", Node(kFactionSetupDescription), false}};
            for (const Box& b : boxes) {
                const int32_t captionBottom = b.label ? b.node->top + line : b.node->bottom;
                if (b.node != panel) {
                    EXPECT_GE(b.node->bottom, captionBottom) << b.name << ": its caption line fits";
                }
                for (const Box& other : boxes) {
                    // A node holds its children: only the caption line counts there.
                    if (other.node == b.node || other.node == panel) continue;
                    const bool overlaps = b.node->left < other.node->right && other.node->left < b.node->right &&
                                          b.node->top < other.node->bottom && other.node->top < captionBottom;
                    EXPECT_FALSE(overlaps) << "the caption of the " << b.name << " (" << b.node->top << ".."
                                           << captionBottom << ") over the " << other.name << " ("
                                           << other.node->top << ".." << other.node->bottom << ")";
                }
            }
            EXPECT_LE(Node(kFactionSetupDescription)->bottom, panel->bottom) << "the description inside the panel";
            NetModeFlags = 0;
        }
    }
    ScreenSurface = savedScreen;
}

}  // namespace
