// The windows over the game view and the options window on a relocated
// copy of the in-game page: the pause a window holds (local, network,
// nested), the upgrade page's toggle and its one pick, the quit window's
// buttons, the results page and the objectives tabs, the options window's
// boxes, links, shading size with its rollback, sound widget rule and live
// volumes, Esc back one page from the pages the options window opens, and
// the one entry by action id.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/sound_driver.h"
#include "core/errors.h"
#include "core/settings.h"
#include "data/text_resource.h"
#include "ingame/ingame_options.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "ingame/ingame_windows_dispatch.h"
#include "ingame/keys.h"
#include "session/level_image.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "tests/fixtures/log_capture.h"
#include "tests/fixtures/options_texts.h"
#include "tests/ingame/expected_frame.h"
#include "tests/ingame/panels_support.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/neighbours.h"
#include "ui/page.h"
#include "ui/scroll_list.h"
#include "ui/slider.h"

namespace {

constexpr uint32_t kObjectivesButton = 17408, kOptionsButton = 17288;
constexpr uint32_t kChangeGameFlags = 0x310, kPickForUpgrade = 0x16B0;

// What the options' service hooks saw.
std::vector<std::string> calls;
uint32_t atlasAnswers[2];
uint32_t atlasCall;
std::vector<uintptr_t> reports;

class WindowsTest : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        if (Settings_Block() == nullptr) Settings_Load();
        savedSettings_ = Settings_TakeSnapshot();
        savedVolumes_ = SoundVolumes;
        savedDriver_ = SoundDriverTable;
        savedSession_ = SessionHooks;
        savedReport_ = ErrorHook_Report;
        savedTick_ = InGameTick;
        savedDetail_ = ModelDetailDistance;
        savedQuality_ = TextureQualityWord;
        calls.clear();
        reports.clear();
        atlasCall = 0;
        atlasAnswers[0] = atlasAnswers[1] = 0;
        SoundDriverTable.StopVoice = [](uint64_t voice) { calls.push_back("stop " + std::to_string(voice)); };
        SoundDriverTable.SetVolume = [](uint32_t a, uint32_t b, uint64_t voice) {
            calls.push_back("volume " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(voice));
        };
        SessionHooks.ShadowTexture_FreeAtlas = [] { calls.push_back("free"); };
        SessionHooks.ShadowTexture_AllocateAtlas = [](uint32_t depth, uint32_t grid, uint32_t size) {
            calls.push_back("allocate " + std::to_string(depth) + " " + std::to_string(grid) + " " + std::to_string(size));
            return atlasAnswers[std::min(atlasCall++, 1u)];
        };
        // Only a report with its flag set reaches the player (a clear flag shows nothing).
        ErrorHook_Report = [](uintptr_t error, uint32_t flag) {
            if ((flag & 0xFF) != 0) reports.push_back(error);
            return error;
        };
        InGameTick = {};
        // As the program wires the in-game menu's handlers.
        savedNeighbours_ = UiNeighbourSlots;
        UiNeighbourSlots.InGameOptionsPage_Refresh = InGameOptionsPage_Refresh;
    }
    void TearDown() override {
        Settings_RestoreSnapshot(savedSettings_);
        SoundVolumes = savedVolumes_;
        SoundDriverTable = savedDriver_;
        SessionHooks = savedSession_;
        ErrorHook_Report = savedReport_;
        InGameTick = savedTick_;
        ModelDetailDistance = savedDetail_;
        TextureQualityWord = savedQuality_;
        UiNeighbourSlots = savedNeighbours_;
        PanelTest::TearDown();
    }

    UiNode* Windows() const { return Node(kInGameWindowStack); }
    uint32_t Shown() const { return UiPageStack_CurrentPage(Windows()); }
    bool Disabled(uint32_t offset) const { return (Node(offset)->state & kUiDisabled) != 0; }
    bool Checked(uint32_t offset) const { return UiButton_IsChecked(Node(offset)) != 0; }
    void Press(uint32_t offset, bool on) {
        UiButton_SetChecked(on ? 1 : 0, Node(offset));
    }
    void OpenObjectives() {
        Press(kObjectivesButton, true);
        ObjectivesWindow_Toggle(Node(kObjectivesButton));
    }
    void CloseObjectives() { ObjectivesWindow_CloseClick(Node(3876)); }
    void OpenOptions() {
        Press(kOptionsButton, true);
        InGameOptionsPage_Refresh(Node(kOptionsButton));
    }
    void CloseOptions() { InGameMenu_CloseOptions(Node(11060)); }
    UiSlider* Slider(uint32_t offset) const { return reinterpret_cast<UiSlider*>(Node(offset)); }
    uint32_t Setting(uint32_t offset) const { return Settings_GetU32(0xDEAD, offset); }

    SettingsSnapshot savedSettings_{};
    UiNeighbourSlotTable savedNeighbours_{};
    SoundVolumeGlobals savedVolumes_{};
    SoundDriverSlotTable savedDriver_{};
    SessionHookTable savedSession_{};
    ErrorHookFn savedReport_{};
    InGameTickState savedTick_{};
    uint32_t savedDetail_ = 0, savedQuality_ = 0;
};

// --- the pause a window holds ---

TEST_F(WindowsTest, WindowsHoldThePauseInALocalGameAndGiveItBack) {
    struct Case {
        const char* name;
        uint32_t net;      // NetModeFlags
        uint32_t before;   // game flags before
        bool options;      // the options window opens over the objectives window
        uint32_t opened;   // flags while open
        uint32_t closed;   // flags after the close
    };
    const Case cases[] = {
        {"local running", 0, 0, false, 0x4001, 0},
        {"local paused", 0, 0x1, false, 0x4401, 0x1},
        {"network running", 2, 0, false, 0, 0},
        {"network paused", 1, 0x1, false, 0x1, 0x1},
        {"nested running", 0, 0, true, 0x4001, 0},
        {"nested paused", 0, 0x1, true, 0x4401, 0x1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetModeFlags = c.net;
        GameFlagWord = c.before;
        OpenObjectives();
        EXPECT_EQ(Shown(), kWindowObjectives);
        EXPECT_TRUE(Disabled(kInGameGameView));
        EXPECT_EQ(GameFlagWord, c.opened);
        if (c.options) {
            OpenOptions();
            EXPECT_EQ(Shown(), kWindowOptions);
            EXPECT_FALSE(Checked(kObjectivesButton)) << "one window at a time";
            EXPECT_EQ(GameFlagWord, c.opened) << "the first window's pause state stays";
            CloseOptions();
        } else {
            CloseObjectives();
        }
        EXPECT_EQ(Shown(), kWindowNone);
        EXPECT_FALSE(Disabled(kInGameGameView));
        EXPECT_FALSE(Checked(kObjectivesButton));
        EXPECT_EQ(GameFlagWord, c.closed);
    }
    // A close without a held pause (a leave button) keeps the pause key's pause.
    NetModeFlags = 0;
    GameFlagWord = 0x1;
    CloseOptions();
    EXPECT_EQ(GameFlagWord, 0x1u);
    // The toggle itself closes by its unchecked button.
    OpenObjectives();
    Press(kObjectivesButton, false);
    ObjectivesWindow_Toggle(Node(kObjectivesButton));
    EXPECT_EQ(GameFlagWord, 0x1u);
    EXPECT_EQ(Shown(), kWindowNone);
}

TEST_F(WindowsTest, TheObjectivesWindowShowsTheLevelsTextForTheLocalFaction) {
    auto* level = static_cast<LevelImage*>(Block(sizeof(LevelImage)));
    std::memset(level, 0, sizeof(LevelImage));
    level->levelNumber = 3;
    LevelImage* saved = LevelRecord;
    LevelRecord = level;
    OpenObjectives();
    LevelRecord = saved;
    const auto* block = reinterpret_cast<const UiTextBlock*>(root_ + 4352 + 144);
    EXPECT_EQ(block->text, 0x230017u + 16 * 3 + kLocal);
    for (uint32_t box : {4352u, 4588u, 4916u}) {
        const auto* list = reinterpret_cast<const UiScrollList*>(root_ + box);
        EXPECT_EQ(list->scrollY, 0);
        EXPECT_GE(reinterpret_cast<const UiNode*>(root_ + box + 144)->rightOffset, 6);
    }
}

TEST_F(WindowsTest, TheObjectivesTextWrapsAlikeAtEveryOpening) {
    // A long objective of short words: wrapped at the block's width it takes
    // a few lines, one word a line only at no width at all.
    static char16_t objective[] =
        u"Hold the outpost on the ridge until the relief column arrives and keep the bridge open "
        u"for the convoys that follow it from the south";
    ASSERT_TRUE(TextResource_Register(0x230017 + kLocal, objective));
    struct Box {
        int32_t wrap, width, height;
        bool operator==(const Box&) const = default;
    };
    auto boxes = [&] {
        std::vector<Box> out;
        for (uint32_t box : {4352u, 4588u, 4916u}) {
            const auto* block = reinterpret_cast<const UiTextBlock*>(root_ + box + 144);
            out.push_back({block->wrapWidth, block->node.rightOffset, block->node.bottomOffset});
        }
        return out;
    };
    OpenObjectives();
    const std::vector<Box> first = boxes();
    EXPECT_GT(first[0].wrap, 0);
    EXPECT_EQ(first[0].width, first[0].wrap + 6);
    uint32_t lineHeight = 0;
    Font_GlyphMetrics(u'H', &lineHeight);
    EXPECT_LT(first[0].height, static_cast<int32_t>(8 * lineHeight)) << "a few lines, not a word a line";
    for (int round = 0; round < 3; ++round) {
        // Each opening draws the window (its blocks at their laid-out size).
        UiNode_CallDraw(kScreenH, kScreenW, 0, 0, Windows());
        CloseObjectives();
        OpenObjectives();
        const std::vector<Box> again = boxes();
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(again[i].wrap, first[i].wrap) << "round " << round << ", box " << i;
            EXPECT_EQ(again[i].width, first[i].width) << "round " << round << ", box " << i;
            EXPECT_EQ(again[i].height, first[i].height) << "round " << round << ", box " << i;
        }
    }
    CloseObjectives();
}

// The third tab shows while its page has a text, and hides (disabled, not
// drawn) when the page would be empty; a hidden tab that was checked hands
// the window to the first tab and its page.
TEST_F(WindowsTest, TheNotesTabShowsOnlyWhileItsPageHasAText) {
    static char16_t note[] = u"Scouts report a ford north of the bridge.";
    static char16_t nothing[] = u"";
    ASSERT_TRUE(TextResource_Register(0x230101, note));
    ASSERT_TRUE(TextResource_Register(0x230102, nothing));
    struct Case {
        const char* what;
        TextId text;
        bool shown;
    };
    const Case cases[] = {{"a note", 0x230101, true},
                          {"no text id (error 0)", 0, false},
                          {"no text", kTextIdNone, false},
                          {"an empty text", 0x230102, false},
                          {"a note again", 0x230101, true}};
    auto* notes = reinterpret_cast<UiTextBlock*>(root_ + 4916 + 144);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        notes->text = c.text;
        // The notes page was the one shown when the window closed.
        UiNode* tabs[3] = {Node(InGame_ObjectivesTab(0)), Node(InGame_ObjectivesTab(1)), Node(InGame_ObjectivesTab(2))};
        UiOptionGroup_Check(3, tabs[2], tabs);
        UiPageStack_ShowPage(2, Node(4260));
        OpenObjectives();
        EXPECT_EQ(Disabled(InGame_ObjectivesTab(2)), !c.shown);
        EXPECT_TRUE((Node(InGame_ObjectivesTab(2))->kindFlags & kUiButtonHideWhenDisabled) != 0);
        EXPECT_EQ(Checked(InGame_ObjectivesTab(2)), c.shown);
        EXPECT_EQ(Checked(InGame_ObjectivesTab(0)), !c.shown);
        EXPECT_EQ(UiPageStack_CurrentPage(Node(4260)), c.shown ? 2u : 0u);
        CloseObjectives();
    }
}

// Every opening marks the tab of the page the window shows: the first one
// on the page as the template starts it, and the one the player left the
// window on, whatever the tabs' marks were before.
TEST_F(WindowsTest, TheObjectivesWindowMarksTheShownPagesTabAtEveryOpening) {
    static char16_t note[] = u"Scouts report a ford north of the bridge.";
    ASSERT_TRUE(TextResource_Register(0x230101, note));
    reinterpret_cast<UiTextBlock*>(root_ + 4916 + 144)->text = 0x230101;
    const uint32_t tabs[3] = {InGame_ObjectivesTab(0), InGame_ObjectivesTab(1), InGame_ObjectivesTab(2)};
    auto marked = [&] {
        std::vector<uint32_t> out;
        for (uint32_t k = 0; k < 3; ++k) {
            if (Checked(tabs[k])) out.push_back(k);
        }
        return out;
    };
    OpenObjectives();
    EXPECT_EQ(UiPageStack_CurrentPage(Node(4260)), 0u);
    EXPECT_EQ(marked(), std::vector<uint32_t>{0}) << "the first opening of the page as it starts";
    CloseObjectives();
    struct Case {
        const char* what;
        uint32_t page;   // the page the window showed when it closed
        int32_t mark;    // the tab marked then (-1: none)
        uint32_t shown;  // the page and the one tab marked at the next opening
    };
    const Case cases[] = {
        {"the notes page, its tab marked", 2, 2, 2},
        {"the notes page, no tab marked", 2, -1, 2},
        {"the objectives page, the notes tab marked", 0, 2, 0},
        {"the objectives page, no tab marked", 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiPageStack_ShowPage(c.page, Node(4260));
        for (uint32_t k = 0; k < 3; ++k) Press(tabs[k], static_cast<int32_t>(k) == c.mark);
        OpenObjectives();
        EXPECT_EQ(UiPageStack_CurrentPage(Node(4260)), c.shown);
        EXPECT_EQ(marked(), std::vector<uint32_t>{c.shown});
        CloseObjectives();
    }
}

// --- upgrade page, quit window, end pages ---

TEST_F(WindowsTest, TheUpgradeKeyTwiceOpensAndClosesThePageAndPicksOnce) {
    ModelDefinition* model = AddModel(9, 4);
    Army* building = AddArmy(kLocal, model);
    Select({building});
    NetModeFlags = 2;
    const uint32_t reference =
        static_cast<uint32_t>(reinterpret_cast<uint8_t*>(RuntimeOf(building)) - ModelRuntimePoolOrigin);
    UpgradePage_Toggle(Node(0));
    EXPECT_EQ(Shown(), kWindowUpgrade);
    EXPECT_EQ(TakeSent(), (std::vector<SentRecord>{{kPickForUpgrade, 0, 0, reference}}));
    UpgradePage_Toggle(Node(0));
    EXPECT_EQ(Shown(), kWindowNone);
    EXPECT_TRUE(TakeSent().empty()) << "the second press sends nothing";
    // Paused or with input blocked nothing happens; without a selection the
    // page opens empty.
    for (uint32_t flags : {0x1u, 0x100u}) {
        GameFlagWord = flags;
        UpgradePage_Toggle(Node(0));
        EXPECT_EQ(Shown(), kWindowNone);
    }
    GameFlagWord = 0;
    Select({});
    UpgradePage_Toggle(Node(0));
    EXPECT_EQ(Shown(), kWindowUpgrade);
    EXPECT_TRUE(TakeSent().empty());
    // The selection's building pick shows the page.
    InGamePages_Show(0);
    InGamePages_Show(2);
    EXPECT_EQ(Shown(), kWindowUpgrade);
}

// A network game's quit window cannot end the game for all; a local game's
// has no network game to leave.
TEST_F(WindowsTest, TheQuitWindowOffersWhatTheGameAllows) {
    struct Case {
        uint32_t net, flags;
        bool endDisabled, removeDisabled, leaveNetworkDisabled;
    };
    for (Case c : {Case{0, 0, false, false, true}, Case{2, 0, true, false, false}, Case{1, 0x100, true, true, false},
                   Case{0, 0x100, false, true, true}, Case{3, 0, true, false, false}}) {
        SCOPED_TRACE(c.net * 1000 + c.flags);
        NetModeFlags = c.net;
        GameFlagWord = c.flags;
        QuitWindow_Open(Node(kInGameQuitButton));
        EXPECT_EQ(Shown(), kWindowQuit);
        EXPECT_EQ(Disabled(12516), c.endDisabled);
        EXPECT_EQ(Disabled(12612), c.removeDisabled);
        EXPECT_EQ(Disabled(12708), c.leaveNetworkDisabled);
    }
}

TEST_F(WindowsTest, EndPagesSendTheirFlagsAndChooseGraphs) {
    NetModeFlags = 2;
    EndMovie_SkipClick(Node(0));
    ResultsPage_ContinueClick(Node(0));
    EXPECT_EQ(TakeSent(), (std::vector<SentRecord>{{kChangeGameFlags, 0, 0, 0x800}, {kChangeGameFlags, 0, 0x1000, 0}}));
    NetModeFlags = 1;
    ResultsPage_ContinueClick(Node(0));
    EXPECT_EQ(TakeSent(), (std::vector<SentRecord>{{0x470, 0, 0, 0}})) << "a client reports itself ready";
    // Graph tabs and display options.
    ResultsPage_GraphTabClick(Node(1508));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(940)), 1u);
    EXPECT_TRUE(Checked(1508));
    ResultsPage_GraphTabClick(Node(1604));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(940)), 2u);
    EXPECT_FALSE(Checked(1508));
    ResultsPage_GraphModeClick(Node(1988));
    for (uint32_t word : {1108u, 1232u, 1356u, 936u}) EXPECT_EQ(Word(word), 1u) << word;
    ResultsPage_GraphModeClick(Node(1892));
    for (uint32_t word : {1108u, 1232u, 1356u, 936u}) EXPECT_EQ(Word(word), 0u) << word;
}

TEST_F(WindowsTest, TheSecondObjectivesTabShowsItsPageOnlyInTheOriginalMode) {
    Settings_SetOriginalMode(true);
    ObjectivesTabs_SecondClick(Node(InGame_ObjectivesTab(1)));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(4260)), 1u);
    EXPECT_TRUE(Checked(InGame_ObjectivesTab(1)));
    Settings_SetOriginalMode(false);
    OpenObjectives();
    ObjectivesTabs_SecondClick(Node(InGame_ObjectivesTab(1)));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(4260)), 0u);
    EXPECT_TRUE(KeyBindingsOverlay_IsOpen());
    EXPECT_TRUE(Checked(InGame_ObjectivesTab(1))) << "the Keys tab is marked while its overlay shows";
    EXPECT_FALSE(Checked(InGame_ObjectivesTab(0))) << "so that the objectives tab takes a press";
    KeyBindingsOverlay_CloseIfOpen();
    EXPECT_TRUE(Checked(InGame_ObjectivesTab(0))) << "closed, the shown page's tab is marked again";
    EXPECT_FALSE(Checked(InGame_ObjectivesTab(1)));
    // The first and third tabs.
    EXPECT_TRUE(InGameWindows_Handle(0x1023, Node(InGame_ObjectivesTab(2))));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(4260)), 2u);
    EXPECT_TRUE(InGameWindows_Handle(0x1021));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(4260)), 0u);
}

TEST_F(WindowsTest, TheEntryRunsOnlyTheWindowsAndOptionsIds) {
    for (int id : {0x1000, 0x1002, 0x1004, 0x100A, 0x1011, 0x101D, 0x1024, 0x1025, 0x1027, 0x1100, 0x2000}) {
        EXPECT_FALSE(InGameWindows_Handle(id)) << std::hex << id;
    }
    // Without a node each handler gets its own: the objectives button opens its window.
    Press(kObjectivesButton, true);
    EXPECT_TRUE(InGameWindows_Handle(0x101F));
    EXPECT_EQ(Shown(), kWindowObjectives);
    EXPECT_TRUE(InGameWindows_Handle(0x1020));
    EXPECT_EQ(Shown(), kWindowNone);
    Slider(kInGameScrollStepSlider)->value = 77;
    EXPECT_TRUE(InGameWindows_Handle(0x1217, Node(kInGameScrollStepSlider)));
    EXPECT_EQ(Setting(kSettingsScrollStep), 77u);
    EXPECT_TRUE(InGameWindows_Handle(0x1200));
    EXPECT_EQ(Shown(), kWindowQuit);
    // Without a running page the ids are still theirs, and nothing runs.
    InGamePageRoot = nullptr;
    EXPECT_TRUE(InGameWindows_Handle(0x101F));
    InGamePageRoot = root_;
}

// The window ids of the in-game action page run through the UI's action
// queue and dispatch, each with the node that queues it, and reach their
// windows' handlers.
TEST_F(WindowsTest, TheActionPagesWindowIdsRunThroughTheDispatch) {
    UiFrame_AllocateBuffers();
    const uint32_t* savedPage = UiAction_InstalledPage(0x10);
    UiAction_InstallHandlerPage(0x10, InGameActionPage(0x10));
    auto run = [this](uint32_t id, uint32_t offset) {
        UiAction_Enqueue(id, Node(offset));
        while (UiActionQueue_Count() != 0) UiActionQueue_DispatchPending();
    };
    ModelDefinition* model = AddModel(9, 4);
    Army* building = AddArmy(kLocal, model);
    Select({building});
    NetModeFlags = 2;
    const uint32_t reference =
        static_cast<uint32_t>(reinterpret_cast<uint8_t*>(RuntimeOf(building)) - ModelRuntimePoolOrigin);
    run(0x1010, 0);
    EXPECT_EQ(Shown(), kWindowUpgrade);
    EXPECT_EQ(TakeSent(), (std::vector<SentRecord>{{kPickForUpgrade, 0, 0, reference}}));
    run(0x1010, 0);
    EXPECT_EQ(Shown(), kWindowNone);
    Press(kOptionsButton, true);
    run(0x1003, kOptionsButton);
    EXPECT_EQ(Shown(), kWindowOptions);
    CloseOptions();
    Press(kObjectivesButton, true);
    run(0x101F, kObjectivesButton);
    EXPECT_EQ(Shown(), kWindowObjectives);
    Settings_SetOriginalMode(true);
    run(0x1022, InGame_ObjectivesTab(1));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(4260)), 1u);
    Settings_SetOriginalMode(false);
    run(0x1023, InGame_ObjectivesTab(2));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(4260)), 2u);
    run(0x1021, InGame_ObjectivesTab(0));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(4260)), 0u);
    run(0x1020, 3876);
    EXPECT_EQ(Shown(), kWindowNone);
    // The end pages.
    TakeSent();
    run(0x1009, 0);
    run(0x101B, 0);
    EXPECT_EQ(TakeSent(), (std::vector<SentRecord>{{kChangeGameFlags, 0, 0, 0x800}, {kChangeGameFlags, 0, 0x1000, 0}}));
    run(0x101C, 1508);
    EXPECT_EQ(UiPageStack_CurrentPage(Node(940)), 1u);
    run(0x1026, 1988);
    for (uint32_t word : {1108u, 1232u, 1356u, 936u}) EXPECT_EQ(Word(word), 1u) << word;
    UiAction_InstallHandlerPage(0x10, savedPage);
    UiFrame_FreeBuffers();
}

// Esc on a page the options window opened (graphics, sound, the save page,
// the quit window; opened by their buttons or by F2 and Alt+F4) goes back
// one page, to the options window, which keeps the game paused; Esc there
// closes it and the game runs again. The key goes through the UI's key
// dispatch with the in-game page on top: with the focus on the button that
// opened the page (a press focuses it) and with none.
TEST_F(WindowsTest, EscGoesBackOnePage) {
    UiFrame_AllocateBuffers();
    const uint32_t* savedPage = UiAction_InstalledPage(0x12);
    UiAction_InstallHandlerPage(0x12, InGameActionPage(0x12));
    ASSERT_NE(InGamePageHandlers.keyFallback, 0u);
    UiPage_Root(Node(0))->handlers = Ptr32_FromPointer(&InGamePageHandlers);
    const uint32_t savedTop = UiTopPage;
    UiTopPage = UiNode_Link(Node(0));
    const auto run = [this](uint32_t id, uint32_t offset) {
        UiFocus_Set(Node(offset));
        UiAction_Enqueue(id, Node(offset));
        while (UiActionQueue_Count() != 0) UiActionQueue_DispatchPending();
    };
    const auto key = [](uint32_t code, uint32_t modifiers) {
        UiInput_DispatchKey(code, modifiers);
        while (UiActionQueue_Count() != 0) UiActionQueue_DispatchPending();
    };
    constexpr uint32_t kEsc = 0x10000, kF2 = 0x20002, kF4 = 0x20004, kAlt = 0x10;
    const struct {
        const char* what;
        std::function<void()> open;
        uint32_t page;
    } pages[] = {
        {"graphics", [&] { run(0x1202, 9744); }, kWindowGraphics},
        {"sound", [&] { run(0x1203, 9840); }, kWindowSound},
        {"save page", [&] { run(0x120E, 9552); }, kWindowSave},
        {"quit window", [&] { run(0x1200, kInGameQuitButton); }, kWindowQuit},
        {"save page by F2", [&] { key(kF2, 0); }, kWindowSave},
        {"quit window by Alt+F4", [&] { key(kF4, kAlt); }, kWindowQuit},
    };
    for (bool focused : {true, false}) {
        for (const auto& p : pages) {
            SCOPED_TRACE(std::string(p.what) + (focused ? ", focused" : ", no focus"));
            GameFlagWord = 0;
            OpenOptions();
            p.open();
            ASSERT_EQ(Shown(), p.page);
            if (!focused) UiFocus_Set(nullptr);
            key(kEsc, 0);
            EXPECT_EQ(Shown(), kWindowOptions);
            EXPECT_TRUE(Checked(kOptionsButton));
            EXPECT_EQ(GameFlagWord, 0x4001u) << "the options window keeps the game paused";
            EXPECT_TRUE(Disabled(kInGameGameView));
            key(kEsc, 0);
            EXPECT_EQ(Shown(), kWindowNone) << "Esc on the options window closes it";
            EXPECT_FALSE(Checked(kOptionsButton));
            EXPECT_EQ(GameFlagWord, 0u);
            EXPECT_FALSE(Disabled(kInGameGameView));
        }
    }
    UiTopPage = savedTop;
    UiAction_InstallHandlerPage(0x12, savedPage);
    UiFrame_FreeBuffers();
}

// --- the options window ---

TEST_F(WindowsTest, ThePageCallbacksHoldAllTwentyEightHandlers) {
    const uint32_t* page = InGameOptionsPage_CallbackTable();
    for (uint32_t id = 0x1200; id <= 0x121B; ++id) EXPECT_NE(page[id & 0xFF], 0u) << std::hex << id;
    auto at = [&](uint32_t id) { return page[id & 0xFF]; };
    auto code = [](void (*fn)(UiNode*)) { return Ptr32_FromPointer(reinterpret_cast<const void*>(fn)); };
    EXPECT_EQ(at(0x1200), code(QuitWindow_Open));
    EXPECT_EQ(at(0x1201), code(InGameMenu_CloseOptions));
    EXPECT_EQ(at(0x1205), code(InGameOptions_SetShadingSize));
    EXPECT_EQ(at(0x1218), code(InGameMenu_OpenOptions));
    EXPECT_EQ(at(0x121A), code(InGameOptions_SetMovieAlternateVolume));
    EXPECT_EQ(at(0x121B), code(InGameOptions_SetHidePanel));
}

TEST_F(WindowsTest, OpeningTheOptionsReadsTheSettings) {
    Settings_SetU32(0x1 | 0x4, kSettingsMapMouseOptions);
    Settings_SetU32(0x2, kSettingsLinkPanelOptions);
    Settings_SetU32(40, kSettingsScrollStep);
    Press(kObjectivesButton, true);
    OpenOptions();
    EXPECT_EQ(Shown(), kWindowOptions);
    EXPECT_FALSE(Checked(kObjectivesButton));
    EXPECT_TRUE(Checked(10496));
    EXPECT_FALSE(Checked(10592));
    EXPECT_TRUE(Checked(9936));
    EXPECT_FALSE(Checked(10772));
    EXPECT_TRUE(Checked(10868));
    EXPECT_TRUE(Disabled(10772)) << "rotation linked with tilt excludes the zoom link";
    EXPECT_FALSE(Disabled(10868));
    EXPECT_EQ(Slider(kInGameScrollStepSlider)->value, 40);
    EXPECT_FALSE(Disabled(9552));
    EXPECT_EQ(GameFlagWord, 0x4001u);
    CloseOptions();
    // A network game neither saves nor pauses, and keeps its texture quality.
    NetModeFlags = 1;
    OpenOptions();
    EXPECT_TRUE(Disabled(9552));
    EXPECT_EQ(GameFlagWord, 0u);
    InGameOptionsPage_OpenGraphics(Node(9744));
    EXPECT_EQ(Shown(), kWindowGraphics);
    for (uint32_t option : {14272u, 14368u, 14464u}) EXPECT_TRUE(Disabled(option));
    NetModeFlags = 0;
    InGameOptionsPage_OpenGraphics(Node(9744));
    for (uint32_t option : {14272u, 14368u, 14464u}) EXPECT_FALSE(Disabled(option));
    CloseOptions();
    // Every opening sets the link boxes (enabled state included) and the
    // panel box from the setting, whatever the last opening left: the
    // frontend's options may have changed it in between.
    const struct {
        uint32_t links;
        bool zoomOn, tiltOn, panelOn, zoomOff, tiltOff;
    } openings[] = {{0x4, false, false, true, false, false}, {0x1, true, false, false, false, true},
                    {0x0, false, false, false, false, false}, {0x2, false, true, false, true, false},
                    {0x6, false, true, true, true, false},    {0x0, false, false, false, false, false},
                    {0x3, true, true, false, false, false}};
    for (const auto& o : openings) {
        SCOPED_TRACE(o.links);
        Settings_SetU32(o.links, kSettingsLinkPanelOptions);
        OpenOptions();
        EXPECT_EQ(Checked(10772), o.zoomOn);
        EXPECT_EQ(Checked(10868), o.tiltOn);
        EXPECT_EQ(Checked(10964), o.panelOn);
        EXPECT_EQ(Disabled(10772), o.zoomOff);
        EXPECT_EQ(Disabled(10868), o.tiltOff);
        CloseOptions();
    }
}

TEST_F(WindowsTest, LinkBoxesExcludeEachOtherAndSetTheViewBits) {
    Press(10772, true);
    InGameOptions_SetLinkRotationWithZoom(Node(10772));
    EXPECT_TRUE(Disabled(10868));
    EXPECT_NE(View()->optionWord & 0x40000000u, 0u);
    EXPECT_EQ(Setting(kSettingsLinkPanelOptions) & 3, 1u);
    Press(10772, false);
    InGameOptions_SetLinkRotationWithZoom(Node(10772));
    EXPECT_FALSE(Disabled(10868));
    EXPECT_EQ(View()->optionWord & 0x40000000u, 0u);
    Press(10868, true);
    InGameOptions_SetLinkRotationWithTilt(Node(10868));
    EXPECT_TRUE(Disabled(10772));
    EXPECT_NE(View()->optionWord & 0x80000000u, 0u);
    EXPECT_EQ(Setting(kSettingsLinkPanelOptions) & 3, 2u);
    Press(10964, true);
    InGameOptions_SetHidePanel(Node(10964));
    EXPECT_NE(View()->optionWord & 0x4000000u, 0u);
    EXPECT_EQ(Setting(kSettingsLinkPanelOptions), 6u);
    // Map and mouse: the minimap's words, the side panel and the margin.
    Press(10496, true);
    InGameOptions_SetAutoZoomOff(Node(10496));
    Press(10592, true);
    InGameOptions_SetAutoRotationOff(Node(10592));
    EXPECT_EQ(Word(39540), 2048u);
    EXPECT_EQ(Word(39544), 8192u);
    Word(16676) = 160;
    Press(9936, true);
    InGameOptions_SetMapMouseOptions(Node(9936));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(16556)), 1u);
    EXPECT_EQ(Word(2564), 0u);
    EXPECT_EQ(Setting(kSettingsMapMouseOptions), 7u);
    Press(9936, false);
    InGameOptions_SetMapMouseOptions(Node(9936));
    EXPECT_EQ(UiPageStack_CurrentPage(Node(16556)), 0u);
    EXPECT_EQ(Word(2564), 160u);
    EXPECT_EQ(Setting(kSettingsMapMouseOptions), 3u);
}

// Each box of the options window, acted on as a player does (its Space
// key while it has the focus, the same activation as a press on it) with
// the queued action run through the options' action page: it turns on and
// off again twice, its setting's bit and what the game shows following it.
TEST_F(WindowsTest, EveryOptionsBoxTurnsOnAndOffAgain) {
    UiFrame_AllocateBuffers();
    const uint32_t* saved = UiAction_InstalledPage(0x12);
    UiAction_InstallHandlerPage(0x12, InGameActionPage(0x12));
    Word(16676) = 160;
    Word(2564) = 160;
    Settings_SetU32(0, kSettingsMapMouseOptions);
    Settings_SetU32(0, kSettingsLinkPanelOptions);
    OpenOptions();
    const auto panelHidden = [&] { return UiPageStack_CurrentPage(Node(16556)) == 1 && Word(2564) == 0; };
    const auto viewBit = [&](uint32_t bit) { return (View()->optionWord & bit) != 0; };
    const struct {
        uint32_t box, setting, bit;
        std::function<bool()> shown;  // what the game shows while the box is ticked
    } boxes[] = {
        {9936, kSettingsMapMouseOptions, 0x4, panelHidden},
        {10496, kSettingsMapMouseOptions, 0x1, nullptr},
        {10592, kSettingsMapMouseOptions, 0x2, nullptr},
        {10772, kSettingsLinkPanelOptions, 0x1, [&] { return viewBit(0x40000000u) && Disabled(10868); }},
        {10868, kSettingsLinkPanelOptions, 0x2, [&] { return viewBit(0x80000000u) && Disabled(10772); }},
        {10964, kSettingsLinkPanelOptions, 0x4, [&] { return viewBit(0x4000000u); }},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.box);
        for (int press = 1; press <= 4; ++press) {
            UiFocusNode = Ptr32_FromPointer(Node(b.box));
            EXPECT_EQ(UiNode_CallKey(0, kUiKeySpace, Node(b.box)), 0u);
            UiFocusNode = kUiNone;
            while (UiActionQueue_Count() != 0) UiActionQueue_DispatchPending();
            const bool on = press % 2 == 1;
            EXPECT_EQ(Checked(b.box), on) << "press " << press;
            EXPECT_EQ((Setting(b.setting) & b.bit) != 0, on) << "press " << press;
            if (b.shown) { EXPECT_EQ(b.shown(), on) << "press " << press; }
        }
    }
    EXPECT_EQ(Setting(kSettingsMapMouseOptions), 0u);
    EXPECT_EQ(Setting(kSettingsLinkPanelOptions), 0u);
    EXPECT_EQ(Word(2564), 160u) << "the side panel's margin is back";
    UiAction_InstallHandlerPage(0x12, saved);
    UiFrame_FreeBuffers();
}

TEST_F(WindowsTest, ShadingSizesMapToTheirOptions) {
    struct Case {
        uint32_t h, d, option;
    };
    for (Case c : {Case{32, 8, 0}, Case{32, 16, 1}, Case{32, 32, 2}, Case{32, 4, 0}, Case{64, 16, 3}, Case{64, 8, 3},
                   Case{64, 32, 4}, Case{128, 32, 5}, Case{16, 16, 5}}) {
        EXPECT_EQ(InGameOptions_ShadingOption(c.h, c.d), c.option) << c.h << " " << c.d;
        Settings_SetU32(c.h, kSettingsShadingGridHalfSize);
        Settings_SetU32(c.d, kSettingsShadingDepth);
        InGameOptionsPage_OpenGraphics(Node(9744));
        EXPECT_TRUE(Checked(13184 + 104 * c.option));
    }
    // With shading off the size options are disabled.
    Settings_SetU32(0, kSettingsShading);
    InGameOptionsPage_OpenGraphics(Node(9744));
    EXPECT_FALSE(Checked(13004));
    EXPECT_TRUE(Disabled(13184));
    Press(13004, true);
    InGameOptions_SetShading(Node(13004));
    EXPECT_FALSE(Disabled(13184 + 104 * 5));
    EXPECT_NE(View()->optionWord & 0x20000u, 0u);
    EXPECT_EQ(Setting(kSettingsShading), 1u);
}

TEST_F(WindowsTest, AFailingShadingAtlasKeepsTheSettingsAndTheOldAtlas) {
    Settings_SetU32(1, kSettingsShading);
    Settings_SetU32(32, kSettingsShadingGridHalfSize);
    Settings_SetU32(64, kSettingsShadingTextureSize);
    Settings_SetU32(16, kSettingsShadingDepth);
    InGameOptionsPage_OpenGraphics(Node(9744));
    View()->optionWord |= 0x20000;
    // Success: (64, 32) allocated and stored in the order size, half size, depth.
    InGameOptions_SetShadingSize(Node(13184 + 104 * 4));
    EXPECT_EQ(calls, (std::vector<std::string>{"free", "allocate 32 64 128"}));
    EXPECT_EQ(Setting(kSettingsShadingTextureSize), 128u);
    EXPECT_EQ(Setting(kSettingsShadingGridHalfSize), 64u);
    EXPECT_EQ(Setting(kSettingsShadingDepth), 32u);
    EXPECT_TRUE(Checked(13184 + 104 * 4));
    EXPECT_TRUE(reports.empty());
    // (128, 32) fails: reported, the stored size allocated again, nothing changed.
    calls.clear();
    atlasCall = 0;
    atlasAnswers[0] = 18;
    Press(13184 + 104 * 5, true);
    InGameOptions_SetShadingSize(Node(13184 + 104 * 5));
    EXPECT_EQ(calls, (std::vector<std::string>{"free", "allocate 32 128 256", "allocate 32 64 128"}));
    EXPECT_EQ(reports, std::vector<uintptr_t>{18});
    EXPECT_EQ(Setting(kSettingsShadingTextureSize), 128u);
    EXPECT_EQ(Setting(kSettingsShadingGridHalfSize), 64u);
    EXPECT_EQ(Setting(kSettingsShadingDepth), 32u);
    EXPECT_TRUE(Checked(13184 + 104 * 4));
    EXPECT_FALSE(Checked(13184 + 104 * 5));
    EXPECT_NE(View()->optionWord & 0x20000u, 0u);
    // Both fail: shading off with no atlas, reported once, settings kept.
    calls.clear();
    reports.clear();
    atlasCall = 0;
    atlasAnswers[0] = atlasAnswers[1] = 18;
    LogCapture log;
    InGameOptions_SetShadingSize(Node(13184));
    EXPECT_EQ(calls, (std::vector<std::string>{"free", "allocate 8 32 64", "allocate 32 64 128"}));
    EXPECT_EQ(reports, std::vector<uintptr_t>{18});
    EXPECT_EQ(View()->optionWord & 0x20000u, 0u);
    EXPECT_FALSE(Checked(13004));
    EXPECT_TRUE(Disabled(13184));
    EXPECT_EQ(Setting(kSettingsShadingGridHalfSize), 64u);
    EXPECT_EQ(log.CountStartingWith("InGameOptions_SetShadingSize: "), 1u);
}

TEST_F(WindowsTest, GraphicsSlidersAndTextureQualityApplyAtOnce) {
    std::vector<uint32_t> cursors;
    static std::vector<uint32_t>* seen = nullptr;
    seen = &cursors;
    auto savedCursor = CursorHook_SelectShape;
    CursorHook_SelectShape = [](uint32_t row) {
        seen->push_back(row);
        return true;
    };
    struct Case {
        uint32_t node, value;
    };
    for (Case c : {Case{14464, 0}, Case{14368, 1}, Case{14272, 2}}) {
        InGameOptions_SetTextureQuality(Node(c.node));
        EXPECT_EQ(Setting(kSettingsTextureQuality), c.value);
        EXPECT_EQ(TextureQualityWord, c.value);
        EXPECT_TRUE(Checked(c.node));
    }
    EXPECT_EQ(cursors, (std::vector<uint32_t>{6, 0, 6, 0, 6, 0}));
    CursorHook_SelectShape = savedCursor;
    Slider(14084)->value = 4096 * 20;
    InGameOptions_SetModelDetail(Node(14084));
    EXPECT_EQ(Setting(kSettingsModelDetail), 4096u * 20);
    EXPECT_EQ(ModelDetailDistance, 4096u * 20);
}

TEST_F(WindowsTest, TheSoundWidgetRuleFollowsEffectsAndMusic) {
    struct Case {
        bool effects, music;
        bool effectsSliders, musicSlider, stereo;
    };
    const uint32_t effectsSliders[3] = {kInGameVolumeSliders[0], kInGameVolumeSliders[1], kInGameVolumeSliders[3]};
    for (Case c : {Case{true, true, true, true, true}, Case{true, false, true, false, true},
                   Case{false, true, false, true, true}, Case{false, false, false, false, false}}) {
        SCOPED_TRACE(c.effects * 2 + c.music);
        Settings_SetU32((c.effects ? 1 : 0) | (c.music ? 2 : 0) | 4, kSettingsSoundFlags);
        InGameOptionsPage_OpenSound(Node(9840));
        EXPECT_EQ(Shown(), kWindowSound);
        EXPECT_EQ(Checked(14844), c.effects);
        EXPECT_EQ(Checked(14748), c.music);
        EXPECT_NE(Node(14940)->kindFlags & kUiButtonOn, 0u) << "checked, even while disabled";
        for (uint32_t s : effectsSliders) EXPECT_EQ(Disabled(s), !c.effectsSliders) << s;
        EXPECT_EQ(Disabled(kInGameVolumeSliders[2]), !c.musicSlider);
        EXPECT_EQ(Disabled(14940), !c.stereo);
    }
}

TEST_F(WindowsTest, SoundSwitchesAndVolumesSetTheLiveWords) {
    Settings_SetU32(3, kSettingsSoundFlags);
    Settings_SetU32(20000, kSettingsEffectsVolume);
    Settings_SetU32(16000, kSettingsMovieVolume);
    Settings_SetU32(12000, kSettingsMovieAlternateVolume);
    InGameOptionsPage_OpenSound(Node(9840));
    InGameTick.effectsVoice = 41;
    InGameTick.musicVoice = 42;
    // Effects off: the loop stopped and forgotten, four live words 0, the
    // effects sliders disabled.
    Press(14844, false);
    InGameOptions_SetSoundEffects(Node(14844));
    EXPECT_EQ(calls, std::vector<std::string>{"stop 41"});
    EXPECT_EQ(InGameTick.effectsVoice, 0u);
    EXPECT_EQ(SoundVolumes.uiClick, 0u);
    EXPECT_EQ(SoundVolumes.effects, 0u);
    EXPECT_EQ(SoundVolumes.movie, 0u);
    EXPECT_EQ(SoundVolumes.movieSecond, 0u);
    EXPECT_TRUE(Disabled(kInGameVolumeSliders[0]));
    EXPECT_FALSE(Disabled(kInGameVolumeSliders[2]));
    EXPECT_EQ(Setting(kSettingsSoundFlags), 2u);
    // Music off as well: its voice stopped, a new piece due on the next tick,
    // the music slider and the stereo box disabled.
    calls.clear();
    Press(14748, false);
    InGameOptions_SetMusic(Node(14748));
    EXPECT_EQ(calls, std::vector<std::string>{"stop 42"});
    EXPECT_EQ(InGameTick.musicVoice, 0u);
    EXPECT_EQ(InGameTick.musicCountdown, 1);
    EXPECT_TRUE(Disabled(kInGameVolumeSliders[2]));
    EXPECT_TRUE(Disabled(14940));
    // Effects on again: the live words from the settings.
    Press(14844, true);
    InGameOptions_SetSoundEffects(Node(14844));
    EXPECT_EQ(SoundVolumes.uiClick, 20000u);
    EXPECT_EQ(SoundVolumes.effects, 20000u);
    EXPECT_EQ(SoundVolumes.movie, 16000u);
    EXPECT_EQ(SoundVolumes.movieSecond, 12000u);
    EXPECT_FALSE(Disabled(kInGameVolumeSliders[0]));
    EXPECT_FALSE(Disabled(14940));
    // Reverse stereo and the volumes.
    Press(14940, true);
    InGameOptions_SetReverseStereo(Node(14940));
    EXPECT_EQ(SoundVolumes.reverseStereoMask, 0xFFFFFFFFu);
    Press(14940, false);
    InGameOptions_SetReverseStereo(Node(14940));
    EXPECT_EQ(SoundVolumes.reverseStereoMask, 0u);
    calls.clear();
    InGameTick.effectsVoice = 7;
    InGameTick.musicVoice = 8;
    const uint32_t* sliders = kInGameVolumeSliders;
    for (uint32_t i = 0; i < 4; ++i) Slider(sliders[i])->value = 2048 * (i + 1);
    InGameOptions_SetEffectsVolume(Node(kInGameVolumeSliders[0]));
    InGameOptions_SetMovieVolume(Node(kInGameVolumeSliders[1]));
    InGameOptions_SetMusicVolume(Node(kInGameVolumeSliders[2]));
    InGameOptions_SetMovieAlternateVolume(Node(kInGameVolumeSliders[3]));
    EXPECT_EQ(calls, (std::vector<std::string>{"volume 2048 2048 7", "volume 6144 6144 8"}));
    EXPECT_EQ(SoundVolumes.uiClick, 2048u);
    EXPECT_EQ(SoundVolumes.effects, 2048u);
    EXPECT_EQ(SoundVolumes.movie, 4096u);
    EXPECT_EQ(SoundVolumes.movieSecond, 8192u);
    EXPECT_EQ(Setting(kSettingsEffectsVolume), 2048u);
    EXPECT_EQ(Setting(kSettingsMovieVolume), 4096u);
    EXPECT_EQ(Setting(kSettingsMusicVolume), 6144u);
    EXPECT_EQ(Setting(kSettingsMovieAlternateVolume), 8192u);
}

// The options window and its graphics and sound pages as drawn (centred
// 320 x 330 windows over a 640 x 480 page, every control with its caption) against expected images beside
// this file, with the fixture window set and a legible 12-pixel font; the
// settings: zoom off, the tilt link, scroll step 40, shading on at 64 x 32,
// medium textures, music off. QORVANE_OPTIONS_WRITE_EXPECTED=1 writes the
// images anew instead.
TEST_F(WindowsTest, TheOptionsPagesFrames) {
    // The settings' controls are named by the menu page's texts, as the
    // frontend's options pages name them (registered once per process; the
    // captions with placeholders, the shading sizes', are left out).
    static std::vector<std::u16string>* menuTexts = [] {
        auto* texts = new std::vector<std::u16string>;
        const std::vector<OptionsText> fixture = OptionsFixture_MenuTexts();
        texts->reserve(fixture.size());
        for (const OptionsText& text : fixture) {
            if (text.english.find(u'{') != std::u16string::npos) continue;
            texts->push_back(text.english);
            TextResource_Register(0x2100 + text.string, texts->back().data());
        }
        return texts;
    }();
    ASSERT_FALSE(menuTexts->empty());
    constexpr uint32_t kW = 640, kH = 480;
    UseFrameGraphics(kW, kH);
    Settings_SetU32(0x1, kSettingsMapMouseOptions);
    Settings_SetU32(0x2, kSettingsLinkPanelOptions);
    Settings_SetU32(40, kSettingsScrollStep);
    Settings_SetU32(1, kSettingsTextureQuality);
    Settings_SetU32(1 | 4, kSettingsSoundFlags);
    const auto expectWindow = [&](uint32_t offset, const char* name) {
        const UiNode* window = Node(offset);
        ASSERT_EQ(window->right - window->left, 320);
        ASSERT_EQ(window->bottom - window->top, 330);
        Screen(kW, kH, 0xFF203040);
        UiNode_CallDraw(window->bottom, window->right, window->top, window->left, Node(offset));
        const std::vector<uint32_t> frame =
            ExpectedFrame_Crop(Pixels(&ScreenSurface), kW, window->left, window->top, 320, 330);
        ExpectedFrame_Check(frame, 320, 330, QORVANE_INGAME_TEST_DATA, name, "QORVANE_OPTIONS_WRITE_EXPECTED");
    };
    OpenOptions();
    ASSERT_EQ(Shown(), kWindowOptions);
    expectWindow(9460, "options_window");
    InGameOptionsPage_OpenGraphics(Node(9744));
    ASSERT_EQ(Shown(), kWindowGraphics);
    UiButton_SetChecked(1, Node(13004));
    InGameOptions_SetShading(Node(13004));
    InGameOptions_SetShadingSize(Node(13184 + 104 * 4));
    InGameOptions_SetTextureQuality(Node(14368));
    expectWindow(12912, "options_graphics");
    InGameOptionsPage_OpenSound(Node(9840));
    ASSERT_EQ(Shown(), kWindowSound);
    expectWindow(14656, "options_sound");
    CloseOptions();
}

}  // namespace
