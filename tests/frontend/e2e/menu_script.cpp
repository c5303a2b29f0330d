// Linked into a copy of the program for the main-menu end-to-end test: a
// script stepped at each presented frame, chained into the present slot,
// that drives the real start-up, event pump, input rings and UI frames with
// events pushed through SDL_PushEvent.
//
// The script: the main menu is reached and its frame equals the expected
// image; the pointer over the play model shows its tooltip and cursor 7 and
// flies the camera, frame by frame, exactly onto the model's view (a turn
// across yaw 0); a click on the title link reaches the web opener; a click on the options
// model flies to its view and opens its page; Alt+Q ends the program, which
// then exits with 0 as after any orderly end.
//
// The play model is pointed at where it is drawn and found by the program's
// own hit test. The options model is placed by the script's hit test on a
// square of the screen, so that the click lands on it wherever the hover
// flight has moved the camera. Everything else is the program's own.
//
// Environment (set by the test that starts the program):
//   QORVANE_MENU_EXPECTED  the expected image (PCX, three planes)
//   QORVANE_MENU_WRITE     nonempty: write the frame to that path instead of
//                          comparing (to make the expected image again)
//   QORVANE_MENU_OPENED    the file the fake web opener writes its argument to
//   QORVANE_MENU_SCREENSHOT nonempty: on the settled main menu the program
//                          saves its screenshot, which must hold the frame
//                          captured at that step; the captured frame goes to
//                          that path and the script then holds the menu until
//                          the program is ended from outside
// A failed step prints "menu script: ..." on standard error and ends the
// program with exit code 3.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/ptr32.h"
#include "data/asset_common.h"
#include "data/rom_asset.h"
#include "frontend/frontend.h"
#include "frontend/scene_view.h"
#include "platform/input.h"
#include "render/model_pick.h"
#include "render/model_render.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/page.h"
#include "world/world_object.h"

namespace {

struct Square {
    int32_t left, top, right, bottom;
    int32_t CentreX() const { return (left + right) / 2; }
    int32_t CentreY() const { return (top + bottom) / 2; }
    bool Holds(int32_t y, int32_t x) const { return x >= left && x < right && y >= top && y < bottom; }
};
// The models of the main menu: ROM records 10, play, and 3, options, the
// square where the script's hit test places the options model: away from
// the screen's centre, where the pointer starts, from the title line at the
// bottom and from the play model's place.
constexpr uint32_t kPlayRecord = 10, kOptionsRecord = 3;
constexpr Square kOptionsSquare{160, 20, 240, 60};
constexpr uint32_t kPlayTooltip = 8194;
constexpr uint32_t kOptionsPage = 5;

enum class Step { ReachMenu, Hover, HoverFlight, ClickLink, AwaitOpener, PointAtOptions, PressOptions, ReleaseOptions, AwaitOptionsPage, Quit, AwaitEnd, Hold };

Step step = Step::ReachMenu;
Square playSquare;
uint32_t steadyFrames;
// Frames of the hover flight whose eye lay strictly between its two ends,
// and its clock at the last frame (a flight started again runs it back).
uint32_t framesBetween, hoverClock;

uint32_t currentView();
uint32_t currentPage();

void describe(char* out, size_t size) {
    std::snprintf(out, size, "pointer %d,%d buttons %u, cursor %u, tooltip %u, view %u, page %u, flight %d, top page %u",
                  MouseState.x, MouseState.y, MouseState.buttons, CurrentCursorShape.load(), FrontendScene_TooltipText(),
                  currentView(), currentPage(), FrontendAnimationRecord.load(), UiTopPage);
}


void note(const char* text) { E2eScript_Note(text); }
void next(Step to) {
    step = to;
    E2eScript_Next(static_cast<int>(to));
}

WorldObject* instanceOf(uint32_t record) {
    uint32_t instance = 0;
    return RomAsset_FindInstanceOfRecord(record, &instance) ? Ptr32_ToPointer<WorldObject>(instance) : nullptr;
}

bool hitTest(int32_t y, int32_t x, const WorldObject* object, const void* view, int32_t* depth) {
    if (object == instanceOf(kOptionsRecord)) {
        if (!kOptionsSquare.Holds(y, x)) return false;
        *depth = 1000;
        return true;
    }
    // Every other model as the program tests it.
    ModelHitTestHook = nullptr;
    const bool hit = ModelNode_HitTestPointer(y, x, object, view, depth);
    ModelHitTestHook = hitTest;
    return hit;
}

// The centre of the screen rectangle the model of a record is drawn in.
Square drawnSquareOf(uint32_t record) {
    int32_t b[4] = {0x10000, 0x10000, -0x10000, -0x10000};
    ModelRender_ScreenBounds(b, instanceOf(record));
    return {b[0], b[1], b[2], b[3]};
}

uint32_t currentView() { return E2eScript_CurrentView(); }
uint32_t currentPage() { return E2eScript_CurrentPage(); }

bool mainMenuShown() {
    return FrontendRoot != nullptr && (FrontendWaitFlags & 0x10) == 0 && UiTopPage == UiNode_Link(FrontendRoot) &&
           currentView() == 1 && FrontendAnimationRecord.load() == 0 && currentPage() == 0;
}

void movePointer(int32_t y, int32_t x) { E2eScript_MovePointer(y, x); }
void pressButton(int32_t y, int32_t x, bool down) { E2eScript_PressButton(y, x, down); }
void checkFrame() { E2eScript_CheckFrame("main menu", "QORVANE_MENU_EXPECTED", "QORVANE_MENU_WRITE"); }

// --- the script -------------------------------------------------------------------------

void runStep() {
    ModelHitTestHook = hitTest;
    switch (step) {
    case Step::ReachMenu:
        // Three frames in a row on the main menu: the scene has settled.
        steadyFrames = mainMenuShown() ? steadyFrames + 1 : 0;
        if (steadyFrames < 3) return;
        if (const char* capture = std::getenv("QORVANE_MENU_SCREENSHOT"); capture != nullptr && capture[0] != 0) {
            E2eScript_CheckScreenshot("main menu", capture);
            next(Step::Hold);
            return;
        }
        checkFrame();
        playSquare = drawnSquareOf(kPlayRecord);
        if (playSquare.left >= playSquare.right || playSquare.left < 0) E2eScript_Fail("the play model is not drawn");
        movePointer(playSquare.CentreY(), playSquare.CentreX());
        next(Step::Hover);
        return;
    case Step::Hover: {
        if (CurrentCursorShape.load() != 7 || FrontendScene_TooltipText() != kPlayTooltip) return;
        UiNode* tip = reinterpret_cast<UiNode*>(reinterpret_cast<uint8_t*>(FrontendRoot) + kFrontendTooltip);
        if (tip->kindFlags != 1) E2eScript_Fail("the tooltip's text is set but the tooltip is hidden");
        note("the play model shows its tooltip and cursor 7");
        framesBetween = hoverClock = 0;
        next(Step::HoverFlight);
        return;
    }
    case Step::HoverFlight: {
        // The hover's camera as the ROM holds it: eye, focal length, yaw, pitch.
        const auto* action = reinterpret_cast<const int32_t*>(RomAssetRecord_FindAction(
            kPlayRecord, static_cast<const RomAssetRecord*>(FrontendCurrentRomRecord)));
        if (action == nullptr) E2eScript_Fail("the main menu has no action for the play model");
        const SceneViewNode* view = SceneView_Of(Frontend_SceneView());
        if (FrontendAnimationRecord.load() == -1) {
            // The flight starts at the view's own camera (the record's words 32..40).
            const auto* record = static_cast<const uint8_t*>(FrontendCurrentRomRecord);
            bool atStart = true, atEnd = true;
            for (int i = 0; i < 3; ++i) {
                atStart = atStart && view->eye[i] == static_cast<int32_t>(AssetBytes_Get32(record, 32 + 4 * i));
                atEnd = atEnd && view->eye[i] == action[i];
            }
            if (!atStart && !atEnd) ++framesBetween;
            uint32_t clock = FrontendAnimationClock.load();
            if (clock < hoverClock) E2eScript_Fail("the hover flight started again (clock %u after %u)", clock, hoverClock);
            hoverClock = clock;
            return;
        }
        if (FrontendAnimationRecord.load() != 0) E2eScript_Fail("the hover started no flight");
        if (view->eye[0] != action[0] || view->eye[1] != action[1] || view->eye[2] != action[2] ||
            view->focalLength != action[3] || view->yaw != (static_cast<uint32_t>(action[4]) & 0xFFFF) ||
            view->pitch != action[5]) {
            E2eScript_Fail("the hover flight ended at eye (%d,%d,%d) focal %d yaw 0x%X pitch %d, not on the model's view",
                 view->eye[0], view->eye[1], view->eye[2], view->focalLength, view->yaw, view->pitch);
        }
        if (framesBetween == 0) E2eScript_Fail("the hover flight showed no frame between its ends");
        note("the hover flight landed on the play model's view");
        MainMenuTitleLayout layout{};
        if (!MainMenu_TitleLayout(&layout)) E2eScript_Fail("no title line on the main menu");
        int32_t y = layout.top + layout.height / 2, x = (layout.linkLeft + layout.linkRight) / 2;
        movePointer(y, x);
        pressButton(y, x, true);
        pressButton(y, x, false);
        next(Step::ClickLink);
        return;
    }
    case Step::ClickLink:
    case Step::AwaitOpener: {
        // The opener runs in a process of its own: its file may come late.
        const char* opened = std::getenv("QORVANE_MENU_OPENED");
        if (opened == nullptr) E2eScript_Fail("QORVANE_MENU_OPENED is not set");
        std::ifstream in(opened);
        std::string line;
        if (!in || !std::getline(in, line)) return;
        if (line != kProjectAddress) E2eScript_Fail("the opener was given \"%s\"", line.c_str());
        note("the title link reached the web opener");
        movePointer(kOptionsSquare.CentreY(), kOptionsSquare.CentreX());
        next(Step::PointAtOptions);
        return;
    }
    case Step::PointAtOptions:
        if (CurrentCursorShape.load() != 7) return;
        pressButton(kOptionsSquare.CentreY(), kOptionsSquare.CentreX(), true);
        next(Step::PressOptions);
        return;
    case Step::PressOptions:
        pressButton(kOptionsSquare.CentreY(), kOptionsSquare.CentreX(), false);
        next(Step::ReleaseOptions);
        return;
    case Step::ReleaseOptions:
        if (FrontendAnimationRecord.load() != static_cast<int32_t>(kOptionsRecord)) return;
        note("the options model's click started its flight");
        next(Step::AwaitOptionsPage);
        return;
    case Step::AwaitOptionsPage:
        if (currentView() != kOptionsRecord || currentPage() != kOptionsPage) return;
        note("the options page is open");
        next(Step::Quit);
        return;
    case Step::Quit:
        E2eScript_PushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_LALT, true);
        E2eScript_PushKey(SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_LALT, true);
        E2eScript_PushKey(SDL_SCANCODE_Q, SDLK_Q, SDL_KMOD_LALT, false);
        E2eScript_PushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_NONE, false);
        note("Alt+Q pressed");
        next(Step::AwaitEnd);
        return;
    case Step::AwaitEnd:
        return;
    case Step::Hold:
        // Nothing more to do: the step's frame count starts again each frame.
        next(Step::Hold);
        return;
    }
}

const bool installed = E2eScript_Install("menu script", runStep, describe);

}  // namespace
