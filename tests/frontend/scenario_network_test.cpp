// The scenario selection in a network game and on the command line: the
// host's choices travel as frontend commands through the frontend queue and
// a stand-in transport (the popped packets) to a client, whose page follows
// them; a handler missing from the command table is logged once; and the
// KARTE=" option's table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/commandline.h"
#include "core/ptr32.h"
#include "core/standin_calls.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "net/commands.h"
#include "net/net.h"
#include "session/session.h"
#include "tests/fixtures/log_capture.h"
#include "tests/frontend/scenario_page_support.h"
#include "ui/page.h"

namespace {

// The transport between the two players: every record the sender's
// frontend queue holds.
std::vector<CommandRecord> TakeQueue() { return FrontendQueue_Take(); }
uint32_t CodeOf(const CommandRecord& r) { return r.word0 >> 8; }

void Deliver(const std::vector<CommandRecord>& records) { FrontendQueue_Deliver(records); }

class ScenarioNetworkTest : public ScenarioPageTest {
protected:
    void SetUp() override {
        ScenarioPageTest::SetUp();
        TakeQueue();
        NetCommand_ResetMessageFlags();
    }
    void TearDown() override {
        TakeQueue();
        NetModeFlags = 0;
        NetLocalPlayerId = 0;
        NetSessionPlayerCount = 1;
        ScenarioPageTest::TearDown();
    }
    // The frontend built again, as a new machine's (entered locally: the
    // sync point of a network entry waits for the lobby).
    void Reenter() {
        Frontend_Leave();
        const uint32_t mode = NetModeFlags;
        NetModeFlags = 0;
        Enter(12);
        NetModeFlags = mode;
    }
};

TEST_F(ScenarioNetworkTest, TheHostChoosesAndTheClientFollows) {
    // The host (player 0).
    NetModeFlags = 2;
    NetLocalPlayerId = 0;
    NetSessionPlayerCount = 2;
    ScenarioSelectionPage_Open(FrontendRoot);
    EXPECT_EQ(NetCommandQueue_FrontendCount(), 0) << "Open shows its list without sending";
    EXPECT_FALSE(Enabled(kScenarioSavesTab)) << "the host cannot choose saves";
    EXPECT_FALSE(Enabled(kScenarioCustomMapsTab)) << "nor custom maps";
    EXPECT_TRUE(Enabled(kScenarioStart));
    EXPECT_TRUE(Enabled(kScenarioBack));
    // Each step's commands run on every machine, the host's own included,
    // when the lockstep carries them back.
    std::vector<CommandRecord> sent;
    auto tick = [&sent] {
        const std::vector<CommandRecord> records = TakeQueue();
        Deliver(records);
        sent.insert(sent.end(), records.begin(), records.end());
    };
    ScenarioSelectionPage_ShowCampaignsTab(Node(kScenarioCampaignsTab));
    EXPECT_EQ(SubPage(), 1u) << "the host's own page changes only when its commands come back";
    tick();
    EXPECT_EQ(SubPage(), 2u);
    UiListBox_SelectRow(2, Node(kScenarioCampaignList));
    ScenarioSelectionPage_CampaignRowClick(Node(kScenarioCampaignList));
    tick();
    ScenarioSelectionPage_ShowLevelsTab(Node(kScenarioLevelsTab));
    tick();
    UiListBox_SelectRow(1, Node(kScenarioLevelList));
    ScenarioSelectionPage_LevelRowClick(Node(kScenarioLevelList));
    tick();
    EXPECT_EQ(Word(kScenarioLevelDescriptionText), (2u + 0x23001) * 16);
    EXPECT_TRUE(Enabled(kScenarioStart)) << "the host starts for everybody";
    const std::vector<uint32_t> codes = {0x10D0, 0x12F0, 0x12F0, 0xF50, 0x12A0, 0x12A0};
    ASSERT_EQ(sent.size(), codes.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(CodeOf(sent[i]), codes[i]) << i;
        EXPECT_EQ(sent[i].word0 & 0xFF, 0u) << "sent by player 0";
    }
    EXPECT_EQ(sent[2].c, 2u);
    EXPECT_EQ(sent[5].c, 1u);

    // The client (player 1), on a frontend of its own.
    Reenter();
    NetModeFlags = 1;
    NetLocalPlayerId = 1;
    ScenarioSelectionPage_Open(FrontendRoot);
    for (uint32_t offset : {kScenarioBack, kScenarioStart, kScenarioSavesTab, kScenarioLevelsTab, kScenarioCampaignsTab,
                            kScenarioCustomMapsTab, kScenarioLevelList}) {
        EXPECT_FALSE(Enabled(offset)) << offset;
    }
    Deliver({sent[0], sent[1], sent[2]});
    EXPECT_EQ(SubPage(), 2u);
    EXPECT_TRUE(Checked(kScenarioCampaignsTab));
    EXPECT_EQ(Selected(kScenarioCampaignList), 2u);
    EXPECT_EQ(Word(kScenarioCampaignDescriptionText), 0x230009u) << "c9, the host's row 2";
    EXPECT_FALSE(Enabled(kScenarioStart)) << "a client never starts";
    Deliver({sent[3], sent[4], sent[5]});
    EXPECT_EQ(SubPage(), 1u);
    EXPECT_TRUE(Checked(kScenarioLevelsTab));
    EXPECT_EQ(Selected(kScenarioLevelList), 1u);
    EXPECT_EQ(Word(kScenarioLevelDescriptionText), (2u + 0x23001) * 16) << "canyon., the host's row 1";
    EXPECT_FALSE(Enabled(kScenarioStart));
    EXPECT_FALSE(Enabled(kScenarioLevelList));

    // What a client sends itself goes nowhere: the peers drop it.
    ScenarioSelectionPage_LevelRowClick(Node(kScenarioLevelList));
    std::vector<CommandRecord> own = TakeQueue();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].word0 & 0xFF, 1u);
    LogCapture log;
    UiListBox_SelectRow(0, Node(kScenarioLevelList));
    own[0].c = 2;
    Deliver(own);
    EXPECT_EQ(Selected(kScenarioLevelList), 0u);
    EXPECT_TRUE(log.Has("network: command 0x12A0 from player 1 is for the host only, dropped"));
    // A row beyond the client's list is refused by its argument check.
    CommandRecord far = sent[5];
    far.c = 3;
    Deliver({far});
    EXPECT_EQ(Selected(kScenarioLevelList), 0u);
}

TEST_F(ScenarioNetworkTest, AHandlerMissingFromTheCommandTableIsLoggedOnceAndNothingIsSent) {
    NetModeFlags = 2;
    NetSessionPlayerCount = 2;
    ScenarioSelectionPage_Open(FrontendRoot);
    CommandTableRow* row = nullptr;
    for (CommandTableRow& r : FrontendCommandTable) {
        if (r.handler == ScenarioSelectionCommand_ShowSaveList) row = &r;
    }
    ASSERT_NE(row, nullptr);
    const CommandTableRow saved = *row;
    row->handler = nullptr;
    // The sender looks its code up once a run: it looks again here, with the
    // row gone, and again after the row is back (whatever ran before or runs
    // after this test).
    NetCommand_ForgetSender<ScenarioSelectionCommand_ShowSaveList, kNetFrontendTableBase>();
    LogCapture log;
    ScenarioSelectionPage_ShowSavesTab(Node(kScenarioSavesTab));
    ScenarioSelectionPage_ShowSavesTab(Node(kScenarioSavesTab));
    *row = saved;
    NetCommand_ForgetSender<ScenarioSelectionCommand_ShowSaveList, kNetFrontendTableBase>();
    const std::vector<CommandRecord> sent = TakeQueue();
    ASSERT_EQ(sent.size(), 2u) << "the select commands, whose row is there";
    for (const CommandRecord& r : sent) EXPECT_EQ(CodeOf(r), 0x11F0u);
    char line[160];
    // The log writes a pointer as 16 upper-case hexadecimal digits.
    std::snprintf(line, sizeof line,
                  "network: handler %016llX is not in the command table of base 0x%08X, command dropped",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ScenarioSelectionCommand_ShowSaveList)),
                  kNetFrontendTableBase);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{line});
}

// The KARTE=" option: a level name starts its level on the first visit only;
// a name only a custom map has rebuilds the list with the custom maps and
// starts that; anything else leaves the levels with row 0 selected.
uint8_t mapRows[2][260];
uint32_t mapArray[3];
uint32_t* TwoMaps(uint32_t* rows, uint32_t count, uint32_t* outCount, uint8_t* outPlaceholder) {
    static const char16_t* titles[] = {u"\u8000Zebra", u"\u8000Alpha"};
    static const char16_t* names[] = {u"zebra.", u"alpha."};
    for (uint32_t i = 0; i < 2; ++i) {
        std::memset(mapRows[i], 0, 260);
        std::memcpy(mapRows[i], names[i], 14);
        const uint32_t address = Ptr32_FromPointer(titles[i]);
        const char16_t cell[3] = {0x8019, static_cast<char16_t>(address), static_cast<char16_t>(address >> 16)};
        std::memcpy(mapRows[i] + 116, cell, 6);
    }
    for (uint32_t i = 0; i < count; ++i) mapArray[i] = rows[i];
    mapArray[count] = Ptr32_FromPointer(mapRows[0]);
    mapArray[count + 1] = Ptr32_FromPointer(mapRows[1]);
    *outCount = count + 2;
    *outPlaceholder = 0;
    return mapArray;
}

TEST_F(ScenarioNetworkTest, MapOptionTable) {
    const std::string forty(40, 'a');
    const struct {
        const char* name;
        std::string line;
        int32_t started;   // the level list row started, -1 none
        bool custom;       // the custom-maps tab is checked afterwards
        bool consumed;
        const char* logged;
    } cases[] = {
        {"a level name", "qorvane -KARTE=\"canyon\"", 1, false, true, nullptr},
        {"with its extension", "qorvane -KARTE=\"canyon.lev\"", 1, false, true, nullptr},
        {"with its dot", "qorvane -NOINTRO -KARTE=\"island.\"", 2, false, true, nullptr},
        {"a custom map's name", "qorvane -KARTE=\"zebra\"", 1, true, true, nullptr},
        {"letters compare as they are", "qorvane -KARTE=\"CANYON\"", -1, false, true, nullptr},
        {"an unknown name", "qorvane -KARTE=\"nowhere\"", -1, false, true, nullptr},
        {"a control character", "qorvane -KARTE=\"can\x01yon\"", -1, false, false, nullptr},
        {"no closing quote", "qorvane -KARTE=\"canyon", -1, false, false, nullptr},
        {"text after the quote", "qorvane -KARTE=\"canyon\"x", -1, false, false, nullptr},
        {"40 characters", "qorvane -KARTE=\"" + forty + "\"", -1, false, true,
         "scenario selection: KARTE=\" names 40 characters, more than a level name holds; no level matches"},
        // A name holds 32 units with its NUL: 30 characters and the dot fit,
        // 31 and the dot leave no room for the NUL, 32 do not fit at all.
        {"30 characters and the dot fit", "qorvane -KARTE=\"" + std::string(30, 'a') + "\"", -1, false, true, nullptr},
        {"31 characters and the dot", "qorvane -KARTE=\"" + std::string(31, 'a') + "\"", -1, false, true,
         "scenario selection: KARTE=\" names 31 characters, more than a level name holds; no level matches"},
        {"31 units with the dot given", "qorvane -KARTE=\"" + std::string(30, 'a') + ".\"", -1, false, true, nullptr},
        {"32 characters", "qorvane -KARTE=\"" + std::string(32, 'a') + "\"", -1, false, true,
         "scenario selection: KARTE=\" names 32 characters, more than a level name holds; no level matches"},
    };
    const CommandLineFindOptionFn savedFind = CommandLineHook_FindOption;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ScenarioSelection_ResetMapOptionMessages();
        ScenarioCustomMapSlots.RefreshList = TwoMaps;
        CommandLine_ParseText(c.line.c_str());
        CommandLineHook_FindOption = CommandLine_FindOption;
        LogCapture log;
        ScenarioSelectionPage_Open(FrontendRoot);
        // A started level is loaded at once (and fails here: no level files).
        const size_t started = log.CountStartingWith("FrontendScenarioSession_LoadOrRequestLevelAsset: loading");
        if (c.started < 0) {
            EXPECT_EQ(started, 0u);
            EXPECT_TRUE(Checked(kScenarioLevelsTab));
            EXPECT_EQ(Names(kScenarioLevelList), (std::vector<std::string>{"first.", "canyon.", "island."}));
            EXPECT_EQ(Selected(kScenarioLevelList), 0u);
        } else {
            EXPECT_EQ(started, 1u);
            EXPECT_EQ(Selected(kScenarioLevelList), static_cast<uint32_t>(c.started));
            EXPECT_EQ(Checked(kScenarioCustomMapsTab), c.custom);
        }
        EXPECT_EQ(CommandLine_FindOption(7, "KARTE=\"") == nullptr, c.consumed);
        EXPECT_EQ(log.Has(c.logged != nullptr ? c.logged : "KARTE"), c.logged != nullptr);
        // The next visit starts nothing.
        ScenarioSelectionPage_Open(FrontendRoot);
        EXPECT_EQ(log.CountStartingWith("FrontendScenarioSession_LoadOrRequestLevelAsset: loading"), started);
    }
    CommandLine_ParseText("qorvane");
    CommandLineHook_FindOption = savedFind;
}

}  // namespace
