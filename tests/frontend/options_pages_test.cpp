// The frontend's options pages on the entered frontend with the sample text
// pages: every control driven through its widget (Space on a focused box,
// a slider's value) and the real action dispatch of handler page 0x20, with
// the settings word, the live word and the widgets enabled afterwards; the
// sound widget rule and the menu music; the shading-size and texture
// tables; back from every page; the display settings over a fake mode list
// and set-mode link (listing, refresh, Apply and its rollback, the cursor
// count); the UI-scale report; the language drop-down; the key bindings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "core/standin_calls.h"
#include "core/startup.h"
#include "data/text_resource.h"
#include "frontend/options_pages.h"
#include "frontend/options_support.h"
#include "ingame/ingame_options.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "platform/display.h"
#include "platform/present.h"
#include "session/session_state.h"
#include "tests/frontend/scenario_page_support.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/key_bindings_panel.h"
#include "ui/neighbours.h"
#include "ui/page.h"
#include "ui/scroll_list.h"
#include "ui/slider.h"

namespace {

// The fake driver functions append here. The list sits behind a function because those lambdas
// capture nothing and so cannot reach a member of the fixture. An entry is a word followed by its
// numbers, such as "stop 28673", and SetUp empties the list before each test.
std::vector<std::string>& SoundCalls() {
    static std::vector<std::string> calls;
    return calls;
}

// Every call of fakeSetMode, refused ones included, in call order. That order lets a test tell the
// mode asked for from the one set again after a refusal. SetUp clears the list, and a test that
// counts only its later calls clears it once more.
std::vector<DisplayModeRecord>& SetModeCalls() {
    static std::vector<DisplayModeRecord> calls;
    return calls;
}

// SetMode answers: the first `failFirst` calls fail with error 27; a
// success makes the screen the asked size.
uint32_t failFirst = 0;
// The window mode requested at each SetMode call.
std::vector<int32_t>& RequestedWindowModes() {
    // One entry for each entry of SetModeCalls, in the same order. SetUp does not empty this list,
    // so a test that compares it as a whole clears it first.
    static std::vector<int32_t> modes;
    return modes;
}
// The size arrives with the height before the width and the renderer index first, while
// DisplayModeRecord is filled as width, height, bits, index. Swapping two of them would still
// compile, since all are uint32_t.
uint32_t fakeSetMode(uint32_t index, uint32_t bits, uint32_t height, uint32_t width, uint32_t* error) {
    SetModeCalls().push_back({width, height, bits, index});
    // The window mode is no argument of the call, so it is read from DisplayState at the moment of
    // the call. Reading it after Apply has returned would show only the last request.
    RequestedWindowModes().push_back(DisplayState.pendingWindowMode);
    // A countdown: 1 refuses the asked mode and lets the return to the previous one succeed, 2
    // refuses both. A refusal leaves ScreenSurface as it was.
    if (failFirst > 0) {
        --failFirst;
        *error = 27;
        return 0;
    }
    // The surface takes the asked size at once, so whatever reads ScreenSurface after a successful
    // call sees the new mode.
    ScreenSurface.width = width;
    ScreenSurface.height = height;
    return 1;
}

// DisplayModeList and RendererNameTable are pointed at these two arrays by Modes, so they need
// static storage; TearDown puts the earlier pointers back.
DisplayModeRecord modes[kDisplayModeListCapacity];
RendererNameRecord names[kRendererNameCapacity];

class OptionsPagesTest : public ScenarioPageTest {
protected:
    // The order matters: the base fixture first, then the settings, then the saved globals, then
    // the fakes, and the options page last, so that the page opens on known settings and its
    // sounds go to the fakes.
    void SetUp() override {
        ScenarioPageTest::SetUp();
        Settings_Load();
        // Settings_GetU32 takes the fallback first and Settings_SetU32 the value first, with the
        // offset second in both. Each word is written back as read, with 3 as the fallback of the
        // sound flags and 0 for the others. Only the colour depth keeps what this loop stored,
        // because the other five get fixed values right after it.
        for (uint32_t offset : {kSettingsMapMouseOptions, kSettingsLinkPanelOptions, kSettingsSoundFlags,
                                kSettingsWidth, kSettingsHeight, kSettingsBitsPerPixel}) {
            Settings_SetU32(Settings_GetU32(offset == kSettingsSoundFlags ? 3 : 0, offset), offset);
        }
        Settings_SetU32(640, kSettingsWidth);
        Settings_SetU32(480, kSettingsHeight);
        Settings_SetU32(0, kSettingsMapMouseOptions);
        Settings_SetU32(0, kSettingsLinkPanelOptions);
        Settings_SetU32(3, kSettingsSoundFlags);
        // The page installed before is remembered and given back in TearDown. The frontend's own
        // action page has to be in place before the first dispatch, since the controls only queue
        // action ids, such as 0x2022, and this page carries them out.
        savedPage_ = UiAction_InstalledPage(0x20);
        UiAction_InstallHandlerPage(0x20, FrontendActionPage());
        // The records are copied by value, while for the two lists only the pointer and the count
        // are kept. Tests write straight into these globals, so all of them have to be taken
        // before any test body runs.
        savedVolumes_ = SoundVolumes;
        savedSetMode_ = GraphicsDriverSlots.SetMode;
        savedDisplay_ = DisplayState;
        savedModes_ = DisplayModeList;
        savedModeCount_ = DisplayModeCount;
        savedNames_ = RendererNameTable;
        savedNameCount_ = RendererNameCount;
        savedRenderer_ = RendererInUse;
        SoundCalls().clear();
        SetModeCalls().clear();
        failFirst = 0;
        SoundDriverTable.StopVoice = [](uint64_t voice) { SoundCalls().push_back("stop " + std::to_string(voice)); };
        SoundDriverTable.ReleaseSample = [](uint64_t s) { SoundCalls().push_back("release " + std::to_string(s)); };
        // The voice handle is made from the sample's, so it is nonzero and cannot be taken for the
        // sample itself: sample 1 gives 0x7001, logged as 28673.
        SoundDriverTable.PlayLooped = [](uint32_t, uint32_t, uint64_t sample, uint64_t* voice) {
            SoundCalls().push_back("loop " + std::to_string(sample));
            *voice = 0x7000 + sample;
            return true;
        };
        // Only the first and the third argument are logged, as in "volume 6144 28673": the level,
        // then the voice.
        SoundDriverTable.SetVolume = [](uint32_t first, uint32_t, uint64_t voice) {
            SoundCalls().push_back("volume " + std::to_string(first) + " " + std::to_string(voice));
        };
        StandInCalls_Take();
        // Every test starts on page 5, the hub. The dispatch right after the opening carries out
        // whatever was queued, so nothing left over runs in the middle of a test.
        OptionsPage_Open(FrontendRoot);
        UiActionQueue_DispatchPending();
    }
    void TearDown() override {
        // The panel goes first because it hangs under a node of the frontend page, as the key
        // bindings test shows by its parent. The base fixture is torn down last, the reverse of
        // SetUp.
        KeyBindingsPanel_DetachIfAttached();
        UiAction_InstallHandlerPage(0x20, savedPage_);
        SoundVolumes = savedVolumes_;
        GraphicsDriverSlots.SetMode = savedSetMode_;
        DisplayState = savedDisplay_;
        DisplayModeList = savedModes_;
        DisplayModeCount = savedModeCount_;
        RendererNameTable = savedNames_;
        RendererNameCount = savedNameCount_;
        RendererInUse = savedRenderer_;
        // A test may end with the menu music running. Its handles came from the fake driver, so
        // they are cleared instead of being left for the next test to stop or release.
        MenuMusicVoice = MenuMusicSample = 0;
        ScenarioPageTest::TearDown();
    }

    // Controls are named by their offset in the frontend's page, so an offset stays valid however
    // often the page is opened, and no test has to keep node pointers.
    UiNode* N(uint32_t offset) { return OptionsNode(FrontendRoot, offset); }
    // Reaches the k-th control of a row of like ones, counted from 0. The volume sliders written
    // elsewhere as first + 104, + 208 and + 312 are the same nodes as k = 1, 2 and 3.
    UiNode* Cell(uint32_t first, uint32_t k) { return N(first + kOptionsCell * k); }
    bool IsOn(UiNode* n) { return (n->kindFlags & kUiButtonOn) != 0; }
    // Not the opposite of IsOn: this reads the disabled bit in the state word, IsOn the checked
    // bit in kindFlags. A box can be checked and disabled at once, or neither.
    bool IsOff(UiNode* n) { return (n->state & kUiDisabled) != 0; }
    uint32_t Setting(uint32_t fallback, uint32_t offset) { return Settings_GetU32(fallback, offset); }
    // The numbers the tests compare with: 5 is the hub, 7 graphics and 8 sound. Display, game
    // options and key bindings all share 6 and are told apart by stacks inside it. After leaving
    // the options it is 0.
    uint32_t MainPage() { return UiPageStack_CurrentPage(Frontend_MainStack()); }

    // A click as the widget takes it: Space on the focused control.
    void Press(UiNode* n) {
        // The result of the key call is ignored on purpose, because TheLinkBoxesExcludeEachOther
        // also presses a disabled box and expects nothing to happen. A test that needs to know
        // that the key was taken calls UiNode_CallKey itself.
        UiFocus_Set(n);
        UiNode_CallKey(0, kUiKeySpace, n);
        // The widget only queues its action; the setting is written when the queue is dispatched.
        // Without this step the checks after a press would read the old word.
        UiActionQueue_DispatchPending();
    }
    // A slider moved to a value: the slider queues its action.
    void Slide(UiNode* n, int32_t value) {
        // The value is stored as given, with no limit to the slider's scale and no rounding to its
        // step, so the caller has to pass one that fits. The key path with its steps is driven in
        // EverySettingReadsAlikeInTheFrontendAndInTheGame.
        reinterpret_cast<UiSlider*>(n)->value = value;
        UiAction_Enqueue(reinterpret_cast<UiSlider*>(n)->actionId, n);
        UiActionQueue_DispatchPending();
    }
    // Sends an action without going through a widget, mostly to open a page. The node is the
    // sender the handler gets; it is neither focused nor changed here.
    void Action(uint32_t id, UiNode* n) {
        UiAction_Enqueue(id, n);
        UiActionQueue_DispatchPending();
    }
    // A mode list of 32-bit modes for renderers 0 and 1 (renderer 1 lacks
    // the sizes in `onlyFirst`), with names for two renderers.
    void Modes(const std::vector<std::pair<uint32_t, uint32_t>>& sizes,
               const std::vector<std::pair<uint32_t, uint32_t>>& onlyFirst = {}) {
        std::memset(modes, 0, sizeof modes);
        uint32_t n = 0;
        // Each size gives one record per renderer, with the two side by side, until the array is
        // full. Three sizes of which one is in `onlyFirst` give 3 * 2 - 1 = 5 records.
        for (auto [w, h] : sizes) {
            for (uint32_t r = 0; r < 2 && n < kDisplayModeListCapacity; ++r) {
                bool skip = false;
                for (auto [ow, oh] : onlyFirst) skip = skip || (r == 1 && ow == w && oh == h);
                // The last field is the renderer's place in rendererList, filled below: 0 is
                // Vulkan and 1 is the software renderer. It is not the kRenderer constant.
                if (!skip) modes[n++] = {w, h, 32, r};
            }
        }
        DisplayModeList = modes;
        DisplayModeCount = n;
        std::memset(names, 0, sizeof names);
        // The byte counts cover the 16-bit characters with the closing zero: (6 + 1) * 2 = 14 here
        // and (8 + 1) * 2 = 18 for the next name. A longer name needs its count raised with it.
        std::memcpy(names[0].name, u"Vulkan", 14);
        std::memcpy(names[1].name, u"Software", 18);
        RendererNameTable = names;
        RendererNameCount = 2;
        DisplayState.rendererList[0] = kRendererVulkan;
        DisplayState.rendererList[1] = kRendererSoftware;
        DisplayState.rendererCount = 2;
        DisplayState.forcedRenderer = -1;
        // The setting and the renderer in use name the same renderer, so the display page opens
        // with its choice equal to the mode in use, which the tests of the Apply button start
        // from.
        Settings_SetU32(static_cast<uint32_t>(kRendererVulkan), kSettingsRenderer);
        RendererInUse = kRendererVulkan;
        // Only tests that call Modes get the fake link; SetUp saves the real one and TearDown puts
        // it back.
        GraphicsDriverSlots.SetMode = fakeSetMode;
    }
    // Reads the sizes back from the numbers inserted in the buttons' captions, so the tests check
    // what the page shows and not the list it was built from. Buttons past the `listed` count are
    // not looked at.
    std::vector<std::pair<uint32_t, uint32_t>> Listed() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t n = 0; n < DisplaySettingsChosen.listed; ++n) {
            UiButton* b = UiButton_Of(DisplaySettings_ResolutionButton(FrontendRoot, n));
            out.push_back({b->inserts[0], b->inserts[1]});
        }
        return out;
    }
    // Gives null for a size that is not listed, and Press, IsOn and IsOff all read through their
    // node. Use it only for sizes the test knows to be listed, or assert on the result first.
    UiNode* ResolutionButton(uint32_t w, uint32_t h) {
        for (uint32_t n = 0; n < DisplaySettingsChosen.listed; ++n) {
            UiNode* b = DisplaySettings_ResolutionButton(FrontendRoot, n);
            if (UiButton_Of(b)->inserts[0] == w && UiButton_Of(b)->inserts[1] == h) return b;
        }
        return nullptr;
    }
    // The text that follows the language choice, "Automatic (English)" or "Deutsch" in the tests.
    // It is returned as a string of its own, so a later language switch cannot change a value
    // already taken.
    std::u16string Caption() { return TextResource_Get(0x7F0030); }

    // From here on the fields hold what SetUp found and TearDown gives back. The pointers are
    // borrowed: nothing is freed through them.
    const uint32_t* savedPage_ = nullptr;
    SoundVolumeGlobals savedVolumes_{};
    decltype(GraphicsDriverSlots.SetMode) savedSetMode_{};
    DisplayStateRecord savedDisplay_{};
    DisplayModeRecord* savedModes_ = nullptr;
    uint32_t savedModeCount_ = 0;
    RendererNameRecord* savedNames_ = nullptr;
    uint32_t savedNameCount_ = 0;
    int32_t savedRenderer_ = 0;
};

// --- page 5 ---------------------------------------------------------------------------

// Every opening sets the hub's boxes, the link boxes' enabled states and the
// hide-panel box from the settings, whatever the last showing left in the
// template (the cases run in turn on one page, each after the other's
// state), and the slider within its scale.
TEST_F(OptionsPagesTest, OpenSetsTheHubAndItsLinkBoxesFromTheSettings) {
    // The first three flags are bits 0, 1 and 2 of mapMouse, the next three the same bits of
    // links. The two last ones follow from the links: a box is disabled when the other link is on
    // and its own is off.
    struct Case {
        uint32_t mapMouse, links, scroll;
        bool zoomOff, rotationOff, sidePanel, linkZoom, linkTilt, hidePanel;
        bool zoomBoxOff, tiltBoxOff;
        int32_t shownScroll;
    };
    // Traced: 7 = 1 + 2 + 4 checks all three map boxes, and links 5 = 1 + 4 checks the zoom link
    // and the hidden panel and disables the tilt box. The all-clear rows between the others prove
    // that nothing stays checked or disabled from the row before.
    const Case cases[] = {
        {0, 0, 32, false, false, false, false, false, false, false, false, 32},
        {7, 0, 8, true, true, true, false, false, false, false, false, 8},
        {2, 1, 128, false, true, false, true, false, false, false, true, 128},
        {4, 2, 77, false, false, true, false, true, false, true, false, 77},
        {0, 5, 32, false, false, false, true, false, true, false, true, 32},
        {0, 4, 32, false, false, false, false, false, true, false, false, 32},
        {0, 0, 32, false, false, false, false, false, false, false, false, 32},
        // Both links on (a hand-edited file): both boxes usable.
        {0, 3, 32, false, false, false, true, true, false, false, false, 32},
        // A step beyond the scale shows at its end.
        {0, 2, 500, false, false, false, false, true, false, true, false, 128},
    };
    for (const Case& c : cases) {
        // Only a label for failures: mapMouse 2 with links 1 shows as 201.
        SCOPED_TRACE(c.mapMouse * 100 + c.links);
        Settings_SetU32(c.mapMouse, kSettingsMapMouseOptions);
        Settings_SetU32(c.links, kSettingsLinkPanelOptions);
        Settings_SetU32(c.scroll, kSettingsScrollStep);
        // No dispatch follows, so the expectations hold only if the opening itself sets the
        // widgets instead of leaving that to queued actions.
        OptionsPage_Open(FrontendRoot);
        EXPECT_EQ(MainPage(), 5u);
        EXPECT_EQ(IsOn(N(kOptionsAutoZoomBox)), c.zoomOff);
        EXPECT_EQ(IsOn(N(kOptionsAutoRotationBox)), c.rotationOff);
        EXPECT_EQ(IsOn(N(kOptionsSidePanelBox)), c.sidePanel);
        EXPECT_EQ(IsOn(N(kOptionsLinkZoomBox)), c.linkZoom);
        EXPECT_EQ(IsOn(N(kOptionsLinkTiltBox)), c.linkTilt);
        EXPECT_EQ(IsOn(N(kOptionsHidePanelBox)), c.hidePanel);
        EXPECT_EQ(IsOff(N(kOptionsLinkZoomBox)), c.zoomBoxOff);
        EXPECT_EQ(IsOff(N(kOptionsLinkTiltBox)), c.tiltBoxOff);
        EXPECT_EQ(reinterpret_cast<UiSlider*>(N(kOptionsScrollSlider))->value, c.shownScroll);
    }
}

// The rows run as one session and build on each other, since neither the settings nor the page are
// reset between them. Moving, adding or dropping a row can change the expected words of the rows
// after it.
TEST_F(OptionsPagesTest, EveryControlWritesItsSettingAndLiveWord) {
    enum Input { kPress, kSlide };
    struct Case {
        const char* name;
        // 0 keeps the page that is shown, so the hub's rows have to come before the first row with
        // an opener.
        uint32_t opener;  // 0 the hub, else the action that shows the page
        uint32_t control;
        Input input;
        int32_t value;
        uint32_t offset, fallback, expected;
        // Null where the row has no live word to check; liveExpected then counts for nothing.
        uint32_t* live;
        uint32_t liveExpected;
    };
    uint32_t* none = nullptr;
    // The map word starts at 0 and gathers bits: zoom gives 1, rotation 3, side panel 7, and zoom
    // pressed again takes bit 0 away, 6. The sound flags start at 3, so the stereo bit makes 7 and
    // a second press 3, while the live mask goes to all ones and back to 0.
    const Case cases[] = {
        {"auto zoom off", 0, kOptionsAutoZoomBox, kPress, 0, kSettingsMapMouseOptions, 0, 0x1, none, 0},
        {"auto rotation off", 0, kOptionsAutoRotationBox, kPress, 0, kSettingsMapMouseOptions, 0, 0x3, none, 0},
        {"side panel", 0, kOptionsSidePanelBox, kPress, 0, kSettingsMapMouseOptions, 0, 0x7, none, 0},
        {"auto zoom on", 0, kOptionsAutoZoomBox, kPress, 0, kSettingsMapMouseOptions, 0, 0x6, none, 0},
        {"hide panel", 0, kOptionsHidePanelBox, kPress, 0, kSettingsLinkPanelOptions, 0, 0x4, none, 0},
        {"scroll step", 0, kOptionsScrollSlider, kSlide, 100, kSettingsScrollStep, 32, 100, none, 0},
        {"shading off", kOptionsActionGraphics, kOptionsShadingBox, kPress, 0, kSettingsShading, 1, 0, none, 0},
        {"model detail", kOptionsActionGraphics, kOptionsDetailSlider, kSlide, 0x20000, kSettingsModelDetail, 0, 0x20000,
         &ModelDetailDistance, 0x20000},
        {"reverse stereo", kOptionsActionSound, kOptionsStereoBox, kPress, 0, kSettingsSoundFlags, 3, 7,
         &SoundVolumes.reverseStereoMask, 0xFFFFFFFFu},
        {"stereo again", kOptionsActionSound, kOptionsStereoBox, kPress, 0, kSettingsSoundFlags, 3, 3,
         &SoundVolumes.reverseStereoMask, 0},
        {"effects volume", kOptionsActionSound, kOptionsVolumeSliderFirst, kSlide, 0x2800, kSettingsEffectsVolume, 0,
         0x2800, &SoundVolumes.effects, 0x2800},
        {"movie volume", kOptionsActionSound, kOptionsVolumeSliderFirst + 104, kSlide, 0x1000, kSettingsMovieVolume, 0,
         0x1000, &SoundVolumes.movie, 0x1000},
        {"music volume", kOptionsActionSound, kOptionsVolumeSliderFirst + 208, kSlide, 0x800, kSettingsMusicVolume, 0,
         0x800, none, 0},
        {"movie alternate", kOptionsActionSound, kOptionsVolumeSliderFirst + 312, kSlide, 0x4000,
         kSettingsMovieAlternateVolume, 0, 0x4000, &SoundVolumes.movieSecond, 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every page is opened with the graphics button as the sender, the sound page too; the
        // action id picks the page.
        if (c.opener != 0) Action(c.opener, N(kOptionsHubGraphics));
        if (c.input == kPress) {
            Press(N(c.control));
        } else {
            Slide(N(c.control), c.value);
        }
        // The fallback differs from the expected word in every row but the second stereo one, so a
        // control that stored nothing under an unset offset would be noticed: "shading off"
        // expects 0 where an unset word reads as 1.
        EXPECT_EQ(Setting(c.fallback, c.offset), c.expected);
        if (c.live != nullptr) { EXPECT_EQ(*c.live, c.liveExpected); }
    }
    EXPECT_EQ(SoundVolumes.uiClick, 0x2800u) << "the effects slider sets the click level too";
    // The shading box governs the six size buttons.
    EXPECT_TRUE(IsOff(Cell(kOptionsShadingSizeFirst, 0)));
    // The last rows left the sound page open, so the graphics page is shown again. The table
    // switched shading off; this press switches it on, and the sixth size button becomes usable
    // with it.
    Action(kOptionsActionGraphics, N(kOptionsHubGraphics));
    Press(N(kOptionsShadingBox));
    EXPECT_FALSE(IsOff(Cell(kOptionsShadingSizeFirst, 5)));
    EXPECT_EQ(Setting(0, kSettingsShading), 1u);
}

// Esc on a page the hub opened goes back one page, to the hub, also when
// the focus stayed on the hub's button that opened it (a press focuses the
// button, and showing the page leaves the focus there); Esc on the hub
// leaves the options. Esc held with Shift, Ctrl (one key of a pair, both
// groups) or Alt leaves every page where it is, the key bindings' panel
// (whose list holds the focus) included.
TEST_F(OptionsPagesTest, EscGoesBackOnePage) {
    // Gives the display page a mode list to show. One size is enough, as nothing is applied here.
    Modes({{640, 480}});
    const struct {
        const char* what;
        uint32_t button, action;
    } pages[] = {
        {"display", kOptionsHubDisplay, kOptionsActionDisplay},
        {"graphics", kOptionsHubGraphics, kOptionsActionGraphics},
        {"sound", kOptionsHubSound, kOptionsActionSound},
        {"game options", kOptionsHubAdvanced, kOptionsActionAdvanced},
        {"keys", kOptionsHubKeys, kOptionsActionKeys},
    };
    // The key enters through the general key dispatch and not at a chosen node, so the way from
    // the focus, or from no focus, to the page's Back is part of the test.
    auto esc = [](uint32_t modifiers = 0) {
        UiInput_DispatchKey(kUiKeyEscape, modifiers);
        UiActionQueue_DispatchPending();
    };
    // Bits 0 and 1, 2 and 3, and 4 and 5 are the three pairs of modifier keys. The masks hold
    // single keys, whole pairs and, with 0x0F, two pairs together.
    const uint32_t held[] = {0x01, 0x02, 0x03, 0x04, 0x0C, 0x0F, 0x10, 0x30};
    // Compares with the panel's state at the start, so the same check serves the key bindings
    // page, where the panel must stay, and the others, where it must not appear.
    auto heldEscKeepsPage = [&](uint32_t page) {
        const bool panel = KeyBindingsPanel_IsAttached();
        for (uint32_t modifiers : held) {
            esc(modifiers);
            EXPECT_EQ(MainPage(), page) << "Esc with modifiers 0x" << std::hex << modifiers;
            EXPECT_EQ(KeyBindingsPanel_IsAttached(), panel) << "Esc with modifiers 0x" << std::hex << modifiers;
        }
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.what);
        // Each round starts on the hub, which the Esc of the round before has to have brought
        // back. If it did not, the later rounds would mean nothing, so the test stops.
        ASSERT_EQ(MainPage(), 5u);
        // Action alone would not move the focus. Setting it on the hub's button makes the state a
        // real press leaves behind, with the focus on a node of a page no longer shown.
        UiFocus_Set(N(page.button));
        Action(page.action, N(page.button));
        const uint32_t shown = MainPage();
        // Works out to 7 for graphics, 8 for sound and 6 for display, game options and keys.
        ASSERT_EQ(shown, 6u + (page.action == kOptionsActionGraphics ? 1 : 0) +
                             (page.action == kOptionsActionSound ? 2 : 0));
        heldEscKeepsPage(shown);
        esc();
        EXPECT_EQ(MainPage(), 5u);
        EXPECT_FALSE(KeyBindingsPanel_IsAttached());
    }
    // With no focus at all Esc finds the shown page's Back too.
    Action(kOptionsActionSound, N(kOptionsHubSound));
    UiFocus_Set(nullptr);
    heldEscKeepsPage(8);
    esc();
    EXPECT_EQ(MainPage(), 5u);
    StandInCalls_Take();
    // The held keys come before the plain Esc, because that one leaves the hub and there would be
    // no page left to stay on.
    heldEscKeepsPage(5);
    esc();
    EXPECT_NE(MainPage(), 5u) << "Esc on the hub leaves the options";
}

// --- the in-game twin ------------------------------------------------------------------

// The in-game options window beside the frontend's pages: a relocated copy
// of the in-game page as the running game's page, its options' action page
// installed and the menu's handlers wired as the program wires them.
class InGameTwin {
public:
    // Builds a second page tree beside the frontend's and points the game's globals at it. Each
    // global is saved before it is replaced, and the destructor undoes all of it.
    InGameTwin() {
        void* block = nullptr;
        EXPECT_EQ(MemoryArena_Alloc(kInGameTemplateBytes, &block), 0u);
        root_ = static_cast<uint8_t*>(block);
        // Works on a copy, so the shared template stays as it is and every twin starts from the
        // same state.
        std::memcpy(root_, InGamePageTemplate(), kInGameTemplateBytes);
        UiNode* root = Node(0);
        const uint32_t base = Ptr32_FromPointer(root_);
        root->width = 0;
        // In the template the link to the first child is an offset from its start; adding the
        // block's address makes it usable. The root's link is done by hand before the relocation
        // call, which is handed the same base for the tree.
        root->firstChild += base;
        UiNode_CallRelocate(base, root);
        // The root gets its 640 x 480 rectangle before the layout call, as the nodes below are
        // placed from the one above them.
        root->left = root->top = 0;
        root->right = 640;
        root->bottom = 480;
        UiNode_CallLayout(root);
        savedRoot_ = InGamePageRoot;
        InGamePageRoot = root_;
        savedPage_ = UiAction_InstalledPage(0x12);
        UiAction_InstallHandlerPage(0x12, InGameActionPage(0x12));
        savedNeighbours_ = UiNeighbourSlots;
        // The menu reaches the options page through this slot, so the real function is put there
        // in place of whatever the test program had.
        UiNeighbourSlots.InGameOptionsPage_Refresh = InGameOptionsPage_Refresh;
        // Opening the options and changing them in the game can write these words, which the
        // frontend's tests use as well, so they are kept for the destructor.
        savedFlags_ = GameFlagWord;
        savedDetail_ = ModelDetailDistance;
        savedQuality_ = TextureQualityWord;
        savedTick_ = InGameTick;
        InGameTick = {};
    }
    ~InGameTwin() {
        // The focused node can lie in the block freed at the end, so the focus is dropped first.
        // The page root is changed back before the free for the same reason.
        UiFocus_Set(nullptr);
        InGamePageRoot = savedRoot_;
        UiAction_InstallHandlerPage(0x12, savedPage_);
        UiNeighbourSlots = savedNeighbours_;
        GameFlagWord = savedFlags_;
        ModelDetailDistance = savedDetail_;
        TextureQualityWord = savedQuality_;
        InGameTick = savedTick_;
        MemoryArena_Free(root_);
    }
    // Offsets count in bytes from the start of the copy, as in the template. The pointers die with
    // the twin.
    UiNode* Node(uint32_t offset) const { return reinterpret_cast<UiNode*>(root_ + offset); }
    uint32_t Shown() const { return UiPageStack_CurrentPage(Node(kInGameWindowStack)); }
    // The options window (page 5 of the frontend's pages), or its graphics
    // (7) or sound (8) page by its button.
    void Open(uint32_t page) {
        // Follows a click: the button is checked first, then the refresh runs with that button.
        // Pages 7 and 8 are reached from the options window, so it is always opened first, and
        // page 5 needs nothing more.
        UiButton_SetChecked(1, Node(17288));
        InGameOptionsPage_Refresh(Node(17288));
        if (page == 7) Action(0x1202, Node(9744));
        if (page == 8) Action(0x1203, Node(9840));
    }
    static void Action(uint32_t id, UiNode* node) {
        UiAction_Enqueue(id, node);
        UiActionQueue_DispatchPending();
    }

private:
    // The arena block, owned by the twin and freed in its destructor. The other fields are saved
    // globals.
    uint8_t* root_ = nullptr;
    uint8_t* savedRoot_ = nullptr;
    const uint32_t* savedPage_ = nullptr;
    UiNeighbourSlotTable savedNeighbours_{};
    uint32_t savedFlags_ = 0, savedDetail_ = 0, savedQuality_ = 0;
    InGameTickState savedTick_{};
};

// The caption a control is named by: a button's own text, a slider's label
// (the node just before it among its parent's children).
uint32_t CaptionOf(UiNode* node) {
    UiNode* named = node;
    // The node's kind is told by its class table. A slider has no text of its own, so its label is
    // searched for; any other node is taken to carry the text itself.
    if (node->classTable == Ptr32_FromPointer(&UiSliderClass)) {
        named = nullptr;
        // Siblings are linked forwards only, so the walk starts at the parent's first child and
        // keeps the node whose next one is the slider. A slider that is itself the first child has
        // no label and gives 0, which the caller refuses.
        for (UiNode* c = UiNode_At(UiNode_At(node->parent)->firstChild); c != nullptr; c = UiNode_At(c->nextSibling)) {
            if (UiNode_At(c->nextSibling) == node) named = c;
        }
        if (named == nullptr) return 0;
    }
    uint32_t text = 0;
    // Labels and buttons are both read at byte 84, so the copy needs no cast to either type. It
    // holds only for nodes that keep their text id there.
    std::memcpy(&text, reinterpret_cast<uint8_t*>(named) + 84, 4);
    return text;
}

// Every setting the two sides share reads alike in the frontend and in the
// game: each control shows the setting the same way on both sides (checked
// state, slider value on the same scale), under the same caption, and a
// change made by a key on one side's control reads the same on the other's
// at its next opening.
TEST_F(OptionsPagesTest, EverySettingReadsAlikeInTheFrontendAndInTheGame) {
    // A local of the test body, so its destructor runs before the fixture's TearDown, while the
    // frontend is still up.
    InGameTwin game;
    enum Kind { kBox, kSlider };
    // One setting with its control on each side. Both offsets count from the start of their own
    // page block, and `page` uses the frontend's numbers for both sides, which InGameTwin::Open
    // translates.
    struct Row {
        const char* name;
        uint32_t page;  // 5 the hub and options window, 7 graphics, 8 sound
        uint32_t frontend, inGame;
        Kind kind;
        uint32_t setting, fallback, bit;  // a box's bit; 0: the word is 0 or 1
    };
    const Row rows[] = {
        {"auto zoom off", 5, kOptionsAutoZoomBox, 10496, kBox, kSettingsMapMouseOptions, 0, 0x1},
        {"auto rotation off", 5, kOptionsAutoRotationBox, 10592, kBox, kSettingsMapMouseOptions, 0, 0x2},
        {"side panel hidden", 5, kOptionsSidePanelBox, 9936, kBox, kSettingsMapMouseOptions, 0, 0x4},
        {"rotation with zoom", 5, kOptionsLinkZoomBox, 10772, kBox, kSettingsLinkPanelOptions, 0, 0x1},
        {"rotation with tilt", 5, kOptionsLinkTiltBox, 10868, kBox, kSettingsLinkPanelOptions, 0, 0x2},
        {"panel hidden", 5, kOptionsHidePanelBox, 10964, kBox, kSettingsLinkPanelOptions, 0, 0x4},
        {"scroll step", 5, kOptionsScrollSlider, kInGameScrollStepSlider, kSlider, kSettingsScrollStep, 32, 0},
        {"shading", 7, kOptionsShadingBox, 13004, kBox, kSettingsShading, 1, 0},
        {"model detail", 7, kOptionsDetailSlider, 14084, kSlider, kSettingsModelDetail, 0x10000, 0},
        {"sound effects", 8, kOptionsEffectsBox, 14844, kBox, kSettingsSoundFlags, 3, 0x1},
        {"music", 8, kOptionsMusicBox, 14748, kBox, kSettingsSoundFlags, 3, 0x2},
        {"reverse stereo", 8, kOptionsStereoBox, 14940, kBox, kSettingsSoundFlags, 3, 0x4},
        {"effects volume", 8, kOptionsVolumeSliderFirst, kInGameVolumeSliders[0], kSlider, kSettingsEffectsVolume,
         0x8000, 0},
        {"movie volume", 8, kOptionsVolumeSliderFirst + 104, kInGameVolumeSliders[1], kSlider, kSettingsMovieVolume,
         0x8000, 0},
        {"music volume", 8, kOptionsVolumeSliderFirst + 208, kInGameVolumeSliders[2], kSlider, kSettingsMusicVolume,
         0x8000, 0},
        {"movie volume in the game", 8, kOptionsVolumeSliderFirst + 312, kInGameVolumeSliders[3], kSlider,
         kSettingsMovieAlternateVolume, 0x8000, 0},
    };
    // A failed ASSERT inside a lambda leaves only the lambda; the test goes on with its
    // comparisons, now on the wrong page. Look at the first failure of a row first.
    const auto openFrontend = [&](uint32_t page) {
        OptionsPage_Open(FrontendRoot);
        if (page == 7) Action(kOptionsActionGraphics, N(kOptionsHubGraphics));
        if (page == 8) Action(kOptionsActionSound, N(kOptionsHubSound));
        ASSERT_EQ(MainPage(), page);
    };
    const auto slider = [](UiNode* n) { return reinterpret_cast<UiSlider*>(n); };
    // What a control shows: a box its checked state, a slider its value.
    const auto shows = [&](const Row& r, UiNode* n) -> int64_t {
        // Both this and `reads` give int64_t, so a signed slider value and an unsigned settings
        // word can be compared without either being converted wrongly.
        return r.kind == kBox ? (IsOn(n) ? 1 : 0) : slider(n)->value;
    };
    // Brings the stored word to the form of the control: a slider's word as it is, a box's as 0 or
    // 1. With flags 7 and bit 4 it gives 1; with bit 0 any nonzero word gives 1.
    const auto reads = [&](const Row& r) -> int64_t {
        const uint32_t word = Setting(r.fallback, r.setting);
        if (r.kind == kSlider) return word;
        return r.bit == 0 ? (word != 0 ? 1 : 0) : ((word & r.bit) != 0 ? 1 : 0);
    };
    // Unlike Press this demands the result 0, that the key was taken, so a disabled control fails
    // here instead of quietly doing nothing.
    const auto key = [](UiNode* n, uint32_t k) {
        UiFocus_Set(n);
        EXPECT_EQ(UiNode_CallKey(0, k, n), 0u);
        UiActionQueue_DispatchPending();
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Every box and slider usable: no links, sound effects and music on.
        Settings_SetU32(0, kSettingsMapMouseOptions);
        // The rows before have left their changes in the settings. A link left on would disable
        // the other link's box, and sound flags left off would disable the sliders.
        Settings_SetU32(0, kSettingsLinkPanelOptions);
        Settings_SetU32(3, kSettingsSoundFlags);
        Settings_SetU32(1, kSettingsShading);
        UiNode* front = N(r.frontend);
        UiNode* inGame = game.Node(r.inGame);
        EXPECT_EQ(CaptionOf(front), CaptionOf(inGame)) << "named alike";
        EXPECT_NE(CaptionOf(front), 0u);
        std::vector<uint32_t> words;
        if (r.kind == kSlider) {
            // One scale from the settings code is the measure for both sliders. If they differed
            // in range or step, the same stored value would stand at different places.
            const SettingsSliderScale* scale = Settings_SliderScale(r.setting);
            ASSERT_NE(scale, nullptr);
            for (UiNode* n : {front, inGame}) {
                EXPECT_EQ(slider(n)->minimum, scale->minimum);
                EXPECT_EQ(slider(n)->maximum, scale->maximum);
                EXPECT_EQ(slider(n)->step, scale->step);
            }
            // Both ends, a value three steps up and the fallback. The minimum has to stay first:
            // the key test below starts from words[0] and needs room to step up.
            words = {static_cast<uint32_t>(scale->minimum), static_cast<uint32_t>(scale->maximum),
                     static_cast<uint32_t>(scale->minimum + 3 * scale->step), r.fallback};
        } else {
            // The sound flags keep their other bits on, so the box under test stays usable:
            // effects gives 3 & ~1 = 2 and 3 | 1 = 3, stereo 3 and 7. For the other words the base
            // is 0, so bit 4 gives 0 and 4.
            const uint32_t base = r.setting == kSettingsSoundFlags ? 3 : 0;
            words = r.bit == 0 ? std::vector<uint32_t>{0, 1} : std::vector<uint32_t>{base & ~r.bit, base | r.bit};
        }
        for (uint32_t word : words) {
            SCOPED_TRACE(word);
            Settings_SetU32(word, r.setting);
            // Both sides are opened after the word is stored, since the controls take the setting
            // when their page opens.
            openFrontend(r.page);
            game.Open(r.page);
            EXPECT_EQ(shows(r, front), reads(r));
            EXPECT_EQ(shows(r, inGame), reads(r));
        }
        // A key on the game's control, then on the frontend's: the other
        // side reads the change at its next opening.
        Settings_SetU32(words[0], r.setting);
        // Starts from words[0], a box not checked or a slider at its minimum, so Space or Right
        // has to change the setting. The same word at the end would mean the key had no effect.
        game.Open(r.page);
        key(inGame, r.kind == kBox ? kUiKeySpace : kUiKeyRight);
        EXPECT_NE(reads(r), r.kind == kBox ? 0 : static_cast<int64_t>(words[0])) << "the game's control changed it";
        openFrontend(r.page);
        EXPECT_EQ(shows(r, front), reads(r));
        EXPECT_EQ(shows(r, front), shows(r, inGame));
        key(front, r.kind == kBox ? kUiKeySpace : kUiKeyRight);
        // Taken before the game's page opens again, so the comparison is with what the frontend's
        // control wrote, even if the opening were to change the word.
        const int64_t fromFrontend = reads(r);
        game.Open(r.page);
        EXPECT_EQ(shows(r, inGame), fromFrontend);
        EXPECT_EQ(shows(r, inGame), shows(r, front));
        if (r.kind == kSlider) {
            // From the minimum the game's Right went one step up and the frontend's another, which
            // makes minimum + 2 * step. A side that stepped from a stale value would end one step
            // lower.
            EXPECT_EQ(fromFrontend, int64_t{slider(front)->minimum} + 2 * slider(front)->step) << "one step each";
        }
    }
}

// The option groups read alike too: the texture quality's checked button
// and the shading size's, by place and by caption, for every stored value;
// a choice on one side is checked on the other.
TEST_F(OptionsPagesTest, TheGraphicsOptionGroupsReadAlikeInTheFrontendAndInTheGame) {
    InGameTwin game;
    // Opens both graphics pages after a change of the settings or a choice. The two ASSERTs end
    // only this lambda, not the test.
    const auto open = [&] {
        Action(kOptionsActionGraphics, N(kOptionsHubGraphics));
        game.Open(7);
        ASSERT_EQ(MainPage(), 7u);
        ASSERT_EQ(game.Shown(), kWindowGraphics);
    };
    // Gives the checked button's place, -1 for none and -2 for more than one; once at -2 it stays
    // there. Asking for 0 or more therefore demands exactly one checked button.
    const auto checkedIndex = [](const std::vector<UiNode*>& group) {
        int32_t index = -1;
        for (size_t k = 0; k < group.size(); ++k) {
            if ((group[k]->kindFlags & kUiButtonOn) != 0) index = index == -1 ? static_cast<int32_t>(k) : -2;
        }
        return index;
    };
    std::vector<UiNode*> frontTextures, gameTextures, frontSizes, gameSizes;
    // The game's texture buttons lie 96 bytes apart and its size buttons 104, so they are at
    // 14272, 14368 and 14464, and from 13184 on. The frontend's go through Cell.
    for (uint32_t k = 0; k < 3; ++k) {
        frontTextures.push_back(Cell(kOptionsTextureFirst, k));
        gameTextures.push_back(game.Node(14272 + 96 * k));
    }
    for (uint32_t k = 0; k < 6; ++k) {
        frontSizes.push_back(Cell(kOptionsShadingSizeFirst, k));
        gameSizes.push_back(game.Node(13184 + 104 * k));
    }
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(CaptionOf(frontTextures[k]), CaptionOf(gameTextures[k])) << k;
    for (uint32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(CaptionOf(frontSizes[k]), CaptionOf(gameSizes[k]));
        EXPECT_EQ(UiButton_Of(frontSizes[k])->inserts[0], UiButton_Of(gameSizes[k])->inserts[0]);
        EXPECT_EQ(UiButton_Of(frontSizes[k])->inserts[1], UiButton_Of(gameSizes[k])->inserts[1]);
    }
    // 7 is no level of its own: both sides still have to check one button, and the same one.
    for (uint32_t quality : {0u, 1u, 2u, 7u}) {
        SCOPED_TRACE(quality);
        Settings_SetU32(quality, kSettingsTextureQuality);
        open();
        EXPECT_GE(checkedIndex(frontTextures), 0);
        EXPECT_EQ(checkedIndex(frontTextures), checkedIndex(gameTextures));
    }
    // The first six pairs are the sizes of the buttons in order. 64 with 8 and 16 with 16 belong
    // to no button, and there too both sides must settle on the same one.
    const uint32_t sizes[][2] = {{32, 8}, {32, 16}, {32, 32}, {64, 16}, {64, 32}, {128, 32}, {64, 8}, {16, 16}};
    for (const auto& [half, depth] : sizes) {
        SCOPED_TRACE(half * 100 + depth);
        Settings_SetU32(half, kSettingsShadingGridHalfSize);
        Settings_SetU32(depth, kSettingsShadingDepth);
        open();
        EXPECT_GE(checkedIndex(frontSizes), 0);
        EXPECT_EQ(checkedIndex(frontSizes), checkedIndex(gameSizes));
    }
    // A choice on either side, by Space on its button.
    const auto choose = [](UiNode* n) {
        UiFocus_Set(n);
        EXPECT_EQ(UiNode_CallKey(0, kUiKeySpace, n), 0u);
        UiActionQueue_DispatchPending();
    };
    // Each choice differs from the one checked before it (the game's k-th
    // from the frontend's last, the frontend's from the game's), so that
    // every press changes the setting.
    Settings_SetU32(1, kSettingsShading);
    // Level 1 is the middle button, so the first choice below, button 0, is a change. Shading is
    // switched on before it because the size buttons are disabled without it.
    Settings_SetU32(1, kSettingsTextureQuality);
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Over the rounds the game takes 0, 2, 1 and the frontend 1, 0, 2, so the presses run 0,
        // 1, 2, 0, 1, 2 and none repeats the one before.
        const uint32_t inGame = 2 * k % 3, inFrontend = (2 * k + 1) % 3;
        open();
        choose(gameTextures[inGame]);
        // Each side shows the other's choice only after its page is opened again; without this
        // step the check would see the old buttons.
        open();
        EXPECT_EQ(checkedIndex(frontTextures), static_cast<int32_t>(inGame));
        choose(frontTextures[inFrontend]);
        open();
        EXPECT_EQ(checkedIndex(gameTextures), static_cast<int32_t>(inFrontend));
    }
    for (uint32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        open();
        choose(gameSizes[k]);
        open();
        EXPECT_EQ(checkedIndex(frontSizes), static_cast<int32_t>(k));
        // Half the row further on: the presses run 0, 3, 1, 4, 2, 5, 3, 0, 4, 1, 5, 2, each on a
        // button not yet checked. The table above ended on another button than 0, so the first
        // press is a change as well.
        choose(frontSizes[(k + 3) % 6]);
        open();
        EXPECT_EQ(checkedIndex(gameSizes), static_cast<int32_t>((k + 3) % 6));
    }
}

// The word goes 0, 1, 0, 2. A checked box disables the other, so the way from one link to the
// other leads through none, and the boxes alone cannot store 3.
TEST_F(OptionsPagesTest, TheLinkBoxesExcludeEachOther) {
    Press(N(kOptionsLinkZoomBox));
    EXPECT_TRUE(IsOff(N(kOptionsLinkTiltBox)));
    EXPECT_EQ(Setting(0, kSettingsLinkPanelOptions), 1u);
    Press(N(kOptionsLinkTiltBox));  // disabled: nothing
    EXPECT_FALSE(IsOn(N(kOptionsLinkTiltBox)));
    Press(N(kOptionsLinkZoomBox));
    EXPECT_FALSE(IsOff(N(kOptionsLinkTiltBox)));
    Press(N(kOptionsLinkTiltBox));
    EXPECT_TRUE(IsOff(N(kOptionsLinkZoomBox)));
    EXPECT_EQ(Setting(0, kSettingsLinkPanelOptions), 2u);
}

// --- page 8 ---------------------------------------------------------------------------

TEST_F(OptionsPagesTest, SoundWidgetRuleAndLiveLevelsOverItsFourCases) {
    // The sliders for effects, movie and movie alternate follow bit 0 of the flags and the music
    // slider follows bit 1. The stereo box needs either of them, so it is disabled only at 0.
    struct Case {
        uint32_t flags;
        bool effectsSliders, musicSlider, stereo;
    };
    const Case cases[] = {{3, true, true, true}, {1, true, false, true}, {2, false, true, true}, {0, false, false, false}};
    // Three different levels, so a volume that lands in the wrong live word shows in the checks at
    // the end.
    Settings_SetU32(0x6000, kSettingsEffectsVolume);
    Settings_SetU32(0x5000, kSettingsMovieVolume);
    Settings_SetU32(0x4000, kSettingsMovieAlternateVolume);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Settings_SetU32(c.flags, kSettingsSoundFlags);
        Action(kOptionsActionSound, N(kOptionsHubSound));
        ASSERT_EQ(MainPage(), 8u);
        for (uint32_t k : {0u, 1u, 3u}) EXPECT_EQ(IsOff(Cell(kOptionsVolumeSliderFirst, k)), !c.effectsSliders);
        EXPECT_EQ(IsOff(Cell(kOptionsVolumeSliderFirst, 2)), !c.musicSlider);
        EXPECT_EQ(IsOff(N(kOptionsStereoBox)), !c.stereo);
    }
    // Effects off and on again through the box: the four live levels.
    Settings_SetU32(1, kSettingsSoundFlags);
    // Opens with flags 1, effects without music, so switching the effects off brings the word to 0
    // and disables the stereo box as well.
    Action(kOptionsActionSound, N(kOptionsHubSound));
    Press(N(kOptionsEffectsBox));
    EXPECT_EQ(Setting(3, kSettingsSoundFlags), 0u);
    // Effects off silences the live levels only; the stored volumes stay, or the second press
    // could not bring them back.
    for (uint32_t level : {SoundVolumes.effects, SoundVolumes.uiClick, SoundVolumes.movie, SoundVolumes.movieSecond}) {
        EXPECT_EQ(level, 0u);
    }
    EXPECT_TRUE(IsOff(N(kOptionsStereoBox)));
    Press(N(kOptionsEffectsBox));
    // The click level has no setting of its own in this test and comes back with the effects
    // volume, 0x6000.
    EXPECT_EQ(SoundVolumes.effects, 0x6000u);
    EXPECT_EQ(SoundVolumes.uiClick, 0x6000u);
    EXPECT_EQ(SoundVolumes.movie, 0x5000u);
    EXPECT_EQ(SoundVolumes.movieSecond, 0x4000u);
}

TEST_F(OptionsPagesTest, MusicOffStopsAndReleasesItAndOnStartsTheMenuMusicAgain) {
    MainMenu_StartMusic();
    // Copied before the press, because switching the music off sets both globals to 0 and the
    // expected entries need the old handles.
    const uint64_t voice = MenuMusicVoice, sample = MenuMusicSample;
    ASSERT_NE(voice, 0u);
    // Drops the entries from starting the music, so the comparison below covers the press alone:
    // stop, then release, in that order, since the voice plays the sample until it is stopped.
    SoundCalls().clear();
    Action(kOptionsActionSound, N(kOptionsHubSound));
    Press(N(kOptionsMusicBox));
    EXPECT_EQ(SoundCalls(), (std::vector<std::string>{"stop " + std::to_string(voice), "release " + std::to_string(sample)}));
    EXPECT_EQ(MenuMusicVoice, 0u);
    EXPECT_EQ(MenuMusicSample, 0u);
    EXPECT_EQ(Setting(3, kSettingsSoundFlags), 1u);
    EXPECT_TRUE(IsOff(Cell(kOptionsVolumeSliderFirst, 2)));
    SoundCalls().clear();
    Press(N(kOptionsMusicBox));
    // Exactly one entry, so starting the music again sets no separate volume through the driver.
    ASSERT_EQ(SoundCalls().size(), 1u);
    EXPECT_EQ(SoundCalls()[0].rfind("loop ", 0), 0u) << "music00.sam loaded and looped again";
    EXPECT_NE(MenuMusicVoice, 0u);
    EXPECT_EQ(Setting(3, kSettingsSoundFlags), 3u);
    // Moving the music slider reaches the playing voice at once: 0x1800 is 6144 in the log entry.
    Slide(Cell(kOptionsVolumeSliderFirst, 2), 0x1800);
    EXPECT_EQ(SoundCalls().back(), "volume 6144 " + std::to_string(MenuMusicVoice));
}

// --- page 7 ---------------------------------------------------------------------------

TEST_F(OptionsPagesTest, ShadingSizeButtonsReadAndWriteTheTable) {
    // Half size and depth as stored, and the button that shows them. The last three rows match no
    // button exactly: 64 with 8 shows as button 3, 16 with 16 as button 5, and depth 0x40000010
    // with 32 as button 1, the same as depth 16.
    struct Stored {
        uint32_t half, depth, button;
    };
    const Stored stored[] = {{32, 8, 0}, {32, 16, 1}, {32, 32, 2}, {64, 16, 3}, {64, 32, 4},
                             {128, 32, 5}, {64, 8, 3}, {16, 16, 5}, {32, 0x40000010, 1}};
    for (const Stored& s : stored) {
        SCOPED_TRACE(s.half * 1000 + s.depth);
        Settings_SetU32(s.half, kSettingsShadingGridHalfSize);
        Settings_SetU32(s.depth, kSettingsShadingDepth);
        Action(kOptionsActionGraphics, N(kOptionsHubGraphics));
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(IsOn(Cell(kOptionsShadingSizeFirst, k)), k == s.button) << k;
    }
    // The columns are half size, texture size and depth. One press writes all three, and the
    // texture size is twice the half size in every row, as 32 with 64.
    const uint32_t written[6][3] = {{32, 64, 8}, {32, 64, 16}, {32, 64, 32}, {64, 128, 16}, {64, 128, 32}, {128, 256, 32}};
    for (uint32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        Press(Cell(kOptionsShadingSizeFirst, k));
        EXPECT_EQ(Setting(0, kSettingsShadingGridHalfSize), written[k][0]);
        EXPECT_EQ(Setting(0, kSettingsShadingTextureSize), written[k][1]);
        EXPECT_EQ(Setting(0, kSettingsShadingDepth), written[k][2]);
        // The press also has to uncheck the button chosen before, so the whole row is looked at.
        for (uint32_t j = 0; j < 6; ++j) EXPECT_EQ(IsOn(Cell(kOptionsShadingSizeFirst, j)), j == k);
    }
}

// Buttons and levels run against each other: button 0 is level 2, button 1 level 1, button 2 level
// 0. A stored 7, above the levels, shows as button 0 like level 2.
TEST_F(OptionsPagesTest, TextureQualityButtonsReadAndWriteTheirLevels) {
    const uint32_t storedButton[4][2] = {{0, 2}, {1, 1}, {2, 0}, {7, 0}};
    for (auto [stored, button] : storedButton) {
        Settings_SetU32(stored, kSettingsTextureQuality);
        Action(kOptionsActionGraphics, N(kOptionsHubGraphics));
        for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(IsOn(Cell(kOptionsTextureFirst, k)), k == button) << stored;
    }
    const uint32_t written[3] = {2, 1, 0};
    // The table ended with button 0 checked, so starting at 2 makes every press a change. The
    // fallback 9 is no level, so a press that stored nothing in an unset word could not pass.
    for (uint32_t k : {2u, 0u, 1u}) {
        Press(Cell(kOptionsTextureFirst, k));
        EXPECT_EQ(Setting(9, kSettingsTextureQuality), written[k]) << k;
    }
}

// --- back -------------------------------------------------------------------------------

TEST_F(OptionsPagesTest, BackLeadsToPageFiveAndPageFivesBackLeavesTheOptions) {
    // The action that opens the page, the hub's button that sends it, and the page's own Back
    // button, the sender of the way back.
    struct Case {
        uint32_t opener, openerNode, back;
    };
    const Case cases[] = {
        {kOptionsActionGraphics, kOptionsHubGraphics, kOptionsGraphicsBack},
        {kOptionsActionSound, kOptionsHubSound, kOptionsSoundBack},
        {kOptionsActionDisplay, kOptionsHubDisplay, kOptionsDisplayBack},
        {kOptionsActionAdvanced, kOptionsHubAdvanced, kOptionsAdvancedBack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener);
        Action(c.opener, N(c.openerNode));
        EXPECT_NE(MainPage(), 5u);
        // The same Back action serves all pages; what it does depends on where it is sent from.
        // From the four pages it returns to 5, from the hub's Back it leaves for page 0.
        Action(kOptionsActionBack, N(c.back));
        EXPECT_EQ(MainPage(), 5u);
    }
    Action(kOptionsActionBack, N(kOptionsHubBack));
    EXPECT_EQ(MainPage(), 0u) << "ROM action 0 leaves the options";
}

TEST_F(OptionsPagesTest, KeyBindingsPageHostsThePanelAndItsCloseReturnsToPageFive) {
    Action(kOptionsActionKeys, N(kOptionsHubKeys));
    EXPECT_EQ(MainPage(), 6u);
    // Page 6 is shared, so its number alone does not prove that the keys are shown. Both inner
    // stacks must stand at 1; the game options stand at 0 in kOptionsInnerStack.
    EXPECT_EQ(UiPageStack_CurrentPage(N(kOptionsDisplayStack)), 1u);
    EXPECT_EQ(UiPageStack_CurrentPage(N(kOptionsInnerStack)), 1u);
    ASSERT_TRUE(KeyBindingsPanel_IsAttached());
    // The parent is kept as a 32-bit link, so the expected node is converted to one before the
    // comparison.
    EXPECT_EQ(KeyBindingsPanel_Node()->parent, UiNode_Link(N(kOptionsKeysPage)));
    KeyBindingsPanel_Back(KeyBindingsPanel_Node());
    // The panel's close is called directly, so the queue still has to be dispatched before the
    // page is checked.
    UiActionQueue_DispatchPending();
    EXPECT_FALSE(KeyBindingsPanel_IsAttached());
    EXPECT_EQ(MainPage(), 5u);
}

// --- display settings ---------------------------------------------------------------------

TEST_F(OptionsPagesTest, SeventyModesListTheSixtyFourLargestAndLogOnce) {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    // Widths from 640 to 640 + 16 * 69 = 1744, with heights going round 480, 488 and 496. The
    // width settles the order, as no two sizes here share one.
    for (uint32_t i = 0; i < 70; ++i) sizes.push_back({640 + 16 * i, 480 + 8 * (i % 3)});
    // Equal to the size made at i = 10: 640 + 160 = 800 and 480 + 8 * 1 = 488. If it were listed
    // again, the first size kept would be another.
    sizes.push_back({800, 488});  // listed twice
    Modes(sizes);
    // Appended after Modes has set the count, because Modes writes 32-bit records only. Its size
    // occurs in no other record, so it could only be listed through this one.
    modes[DisplayModeCount++] = {1024, 768, 16, 0};  // not 32-bit: left out
    LogCapture log;
    Action(kOptionsActionDisplay, N(kOptionsHubDisplay));
    std::vector<std::pair<uint32_t, uint32_t>> listed = Listed();
    ASSERT_EQ(listed.size(), 64u);
    // The six narrowest of the 70 sizes drop out, so the list starts at i = 6: 640 + 96 = 736, and
    // 6 % 3 = 0 gives the height 480.
    EXPECT_EQ(listed.front(), (std::pair<uint32_t, uint32_t>{736, 480}));
    EXPECT_EQ(listed.back(), (std::pair<uint32_t, uint32_t>{1744, 480}));
    EXPECT_TRUE(log.Has("display settings: 64 resolutions listed, 736x480 .. 1744x480"));
    EXPECT_EQ(log.CountStartingWith("display settings:"), 1u);
    // 24 per row with 3 above and 3 below: 24 * 64 + 6 = 1542. The last button starts at 3 + 24 *
    // 63 = 1515.
    EXPECT_EQ(N(kOptionsResolutionList)->bottomOffset, 24 * 64 + 6);
    // The copies are linked in order under the list and carry action 0x2022.
    UiNode* last = DisplaySettings_ResolutionButton(FrontendRoot, 63);
    EXPECT_EQ(last->parent, UiNode_Link(N(kOptionsResolutionList)));
    EXPECT_EQ(UiButton_Of(last)->actionId, kOptionsActionResolution);
    EXPECT_EQ(last->topOffset, 3 + 24 * 63);
    Action(kOptionsActionBack, N(kOptionsDisplayBack));
    Action(kOptionsActionDisplay, N(kOptionsHubDisplay));
    EXPECT_EQ(log.CountStartingWith("display settings:"), 1u) << "the same count logs nothing";
}

TEST_F(OptionsPagesTest, RefreshDisablesWhatTheChosenRendererLacksAndApplyUntilTheChoiceDiffers) {
    // The second list takes 1024 x 768 away from renderer 1, which gives the page a size that only
    // one of the two renderers offers.
    Modes({{640, 480}, {800, 600}, {1024, 768}}, {{1024, 768}});
    Action(kOptionsActionDisplay, N(kOptionsHubDisplay));
    ASSERT_EQ(Listed().size(), 3u);
    EXPECT_TRUE(IsOn(ResolutionButton(640, 480)));
    EXPECT_TRUE(IsOn(Cell(kOptionsRendererFirst, 0)));
    EXPECT_TRUE(IsOn(Cell(kOptionsWindowModeFirst, DisplayOptions_WindowMode())));
    EXPECT_TRUE(IsOff(N(kOptionsApply))) << "the choice is the mode in use";
    EXPECT_TRUE(IsOff(Cell(kOptionsRendererFirst, 2))) << "no third renderer";
    // Renderer 1 lacks 1024 x 768: shown but disabled when it is chosen.
    Press(Cell(kOptionsRendererFirst, 1));
    EXPECT_EQ(DisplaySettingsChosen.renderer, 1u);
    EXPECT_TRUE(IsOff(ResolutionButton(1024, 768)));
    EXPECT_FALSE(IsOff(ResolutionButton(800, 600)));
    EXPECT_FALSE(IsOff(N(kOptionsApply)));
    // Back at renderer 0 every choice equals the mode in use again, and Apply goes off. It
    // compares the choices and does not remember that something was pressed.
    Press(Cell(kOptionsRendererFirst, 0));
    EXPECT_TRUE(IsOff(N(kOptionsApply)));
    // The rule works both ways: the renderer disables sizes, and a size disables the renderers
    // that lack it.
    Press(ResolutionButton(1024, 768));
    EXPECT_EQ(DisplaySettingsChosen.width, 1024u);
    EXPECT_TRUE(IsOff(Cell(kOptionsRendererFirst, 1))) << "renderer 1 lacks the chosen resolution";
    EXPECT_FALSE(IsOff(N(kOptionsApply)));
    Press(ResolutionButton(640, 480));
    // The resolution is back at the one in use, so only the window mode differs. Adding 1 modulo 3
    // picks another of the three modes whatever the setting was.
    Press(Cell(kOptionsWindowModeFirst, (DisplayOptions_WindowMode() + 1) % 3));
    EXPECT_FALSE(IsOff(N(kOptionsApply)));
}

TEST_F(OptionsPagesTest, OpenCentresTheCheckedResolutionAlsoOneNoDisplayModeHas) {
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    // 640 to 1568 in steps of 32. The size set next, 640 + 32 * 20 = 1280, is at place 20, far
    // enough down that the list has to scroll.
    for (uint32_t i = 0; i < 30; ++i) sizes.push_back({640 + 32 * i, 480});
    Modes(sizes);
    Settings_SetU32(640 + 32 * 20, kSettingsWidth);
    Action(kOptionsActionDisplay, N(kOptionsHubDisplay));
    UiScrollList* box = UiScrollList_Of(N(kOptionsResolutionBox));
    // The view size comes as two halves of one 64-bit number; the height is in the upper one.
    const int32_t view = static_cast<int32_t>(UiScrollList_ViewSize(N(kOptionsResolutionBox)) >> 32);
    // scrollY is the shift of the content, negative when scrolled down. The button's top, 3 + 24 *
    // 20 = 483, plus the shift gives (view - 24) / 2, which puts a row 24 high in the middle.
    EXPECT_EQ(box->scrollY, (view - 24) / 2 - (3 + 24 * 20));
    EXPECT_EQ(Listed().size(), 30u);
    // A window's size that no display mode has (999 x 480) is the mode in
    // use: listed in its order, checked, offered to the renderer in use
    // only, and centred; Apply stays off.
    Settings_SetU32(999, kSettingsWidth);
    // The page is left and opened again, because the list is filled and centred when it is shown.
    Action(kOptionsActionBack, N(kOptionsDisplayBack));
    Action(kOptionsActionDisplay, N(kOptionsHubDisplay));
    EXPECT_EQ(Listed().size(), 31u);
    UiNode* running = ResolutionButton(999, 480);
    ASSERT_NE(running, nullptr);
    // 992 is place 11 and 1024 was place 12, so 999 takes place 12, at 3 + 24 * 12 = 291, and
    // pushes the rest one row down.
    EXPECT_EQ(running->topOffset, 3 + 24 * 12) << "between 992 and 1024";
    EXPECT_TRUE(IsOn(running));
    EXPECT_FALSE(IsOff(running));
    EXPECT_TRUE(IsOff(N(kOptionsApply)));
    EXPECT_EQ(box->scrollY, (view - 24) / 2 - running->topOffset);
    EXPECT_TRUE(IsOff(Cell(kOptionsRendererFirst, 1))) << "another renderer does not offer the size";
}

TEST_F(OptionsPagesTest, ApplySetsTheChosenModeOrRollsBackAndKeepsTheCursorCount) {
    Modes({{640, 480}, {800, 600}});
    // Set by hand so that its clearing can be seen: at 640 wide the scene is not drawn, and Apply
    // to 800 has to take the bit away.
    Frontend_SceneView()->kindFlags |= 0x2000;
    Action(kOptionsActionDisplay, N(kOptionsHubDisplay));
    // Starts at a known 0. Apply has to leave the count there when the mode is set and when it is
    // refused, or the cursor would end up hidden or shown once too often.
    CursorShowCount = 0;
    Press(ResolutionButton(800, 600));
    Action(kOptionsActionApply, N(kOptionsApply));
    ASSERT_EQ(SetModeCalls().size(), 1u);
    EXPECT_EQ(SetModeCalls()[0].width, 800u);
    EXPECT_EQ(SetModeCalls()[0].height, 600u);
    EXPECT_EQ(SetModeCalls()[0].bitsPerPixel, 32u);
    EXPECT_EQ(Setting(0, kSettingsWidth), 800u);
    EXPECT_EQ(Setting(0, kSettingsHeight), 600u);
    EXPECT_EQ(Setting(0, kSettingsBitsPerPixel), 32u);
    EXPECT_EQ(Frontend_SceneView()->kindFlags & 0x2000, 0u) << "800 pixels wide: the scene is drawn";
    EXPECT_EQ(CursorShowCount.load(), 0);
    EXPECT_TRUE(IsOff(N(kOptionsApply)));
    EXPECT_TRUE(ReportedErrors().empty());

    // A refused mode: reported, the previous mode set again, settings kept.
    SetModeCalls().clear();
    // The call for 640 x 480 fails with 27 and the second one, for the mode in use before,
    // succeeds. By now that is 800 x 600, the mode applied above.
    failFirst = 1;
    Press(ResolutionButton(640, 480));
    Action(kOptionsActionApply, N(kOptionsApply));
    ASSERT_EQ(SetModeCalls().size(), 2u);
    EXPECT_EQ(SetModeCalls()[1].width, 800u);
    EXPECT_EQ(SetModeCalls()[1].height, 600u);
    EXPECT_EQ(ReportedErrors(), (std::vector<uintptr_t>{27}));
    EXPECT_EQ(Setting(0, kSettingsWidth), 800u);
    EXPECT_EQ(DisplaySettingsChosen.width, 800u) << "the choices follow the mode in use again";
    EXPECT_EQ(CursorShowCount.load(), 0);
    EXPECT_TRUE(FatalErrors().empty());

    // Even the previous mode refused: the fatal path.
    failFirst = 2;
    // The refusal reset the choices to 800 x 600, so the size has to be chosen again or there
    // would be nothing to apply.
    Press(ResolutionButton(640, 480));
    Action(kOptionsActionApply, N(kOptionsApply));
    EXPECT_EQ(FatalErrors(), (std::vector<uintptr_t>{27}));
}

// A refused mode after the window mode was changed too: the previous mode
// is set again in the previous window mode, which stays the setting and the
// choice shown.
TEST_F(OptionsPagesTest, ARefusedModeRollsTheWindowModeBackToo) {
    Modes({{640, 480}, {800, 600}});
    const int32_t savedMode = DisplayState.windowMode;
    // The window mode in use and the setting are put to the same value, so the page opens with
    // nothing to apply and the old mode is known when the refusal comes.
    DisplayState.windowMode = 2;  // a window
    DisplayOptions_SetWindowMode(2);
    Action(kOptionsActionDisplay, N(kOptionsHubDisplay));
    EXPECT_EQ(DisplaySettingsChosen.windowMode, 2u);
    Press(Cell(kOptionsWindowModeFirst, 0));  // full screen
    Press(ResolutionButton(800, 600));
    EXPECT_EQ(DisplaySettingsChosen.windowMode, 0u);
    SetModeCalls().clear();
    // Holds calls from earlier tests until it is cleared, and the whole list is compared below.
    RequestedWindowModes().clear();
    failFirst = 1;
    Action(kOptionsActionApply, N(kOptionsApply));
    ASSERT_EQ(SetModeCalls().size(), 2u);
    // First full screen as chosen, then 2 again. A return to the old size alone would have asked
    // for 0 twice.
    EXPECT_EQ(RequestedWindowModes(), (std::vector<int32_t>{0, 2})) << "the old mode again in its own window mode";
    EXPECT_EQ(ReportedErrors(), (std::vector<uintptr_t>{27}));
    EXPECT_EQ(DisplayOptions_WindowMode(), 2u) << "the setting keeps the old window mode";
    EXPECT_EQ(DisplaySettingsChosen.windowMode, 2u) << "and the page shows it";
    DisplayState.windowMode = savedMode;
}

TEST_F(OptionsPagesTest, UiScaleChangeSetsTheModeAgainWithoutMovingTheCursorCount) {
    Modes({{640, 480}, {1920, 1080}});
    // The display is 1920 x 1080 at scale 1, while the settings still say 640 wide. The mode set
    // again must be the display's own, which the width check below tells apart.
    DisplayState.displayWidth = 1920;
    DisplayState.displayHeight = 1080;
    DisplayState.uiScale = 1;
    Settings_SetU32(0, kSettingsUiScale);
    Action(kOptionsActionAdvanced, N(kOptionsHubAdvanced));
    CursorShowCount = 0;
    // The buttons stand in the order of their values, so the one at place 2 chooses scale 2. It
    // acts at once, without Apply.
    Press(Cell(kOptionsUiScaleFirst, 2));
    EXPECT_EQ(DisplayOptions_UiScale(), 2u);
    ASSERT_EQ(SetModeCalls().size(), 1u);
    EXPECT_EQ(SetModeCalls()[0].width, 1920u);
    EXPECT_EQ(CursorShowCount.load(), 0);
    // The scale in use did not follow in this fake: the report says so.
    EXPECT_EQ(reinterpret_cast<UiLabel*>(N(kOptionsUiScaleReport))->text, 0x7F0017u);
    EXPECT_EQ(std::u16string(TextResource_Get(0x7F0017)), u"UI scale: 2x chosen, 1x active (resolution too small)");
    // The software renderer: no set-mode call, the fixed text.
    RendererInUse = kRendererSoftware;
    SetModeCalls().clear();
    Press(Cell(kOptionsUiScaleFirst, 3));
    EXPECT_TRUE(SetModeCalls().empty());
    EXPECT_EQ(reinterpret_cast<UiLabel*>(N(kOptionsUiScaleReport))->text, 0x7F0016u);
}

// A plain TEST without the fixture: the report depends on its arguments alone and needs no page,
// settings or text resources.
TEST(DisplaySettingsReport, UiScaleReportInBothLanguages) {
    struct Case {
        uint32_t chosen, active;
        bool german;
        const char* text;  // null: no text
    };
    // Chosen 0 means automatic. Chosen above active names the resolution as the reason, chosen
    // below active gives no reason, and equal scales give no text. The umlauts are single bytes,
    // and each escape ends where it should because the next letter, h or s, is no hex digit.
    const Case cases[] = {
        {0, 2, false, "UI scale auto: 2x active"},
        {0, 1, true, "UI-Skalierung Auto: 1x aktiv"},
        {3, 2, false, "UI scale: 3x chosen, 2x active (resolution too small)"},
        {3, 1, true, "UI-Skalierung: 3x gew\xE4hlt, 1x aktiv (Aufl\xF6sung zu klein)"},
        {2, 2, false, nullptr},
        {2, 2, true, nullptr},
        {1, 2, false, "UI scale: 1x chosen, 2x active"},
        {1, 3, true, "UI-Skalierung: 1x gew\xE4hlt, 3x aktiv"},
    };
    for (const Case& c : cases) {
        char buffer[96];
        // The caller lends the buffer for the text, so the result is to be used while the buffer
        // lives. Null means nothing to report, not a failure.
        const char* text = DisplaySettings_UiScaleReport(c.chosen, c.active, c.german, buffer, sizeof buffer);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            EXPECT_STREQ(text, c.text);
        }
    }
}

TEST_F(OptionsPagesTest, OriginalModeDisablesTheAdditionsWithTheirSecondCaptions) {
    Action(kOptionsActionAdvanced, N(kOptionsHubAdvanced));
    EXPECT_EQ(MainPage(), 6u);
    EXPECT_EQ(UiPageStack_CurrentPage(N(kOptionsInnerStack)), 0u);
    Press(N(kOptionsOriginalBox));
    EXPECT_TRUE(OriginalMode_IsOn());
    // Each box with the text id it carries while the original mode is on. The same ids serve for
    // both directions: equal while it is on, different once it is off.
    const uint32_t boxes[5][2] = {{kOptionsPathingBox, 0x7F007E}, {kOptionsOverlayBox, 0x7F007F},
                                  {kOptionsAutosaveBox, 0x7F0080}, {kOptionsRecordBox, 0x7F0086},
                                  {kOptionsHdFontBox, 0x7F0088}};
    for (auto [offset, caption] : boxes) {
        EXPECT_TRUE(IsOff(N(offset)));
        EXPECT_EQ(UiButton_Of(N(offset))->text, caption);
    }
    Press(N(kOptionsOriginalBox));
    EXPECT_FALSE(OriginalMode_IsOn());
    for (auto [offset, caption] : boxes) {
        EXPECT_FALSE(IsOff(N(offset)));
        EXPECT_NE(UiButton_Of(N(offset))->text, caption);
    }
    // A box that was disabled and enabled again must work as before, not only look enabled, so one
    // of them is pressed.
    Press(N(kOptionsRecordBox));
    EXPECT_EQ(Setting(0, kSettingsRecordGames), 1u);
    EXPECT_TRUE(IsOn(N(kOptionsRecordBox)));
}

// --- language ---------------------------------------------------------------------------------

TEST_F(OptionsPagesTest, LanguageListOffersThePagesLanguagesAndSwitches) {
    // Code 0 lets the program choose. The language is selected before the page opens, so the
    // caption is built from it.
    TextLanguage_Select(0);  // automatic: the English texts here
    Action(kOptionsActionAdvanced, N(kOptionsHubAdvanced));
    EXPECT_FALSE(LanguageList_IsOpen(FrontendRoot)) << "closed whenever the page is shown";
    EXPECT_EQ(Caption(), u"Automatic (English)");
    Action(kOptionsActionLanguageToggle, N(kOptionsLanguageButton));
    ASSERT_TRUE(LanguageList_IsOpen(FrontendRoot));
    EXPECT_EQ(LanguageListCount, 3u);
    // Entry 0 is the automatic choice, entry 1 is 49, which turns out as Deutsch below, and entry
    // 2 is 44. Entries past the count are disabled.
    EXPECT_EQ(std::vector<uint32_t>(LanguageListCodes, LanguageListCodes + 3), (std::vector<uint32_t>{0, 49, 44}));
    EXPECT_TRUE(IsOn(Cell(kOptionsLanguageEntryFirst, 0)));
    EXPECT_TRUE(IsOff(Cell(kOptionsLanguageEntryFirst, 3)));
    UiNode* inner = N(kOptionsLanguageInner);
    // The height is 52 for one entry and 24 more for each further one, so three entries make 52 +
    // 48 = 100.
    EXPECT_EQ(inner->bottomOffset - (inner->topOffset - 14), 52 + 24 * 2);
    EXPECT_EQ(UiFocusNode, UiNode_Link(N(kOptionsLanguageDropDown)));
    // Picking the language already requested closes without switching.
    const auto savedSelect = StartupHooks.TextLanguage_Select;
    // The real selection is hooked in, so that a pick changes the texts and not only the setting.
    // Only EXPECTs stand between here and the end, so the line that puts the hook back is reached
    // even when a check fails.
    StartupHooks.TextLanguage_Select = TextLanguage_Select;
    // Counts from the present value, since earlier tests in the same program may have switched
    // languages.
    const uint32_t switches = Language_ChangeCount();
    Press(Cell(kOptionsLanguageEntryFirst, 0));
    EXPECT_FALSE(LanguageList_IsOpen(FrontendRoot));
    EXPECT_EQ(Language_ChangeCount(), switches);
    // German.
    Action(kOptionsActionLanguageToggle, N(kOptionsLanguageButton));
    Press(Cell(kOptionsLanguageEntryFirst, 1));
    EXPECT_EQ(Language_ChangeCount(), switches + 1);
    EXPECT_EQ(Setting(0, kSettingsLanguage), 49u);
    EXPECT_EQ(TextLanguage_RequestedCode(), 49u);
    EXPECT_FALSE(LanguageList_IsOpen(FrontendRoot));
    EXPECT_EQ(Caption(), u"Deutsch");
    EXPECT_EQ(std::u16string(TextResource_Get(0x7F002E)), u"Sprache:") << "the texts are German";
    // Texts and language are shared by the whole program, so the setting goes back to automatic
    // and the texts to 44 before the next test.
    Settings_SetLanguage(0);
    TextLanguage_Select(44);
    StartupHooks.TextLanguage_Select = savedSelect;
}

TEST_F(OptionsPagesTest, EscAndAPressBesideTheEntriesCloseTheList) {
    Action(kOptionsActionAdvanced, N(kOptionsHubAdvanced));
    Action(kOptionsActionLanguageToggle, N(kOptionsLanguageButton));
    ASSERT_TRUE(LanguageList_IsOpen(FrontendRoot));
    UiNode* drop = N(kOptionsLanguageDropDown);
    // A key handler answers 1 for a key it leaves to others and 0 for one it takes.
    EXPECT_EQ(UiNode_CallKey(0, 'a', drop), 1) << "other keys are not taken";
    for (uint32_t modifiers : {0x01u, 0x0Cu, 0x30u}) {
        EXPECT_EQ(UiNode_CallKey(modifiers, kUiKeyEscape, drop), 1) << "Esc held with modifiers 0x" << std::hex << modifiers;
    }
    // If a held Esc had queued a close in spite of its answer, it would run here, before the list
    // is checked.
    UiActionQueue_DispatchPending();
    ASSERT_TRUE(LanguageList_IsOpen(FrontendRoot));
    EXPECT_EQ(UiNode_CallKey(0, kUiKeyEscape, drop), 0);
    UiActionQueue_DispatchPending();
    EXPECT_FALSE(LanguageList_IsOpen(FrontendRoot));
    EXPECT_EQ(UiFocusNode, UiNode_Link(N(kOptionsLanguageButton))) << "the focus goes back to the button";
    Action(kOptionsActionLanguageToggle, N(kOptionsLanguageButton));
    // Two units in from the drop-down's corner, on the frame and beside the entries. The pointer
    // call takes the vertical place before the horizontal one.
    UiNode_CallPointer(kUiSlotPrimaryPress, 0, drop->top + 2, drop->left + 2, drop);
    UiActionQueue_DispatchPending();
    EXPECT_FALSE(LanguageList_IsOpen(FrontendRoot));
}

TEST_F(OptionsPagesTest, PagesWithoutLanguagesGiveAutomaticAlone) {
    // Leaves no text pages that bring a language, so only the automatic entry remains. The
    // language is selected after the reset, as the reset may drop it.
    TextResource_ResetForTests();
    TextLanguage_Select(0);
    Action(kOptionsActionAdvanced, N(kOptionsHubAdvanced));
    Action(kOptionsActionLanguageToggle, N(kOptionsLanguageButton));
    EXPECT_EQ(LanguageListCount, 1u);
    UiNode* inner = N(kOptionsLanguageInner);
    // One entry, so only the base height of 52 is left and nothing is added for further rows.
    EXPECT_EQ(inner->bottomOffset - (inner->topOffset - 14), 52);
    for (uint32_t k = 1; k < kLanguageListEntries; ++k) EXPECT_TRUE(IsOff(Cell(kOptionsLanguageEntryFirst, k)));
    // Only the nine letters of the word are compared, because what follows them depends on the
    // language found.
    EXPECT_EQ(Caption().substr(0, 9), u"Automatic");
}

}  // namespace
