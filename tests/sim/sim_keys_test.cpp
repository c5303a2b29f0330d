// The in-game keys: both matching rules, the tables' fills from the key
// bindings (user key 0, ranges, overflow), and the dispatchers in a running
// headless session, reached through the hook words the session stored (the
// game view's key hook and the page's key fallback). In a network game every
// order must arrive in the in-game command queue as its record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "core/settings.h"
#include "core/standin_calls.h"
#include "frontend/frontend.h"
#include "frontend/scene_view.h"
#include "ingame/ingame_options.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "ingame/ingame_windows_dispatch.h"
#include "ingame/keys.h"
#include "ingame/panel_graphics.h"
#include "ingame/save_page.h"
#include "ingame/chat.h"
#include "ingame/terrain_editor.h"
#include "ingame/window_layouts.h"
#include "platform/input.h"
#include "net/commands.h"
#include "render/camera.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "terrain/field_grid.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/save_list_files.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_page_hooks.h"
#include "tests/sim/sim_scenario.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/input.h"
#include "ui/neighbours.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/scroll_list.h"
#include "ui/key_bindings.h"
#include "ui/key_bindings_panel.h"
#include "ui/list_box.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kShift = 0x03, kCtrl = 0x0C, kAlt = 0x30;
constexpr uint32_t L(char c) { return 0x30000u + static_cast<uint8_t>(c); }
constexpr uint32_t F(uint32_t n) { return 0x20000u + n; }
constexpr uint32_t kEsc = 0x10000, kEnter = 0x10001, kTab = 0x10002, kBackspace = 0x10003, kSpace = 0x20;
constexpr uint32_t kNone = 0;  // no action: no row matches

void RefillBoth() {
    InGameKeys_RegisterBindings();
    InGameUiKeys_RegisterBindings();
}

class KeyTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeyBindings_ResetAll();
        RefillBoth();
    }
    void TearDown() override {
        KeyBindings_ResetAll();
        RefillBoth();
        FrontendKeys_RegisterBindings();
    }
};

uint32_t ActionOf(bool unitOrders, uint32_t modifiers, uint32_t key) {
    const KeyCommandRow* row = unitOrders ? KeyCommandTable_Find(InGameUiKeyTable, modifiers, key, false)
                                          : KeyCommandTable_Find(InGameKeyTable, modifiers, key, true);
    return row != nullptr ? row->action : kNone;
}

TEST_F(KeyTableTest, DefaultKeysGiveTheirActionsByEachTablesRule) {
    struct Case {
        bool unitOrders;
        uint32_t modifiers, key, action;
    };
    const Case cases[] = {
        // In-game table: an extra Shift is ignored, Ctrl and Alt must match.
        {false, 0, L('g'), 10},
        {false, kShift, L('g'), 10},
        {false, 0x01, L('g'), 10},  // one Shift key of the pair
        {false, kAlt, L('g'), 9},
        {false, kAlt | kShift, L('g'), 9},
        {false, kCtrl, L('g'), kNone},
        {false, kCtrl | kAlt, L('g'), kNone},
        {false, 0, L('p'), 8},
        {false, kAlt, L('p'), 12},
        {false, kAlt, L('q'), 1},
        {false, kAlt, F(4), 7},
        {false, 0, F(4), kNone},
        {false, 0, kEsc, 4},
        {false, kShift, kEsc, 4},
        {false, 0, kEnter, 2},
        {false, 0, kTab, 11},
        {false, 0, F(1), 5},
        {false, 0, F(2), 6},
        {false, 0, L('c'), 3},
        {false, kCtrl | kAlt, L('x'), 13},
        {false, kCtrl | kAlt | kShift, L('x'), 13},
        {false, kAlt, L('x'), kNone},
        {false, kCtrl | kAlt, L('e'), 14},
        {false, kCtrl | kAlt, L('z'), 15},
        {false, 0, L('z'), 16},  // appended from the bindings only
        {false, 0x40000 | kShift, L('g'), 10},  // lock bits are no modifiers
        // Unit-orders table: Shift must match exactly, mask 0 wants nothing.
        {true, 0, L('s'), 10},
        {true, kShift, L('s'), 11},
        {true, kAlt, L('s'), 12},
        {true, kShift | kAlt, L('s'), 10},
        {true, kCtrl, L('s'), kNone},
        {true, 0x40000, L('s'), 10},
        {true, 0, L('1'), 1},
        {true, 0, L('8'), 1},
        {true, 0, L('9'), kNone},
        {true, kShift, L('3'), 2},
        {true, kCtrl, L('5'), 3},
        {true, kAlt, L('5'), 3},
        {true, kCtrl | kShift, L('5'), 4},
        {true, kAlt | kShift, L('5'), 4},
        {true, kCtrl | kAlt, L('5'), kNone},
        {true, 0, kSpace, 5},
        {true, kShift, kSpace, kNone},
        {true, kAlt, kSpace, 7},
        {true, 0, kBackspace, 6},
        {true, 0, 0x10015, 8},
        {true, 0, L('b'), 9},
        {true, 0, L('f'), 13},
        {true, 0, L('a'), 14},
        {true, kAlt, L('d'), 15},
        {true, kAlt, L('c'), 16},
        {true, 0, L('o'), 17},
        {true, kCtrl | kAlt, L('v'), 18},
        {true, kCtrl, L('i'), 19},
        {true, 0, L('i'), kNone},
        {true, kCtrl | kShift, L('i'), kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ActionOf(c.unitOrders, c.modifiers, c.key), c.action)
            << (c.unitOrders ? "unit orders " : "in-game ") << std::hex << c.modifiers << " " << c.key;
    }
}

TEST_F(KeyTableTest, DefaultTablesHoldTheirRowsThenFreeRowsAndTheEndRow) {
    // In-game: 15 defaults, objective_toggle (Z) appended, free rows, end row.
    EXPECT_EQ(InGameKeyTable[0].key, L('q'));
    EXPECT_EQ(InGameKeyTable[14].key, L('z'));
    EXPECT_EQ(InGameKeyTable[14].modifiers, kCtrl | kAlt);
    EXPECT_EQ(InGameKeyTable[15].key, L('z'));
    EXPECT_EQ(InGameKeyTable[15].modifiers, 0u);
    EXPECT_EQ(InGameKeyTable[15].action, 16u);
    for (uint32_t i = 16; i < kInGameKeyCapacity; ++i) ASSERT_EQ(InGameKeyTable[i].key, kKeyCommandUnbound) << i;
    EXPECT_EQ(InGameKeyTable[kInGameKeyCapacity].key, 0u);
    // Unit orders: the 64 defaults (every group-1 binding is among them).
    EXPECT_EQ(InGameUiKeyTable[0].key, L('1'));
    EXPECT_EQ(InGameUiKeyTable[47].key, L('8'));
    EXPECT_EQ(InGameUiKeyTable[47].modifiers, kAlt | kShift);
    EXPECT_EQ(InGameUiKeyTable[63].key, L('i'));
    for (uint32_t i = 64; i < kInGameUiKeyCapacity; ++i) ASSERT_EQ(InGameUiKeyTable[i].key, kKeyCommandUnbound) << i;
    EXPECT_EQ(InGameUiKeyTable[kInGameUiKeyCapacity].key, 0u);
}

TEST_F(KeyTableTest, FillTranslatesUserKeysRangesAndCountsWhatDoesNotFit) {
    // pause on F9; group_select with a second key Alt+1..8; stop
    // without its second key; the fixed game menu cannot be changed.
    EXPECT_EQ(KeyBindings_SetKey(5, {F(9), 0}), kKeyBindingAccepted);
    const KeyBindingKey groupKeys[2] = {{L('1'), 0}, {L('1'), kAlt}};
    ASSERT_TRUE(KeyBindings_SetRowKeys(17, groupKeys, 2));
    const KeyBindingKey stopKeys[1] = {{L('s'), 0}};
    ASSERT_TRUE(KeyBindings_SetRowKeys(21, stopKeys, 1));
    EXPECT_EQ(KeyBindings_SetKey(0, {F(12), 0}), kKeyBindingUnchangeable);
    EXPECT_EQ(InGameKeys_RegisterBindings(), 0u);
    EXPECT_EQ(InGameUiKeys_RegisterBindings(), 0u);
    EXPECT_EQ(ActionOf(false, 0, F(9)), 8u);
    EXPECT_EQ(ActionOf(false, 0, L('p')), kNone);
    EXPECT_EQ(ActionOf(false, 0, kEsc), 4u);
    EXPECT_EQ(ActionOf(false, 0, F(12)), kNone);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(InGameUiKeyTable[i].key, L('1') + i) << "default rows keep their place";
        EXPECT_EQ(InGameUiKeyTable[64 + i].key, L('1') + i) << "the second key appended, one row per code";
        EXPECT_EQ(InGameUiKeyTable[64 + i].modifiers, kAlt);
        EXPECT_EQ(InGameUiKeyTable[64 + i].action, 1u);
    }
    EXPECT_EQ(InGameUiKeyTable[72].key, kKeyCommandUnbound);
    EXPECT_EQ(ActionOf(true, 0, L('s')), 10u);
    EXPECT_EQ(ActionOf(true, kShift | kAlt, L('s')), kNone) << "a missing second key turns its row off";

    // A cleared row turns its default row off.
    EXPECT_TRUE(KeyBindings_ClearRow(5));
    EXPECT_EQ(InGameKeys_RegisterBindings(), 0u);
    EXPECT_EQ(InGameKeyTable[7].action, 8u);
    EXPECT_EQ(InGameKeyTable[7].key, kKeyCommandUnbound);

    // Overflow, through the shared routine on smaller capacities: the
    // in-game defaults and objective_toggle's Z on 12 rows leave 4 out; the
    // unit orders with group_select's eight further rows on 70 rows, 2.
    KeyBindings_ResetAll();
    static KeyCommandRow inGameDefaults[kInGameKeyDefaultRows], uiDefaults[kInGameUiKeyDefaultRows];
    static KeyCommandRow small[72];
    RefillBoth();
    std::memcpy(inGameDefaults, InGameKeyTable, sizeof inGameDefaults);
    std::memcpy(uiDefaults, InGameUiKeyTable, sizeof uiDefaults);
    EXPECT_EQ(KeyCommandTable_Fill(0, inGameDefaults, kInGameKeyDefaultRows, small, 12), 4u);
    EXPECT_EQ(small[11].key, inGameDefaults[11].key);
    EXPECT_EQ(small[12].key, 0u);
    ASSERT_TRUE(KeyBindings_SetRowKeys(17, groupKeys, 2));
    EXPECT_EQ(KeyCommandTable_Fill(1, uiDefaults, kInGameUiKeyDefaultRows, small, 70), 2u);
    EXPECT_EQ(small[69].key, L('6'));
    EXPECT_EQ(small[69].modifiers, kAlt);
    EXPECT_EQ(small[70].key, 0u);
    // The refill of all tables logs the sum once.
    KeyCommandTableFills[0] = [] { return KeyCommandTable_Fill(0, inGameDefaults, kInGameKeyDefaultRows, small, 12); };
    KeyCommandTableFills[1] = [] { return KeyCommandTable_Fill(1, uiDefaults, kInGameUiKeyDefaultRows, small, 70); };
    KeyCommandTableFills[2] = FrontendKeys_RegisterBindings;
    {
        LogCapture log;
        KeyBindings_RefillCommandTables();
        EXPECT_TRUE(log.Has("key bindings: 6 key command records did not fit into the tables"));
        EXPECT_EQ(log.CountStartingWith("key bindings:"), 1u);
    }
    KeyCommandTableFills[0] = InGameKeys_RegisterBindings;
    KeyCommandTableFills[1] = InGameUiKeys_RegisterBindings;
    KeyBindings_ResetAll();
    {
        LogCapture log;
        KeyBindings_RefillCommandTables();
        EXPECT_EQ(log.CountStartingWith("key bindings:"), 0u);
    }
    for (auto& fill : KeyCommandTableFills) fill = nullptr;
}

// The capacities fit every binding: every changeable row at five keys fills
// the three tables to their last row, with nothing left over.
TEST_F(KeyTableTest, EveryChangeableRowAtFiveKeysFillsTheThreeTablesExactly) {
    const KeyBindingKey singles[5] = {{F(1), 0}, {F(2), 0}, {F(3), 0}, {F(5), kShift}, {F(5), 0}};
    const KeyBindingKey groups[5] = {{L('1'), 0}, {L('1'), kShift}, {L('1'), kCtrl}, {L('1'), kAlt},
                                     {L('1'), kCtrl | kAlt}};
    for (uint32_t r = 0; r < KeyBindings_RowCount(); ++r) {
        const KeyBindingRow& row = KeyBindings_Row(r);
        if ((row.flags & kKeyBindingFixed) != 0) continue;
        const uint32_t n = row.reserved.code != 0 ? 4 : 5;
        ASSERT_TRUE(KeyBindings_SetRowKeys(r, row.count > 1 ? groups : singles, n)) << r;
    }
    EXPECT_EQ(InGameKeys_RegisterBindings(), 0u);
    EXPECT_EQ(InGameUiKeys_RegisterBindings(), 0u);
    EXPECT_EQ(FrontendKeys_RegisterBindings(), 0u);
    const struct {
        const KeyCommandRow* table;
        uint32_t capacity;
        KeyCommandRow last;
    } tables[] = {{InGameKeyTable, kInGameKeyCapacity, {F(5), 0, 16}},       // objective_toggle's fifth key
                  {InGameUiKeyTable, kInGameUiKeyCapacity, {F(5), 0, 16}},   // camera_free's
                  {FrontendKeyTable, 6, {F(4), kAlt, 1}}};                   // menu_leave's reserved key
    for (const auto& t : tables) {
        for (uint32_t i = 0; i < t.capacity; ++i) EXPECT_NE(t.table[i].key, kKeyCommandUnbound) << i;
        EXPECT_EQ(t.table[t.capacity - 1].key, t.last.key);
        EXPECT_EQ(t.table[t.capacity - 1].modifiers, t.last.modifiers);
        EXPECT_EQ(t.table[t.capacity - 1].action, t.last.action);
        EXPECT_EQ(t.table[t.capacity].key, 0u);
    }
}

TEST_F(KeyTableTest, TheInfoLineStepsThrough274To279) {
    static UiNode nodes[2];
    UiNode& label = nodes[0];
    uint32_t& value = *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&label) + 84);
    label.parent = label.nextSibling = label.firstChild = kUiNone;
    const uint32_t cases[][2] = {{274, 275}, {278, 279}, {279, 274}, {0, 274}, {280, 274}, {0xFFFFFFFFu, 274}};
    for (const auto& c : cases) {
        value = c[0];
        InfoLine_Step(&label);
        EXPECT_EQ(value, c[1]) << c[0];
    }
}

// --- in a running session ---

class SimKeysTest : public SimSessionTest {
protected:
    SimKeysTest() : SimSessionTest("simkeys") {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SimSessionTest::SetUp());
        KeyBindings_ResetAll();
        RefillBoth();
        ASSERT_TRUE(SimDirectory_Write(root_.path(), 6));
    }
    void TearDown() override {
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        NetCommandQueue_ResetInGame();
        KeyBindings_ResetAll();
        RefillBoth();
        StandInServiceCalls_Take();
        SimSessionTest::TearDown();
    }
    // Runs `body` in a started session (local faction 1, player 0) before
    // its first step; the session then steps once and ends. With `openPage`
    // the in-game page is opened (relocated, on the page chain) as the
    // program opens it.
    static void InSession(const std::function<void()>& body, bool openPage = false) {
        ASSERT_NO_FATAL_FAILURE(Sim_RunFirstStep(
            [openPage] {
                SessionHooks.InGameUi_DispatchKey = reinterpret_cast<GameViewHookFn>(&InGameUi_DispatchKey);
                SessionHooks.InGame_DispatchKey = reinterpret_cast<GameViewHookFn>(&InGame_DispatchKey);
                SessionHooks.KeyBindingsOverlay_CloseIfOpen = KeyBindingsOverlay_CloseIfOpen;
                if (openPage) SimPage_InstallHooks();
            },
            body));
        EXPECT_FALSE(KeyBindingsOverlay_IsOpen()) << "the session end closes the overlay";
    }
};

UiNode* View() { return reinterpret_cast<UiNode*>(InGamePageRoot + kInGameGameView); }
UiNode* Root() { return reinterpret_cast<UiNode*>(InGamePageRoot); }
uint32_t& RootWord(uint32_t offset) { return *reinterpret_cast<uint32_t*>(InGamePageRoot + offset); }

// A key through the game view's hook word, as the view's Key slot calls it.
uint8_t ViewKey(uint32_t modifiers, uint32_t key) {
    const uint32_t hook = SceneView_Of(View())->hookKey;
    if (hook == 0) return 0xFF;
    return reinterpret_cast<ViewKeyHookFn>(static_cast<uintptr_t>(hook))(modifiers, key, View(), 0);
}
// A key through the page's key fallback, as the key dispatch calls it.
void PageKey(uint32_t modifiers, uint32_t key) {
    ASSERT_NE(InGamePageHandlers.keyFallback, 0u);
    reinterpret_cast<UiKeyFallbackFn>(static_cast<uintptr_t>(InGamePageHandlers.keyFallback))(modifiers, key, Root());
}

std::vector<CommandRecord> TakeQueue() {
    std::vector<CommandRecord> records;
    Sim_SendInGameQueue([&](const CommandRecord& record) { records.push_back(record); });
    return records;
}

// The first army of the pool of that faction.
Army* FirstArmyOf(uint32_t faction) {
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        if (ArmyPool[slot].node != 0 && ArmyPool[slot].faction == faction) return &ArmyPool[slot];
    }
    return nullptr;
}

struct QueuedCase {
    bool view;  // the game view's hook, else the page's fallback
    uint32_t modifiers, key;
    uint32_t netMode;  // 1 client, 2 host
    bool queued;
    uint32_t code, a, b, c;
};

TEST_F(SimKeysTest, NetworkKeysQueueTheirCommandRecords) {
    InSession([] {
        NetLocalPlayerId = 0;
        const QueuedCase cases[] = {
            {false, 0, L('g'), 2, true, 0x3F0, 0, 0, 1},
            {false, kShift, L('g'), 2, true, 0x3F0, 0, 0, 1},
            {false, kAlt, L('g'), 2, true, 0x3F0, 0, 0, 0xFFFFFFFFu},
            {false, 0, L('p'), 1, true, 0x370, 0, 0, 0},
            {false, kAlt, L('q'), 1, true, 0x150, 0, 0, 0},
            {false, kAlt, L('q'), 2, false, 0, 0, 0, 0},  // not as host
            {true, 0, L('s'), 2, true, 0xE10, 0, 0, 0},
            {true, kShift, L('s'), 2, true, 0xE30, 0, 0, 0},
            {true, kAlt, L('s'), 2, true, 0xE50, 0, 0, 0},
            {true, kShift | kAlt, L('s'), 2, true, 0xE10, 0, 0, 0},
            {true, kAlt, L('d'), 2, true, 0xE70, 0, 0, 0},
            {true, 0, L('a'), 1, true, 0x8F0, 0, 0, 0},
            {true, 0, L('3'), 2, true, 0xBE0, 1, 0, 2},
            {true, kShift, L('8'), 2, true, 0xBE0, 1, 2, 7},
            {true, kCtrl, L('1'), 2, true, 0xBE0, 1, 1, 0},
            {true, kAlt | kShift, L('4'), 1, true, 0xBE0, 1, 3, 3},
        };
        for (const QueuedCase& c : cases) {
            NetModeFlags = c.netMode;
            if (c.view) {
                EXPECT_EQ(ViewKey(c.modifiers, c.key), 0) << "taken";
            } else {
                PageKey(c.modifiers, c.key);
            }
            const std::vector<CommandRecord> records = TakeQueue();
            const std::string which = (c.view ? "view " : "page ") + std::to_string(c.modifiers) + "/" + std::to_string(c.key);
            ASSERT_EQ(records.size(), c.queued ? 1u : 0u) << which;
            if (!c.queued) continue;
            EXPECT_EQ(records[0].word0, c.code << 8) << which;
            EXPECT_EQ(records[0].a, c.a) << which;
            EXPECT_EQ(records[0].b, c.b) << which;
            EXPECT_EQ(records[0].c, c.c) << which;
        }
        NetModeFlags = 2;
        EXPECT_EQ(ViewKey(0, L('9')), 1) << "no row: not taken";
        EXPECT_EQ(ViewKey(kCtrl, L('s')), 1);
        // Orders wait while input is blocked; the pause key does not.
        GameFlagWord |= 0x100;
        for (uint32_t key : {L('s'), L('1'), L('a')}) EXPECT_EQ(ViewKey(0, key), 0);
        EXPECT_TRUE(TakeQueue().empty());
        PageKey(0, L('p'));
        EXPECT_EQ(TakeQueue().size(), 1u);
        GameFlagWord &= ~0x100u;
        // Stop orders wait while the selection holds another faction's army.
        PlayerSelectionBlock* block = SelectionBlock_Of(0);
        ASSERT_NE(block, nullptr);
        const uint32_t saved = block->selection[0];
        block->selection[0] = Ptr32_FromPointer(FirstArmyOf(2));
        for (uint32_t modifiers : {0u, kShift, kAlt}) ViewKey(modifiers, L('s'));
        ViewKey(kAlt, L('d'));
        EXPECT_TRUE(TakeQueue().empty());
        ViewKey(0, L('a'));
        EXPECT_EQ(TakeQueue().size(), 1u) << "the airports selection still goes";
        block->selection[0] = saved;
        // A group key rebound outside the digits 1..8 names no group 0..7:
        // ignored, for a letter, for 9 (group 8, one past the last) and for 0.
        const KeyCommandRow saved0 = InGameUiKeyTable[0];
        for (uint32_t key : {L('u'), L('9'), L('0')}) {
            SCOPED_TRACE(key);
            for (uint32_t action : {1u, 4u}) {
                InGameUiKeyTable[0] = {key, 0, action};
                EXPECT_EQ(ViewKey(0, key), 0);
                EXPECT_TRUE(TakeQueue().empty());
            }
        }
        InGameUiKeyTable[0] = {L('8'), 0, 1};
        EXPECT_EQ(ViewKey(0, L('8')), 0);
        const std::vector<CommandRecord> eighth = TakeQueue();
        ASSERT_EQ(eighth.size(), 1u) << "8 is the last group";
        EXPECT_EQ(eighth[0].c, 7u);
        InGameUiKeyTable[0] = saved0;
        NetModeFlags = 0;
    });
}

// Through the page's key dispatch with the save page shown over five saves:
// the list keys move the save list's selection (and only while the save
// page shows: over the options window they leave it alone); Esc held with
// Shift or Ctrl leaves the shown window where it is, Esc alone walks the
// save page back to the options window and then closes that; Shift+Esc
// with no window shown opens the options window, as its table row says.
TEST_F(SimKeysTest, ListKeysReachTheSaveListAndOnlyEscAloneWalksBack) {
    std::filesystem::create_directories(root_.path() + "/save");
    for (uint32_t k = 0; k < 5; ++k) {
        // GCC 12 reads the standard library's insertion of a literal in front of a
        // temporary string as a copy past its end or onto itself; the string grows to
        // fit first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#pragma GCC diagnostic ignored "-Wrestrict"
        const std::string name = "s" + std::to_string(k) + ".sve";
#pragma GCC diagnostic pop
        ASSERT_TRUE(Bytes_WriteFile(root_.path() + "/save/" + name,
                                    ListedSave_Build({.title = u"Save", .levelNumber = 1, .date = 10 + k})));
    }
    InSession([] {
        NetModeFlags = 0;
        UiNeighbourSlotTable savedNeighbours = UiNeighbourSlots;
        UiNeighbourSlots.InGameOptionsPage_Refresh = InGameOptionsPage_Refresh;
        UiNode* windows = reinterpret_cast<UiNode*>(InGamePageRoot + kInGameWindowStack);
        UiNode* list = reinterpret_cast<UiNode*>(InGamePageRoot + kSavePageList);
        auto window = [windows] { return UiPageStack_CurrentPage(windows); };
        auto selected = [list] { return UiListBox_SelectedRow(list, nullptr); };
        // The page laid out on a 640 x 480 screen, so that the save list's
        // box shows a few rows (a page of them).
        UiNode* root = Root();
        root->left = root->top = 0;
        root->right = 640;
        root->bottom = 480;
        InGameWindows_LayOut(InGamePageRoot, nullptr);
        PageKey(0, F(2));
        UiNode_CallLayout(root);
        ASSERT_EQ(window(), kWindowSave);
        ASSERT_EQ(SavePage_RowCount(), 6u);
        EXPECT_EQ(selected(), 5u) << "the page opens on the new-save row";
        // The harness draws no text: the rows get a height, which pages need.
        if (UiListBox_Of(list)->rowHeight <= 0) UiListBox_Of(list)->rowHeight = 13;
        UiListBox_Relayout(list);
        ASSERT_GE(UiScrollList_ViewSize(UiNode_At(list->parent)) >> 32, 2u * 13u) << "the box shows two rows or more";
        // The list keys, each through the dispatch.
        const struct {
            const char* name;
            uint32_t key;
            uint32_t from, to;
        } moves[] = {
            {"Home", kUiKeyHome, 5, 0},   {"Down", kUiKeyDown, 0, 1},   {"PageDown", kUiKeyPageDown, 1, 5},
            {"Up", kUiKeyUp, 5, 4},       {"PageUp", kUiKeyPageUp, 4, 0}, {"End", kUiKeyEnd, 0, 5},
        };
        for (const auto& m : moves) {
            SCOPED_TRACE(m.name);
            UiListBox_SelectRow(m.from, list);
            PageKey(0, m.key);
            if (m.key == kUiKeyPageDown || m.key == kUiKeyPageUp) {
                // A page is as many rows as the box shows, at least one.
                EXPECT_TRUE(m.key == kUiKeyPageDown ? selected() > m.from : selected() < m.from);
            } else {
                EXPECT_EQ(selected(), m.to);
            }
            EXPECT_EQ(window(), kWindowSave);
        }
        // Esc with Shift, with Ctrl, with both: the save page stays.
        for (uint32_t modifiers : {kShift, 0x01u, kCtrl, 0x04u, kCtrl | kShift}) {
            PageKey(modifiers, kEsc);
            EXPECT_EQ(window(), kWindowSave) << "Esc with modifiers 0x" << std::hex << modifiers;
        }
        // Esc alone: back to the options window, where the list keys leave
        // the save list alone.
        PageKey(0, kEsc);
        ASSERT_EQ(window(), kWindowOptions);
        UiListBox_SelectRow(3, list);
        for (uint32_t key : {kUiKeyHome, kUiKeyDown, kUiKeyPageDown, kUiKeyEnd}) PageKey(0, key);
        EXPECT_EQ(selected(), 3u) << "the list keys reach the save list only while the save page shows";
        PageKey(kShift, kEsc);
        EXPECT_EQ(window(), kWindowOptions) << "Shift+Esc leaves the options window open";
        PageKey(0, kEsc);
        EXPECT_EQ(window(), kWindowNone);
        // With no window shown Shift+Esc opens the options window, as Esc does.
        PageKey(kShift, kEsc);
        EXPECT_EQ(window(), kWindowOptions);
        PageKey(0, kEsc);
        EXPECT_EQ(window(), kWindowNone);
        UiNeighbourSlots = savedNeighbours;
    }, true);
}

TEST_F(SimKeysTest, SaveAndCheatKeysActOnlyInALocalGame) {
    InSession([] {
        FactionRecord& faction = Factions.records[1];
        StandInServiceCalls_Take();
        UiNode* windows = reinterpret_cast<UiNode*>(InGamePageRoot + kInGameWindowStack);
        const uint32_t flags0 = GameFlagWord;
        // The save key is inert in a network game.
        NetModeFlags = 1;
        PageKey(0, F(2));
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 0u);
        EXPECT_TRUE(StandInServiceCalls_Take().empty());
        NetModeFlags = 0;
        PageKey(0, F(2));
        // The options window opened (pausing the game) and shows the save page.
        EXPECT_EQ(GameFlagWord & 0x4401, (flags0 & 1) != 0 ? 0x4401u : 0x4001u);
        // The save page shows the (empty) save folder: only the new-save row.
        EXPECT_EQ(UiPageStack_CurrentPage(reinterpret_cast<UiNode*>(InGamePageRoot + kInGameWindowStack)), 5u);
        EXPECT_EQ(SavePage_RowCount(), 1u);
        // Closed again: the pause the window held is given back.
        UiNode* options = reinterpret_cast<UiNode*>(InGamePageRoot + kInGameOptionsButton);
        UiButton_SetChecked(0, options);
        InGameOptionsPage_Refresh(options);
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 0u);
        EXPECT_EQ(GameFlagWord, flags0);

        // Cheats: nothing without the cheat mode, nothing in a network game.
        const int32_t stock = faction.stockA;
        const uint32_t energy = faction.freeEnergy, capacity = faction.generatorCapacity;
        const uint32_t flags = GameFlagWord & ~0x40000u;
        const FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(Session_World()->fieldGrid);
        ASSERT_NE(grid, nullptr);
        auto revealed = [&] { return (FieldGrid_Cells(grid)[0].visibility[1] & 1) != 0; };
        const bool revealedBefore = revealed();
        struct Gate {
            uint32_t mode, net;
        };
        for (Gate gate : {Gate{0, 0}, Gate{0x40000, 2}, Gate{0x40000, 1}}) {
            GameFlagWord = flags | gate.mode;
            NetModeFlags = gate.net;
            PageKey(kCtrl | kAlt, L('x'));
            PageKey(kCtrl | kAlt, L('e'));
            PageKey(kCtrl | kAlt, L('z'));
            ViewKey(kCtrl | kAlt, L('v'));
            EXPECT_EQ(faction.stockA, stock);
            EXPECT_EQ(faction.freeEnergy, energy);
            EXPECT_EQ(GameFlagWord, flags | gate.mode);
            EXPECT_EQ(revealed(), revealedBefore);
        }
        NetModeFlags = 0;
        GameFlagWord = flags | 0x40000;
        PageKey(kCtrl | kAlt, L('x'));
        PageKey(kCtrl | kAlt, L('e'));
        PageKey(kCtrl | kAlt, L('z'));
        EXPECT_EQ(faction.stockA, stock + 16000);
        EXPECT_EQ(faction.freeEnergy, energy + 1600);
        EXPECT_EQ(faction.generatorCapacity, capacity + 1600);
        EXPECT_EQ(GameFlagWord & 0x100000, (flags & 0x100000) ^ 0x100000);
        ViewKey(kCtrl | kAlt, L('v'));
        EXPECT_EQ(GameFlagWord & 0x8, (flags & 0x8) ^ 0x8);
        EXPECT_TRUE(revealed());
        ViewKey(kCtrl | kAlt, L('v'));
        EXPECT_EQ(GameFlagWord & 0x8, flags & 0x8);
        EXPECT_FALSE(revealed());
        GameFlagWord = flags;
        faction.stockA = stock;
        faction.freeEnergy = energy;
        faction.generatorCapacity = capacity;
    }, true);
}

TEST_F(SimKeysTest, ViewKeysStepTheInfoLineToggleViewBitsAndMoveTheCamera) {
    InSession([] {
        // The info line: Ctrl+I on the info label's value.
        RootWord(9176) = 278;
        ViewKey(kCtrl, L('i'));
        EXPECT_EQ(RootWord(9176), 279u);
        ViewKey(kCtrl, L('i'));
        EXPECT_EQ(RootWord(9176), 274u);
        // Free camera and the score overview flip their bits.
        const uint32_t kind = View()->kindFlags, overlay = RootWord(kInGameLocalGameWord);
        ViewKey(kAlt, L('c'));
        ViewKey(0, L('o'));
        EXPECT_EQ(View()->kindFlags, kind ^ 0x40000);
        EXPECT_EQ(RootWord(kInGameLocalGameWord), overlay ^ 8);
        ViewKey(kAlt, L('c'));
        EXPECT_EQ(View()->kindFlags, kind);
        // Num 5: the camera onto the selection's average position.
        PlayerSelectionBlock* block = SelectionBlock_Of(0);
        const Army* army = FirstArmyOf(1);
        ASSERT_NE(army, nullptr);
        block->selection[0] = Ptr32_FromPointer(army);
        const WorldObject* node = Ptr32_ToPointer<WorldObject>(army->node);
        ViewKey(0, 0x10015);
        const CameraRecord* camera = Camera_Of(View());
        EXPECT_EQ(camera->targetX, node->matrix.m[9]);
        EXPECT_EQ(camera->targetY, node->matrix.m[10]);
        block->selection[0] = 0;
    });
}

TEST_F(SimKeysTest, AlertJumpsGoToTheAlertAndBack) {
    InSession([] {
        NetModeFlags = 2;
        const FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(Session_World()->fieldGrid);
        const int32_t x = FieldLattice_X(20, 20), y = FieldLattice_Y(20);
        FixedVector cell{};
        FieldGrid_CellPointAt(y, x, grid, &cell);
        CameraRecord* camera = Camera_Of(View());
        const int32_t eye[3] = {camera->eyeX, camera->eyeY, camera->eyeZ};
        // Nothing to jump to: nothing happens.
        RootWord(kInGameAlertJumpMode) = 0;
        ViewKey(0, kSpace);
        ViewKey(0, kBackspace);
        EXPECT_EQ(camera->eyeX, eye[0]);
        // Kind 3: remembered, then the camera onto the cell point with the
        // alert's view value as yaw; Backspace restores the saved camera.
        const uint32_t alert[6] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0x2000, 0, 0, 3};
        for (uint32_t i = 0; i < 6; ++i) RootWord(kInGameLastAlert + 4 * i) = alert[i];
        RootWord(kInGameAlertJumpMode) = 7;
        View()->kindFlags &= ~0x10u;
        ViewKey(0, kSpace);
        EXPECT_EQ(RootWord(kInGameAlertJumpMode), 27u);
        EXPECT_EQ(RootWord(kInGameAlertPosition), static_cast<uint32_t>(x));
        EXPECT_EQ(RootWord(kInGameAlertPosition + 4), static_cast<uint32_t>(y));
        EXPECT_EQ(camera->targetX, cell.x);
        EXPECT_EQ(camera->targetY, cell.y);
        EXPECT_EQ(camera->yaw, 0x2000u);
        ViewKey(0, kBackspace);
        EXPECT_EQ(RootWord(kInGameAlertJumpMode), 0u);
        EXPECT_EQ(camera->eyeX, eye[0]);
        EXPECT_EQ(camera->eyeY, eye[1]);
        // Alt+Space: the remembered position again.
        ViewKey(kAlt, kSpace);
        EXPECT_EQ(camera->targetX, cell.x);
        EXPECT_EQ(camera->targetY, cell.y);
        // Kind 2: an own building at the position is selected through the queue.
        const Army* own = FirstArmyOf(1);
        const WorldObject* node = Ptr32_ToPointer<WorldObject>(own->node);
        RootWord(kInGameLastAlert) = static_cast<uint32_t>(node->matrix.m[9]);
        RootWord(kInGameLastAlert + 4) = static_cast<uint32_t>(node->matrix.m[10]);
        RootWord(kInGameLastAlert + 20) = 2;
        RootWord(kInGameAlertJumpMode) = 7;
        ViewKey(0, kSpace);
        EXPECT_EQ(RootWord(kInGameAlertJumpMode), 0u);
        const std::vector<CommandRecord> records = TakeQueue();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].word0, 0x1620u << 8);
        EXPECT_EQ(records[0].b, static_cast<uint32_t>(Ptr32_ToPointer<uint8_t>(own->runtime) - ModelRuntimePoolOrigin));
        EXPECT_EQ(records[0].c, SelectionRef_OfArmy(own));
        NetModeFlags = 0;
    });
}

// A page stack of the in-game record at `offset` with `count` pages, whose
// page i shows the node at heads[i] (0: no node), page 0 shown; the head
// nodes are plain panels.
UiNode* MakeStack(uint32_t offset, uint32_t count, std::vector<uint32_t> heads) {
    UiNode* stack = reinterpret_cast<UiNode*>(InGamePageRoot + offset);
    stack->classTable = Ptr32_FromPointer(&UiPageStackClass);
    stack->parent = stack->nextSibling = kUiNone;
    stack->kindFlags = count;
    heads.resize(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        UiNode* head = heads[i] == 0 ? nullptr : reinterpret_cast<UiNode*>(InGamePageRoot + heads[i]);
        UiPageStack_Heads(stack)[i] = UiNode_Link(head);
        if (head == nullptr) continue;
        head->parent = UiNode_Link(stack);
        head->nextSibling = head->firstChild = kUiNone;
        if (head->classTable == 0) head->classTable = Ptr32_FromPointer(&UiPanelClass);
    }
    stack->firstChild = UiPageStack_Heads(stack)[0];
    return stack;
}

std::vector<std::string> TakeServices() {
    std::vector<std::string> names;
    for (const StandInServiceCall& call : StandInServiceCalls_Take()) names.push_back(call.service);
    return names;
}

TEST_F(SimKeysTest, PageKeysOpenTheChatLineWindowsAndTheSidePanel) {
    InSession([] {
        StandInServiceCalls_Take();
        UiNode* chatStack = MakeStack(kInGameChatLineStack, 2, {0, kInGameChatInput});
        UiNode* windows = MakeStack(kInGameWindowStack, 9, {0, 7136});
        UiNode* panel = MakeStack(kInGamePanelStack, 2, {16644, 0});
        for (uint32_t tools : kRootPanelToolStacks) MakeStack(tools, 3, {tools + 200, tools + 300});
        UiNode* recipients = MakeStack(kChatRecipientStack, 2, {kChatRecipientBox, 0});
        // The chat's handlers act on a root made from a template only.
        UiNode* root = reinterpret_cast<UiNode*>(InGamePageRoot);
        const uint32_t rootClass = root->classTable;
        root->classTable = Ptr32_FromPointer(&UiPanelClass);
        // Enter: the chat line shows, emptied, with the focus; a network game
        // re-reads the checked recipient option (everybody: no list shown).
        auto* field = reinterpret_cast<UiEditField*>(InGamePageRoot + kInGameChatInput);
        field->capacity = 48;
        field->caret = field->selectionEnd = 2;
        std::memcpy(UiEditField_Text(field), u"hi", 6);
        PageKey(0, kEnter);
        EXPECT_EQ(UiPageStack_CurrentPage(chatStack), 1u);
        EXPECT_EQ(UiEditField_Text(field)[0], 0);
        EXPECT_EQ(field->caret, 0u);
        EXPECT_EQ(field->selectionEnd, 0u);
        EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(field));
        EXPECT_TRUE(TakeServices().empty()) << "a local game has no recipients";
        UiButton_SetChecked(1, reinterpret_cast<UiNode*>(InGamePageRoot + kChatOptionEverybody));
        NetModeFlags = 2;
        PageKey(0, kEnter);
        EXPECT_EQ(UiPageStack_CurrentPage(recipients), 1u);
        UiPageStack_ShowPage(0, recipients);
        // C: the message window only in a network game, the view disabled
        // while it shows.
        NetModeFlags = 0;
        PageKey(0, L('c'));
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 0u);
        NetModeFlags = 2;
        PageKey(0, L('c'));
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 1u);
        EXPECT_NE(View()->state & 0x08, 0u);
        EXPECT_EQ(UiPageStack_CurrentPage(recipients), 1u);
        root->classTable = rootClass;
        PageKey(0, L('c'));
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 0u);
        EXPECT_EQ(View()->state & 0x08, 0u);
        NetModeFlags = 0;
        // Tab: the side panel hidden (no margin, setting bit 0x4) and shown again.
        RootWord(16676) = 160;
        RootWord(kRootViewRightMargin) = 160;
        PageKey(0, kTab);
        EXPECT_EQ(UiPageStack_CurrentPage(panel), 1u);
        EXPECT_EQ(RootWord(kRootViewRightMargin), 0u);
        EXPECT_EQ(Settings_GetU32(0, 64) & 4, 4u);
        PageKey(kShift, kTab);
        EXPECT_EQ(UiPageStack_CurrentPage(panel), 0u);
        EXPECT_EQ(RootWord(kRootViewRightMargin), 160u);
        EXPECT_EQ(Settings_GetU32(0, 64) & 4, 0u);
        // Esc over the chat line hides it (and opens nothing).
        ASSERT_EQ(UiPageStack_CurrentPage(chatStack), 1u);
        PageKey(0, kEsc);
        EXPECT_EQ(UiPageStack_CurrentPage(chatStack), 0u);
        EXPECT_EQ(UiButton_IsChecked(reinterpret_cast<UiNode*>(InGamePageRoot + kInGameOptionsButton)), 0u);
        // Esc, F1 and Alt+F4 press their buttons (this page is no template
        // copy, so the windows themselves are the window tests'); Z flips the
        // objectives box's setting.
        PageKey(0, kEsc);
        EXPECT_EQ(UiButton_IsChecked(reinterpret_cast<UiNode*>(InGamePageRoot + kInGameOptionsButton)), 1u);
        PageKey(0, F(1));
        EXPECT_EQ(UiButton_IsChecked(reinterpret_cast<UiNode*>(InGamePageRoot + kInGameObjectivesButton)), 1u);
        UiButton_SetChecked(0, reinterpret_cast<UiNode*>(InGamePageRoot + kInGameOptionsButton));
        PageKey(kAlt, F(4));
        EXPECT_EQ(UiButton_IsChecked(reinterpret_cast<UiNode*>(InGamePageRoot + kInGameOptionsButton)), 1u);
        const uint32_t overlay = Settings_GetU32(0, 84);
        PageKey(0, L('z'));
        EXPECT_EQ(Settings_GetU32(0, 84), overlay == 1 ? 0u : 1u);
        PageKey(0, L('z'));
        EXPECT_EQ(Settings_GetU32(0, 84), overlay == 1 ? 1u : 0u);
        EXPECT_TRUE(TakeServices().empty());
    });
}

TEST_F(SimKeysTest, HeldActionsFollowTheKeyStatesAndTheOriginalModeDropsUserKeys) {
    const bool took = Sim_BeginPathingSetting(false);
    Keyboard_ClearKeyStates();
    const uint32_t modifiers = KeyModifierState;
    struct Case {
        uint32_t row;
        std::vector<uint32_t> down;
        uint32_t modifiers;
        bool editFocus, held;
    };
    const Case cases[] = {
        {27, {0x10014}, 0, false, true},         // camera_left on Left
        {27, {0x10016}, 0, false, false},
        {27, {0x10014}, kShift, false, true},    // more modifiers than the key's are fine
        {4, {L('q')}, 0, false, false},          // leave_game wants Alt
        {4, {L('q')}, 0x10, false, true},        // one Alt key of the pair
        {17, {L('5')}, 0, false, true},          // a code of the control-group range
        {5, {L('p')}, 0, true, false},           // letters do not count while typing
        {27, {0x10014}, 0, true, true},          // arrow keys still do
        {56, {L('p')}, 0, false, false},
    };
    static UiNode field;
    field.classTable = Ptr32_FromPointer(&UiEditFieldClass);
    field.parent = field.nextSibling = field.firstChild = kUiNone;
    for (const Case& c : cases) {
        for (uint32_t key : c.down) KeyStates[(key >> 16) * 128 + (key & 0x7F)] = 1;
        KeyModifierState = c.modifiers;
        UiFocusNode = c.editFocus ? Ptr32_FromPointer(&field) : kUiNone;
        EXPECT_EQ(KeyBindings_IsActionHeld(c.row), c.held) << c.row;
        Keyboard_ClearKeyStates();
    }
    UiFocusNode = kUiNone;
    KeyModifierState = modifiers;
    // With the original mode on the defaults apply: a user key is not used,
    // and objective_toggle (an addition) has no keys.
    EXPECT_EQ(KeyBindings_SetKey(5, {F(9), 0}), kKeyBindingAccepted);
    Settings_SetU32(1, 200);
    RefillBoth();
    EXPECT_EQ(ActionOf(false, 0, L('p')), 8u);
    EXPECT_EQ(ActionOf(false, 0, F(9)), kNone);
    EXPECT_EQ(ActionOf(false, 0, L('z')), kNone);
    EXPECT_EQ(InGameKeyTable[15].key, kKeyCommandUnbound);
    Settings_SetU32(0, 200);
    RefillBoth();
    EXPECT_EQ(ActionOf(false, 0, F(9)), 8u);
    EXPECT_EQ(ActionOf(false, 0, L('z')), 16u);
    Sim_EndPathingSetting(took);
}

// Registered, the tables follow every change of a binding and every switch
// of the original mode without a further call.
TEST_F(SimKeysTest, RegisteredTablesFollowEveryChangeAndTheOriginalMode) {
    const bool took = Sim_BeginPathingSetting(false);
    KeyCommandTableFills[0] = InGameKeys_RegisterBindings;
    KeyCommandTableFills[1] = InGameUiKeys_RegisterBindings;
    KeyCommandTableFills[2] = FrontendKeys_RegisterBindings;
    ASSERT_EQ(KeyBindings_SetKey(5, {F(9), 0}), kKeyBindingAccepted);
    EXPECT_EQ(InGameKeyTable[7].key, L('p')) << "not registered yet";
    KeyBindings_RegisterCommandTables();
    EXPECT_EQ(InGameKeyTable[7].key, F(9)) << "registration fills once";
    const KeyBindingKey groupKeys[2] = {{L('1'), 0}, {L('1'), kAlt}};
    ASSERT_TRUE(KeyBindings_SetRowKeys(17, groupKeys, 2));
    ASSERT_EQ(KeyBindings_SetKey(41, {L('x'), kCtrl}), kKeyBindingAccepted);
    EXPECT_EQ(FrontendKeyTable[0].key, L('x'));
    EXPECT_EQ(InGameUiKeyTable[64].modifiers, kAlt) << "the earlier change came with this refill";
    ASSERT_TRUE(KeyBindings_ClearRow(5));
    EXPECT_EQ(InGameKeyTable[7].key, kKeyCommandUnbound);
    OriginalMode_Apply(true);
    ASSERT_TRUE(OriginalMode_IsOn());
    EXPECT_EQ(InGameKeyTable[7].key, L('p'));
    EXPECT_EQ(InGameKeyTable[15].key, kKeyCommandUnbound) << "no objective_toggle row";
    EXPECT_EQ(InGameUiKeyTable[64].key, kKeyCommandUnbound) << "no appended row";
    EXPECT_EQ(FrontendKeyTable[0].key, L('q'));
    EXPECT_EQ(FrontendKeyTable[0].modifiers, kAlt);
    OriginalMode_Apply(false);
    EXPECT_EQ(InGameKeyTable[7].key, kKeyCommandUnbound);
    EXPECT_EQ(InGameKeyTable[15].key, L('z'));
    KeyBindings_RemoveChangeListener(KeyBindings_RefillCommandTables);
    for (auto& fill : KeyCommandTableFills) fill = nullptr;
    KeyBindings_ResetAll();
    FrontendKeys_RegisterBindings();
    Sim_EndPathingSetting(took);
}

TEST_F(SimKeysTest, TheOpenOverlaySwallowsKeysAndPresses) {
    InSession([] {
        NetModeFlags = 2;
        UiNode* root = Root();
        root->left = root->top = 0;
        root->right = 640;
        root->bottom = 480;
        UiNode* viewStack = reinterpret_cast<UiNode*>(InGamePageRoot + kInGameGameViewStack);
        viewStack->left = 0;
        viewStack->top = 0;
        viewStack->right = 500;
        viewStack->bottom = 300;
        UiFocus_Set(View());
        {
            LogCapture log;
            KeyBindingsOverlay_Open(Root());
            EXPECT_TRUE(log.Has("in-game key bindings overlay: open"));
        }
        ASSERT_TRUE(KeyBindingsOverlay_IsOpen());
        UiNode* overlay = KeyBindingsOverlay_Node();
        EXPECT_EQ(UiNode_At(root->firstChild), overlay) << "the last (here only) child of the root";
        // Inside the view's stack with 8 pixels to each side: 500 - 16 wide,
        // 300 - 16 high.
        EXPECT_EQ(overlay->right - overlay->left, 484);
        EXPECT_EQ(overlay->bottom - overlay->top, 284);
        EXPECT_EQ(overlay->left, 8);
        EXPECT_EQ(overlay->top, 8);
        EXPECT_TRUE(KeyBindingsPanel_IsAttached());
        EXPECT_EQ(UiNode_At(KeyBindingsPanel_Node()->parent), overlay);
        const UiNode* panel = KeyBindingsPanel_Node();
        EXPECT_EQ(panel->left, overlay->left) << "the panel fills the overlay";
        EXPECT_EQ(panel->top, overlay->top);
        EXPECT_EQ(panel->right, overlay->right);
        EXPECT_EQ(panel->bottom, overlay->bottom);
        EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(KeyBindingsPanel_Part(2))) << "the list has the focus";
        // Keys: the page's do nothing; the view's Key slot refuses while the panel shows.
        PageKey(0, L('g'));
        PageKey(0, L('p'));
        EXPECT_EQ(SceneView_Key(0, L('s'), View()), 1);
        // Presses on the overlay land on it (or its panel) and go nowhere.
        UiNode* hit = UiNode_HitTestChildren(150, 200, UiNode_At(root->firstChild));
        ASSERT_NE(hit, nullptr);
        bool inOverlay = false;
        for (UiNode* n = hit; n != nullptr && !inOverlay; n = UiNode_At(n->parent)) inOverlay = n == overlay;
        EXPECT_TRUE(inOverlay) << "the overlay or a node of its panel";
        for (UiSlot slot : {kUiSlotPrimaryPress, kUiSlotPrimaryRelease, kUiSlotSecondaryPress, kUiSlotPrimaryDrag}) {
            UiNode_CallPointer(slot, 0, 150, 200, overlay);
        }
        UiPointer_Press(hit, 0, 0, 0, 150, 200);
        UiPointer_Release(hit, 0, 0, 150, 200);
        EXPECT_TRUE(TakeQueue().empty());
        // Opening again replaces it; closing unlinks it and gives the focus back.
        KeyBindingsOverlay_Open(Root());
        EXPECT_EQ(UiNode_At(overlay->nextSibling), nullptr) << "linked once";
        {
            LogCapture log;
            KeyBindingsOverlay_Close();
            EXPECT_TRUE(log.Has("in-game key bindings overlay: closed"));
        }
        EXPECT_FALSE(KeyBindingsOverlay_IsOpen());
        EXPECT_FALSE(KeyBindingsPanel_IsAttached());
        EXPECT_EQ(UiNode_At(root->firstChild), nullptr);
        EXPECT_EQ(UiFocusNode, Ptr32_FromPointer(View()));
        PageKey(0, L('p'));
        EXPECT_EQ(TakeQueue().size(), 1u) << "keys act again";
        // Left open, the session end closes it.
        UiFocus_Set(nullptr);
        KeyBindingsOverlay_Open(Root());
        NetModeFlags = 0;
    });
}

}  // namespace

// The upgrade key on the real page: only while the view is enabled and the
// selection info shows one own army (its upgrade button clicked); the first
// press opens the page and picks the building, the page's own toggle closes
// it, and a press while it is open sends nothing.
TEST_F(SimKeysTest, TheUpgradeKeyOpensThePageOnceAndPicksTheBuilding) {
    InSession([] {
        NetModeFlags = 2;
        NetLocalPlayerId = 0;
        UiNode* windows = reinterpret_cast<UiNode*>(InGamePageRoot + kInGameWindowStack);
        UiNode* info = MakeStack(kInGameInfoStack, 4, {0, 41200});
        *reinterpret_cast<uint32_t*>(InGamePageRoot + 41200 + 80) = 0x1010;
        PlayerSelectionBlock* block = SelectionBlock_Of(0);
        Army* army = FirstArmyOf(1);
        ASSERT_NE(army, nullptr);
        block->selection[0] = Ptr32_FromPointer(army);
        TakeQueue();
        // The selection info does not show the army: nothing.
        ViewKey(0, L('f'));
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 0u);
        UiPageStack_ShowPage(1, info);
        View()->state |= 0x08;
        ViewKey(0, L('f'));
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 0u) << "not while the view is disabled";
        View()->state &= ~0x08u;
        ViewKey(0, L('f'));
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 2u);
        std::vector<CommandRecord> records = TakeQueue();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].word0 >> 8, 0x16B0u);
        EXPECT_EQ(records[0].c, static_cast<uint32_t>(Ptr32_ToPointer<uint8_t>(army->runtime) - ModelRuntimePoolOrigin));
        // Open, the page holds the view: a second press sends nothing; its
        // toggle closes the page, again sending nothing.
        ViewKey(0, L('f'));
        EXPECT_TRUE(TakeQueue().empty());
        EXPECT_TRUE(InGameWindows_Handle(0x1010, reinterpret_cast<UiNode*>(InGamePageRoot + 41200)));
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 0u);
        EXPECT_TRUE(TakeQueue().empty());
        block->selection[0] = 0;
    }, true);
}

// The in-game page's own run of a local game: Esc opens the options and
// pauses, the close button closes them and the game runs again, F2 opens
// the save page where a named save is written, and Alt+Q leaves the game.
// (The way back to the main menu after the leave, and the main menu's
// Alt+Q: tests/frontend/e2e/faction_script.cpp.)
TEST_F(SimKeysTest, EscOptionsF2SaveAndAltQLeaveRunOnThePage) {
    InSession([] {
        NetModeFlags = 0;
        UiNeighbourSlotTable savedNeighbours = UiNeighbourSlots;
        UiNeighbourSlots.InGameOptionsPage_Refresh = InGameOptionsPage_Refresh;
        UiNode* windows = reinterpret_cast<UiNode*>(InGamePageRoot + kInGameWindowStack);
        const uint32_t flags = GameFlagWord & ~0x4401u;
        GameFlagWord = flags;
        PageKey(0, kEsc);
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 3u);
        EXPECT_EQ(GameFlagWord, flags | 0x4001u) << "paused by the window";
        EXPECT_NE(View()->state & 0x08, 0u);
        EXPECT_TRUE(InGameWindows_Handle(0x1201, reinterpret_cast<UiNode*>(InGamePageRoot + 11060)));
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 0u);
        EXPECT_EQ(GameFlagWord, flags);
        EXPECT_EQ(View()->state & 0x08, 0u);
        // F2: the save page; the new-save row named and saved.
        PageKey(0, F(2));
        ASSERT_EQ(UiPageStack_CurrentPage(windows), 5u);
        auto* field = reinterpret_cast<UiEditField*>(InGamePageRoot + kSavePageNameField);
        const std::u16string name = u"before the leave";
        std::copy(name.begin(), name.end(), UiEditField_Text(field));
        UiEditField_UpdateHasText(field);
        SavePage_CheckName(&field->node);
        SavePage_Save(reinterpret_cast<UiNode*>(InGamePageRoot + 11332));
        EXPECT_EQ(UiPageStack_CurrentPage(windows), 0u) << "a written save closes the window";
        EXPECT_EQ(GameFlagWord, flags);
        // The save folder now lists it beside the new-save row.
        SavePage_Fill(reinterpret_cast<UiNode*>(InGamePageRoot + kSavePage));
        EXPECT_EQ(SavePage_RowCount(), 2u);
        UiPageStack_ShowPage(0, windows);
        // Alt+Q: the local player leaves; the game loop ends the game.
        PageKey(kAlt, L('q'));
        EXPECT_EQ(GameFlagWord, flags | kGameFlagLeft);
        GameFlagWord = flags;
        UiNeighbourSlots = savedNeighbours;
    }, true);
}
