// The scenario selection page on its own catalog: the template and the
// action page, Open, the three lists (sorted, coloured, described), the
// select handlers as a table, Start and the row clicks, the custom-maps tab
// (its list and link with the custom maps: tests/custommaps), and the page
// tick's level marks. The commands run locally
// here (a local game calls each handler at once); the network test sends
// them through the frontend queue.
#include <gtest/gtest.h>

#include <cstring>

#include "core/commandline.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "core/standin_calls.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "net/net.h"
#include "session/session.h"
#include "tests/frontend/scenario_page_support.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/page.h"
#include "ui/panels.h"
#include "ui/scroll_list.h"

namespace {

uint32_t Address(const void* f) { return Ptr32_FromPointer(f); }

TEST(ScenarioTemplateTest, NodesSitAtTheirOffsetsAndTheActionPageHoldsTheHandlers) {
    uint8_t* t = FrontendTemplate();
    auto node = [t](uint32_t offset) { return reinterpret_cast<UiNode*>(t + offset); };
    const struct {
        uint32_t offset;
        const UiNodeClass* cls;
        uint32_t action;  // at +80 (buttons) or +92 (lists); 0 none
    } nodes[] = {
        {kScenarioPage, &UiPanelClass, 0},
        {7316, &UiPushButtonClass, 0x2034},
        {7412, &UiPushButtonClass, 0x2038},
        // The tabs: option buttons that take the page's arrow keys.
        {7508, &ScenarioTabClass, 0x2035},
        {7604, &ScenarioTabClass, 0x2036},
        {7700, &ScenarioTabClass, 0x2037},
        {34408, &ScenarioTabClass, 0x206A},
        {7888, &UiPageStackClass, 0},
        {7980, &UiScrollListClass, 0},
        {8124, &UiColumnListClass, 0x2039},
        {8436, &UiScrollListClass, 0},
        {8580, &UiColumnListClass, 0x203A},
        {8732, &UiLabelClass, 0},
        {8824, &UiTextBlockClass, 0},
        {8916, &UiScrollListClass, 0},
        {9060, &UiColumnListClass, 0x203B},
    };
    for (const auto& n : nodes) {
        SCOPED_TRACE(n.offset);
        EXPECT_EQ(node(n.offset)->classTable, Ptr32_FromPointer(n.cls));
        if (n.cls == &UiColumnListClass) {
            EXPECT_EQ(UiListBox_Of(node(n.offset))->actionId, n.action);
        } else if (n.action != 0) {
            EXPECT_EQ(UiButton_Of(node(n.offset))->actionId, n.action);
        }
    }
    EXPECT_NE(node(34408)->state & kUiDisabled, 0u) << "the custom-maps tab starts disabled";
    EXPECT_EQ(UiPageStack_Count(node(7888)), 3u);
    const uint32_t* heads = UiPageStack_Heads(node(7888));
    EXPECT_EQ(heads[0], 7980u);
    EXPECT_EQ(heads[1], 8436u);
    EXPECT_EQ(heads[2], 8916u);
    EXPECT_EQ(kFrontendMainPageHeads[10], uint32_t{kScenarioPage});
    // The description text ids and the heading.
    const struct {
        uint32_t offset, id;
    } texts[] = {{8428, 8541}, {8816, 8539}, {8908, 8541}, {9372, 8541}};
    for (const auto& x : texts) EXPECT_EQ(*reinterpret_cast<uint32_t*>(t + x.offset), x.id) << x.offset;
    // The list columns (width, row offset).
    const struct {
        uint32_t list;
        std::vector<std::pair<int32_t, uint32_t>> columns;
    } lists[] = {{8124, {{256, 0}, {201, 192}}},
                 {8580, {{192, 116}, {92, 84}, {92, 132}, {48, 64}, {33, 72}}},
                 {9060, {{377, 84}, {48, 64}, {32, 72}}}};
    for (const auto& l : lists) {
        UiListBox* box = UiListBox_Of(node(l.list));
        ASSERT_EQ(box->word100, l.columns.size()) << l.list;
        for (size_t i = 0; i < l.columns.size(); ++i) {
            EXPECT_EQ(box->columns[i].width, l.columns[i].first);
            EXPECT_EQ(box->columns[i].textOffset, l.columns[i].second);
        }
    }
    // The action page: the widgets' handlers, the tab handlers again under
    // 0x2052..0x2054 and the show-list commands under 0x2055..0x2057, in tab order.
    const uint32_t* page = UiAction_HandlerTable(0x20);
    ASSERT_EQ(page, FrontendActionPage());
    const struct {
        uint32_t id;
        const void* handler;
    } entries[] = {
        {0x2034, reinterpret_cast<const void*>(ScenarioSelectionPage_Back)},
        {0x2035, reinterpret_cast<const void*>(ScenarioSelectionPage_ShowSavesTab)},
        {0x2036, reinterpret_cast<const void*>(ScenarioSelectionPage_ShowLevelsTab)},
        {0x2037, reinterpret_cast<const void*>(ScenarioSelectionPage_ShowCampaignsTab)},
        {0x2038, reinterpret_cast<const void*>(ScenarioSelectionPage_StartSelected)},
        {0x2039, reinterpret_cast<const void*>(ScenarioSelectionPage_SaveRowClick)},
        {0x203A, reinterpret_cast<const void*>(ScenarioSelectionPage_LevelRowClick)},
        {0x203B, reinterpret_cast<const void*>(ScenarioSelectionPage_CampaignRowClick)},
        {0x2052, reinterpret_cast<const void*>(ScenarioSelectionPage_ShowSavesTab)},
        {0x2053, reinterpret_cast<const void*>(ScenarioSelectionPage_ShowLevelsTab)},
        {0x2054, reinterpret_cast<const void*>(ScenarioSelectionPage_ShowCampaignsTab)},
        {0x2055, reinterpret_cast<const void*>(ScenarioSelectionCommand_ShowSaveList)},
        {0x2056, reinterpret_cast<const void*>(ScenarioSelectionCommand_ShowLevelList)},
        {0x2057, reinterpret_cast<const void*>(ScenarioSelectionCommand_ShowCampaignTab)},
        {0x206A, reinterpret_cast<const void*>(ScenarioSelectionPage_ShowCustomMapsTab)},
    };
    for (const auto& e : entries) EXPECT_EQ(page[e.id & 0xFF], Address(e.handler)) << std::hex << e.id;
    EXPECT_EQ(ScenarioSelectionSelectHandlers[0], ScenarioSelectionCommand_SelectSave);
    EXPECT_EQ(ScenarioSelectionSelectHandlers[1], ScenarioSelectionCommand_SelectLevel);
    EXPECT_EQ(ScenarioSelectionSelectHandlers[2], ScenarioSelectionCommand_SelectCampaign);
    EXPECT_NE(UiAction_HandlerTable(0x10), page) << "the in-game pages stay their own";
}

TEST_F(ScenarioPageTest, OpenShowsTheLevelsSortedByTitleInTheSecondColour) {
    ScenarioSelectionPage_Open(FrontendRoot);
    EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 10u);
    EXPECT_NE(Frontend_SceneView()->kindFlags & 0x2000, 0u) << "640 pixels wide: the scene is not drawn";
    EXPECT_TRUE(Checked(kScenarioLevelsTab));
    EXPECT_FALSE(Checked(kScenarioSavesTab));
    EXPECT_EQ(SubPage(), 1u);
    EXPECT_EQ(Names(kScenarioLevelList), (std::vector<std::string>{"first.", "canyon.", "island."}));
    EXPECT_EQ(Selected(kScenarioLevelList), 0u);
    EXPECT_EQ(Word(kScenarioLevelHeadingText), 8539u);
    EXPECT_EQ(Word(kScenarioLevelDescriptionText), (0u + 0x23001) * 16) << "row 0's description";
    UiListBox* list = List(kScenarioLevelList);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint8_t* row = RowAt(list, i);
        uint32_t id = 0, u = 0, v = 0, w = 0;
        std::memcpy(&id, row + 112, 4);
        std::memcpy(&u, row + 80, 4);
        std::memcpy(&v, row + 96, 4);
        std::memcpy(&w, row + 128, 4);
        const char16_t* title = CellText(row, 116);
        EXPECT_EQ(title, TextResource_Get(0x2230 + id));
        EXPECT_EQ(title[0], 0x8001) << "drawn in the second colour";
        EXPECT_EQ(CellText(row, 84), TextResource_Get(8714 + u));
        EXPECT_EQ(CellText(row, 100), TextResource_Get(8704 + v));
        EXPECT_EQ(CellText(row, 132), TextResource_Get(8709 + w));
    }
    EXPECT_EQ(Flat(CellText(RowAt(list, 0), 116)), "First contact");
    EXPECT_EQ(ScenarioLevelList.rows, Ptr32_ToPointer<void>(list->rows));
    EXPECT_EQ(ScenarioLevelList.rowCount, 3u);
    for (uint32_t offset : {kScenarioBack, kScenarioStart, kScenarioSavesTab, kScenarioLevelsTab, kScenarioCampaignsTab,
                            kScenarioCustomMapsTab, kScenarioLevelList}) {
        EXPECT_TRUE(Enabled(offset)) << offset;
    }
    // The tab of the last visit is shown again.
    ScenarioSelectionPage_ShowCampaignsTab(Node(kScenarioCampaignsTab));
    ScenarioSelectionPage_Open(FrontendRoot);
    EXPECT_EQ(SubPage(), 2u);
    EXPECT_TRUE(Checked(kScenarioCampaignsTab));
}

// The keyboard focus, whose bracket the tab draws, opens on the tab whose
// list shows (the tab of the last visit, else the levels tab), whatever held
// the focus before: nothing, or the page's first control (the saves tab),
// which showing the page offers it. A host, whose saves tab is off, gets
// the levels tab.
TEST_F(ScenarioPageTest, TheFocusBracketMarksTheTabWhoseListShows) {
    const struct {
        const char* what;
        void (*show)(UiNode*);
        uint32_t tab;
        uint32_t netMode;
    } cases[] = {
        {"the levels tab", nullptr, kScenarioLevelsTab, 0},
        {"the saves tab", ScenarioSelectionPage_ShowSavesTab, kScenarioSavesTab, 0},
        {"the campaigns tab", ScenarioSelectionPage_ShowCampaignsTab, kScenarioCampaignsTab, 0},
        {"the custom maps tab", ScenarioSelectionPage_ShowCustomMapsTab, kScenarioCustomMapsTab, 0},
        {"a host", nullptr, kScenarioLevelsTab, 2},
    };
    for (const auto& c : cases) {
        for (bool savesFocused : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (savesFocused ? ", the saves tab focused" : ", no focus"));
            ScenarioSelectionPage_Open(FrontendRoot);
            if (c.show != nullptr) c.show(Node(c.tab));
            NetModeFlags = c.netMode;
            UiFocus_Set(savesFocused ? Node(kScenarioSavesTab) : nullptr);
            ScenarioSelectionPage_Open(FrontendRoot);
            EXPECT_TRUE(Checked(c.tab));
            EXPECT_EQ(UiNode_At(UiFocusNode), Node(c.tab));
            EXPECT_NE(Node(c.tab)->state & kUiFocused, 0u) << "the tab draws its bracket";
            EXPECT_EQ(Node(kScenarioSavesTab)->state & kUiFocused, c.tab == kScenarioSavesTab ? kUiFocused : 0u);
            NetModeFlags = 0;
            ScenarioSelectionPage_ShowLevelsTab(Node(kScenarioLevelsTab));
        }
    }
    UiFocus_Set(nullptr);
}

// The page by keys, through the toolkit's key dispatch and the frontend's
// fallback: Tab and Shift+Tab go round the controls with the tab group as
// one stop (its checked tab); on that tab Left and Right check the
// neighbouring usable tab and show its list (no further at either end),
// Down goes into the shown list without moving its selection, Up stays;
// in the list the arrows move one row at a time; a key with a modifier
// leaves the tabs alone.
TEST_F(ScenarioPageTest, KeysMoveTheFocusAndSwitchTabsAndRowsOneAtATime) {
    constexpr uint32_t kShift = 0x01;
    struct Press {
        uint32_t key, modifiers;
        uint32_t focus;  // the control that holds the focus after the key
        uint32_t tab;    // the checked tab
        int32_t row;     // the focused list's selected row (-1: not a list)
    };
    struct Case {
        const char* name;
        uint32_t netMode;
        std::vector<Press> presses;
    };
    const uint32_t levels = kScenarioLevelsTab, list = kScenarioLevelList;
    // A tab pressed by key runs its handler through the action queue, as a
    // press does.
    const uint32_t* savedPage = UiAction_InstalledPage(0x20);
    UiAction_InstallHandlerPage(0x20, FrontendActionPage());
    const Case cases[] = {
        {"Tab round the page and Shift+Tab back",
         0,
         {{kUiKeyTab, 0, list, levels, 0},
          {kUiKeyTab, 0, kScenarioBack, levels, -1},
          {kUiKeyTab, 0, kScenarioStart, levels, -1},
          {kUiKeyTab, 0, levels, levels, -1},
          {kUiKeyTab, kShift, kScenarioStart, levels, -1},
          {kUiKeyTab, kShift, kScenarioBack, levels, -1},
          {kUiKeyTab, kShift, list, levels, 0},
          {kUiKeyTab, kShift, levels, levels, -1}}},
        {"Down into the list, every row down and up",
         0,
         {{kUiKeyUp, 0, levels, levels, -1},
          {kUiKeyDown, 0, list, levels, 0},
          {kUiKeyDown, 0, list, levels, 1},
          {kUiKeyDown, 0, list, levels, 2},
          {kUiKeyDown, 0, list, levels, 2},
          {kUiKeyUp, 0, list, levels, 1},
          {kUiKeyUp, 0, list, levels, 0},
          {kUiKeyUp, 0, list, levels, 0},
          {kUiKeyTab, kShift, levels, levels, -1}}},
        {"Left and Right switch tabs and stop at the ends",
         0,
         {{kUiKeyLeft, 0, kScenarioSavesTab, kScenarioSavesTab, -1},
          {kUiKeyLeft, 0, kScenarioSavesTab, kScenarioSavesTab, -1},
          {kUiKeyDown, 0, kScenarioSaveList, kScenarioSavesTab, 0},
          {kUiKeyDown, 0, kScenarioSaveList, kScenarioSavesTab, 1},
          {kUiKeyTab, kShift, kScenarioSavesTab, kScenarioSavesTab, -1},
          {kUiKeyRight, 0, levels, levels, -1},
          {kUiKeyRight, 0, kScenarioCampaignsTab, kScenarioCampaignsTab, -1},
          {kUiKeyDown, 0, kScenarioCampaignList, kScenarioCampaignsTab, 0},
          {kUiKeyTab, kShift, kScenarioCampaignsTab, kScenarioCampaignsTab, -1},
          {kUiKeyRight, 0, kScenarioCustomMapsTab, kScenarioCustomMapsTab, -1},
          {kUiKeyRight, 0, kScenarioCustomMapsTab, kScenarioCustomMapsTab, -1},
          {kUiKeyLeft, 0, kScenarioCampaignsTab, kScenarioCampaignsTab, -1},
          {kUiKeyLeft, 0, levels, levels, -1}}},
        {"a key with a modifier leaves the tabs alone", 0, {{kUiKeyLeft, kShift, levels, levels, -1}}},
        {"a host's saves tab is off: Left stays", 2, {{kUiKeyLeft, 0, levels, levels, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScenarioSelectionPage_ShowLevelsTab(Node(levels));
        UiActionQueue_DispatchPending();
        NetModeFlags = c.netMode;
        ScenarioSelectionPage_Open(FrontendRoot);
        ASSERT_EQ(UiNode_At(UiFocusNode), Node(levels));
        for (size_t i = 0; i < c.presses.size(); ++i) {
            const Press& p = c.presses[i];
            SCOPED_TRACE("key " + std::to_string(i));
            UiInput_DispatchKey(p.key, p.modifiers);
            UiActionQueue_DispatchPending();
            EXPECT_EQ(UiNode_At(UiFocusNode), Node(p.focus)) << "focus at the control of offset " << p.focus;
            EXPECT_TRUE(Checked(p.tab));
            for (uint32_t tab : {uint32_t{kScenarioSavesTab}, levels, uint32_t{kScenarioCampaignsTab}, uint32_t{kScenarioCustomMapsTab}}) {
                if (tab != p.tab) { EXPECT_FALSE(Checked(tab)) << tab; }
            }
            if (p.row >= 0) { EXPECT_EQ(Selected(p.focus), static_cast<uint32_t>(p.row)); }
        }
        NetModeFlags = 0;
    }
    UiActionQueue_Clear();
    UiAction_InstallHandlerPage(0x20, savedPage);
    UiFocus_Set(nullptr);
}

TEST_F(ScenarioPageTest, SavesNewestFirstWithTheirDescriptionsAndAnEmptyFolderDisablesStart) {
    ScenarioSelectionPage_Open(FrontendRoot);
    ScenarioSelectionPage_ShowSavesTab(Node(kScenarioSavesTab));
    EXPECT_TRUE(Checked(kScenarioSavesTab));
    EXPECT_EQ(SubPage(), 0u);
    EXPECT_EQ(Names(kScenarioSaveList), (std::vector<std::string>{"new.sve", "mid.sve", "old.sve"}));
    EXPECT_TRUE(Enabled(kScenarioStart));
    EXPECT_EQ(Word(kScenarioSaveDescriptionText), 0x2232u) << "new.sve: level 2's title, no campaign";
    ScenarioSelectionCommand_SelectSave(0, 0, 0, 2);
    EXPECT_EQ(Word(kScenarioSaveDescriptionText), 8542u) << "old.sve: a campaign's save";
    EXPECT_EQ(Flat(TextResource_Get(8542)), "The island - campaign Sample campaign");
    EXPECT_EQ(TextResource_Get(0x2231)[0], 0x8000) << "its colour command became colour 0";

    WriteCatalog({}, {}, {});
    ScenarioSelectionCommand_ShowSaveList(0, 0, 0, 0);
    EXPECT_EQ(List(kScenarioSaveList)->rows, 0u);
    EXPECT_EQ(List(kScenarioSaveList)->rowCount, 0u);
    EXPECT_FALSE(Enabled(kScenarioStart));
    EXPECT_EQ(ScenarioSaveList.rows, nullptr);
    // Start on the empty list starts nothing.
    StandInCalls_Take();
    ScenarioSelectionPage_StartSelected(Node(kScenarioStart));
    EXPECT_TRUE(StandInCalls_Take().empty());
}

TEST_F(ScenarioPageTest, CampaignsSortedByNumber) {
    ScenarioSelectionPage_Open(FrontendRoot);
    ScenarioSelectionPage_ShowCampaignsTab(Node(kScenarioCampaignsTab));
    EXPECT_EQ(SubPage(), 2u);
    EXPECT_EQ(Names(kScenarioCampaignList), (std::vector<std::string>{"c2", "c5", "c9"}));
    EXPECT_EQ(CellText(RowAt(List(kScenarioCampaignList), 0), 84), TextResource_Get(8736 + 2));
    EXPECT_EQ(Word(kScenarioCampaignDescriptionText), 0x230002u);
    EXPECT_TRUE(Enabled(kScenarioStart));
    EXPECT_TRUE(Enabled(kScenarioCampaignList));
}

// Each select handler with a row in range, at the count and far beyond: one
// line for the whole program's life, the description left empty.
TEST_F(ScenarioPageTest, SelectHandlersTable) {
    ScenarioSelectionPage_Open(FrontendRoot);
    const struct {
        CommandHandlerFn show;
        uint32_t textOffset;
        uint32_t row1;  // the description of row 1
    } tabs[] = {{ScenarioSelectionCommand_ShowSaveList, kScenarioSaveDescriptionText, 0x2230u},
                {ScenarioSelectionCommand_ShowLevelList, kScenarioLevelDescriptionText, (2u + 0x23001) * 16},
                {ScenarioSelectionCommand_ShowCampaignTab, kScenarioCampaignDescriptionText, 0x230005u}};
    LogCapture log;
    for (uint32_t tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(tab);
        tabs[tab].show(0, 0, 0, 0);
        const CommandHandlerFn select = ScenarioSelectionSelectHandlers[tab];
        select(0, 0, 0, 1);
        EXPECT_EQ(Word(tabs[tab].textOffset), tabs[tab].row1);
        select(0, 0, 0, 3);
        EXPECT_EQ(Word(tabs[tab].textOffset), 8541u) << "at the count: the empty description";
        select(0, 0, 0, 0xFFFFFFFFu);
        EXPECT_EQ(Word(tabs[tab].textOffset), 8541u);
    }
    // (The campaign tab logs that the catalog's campaign files are missing.)
    std::vector<std::string> lines;
    for (const std::string& line : log.Lines()) {
        if (line.rfind("campaign tab: ", 0) != 0) lines.push_back(line);
    }
    EXPECT_EQ(lines, std::vector<std::string>{"scenario selection: row index 3 out of range, ignored"});
    // A list without rows: nothing is selected or logged.
    WriteCatalog({}, {}, {});
    ScenarioSelectionCommand_ShowLevelList(0, 0, 0, 0);
    ScenarioSelectionCommand_SelectLevel(0, 0, 0, 0);
    EXPECT_EQ(Word(kScenarioLevelDescriptionText), 8541u);
    EXPECT_FALSE(Enabled(kScenarioLevelList));
    EXPECT_FALSE(Enabled(kScenarioStart));
}

TEST_F(ScenarioPageTest, StartRunsWhatTheCheckedTabHolds) {
    ScenarioSelectionPage_Open(FrontendRoot);
    // A level: the scenario session gets the row (it cannot load the level
    // here, so that is reported and the page stays).
    ScenarioSelectionCommand_SelectLevel(0, 0, 0, 1);
    LogCapture log;
    ScenarioSelectionPage_StartSelected(Node(kScenarioStart));
    EXPECT_EQ(log.CountStartingWith("FrontendScenarioSession_LoadOrRequestLevelAsset: loading \"level\\canyon.lev\" failed"),
              1u);
    EXPECT_EQ(std::u16string(FrontendScenarioPath), u"") << "level\\canyon.lev failed and was dropped";
    EXPECT_EQ(ReportedErrors().size(), 1u);
    EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 10u);

    // A savegame: ROM action 2 with save\<file title>.sve.
    ScenarioSelectionPage_ShowSavesTab(Node(kScenarioSavesTab));
    ScenarioSelectionCommand_SelectSave(0, 0, 0, 1);
    ScenarioSelectionPage_StartSelected(Node(kScenarioStart));
    EXPECT_EQ(std::u16string(FrontendScenarioPath), u"save\\mid.sve");
    EXPECT_EQ(UiPageStack_CurrentPage(Frontend_MainStack()), 0u) << "the page is left";
    EXPECT_EQ(FrontendRequest, 6u) << "entry 2 of the scenario view loads a savegame";

    // A campaign: the bundle with the campaign tab's level (0) and the row.
    FrontendRequest = 0;
    ScenarioSelectionPage_Open(FrontendRoot);
    ScenarioSelectionPage_ShowCampaignsTab(Node(kScenarioCampaignsTab));
    ScenarioSelectionCommand_SelectCampaign(0, 0, 0, 2);
    const std::vector<CommandRecord> sent = FrontendCommands_SentAsHost([this] {
        ScenarioSelectionPage_StartSelected(Node(kScenarioStart));
    });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].word0 >> 8, 0xB70u);
    EXPECT_EQ(sent[0].a, 0u);
    EXPECT_EQ(sent[0].c, 2u);
    ScenarioSelectionPage_StartSelected(Node(kScenarioStart));
    EXPECT_EQ(log.CountStartingWith("campaign \"level\\c9.cgn\": 0 bytes"), 1u) << "row 2 is c9";

    // No tab checked and enabled: nothing.
    UiButton_SetChecked(0, Node(kScenarioCampaignsTab));
    const size_t lines = log.Lines().size(), reported = ReportedErrors().size();
    ScenarioSelectionPage_StartSelected(Node(kScenarioStart));
    EXPECT_EQ(log.Lines().size(), lines);
    EXPECT_EQ(ReportedErrors().size(), reported);
}

// A save whose file title is empty (here its listed name holds a control
// character) starts nothing: no "save\.sve" is loaded.
TEST_F(ScenarioPageTest, ASaveWithoutAFileTitleStartsNothing) {
    WriteCatalog({}, {}, {{u"bad\x01name.sve", 1, -1, false, 9, 0, u"x"}});
    ScenarioSelectionPage_Open(FrontendRoot);
    ScenarioSelectionPage_ShowSavesTab(Node(kScenarioSavesTab));
    ASSERT_EQ(List(kScenarioSaveList)->rowCount, 1u);
    FrontendScenarioPath[0] = 0;
    StandInCalls_Take();
    LogCapture log;
    ScenarioSelectionPage_StartSelected(Node(kScenarioStart));
    ScenarioSelectionPage_StartSelected(Node(kScenarioStart));
    EXPECT_TRUE(StandInCalls_Take().empty());
    EXPECT_EQ(FrontendScenarioPath[0], 0);
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"scenario selection: savegame row 0 has no file name to load, nothing started"});
}

TEST_F(ScenarioPageTest, RowClicksSelectAndADoubleClickStarts) {
    ScenarioSelectionPage_Open(FrontendRoot);
    UiNode* list = Node(kScenarioLevelList);
    UiListBox_SelectRow(2, list);
    ScenarioSelectionPage_LevelRowClick(list);
    EXPECT_EQ(Word(kScenarioLevelDescriptionText), (1u + 0x23001) * 16) << "island.";
    list->kindFlags |= kUiListConfirmed;
    const std::vector<CommandRecord> sent = FrontendCommands_SentAsHost([&] { ScenarioSelectionPage_LevelRowClick(list); });
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().word0 >> 8, 0x920u);
    EXPECT_EQ(sent.back().c, 2u);
}

TEST_F(ScenarioPageTest, CustomMapsTabIsOffInANetworkGameAndInOriginalMode) {
    const struct {
        uint32_t mode;
        bool original;
        bool enabled;
    } cases[] = {{0, false, true}, {2, false, false}, {1, false, false}, {0, true, false}};
    Settings_Load();  // a settings block to hold the original mode
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " original " << c.original);
        NetModeFlags = c.mode;
        OriginalMode_Apply(c.original);
        ScenarioSelectionPage_Open(FrontendRoot);
        EXPECT_EQ(Enabled(kScenarioCustomMapsTab), c.enabled);
        // A host cannot choose the saves tab; a client none of the tabs.
        EXPECT_EQ(Enabled(kScenarioSavesTab), c.mode == 0);
        EXPECT_EQ(Enabled(kScenarioLevelsTab), c.mode != 1);
        EXPECT_EQ(Enabled(kScenarioBack), c.mode != 1);
        if (c.mode == 1) { EXPECT_FALSE(Enabled(kScenarioStart)); }
    }
    NetModeFlags = 0;
    OriginalMode_Apply(false);
    Settings_Release();
}

// Step 7 of the frontend's page tick: with the levels tab shown, the level
// titles are coloured by the other players' level sets; the empty text is
// never written.
TEST_F(ScenarioPageTest, PageTickMarksLevelRowsByTheOtherPlayersSets) {
    WriteCatalog({[] {
                      CatalogRecordSpec s;
                      s.name = u"island.";
                      s.levelId = 1;
                      return s;
                  }(),
                  [] {
                      CatalogRecordSpec s;
                      s.name = u"first.";
                      s.levelId = 0;
                      return s;
                  }(),
                  [] {
                      CatalogRecordSpec s;
                      s.name = u"none.";
                      s.levelId = 100;  // no title text
                      return s;
                  }()},
                 {}, {});
    ScenarioSelectionPage_Open(FrontendRoot);
    ASSERT_EQ(TextResource_Get(0x2231)[0], 0x8001);
    Frontend_PageTick(FrontendRoot);
    EXPECT_EQ(TextResource_Get(0x2231)[0], 0x8000) << "a lone player has every level";
    EXPECT_EQ(TextResource_Get(0x2230)[0], 0x8000);
    EXPECT_EQ(EmptyText[0], 0);
    // Three players: player 1 has rows 0 and 1, player 2 rows 0 and 2.
    NetSessionPlayerCount = 3;
    LobbyPlayers[1].levelSet[0] = 0x3;
    LobbyPlayers[2].levelSet[0] = 0x5;
    Frontend_PageTick(FrontendRoot);
    EXPECT_EQ(TextResource_Get(0x2231)[0], 0x8000) << "row 0 (island.) everybody has";
    EXPECT_EQ(TextResource_Get(0x2230)[0], 0x8001) << "row 1 (first.) player 2 lacks";
    // Another tab: nothing is marked.
    LobbyPlayers[2].levelSet[0] = 0x7;
    ScenarioSelectionPage_ShowSavesTab(Node(kScenarioSavesTab));
    Frontend_PageTick(FrontendRoot);
    EXPECT_EQ(TextResource_Get(0x2230)[0], 0x8001);
    NetSessionPlayerCount = 1;
    LobbyPlayers[1].levelSet[0] = LobbyPlayers[2].levelSet[0] = 0;
}

}  // namespace
