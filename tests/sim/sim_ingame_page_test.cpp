// A headless game with the real in-game page: the root is a copy of the page
// template, opened as the top page, ticked before every step and closed at
// the end, and the simulation's hashes stay those of a run without it.
#include <gtest/gtest.h>

#include <cstring>

#include "core/arena.h"
#include "core/ptr32.h"
#include "platform/display.h"
#include "render/draw2d.h"
#include "render/driver.h"
#include "render/primitives.h"
#include "core/settings.h"
#include "core/startup.h"
#include "ingame/ingame_page.h"
#include "ingame/keys.h"
#include "session/session.h"
#include "session/session_hooks.h"
#include "session/session_state.h"
#include "tests/sim/sim_harness.h"
#include "tests/sim/sim_page_hooks.h"
#include "tests/sim/sim_scenario.h"
#include "ui/frame.h"
#include "ui/page.h"

namespace {

class SimInGamePageTest : public SimSessionTest {
protected:
    SimInGamePageTest() : SimSessionTest("simpage") {}
};

uint32_t loadingNodeInvalidations = 0;
uint32_t pictureWhileWaiting = 0;
alignas(8) uint8_t loadingFrame[64];

void InstallPage() {
    // A loading movie whose frames are one picture; the start wait redraws
    // the loading node showing it.
    SessionHooks.Movie_Open = [](uint32_t, const char16_t*, MovieInfo*, uint32_t*) { return true; };
    SessionHooks.Movie_NextFrame = [](void** frame, uint32_t*) {
        *frame = loadingFrame;
        return true;
    };
    SessionHooks.Movie_Close = [] {};
    SessionHooks.UiNode_Invalidate = [](void* node) {
        if (InGamePageRoot == nullptr || node != InGamePageRoot + kInGameNoticeBox) return;
        ++loadingNodeInvalidations;
        std::memcpy(&pictureWhileWaiting, InGamePageRoot + kRootLoadingPicture, 4);
    };
    SimPage_InstallHooks();
    SessionHooks.InGamePage_Tick = reinterpret_cast<GameViewHookFn>(&InGamePage_Tick);
    SessionHooks.AlertList_Insert = [](uint32_t message) { AlertList_Insert(0, 0, 0, 0, 0, 0, 1, message); };
}

TEST_F(SimInGamePageTest, ThePageRunsBesideTheGameWithoutChangingIt) {
    ASSERT_TRUE(SimDirectory_Write(root_.path(), 6));
    SimOptions plain;
    plain.ticks = 160;
    plain.every = 40;
    const SimResult without = Sim_Run(plain);
    ASSERT_TRUE(without.started) << without.error;

    SimOptions paged = plain;
    paged.installHooks = InstallPage;
    uint32_t checked = 0;
    paged.afterTick = [&checked](uint32_t tick) {
        if (tick != 1 && tick != 160) return;
        ++checked;
        uint8_t* root = InGamePageRoot;
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(UiTopPage, Ptr32_FromPointer(root));
        // A copy of the template, relocated: the window stack's chat page
        // links inside the root; the info line and stack counts as templated.
        uint32_t word = 0;
        std::memcpy(&word, root + kInGameInfoLineValue, 4);
        EXPECT_EQ(word, 274u);
        EXPECT_EQ(UiPageStack_Count(reinterpret_cast<UiNode*>(root + kInGameWindowStack)), 9u);
        EXPECT_EQ(UiPageStack_Heads(reinterpret_cast<UiNode*>(root + kInGameWindowStack))[1],
                  Ptr32_FromPointer(root + 7136));
        EXPECT_EQ(InGameTick.pageTicks, tick);
        // The start wait redrew the loading node each frame and cleared its picture.
        EXPECT_GE(loadingNodeInvalidations, 1u);
        EXPECT_EQ(pictureWhileWaiting, Ptr32_FromPointer(loadingFrame));
        std::memcpy(&word, root + kRootLoadingPicture, 4);
        EXPECT_EQ(word, 0u);
        // Laid out on a 640 x 480 screen: the game view beside the side panel.
        const UiNode* view = reinterpret_cast<const UiNode*>(root + kInGameGameView);
        const UiNode* panel = reinterpret_cast<const UiNode*>(root + kInGameSidePanel);
        EXPECT_EQ(reinterpret_cast<const UiNode*>(root)->right, 640);
        EXPECT_EQ(view->right, panel->left);
        EXPECT_EQ(panel->right, 640);
        EXPECT_EQ(view->bottom, 480);
        // The whole page draws into the screen.
        UiRedraw_InvalidateAllPages();
        UiRedraw_DrawPages();
    };
    ScreenPixelFormatRecord savedFormat = ScreenPixelFormat;
    uint32_t* savedRamp = ColourRamp;
    RasterSurface savedScreen = ScreenSurface;
    static uint32_t ramp[768];
    ScreenPixelFormat = {8, 8, 8, 16, 8, 0, 0xFF0000, 0xFF00, 0xFF};
    ColourRamp = ramp;
    SoftwareRenderer_SetColourRamp(0x10000, 0);
    DrawDispatch_SelectMode(0);
    void* pixels = nullptr;
    ASSERT_EQ(ArenaHooks.Alloc(640 * 480 * 4, &pixels), 0u);
    ScreenSurface = {640, 480, 4, Ptr32_FromPointer(pixels)};
    const SimResult with = Sim_Run(paged);
    ScreenSurface = savedScreen;
    ScreenPixelFormat = savedFormat;
    ColourRamp = savedRamp;
    ArenaHooks.Free(pixels);
    ASSERT_TRUE(with.started) << with.error;
    EXPECT_EQ(checked, 2u);
    EXPECT_EQ(UiTopPage, kUiNone);  // closed with the game
    Sim_ExpectSameCheckpoints(with, without);
}

TEST_F(SimInGamePageTest, AnInfoLineSteppedInOneGameShowsInTheNextAndInTheMenu) {
    ASSERT_TRUE(SimDirectory_Write(root_.path(), 2));
    static uint32_t menuWord = 0;
    menuWord = 0;
    uint32_t* savedMenuWord = InGameFrontendInfoLineWord;
    InGameFrontendInfoLineWord = &menuWord;
    SimOptions options;
    options.ticks = 2;
    options.every = 2;
    options.installHooks = [] {
        InstallPage();
        SessionHooks.InGame_SaveStateToTemplates = InGame_SaveStateToTemplates;
    };
    auto infoLine = [] {
        uint32_t value = 0;
        std::memcpy(&value, InGamePageRoot + kInGameInfoLineValue, 4);
        return value;
    };
    std::vector<uint32_t> seen;
    // The first game steps it twice (274 -> 276); the game's end keeps it.
    options.beforeTick = [&](uint32_t tick) {
        if (tick != 1) return;
        seen.push_back(infoLine());
        for (int i = 0; i < 2; ++i) InfoLine_Step(reinterpret_cast<UiNode*>(InGamePageRoot + kInGameInfoLabel));
    };
    ASSERT_TRUE(Sim_Run(options).started);
    EXPECT_EQ(menuWord, 276u);
    // The next game starts with it and steps on from there.
    ASSERT_TRUE(Sim_Run(options).started);
    EXPECT_EQ(menuWord, 278u);
    InGameFrontendInfoLineWord = savedMenuWord;
    EXPECT_EQ(seen, (std::vector<uint32_t>{274, 276}));
    // The template goes back to its first line for the other tests.
    const uint32_t first = 274;
    std::memcpy(InGamePageTemplate() + kInGameInfoLineValue, &first, 4);
}

}  // namespace
