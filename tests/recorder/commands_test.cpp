// Command tables, argument checks, the dispatcher, the queues and the senders.
#include "net/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/lobby_controls.h"
#include "frontend/scenario_selection.h"
#include "frontend/scenario_session.h"
#include "ingame/game_speed.h"
#include "ingame/ingame_commands.h"
#include "ingame/ingame_page.h"
#include "ingame/terrain_editor.h"
#include "net/lockstep.h"
#include "net/net.h"
#include "recorder/recorder.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "terrain/field_area.h"
#include "terrain/field_grid.h"
#include "terrain/field_shading.h"
#include "tests/fixtures/ingame_root.h"
#include "tests/net/command_rows.h"
#include "tests/net/net_support.h"
#include "tests/net/record_check.h"
#include "tests/recorder/recorder_support.h"
#include "ui/node.h"
#include "world/diplomacy.h"
#include "world/lobby.h"
#include "world/selection.h"
#include "world/terrain_editor.h"

namespace {

using namespace command_rows;

// Resets the globals the dispatcher and the senders read, and the spy.
class CommandFixture : public ::testing::Test {
protected:
    // Also called by TearDown, so it must work both on fresh globals and on whatever a test left
    // behind.
    void SetUp() override {
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        Recorder_Reset();
        UseLevelFieldGrid(nullptr);
        ScenarioLevelList = ScenarioCampaignList = ScenarioSaveList = {};
        // Players 0 and 1 share one block and the other entries stay null. Tests use this: a
        // command from player 7 or 9 is refused by the dispatcher's in-game block check, while one
        // from 0 or 1 passes it.
        for (void*& block : PlayerSelectionBlockTable) block = nullptr;
        block_ = {};
        PlayerSelectionBlockTable[0] = PlayerSelectionBlockTable[1] = &block_;
        // This empties the in-game queue only, so the frontend queue is drained below by popping
        // until its count is zero.
        NetCommandQueue_ResetInGame();
        uint8_t packet[32];
        while (NetCommandQueue_FrontendCount() > 0) NetCommandQueue_PopFrontend(packet);
        // The dispatcher logs a given message once until these flags are reset; without this, a
        // test could find its message already used up by an earlier one.
        NetCommand_ResetMessageFlags();
        StandInCalls_Clear();
    }
    void TearDown() override {
        // The reset runs again and the two table entries are then cleared, because block_ goes
        // away with the fixture.
        SetUp();
        PlayerSelectionBlockTable[0] = PlayerSelectionBlockTable[1] = nullptr;
    }
    // Taking the calls also empties the record, so each use returns what ran since the previous
    // one. Tests that call this repeatedly in a loop depend on that.
    static std::vector<std::string> Called() {
        std::vector<std::string> names;
        for (const StandInCall& call : StandInCalls_Take()) names.push_back(call.handler);
        return names;
    }
    PlayerSelectionBlock block_{};
};

// While alive, the rows of a command table whose handlers are built run a
// spy that records the row's handler name, so the dispatcher's decisions
// show as calls (the built handlers themselves record none).
template <const RowText* Text, int Row>
void RowSpy(uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    // A handler is a plain function pointer that receives the player and three arguments but not
    // its own row. The row is therefore a template argument, giving each row a function that knows
    // which name to record.
    StandInCall_Record(Text[Row].handler, player, a, b, c);
}
template <const RowText* Text, int... Rows>
constexpr std::array<CommandHandlerFn, sizeof...(Rows)> MakeRowSpies(std::integer_sequence<int, Rows...>) {
    // Expands to RowSpy<Text, 0>, RowSpy<Text, 1> and so on, so that index i of the array is the
    // spy for table row i.
    return {RowSpy<Text, Rows>...};
}
template <const RowText* Text, int Count>
class TableSpies {
public:
    TableSpies(CommandTableRow* table, bool (*built)(CommandHandlerFn)) : table_(table) {
        static const auto spies = MakeRowSpies<Text>(std::make_integer_sequence<int, Count>{});
        for (int i = 0; i < Count; ++i) {
            saved_[i] = table_[i].handler;
            if (built(saved_[i])) table_[i].handler = spies[static_cast<size_t>(i)];
        }
    }
    // Restoring in the destructor puts the table back even when a fatal assertion leaves the test
    // early.
    ~TableSpies() {
        for (int i = 0; i < Count; ++i) table_[i].handler = saved_[i];
    }

private:
    // Borrowed, not owned: this is the live global table the dispatcher reads, which is why the
    // spies take effect there.
    CommandTableRow* table_;
    CommandHandlerFn saved_[Count];
};

// Recognises a handler by its address. A built handler left off this list gets no spy, so it would
// run for real and record nothing, and a case that expects its call would fail with zero calls.
bool IsBuiltSelectionHandler(CommandHandlerFn handler) {
    // The two list macros expand to names that each end in a comma, so they run straight on into
    // the handlers written out by hand.
    static const CommandHandlerFn built[] = {
#define QORVANE_SPY_ROW(Name) Name,
        QORVANE_SELECTION_HANDLERS(QORVANE_SPY_ROW) QORVANE_TERRAIN_EDIT_HANDLERS(QORVANE_SPY_ROW)
#undef QORVANE_SPY_ROW
        SessionCommand_ReportReady, SessionCommand_LeaveGame, SessionCommand_ChangeGameFlags, SessionCommand_TogglePause,
        ProductionCommand_PlaceBuilding, TerrainEditor_ToggleMode, TerrainEditCommand_SaveLevel};
    return std::find(std::begin(built), std::end(built), handler) != std::end(built);
}
// The in-game rows of the built selection handlers and the ready report.
class BuiltHandlerSpies : public TableSpies<kInGame, kInGameCommandRows> {
public:
    // The base walks the whole in-game table; the predicate decides which rows are swapped.
    BuiltHandlerSpies() : TableSpies(InGameCommandTable, IsBuiltSelectionHandler) {}
};

// The frontend's built handlers: the scenario page's six commands, the
// faction setup's three, the frontend lockstep's three, the scenario
// session's three and the lobby's.
#define QORVANE_SCENARIO_COMMANDS(X)                                                                  \
    X(ScenarioSelectionCommand_ShowSaveList) X(ScenarioSelectionCommand_ShowLevelList)                \
    X(ScenarioSelectionCommand_ShowCampaignTab) X(ScenarioSelectionCommand_SelectSave)                \
    X(ScenarioSelectionCommand_SelectLevel) X(ScenarioSelectionCommand_SelectCampaign)                \
    X(FactionSetup_CycleColour) X(FactionSetup_ToggleActive) X(FactionSetup_ChooseFaction)            \
    X(LobbyCommand_ReachSyncPoint) X(LobbyCommand_AwaitPlayerData) X(LobbyCommand_ConfirmPlayerData)  \
    X(FrontendScenarioSession_LoadFieldGridOfLevel) X(FrontendScenarioSession_LoadOrRequestLevelAsset) \
    X(FrontendScenarioSession_LoadOrRequestCampaignBundle) X(LobbyCommand_ReportReadyToStart)          \
    X(LobbyCommand_StartSession) X(LobbyCommand_SetComputerLevel) X(LobbyCommand_DiscardBundle)       \
    X(LobbyCommand_ConfirmFieldGridReceived) X(LobbyCommand_TogglePlayerFlags)                        \
    X(LobbyCommand_ConfirmBundleReceived) X(LobbyCommand_SetReady) X(LobbyCommand_ConfirmLevelReceived) \
    X(FrontendCommand_RunRomAction) X(LobbyCommand_ReportPlayerInfo) X(LobbyChatCommand_BeginMessage)  \
    X(LobbyChatCommand_AppendText) X(LobbyChatCommand_PostMessage)
// The frontend's counterpart of IsBuiltSelectionHandler, with the same rule: a newly built handler
// has to join the list above to be spied on.
bool IsBuiltFrontendHandler(CommandHandlerFn handler) {
    static const CommandHandlerFn built[] = {
#define QORVANE_SPY_ROW(Name) Name,
        QORVANE_SCENARIO_COMMANDS(QORVANE_SPY_ROW)
#undef QORVANE_SPY_ROW
    };
    return std::find(std::begin(built), std::end(built), handler) != std::end(built);
}
class BuiltFrontendSpies : public TableSpies<kFrontend, kFrontendCommandRows> {
public:
    BuiltFrontendSpies() : TableSpies(FrontendCommandTable, IsBuiltFrontendHandler) {}
};

// Compares a command table and its argument kinds with the expected text rows. The kinds live in a
// separate, shorter table that is matched by code, so a row without arguments must be absent from
// it, and the final count catches kinds rows that belong to no command.
void CheckTable(const CommandTableRow* table, const RowText* text, int rows, const CommandArgumentKindRow* kinds,
                int kindRows) {
    int kindRowsSeen = 0;
    for (int i = 0; i < rows; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].code, text[i].code);
        // Fatal, because the handler may be called further down.
        ASSERT_NE(table[i].handler, nullptr);
        // Built handlers are known by their address; stand-ins by the call they record.
        const struct {
            CommandHandlerFn handler;
            const char* name;
        } built[] = {{DiplomacyCommand_AdvanceRelation, "DiplomacyCommand_AdvanceRelation"},
                     {DiplomacyCommand_BreakRelation, "DiplomacyCommand_BreakRelation"},
                     {TerrainEditCommand_StoreLight, "TerrainEditCommand_StoreLight"},
                     {TerrainEditCommand_TurnLight, "TerrainEditCommand_TurnLight"},
                     {TerrainEditCommand_SettleWater, "TerrainEditCommand_SettleWater"},
                     {SessionCommand_ReportReady, "SessionCommand_ReportReady"},
                     {SessionCommand_ReachSyncPoint, "SessionCommand_ReachSyncPoint"},
                     {SessionCommand_ChangeSpeed, "SessionCommand_ChangeSpeed"},
                     {SessionCommand_LeaveGame, "SessionCommand_LeaveGame"},
                     {SessionCommand_ChangeGameFlags, "SessionCommand_ChangeGameFlags"},
                     {SessionCommand_TogglePause, "SessionCommand_TogglePause"},
                     {ProductionCommand_PlaceBuilding, "ProductionCommand_PlaceBuilding"},
                     {TerrainEditor_ToggleMode, "TerrainEditor_ToggleMode"},
                     {TerrainEditCommand_SaveLevel, "TerrainEditCommand_SaveLevel"},
#define QORVANE_BUILT_ROW(Name) {Name, #Name},
                     QORVANE_SELECTION_HANDLERS(QORVANE_BUILT_ROW) QORVANE_TERRAIN_EDIT_HANDLERS(QORVANE_BUILT_ROW)
                     QORVANE_SCENARIO_COMMANDS(QORVANE_BUILT_ROW)
#undef QORVANE_BUILT_ROW
        };
        const char* builtName = nullptr;
        // The loop does not stop at a match, so the last entry with this address gives the name.
        for (const auto& b : built) builtName = table[i].handler == b.handler ? b.name : builtName;
        if (builtName != nullptr) {
            EXPECT_STREQ(builtName, text[i].handler);
        } else if (text[i].handler != nullptr) {
            table[i].handler(9, 1, 2, 3);
            std::vector<StandInCall> calls = StandInCalls_Take();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_STREQ(calls[0].handler, text[i].handler);
        }
        // Stays null if no kinds row has this code, which is the right result for a command
        // without checked arguments.
        const CommandArgumentKindRow* row = nullptr;
        for (int k = 0; k < kindRows; ++k) {
            if (kinds[k].code == static_cast<uint32_t>(text[i].code)) row = &kinds[k];
        }
        // N in the first place marks a row without argument kinds. Such a row must not appear in
        // the kinds table and does not add to the count.
        if (text[i].kinds[0] == N) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        ++kindRowsSeen;
        EXPECT_EQ(row->kinds[0], text[i].kinds[0]);
        EXPECT_EQ(row->kinds[1], text[i].kinds[1]);
        EXPECT_EQ(row->kinds[2], text[i].kinds[2]);
        // The fourth byte of a kinds row has no argument to describe and must be zero.
        EXPECT_EQ(row->kinds[3], 0);
    }
    // Both numbers agree only if each kinds row was found through a command. A row with an unknown
    // code, or a second row for the same code, makes kindRows larger than the count.
    EXPECT_EQ(kindRowsSeen, kindRows);
}

// A queue function's address as its row keeps it (never called through the
// handler's type).
template <typename F>
CommandHandlerFn QueueRow(F function) {
    // The step through void (*)() is the usual neutral function pointer type, which keeps
    // compilers from warning about a cast between unlike signatures. The result is good for
    // comparing addresses; calling through it would be undefined.
    return reinterpret_cast<CommandHandlerFn>(reinterpret_cast<void (*)()>(function));
}

TEST_F(CommandFixture, TablesMatchTheWireFormat) {
    CheckTable(FrontendCommandTable, kFrontend, kFrontendCommandRows, FrontendCommandArgumentKinds,
               kFrontendArgumentKindRows);
    CheckTable(InGameCommandTable, kInGame, kInGameCommandRows, InGameCommandArgumentKinds, kInGameArgumentKindRows);
    // These rows are compared by address directly, in addition to the row by row check above.
    EXPECT_EQ(FrontendCommandTable[0].handler, QueueRow(NetCommandQueue_PushFrontend));
    EXPECT_EQ(FrontendCommandTable[26].handler, FrontendSceneCommand_SkipAnimation);
    EXPECT_EQ(FrontendCommandTable[27].handler, FrontendRomActionTable_ExecuteRecord);
    EXPECT_EQ(InGameCommandTable[2].handler, QueueRow(NetCommandQueue_IsInGamePending));
    // The lookup goes from handler to code within one table. The same handler has no code in the
    // frontend table, and a base that belongs to neither table gives -1 as well.
    EXPECT_EQ(NetCommandTable_CodeForHandler(kNetInGameTableBase, SelectionCommand_AddUnits), 0xA60);
    EXPECT_EQ(NetCommandTable_CodeForHandler(kNetFrontendTableBase, SelectionCommand_AddUnits), -1);
    EXPECT_EQ(NetCommandTable_CodeForHandler(0x1234, SelectionCommand_AddUnits), -1);
}

TEST_F(CommandFixture, SelfCheckIsSilentAndReportsAPlantedDuplicate) {
    LogCapture log;
    // The check before main held nothing back: the start-up writes no line.
    NetCommandTables_WriteStartupLog();
    EXPECT_TRUE(log.Lines().empty());
    // The return value is the number of findings, so a clean table gives 0 and writes nothing.
    EXPECT_EQ(NetCommandTables_SelfCheck(), 0);
    EXPECT_TRUE(log.Lines().empty());
    // Row 39 (0x1570) given row 36's handler derives 0x12D0, and the fixed
    // pair for 0x1570 finds no handler.
    CommandHandlerFn saved = InGameCommandTable[39].handler;
    // The lookup now meets the handler at row 36 first, so row 39 gets that row's code back
    // instead of its own.
    InGameCommandTable[39].handler = InGameCommandTable[36].handler;
    EXPECT_EQ(NetCommandTables_SelfCheck(), 2);
    // Put back before the assertions below, since a fatal one would leave the changed table to the
    // tests that follow.
    InGameCommandTable[39].handler = saved;
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "network: command 0x1570 (base 0x0055F130) derives code 0x12D0 from its handler");
    // The failed lookup's -1 appears as 0xFFFFFFFF because codes are printed as unsigned
    // hexadecimal.
    EXPECT_EQ(lines[1], "network: in-game command 0x1570 derives code 0xFFFFFFFF from its handler");
    EXPECT_EQ(NetCommandTables_SelfCheck(), 0);
}

TEST_F(CommandFixture, ArgumentKindBoundaries) {
    FieldGridHeader grid{};
    // The width and height differ so that a check against the wrong dimension shows: kind 8 is
    // bounded by the height of 32, kind 9 by the width of 64.
    grid.width = 64;
    grid.height = 32;
    // The contents are not set because only the address matters here, as a row array that is not
    // null.
    int rows[4];
    // Each value is tried without and with a level grid. The two answers differ just for kinds 8
    // and 9, which refuse everything tried here while there is no grid.
    struct Case {
        uint32_t kind, value;
        bool noGrid, withGrid;
    };
    // Kind 4 takes 0 or 1 + 288 * i with i up to 1023, so 289 passes while 2 and 288 fail; kind 5
    // refuses 0. Kind 6 has steps of 512 up to i = 8191. Kind 7 compares as signed: 256 fails,
    // 0xFFFFFFFF passes as -1. Kinds 8 and 9 shift right by 12 and allow -1 up to the dimension
    // itself: -4096 gives -1 and passes, -4097 gives -2 and fails, (32 << 12) + 0xFFF gives 32 and
    // passes. Kind 10 takes 1 to 128.
    const Case cases[] = {
        {0, 0xFFFFFFFF, true, true},  {1, 7, true, true},       {1, 8, false, false},
        {2, 6, true, true},           {2, 7, false, false},     {3, 7, true, true},
        {3, 8, false, false},         {4, 0, true, true},       {4, 1, true, true},
        {4, 289, true, true},         {4, 1 + 288 * 1023, true, true}, {4, 1 + 288 * 1024, false, false},
        {4, 2, false, false},         {4, 288, false, false},   {5, 0, false, false},
        {5, 1 + 288 * 5, true, true}, {6, 0, true, true},       {6, 1 + 512 * 8191, true, true},
        {6, 1 + 512 * 8192, false, false}, {6, 513 + 1, false, false}, {7, 255, true, true},
        {7, 256, false, false},       {7, 0xFFFFFFFF, true, true}, {7, 0x80000000, true, true},
        {8, static_cast<uint32_t>(-4096), false, true}, {8, static_cast<uint32_t>(-4097), false, false},
        {8, (32u << 12) + 0xFFF, false, true}, {8, 33u << 12, false, false},
        {9, (64u << 12) + 0xFFF, false, true}, {9, 65u << 12, false, false}, {9, 0, false, true},
        {10, 0, false, false},        {10, 1, true, true},      {10, 128, true, true},
        {10, 129, false, false},      {14, 0xFFFFFFFF, true, true}, {255, 12345, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.value);
        UseLevelFieldGrid(nullptr);
        EXPECT_EQ(NetCommand_CheckArgument(c.kind, c.value), c.noGrid);
        UseLevelFieldGrid(&grid);
        EXPECT_EQ(NetCommand_CheckArgument(c.kind, c.value), c.withGrid);
    }
    // The three scenario lists: every value refused without a row array.
    ScenarioListRows* lists[3] = {&ScenarioLevelList, &ScenarioCampaignList, &ScenarioSaveList};
    // Kind 11 checks against the level list, 12 against the campaign list and 13 against the save
    // list, hence the index kind - 11.
    for (uint32_t kind = 11; kind <= 13; ++kind) {
        SCOPED_TRACE(kind);
        ScenarioListRows& list = *lists[kind - 11];
        // The count alone would admit row 0, so the refusal must come from the null row array.
        list = {nullptr, 4};
        EXPECT_FALSE(NetCommand_CheckArgument(kind, 0));
        // With four rows, 3 is the last valid index and 4 the first refused; with a count of 0
        // even index 0 is refused.
        list = {rows, 4};
        EXPECT_TRUE(NetCommand_CheckArgument(kind, 3));
        EXPECT_FALSE(NetCommand_CheckArgument(kind, 4));
        list = {rows, 0};
        EXPECT_FALSE(NetCommand_CheckArgument(kind, 0));
        // Emptied before the next kind, so that one list cannot stand in for another.
        list = {};
    }
}

// Builds a record as it travels: the code above the player's byte, then the arguments in reverse
// order. Record(0xA60, 1, 0, 289, 5) gives the words 0xA6001, 5, 289, 0.
CommandRecord Record(uint32_t code, uint32_t player, uint32_t a, uint32_t b, uint32_t c) {
    return {code << 8 | player, c, b, a};
}

TEST_F(CommandFixture, ExecuteEdgeCasesAndPeerRules) {
    // Both tables need spies, because the cases below mix in-game and frontend commands and expect
    // to see the built handlers as recorded calls.
    BuiltHandlerSpies spies;
    BuiltFrontendSpies frontendSpies;
    FieldGridHeader grid{};
    grid.width = 16;
    grid.height = 10;
    UseLevelFieldGrid(&grid);
    int rows[4];
    // Three rows make c = 2 the last valid level and c = 3 the first refused, which the level
    // cases use.
    ScenarioLevelList = {rows, 3};
    // A base selects the table and the limit bounds its codes, so GL - G is the first code past
    // the end of the in-game table.
    const uint32_t G = kNetInGameTableBase, GL = kNetInGameTableLimit;
    const uint32_t F = kNetFrontendTableBase, FL = kNetFrontendTableLimit;
    // The mode is the value of NetModeFlags: 0 is a local game and the other values used here are
    // network games. A null runs means that the record must be dropped without a call.
    struct Case {
        const char* what;
        uint32_t base, limit;
        CommandRecord record;
        uint32_t mode;
        const char* runs;  // null: dropped
    };
    // The first record's word is 5, which is code 0 from player 5. With a grid height of 10,
    // marking at (10 << 12) + 0xFFF still shifts down to 10 and passes, while 11 << 12 does not.
    // Pairs of cases change one thing at a time, such as the player or the mode, so a failing pair
    // points at the rule concerned.
    const Case cases[] = {
        {"code 0 is no command", G, GL, {0x000005, 1, 2, 3}, 0, nullptr},
        {"kind 4 fails on c", G, GL, Record(0xA60, 1, 0, 1 + 288, 1 + 288 * 1024), 0, nullptr},
        {"kind 4 passes", G, GL, Record(0xA60, 1, 0, 1 + 288, 1 + 288 * 1023), 0, "SelectionCommand_AddUnits"},
        {"delete with c 0", G, GL, Record(0x2DE0, 1, 0, 0, 0), 0, nullptr},
        {"select with c 0", G, GL, Record(0x9A0, 1, 0, 0, 0), 0, "SelectionCommand_SelectUnit"},
        {"upgrade b -1 on no model", G, GL, Record(0x1700, 1, 0, 0xFFFFFFFF, 0), 0, nullptr},
        {"upgrade b 256", G, GL, Record(0x1700, 1, 0, 256, 0), 0, nullptr},
        {"mark b -4097", G, GL, Record(0x1D80, 1, 0, static_cast<uint32_t>(-4097), 0), 0, nullptr},
        {"mark b -4096", G, GL, Record(0x1D80, 1, 0, static_cast<uint32_t>(-4096), 0), 0, "SelectionCommand_MarkCell"},
        {"mark at the height", G, GL, Record(0x1D80, 1, 0, (10u << 12) + 0xFFF, 0), 0, "SelectionCommand_MarkCell"},
        {"mark past the height", G, GL, Record(0x1D80, 1, 0, 11u << 12, 0), 0, nullptr},
        {"frontend push row", F, FL, Record(0x0 + 1, 0, 0, 0, 0), 0, nullptr},
        {"frontend pop row", F, FL, Record(0x60, 0, 0, 0, 0), 0, nullptr},
        {"in-game pending row", G, GL, Record(0xD0, 0, 0, 0, 0), 0, nullptr},
        {"no player block", G, GL, Record(0x9A0, 7, 0, 0, 2), 0, nullptr},
        {"frontend has no block check", F, FL, Record(0xD0, 7, 0, 0, 0), 0, "LobbyCommand_ReachSyncPoint"},
        {"at the limit", G, GL, Record(GL - G, 0, 0, 0, 0), 0, nullptr},
        {"unknown base", 0x100, 0x10000, Record(0x150, 0, 0, 0, 0), 0, nullptr},
        {"start from host", F, FL, Record(0x2C0, 0, 0, 0, 0), 3, "LobbyCommand_StartSession"},
        {"start from client", F, FL, Record(0x2C0, 1, 0, 0, 0), 3, nullptr},
        {"level from host", F, FL, Record(0x920, 0, 0, 0, 2), 3, "FrontendScenarioSession_LoadOrRequestLevelAsset"},
        {"level from client", F, FL, Record(0x920, 1, 0, 0, 2), 3, nullptr},
        {"level row past the list", F, FL, Record(0x920, 0, 0, 0, 3), 3, nullptr},
        {"ready from client", F, FL, Record(0x820, 1, 0, 0, 0), 3, "LobbyCommand_SetReady"},
        {"flags 0x1000 from host", G, GL, Record(0x310, 0, 0, 0x1000, 0), 1, "SessionCommand_ChangeGameFlags"},
        {"flags 0x1000 from client", G, GL, Record(0x310, 1, 0, 0x1000, 0), 1, nullptr},
        {"flags clear 0x800 from client", G, GL, Record(0x310, 1, 0, 0, 0x800), 1, "SessionCommand_ChangeGameFlags"},
        {"flags clear 0x800 from host", G, GL, Record(0x310, 0, 0, 0, 0x800), 1, "SessionCommand_ChangeGameFlags"},
        {"flags toggle from host", G, GL, Record(0x310, 0, 0x8000, 0, 0), 1, nullptr},
        {"end for all, network", G, GL, Record(0x150, 0, 0, 0, 2), 2, nullptr},
        {"end for all, local", G, GL, Record(0x150, 0, 0, 0, 2), 0, "SessionCommand_LeaveGame"},
        {"leave, network", G, GL, Record(0x150, 1, 0, 0, 0), 2, "SessionCommand_LeaveGame"},
        {"save level, own", G, GL, Record(0x31C0, 0, 0, 0, 0), 2, "TerrainEditCommand_SaveLevel"},
        {"save level, other", G, GL, Record(0x31C0, 1, 0, 0, 0), 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetModeFlags = c.mode;
        // Drops leftovers of the previous case, so that the count below belongs to this record
        // alone.
        StandInCalls_Clear();
        NetCommand_Execute(c.base, c.limit, &c.record);
        std::vector<StandInCall> calls = StandInCalls_Take();
        if (c.runs == nullptr) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_STREQ(calls[0].handler, c.runs);
        // The player is the low byte of the first word; the code above it has already served to
        // find the row.
        EXPECT_EQ(calls[0].player, c.record.word0 & 0xFF);
        EXPECT_EQ(calls[0].a, c.record.a);
        EXPECT_EQ(calls[0].b, c.record.b);
        EXPECT_EQ(calls[0].c, c.record.c);
    }
    // Saving in a replay is skipped even for the local player.
    RecorderMode = kRecorderReplaying;
    // NetModeFlags still holds 2 from the last case and the local player is 0, so this is the
    // command that ran as "save level, own". The replay mode is the one difference.
    CommandRecord save = Record(0x31C0, 0, 0, 0, 0);
    NetCommand_Execute(G, GL, &save);
    EXPECT_TRUE(Called().empty());
}

// The settle command runs for real: the dispatcher's pass-count check decides
// whether the water of the level's grid moves at all.
TEST_F(CommandFixture, SettleRunsForPassCountsOneTo128Only) {
    FieldGridHeader header{};
    header.width = 16;
    header.height = 10;
    // The returned grid is the one whose cells are read and written below, not the local header
    // passed in.
    FieldGridHeader* grid = UseLevelFieldGrid(&header);
    WorldContext* (*const installed)() = TerrainHook_RunningWorld;
    // Lets the terrain code work on the session's world while the handler runs; the previous hook
    // is put back at the end.
    TerrainHook_RunningWorld = Session_World;
    auto waters = [&] {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < 16 * 10; ++i) out.push_back(FieldGrid_Cells(grid)[i].water);
        return out;
    };
    // The refused counts lie just outside the range, plus -1 as an unsigned word; 1 and 128 are
    // its two ends.
    for (uint32_t b : {0u, 129u, 0xFFFFFFFFu, 1u, 128u}) {
        SCOPED_TRACE(b);
        // The field is refilled for each count, because an earlier settle has moved the water. One
        // cell at 800 among cells at -100 is far from level, so even a single pass changes
        // something.
        for (uint32_t i = 0; i < 16 * 10; ++i) FieldGrid_Cells(grid)[i].water = -100;
        FieldGrid_Cell(grid, 5, 7)->water = 800;
        const std::vector<int32_t> before = waters();
        const CommandRecord settle = Record(0x3200, 1, 0, b, 0);
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &settle);
        // Compares two truth values: the water moved, and the count was within 1 to 128.
        EXPECT_EQ(waters() != before, b >= 1 && b <= 128);
    }
    // The loop uses only non-fatal checks, so this line is reached; a fatal one there would leave
    // the hook changed.
    TerrainHook_RunningWorld = installed;
}

// Every peer rule from players 0 and 1: each of the frontend's host controls
// runs for player 0 only; ending the game for all is refused in a network
// game whoever asks; saving the level runs for the local player only, be it
// 0 or 1.
TEST_F(CommandFixture, EachPeerRuleFromPlayersZeroAndOne) {
    BuiltFrontendSpies spies;
    BuiltHandlerSpies inGameSpies;
    int rows[4];
    // The three lists have three rows, so the c = 2 sent below is a valid row in whichever list a
    // command checks. That leaves the peer rule to decide.
    ScenarioLevelList = ScenarioCampaignList = ScenarioSaveList = {rows, 3};
    NetModeFlags = 1;
    for (uint32_t code : {0x2C0u, 0x300u, 0x460u, 0x920u, 0xB70u, 0xE70u, 0xF50u, 0x10D0u, 0x11F0u, 0x12A0u, 0x12F0u}) {
        const char* handler = nullptr;
        // The expected name comes from the text table, so a code that is not in it fails the
        // assertion below instead of passing unseen.
        for (const RowText& row : kFrontend) {
            if (static_cast<uint32_t>(row.code) == code) handler = row.handler;
        }
        ASSERT_NE(handler, nullptr) << code;
        for (uint32_t player : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << code << " player " << player);
            const CommandRecord record = Record(code, player, 0, 0, 2);
            NetCommand_Execute(kNetFrontendTableBase, kNetFrontendTableLimit, &record);
            // The host's record must give exactly this one call, and the same record from player 1
            // none.
            EXPECT_EQ(Called(), player == 0 ? std::vector<std::string>{handler} : std::vector<std::string>{});
        }
    }
    for (uint32_t player : {0u, 1u}) {
        SCOPED_TRACE(player);
        // In the command that leaves the game, c = 2 asks to end it for everyone, which a network
        // game refuses to the host too.
        const CommandRecord endForAll = Record(0x150, player, 0, 0, 2);
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &endForAll);
        EXPECT_TRUE(Called().empty());
        // All four pairs of sender and local player are tried; the command runs in the two where
        // they are equal.
        for (uint32_t local : {0u, 1u}) {
            NetLocalPlayerId = local;
            const CommandRecord save = Record(0x31C0, player, 0, 0, 0);
            NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &save);
            EXPECT_EQ(Called().size(), player == local ? 1u : 0u) << "local player " << local;
        }
    }
}

TEST_F(CommandFixture, ExecuteLogsEachMessageOnceAsTheRulesSay) {
    LogCapture log;
    NetModeFlags = 2;
    CommandRecord r;
    // Three identical rounds of eleven records show that repeats stay silent: 33 records leave
    // nine lines. Codes 0x60 and 0xD0 share one message, and 0x4000 writes none.
    for (int i = 0; i < 3; ++i) {
        r = Record(0xA60, 1, 0, 1 + 288, 1 + 288 * 1024);
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &r);  // range, row 0xA60
        r = Record(0xB00, 1, 2, 0, 0);
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &r);  // range, row 0xB00
        r = Record(0x60, 1, 0, 0, 0);
        NetCommand_Execute(kNetFrontendTableBase, kNetFrontendTableLimit, &r);  // no handler
        r = Record(0xD0, 1, 0, 0, 0);
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &r);  // no handler (same flag)
        r = Record(0x150, 9, 0, 0, 0);
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &r);  // no block
        r = Record(0x2C0, 1, 0, 0, 0);
        NetCommand_Execute(kNetFrontendTableBase, kNetFrontendTableLimit, &r);  // host only, row 0x2C0
        r = Record(0x300, 1, 0, 0, 0);
        NetCommand_Execute(kNetFrontendTableBase, kNetFrontendTableLimit, &r);  // host only, row 0x300
        r = Record(0x310, 1, 1, 0, 0);
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &r);
        r = Record(0x150, 1, 0, 0, 2);
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &r);
        r = Record(0x31C0, 1, 0, 0, 0);
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &r);
        r = Record(0x4000, 1, 0, 0, 0);
        NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &r);  // past the limit: silent
    }
    EXPECT_TRUE(Called().empty());
    // The lines stand in the order of their first appearance. Payloads are printed as a, b, c in
    // hexadecimal: 1 + 288 is 0x121 and 1 + 288 * 1024 is 0x48001.
    const std::vector<std::string> expected = {
        "network: command 0xA60 (base 0x0055F130) payload 0x0 0x121 0x48001 out of range, dropped",
        "network: command 0xB00 (base 0x0055F130) payload 0x2 0x0 0x0 out of range, dropped",
        "network: command code 0x60 (base 0x00543F50) is no command handler, ignored",
        "network: command 0x150 names player 9 without a player block, dropped",
        "network: command 0x2C0 from player 1 is for the host only, dropped",
        "network: command 0x300 from player 1 is for the host only, dropped",
        "network: command 0x310 payload 0x1 0x0 0x0 from player 1 is no flag change a player may ask for, dropped",
        "network: command 0x150 from player 1 would end the game for everyone, refused in a network game",
        "network: command 0x31C0 from player 1 saves the level only on its sender's machine and never in a replay, "
        "skipped",
    };
    EXPECT_EQ(log.Lines(), expected);
}

TEST_F(CommandFixture, ExecuteHandsWordsThreeTwoOneAsABC) {
    BuiltHandlerSpies spies;
    CommandRecord r{0x9A0 << 8 | 1, 0x11, 0x22, 0x33};
    InGameCommandTable[13].handler(0, 0, 0, 0);  // the spy itself
    // Removes the call made directly above, so that the single call expected below comes from the
    // dispatcher.
    StandInCalls_Clear();
    // The three payload words differ, so a swapped pair would show: the word after the code is c,
    // then b, and the last is a.
    r = {0xD40 << 8 | 1, 0x11, 0x22, 0x33};
    NetCommand_Execute(kNetInGameTableBase, kNetInGameTableLimit, &r);
    std::vector<StandInCall> calls = StandInCalls_Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, 0x33u);
    EXPECT_EQ(calls[0].b, 0x22u);
    EXPECT_EQ(calls[0].c, 0x11u);
}

TEST_F(CommandFixture, Queues) {
    NetLocalPlayerId = 3;
    uint8_t packet[32];
    // The fill pattern makes visible which bytes a pop writes and which it leaves alone.
    memset(packet, 0xAB, sizeof packet);
    NetCommandQueue_PopInGame(packet);  // empty: only word 0 cleared
    uint32_t words[4];
    // A packet is 32 bytes: a 16-byte header, then the four command words.
    memcpy(words, packet + 16, 16);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0xABABABABu);
    // One more push than the queue holds. The arguments are i, 2i and 3i, so a word in the wrong
    // place cannot pass unnoticed.
    for (uint32_t i = 0; i < 17; ++i) NetCommandQueue_PushInGame(0x100 + i, i, 2 * i, 3 * i);
    EXPECT_EQ(NetCommandQueue_InGameCount(), 16);  // the 17th dropped
    for (uint32_t i = 0; i < 16; ++i) {
        NetCommandQueue_PopInGame(packet);
        memcpy(words, packet + 16, 16);
        // Entries come out in the order they went in. For i = 5 the words are 0x10503, 15, 10 and
        // 5: code 0x105 with player 3, then c, b and a.
        EXPECT_EQ(words[0], (0x100 + i) << 8 | 3);
        EXPECT_EQ(words[1], 3 * i);
        EXPECT_EQ(words[2], 2 * i);
        EXPECT_EQ(words[3], i);
    }
    EXPECT_EQ(NetCommandQueue_InGameCount(), 0);
    EXPECT_EQ(packet[0], 0xAB);  // the header is left alone
    // One entry goes into each queue, so the reset below can be seen to empty one and spare the
    // other.
    NetCommandQueue_PushFrontend(0x820, 1, 2, 3);
    NetCommandQueue_PushInGame(0x9A0, 1, 2, 3);
    NetCommandQueue_ResetInGame();
    EXPECT_EQ(NetCommandQueue_InGameCount(), 0);
    EXPECT_EQ(NetCommandQueue_FrontendCount(), 1);
    NetCommandQueue_PopFrontend(packet);
    memcpy(words, packet + 16, 16);
    EXPECT_EQ(words[0], 0x820u << 8 | 3);

    // IsInGamePending: the handler base names the code; any of a, b, c matches.
    NetCommandQueue_PushInGame(0xA60, 0, 0x121, 0);
    // The entry is already queued, yet a local game reports nothing as pending.
    EXPECT_FALSE(NetCommandQueue_IsInGamePending(0x121, 0x55FB90));  // local game
    NetModeFlags = 1;
    // 0x55FB90 less the in-game table's base 0x55F130 is 0xA60, the queued code. The next line's
    // 0x55FC30 gives 0xB00 and finds nothing, and 0x122 matches none of the arguments.
    EXPECT_TRUE(NetCommandQueue_IsInGamePending(0x121, 0x55FB90));
    EXPECT_FALSE(NetCommandQueue_IsInGamePending(0x121, 0x55FC30));
    EXPECT_FALSE(NetCommandQueue_IsInGamePending(0x122, 0x55FB90));
    // The player was written into the entry when it was pushed, as 3, so after this change it no
    // longer counts as the local player's.
    NetLocalPlayerId = 4;
    EXPECT_FALSE(NetCommandQueue_IsInGamePending(0x121, 0x55FB90));
}

// One sender with the handler it stands for; the name is used for messages and for the recording's
// file name.
struct SenderRow {
    void (*sender)(uint32_t, uint32_t, uint32_t);
    CommandHandlerFn handler;
    const char* name;
};

#define QORVANE_SENDER_ROW(Sender, Handler) {Sender, Handler, #Handler},
// Built from the header's own list of senders, so a pair added there is tested here without
// further work, apart from the count asserted below.
const SenderRow kSenders[] = {QORVANE_NET_SENDERS(QORVANE_SENDER_ROW)};

TEST_F(CommandFixture, SendersInEveryMode) {
    ASSERT_EQ(std::size(kSenders), 16u);
    // Player 5 has no selection block, which makes the owner check refuse some of the commands in
    // the local part.
    NetLocalPlayerId = 5;
    RecorderTempDir recordings;
    ASSERT_TRUE(recordings.Make("senders"));
    for (const SenderRow& row : kSenders) {
        SCOPED_TRACE(row.name);
        // The handler must be in the table, because its code is what gets queued and recorded.
        const int32_t code = NetCommandTable_CodeForHandler(kNetInGameTableBase, row.handler);
        ASSERT_NE(code, -1);
        // Network: queued, nothing runs.
        NetModeFlags = 1;
        row.sender(7, 8, 9);
        EXPECT_TRUE(Called().empty());
        uint8_t packet[32] = {};
        // The pop both fetches the queued command for checking and leaves the queue empty for the
        // next sender.
        NetCommandQueue_PopInGame(packet);
        uint32_t words[4];
        memcpy(words, packet + 16, 16);
        EXPECT_EQ(words[0], static_cast<uint32_t>(code) << 8 | 5);
        EXPECT_EQ(words[3], 7u);
        EXPECT_EQ(words[1], 9u);
        // Local: runs at once for the local player (built handlers record no
        // call); a command the owner check refuses is dropped before the
        // recorder sees it (player 5 has no block, so no faction).
        const bool recorded = !IsBuiltSelectionHandler(row.handler);
        // Asks the owner rule directly with the arguments the sender passes, so the expectation
        // follows the rule instead of a list of commands kept here.
        const bool refused = SelectionCommand_OwnerRule(static_cast<uint32_t>(code), 5, 7, 8, 9, 0, nullptr) != 0;
        NetModeFlags = 0;
        row.sender(7, 8, 9);
        std::vector<StandInCall> calls = StandInCalls_Take();
        ASSERT_EQ(calls.size(), recorded && !refused ? 1u : 0u);
        if (recorded) {
            EXPECT_STREQ(calls[0].handler, row.name);
            EXPECT_EQ(calls[0].player, 5u);
        }
        // Recording: one command event with the code, the local player and
        // the arguments, around the handler.
        const std::vector<RecordingEvent> events =
            Recorder_RecordAndRead(recordings.path() + "/" + row.name + ".oqr", [&] { row.sender(7, 8, 9); });
        // The sender ran a second time inside the recording, so these are the calls of that run
        // alone.
        calls = StandInCalls_Take();
        // A refused command leaves neither a call nor an event. The rest of the loop is skipped,
        // as there is no event to compare.
        if (refused) {
            EXPECT_TRUE(calls.empty());
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), recorded ? 1u : 0u);
        if (recorded) { EXPECT_STREQ(calls[0].handler, row.name); }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, kRecordingCommand);
        // The first word is the same as in the queue, but a recorded event keeps the arguments as
        // a, b, c where the queue has c, b, a.
        EXPECT_EQ(events[0].command[0], static_cast<uint32_t>(code) << 8 | 5);
        EXPECT_EQ(events[0].command[1], 7u);
        EXPECT_EQ(events[0].command[2], 8u);
        EXPECT_EQ(events[0].command[3], 9u);
        // Replay: live commands are dropped (leaving the game only runs when
        // the player leaves, c bit 1, which 9 does not set).
        RecorderMode = kRecorderReplaying;
        // The mode, the active flag and the armed state are set together to present a replay in
        // progress without a recording file.
        RecorderActiveFlag = 1;
        Recorder.armed = true;
        row.sender(7, 8, 9);
        // The recorder is switched off again before the checks, since the next sender starts with
        // the recorder idle.
        Recorder_Reset();
        EXPECT_TRUE(StandInCalls_Take().empty());
        // Shows that the command was dropped rather than put off into the queue.
        EXPECT_EQ(NetCommandQueue_InGameCount(), 0);
    }
}

// The session start's sync-point command: queued for the peers in a network
// game, run at once for the local player otherwise, inside the recorder's
// command hooks while it records (the wait at the start then ends).
TEST_F(CommandFixture, SyncPointSenderQueuesRunsAndRecords) {
    const int32_t code = NetCommandTable_CodeForHandler(kNetInGameTableBase, SessionCommand_ReachSyncPoint);
    ASSERT_EQ(code, 0x550);
    NetLocalPlayerId = 3;
    // In a network game the command is queued and the flag word stays as it is, because nothing
    // has run on this machine yet.
    NetModeFlags = 2;
    GameFlagWord = 0x11;
    NetCommand_IssueReachSyncPoint();
    EXPECT_TRUE(Called().empty());
    EXPECT_EQ(NetCommandQueue_InGameCount(), 1);
    EXPECT_EQ(GameFlagWord, 0x11u);
    NetModeFlags = 0;
    // One command event around the handler, which completes the local game's
    // wait.
    RecorderTempDir recordings;
    ASSERT_TRUE(recordings.Make("sync"));
    const std::vector<RecordingEvent> events =
        Recorder_RecordAndRead(recordings.path() + "/sync.oqr", [] { NetCommand_IssueReachSyncPoint(); });
    // The handler clears the flags itself, so the event must hold the word from before the call,
    // 0x11, while the global afterwards reads 0.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].command[0], 0x550u << 8 | 3);
    EXPECT_EQ(events[0].words[5], 0x11u);  // the flag word before the command
    EXPECT_EQ(GameFlagWord, 0u);
    // The same once more without a recording, to show that the command works the same with no
    // recorder around it.
    GameFlagWord = 0x11;
    NetCommand_IssueReachSyncPoint();
    // The built handler records no call, so the cleared flag word is the evidence that it ran.
    EXPECT_TRUE(StandInCalls_Take().empty());
    EXPECT_EQ(GameFlagWord, 0u);
}

// Belongs to neither table, so a lookup of its code fails. It records its own call, which shows
// whether it was run.
void UnlistedHandler(uint32_t, uint32_t, uint32_t, uint32_t) { StandInCall_Record("unlisted", 0, 0, 0, 0); }

TEST_F(CommandFixture, ASenderWhoseHandlerLeftTheTableDropsAndLogsOnce) {
    LogCapture log;
    // Another instance of the template, bound to a handler with no row.
    constexpr CommandHandlerFn kUnlisted = UnlistedHandler;
    NetModeFlags = 2;
    // Sent twice in a network game: without a code there is nothing to queue, so both are dropped,
    // and the log line appears for the first alone.
    NetCommand_IssueInGame<kUnlisted>(1, 2, 3);
    NetCommand_IssueInGame<kUnlisted>(1, 2, 3);
    EXPECT_EQ(NetCommandQueue_InGameCount(), 0);
    EXPECT_EQ(log.CountStartingWith("network: handler "), 1u);
    // Recording in a local game: logged already, the command still runs.
    // The recording ends early at it.
    NetModeFlags = 0;
    RecorderTempDir recordings;
    ASSERT_TRUE(recordings.Make("unlisted"));
    const std::vector<RecordingEvent> events = Recorder_RecordAndRead(
        recordings.path() + "/unlisted.oqr", [&] { NetCommand_IssueInGame<kUnlisted>(1, 2, 3); });
    // The recording stops before this command, as it has no code to store, but the local game
    // still runs the handler, as the next check shows.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(Called(), (std::vector<std::string>{"unlisted"}));
    EXPECT_EQ(log.CountStartingWith("recorder: stopped at event 0: a command without a command table entry (code "
                                    "0xFFFFFFFF) cannot be recorded"),
              1u);
    EXPECT_EQ(log.CountStartingWith("recorder: recording ended early: "), 1u);
    // IssueByHandler: network drop logged once per run; listed handlers queue.
    NetModeFlags = 1;
    // This path keeps a message flag apart from the template's: the count of lines goes from 1 to
    // 2, not to 3 after two calls.
    NetCommand_IssueByHandler(kUnlisted, 1, 2, 3);
    NetCommand_IssueByHandler(kUnlisted, 1, 2, 3);
    EXPECT_EQ(log.CountStartingWith("network: handler "), 2u);
    // A handler with a table row takes the normal way, into the queue in a network game and
    // straight to execution in a local one.
    NetCommand_IssueByHandler(SessionCommand_TogglePause, 1, 2, 3);
    EXPECT_EQ(NetCommandQueue_InGameCount(), 1);
    NetModeFlags = 0;
    const uint32_t flags = GameFlagWord;
    NetCommand_IssueByHandler(SessionCommand_TogglePause, 1, 2, 3);
    // The pause is bit 0 of the flag word, and the other bits must not change.
    EXPECT_EQ(GameFlagWord, flags ^ 1u) << "the pause runs at once";
    // The fixture's SetUp does not assign this global, so the test puts the old value back itself.
    GameFlagWord = flags;
}

// The ready report: a client's own report disables the continue widget; the
// host marks the sender's row and enables it once every other row is ready
// (or it plays alone); a sender without a row (-1) only runs the check; a
// local game does nothing.
TEST_F(CommandFixture, ReadyReportOnClientAndHost) {
    // The running in-game page (a relocated copy of its template), whose
    // continue button (node 1700) records what reaches it for widget 4123:
    // 1 enabled, 0 disabled.
    static std::vector<int64_t> seen;
    // The node class starts from the default routines and replaces three. Its two by-id routines
    // capture nothing and so write to the static list, noting calls for widget 4123 alone.
    static UiNodeClass recorder = [] {
        UiNodeRoutines r = UiNodeRoutines_Defaults();
        r.draw = UiNode_DrawChildren;
        r.disableById = [](uint32_t id, UiNode*) {
            if (id == 4123) seen.push_back(0);
        };
        r.enableById = [](uint32_t id, UiNode*) {
            if (id == 4123) seen.push_back(1);
        };
        return UiNodeClass_Make(r);
    }();
    // Static and aligned to 8 because nodes are laid over these raw bytes. The template is copied
    // in anew on each run, which also undoes the class change below.
    alignas(8) static uint8_t page[kInGameTemplateBytes];
    InGameRoot_RelocatedCopy(page);
    uint8_t* const savedRoot = InGamePageRoot;
    InGamePageRoot = page;
    // Done after the copy, which would overwrite it. From here, enabling or disabling a widget
    // through this node reaches the recording class.
    reinterpret_cast<UiNode*>(page + 1700)->classTable = Ptr32_FromPointer(&recorder);
    // Hands over the list and leaves it empty, so each check sees only what happened since the
    // last one.
    auto widgetCalls = [] {
        std::vector<int64_t> states;
        states.swap(seen);
        return states;
    };
    SessionCommand_ReportReady(0, 0, 0, 0);  // local game
    EXPECT_TRUE(widgetCalls().empty());
    NetModeFlags = 1;
    NetLocalPlayerId = 3;
    // A report from player 4 reaches a client that is player 3, so its own button is left alone.
    SessionCommand_ReportReady(4, 0, 0, 0);
    EXPECT_TRUE(widgetCalls().empty());
    SessionCommand_ReportReady(3, 0, 0, 0);
    EXPECT_EQ(widgetCalls(), std::vector<int64_t>{0});
    NetModeFlags = 2;
    const uint32_t savedCount = NetSessionPlayerCount;
    NetSessionPlayerCount = 3;
    for (uint32_t i = 0; i < 3; ++i) {
        // The rows get the ids 10, 11 and 12. Row 0 never reports in this test, yet the button is
        // enabled once rows 1 and 2 have, so row 0 is the one the check passes over.
        LobbyPlayers[i].playerId = 10 + i;
        LobbyPlayers[i].syncArrivals = 0;
    }
    // Marks row 1 but leaves row 2 open, so no call follows, and the check without a sender that
    // comes next changes nothing either.
    SessionCommand_ReportReady(11, 0, 0, 0);
    EXPECT_EQ(LobbyPlayers[1].syncArrivals, 1u);
    EXPECT_TRUE(widgetCalls().empty());
    SessionCommand_ReportReady(0xFFFFFFFF, 0, 0, 0);
    EXPECT_TRUE(widgetCalls().empty());
    // The last open row reports, and the button is enabled in the same call.
    SessionCommand_ReportReady(12, 0, 0, 0);
    EXPECT_EQ(widgetCalls(), std::vector<int64_t>{1});
    // The check keeps no memory of having enabled the button: asked again, it enables it again.
    SessionCommand_ReportReady(0xFFFFFFFF, 0, 0, 0);
    EXPECT_EQ(widgetCalls(), std::vector<int64_t>{1});
    EXPECT_EQ(LobbyPlayers[0].syncArrivals, 0u);
    NetSessionPlayerCount = 1;
    // The arrivals are cleared so that the answer below rests on the player count of 1 and not on
    // marks from before.
    LobbyPlayers[1].syncArrivals = LobbyPlayers[2].syncArrivals = 0;
    SessionCommand_ReportReady(0xFFFFFFFF, 0, 0, 0);
    EXPECT_EQ(widgetCalls(), std::vector<int64_t>{1});
    // The count, the rows and the page root are globals that SetUp does not assign, so they are
    // put back here.
    NetSessionPlayerCount = savedCount;
    LobbyPlayers[0].syncArrivals = LobbyPlayers[1].syncArrivals = LobbyPlayers[2].syncArrivals = 0;
    InGamePageRoot = savedRoot;
}

// Random records through the dispatcher: every handler that runs belongs to
// the record's row and got arguments that meet the row's kinds and the peer
// rules. Bounded; run by hand (--gtest_also_run_disabled_tests), not in CI.
// QORVANE_FUZZ_SEED and QORVANE_FUZZ_RECORDS change the seed and the count.
TEST_F(CommandFixture, DISABLED_RandomRecordsOnlyRunWhatTheirRowsAllow) {
    const char* seedText = getenv("QORVANE_FUZZ_SEED");
    const char* countText = getenv("QORVANE_FUZZ_RECORDS");
    // A fixed default seed makes the run repeatable. Base 0 lets the variable hold decimal or 0x
    // hexadecimal text.
    std::mt19937 rng(seedText != nullptr ? static_cast<uint32_t>(strtoul(seedText, nullptr, 0)) : 18u);
    const long count = countText != nullptr ? strtol(countText, nullptr, 0) : 2000000;
    FieldGridHeader grid{};
    grid.width = 40;
    grid.height = 24;
    int rows[4];
    // Values on both sides of the limits, for random words would seldom hit them. With this grid,
    // 24 << 12 and 25 << 12 straddle the height and 40 << 12 and 41 << 12 the width.
    const uint32_t values[] = {0, 1, 2, 6, 7, 8, 127, 128, 129, 255, 256, 289, 1 + 288 * 1023, 1 + 288 * 1024,
                               513, 1 + 512 * 8191, 1 + 512 * 8192, 0x800, 0x1000, 0xFFFFF000, 0xFFFFEFFF,
                               24u << 12, 25u << 12, 40u << 12, 41u << 12, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // About one word in three is fully random and the others come from the list above.
    auto value = [&] { return static_cast<uint32_t>(rng() % 3 == 0 ? rng() : values[rng() % std::size(values)]); };
    for (long n = 0; n < count; ++n) {
        // The state the checks depend on is drawn anew for each record: network mode, local
        // player, replay, grid and lists, including null row arrays and counts of 0.
        NetModeFlags = rng() % 4;
        NetLocalPlayerId = rng() % 3;
        RecorderMode = rng() % 8 == 0 ? kRecorderReplaying : kRecorderOff;
        UseLevelFieldGrid(rng() % 4 == 0 ? nullptr : &grid);
        ScenarioLevelList = {rng() % 3 == 0 ? nullptr : rows, static_cast<uint32_t>(rng() % 5)};
        ScenarioCampaignList = {rng() % 3 == 0 ? nullptr : rows, static_cast<uint32_t>(rng() % 5)};
        ScenarioSaveList = {rng() % 3 == 0 ? nullptr : rows, static_cast<uint32_t>(rng() % 5)};
        const bool inGame = rng() % 2 == 0;
        const RowText* text = inGame ? kInGame : kFrontend;
        const int rowCount = inGame ? kInGameCommandRows : kFrontendCommandRows;
        // Seven codes in eight come from the table, so that most records get past the lookup to
        // the argument and peer checks; the rest try arbitrary codes below 0x4000.
        uint32_t code = rng() % 8 == 0 ? rng() % 0x4000 : static_cast<uint32_t>(text[rng() % rowCount].code);
        // Mostly players 0 to 2, where 2 has no block; one in four is any byte value.
        uint32_t player = rng() % 4 == 0 ? rng() % 256 : rng() % 3;
        // Braces fix the order of the three calls from left to right, so the same seed builds the
        // same records with any compiler.
        const CommandRecord record{code << 8 | player, value(), value(), value()};
        const uint32_t base = inGame ? kNetInGameTableBase : kNetFrontendTableBase;
        NetCommand_Execute(base, inGame ? kNetInGameTableLimit : kNetFrontendTableLimit, &record);
        // An empty text means that the calls made, if there were some, agree with the record's
        // row. The first violation stops the run and prints the code in hexadecimal and the player
        // in decimal.
        ASSERT_EQ(CommandRecord_RunViolation(inGame, record, StandInCalls_Take()), "")
            << "code 0x" << std::hex << code << " player " << std::dec << player;
    }
}

}  // namespace
