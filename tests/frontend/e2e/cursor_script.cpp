// Linked into a copy of the program for the pointer's end-to-end test: a
// script stepped at each presented frame (tests/frontend/e2e/script_support.h)
// on the sample game directory, run in a window of an X server with the
// software or the GPU renderer, whose outpost level (tests/frontend/e2e/
// cursor_e2e_test.cpp) has an enemy unit beside the player's units. The
// program is started with -KARTE=outpost.
//
// Where the player can point, the pointer is drawn: the script grabs the
// window's pixels from the X server (xwd) while the program waits in its
// frame, and finds the current cursor shape's image (of engine\mouse.gfx,
// in any of its animation steps) at the pointer less the shape's hot spot,
// every opaque pixel of it. The shapes the game view asks for are checked
// in a table of pointer positions, with the game held after step 31 (as
// the road's script holds it): over the ground with nothing selected 0,
// over an own unit 21, over the enemy 22; after a rubber band drawn with
// the pointer around the player's units, over the ground 23 (a move order)
// and over the enemy 26 (the units are unarmed); at the left edge 53 and in
// the top right corner 48 (the edge scroll's arrows). Then the game runs on
// to its end, won; on the results page the pointer is drawn over Continue,
// whose click leads back to the briefing.
//
// The cursor show count is the one the frontend had before the game on
// every road into a game and out of it: the game won (through the results
// page and its Continue button); the briefing's Ready button starting the
// level again and the quit key (Alt+Q) leaving it at once; a savegame
// (written in that second game) started from the scenario selection's
// saves and left by Alt+Q for the scenario selection. In the games and on
// the results page the count shows the cursor. Alt+Q there ends the program
// with 0.
//
// Environment: TMPDIR (set by the test) holds the grabs.
#include <SDL3/SDL.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "core/startup.h"
#include "data/image_assets.h"
#include "frontend/end_sequence.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/present.h"
#include "render/model_render.h"
#include "session/savegame.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/fixtures/xwd_grab.h"
#include "tests/frontend/e2e/game_road.h"
#include "tests/frontend/e2e/game_view_support.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/button.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/window_frame.h"
#include "world/army.h"
#include "render/model_pick.h"
#include "world/faction.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

enum Step {
    AwaitFactionSetup,
    AwaitBriefing,
    AwaitGame,
    AwaitHeld,
    AwaitShape,
    AwaitRubberBand,
    AwaitLevelEnd,
    AwaitResults,
    AwaitResultsShape,
    AwaitBriefingAgain,
    AwaitSecondGame,
    AwaitLeft,
    AwaitBriefingLeft,
    AwaitMenu,
    AwaitScenario,
    AwaitSavesTab,
    AwaitSaveSelected,
    AwaitLoadedGame,
    AwaitLeftLoaded,
    Ended,
};

uint32_t steady;
int round = 1;
int32_t countBefore = 0x7FFFFFFF;

// The first game is held after step kHeldStep (game_view_support.h) and
// let go once every shape has been checked.
constexpr uint32_t kHeldStep = 31;

UiNode* frontendNode(uint32_t offset) { return ScenarioSelection_Node(offset); }
UiNode* inGameNode(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }

uint32_t selectedCount();

// The frontend's page on top again, for three frames, after a game.
bool backInTheFrontend() {
    const bool back = InGamePageRoot == nullptr && FrontendRoot != nullptr && UiTopPage == UiNode_Link(FrontendRoot);
    steady = back ? steady + 1 : 0;
    return steady >= 3;
}

void describe(char* out, size_t size) {
    std::snprintf(out, size,
                  "pointer %d,%d, shape %u, show count %d, drawn %d at %d,%d, round %d, step %u, %u selected, view %u, "
                  "page %u",
                  MouseState.x, MouseState.y, Cursor_Current(), CursorShowCount.load(), PresentCursorState,
                  PresentCursorX, PresentCursorY, round, Factions.tickNumber,
                  Session_World() != nullptr ? selectedCount() : 0u, E2eScript_CurrentView(), E2eScript_CurrentPage());
}

// The count the frontend shows the cursor with, the same on every visit.
void checkFrontendCount(const char* where) {
    const int32_t count = CursorShowCount.load();
    if (countBefore == 0x7FFFFFFF) countBefore = count;
    if (count != countBefore || count < 0) {
        E2eScript_Fail("the cursor show count is %d %s, %d before the game", count, where, countBefore);
    }
}

// --- the cursor on the screen ---------------------------------------------------------

// The window's pixels as the X server shows them (0x00RRGGBB), 640 x 480.
std::vector<uint32_t> grabWindow() {
    const char* tmp = getenv("TMPDIR");
    const std::string file = std::string(tmp != nullptr ? tmp : "/tmp") + "/cursor-grab.xwd";
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels = XwdGrab_Window(kMainWindowTitle, "", file, &width, &height);
    if (pixels.empty() || width != 640 || height != 480) {
        E2eScript_Fail("the window's grab failed (%u x %u)", width, height);
    }
    return pixels;
}

// Whether every opaque pixel of cursor image `image`, placed with its top
// left corner at (left, top), shows in the grab (those inside the window).
bool imageShown(const std::vector<uint32_t>& grab, uint32_t image, int32_t left, int32_t top) {
    const GfxImageEntry row = GfxAsset_Row(CursorGfxAsset, image);
    const auto* pixels = reinterpret_cast<const uint32_t*>(GfxAsset_Pixels(CursorGfxAsset, row));
    uint32_t compared = 0;
    for (int32_t y = 0; y < row.pixelHeight; ++y) {
        for (int32_t x = 0; x < row.pixelWidth; ++x) {
            const uint32_t p = pixels[y * row.pixelWidth + x];
            const int32_t sx = left + row.originX + x, sy = top + row.originY + y;
            if ((p >> 24) != 0xFF || sx < 0 || sy < 0 || sx >= 640 || sy >= 480) continue;
            if ((grab[size_t(sy) * 640 + sx] & 0xFFFFFF) != (p & 0xFFFFFF)) return false;
            ++compared;
        }
    }
    return compared >= 8;
}

// The shape's image is drawn at the pointer less its hot spot, in one of
// its animation steps (no button held).
void expectCursorDrawn(uint32_t shape, const char* where) {
    const CursorFrame* frames = CursorFrames.load();
    if (frames == nullptr || shape >= CursorFrameCount.load()) E2eScript_Fail("no cursor row %u", shape);
    const CursorFrame& row = frames[shape];
    const int32_t left = MouseState.x - row.hotSpotX, top = MouseState.y - row.hotSpotY;
    // The software present composes the cursor there itself; the GPU
    // renderer's frame draws it from the cursor record.
    const bool software = RendererInUse == kRendererSoftware;
    if (PresentCursorState < 0 || (software && (PresentCursorX != left || PresentCursorY != top))) {
        E2eScript_Fail("the cursor was not presented at %d,%d %s", left, top, where);
    }
    const std::vector<uint32_t> grab = grabWindow();
    for (uint32_t image = row.firstIdleImage; image <= row.lastIdleImage; ++image) {
        if (imageShown(grab, image, left, top)) {
            char line[200];
            std::snprintf(line, sizeof line, "cursor %u drawn at the pointer %s", shape, where);
            E2eScript_Note(line);
            return;
        }
    }
    E2eScript_Fail("cursor %u's image is not on the screen at %d,%d %s", shape, left, top, where);
}

// --- the game view's shapes ----------------------------------------------------------------

// The screen point of the middle of an army's model in the game view just
// drawn; false when it is not on the view.
bool armyPoint(const Army& army, int32_t* y, int32_t* x) {
    int32_t b[4] = {0x10000, 0x10000, -0x10000, -0x10000};
    ModelRender_ScreenBounds(b, Ptr32_ToPointer<WorldObject>(army.node));
    *x = (b[0] + b[2]) / 2;
    *y = (b[1] + b[3]) / 2;
    return b[0] < b[2] && *x > 8 && *x < 470 && *y > 8 && *y < 470;
}

// The army of a side (the local faction, or any other) nearest the camera
// in view: lowest on the screen, so that the enemy beside the player's
// units is taken, not one far off in the fog.
bool factionPoint(bool own, int32_t* y, int32_t* x) {
    const uint32_t local = Session_World()->viewFaction;
    bool found = false;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        const Army& army = ArmyPool[slot];
        int32_t ay = 0, ax = 0;
        if (army.node == 0 || (army.faction == local) != own || army.faction == 0) continue;
        if (!armyPoint(army, &ay, &ax) || (found && ay <= *y)) continue;
        *y = ay;
        *x = ax;
        found = true;
    }
    return found;
}

enum class Point { Ground, OwnUnit, Enemy, LeftEdge, TopRightCorner };
struct ShapeCase {
    const char* where;
    Point point;
    uint32_t shape;
    bool rubberBandFirst;  // draw a rubber band around the player's units before
};
const ShapeCase kShapes[] = {
    {"over the ground, nothing selected", Point::Ground, 0, false},
    {"over an own unit", Point::OwnUnit, 21, false},
    {"over the enemy", Point::Enemy, 22, false},
    {"over the ground with the units selected", Point::Ground, 23, true},
    {"over the enemy with the (unarmed) units selected", Point::Enemy, 26, false},
    {"at the left edge", Point::LeftEdge, 53, false},
    {"in the top right corner", Point::TopRightCorner, 48, false},
};
size_t shapeCase;

void pointAt(Point point) {
    int32_t y = 0, x = 0;
    switch (point) {
    case Point::Ground:
        // Below the units, away from the view's edges.
        y = 420;
        x = 240;
        break;
    case Point::OwnUnit:
    case Point::Enemy:
        if (!factionPoint(point == Point::OwnUnit, &y, &x)) E2eScript_Fail("no army of that side in view");
        break;
    case Point::LeftEdge:
        y = 240;
        x = 0;
        break;
    case Point::TopRightCorner:
        y = 0;
        x = 639;
        break;
    }
    E2eScript_MovePointer(y, x);
}

// A rubber band from above the units' left to below their right (the four
// units in view; the factory, without a radius, has no screen bounds).
void drawRubberBand() {
    int32_t top = 0x10000, left = 0x10000, bottom = -0x10000, right = -0x10000;
    const uint32_t local = Session_World()->viewFaction;
    for (uint32_t slot = 0; slot < kArmyPoolCount; ++slot) {
        const Army& army = ArmyPool[slot];
        int32_t y = 0, x = 0;
        if (army.node == 0 || army.faction != local || !armyPoint(army, &y, &x)) continue;
        top = std::min(top, y);
        left = std::min(left, x);
        bottom = std::max(bottom, y);
        right = std::max(right, x);
    }
    if (left > right) E2eScript_Fail("none of the player's units in view");
    top = std::max(top - 12, 2);
    left = std::max(left - 12, 2);
    bottom = std::min(bottom + 12, 470);
    right = std::min(right + 12, 470);
    E2eScript_MovePointer(top, left);
    E2eScript_PressButton(top, left, true);
    E2eScript_MovePointer((top + bottom) / 2, (left + right) / 2);
    E2eScript_MovePointer(bottom, right);
    E2eScript_PressButton(bottom, right, false);
}

uint32_t selectedCount() {
    const PlayerSelectionBlock* block = SelectionBlock_Of(Session_World()->localPlayer);
    uint32_t n = 0;
    for (uint32_t i = 0; block != nullptr && i < kSelectionSlots; ++i) n += block->selection[i] != 0 ? 1 : 0;
    return n;
}

// The shape has been the current one for three frames: the frame on the
// screen was drawn with it.
bool shapeSettled(uint32_t shape) {
    steady = Cursor_Current() == shape ? steady + 1 : 0;
    return steady >= 3;
}

void nextShape() {
    if (shapeCase >= std::size(kShapes)) {
        // Back into the view, and the game goes on to its end.
        E2eScript_MovePointer(300, 240);
        GameViewHold_Release();
        E2eScript_Next(AwaitLevelEnd);
        return;
    }
    const ShapeCase& c = kShapes[shapeCase];
    if (c.rubberBandFirst) {
        drawRubberBand();
        E2eScript_Next(AwaitRubberBand);
        return;
    }
    pointAt(c.point);
    steady = 0;
    E2eScript_Next(AwaitShape);
}

void runStep() {
    if (E2eScript_Frame() == 1) {
        GameViewHold_Install();
        GameViewHold_After(kHeldStep);
    }
    switch (E2eScript_Step()) {
    case AwaitFactionSetup:
        if (!GameRoad_FactionSetupSettled()) return;
        if (countBefore == 0x7FFFFFFF) {
            const std::string line = std::string("frames presented by renderer ") + Renderer_Name(RendererInUse);
            E2eScript_Note(line.c_str());
        }
        checkFrontendCount("on the faction setup");
        E2eScript_Note("the faction setup shows the cursor");
        GameRoad_PressContinue();
        E2eScript_Next(AwaitBriefing);
        return;
    case AwaitBriefing:
        if (!GameRoad_BriefingSettled()) return;
        checkFrontendCount("on the briefing");
        GameRoad_PressReady();
        E2eScript_Next(AwaitGame);
        return;
    case AwaitGame:
        if (!E2eScript_InGamePageOnTop() || (GameFlagWord & kGameFlagWaitingAtStart) != 0) return;
        if (CursorShowCount.load() != countBefore) {
            E2eScript_Fail("the cursor show count is %d in the game, %d in the frontend", CursorShowCount.load(),
                           countBefore);
        }
        E2eScript_Note("the game shows the cursor");
        E2eScript_Next(AwaitHeld);
        return;
    case AwaitHeld:
        if (!GameViewHold_Held()) return;
        shapeCase = 0;
        nextShape();
        return;
    case AwaitRubberBand:
        if (selectedCount() < 4) return;
        E2eScript_Note("the rubber band selected the player's units");
        pointAt(kShapes[shapeCase].point);
        steady = 0;
        E2eScript_Next(AwaitShape);
        return;
    case AwaitShape: {
        const ShapeCase& c = kShapes[shapeCase];
        if (!shapeSettled(c.shape)) return;
        expectCursorDrawn(c.shape, c.where);
        ++shapeCase;
        nextShape();
        return;
    }
    case AwaitLevelEnd:
        if (Factions.tickNumber != 0 && (GameFlagWord & kGameFlagLevelEnded) == 0) {
            // Each tick is progress for the step's frame limit.
            static uint32_t lastTick;
            GameRoad_StepsAreProgress(&lastTick);
            return;
        }
        E2eScript_Next(AwaitResults);
        return;
    case AwaitResults: {
        if (!GameRoad_ResultsShown()) return;
        const UiNode* button = inGameNode(kEndContinueButton);
        if (CursorShowCount.load() != countBefore) {
            E2eScript_Fail("the cursor show count is %d on the results page", CursorShowCount.load());
        }
        E2eScript_MovePointer((button->top + button->bottom) / 2, (button->left + button->right) / 2);
        steady = 0;
        E2eScript_Next(AwaitResultsShape);
        return;
    }
    case AwaitResultsShape: {
        if (!shapeSettled(0)) return;
        expectCursorDrawn(0, "over the results page's Continue button");
        GameRoad_PressResultsContinue();
        E2eScript_Next(AwaitBriefingAgain);
        return;
    }
    case AwaitBriefingAgain:
        if (!GameRoad_BriefingAgainSettled()) return;
        checkFrontendCount("after the game won");
        E2eScript_Note("the game won and its results' Continue led back to the briefing; the count as before");
        round = 2;
        GameRoad_PressReady();
        E2eScript_Next(AwaitSecondGame);
        return;
    case AwaitSecondGame: {
        if (!E2eScript_InGamePageOnTop() || (GameFlagWord & kGameFlagWaitingAtStart) != 0) return;
        if (CursorShowCount.load() != countBefore) E2eScript_Fail("the count in the second game");
        E2eScript_Note("the briefing's Ready started the level again; the game shows the cursor");
        // The savegame the third road loads (written as the save page writes
        // one; the page itself is not what this script is about).
        if (const uint32_t error = Savegame_Save(u"save\\cursor.sve", 0); error != 0) {
            E2eScript_Fail("the game was not saved (error %u)", error);
        }
        E2eScript_PushAltQ();
        steady = 0;
        E2eScript_Next(AwaitLeft);
        return;
    }
    case AwaitLeft:
        if (!backInTheFrontend()) return;
        checkFrontendCount("after the game was left by Alt+Q");
        E2eScript_Note("Alt+Q left the game; the count as before");
        E2eScript_Next(AwaitBriefingLeft);
        return;
    case AwaitBriefingLeft:
        // The level prepared again: its briefing's discard leads to the
        // main menu.
        GameRoad_DiscardBriefing(AwaitMenu);
        return;
    case AwaitMenu:
        // On to the scenario selection by the play model (placed on a
        // square of the screen: the menu's models have no faces to hit).
        if (!E2eScript_MainMenuShown()) return;
        ModelHitTestHook = E2eScript_HitPlayModel;
        E2eScript_ClickPlayModel();
        E2eScript_Next(AwaitScenario);
        return;
    case AwaitScenario: {
        if (E2eScript_CurrentPage() != 10 || FrontendAnimationRecord.load() != 0) return;
        ModelHitTestHook = nullptr;
        UiNode* tab = frontendNode(kScenarioSavesTab);
        E2eScript_Click(tab->top + UiWindowImage_Height(70) / 2, tab->left + UiWindowImage_Width(70) / 2);
        E2eScript_Next(AwaitSavesTab);
        return;
    }
    case AwaitSavesTab: {
        const int32_t row = E2eScript_ListRow(kScenarioSaveList, "cursor.sve");
        if ((frontendNode(kScenarioSavesTab)->kindFlags & kUiButtonOn) == 0 || row < 0) return;
        UiListBox* saves = UiListBox_Of(frontendNode(kScenarioSaveList));
        E2eScript_Click(saves->node.top + saves->rowHeight * row + saves->rowHeight / 2, saves->node.left + 12);
        E2eScript_Next(AwaitSaveSelected);
        return;
    }
    case AwaitSaveSelected:
        if (static_cast<int32_t>(UiListBox_SelectedRow(frontendNode(kScenarioSaveList), nullptr)) !=
            E2eScript_ListRow(kScenarioSaveList, "cursor.sve")) {
            return;
        }
        E2eScript_ClickCentre(frontendNode(kScenarioStart));
        E2eScript_Next(AwaitLoadedGame);
        return;
    case AwaitLoadedGame:
        if (!E2eScript_InGamePageOnTop() || (GameFlagWord & kGameFlagWaitingAtStart) != 0) return;
        if (CursorShowCount.load() != countBefore) E2eScript_Fail("the count in the loaded game");
        E2eScript_Note("the save loaded from the scenario selection; the game shows the cursor");
        E2eScript_PushAltQ();
        steady = 0;
        E2eScript_Next(AwaitLeftLoaded);
        return;
    case AwaitLeftLoaded:
        // The game left, the save's level is not prepared again: the
        // scenario selection follows.
        if (!backInTheFrontend() || E2eScript_CurrentPage() != 10) return;
        checkFrontendCount("after the loaded game was left by Alt+Q");
        E2eScript_Note("Alt+Q left the loaded game for the scenario selection; the count as before");
        E2eScript_PushQuit();
        E2eScript_Next(Ended);
        return;
    case Ended:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("cursor script", runStep, describe);

}  // namespace
