// Linked into a copy of the program for the game view's end-to-end test: a
// script stepped at each presented frame (tests/frontend/e2e/
// script_support.h) on the sample game directory with the workshop level
// and more saves than the save page's list shows, started with
// -KARTE=workshop in full screen (the pointer moves by relative motion).
// Every action is pointer or key input pushed into SDL's queue; the game's
// state is read only to aim, to wait and to check.
//
// The road: the faction setup's Continue and the briefing's ready button
// start the game. Then, over the game view:
//   - a drag of the secondary button moves the camera over the ground (its
//     target moves, and most of the view's pixels change);
//   - a wheel turn brings it nearer (the distance it eases to shrinks by the
//     wheel's steps, the distance follows, and the view's pixels change);
//   - the pointer pushed beyond the screen's top edge scrolls the camera
//     until it comes back.
// The options window: each of its six boxes is clicked four times; each
// click turns it on or off, its setting's bit follows and so does what the
// game shows (the side panel hidden and shown again, the camera links and
// the right-button mode in the game view's bits, the box's own image). Tab
// with the window closed hides the side panel; the box, opened again, shows
// it ticked, and its click shows the panel again. With the right-button box
// ticked, a secondary drag turns the camera about its target (which stays).
// The save page lists more saves than its box shows: it opens on the last
// row (the new save, selected), the wheel over the rows scrolls to the
// first, a press on the bar's track below its thumb pages down to the last,
// a click on the bar's top arrow cap scrolls it one row up and one on the
// bottom cap one row down again, and, a save's row selected by a press, End
// and Home select and show the last and the first row, and Page Down (a key
// the in-game dispatch hands the list) moves the selection a page down.
// In a window on an X server (QORVANE_VIEW_WINDOW=1) the road is shorter:
// the X server's pointer moved out of the window across its top edge
// scrolls the camera, and back in the view the camera stops; then the game
// is left.
// Alt+Q leaves the game; the briefing's discard leads to the main menu,
// whose first frame already shows the pointer where it stands; Alt+Q there
// ends the program with 0.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "core/settings.h"
#include "frontend/frontend.h"
#include "frontend/scene_view.h"
#include "ingame/ingame_page.h"
#include "ingame/save_page.h"
#include "platform/display.h"
#include "platform/window.h"
#include "platform/input.h"
#include "platform/present.h"
#include "session/session_state.h"
#include "tests/frontend/e2e/game_road.h"
#include "tests/frontend/e2e/script_support.h"
#include "tests/frontend/e2e/x_pointer.h"
#include "ui/button.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/scroll_list.h"

namespace {

// In-game page nodes.
constexpr uint32_t kOptionsSave = 9552, kOptionsClose = 11060, kSidePanelBox = 9936;
constexpr uint32_t kSavePageBack = 11156;
// The game view's kind bits that the link boxes set.
constexpr uint32_t kLinkZoomBit = 0x40000000u, kLinkTiltBit = 0x80000000u, kRightTurnsBit = 0x4000000u;

enum Step {
    AwaitFactionSetup,
    AwaitBriefing,
    AwaitGame,
    StillFrame,
    DragCamera,
    AwaitDragged,
    TurnWheel,
    AwaitNearer,
    PushAtTop,
    AwaitEdgeScroll,
    AwaitEdgeStopped,
    AwaitOptions,
    ClickBox,
    AwaitBox,
    AwaitClosedForTab,
    AwaitTabHidden,
    AwaitOptionsAfterTab,
    AwaitBoxShowsPanel,
    AwaitTurnBox,
    AwaitClosedForTurn,
    DragToTurn,
    AwaitTurned,
    AwaitOptionsToUntick,
    AwaitTurnBoxOff,
    AwaitOptionsForSave,
    AwaitSavePage,
    AwaitWheelToFirst,
    PageDown,
    AwaitArrowUp,
    AwaitArrowDown,
    AwaitRowFocused,
    AwaitPageDownKey,
    AwaitEnd,
    AwaitHome,
    AwaitOptionsBack,
    AwaitLeft,
    AwaitInWindow,
    AwaitOutAtTop,
    AwaitBackInWindow,
    AwaitBriefingAgain,
    AwaitMenu,
    AwaitQuit,
    AwaitEnded,
};

UiNode* node(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }
uint32_t windowPage() { return UiPageStack_CurrentPage(node(kInGameWindowStack)); }
SceneViewNode* view() { return SceneView_Of(node(kInGameGameView)); }
bool sidePanelHidden() { return UiPageStack_CurrentPage(node(kInGamePanelStack)) == 1; }
uint32_t setting(uint32_t offset) { return Settings_GetU32(0, offset); }

void describe(char* out, size_t size) {
    const bool inGame = InGamePageRoot != nullptr && UiTopPage == Ptr32_FromPointer(InGamePageRoot);
    std::snprintf(out, size, "pointer %d,%d, top page %u, window page %u, view %u, page %u, camera %d,%d distance %d/%d",
                  MouseState.x, MouseState.y, UiTopPage, inGame ? windowPage() : 99u, E2eScript_CurrentView(),
                  E2eScript_CurrentPage(), inGame ? view()->target[0] : 0, inGame ? view()->target[1] : 0,
                  inGame ? view()->targetDistance : 0, inGame ? view()->orbitDistance : 0);
}

// The screen's pixels inside a rectangle, as 0x00RRGGBB words.
std::vector<uint32_t> capture(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    const std::vector<uint32_t> screen = E2eScript_CaptureScreen();
    const int32_t w = static_cast<int32_t>(ScreenSurface.width), h = static_cast<int32_t>(ScreenSurface.height);
    std::vector<uint32_t> out;
    for (int32_t y = std::max(top, 0); y < std::min(bottom, h); ++y) {
        for (int32_t x = std::max(left, 0); x < std::min(right, w); ++x) out.push_back(screen[size_t(y) * w + x]);
    }
    return out;
}
std::vector<uint32_t> captureNode(const UiNode* n) { return capture(n->top, n->left, n->bottom, n->right); }
// The share of pixels (per mille) that differ between two captures of one area.
uint32_t differingPerMille(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1000;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i] ? 1 : 0;
    return static_cast<uint32_t>(differing * 1000 / a.size());
}

// In a window (on an X server of the test's own), the pointer is the X
// server's: it is moved there, to a point of the game screen (which may lie
// outside the window).
bool inWindow() {
    const char* v = std::getenv("QORVANE_VIEW_WINDOW");
    return v != nullptr && v[0] == '1';
}
void movePointerOfX(int32_t y, int32_t x) {
    float wx = 0, wy = 0;
    Display_GameToWindow(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, &wx, &wy);
    int left = 0, top = 0;
    SDL_GetWindowPosition(SdlWindow_Get(), &left, &top);
    if (!XPointer_MoveTo(left + static_cast<int>(wx), top + static_cast<int>(wy))) E2eScript_Fail("no X display to move the pointer on");
}

// --- the options boxes ----------------------------------------------------------

struct Box {
    uint32_t offset, setting, bit;
    const char* name;
};
constexpr Box kBoxes[] = {
    {kSidePanelBox, kSettingsMapMouseOptions, 0x4, "side panel hidden"},
    {10496, kSettingsMapMouseOptions, 0x1, "automatic zoom off"},
    {10592, kSettingsMapMouseOptions, 0x2, "automatic rotation off"},
    {10772, kSettingsLinkPanelOptions, 0x1, "rotation linked with zoom"},
    {10868, kSettingsLinkPanelOptions, 0x2, "rotation linked with tilt"},
    {10964, kSettingsLinkPanelOptions, 0x4, "right button turns"},
};
uint32_t boxIndex, boxClicks;
std::vector<uint32_t> boxBefore, panelBefore;

// What the game shows with the box ticked or not, checked after each click.
void checkBoxEffect(const Box& b, bool on) {
    const uint32_t kind = node(kInGameGameView)->kindFlags;
    bool shown = true;
    switch (b.offset) {
    case kSidePanelBox: {
        const UiNode* viewStack = node(kInGameGameViewStack);
        shown = sidePanelHidden() == on && (viewStack->right == static_cast<int32_t>(ScreenSurface.width)) == on;
        break;
    }
    case 10772: shown = ((kind & kLinkZoomBit) != 0) == on && ((node(10868)->state & kUiDisabled) != 0) == on; break;
    case 10868: shown = ((kind & kLinkTiltBit) != 0) == on && ((node(10772)->state & kUiDisabled) != 0) == on; break;
    case 10964: shown = ((kind & kRightTurnsBit) != 0) == on; break;
    default: break;
    }
    if (!shown) E2eScript_Fail("the game does not show the %s box %s", b.name, on ? "ticked" : "unticked");
}

// --- the save list ------------------------------------------------------------------

UiListBox* saveList() { return UiListBox_Of(node(kSavePageList)); }
UiScrollList* saveBox() { return UiScrollList_Of(node(kSavePageListBox)); }
int32_t viewTop() { return saveBox()->node.top + saveBox()->insetY; }
int32_t rowTop(uint32_t row) { return saveList()->node.top + saveList()->rowHeight * static_cast<int32_t>(row); }
bool rowShown(uint32_t row) {
    return rowTop(row) >= viewTop() && rowTop(row) + saveList()->rowHeight <= viewTop() + saveBox()->viewHeight;
}
uint32_t lastRow() { return saveList()->rowCount - 1; }
uint32_t selectedRow() { return UiListBox_SelectedRow(node(kSavePageList), nullptr); }

// --- the road -----------------------------------------------------------------------

int32_t pressX, pressY, dragStep, startTarget[2], startDistance, edgeTarget[2];
uint32_t startYaw;
std::vector<uint32_t> stillA, viewBefore;
uint32_t stillChange, pages, pressedRow;
int32_t scrollBefore;

std::vector<uint32_t> captureView() { return captureNode(node(kInGameGameView)); }

void runStep() {
    switch (E2eScript_Step()) {
    case AwaitFactionSetup:
        GameRoad_ContinueFactionSetup(AwaitBriefing);
        return;
    case AwaitBriefing:
        GameRoad_ReadyFromBriefing(AwaitGame);
        return;
    case AwaitGame: {
        if (!E2eScript_InGamePageOnTop()) return;
        const UiNode* v = node(kInGameGameView);
        pressX = (v->left + v->right) / 2;
        pressY = (v->top + v->bottom) / 2;
        E2eScript_Note("the ready button started the game on the in-game page");
        if (inWindow()) {
            movePointerOfX(pressY, pressX);
            E2eScript_Next(AwaitInWindow);
            return;
        }
        E2eScript_MovePointer(pressY, pressX);
        E2eScript_Next(StillFrame);
        return;
    }
    case AwaitInWindow:
        if (MouseState.x != pressX || MouseState.y != pressY || E2eScript_StepFrames() < 3) {
            if (E2eScript_StepFrames() > 60) E2eScript_Fail("the X server's pointer did not reach the view");
            return;
        }
        edgeTarget[0] = view()->target[0];
        edgeTarget[1] = view()->target[1];
        // Out of the window across its top edge, 40 pixels above it.
        movePointerOfX(-40, pressX);
        E2eScript_Next(AwaitOutAtTop);
        return;
    case AwaitOutAtTop:
        if (view()->target[0] == edgeTarget[0] && view()->target[1] == edgeTarget[1]) {
            if (E2eScript_StepFrames() > 60) E2eScript_Fail("the pointer pushed out of the window's top did not scroll");
            return;
        }
        E2eScript_Note("the pointer pushed out across the window's top edge scrolled the camera");
        movePointerOfX(pressY, pressX);
        E2eScript_Next(AwaitBackInWindow);
        return;
    case AwaitBackInWindow:
        if (MouseState.y != pressY || E2eScript_StepFrames() < 4) return;
        if (E2eScript_StepFrames() == 4) {
            edgeTarget[0] = view()->target[0];
            edgeTarget[1] = view()->target[1];
            return;
        }
        if (E2eScript_StepFrames() < 12) return;
        if (view()->target[0] != edgeTarget[0] || view()->target[1] != edgeTarget[1]) {
            E2eScript_Fail("the camera scrolled on with the pointer back in the window");
        }
        E2eScript_Note("the camera stopped with the pointer back in the window");
        E2eScript_Next(AwaitLeft);
        return;
    case StillFrame:
        // How much of the view changes by itself over a few frames (the
        // water moves): the camera's moves must change much more.
        if (E2eScript_StepFrames() == 10) stillA = captureView();
        if (E2eScript_StepFrames() < 14) return;
        stillChange = differingPerMille(stillA, captureView());
        viewBefore = captureView();
        startTarget[0] = view()->target[0];
        startTarget[1] = view()->target[1];
        E2eScript_PressSecondary(true);
        dragStep = 0;
        E2eScript_Next(DragCamera);
        return;
    case DragCamera:
        // Four moves, one a frame, each from the press point (the drag puts
        // the pointer back there after each step).
        E2eScript_MovePointer(pressY - 12, pressX + 16);
        if (++dragStep < 4) return;
        E2eScript_PressSecondary(false);
        E2eScript_Next(AwaitDragged);
        return;
    case AwaitDragged: {
        if (E2eScript_StepFrames() < 4) return;
        const int32_t moved = std::abs(view()->target[0] - startTarget[0]) + std::abs(view()->target[1] - startTarget[1]);
        const uint32_t change = differingPerMille(viewBefore, captureView());
        if (moved == 0) E2eScript_Fail("the secondary drag left the camera's target where it was");
        if (change < stillChange + 200) {
            E2eScript_Fail("the secondary drag changed %u per mille of the view (%u by itself)", change, stillChange);
        }
        if (MouseState.x != pressX || MouseState.y != pressY) E2eScript_Fail("the drag did not keep the pointer in place");
        E2eScript_Note("a drag of the secondary button moved the camera over the ground");
        viewBefore = captureView();
        startDistance = view()->orbitDistance;
        E2eScript_TurnWheel(2);
        E2eScript_Next(TurnWheel);
        return;
    }
    case TurnWheel:
        if (view()->orbitDistance == startDistance) {
            if (E2eScript_StepFrames() > 30) E2eScript_Fail("the wheel left the camera's distance where it was");
            return;
        }
        if (view()->orbitDistance != std::max(startDistance - 2 * 4096, 0x6000)) {
            E2eScript_Fail("two wheel steps set the distance %d from %d", view()->orbitDistance, startDistance);
        }
        E2eScript_Next(AwaitNearer);
        return;
    case AwaitNearer: {
        // The camera eases to the new distance tick by tick.
        if (std::abs(view()->targetDistance - view()->orbitDistance) > view()->orbitDistance / 16 + 512) return;
        if (E2eScript_StepFrames() < 3) return;
        const uint32_t change = differingPerMille(viewBefore, captureView());
        if (change < stillChange + 200) {
            E2eScript_Fail("the wheel changed %u per mille of the view (%u by itself)", change, stillChange);
        }
        E2eScript_Note("a wheel turn brought the camera nearer");
        edgeTarget[0] = view()->target[0];
        edgeTarget[1] = view()->target[1];
        // Beyond the top edge: the pointer stops on it, and the overshoot scrolls.
        E2eScript_MovePointer(-30, pressX);
        E2eScript_Next(PushAtTop);
        return;
    }
    case PushAtTop:
        if (view()->target[0] == edgeTarget[0] && view()->target[1] == edgeTarget[1]) {
            if (E2eScript_StepFrames() > 60) E2eScript_Fail("the pointer at the top edge did not scroll");
            return;
        }
        if (MouseState.y != 0) E2eScript_Fail("the pointer is not held at the top edge (%d)", MouseState.y);
        E2eScript_Note("the pointer pushed to the top edge scrolled the camera");
        E2eScript_MovePointer(pressY, pressX);
        E2eScript_Next(AwaitEdgeScroll);
        return;
    case AwaitEdgeScroll:
        if (E2eScript_StepFrames() < 4) return;
        edgeTarget[0] = view()->target[0];
        edgeTarget[1] = view()->target[1];
        E2eScript_Next(AwaitEdgeStopped);
        return;
    case AwaitEdgeStopped:
        if (E2eScript_StepFrames() < 10) return;
        if (view()->target[0] != edgeTarget[0] || view()->target[1] != edgeTarget[1]) {
            E2eScript_Fail("the camera scrolled on with the pointer back in the view");
        }
        boxIndex = 0;
        boxClicks = 0;
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptions);
        return;
    case AwaitOptions:
        if (windowPage() != 3 || E2eScript_StepFrames() < 2) return;
        E2eScript_Next(ClickBox);
        return;
    case ClickBox: {
        const Box& b = kBoxes[boxIndex];
        boxBefore = captureNode(node(b.offset));
        panelBefore = captureNode(node(kInGameSidePanel));
        E2eScript_MovePointer(node(b.offset)->top + 2, node(b.offset)->left + 2);
        E2eScript_PressButton(node(b.offset)->top + 2, node(b.offset)->left + 2, true);
        E2eScript_PressButton(node(b.offset)->top + 2, node(b.offset)->left + 2, false);
        E2eScript_Next(AwaitBox);
        return;
    }
    case AwaitBox: {
        const Box& b = kBoxes[boxIndex];
        const bool on = boxClicks % 2 == 0;  // the click just made ticks it
        if (((setting(b.setting) & b.bit) != 0) != on || E2eScript_StepFrames() < 3) {
            if (E2eScript_StepFrames() > 30) E2eScript_Fail("click %u on the %s box left its setting", boxClicks + 1, b.name);
            return;
        }
        if ((UiButton_IsChecked(node(b.offset)) != 0) != on) E2eScript_Fail("the %s box is not %s", b.name, on ? "ticked" : "unticked");
        if (differingPerMille(boxBefore, captureNode(node(b.offset))) == 0) {
            E2eScript_Fail("click %u on the %s box left its drawn box as it was", boxClicks + 1, b.name);
        }
        checkBoxEffect(b, on);
        if (b.offset == kSidePanelBox && differingPerMille(panelBefore, captureNode(node(kInGameSidePanel))) < 200) {
            E2eScript_Fail("the side panel's place looks the same with the panel %s", on ? "hidden" : "shown");
        }
        if (++boxClicks < 4) {
            E2eScript_Next(ClickBox);
            return;
        }
        const std::string line = std::string("the ") + b.name + " box turned on and off twice";
        E2eScript_Note(line.c_str());
        boxClicks = 0;
        if (++boxIndex < std::size(kBoxes)) {
            E2eScript_Next(ClickBox);
            return;
        }
        E2eScript_ClickCentre(node(kOptionsClose));
        E2eScript_Next(AwaitClosedForTab);
        return;
    }
    case AwaitClosedForTab:
        if (windowPage() != 0 || E2eScript_StepFrames() < 2) return;
        if (sidePanelHidden()) E2eScript_Fail("the side panel is hidden after its box was unticked");
        E2eScript_MovePointer(pressY, pressX);
        E2eScript_TapKey(SDL_SCANCODE_TAB, SDLK_TAB);
        E2eScript_Next(AwaitTabHidden);
        return;
    case AwaitTabHidden:
        if (!sidePanelHidden()) return;
        if ((setting(kSettingsMapMouseOptions) & 0x4) == 0) E2eScript_Fail("Tab hid the side panel without its setting");
        // The options button is on the hidden panel: Esc opens the window.
        E2eScript_TapKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        E2eScript_Next(AwaitOptionsAfterTab);
        return;
    case AwaitOptionsAfterTab:
        if (windowPage() != 3 || E2eScript_StepFrames() < 2) return;
        if (UiButton_IsChecked(node(kSidePanelBox)) == 0) E2eScript_Fail("the box does not show the panel Tab hid");
        E2eScript_ClickBox(node(kSidePanelBox));
        E2eScript_Next(AwaitBoxShowsPanel);
        return;
    case AwaitBoxShowsPanel:
        if (sidePanelHidden()) return;
        if ((setting(kSettingsMapMouseOptions) & 0x4) != 0) E2eScript_Fail("the box showed the panel but kept its setting");
        E2eScript_Note("Tab and the side panel's box agree");
        // With the right-button box ticked, the secondary drag turns the
        // camera about its target instead of moving it over the ground.
        E2eScript_ClickBox(node(10964));
        E2eScript_Next(AwaitTurnBox);
        return;
    case AwaitTurnBox:
        if ((setting(kSettingsLinkPanelOptions) & 0x4) == 0) return;
        E2eScript_ClickCentre(node(kOptionsClose));
        E2eScript_Next(AwaitClosedForTurn);
        return;
    case AwaitClosedForTurn:
        if (windowPage() != 0 || E2eScript_StepFrames() < 2) return;
        startTarget[0] = view()->target[0];
        startTarget[1] = view()->target[1];
        startYaw = view()->yaw;
        E2eScript_MovePointer(pressY, pressX);
        E2eScript_PressSecondary(true);
        dragStep = 0;
        E2eScript_Next(DragToTurn);
        return;
    case DragToTurn:
        E2eScript_MovePointer(pressY, pressX + 16);
        if (++dragStep < 4) return;
        E2eScript_PressSecondary(false);
        E2eScript_Next(AwaitTurned);
        return;
    case AwaitTurned:
        if (E2eScript_StepFrames() < 3) return;
        if (view()->yaw == startYaw) E2eScript_Fail("the secondary drag did not turn the camera with the box ticked");
        if (view()->target[0] != startTarget[0] || view()->target[1] != startTarget[1]) {
            E2eScript_Fail("the secondary drag moved the camera over the ground with the box ticked");
        }
        E2eScript_Note("with the right-button box ticked the secondary drag turned the camera in place");
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptionsToUntick);
        return;
    case AwaitOptionsToUntick:
        if (windowPage() != 3 || E2eScript_StepFrames() < 2) return;
        E2eScript_ClickBox(node(10964));
        E2eScript_Next(AwaitTurnBoxOff);
        return;
    case AwaitTurnBoxOff:
        if ((setting(kSettingsLinkPanelOptions) & 0x4) != 0) {
            if (E2eScript_StepFrames() > 30) {
                const UiNode* b = node(10964);
                E2eScript_Fail("the box at %d,%d-%d,%d (checked %u, state %x) did not take the click", b->left, b->top, b->right,
                               b->bottom, UiButton_IsChecked(b), b->state);
            }
            return;
        }
        E2eScript_Next(AwaitOptionsForSave);
        return;
    case AwaitOptionsForSave:
        if (windowPage() != 3) return;
        E2eScript_ClickCentre(node(kOptionsSave));
        E2eScript_Next(AwaitSavePage);
        return;
    case AwaitSavePage:
        if (windowPage() != 5 || E2eScript_StepFrames() < 3) return;
        if (saveList()->rowCount < 16) E2eScript_Fail("the save page lists %u rows", saveList()->rowCount);
        if ((saveBox()->node.kindFlags & kUiScrollBarRight) == 0) E2eScript_Fail("the save list shows no scroll bar");
        if (rowShown(0) || !rowShown(lastRow()) || selectedRow() != lastRow()) {
            E2eScript_Fail("the save list does not open on its selected last row");
        }
        viewBefore = captureNode(&saveBox()->node);
        E2eScript_MovePointer(rowTop(lastRow()) + 2, saveList()->node.left + 20);
        E2eScript_TurnWheel(10);
        E2eScript_Next(AwaitWheelToFirst);
        return;
    case AwaitWheelToFirst:
        if (!rowShown(0)) {
            if (E2eScript_StepFrames() % 4 == 3) E2eScript_TurnWheel(10);
            if (E2eScript_StepFrames() > 60) E2eScript_Fail("the wheel did not scroll the save list to its first row");
            return;
        }
        if (E2eScript_StepFrames() < 3) return;
        if (differingPerMille(viewBefore, captureNode(&saveBox()->node)) == 0) E2eScript_Fail("the scrolled list looks the same");
        E2eScript_Note("the wheel scrolled the save list to its first row");
        pages = 0;
        E2eScript_Next(PageDown);
        return;
    case PageDown: {
        // A press on the bar's track below the thumb pages down.
        if (rowShown(lastRow())) {
            E2eScript_Note("the scroll bar paged the save list down to its last row");
            // A click on the bar's top arrow cap.
            scrollBefore = saveBox()->scrollY;
            const UiScrollList* b = saveBox();
            E2eScript_Click(b->node.top + 2, b->node.right - 4);
            E2eScript_Next(AwaitArrowUp);
            return;
        }
        if (E2eScript_StepFrames() % 3 != 1) return;
        if (++pages > 20) E2eScript_Fail("the scroll bar's track did not page down to the last row");
        const UiScrollList* b = saveBox();
        const int32_t x = b->node.right - 4, y = b->node.top + b->thumbEndY + 3;
        if (y >= b->node.bottom - 16) E2eScript_Fail("no track below the thumb (%d)", y);
        E2eScript_Click(y, x);
        return;
    }
    case AwaitArrowUp: {
        // One row up, and no more once the click is over.
        if (saveBox()->scrollY == scrollBefore) {
            if (E2eScript_StepFrames() > 30) E2eScript_Fail("a click on the top arrow cap did not scroll the save list");
            return;
        }
        if (E2eScript_StepFrames() < 8) return;
        if (saveBox()->scrollY != scrollBefore + saveList()->rowHeight) {
            E2eScript_Fail("the top arrow cap scrolled the list by %d pixels, not one row of %d",
                           saveBox()->scrollY - scrollBefore, saveList()->rowHeight);
        }
        const UiScrollList* b = saveBox();
        E2eScript_Click(b->node.bottom - 3, b->node.right - 4);
        E2eScript_Next(AwaitArrowDown);
        return;
    }
    case AwaitArrowDown:
        if (saveBox()->scrollY != scrollBefore) {
            if (E2eScript_StepFrames() > 30) E2eScript_Fail("a click on the bottom arrow cap did not scroll back one row");
            return;
        }
        if (E2eScript_StepFrames() < 8) return;
        E2eScript_Note("a click on each arrow cap of the save list's bar scrolled it one row");
        // A press on the first row shown.
        pressedRow = 0;
        while (!rowShown(pressedRow)) ++pressedRow;
        E2eScript_Click(rowTop(pressedRow) + saveList()->rowHeight / 2, saveList()->node.left + 20);
        E2eScript_Next(AwaitRowFocused);
        return;
    case AwaitRowFocused:
        if (selectedRow() != pressedRow || E2eScript_StepFrames() < 2) {
            if (E2eScript_StepFrames() > 30) E2eScript_Fail("a press on row %u did not select it", pressedRow);
            return;
        }
        E2eScript_TapKey(SDL_SCANCODE_END, SDLK_END);
        E2eScript_Next(AwaitEnd);
        return;
    case AwaitEnd:
        if (selectedRow() != lastRow()) return;
        if (!rowShown(lastRow())) E2eScript_Fail("End selected the last row without showing it");
        E2eScript_TapKey(SDL_SCANCODE_HOME, SDLK_HOME);
        E2eScript_Next(AwaitHome);
        return;
    case AwaitHome:
        if (selectedRow() != 0) return;
        if (!rowShown(0)) E2eScript_Fail("Home selected the first row without showing it");
        E2eScript_Note("End and Home selected and showed the save list's last and first rows");
        E2eScript_TapKey(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN);
        E2eScript_Next(AwaitPageDownKey);
        return;
    case AwaitPageDownKey:
        if (selectedRow() == 0) {
            if (E2eScript_StepFrames() > 30) E2eScript_Fail("Page Down did not reach the save list");
            return;
        }
        if (!rowShown(selectedRow())) E2eScript_Fail("Page Down selected row %u without showing it", selectedRow());
        if (windowPage() != 5) E2eScript_Fail("Page Down left the save page");
        E2eScript_Note("Page Down moved the save list's selection a page down");
        E2eScript_ClickCentre(node(kSavePageBack));
        E2eScript_Next(AwaitOptionsBack);
        return;
    case AwaitOptionsBack:
        if (windowPage() != 3) return;
        E2eScript_ClickCentre(node(kOptionsClose));
        E2eScript_Next(AwaitLeft);
        return;
    case AwaitLeft:
        if (windowPage() != 0 || E2eScript_StepFrames() < 2) return;
        E2eScript_PushAltQ();
        E2eScript_Next(AwaitBriefingAgain);
        return;
    case AwaitBriefingAgain:
        GameRoad_DiscardBriefing(AwaitMenu);
        return;
    case AwaitMenu:
        // The first frame of the main menu.
        if (E2eScript_CurrentView() != 1 || E2eScript_CurrentPage() != 0 || FrontendRoot == nullptr ||
            UiTopPage != UiNode_Link(FrontendRoot)) {
            return;
        }
        E2eScript_ExpectPointerDrawn("in the main menu's first frame");
        E2eScript_Next(AwaitQuit);
        return;
    case AwaitQuit:
        GameRoad_QuitAtMenu(nullptr, AwaitEnded);
        return;
    default:
        return;
    }
}

const bool installed = E2eScript_Install("view script", runStep, describe);

}  // namespace
