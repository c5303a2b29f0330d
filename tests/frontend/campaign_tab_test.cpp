// The campaign tab form on the scenario page: built from catalog campaigns
// written as files (campaign records, level files, progress files from the
// fixture writers), its buttons and labels, the mission status over fresh
// and partial progress in English and German, clicks, Start, and a network
// client following the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "data/richtext.h"
#include "data/text_resource.h"
#include "frontend/campaign_level_info.h"
#include "frontend/campaign_tab.h"
#include "tests/fixtures/level_file.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/richtext_layout.h"
#include "tests/fixtures/progress_file.h"
#include "tests/frontend/scenario_page_support.h"

namespace {

std::string Flat(const char16_t* text) {
    char flat[400];
    RichText_FlattenToBytes(sizeof flat, flat, text);
    return flat;
}

// UTF-8 (one- and two-byte forms) as UTF-16.
std::u16string Wide(const std::string& text) {
    std::u16string wide;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xC0 && i + 1 < text.size()) {
            wide.push_back(static_cast<char16_t>((c & 0x1F) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F)));
        } else {
            wide.push_back(c);
        }
    }
    return wide;
}

// The branching campaign, first level 1: mission 1 won with selection 0
// goes on to 2, with selection 1 to 3 (the alternative branch); 2 goes on
// to 4 carrying its units, 3 goes on to 4 without them.
CampaignFileSpec Branching() {
    CampaignFileSpec spec;
    spec.firstLevel = 1;
    auto row = [](int32_t id, std::array<int32_t, 8> next, uint32_t carry = 0) {
        CampaignLevelSpec level;
        level.levelId = id;
        level.levelFile = u"m";
        level.successors = next;
        level.carryMask = carry;
        return level;
    };
    spec.levels = {row(1, {2, 3, -1, -1, -1, -1, -1, -1}), row(2, {4, -1, -1, -1, -1, -1, -1, -1}, 1),
                   row(3, {4, -1, -1, -1, -1, -1, -1, -1}), row(4, {-1, -1, -1, -1, -1, -1, -1, -1})};
    return spec;
}

// A chain of `n` levels from `first`.
CampaignFileSpec Chain(int32_t n, int32_t first = 1) {
    CampaignFileSpec spec;
    spec.firstLevel = first;
    for (int32_t id = first; id < first + n; ++id) {
        CampaignLevelSpec level;
        level.levelId = id;
        level.levelFile = u"m";
        if (id + 1 < first + n) level.successors[0] = id + 1;
        spec.levels.push_back(level);
    }
    return spec;
}

struct Campaign {
    std::u16string name;  // catalog name (up to the dot: the progress key)
    uint32_t number;
    CampaignFileSpec spec;
};

class CampaignTabTest : public ScenarioPageTest {
protected:
    void SetUp() override {
        ScenarioPageTest::SetUp();
        CampaignLevelInfo_ForgetCache();
        CampaignTab_ForgetCaches();
        if (Settings_Block() == nullptr) Settings_Load();
        Settings_SetOriginalMode(false);
        // The campaign rules reach the fingerprint through their slots.
        savedSlots_ = CampaignServiceSlots;
        CampaignServiceSlots = {CampaignRecord_Crc32, CampaignGraph_ListMissionPaths, CampaignLevelInfo_Lookup,
                                CampaignLevelInfo_Read};
        LevelFileSpec level;
        level.levelNumber = 1;
        level.triggers[0] = {1, 1, 0, 1, 0, 0};
        level.triggers[1] = {1, 1, 0, 1, 1, 0};
        WriteFiles({{"level\\m.lev", LevelFile_Write(level), "", 0}});
    }
    void TearDown() override {
        CampaignServiceSlots = savedSlots_;
        Settings_SetOriginalMode(false);
        NetModeFlags = 0;
        CampaignLevelInfo_ForgetCache();
        CampaignTab_ForgetCaches();
        ScenarioPageTest::TearDown();
    }
    // Writes the catalog of these campaigns and their files.
    void Write(const std::vector<Campaign>& campaigns) {
        std::vector<CatalogRecordSpec> rows;
        std::vector<GameFile> files;
        for (const Campaign& c : campaigns) {
            CatalogRecordSpec row;
            row.name = c.name;
            row.value80 = c.number;
            rows.push_back(row);
            std::u16string file = c.name.substr(0, c.name.find(u'.'));
            files.push_back({"level\\" + std::string(file.begin(), file.end()) + ".cgn", CampaignFile_Build(c.spec), "", 0});
        }
        WriteFiles(files);
        WriteCatalog({}, rows, {});
    }
    // The progress of the branching campaign under key "branch".
    void WriteProgress(std::vector<ProgressFileWin> wins, std::vector<ProgressFileSnapshot> snapshots = {}) {
        const Bytes record = CampaignFile_Build(Branching());
        const uint64_t print = CampaignRecord_Crc32(reinterpret_cast<const CampaignRecord*>(record.data()));
        ProgressFileSection section;
        section.key = "branch";
        section.flag = 1;
        section.crc = static_cast<uint32_t>(print);
        section.rows = static_cast<int32_t>(print >> 32);
        section.wins = std::move(wins);
        section.snapshots = std::move(snapshots);
        WriteFiles({{"save\\kampagne.dat", ProgressFile_BuildSections({section}), "", 0}});
    }
    CampaignServiceSlotTable savedSlots_{};
    void ShowTab() {
        ScenarioSelectionPage_Open(FrontendRoot);
        ScenarioSelectionPage_ShowCampaignsTab(Node(kScenarioCampaignsTab));
    }
    std::string ButtonText(uint32_t k) {
        return Flat(TextResource_Get(UiButton_Of(Node(kCampaignTabButtons + 96 * k))->text));
    }
    std::string Status() { return Flat(TextResource_Get(Word(kCampaignTabStatus + 84))); }
    std::string Title() { return Flat(TextResource_Get(Word(kCampaignTabTitle + 84))); }
    std::string LevelTitle() { return Flat(TextResource_Get(kLevelTitleTextBase + 1)); }
    // A press on mission m's box, as the toolkit hands it (double: the
    // second press of a double click).
    void Press(int32_t m, bool twice = false) {
        UiNode* map = Node(kCampaignTabMap);
        const CampaignMissionPosition& p = CampaignTab_Entries()[CampaignTab_SelectedCampaign()].layout.positions[m];
        if (twice) map->state |= kUiDoublePress;
        CampaignMapView_PrimaryPress(0, map->top + p.y, map->left + p.x, map);
        map->state &= ~kUiDoublePress;
    }
};

TEST_F(CampaignTabTest, OneButtonPerCampaignWithWonAndTotal) {
    // "same" and "copy" hold equal records (copy listed first, with the
    // larger number): one button, named by the smaller number's row.
    Write({{u"copy.", 7, Chain(3)}, {u"branch.", 4, Branching()}, {u"same.", 6, Chain(3)}});
    WriteProgress({{1, 1, 0}});
    ShowTab();
    ASSERT_TRUE(CampaignTab_IsTabForm());
    EXPECT_EQ(SubPage(), 2u);
    const std::vector<CampaignTabEntry>& entries = CampaignTab_Entries();
    ASSERT_EQ(entries.size(), 2u);
    // The list is sorted by number: branch (4), same (6), copy (7).
    EXPECT_EQ(entries[0].progressKey, "branch");
    EXPECT_EQ(entries[0].listRow, 0);
    EXPECT_EQ(entries[0].wonCount, 1);
    EXPECT_EQ(entries[0].states, (std::vector<uint8_t>{2, 1, 0, 0}));
    EXPECT_EQ(entries[1].progressKey, "same");
    EXPECT_EQ(entries[1].listRow, 1);
    EXPECT_EQ(entries[1].memberRows, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(ButtonText(0), Flat(TextResource_Get(8736 + 4)) + " 1/4");
    EXPECT_EQ(ButtonText(1), Flat(TextResource_Get(8736 + 6)) + " 0/3");
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(Enabled(kCampaignTabButtons + 96 * k), k < 2) << k;
    EXPECT_TRUE(Checked(kCampaignTabButtons)) << "the list's selected row's campaign is shown";
    EXPECT_FALSE(Checked(kCampaignTabButtons + 96));
    // The buttons share the 480 pixels from the first's left edge to the last's right.
    EXPECT_EQ(Node(kCampaignTabButtons)->leftOffset, -240);
    EXPECT_EQ(Node(kCampaignTabButtons + 96)->rightOffset, 240);
    EXPECT_EQ(Node(kCampaignTabButtons + 96)->leftOffset, Node(kCampaignTabButtons)->rightOffset + 6);
    // The first open mission is selected.
    EXPECT_EQ(CampaignTab_SelectedMission(), 1);
    EXPECT_EQ(Title(), "Mission 2: " + LevelTitle());
    EXPECT_EQ(Word(kCampaignTabName + 84), 8736u + 4);

    // The second button: the command selects its campaign (locally at once).
    CampaignTab_ButtonPressed(Node(kCampaignTabButtons + 96));
    EXPECT_EQ(CampaignTab_SelectedCampaign(), 1);
    EXPECT_TRUE(Checked(kCampaignTabButtons + 96));
    EXPECT_FALSE(Checked(kCampaignTabButtons));
    EXPECT_EQ(Selected(kScenarioCampaignList), 1u);
    EXPECT_EQ(CampaignTab_CurrentCampaignRow(), 1u);
    // A disabled button has no campaign: the check marks stay.
    CampaignTab_ButtonPressed(Node(kCampaignTabButtons + 96 * 4));
    EXPECT_EQ(CampaignTab_SelectedCampaign(), 1);
    EXPECT_TRUE(Checked(kCampaignTabButtons + 96));

    // Shown again later, the tab starts on the campaign shown last.
    ScenarioSelectionPage_ShowLevelsTab(Node(kScenarioLevelsTab));
    EXPECT_EQ(SubPage(), 1u);
    ScenarioSelectionPage_ShowCampaignsTab(Node(kScenarioCampaignsTab));
    EXPECT_EQ(CampaignTab_SelectedCampaign(), 1);
}

// The cases in which the campaign list stays, each with its line.
TEST_F(CampaignTabTest, TheListStaysWhenTheCampaignsCannotAllBeShown) {
    std::vector<Campaign> seven;
    for (int32_t i = 0; i < 7; ++i) {
        seven.push_back({u"c" + std::u16string(1, static_cast<char16_t>(u'0' + i)), static_cast<uint32_t>(i),
                         Chain(2 + i)});
    }
    CampaignFileSpec noFirst = Chain(2);
    noFirst.levels[0].levelFile = u"missing";
    const struct Case {
        const char* what;
        std::vector<Campaign> campaigns;
        bool originalMode;
        std::string line;
    } cases[] = {
        {"seven distinct campaigns", seven, false,
         "campaign tab: 7 campaigns, more than 6 buttons; the campaigns list is shown"},
        {"a missing campaign file", {{u"branch.", 1, Branching()}, {u"gone.", 2, {}}}, false,
         "campaign tab: catalog campaign \"level\\gone.cgn\" cannot be read"},
        {"a first level that is no usable level", {{u"broken.", 1, noFirst}}, false,
         "campaign tab: campaign \"broken\" has no first mission; the campaigns list is shown"},
        {"a name that is no progress key", {{u"bad-key.", 1, Chain(2)}}, false,
         "campaign tab: campaign name \"bad-key\" is not a progress key; the campaigns list is shown"},
        {"original mode", {{u"branch.", 1, Branching()}}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CampaignTab_ForgetCaches();
        Settings_SetOriginalMode(c.originalMode);
        // The missing file's row is written, then its file taken away.
        Write(c.campaigns);
        Remove("level/gone.cgn");
        LogCapture log;
        ShowTab();
        EXPECT_FALSE(CampaignTab_IsTabForm());
        EXPECT_EQ(SubPage(), 2u);
        EXPECT_TRUE(CampaignTab_Entries().empty());
        // (Each build of the tab writes its line again.)
        for (const std::string& line : log.Lines()) {
            if (line.rfind("campaign tab: ", 0) == 0) { EXPECT_EQ(line, c.line); }
        }
        if (!c.line.empty()) { EXPECT_TRUE(log.Has(c.line)); }
        // Start then starts the list's campaign by its own rules.
        uint32_t level = 7;
        EXPECT_TRUE(CampaignTab_StartMission(&level));
        EXPECT_EQ(level, 0u);
        EXPECT_EQ(CampaignTab_CurrentCampaignRow(), 0u);
    }
}

// The status line of every mission over fresh and partial progress files,
// in English and German.
TEST_F(CampaignTabTest, StatusOverProgress) {
    Write({{u"branch.", 1, Branching()}});
    ProgressFileSnapshot snapshot;
    snapshot.target = 4;
    snapshot.source = 2;
    snapshot.units = {{5, 1, 10, 20, 0}};
    struct Case {
        const char* what;
        std::vector<ProgressFileWin> wins;
        std::vector<ProgressFileSnapshot> snapshots;
        uint32_t net;
        std::vector<std::string> english;  // missions 1..4
        std::vector<std::string> german;
        std::vector<bool> startable;
    };
    const std::vector<Case> cases = {
        {"fresh", {}, {}, 0,
         {"Unlocked", "Locked - follows mission 1 (%s)", "Locked - follows mission 1 (%s)",
          "Locked - follows mission 2 (%s)"},
         {"Freigeschaltet", "Gesperrt - folgt auf Mission 1 (%s)", "Gesperrt - folgt auf Mission 1 (%s)",
          "Gesperrt - folgt auf Mission 2 (%s)"},
         {true, false, false, false}},
        {"mission 1 won along both branches", {{1, 3, 1}}, {}, 0,
         {"Completed - can be played again.", "Unlocked - follows mission 1 (%s)",
          "Unlocked - alternative branch after mission 1 (%s)", "Locked - follows mission 2 (%s)"},
         {"Abgeschlossen - erneut spielbar.", "Freigeschaltet - folgt auf Mission 1 (%s)",
          "Freigeschaltet - alternativer Zweig nach Mission 1 (%s)", "Gesperrt - folgt auf Mission 2 (%s)"},
         {true, true, true, false}},
        {"mission 2 won without a snapshot for 4", {{1, 1, 0}, {2, 1, 0}}, {}, 0,
         {"Completed - can be played again.", "Completed - can be played again.",
          "Locked - follows mission 1 (%s)", "Needs the units from mission 2 (%s) - win mission 2."},
         {"Abgeschlossen - erneut spielbar.", "Abgeschlossen - erneut spielbar.",
          "Gesperrt - folgt auf Mission 1 (%s)",
          "Benötigt die Einheiten aus Mission 2 (%s) - Mission 2 gewinnen."},
         {true, true, false, false}},
        {"with the snapshot", {{1, 1, 0}, {2, 1, 0}}, {snapshot}, 0,
         {"Completed - can be played again.", "Completed - can be played again.",
          "Locked - follows mission 1 (%s)", "Unlocked - follows mission 2 (%s)"},
         {}, {true, true, false, true}},
        {"with the snapshot in a network game", {{1, 1, 0}, {2, 1, 0}}, {snapshot}, 2,
         {"Completed - can be played again.", "Completed - can be played again.",
          "Locked - follows mission 1 (%s)", "In a network game only reachable via mission 2."},
         {"Abgeschlossen - erneut spielbar.", "Abgeschlossen - erneut spielbar.",
          "Gesperrt - folgt auf Mission 1 (%s)", "Im Netzwerkspiel nur über Mission 2 erreichbar."},
         {true, true, false, false}},
        {"mission 4 won with the snapshot", {{1, 1, 0}, {2, 1, 0}, {4, 1, 0}}, {snapshot}, 0,
         {"Completed - can be played again.", "Completed - can be played again.",
          "Locked - follows mission 1 (%s)",
          "Completed - can be played again. Takes over the units from mission 2 (%s)."},
         {}, {true, true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteProgress(c.wins, c.snapshots);
        for (uint32_t language : {44u, 49u}) {
            const std::vector<std::string>& lines = language == 44 ? c.english : c.german;
            if (lines.empty()) continue;
            SCOPED_TRACE(language);
            TextLanguage_Select(language);
            NetModeFlags = 0;
            ShowTab();
            NetModeFlags = c.net;
            ASSERT_TRUE(CampaignTab_IsTabForm());
            for (int32_t m = 0; m < 4; ++m) {
                CampaignTab_ShowCampaign(FrontendRoot, 0, m);
                std::string expected = lines[m];
                const size_t at = expected.find("%s");
                if (at != std::string::npos) expected.replace(at, 2, LevelTitle());
                EXPECT_EQ(Status(), Flat(Wide(expected).c_str())) << m;
                EXPECT_EQ(CampaignTab_MissionStatus(CampaignTab_Entries()[0], m).startable, c.startable[m]) << m;
            }
        }
    }
    TextLanguage_Select(44);
}

// A locked mission's line reads alike in every campaign: one whose way in is
// a successor slot that is no win selection of the level before (so no
// branch leads there) still names the mission it follows.
TEST_F(CampaignTabTest, ALockedMissionWithoutABranchStillNamesTheMissionItFollows) {
    CampaignFileSpec spec = Chain(2);
    spec.levels[0].successors = {-1, -1, -1, -1, -1, 2, -1, -1};
    Write({{u"branch.", 1, spec}});
    for (uint32_t language : {44u, 49u}) {
        SCOPED_TRACE(language);
        TextLanguage_Select(language);
        ShowTab();
        ASSERT_TRUE(CampaignTab_IsTabForm());
        ASSERT_EQ(CampaignTab_Entries()[0].graph.missions.size(), 2u);
        EXPECT_TRUE(CampaignTab_Entries()[0].graph.branches.empty()) << "slot 5 is no win selection";
        CampaignTab_ShowCampaign(FrontendRoot, 0, 1);
        std::string expected = language == 44 ? "Locked - follows mission 1 (%s)" : "Gesperrt - folgt auf Mission 1 (%s)";
        expected.replace(expected.find("%s"), 2, LevelTitle());
        EXPECT_EQ(Status(), Flat(Wide(expected).c_str()));
        EXPECT_FALSE(CampaignTab_MissionStatus(CampaignTab_Entries()[0], 1).startable);
    }
    TextLanguage_Select(44);
}

// Clicks select, a double press on an open mission starts it (the first
// level as 0), a locked one starts nothing.
TEST_F(CampaignTabTest, ClicksSelectAndADoublePressStarts) {
    Write({{u"branch.", 1, Branching()}});
    WriteProgress({{1, 1, 0}});
    ShowTab();
    ASSERT_TRUE(CampaignTab_IsTabForm());
    EXPECT_EQ(CampaignTab_SelectedMission(), 1);
    EXPECT_TRUE(Enabled(kScenarioStart));

    Press(2);  // locked
    EXPECT_EQ(CampaignTab_SelectedMission(), 2);
    EXPECT_EQ(CampaignMapView_Selection(), 2);
    EXPECT_FALSE(Enabled(kScenarioStart));
    StandInCalls_Take();
    Press(2, true);
    EXPECT_TRUE(StandInCalls_Take().empty()) << "a locked mission's double press starts nothing";
    LogCapture log;
    ScenarioSelectionPage_StartSelected(Node(kScenarioStart));
    EXPECT_TRUE(log.Has("campaign tab: mission 3 cannot be started"));
    EXPECT_TRUE(Calls("FrontendScenarioSession_LoadOrRequestCampaignBundle").empty());

    Press(1);
    EXPECT_TRUE(Enabled(kScenarioStart));
    EXPECT_TRUE(StandInCalls_Take().empty()) << "a first press only selects";
    std::vector<CommandRecord> calls = FrontendCommands_SentAsHost([&] { Press(1, true); });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].word0 >> 8, 0xB70u);
    EXPECT_EQ(calls[0].a, 2u);
    EXPECT_EQ(calls[0].c, 0u);

    // The first level starts as 0 (the campaign's own rules).
    ScenarioSelectionPage_Open(FrontendRoot);
    ScenarioSelectionPage_ShowCampaignsTab(Node(kScenarioCampaignsTab));
    Press(0);
    calls = FrontendCommands_SentAsHost([&] { Press(0, true); });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, 0u);
    EXPECT_EQ(calls[0].c, 0u);
}

// Each mission's box on the map holds its number and the number's shadow
// inside its frame, whose pieces may be thicker than a 28 x 16 box leaves
// room for (as the sample's are); a press anywhere in the box, at its
// corners too, chooses the mission, and one beside it does not.
TEST_F(CampaignTabTest, EachMissionsBoxHoldsItsNumberInsideItsFrameAndTakesPressesAllOver) {
    Write({{u"branch.", 1, Branching()}});
    WriteProgress({{1, 1, 0}});
    ShowTab();
    ASSERT_TRUE(CampaignTab_IsTabForm());
    const std::vector<CampaignMission>& missions = CampaignTab_Entries()[CampaignTab_SelectedCampaign()].graph.missions;
    ASSERT_GE(missions.size(), 2u);
    UiNode* map = Node(kCampaignTabMap);
    const int32_t count = static_cast<int32_t>(missions.size());
    for (int32_t m = 0; m < count; ++m) {
        SCOPED_TRACE(m);
        const CampaignMapBox b = CampaignMapView_MissionBox(map, m);
        EXPECT_GE(b.right - b.left, 28);
        EXPECT_GE(b.bottom - b.top, 16);
        const std::string digits = std::to_string(missions[static_cast<size_t>(m)].number);
        const std::u16string number(digits.begin(), digits.end());
        const uint64_t size = RichText_Measure(0, number.c_str());
        EXPECT_GE(b.innerRight - b.innerLeft, static_cast<int32_t>(size & 0xFFFFFFFFu) + 2 + 2) << "the number, its shadow and a pixel";
        EXPECT_GE(b.innerBottom - b.innerTop, static_cast<int32_t>(size >> 32) + 2) << "the number and its shadow";
        const int32_t other = (m + 1) % count;
        const CampaignMapBox o = CampaignMapView_MissionBox(map, other);
        const int32_t corners[4][2] = {{b.top, b.left}, {b.top, b.right - 1}, {b.bottom - 1, b.left}, {b.bottom - 1, b.right - 1}};
        for (const auto& c : corners) {
            CampaignMapView_PrimaryPress(0, (o.top + o.bottom) / 2, (o.left + o.right) / 2, map);
            ASSERT_EQ(CampaignMapView_Selection(), other);
            CampaignMapView_PrimaryPress(0, c[0], c[1], map);
            EXPECT_EQ(CampaignMapView_Selection(), m) << "a press at " << c[1] << "," << c[0];
        }
        CampaignMapView_PrimaryPress(0, (o.top + o.bottom) / 2, (o.left + o.right) / 2, map);
        CampaignMapView_PrimaryPress(0, b.top - 1, b.left - 1, map);
        EXPECT_EQ(CampaignMapView_Selection(), other) << "a press beside the box";
    }
}

// The map by keys while it holds the focus: the arrows choose the mission
// before or after the selected one, one at a time, and stop at either end;
// Enter starts an open mission as a double press does, and nothing on a
// locked one (Start is off). Without the focus the map takes no key.
TEST_F(CampaignTabTest, TheMapsArrowsChooseMissionsOneAtATimeAndEnterStarts) {
    Write({{u"branch.", 1, Branching()}});
    WriteProgress({{1, 1, 0}});
    ShowTab();
    ASSERT_TRUE(CampaignTab_IsTabForm());
    UiNode* map = Node(kCampaignTabMap);
    EXPECT_NE(map->state & kUiTabStop, 0u) << "Tab reaches the map";
    ASSERT_EQ(CampaignTab_SelectedMission(), 1);
    UiFocus_Set(map);
    const struct {
        uint32_t key;
        int32_t mission;
    } presses[] = {{kUiKeyRight, 2}, {kUiKeyDown, 3}, {kUiKeyRight, 3}, {kUiKeyLeft, 2},
                   {kUiKeyUp, 1},    {kUiKeyLeft, 0}, {kUiKeyUp, 0},    {kUiKeyRight, 1}};
    for (const auto& p : presses) {
        UiInput_DispatchKey(p.key, 0);
        EXPECT_EQ(CampaignTab_SelectedMission(), p.mission);
        EXPECT_EQ(CampaignMapView_Selection(), p.mission);
        EXPECT_EQ(UiNode_At(UiFocusNode), map);
    }
    // Enter on the open mission 2: its start, as a double press sends it.
    std::vector<CommandRecord> calls = FrontendCommands_SentAsHost([] { UiInput_DispatchKey(kUiKeyEnter, 0); });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a, 2u);
    // Enter on the locked mission 3.
    UiInput_DispatchKey(kUiKeyRight, 0);
    ASSERT_EQ(CampaignTab_SelectedMission(), 2);
    EXPECT_FALSE(Enabled(kScenarioStart));
    StandInCalls_Take();
    UiInput_DispatchKey(kUiKeyEnter, 0);
    UiActionQueue_DispatchPending();
    EXPECT_TRUE(StandInCalls_Take().empty()) << "Enter on a locked mission starts nothing";
    // Without the focus the arrows leave the map's mission alone.
    UiFocus_Set(Node(kScenarioBack));
    UiInput_DispatchKey(kUiKeyLeft, 0);
    EXPECT_EQ(CampaignTab_SelectedMission(), 2);
    UiActionQueue_Clear();
    UiFocus_Set(nullptr);
}

// A network client's clicks change nothing; its map follows the host's command.
TEST_F(CampaignTabTest, AClientFollowsTheHost) {
    Write({{u"branch.", 1, Branching()}, {u"other.", 2, Chain(2, 10)}});
    WriteProgress({{1, 3, 1}});
    NetModeFlags = 1;
    ShowTab();
    FrontendQueue_Deliver(FrontendQueue_Take());  // as the host's lockstep would run them
    ASSERT_TRUE(CampaignTab_IsTabForm());
    EXPECT_EQ(CampaignTab_SelectedMission(), 1);
    Press(2);
    EXPECT_EQ(CampaignTab_SelectedMission(), 1);
    EXPECT_EQ(CampaignMapView_Selection(), 1);
    CampaignTab_ButtonPressed(Node(kCampaignTabButtons + 96));
    EXPECT_EQ(CampaignTab_SelectedCampaign(), 0);
    EXPECT_TRUE(FrontendQueue_Take().empty());

    // The host's selection of mission 3 of the first campaign, then of the
    // second campaign's level 11.
    ScenarioSelectionCommand_SelectCampaign(0, 3, 0, 0);
    EXPECT_EQ(CampaignTab_SelectedMission(), 2);
    EXPECT_EQ(CampaignMapView_Selection(), 2);
    ScenarioSelectionCommand_SelectCampaign(0, 11, 0, 1);
    EXPECT_EQ(CampaignTab_SelectedCampaign(), 1);
    EXPECT_EQ(CampaignTab_SelectedMission(), 1);
    EXPECT_TRUE(Checked(kCampaignTabButtons + 96));

    // The host's own click sends its choice.
    NetModeFlags = 2;
    ScenarioSelectionCommand_SelectCampaign(0, 0, 0, 0);
    Press(2);
    const std::vector<CommandRecord> sent = FrontendQueue_Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].a, 3u);
    EXPECT_EQ(sent[0].c, 0u);
}

// Long titles lose characters, a dot before the suffix, until six buttons
// fit; the title and status lines are cut at their slots.
TEST_F(CampaignTabTest, LongTitlesAreShortenedAndLinesCut) {
    std::vector<Campaign> six;
    for (int32_t i = 0; i < 5; ++i) {
        six.push_back({u"c" + std::u16string(1, static_cast<char16_t>(u'0' + i)), static_cast<uint32_t>(40 + i),
                       Chain(1 + i, 100 + 10 * i)});
    }
    six.push_back({u"branch.", 45, Branching()});
    Write(six);
    ProgressFileSnapshot snapshot;
    snapshot.target = 4;
    snapshot.source = 2;
    WriteProgress({{1, 1, 0}, {2, 1, 0}, {4, 1, 0}}, {snapshot});
    static char16_t longTitle[120];
    for (int i = 0; i < 100; ++i) longTitle[i] = static_cast<char16_t>(u'A' + i % 26);
    longTitle[100] = 0;
    for (uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(TextResource_Register(8736 + 40 + i, longTitle));
    ASSERT_TRUE(TextResource_Register(kLevelTitleTextBase + 1, longTitle));
    ShowTab();
    ASSERT_TRUE(CampaignTab_IsTabForm());
    const int32_t room = (486 - 36) / 6;
    const std::vector<uint32_t> missions = {1, 2, 3, 4, 5, 4};
    const std::vector<uint32_t> won = {0, 0, 0, 0, 0, 3};
    for (uint32_t k = 0; k < 6; ++k) {
        const std::string label = ButtonText(k);
        const std::string suffix = ". " + std::to_string(won[k]) + "/" + std::to_string(missions[k]);
        ASSERT_GT(label.size(), suffix.size()) << k;
        EXPECT_EQ(label.substr(label.size() - suffix.size()), suffix) << k;
        EXPECT_EQ(label.rfind("ABC", 0), 0u) << k;
        std::u16string wide(label.begin(), label.end());
        EXPECT_LE(static_cast<int32_t>(RichText_Measure(0, wide.c_str()) & 0xFFFFFFFF) + 12, room) << k;
        if (k > 0) {
            EXPECT_EQ(Node(kCampaignTabButtons + 96 * k)->leftOffset,
                      Node(kCampaignTabButtons + 96 * (k - 1))->rightOffset + 6)
                << k;
        }
    }
    EXPECT_EQ(Node(kCampaignTabButtons)->leftOffset, -240);
    EXPECT_EQ(Node(kCampaignTabButtons + 96 * 5)->rightOffset, 240);

    // A 96-character level title: the title line holds it whole, the German
    // status of a won mission taking units over is cut at its 160 units.
    TextLanguage_Select(49);
    CampaignTab_ShowCampaign(FrontendRoot, 5, 3);
    EXPECT_EQ(Title().rfind("Mission 4: ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF", 0), 0u);
    EXPECT_LE(Title().size(), 11u + 96);
    EXPECT_EQ(Status().size(), 159u);
    EXPECT_EQ(Status().rfind("Abgeschlossen - erneut spielbar. ", 0), 0u);
    TextLanguage_Select(44);
}

}  // namespace
