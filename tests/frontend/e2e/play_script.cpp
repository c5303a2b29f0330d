// Linked into a copy of the program for the played game's end-to-end test: a
// script stepped at each presented frame (tests/frontend/e2e/
// script_support.h) on the sample game directory with the workshop level
// (tests/fixtures/workshop_level.h), started with -KARTE=workshop. Every
// action is pointer or key input pushed into SDL's queue; the script reads
// the game's state only to find where to point and to know when a step has
// happened.
//
// The road: the faction setup's Continue and the briefing's ready button
// start the game. The game is held after a step (a wrapped world step sets
// the frame's step budget above the limit) whenever a frame of the game view
// is compared, so that the frame shows one known step:
//   GAME      the workshop as it starts, the pointer drawn; the local
//             units' models are drawn inside their screen rectangles (where
//             their frames go), in their army's colour: the frame differs
//             there from the same view drawn with the models left out;
//   SELECTED  a rubber band dragged over the five units selected them (their
//             frames drawn).
// A click on the ground moves them; they drive towards the point. The
// construction list's button (the factory makes the unit) queues a unit,
// which the factory makes; the production list's button (the headquarters
// makes the depot) queues a depot, which goes to the ready list when made;
// the ready list's button takes it for placement, its ghost is drawn at the
// pointer (and goes with it), and a click on the ground beside the
// headquarters places it; where the depot then stands, drawn solid, the
// ghost had let the ground show through. A click of the secondary button clears
// the selection, a click on the headquarters selects it, and the upgrade
// key (F) opens the upgrade page with its three
//   UPGRADE   upgrades; Esc closes it. The pad, selected alone, has the
// construction list offer its aircraft, whose button has the pad make one;
// a click on the ground launches it there, and with the game held a few
// steps later its model is drawn rising from the pad (as the units' are).
// The selection cleared again, a click on the factory selects it. The
// pointer held over the side panel's options button shows its tooltip beside
// the panel, level with the button;
//   OPTIONS   the options window opened by that button;
//   SAVE      its save button opened the save page (save over disabled on
//             the new-save row), a name typed into its
//             field; Save writes save\<name>.sve and closes the window.
// The save page again opens on the new-save row with that name: Save asks
//   ASK       whether to replace the save (the question's box); its cancel
// leaves the file's bytes and time and the page open, and a second Save
// answered with replace writes the file and closes the window.
// The save page again: on the new save's row Save saves over it; once more:
// on the third row (campaign.sve) Delete deletes it and the list shows the
// rest, and the page's back button leads back to the options window; its
// save button opens the page once more, where the name field is emptied
// with End and Backspace, and a name typed and Enter in it save (and open no
// chat line). The options window again: a click on a check box changes the
// setting, a drag on the scroll step's slider changes the step (on the
// slider's own scale, 8 to 128), its close button closes it; opened once
// more, its graphics button opens the graphics page, where Esc goes back to
// the options window; its save button opens the save page, where Esc goes
// back to the options window too (the game stays paused), and a further Esc
// closes it.
// With the game held, Enter opens the chat line, the text typed as a German
// keyboard gives it ("Gr\u00fc\u00dfe": SDL's text events, the umlaut and sharp s
// among them) shows in it
//   CHAT      (the line's frame, the caret shown)
// and a second Enter closes it. The objectives button opens the objectives
// window with its shown page's tab marked; its Keys tab opens the key
// bindings overlay inside the view below the tabs, and the objectives tab
// closes it again;
//   OBJECTIVES the window, and its close button closes it.
//   QUIT      the quit window from the options window's quit button;
// its button that leaves removing the units gives the game up: the faction
// is out, the level ends lost, and the results page shows (its frame,
// RESULTS, with the pointer drawn); its continue button leads back
// to the frontend, which prepares the level again (the briefing with
// discard); discard leads to the main menu. The play model opens the
// scenario selection, whose saves tab lists the save first; Start loads it,
// and the game goes on with the placed depot and the made unit. The quit
// window's end button leaves it for the scenario selection (a savegame has
// no level to prepare again), whose back button leads to the main menu.
// qorvane.ini, written when the first game ended, holds the dragged scroll
// step; the main menu's options model opens the options page, whose scroll
// step slider shows the same step, and Alt+Q ends the program with 0.
//
// Frames of the game view are compared whole, once the minimap (composed at
// every fourth page tick of the UI timer, whatever the frames do) shows the
// state they show; the windows' frames only in
// the window's rectangle (the water moves under a paused game), the results
// page below its table (whose figures follow the steps the game ran).
//
// Environment (set by the test):
//   QORVANE_PLAY_EXPECTED_<frame>  the expected image of each frame
//   QORVANE_PLAY_WRITE_<frame>     write that frame there instead
//   QORVANE_PLAY_RENDERER          "gpu": the road fails unless the GPU renderer draws it
//   QORVANE_PLAY_TOLERANCE         "channel,permille": the largest channel difference of a pixel taken
//                                  as equal, and the share of pixels that may differ more (default "2,0")
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/commandline.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "data/asset_common.h"
#include "data/text_resource.h"
#include "data/text_tables.h"
#include "frontend/briefing.h"
#include "frontend/frontend.h"
#include "frontend/options_pages.h"
#include "frontend/options_support.h"
#include "frontend/scenario_selection.h"
#include "ingame/build_lists.h"
#include "ingame/ingame_page.h"
#include "ingame/keys.h"
#include "ingame/panel_graphics.h"
#include "ingame/save_page.h"
#include "ingame/window_layouts.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/present.h"
#include "platform/window.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/fixtures/workshop_level.h"
#include "tests/frontend/e2e/game_road.h"
#include "tests/frontend/e2e/game_view_support.h"
#include "tests/frontend/e2e/drawn_text.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/input.h"
#include "ui/list_box.h"
#include "ui/page.h"
#include "ui/slider.h"
#include "world/aircraft.h"
#include "world/army.h"
#include "world/faction.h"
#include "render/model_pick.h"
#include "world/model_runtime.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kLocal = 1;
constexpr uint32_t kLitStep = 31;
constexpr int32_t kResultsCheckedTop = 200;
constexpr uint32_t kUnitDesign = 1, kFactoryDesign = 3;
constexpr uint32_t kSaveName[] = {'e', '2', 'e', 's', 'a', 'v', 'e'};
constexpr const char* kSaveFile = "save/e2esave.sve";
constexpr const char* kDeletedFile = "save/campaign.sve";
constexpr const char* kKeyedFile = "save/keyed.sve";

// In-game page nodes.
constexpr uint32_t kOptionsWindow = 9460, kOptionsSave = 9552, kOptionsClose = 11060;
constexpr uint32_t kAutoZoomBox = 10496, kOptionsGraphicsButton = 9744, kScrollStepSlider = kInGameScrollStepSlider;

enum Step {
    AwaitFactionSetup,
    AwaitBriefing,
    AwaitBriefingClicked,
    AwaitGame,
    CheckGame,
    CheckModels,
    DragBand,
    AwaitSelection,
    CheckSelected,
    AwaitMoved,
    AwaitUnitMade,
    AwaitDepotReady,
    AwaitPlacement,
    CheckGhost,
    CheckGhostMoved,
    AwaitPlaced,
    AwaitDepotShown,
    CheckGhostSeeThrough,
    AwaitSelectionCleared,
    AwaitHeadquartersSelected,
    AwaitUpgrade,
    CheckUpgrade,
    AwaitUpgradeClosed,
    AwaitClearedForPad,
    AwaitPadSelected,
    AwaitAircraftMade,
    AwaitLaunch,
    CheckAircraft,
    CheckAircraftModel,
    AwaitClearedForFactory,
    AwaitFactorySelected,
    AwaitOptionsTip,
    AwaitOptions,
    CheckOptions,
    AwaitSavePage,
    TypeName,
    CheckSave,
    AwaitSaved,
    AwaitOptionsAsk,
    AwaitSavePageAsk,
    AwaitQuestion,
    AwaitCancelled,
    AwaitQuestionAgain,
    AwaitReplaced,
    AwaitOptionsOver,
    AwaitSavePageOver,
    AwaitRowOver,
    AwaitSavedOver,
    AwaitOptionsDelete,
    AwaitSavePageDelete,
    AwaitRowDelete,
    AwaitDeleted,
    AwaitBackToOptions,
    AwaitSavePageKeyed,
    TypeKeyedName,
    AwaitKeyedSaved,
    AwaitOptionsAgain,
    AwaitSetting,
    DragScrollPress,
    DragScrollMove,
    DragScrollRelease,
    AwaitScrollStep,
    AwaitClosedByButton,
    AwaitOptionsThird,
    AwaitGraphicsPage,
    AwaitBackByEsc,
    AwaitSaveForEsc,
    AwaitSaveBackByEsc,
    AwaitClosedByEsc,
    AwaitHeldForChat,
    AwaitChatLine,
    TypeChat,
    CheckChat,
    AwaitChatClosed,
    AwaitObjectives,
    AwaitKeysOverlay,
    AwaitOverlayClosed,
    CheckObjectives,
    AwaitObjectivesClosed,
    AwaitOptionsForQuit,
    AwaitQuitWindow,
    CheckQuit,
    CheckLeaveNetworkRefused,
    AwaitResults,
    CheckResults,
    AwaitBriefingAgain,
    AwaitMenu,
    AwaitScenario,
    AwaitSavesTab,
    ClickStart,
    AwaitLoadedGame,
    AwaitLoadedOptions,
    AwaitLoadedQuit,
    AwaitScenarioLast,
    AwaitMenuAgain,
    AwaitFrontendOptions,
    AwaitEnd,
};

uint32_t steady;
std::vector<uint32_t> requests;
decltype(ModelHitTestHook) gameModelHitTest;
void (*chainedFrameWait)();

// --- holding the game after a step -------------------------------------------

// The minimap is composed at every fourth page tick, and page ticks follow
// the UI timer, not the frames: the frame just drawn shows the minimap of a
// state reached at page tick `tick` once a compose has run after it.
bool minimapComposedSince(uint32_t tick) { return InGameTick.pageTicks / 4 > tick / 4; }

// True two frames after the game was held (the view drawn with that step),
// once the minimap shows that step too.
bool heldAndDrawn() { return GameViewHold_Drawn() && minimapComposedSince(GameViewHold_PageTick()); }

// --- the game's state, read to aim and to wait --------------------------------

uint8_t* page() { return InGamePageRoot; }
UiNode* node(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }
bool shown(const UiNode* n) { return (n->state & kUiDisabled) == 0; }
uint32_t windowPage() { return UiPageStack_CurrentPage(node(kInGameWindowStack)); }

std::vector<Army*> armies(uint32_t design, uint32_t faction = kLocal) {
    std::vector<Army*> found;
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        const Army& a = ArmyPool[slot];
        if (a.node != 0 && a.asset == design && a.faction == faction) found.push_back(&ArmyPool[slot]);
    }
    return found;
}
// A screen rectangle (left, top, right, bottom), as GameView_BoundsOf gives it.
using Rect = ScreenRect;

void describe(char* out, size_t size) {
    const FactionRecord& local = Factions.records[kLocal];
    std::snprintf(out, size,
                  "pointer %d,%d, top page %u, request %u, game flags %#x, step %u, window page %u, held %d, "
                  "queue %u, ready %u, balance %d, view %u, page %u, frontend top %d, in-game page %p",
                  MouseState.x, MouseState.y, UiTopPage, FrontendRequest, GameFlagWord, Factions.tickNumber,
                  InGamePageRoot != nullptr && UiTopPage == Ptr32_FromPointer(InGamePageRoot) ? windowPage() : 99u,
                  GameViewHold_Held() ? 1 : 0, local.queueCount, local.readyCount, local.stockA, E2eScript_CurrentView(), E2eScript_CurrentPage(),
                  FrontendRoot != nullptr && UiTopPage == UiNode_Link(FrontendRoot) ? 1 : 0, static_cast<void*>(InGamePageRoot));
}

void noteRequest() {
    if (chainedFrameWait != nullptr) chainedFrameWait();
    if (FrontendRequest != 0 && (requests.empty() || requests.back() != FrontendRequest)) {
        requests.push_back(FrontendRequest);
    }
}

UiNode* frontendNode(uint32_t offset) { return ScenarioSelection_Node(offset); }
// Over the game view, away from the units, the lists and the edges (which
// scroll). The pointer moves by relative motion in the fullscreen modes: at
// most one move is pushed a frame, each relative to where the last left it.
void parkPointer() { E2eScript_MovePointer(40, 240); }

// --- frames -------------------------------------------------------------------

// How far a frame may stray from its expected image: the largest channel
// difference of a pixel that still counts as equal, and the share of the
// compared pixels (per mille) that may differ more. Software frames allow
// the smallest rounding; the GPU run compares its frames with the software
// renderer's images and sets a wider tolerance.
struct Tolerance {
    uint32_t channel, perMille;
};
Tolerance tolerance() {
    static const Tolerance t = [] {
        Tolerance read{2, 0};
        if (const char* v = std::getenv("QORVANE_PLAY_TOLERANCE"); v != nullptr && v[0] != 0) {
            std::sscanf(v, "%u,%u", &read.channel, &read.perMille);
        }
        return read;
    }();
    return t;
}

void checkArea(const char* what, const char* frame, int32_t top, int32_t left, int32_t height, int32_t width) {
    const std::string expected = std::string("QORVANE_PLAY_EXPECTED_") + frame;
    const std::string write = std::string("QORVANE_PLAY_WRITE_") + frame;
    E2eScript_CheckFrameAreaWithin(what, expected.c_str(), write.c_str(), top, left, static_cast<uint32_t>(height),
                                   static_cast<uint32_t>(width), tolerance().channel,
                                   static_cast<uint32_t>(uint64_t{tolerance().perMille} * height * width / 1000));
}
void checkWhole(const char* what, const char* frame) {
    checkArea(what, frame, 0, 0, static_cast<int32_t>(ScreenSurface.height), static_cast<int32_t>(ScreenSurface.width));
}
void checkWindow(const char* what, const char* frame, uint32_t offset) {
    const UiNode* w = node(offset);
    checkArea(what, frame, w->top, w->left, w->bottom - w->top, w->right - w->left);
}

// The models are drawn: inside each model's screen rectangle (where a
// unit's selection frame goes) at least a third of the pixels differ from the
// same view drawn with the models left out (their tint's alpha cleared for
// a frame), and those pixels carry the local faction's army colour, blue.
std::vector<uint32_t> drawnFrame;
std::vector<Rect> unitRects;
void leaveModelsOut() { GameView_LeaveModelsOut(); }
void expectModelsDrawn(const std::vector<uint32_t>& bare, const char* note) {
    GameView_RestoreModels();
    const int32_t w = static_cast<int32_t>(ScreenSurface.width);
    for (const Rect& r : unitRects) {
        uint32_t inside = 0, covered = 0;
        uint64_t sums[3] = {};
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) {
                const size_t i = size_t(y) * w + x;
                ++inside;
                if (drawnFrame[i] == bare[i]) continue;
                ++covered;
                for (int k = 0; k < 3; ++k) sums[k] += (drawnFrame[i] >> (8 * k)) & 0xFF;
            }
        }
        if (inside < 16 || covered * 3 < inside) {
            E2eScript_Fail("a model covers %u of the %u pixels of its frame at %d,%d", covered, inside, r.left, r.top);
        }
        if (sums[0] <= sums[1] || sums[0] <= sums[2]) E2eScript_Fail("a model is not drawn in its army's blue");
    }
    E2eScript_Note(note);
}
void expectPointerDrawn(const char* where) { E2eScript_ExpectPointerDrawn(where); }

// The save page's list: its rows, and a click on row `row`.
uint32_t saveRows() { return UiListBox_Of(node(kSavePageList))->rowCount; }
void clickSaveRow(uint32_t row) {
    const UiListBox* list = UiListBox_Of(node(kSavePageList));
    E2eScript_Click(list->node.top + list->rowHeight * static_cast<int32_t>(row) + list->rowHeight / 2,
                    list->node.left + 40);
}

// The save page's list lies inside its window, and its selected row's bar
// (its colour read at the row's left end) is drawn nowhere right of the
// window on the row's lines.
void checkSaveListInside() {
    const UiNode* window = node(kSavePage);
    const UiListBox* list = UiListBox_Of(node(kSavePageList));
    const UiNode& n = list->node;
    if (n.left <= window->left || n.top <= window->top || n.right >= window->right || n.bottom >= window->bottom) {
        E2eScript_Fail("the save list (%d,%d to %d,%d) is not inside its window (%d,%d to %d,%d)", n.left, n.top, n.right,
                       n.bottom, window->left, window->top, window->right, window->bottom);
    }
    const uint32_t selected = UiListBox_SelectedRow(node(kSavePageList), nullptr);
    const std::vector<uint32_t> screen = E2eScript_CaptureScreen();
    const int32_t w = static_cast<int32_t>(ScreenSurface.width);
    const int32_t rowTop = n.top + list->rowHeight * static_cast<int32_t>(selected);
    const uint32_t bar = screen[size_t(rowTop + 1) * w + n.left + 1];
    for (int32_t y = rowTop; y < rowTop + list->rowHeight; ++y) {
        for (int32_t x = window->right; x < w; ++x) {
            if (screen[size_t(y) * w + x] == bar) {
                E2eScript_Fail("the save list's bar (%06X) is drawn at %d,%d, right of the window", bar, x, y);
            }
        }
    }
    E2eScript_Note("the save list and its selected row's bar stay inside the window");
}

// --- typing -------------------------------------------------------------------

// A press and release of the secondary button where the pointer is.
void secondaryClick() {
    E2eScript_PressSecondary(true);
    E2eScript_PressSecondary(false);
}

// --- the road -----------------------------------------------------------------

std::vector<Army*> startUnits;
Rect band, headquarters, padRect, factoryRect;
int bandStep;
uint32_t typed, caretFrames, selectedPageTick;
// "Gr\u00fc\u00dfe" typed into the chat line as a German keyboard gives it: the
// umlaut and the sharp s on their own keys, each with SDL's text event.
struct ChatKey {
    SDL_Scancode scancode;
    SDL_Keycode key;
    bool shift;
    const char* text;
};
constexpr ChatKey kChatTyping[] = {{SDL_SCANCODE_G, SDLK_G, true, "G"},
                                   {SDL_SCANCODE_R, SDLK_R, false, "r"},
                                   {SDL_SCANCODE_LEFTBRACKET, 0xFC, false, "\xC3\xBC"},
                                   {SDL_SCANCODE_MINUS, 0xDF, false, "\xC3\x9F"},
                                   {SDL_SCANCODE_E, SDLK_E, false, "e"}};
std::filesystem::file_time_type savedAt;
std::string savedBytes;
std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
int64_t startX, startY;
uint32_t unitsBefore;
int32_t draggedScrollStep;

// The main menu's options model (ROM record 3), placed by the script's hit
// test on a square of the screen (away from the play model's) for a click.
constexpr uint32_t kOptionsRecord = 3;
constexpr int32_t kOptionsModelLeft = 20, kOptionsModelTop = 160, kOptionsModelRight = 60, kOptionsModelBottom = 240;
bool hitOptionsModel(int32_t y, int32_t x, const WorldObject* object, const void*, int32_t* depth) {
    if (object != E2eScript_InstanceOf(kOptionsRecord) || x < kOptionsModelLeft || x >= kOptionsModelRight ||
        y < kOptionsModelTop || y >= kOptionsModelBottom) {
        return false;
    }
    *depth = 1000;
    return true;
}

// The settings file as it is on disk.
std::string settingsFile() {
    std::string narrow;
    for (const char16_t* p = Settings_FilePath(); p != nullptr && *p != 0; ++p) narrow.push_back(static_cast<char>(*p));
    std::ifstream in(narrow, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The placement: where the depot goes, the frames with its ghost there and
// with the ghost moved away, and the placed depot.
struct {
    int32_t y, x;
} place;
std::vector<uint32_t> ghostFrame, withoutGhostFrame;
Army* depot;

// The texts drawn in the last frame (the tooltip's check reads them).
std::vector<DrawnRun> lastRuns;

void runStep() {
    DrawnText_Chain();
    lastRuns = DrawnText_Take();
    if (E2eScript_Frame() == 1) {
        gameModelHitTest = ModelHitTestHook;
        chainedFrameWait = FrontendHook_FrameWait;
        FrontendHook_FrameWait = noteRequest;
        GameViewHold_Install();
    }
    switch (E2eScript_Step()) {
    case AwaitFactionSetup: {
        if (!GameRoad_FactionSetupSettled()) return;
        const char* wanted = std::getenv("QORVANE_PLAY_RENDERER");
        if (wanted != nullptr && std::string(wanted) == "gpu" && RendererInUse != kRendererVulkan) {
            E2eScript_Fail("the renderer in use is %s, not the GPU's", Renderer_Name(RendererInUse));
        }
        E2eScript_Note("KARTE=workshop opened the faction setup of the workshop");
        GameRoad_PressContinue();
        E2eScript_Next(AwaitBriefing);
        return;
    }
    case AwaitBriefing:
        if (!GameRoad_BriefingSettled()) return;
        E2eScript_Note("the briefing opened");
        // The workshop has no briefing movie: its picture is empty.
        E2eScript_ClickCentre(frontendNode(kBriefingMoviePicture));
        E2eScript_Next(AwaitBriefingClicked);
        return;
    case AwaitBriefingClicked:
        if (E2eScript_StepFrames() < 3) return;
        if (!E2eScript_OnFrontendPage(10, 12)) E2eScript_Fail("a click on the briefing's picture left the briefing");
        E2eScript_Note("a click on the briefing's empty picture left it open");
        // When the units' sight has lit the ground around them.
        GameViewHold_After(kLitStep);
        GameRoad_PressReady();
        E2eScript_Next(AwaitGame);
        return;
    case AwaitGame:
        if (!E2eScript_InGamePageOnTop()) return;
        parkPointer();
        E2eScript_Note("the ready button started the game on the in-game page");
        E2eScript_Next(CheckGame);
        return;
    case CheckGame: {
        if (!heldAndDrawn()) return;
        startUnits = armies(kUnitDesign);
        if (startUnits.size() != 5) E2eScript_Fail("the workshop starts with %zu units, not 5", startUnits.size());
        checkWhole("game", "GAME");
        expectPointerDrawn("over the game view");
        drawnFrame = E2eScript_CaptureScreen();
        unitRects.clear();
        for (Army* unit : startUnits) unitRects.push_back(GameView_BoundsOf(unit));
        const std::vector<Army*> hq = armies(kWorkshopHeadquartersDesign);
        if (hq.size() != 1) E2eScript_Fail("the workshop has %zu headquarters", hq.size());
        headquarters = GameView_BoundsOf(hq[0]);
        const std::vector<Army*> pads = armies(kWorkshopPadDesign);
        if (pads.size() != 1) E2eScript_Fail("the workshop has %zu pads", pads.size());
        padRect = GameView_BoundsOf(pads[0]);
        if (padRect.left >= padRect.right || padRect.left < 0) E2eScript_Fail("the pad is not in view");
        const std::vector<Army*> factories = armies(kFactoryDesign);
        if (factories.size() != 1) E2eScript_Fail("the workshop has %zu factories", factories.size());
        factoryRect = GameView_BoundsOf(factories[0]);
        if (factoryRect.left >= factoryRect.right || factoryRect.left < 0) E2eScript_Fail("the factory is not in view");
        const UiNode* view = node(kInGameGameView);
        if (headquarters.left - 10 < view->left || headquarters.left >= headquarters.right ||
            headquarters.bottom + 40 > view->bottom) {
            E2eScript_Fail("the headquarters lies at %d,%d - %d,%d, not inside the view", headquarters.left,
                           headquarters.top, headquarters.right, headquarters.bottom);
        }
        // The rubber band: around the five units' rectangles.
        band = GameView_Around(startUnits, 6);
        if (band.left < 0 || band.top < 0 || band.right >= node(kInGameGameView)->right) {
            E2eScript_Fail("the units lie at %d,%d - %d,%d, not inside the view", band.left, band.top, band.right,
                           band.bottom);
        }
        leaveModelsOut();
        E2eScript_Next(CheckModels);
        return;
    }
    case CheckModels:
        // Two frames later the view is drawn without the models.
        if (E2eScript_StepFrames() < 2) return;
        expectModelsDrawn(E2eScript_CaptureScreen(), "the units' models are drawn inside their frames in their army's colour");
        E2eScript_PressBand(band.top, band.left, &bandStep);
        E2eScript_Next(DragBand);
        return;
    case DragBand: {
        // The band is dragged in eight moves, one a frame.
        if (!E2eScript_DragBandStep(band.top, band.left, band.bottom, band.right, &bandStep)) return;
        E2eScript_Next(AwaitSelection);
        return;
    }
    case AwaitSelection: {
        const std::vector<Army*> now = GameView_Selected();
        if (now.size() < startUnits.size()) return;
        for (Army* a : now) {
            if (a->asset != kUnitDesign || a->faction != kLocal) E2eScript_Fail("the band selected more than the units");
        }
        parkPointer();
        E2eScript_Note("the rubber band selected the five units");
        // The minimap's dots, left out with the models two frames before the
        // band, come back (in the selection's colour) at its next compose.
        selectedPageTick = InGameTick.pageTicks;
        E2eScript_Next(CheckSelected);
        return;
    }
    case CheckSelected: {
        if (E2eScript_StepFrames() < 3 || !minimapComposedSince(selectedPageTick)) return;
        checkWhole("selected units", "SELECTED");
        // A click on the ground below the units moves them there.
        startX = GameView_RootOf(startUnits[0])->matrix.m[9];
        startY = GameView_RootOf(startUnits[0])->matrix.m[10];
        const int32_t y = std::min(band.bottom + 60, node(kInGameGameView)->bottom - 40);
        const int32_t x = (band.left + band.right) / 2;
        GameViewHold_Release();
        E2eScript_Click(y, x);
        E2eScript_Next(AwaitMoved);
        return;
    }
    case AwaitMoved: {
        const int64_t dx = GameView_RootOf(startUnits[0])->matrix.m[9] - startX, dy = GameView_RootOf(startUnits[0])->matrix.m[10] - startY;
        if (dx * dx + dy * dy < int64_t{2000} * 2000) return;
        E2eScript_Note("a click on the ground moved the selected units");
        // The construction list: the factory makes the unit.
        if (ConstructionMenuCount == 0) E2eScript_Fail("the construction list is empty");
        UiNode* build = reinterpret_cast<UiNode*>(page() + ConstructionMenuLayouts[ConstructionMenuColumns][0]);
        if (!shown(build) || !shown(node(kConstructionPanel))) E2eScript_Fail("the construction button is hidden");
        unitsBefore = static_cast<uint32_t>(armies(kUnitDesign).size());
        E2eScript_ClickCentre(build);
        E2eScript_Next(AwaitUnitMade);
        return;
    }
    case AwaitUnitMade: {
        if (armies(kUnitDesign).size() <= unitsBefore) return;
        E2eScript_Note("the construction list's button made a unit in the factory");
        // The production list: the headquarters makes the depot.
        if (ProductionMenuCount == 0) E2eScript_Fail("the production list is empty");
        UiNode* build = reinterpret_cast<UiNode*>(page() + ProductionMenuLayouts[ProductionMenuColumns][0]);
        if (!shown(build) || !shown(node(kProductionPanel))) E2eScript_Fail("the production button is hidden");
        E2eScript_ClickCentre(build);
        E2eScript_Next(AwaitDepotReady);
        return;
    }
    case AwaitDepotReady: {
        if (ReadyListCount == 0) return;
        UiNode* ready = reinterpret_cast<UiNode*>(page() + ReadyListLayouts[ReadyListColumns][0]);
        if (!shown(ready)) return;
        E2eScript_Note("the headquarters made the depot; the ready list shows it");
        E2eScript_ClickCentre(ready);
        E2eScript_Next(AwaitPlacement);
        return;
    }
    case AwaitPlacement: {
        const WorldContext* world = Session_World();
        const PlayerSelectionBlock* block = SelectionBlock_Of(world->localPlayer);
        if (block->pendingPlacement == 0) return;
        // In front of the headquarters (where the first frame showed it),
        // on free ground within its build radius; the game is held while
        // the ghost is looked at.
        place = {headquarters.bottom + 20, headquarters.left - 10};
        E2eScript_Note("the ready list's button took the depot for placement");
        GameViewHold_After(Tick_Number() + 1);
        E2eScript_MovePointer(place.y, place.x);
        E2eScript_Next(CheckGhost);
        return;
    }
    case CheckGhost:
        if (!GameViewHold_Drawn() || E2eScript_StepFrames() < 3) return;
        ghostFrame = E2eScript_CaptureScreen();
        // The ghost goes with the pointer, away from the place.
        parkPointer();
        E2eScript_Next(CheckGhostMoved);
        return;
    case CheckGhostMoved:
        if (E2eScript_StepFrames() < 3) return;
        withoutGhostFrame = E2eScript_CaptureScreen();
        E2eScript_Click(place.y, place.x);
        GameViewHold_Release();
        E2eScript_Next(AwaitPlaced);
        return;
    case AwaitPlaced: {
        const std::vector<Army*> placed = armies(kWorkshopBuildingDesign);
        if (placed.empty()) return;
        E2eScript_Note("a click on the ground placed the depot");
        depot = placed[0];
        parkPointer();
        E2eScript_Next(AwaitDepotShown);
        return;
    }
    case AwaitDepotShown:
        // Once the depot is drawn solid (its tint's alpha full), the game
        // is held for a frame of it.
        if (GameView_RootOf(depot)->tint >> 24 != 0xFF) return;
        GameViewHold_After(Tick_Number() + 1);
        E2eScript_Next(CheckGhostSeeThrough);
        return;
    case CheckGhostSeeThrough: {
        if (!GameViewHold_Drawn() || E2eScript_StepFrames() < 3) return;
        // Where the depot stands, the ghost was drawn and let the ground
        // show through: it differs from the frame without it over a good
        // part of the depot's rectangle, and equals the solid depot there
        // in few pixels.
        GameView_ExpectGhostSeeThrough(ghostFrame, withoutGhostFrame, GameView_BoundsOf(depot), "depot");
        GameViewHold_Release();
        // A click of the secondary button clears the selection; a click on
        // the headquarters then selects it alone.
        secondaryClick();
        E2eScript_Next(AwaitSelectionCleared);
        return;
    }
    case AwaitSelectionCleared:
        if (!GameView_Selected().empty()) return;
        E2eScript_Click((headquarters.top + headquarters.bottom) / 2, (headquarters.left + headquarters.right) / 2);
        E2eScript_Next(AwaitHeadquartersSelected);
        return;
    case AwaitHeadquartersSelected: {
        const std::vector<Army*> now = GameView_Selected();
        if (now.size() != 1 || now[0]->asset != kWorkshopHeadquartersDesign) return;
        if (UiPageStack_CurrentPage(node(kInGameInfoStack)) != 1) return;
        E2eScript_Note("a click on the headquarters selected it; the selection info describes it");
        E2eScript_TapKey(SDL_SCANCODE_F, SDLK_F);
        E2eScript_Next(AwaitUpgrade);
        return;
    }
    case AwaitUpgrade:
        if (windowPage() != 2) return;
        E2eScript_Note("the upgrade key opened the upgrade page");
        E2eScript_MovePointer(node(kInGameUpgradeWindow)->bottom + 10, 4);
        E2eScript_Next(CheckUpgrade);
        return;
    case CheckUpgrade: {
        if (E2eScript_StepFrames() < 3) return;
        uint32_t rows = 0;
        for (uint32_t r = 0; r < 7; ++r) rows += shown(node(kInGameUpgradeRowFirst + kInGameUpgradeRowBytes * r)) ? 1 : 0;
        if (rows != 3) E2eScript_Fail("the upgrade page offers %u upgrades, not 3", rows);
        checkWindow("upgrade page", "UPGRADE", kInGameUpgradeWindow);
        E2eScript_TapKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        E2eScript_Next(AwaitUpgradeClosed);
        return;
    }
    case AwaitUpgradeClosed:
        if (windowPage() != 0) return;
        E2eScript_Note("Esc closed the upgrade page");
        // The pad, selected alone, has the construction list offer its aircraft.
        secondaryClick();
        E2eScript_Next(AwaitClearedForPad);
        return;
    case AwaitClearedForPad:
        if (!GameView_Selected().empty()) return;
        E2eScript_Click((padRect.top + padRect.bottom) / 2, (padRect.left + padRect.right) / 2);
        E2eScript_Next(AwaitPadSelected);
        return;
    case AwaitPadSelected: {
        const std::vector<Army*> now = GameView_Selected();
        if (now.size() != 1 || now[0]->asset != kWorkshopPadDesign) return;
        if (ConstructionMenuCount != 1 ||
            AssetBytes_Get32(Ptr32_ToPointer<void>(ConstructionMenuItems[0]), 8) != kWorkshopAircraftDesign) {
            E2eScript_Fail("the construction list of the pad offers %u designs, not its aircraft", ConstructionMenuCount);
        }
        E2eScript_Note("a click on the pad selected it; the construction list offers its aircraft");
        E2eScript_ClickCentre(reinterpret_cast<UiNode*>(page() + ConstructionMenuLayouts[ConstructionMenuColumns][0]));
        E2eScript_Next(AwaitAircraftMade);
        return;
    }
    case AwaitAircraftMade: {
        const std::vector<Army*> pad = armies(kWorkshopPadDesign);
        ModelRuntime* runtime = Ptr32_ToPointer<ModelRuntime>(pad.at(0)->runtime);
        if (ModelRuntime_Word(runtime, kPadAssigned) < 1) return;
        E2eScript_Note("the pad made the aircraft");
        // The pad, still selected, has an aircraft at home: a click on the
        // ground sends it there (to the open ground left of the start).
        const UiNode* view = node(kInGameGameView);
        E2eScript_Click(view->top + (view->bottom - view->top) * 9 / 20, view->left + 60);
        E2eScript_Next(AwaitLaunch);
        return;
    }
    case AwaitLaunch: {
        const std::vector<Army*> craft = armies(kWorkshopAircraftDesign);
        if (craft.empty()) return;
        E2eScript_Note("a click on the ground launched the pad's aircraft");
        // Held a few steps on, the aircraft rises on the pad's lift.
        GameViewHold_After(Tick_Number() + 4);
        parkPointer();
        E2eScript_Next(CheckAircraft);
        return;
    }
    case CheckAircraft: {
        if (!heldAndDrawn()) return;
        const std::vector<Army*> craft = armies(kWorkshopAircraftDesign);
        if (craft.size() != 1) E2eScript_Fail("%zu aircraft in the air, not 1", craft.size());
        drawnFrame = E2eScript_CaptureScreen();
        unitRects = {GameView_BoundsOf(craft[0])};
        const Rect& r = unitRects[0];
        const UiNode* view = node(kInGameGameView);
        if (r.left < view->left || r.top < view->top || r.right > view->right || r.bottom > view->bottom) {
            E2eScript_Fail("the aircraft lies at %d,%d - %d,%d, not inside the view", r.left, r.top, r.right, r.bottom);
        }
        leaveModelsOut();
        E2eScript_Next(CheckAircraftModel);
        return;
    }
    case CheckAircraftModel:
        if (E2eScript_StepFrames() < 2) return;
        expectModelsDrawn(E2eScript_CaptureScreen(), "the aircraft's model is drawn over the pad in its army's colour");
        GameViewHold_Release();
        // The factory, as every building, is picked by a click on it.
        secondaryClick();
        E2eScript_Next(AwaitClearedForFactory);
        return;
    case AwaitClearedForFactory:
        if (!GameView_Selected().empty()) return;
        E2eScript_Click((factoryRect.top + factoryRect.bottom) / 2, (factoryRect.left + factoryRect.right) / 2);
        E2eScript_Next(AwaitFactorySelected);
        return;
    case AwaitFactorySelected: {
        const std::vector<Army*> now = GameView_Selected();
        if (now.size() != 1 || now[0]->asset != kFactoryDesign) return;
        if (UiPageStack_CurrentPage(node(kInGameInfoStack)) != 1) return;
        E2eScript_Note("a click on the factory selected it; the selection info describes it");
        // The pointer held over the side panel's options button.
        const UiNode* options = node(kInGameOptionsButton);
        E2eScript_MovePointer((options->top + options->bottom) / 2, (options->left + options->right) / 2);
        E2eScript_Next(AwaitOptionsTip);
        return;
    }
    case AwaitOptionsTip: {
        // Its tooltip: the bubble's text drawn beside the panel, inside the screen.
        const UiNode* options = node(kInGameOptionsButton);
        // The button's tooltip text in the language of the texts, as a drawn
        // run reads (characters above 0x7F as '?').
        std::string expected;
        for (const char16_t* c = TextResource_Get(kCaptionTipOptions); c != nullptr && *c != 0; ++c) {
            expected += *c < 0x80 ? static_cast<char>(*c) : '?';
        }
        const auto tip = std::find_if(lastRuns.begin(), lastRuns.end(),
                                      [&](const DrawnRun& run) { return !expected.empty() && run.text == expected; });
        if (tip == lastRuns.end()) {
            if (E2eScript_StepFrames() > 120) E2eScript_Fail("the options button shows no tooltip");
            return;
        }
        // Beside the side panel, level with the button: over none of the
        // panel's status lines or money bars.
        const UiNode* panel = node(kInGameSidePanel);
        if (tip->right > panel->left || tip->top >= options->bottom || tip->bottom <= options->top || tip->top < 0 ||
            tip->left < 0) {
            E2eScript_Fail("the options button's tooltip (%d,%d to %d,%d) is not beside the side panel level with it",
                           tip->left, tip->top, tip->right, tip->bottom);
        }
        E2eScript_Note("the side panel's options button shows its tooltip beside the panel");
        // QORVANE_PLAY_TIP_SHOT: the frame with the tooltip written there, for a look.
        if (const char* shot = std::getenv("QORVANE_PLAY_TIP_SHOT"); shot != nullptr && shot[0] != 0) {
            E2eScript_CheckFrameAreaWithin("the tooltip", "QORVANE_PLAY_TIP_SHOT_UNUSED", "QORVANE_PLAY_TIP_SHOT", 0, 0,
                                           ScreenSurface.height, ScreenSurface.width, 0, 0);
        }
        E2eScript_ClickBox(options);
        E2eScript_Next(AwaitOptions);
        return;
    }
    case AwaitOptions:
        if (windowPage() != 3) return;
        E2eScript_Note("the options button opened the options window");
        E2eScript_MovePointer(node(kOptionsWindow)->bottom + 10, 4);
        E2eScript_Next(CheckOptions);
        return;
    case CheckOptions:
        if (E2eScript_StepFrames() < 3) return;
        checkWindow("options window", "OPTIONS", kOptionsWindow);
        E2eScript_ClickCentre(node(kOptionsSave));
        E2eScript_Next(AwaitSavePage);
        return;
    case AwaitSavePage:
        if (windowPage() != 5) return;
        if (shown(node(kSavePageOverButton))) E2eScript_Fail("save over is enabled on the new-save row");
        E2eScript_Note("its save button opened the save page");
        E2eScript_ClickCentre(node(kSavePageNameField));
        typed = 0;
        E2eScript_Next(TypeName);
        return;
    case TypeName:
        if (E2eScript_StepFrames() < 2) return;
        if (typed < sizeof kSaveName / sizeof kSaveName[0]) {
            E2eScript_TypeCharacter(kSaveName[typed++]);
            return;
        }
        E2eScript_MovePointer(node(kSavePage)->bottom + 10, 4);
        E2eScript_Next(CheckSave);
        return;
    case CheckSave: {
        // The name field's caret blinks: the frame is compared when the
        // caret has shown for two frames (the last one drawn shows it).
        caretFrames = (node(kSavePageNameField)->kindFlags & kUiEditCaretShown) != 0 ? caretFrames + 1 : 0;
        if (E2eScript_StepFrames() < 3 || caretFrames < 2) return;
        const char16_t* text = UiEditField_Text(reinterpret_cast<UiEditField*>(node(kSavePageNameField)));
        if (std::u16string(text) != u"e2esave") E2eScript_Fail("the name field holds another text");
        if (!shown(node(kSavePageSaveButton))) E2eScript_Fail("the save button is disabled with a valid name");
        checkSaveListInside();
        checkWindow("save page", "SAVE", kSavePage);
        E2eScript_ClickCentre(node(kSavePageSaveButton));
        E2eScript_Next(AwaitSaved);
        return;
    }
    case AwaitSaved:
        if (windowPage() != 0 || !std::filesystem::exists(kSaveFile)) return;
        E2eScript_Note("Save wrote save\\e2esave.sve and closed the window");
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptionsAsk);
        return;
    case AwaitOptionsAsk:
        if (windowPage() != 3) return;
        E2eScript_ClickCentre(node(kOptionsSave));
        E2eScript_Next(AwaitSavePageAsk);
        return;
    case AwaitSavePageAsk: {
        // The page opens on the new-save row with the last name typed: a
        // second Save under that name asks before it replaces the save.
        if (windowPage() != 5 || E2eScript_StepFrames() < 2) return;
        const char16_t* text = UiEditField_Text(reinterpret_cast<UiEditField*>(node(kSavePageNameField)));
        if (std::u16string(text) != u"e2esave") E2eScript_Fail("the name field does not keep the last name");
        if (UiListBox_SelectedRow(node(kSavePageList), nullptr) + 1 != saveRows()) {
            E2eScript_Fail("the save page does not open on the new-save row");
        }
        savedAt = std::filesystem::last_write_time(kSaveFile);
        savedBytes = readFile(kSaveFile);
        E2eScript_ClickCentre(node(kSavePageSaveButton));
        E2eScript_Next(AwaitQuestion);
        return;
    }
    case AwaitQuestion: {
        uint8_t* box = static_cast<uint8_t*>(MessageBox_Block());
        if (box == nullptr || UiTopPage != UiNode_Link(reinterpret_cast<UiNode*>(box)) || E2eScript_StepFrames() < 3) {
            if (E2eScript_StepFrames() > 60) E2eScript_Fail("a second Save under the same name asked nothing");
            return;
        }
        if (std::filesystem::last_write_time(kSaveFile) != savedAt) E2eScript_Fail("the save was replaced unasked");
        E2eScript_Note("a second Save under the name of a save asked before replacing it");
        const UiNode* window = reinterpret_cast<UiNode*>(box);
        checkArea("the question", "ASK", window->top, window->left, window->bottom - window->top,
                  window->right - window->left);
        E2eScript_ClickCentre(reinterpret_cast<UiNode*>(box + kMessageBoxSecondButton));
        E2eScript_Next(AwaitCancelled);
        return;
    }
    case AwaitCancelled: {
        uint8_t* box = static_cast<uint8_t*>(MessageBox_Block());
        if (UiTopPage == UiNode_Link(reinterpret_cast<UiNode*>(box)) || E2eScript_StepFrames() < 3) return;
        if (windowPage() != 5) E2eScript_Fail("cancel closed the save page");
        if (std::filesystem::last_write_time(kSaveFile) != savedAt || readFile(kSaveFile) != savedBytes) {
            E2eScript_Fail("cancel let the save be replaced");
        }
        E2eScript_Note("cancel kept the save's bytes and time and the page open");
        E2eScript_ClickCentre(node(kSavePageSaveButton));
        E2eScript_Next(AwaitQuestionAgain);
        return;
    }
    case AwaitQuestionAgain: {
        uint8_t* box = static_cast<uint8_t*>(MessageBox_Block());
        if (UiTopPage != UiNode_Link(reinterpret_cast<UiNode*>(box)) || E2eScript_StepFrames() < 2) return;
        E2eScript_ClickCentre(reinterpret_cast<UiNode*>(box + 180));
        E2eScript_Next(AwaitReplaced);
        return;
    }
    case AwaitReplaced:
        if (windowPage() != 0 || std::filesystem::last_write_time(kSaveFile) == savedAt) return;
        E2eScript_Note("replace wrote the save and closed the window");
        savedAt = std::filesystem::last_write_time(kSaveFile);
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptionsOver);
        return;
    case AwaitOptionsOver:
        if (windowPage() != 3) return;
        E2eScript_ClickCentre(node(kOptionsSave));
        E2eScript_Next(AwaitSavePageOver);
        return;
    case AwaitSavePageOver:
        // The saves newest first: e2esave, island, campaign, then the new-save row.
        if (windowPage() != 5 || E2eScript_StepFrames() < 2) return;
        if (saveRows() != 4) E2eScript_Fail("the save page lists %u rows, not 4", saveRows());
        clickSaveRow(0);
        E2eScript_Next(AwaitRowOver);
        return;
    case AwaitRowOver:
        if (UiPageStack_CurrentPage(node(kSavePageNameStack)) != 0 || !shown(node(kSavePageSaveButton))) return;
        if (!shown(node(kSavePageDeleteButton))) E2eScript_Fail("delete is disabled on a save's row");
        E2eScript_ClickCentre(node(kSavePageSaveButton));
        E2eScript_Next(AwaitSavedOver);
        return;
    case AwaitSavedOver:
        if (windowPage() != 0 || std::filesystem::last_write_time(kSaveFile) == savedAt) return;
        E2eScript_Note("Save on the save's row saved over it");
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptionsDelete);
        return;
    case AwaitOptionsDelete:
        if (windowPage() != 3) return;
        E2eScript_ClickCentre(node(kOptionsSave));
        E2eScript_Next(AwaitSavePageDelete);
        return;
    case AwaitSavePageDelete:
        if (windowPage() != 5 || E2eScript_StepFrames() < 2) return;
        clickSaveRow(2);
        E2eScript_Next(AwaitRowDelete);
        return;
    case AwaitRowDelete:
        if (!shown(node(kSavePageDeleteButton))) return;
        E2eScript_ClickCentre(node(kSavePageDeleteButton));
        E2eScript_Next(AwaitDeleted);
        return;
    case AwaitDeleted:
        if (std::filesystem::exists(kDeletedFile) || saveRows() != 3) return;
        if (windowPage() != 5) E2eScript_Fail("the save page closed after the delete");
        E2eScript_Note("Delete on the third row deleted save\\campaign.sve and listed the saves again");
        E2eScript_ClickCentre(node(kSavePageBackButton));
        E2eScript_Next(AwaitBackToOptions);
        return;
    case AwaitBackToOptions:
        if (windowPage() != 3) return;
        E2eScript_Note("the save page's back button led back to the options window");
        E2eScript_ClickCentre(node(kOptionsSave));
        E2eScript_Next(AwaitSavePageKeyed);
        return;
    case AwaitSavePageKeyed:
        // A name typed and Enter in the field: the field's, it saves.
        if (windowPage() != 5 || E2eScript_StepFrames() < 2) return;
        E2eScript_ClickCentre(node(kSavePageNameField));
        typed = 0;
        E2eScript_Next(TypeKeyedName);
        return;
    case TypeKeyedName: {
        if (E2eScript_StepFrames() < 2) return;
        // The field keeps the last name typed: End and a Backspace for each
        // of its seven characters empty it, a key a frame.
        UiEditField* field = reinterpret_cast<UiEditField*>(node(kSavePageNameField));
        if (typed == 0) {
            E2eScript_TapKey(SDL_SCANCODE_END, SDLK_END);
        } else if (typed <= 7) {
            E2eScript_TapKey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
        } else if (typed == 8) {
            if (UiEditField_Text(field)[0] != 0) {
                E2eScript_Fail("End and Backspace left %zu units in the name field",
                               std::u16string(UiEditField_Text(field)).size());
            }
        } else if (typed <= 13) {
            E2eScript_TypeCharacter("keyed"[typed - 9]);
        } else {
            E2eScript_TapKey(SDL_SCANCODE_RETURN, SDLK_RETURN);
            E2eScript_Next(AwaitKeyedSaved);
            return;
        }
        ++typed;
        E2eScript_Next(TypeKeyedName);
        return;
    }
    case AwaitKeyedSaved:
        if (windowPage() != 0 || !std::filesystem::exists(kKeyedFile)) return;
        if (UiPageStack_CurrentPage(node(kInGameChatLineStack)) != 0) E2eScript_Fail("Enter opened the chat line");
        E2eScript_Note("Enter in the name field saved save\\keyed.sve and opened no chat line");
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptionsAgain);
        return;
    case AwaitOptionsAgain:
        if (windowPage() != 3) return;
        unitsBefore = Settings_GetU32(0, kSettingsMapMouseOptions);
        E2eScript_ClickBox(node(kAutoZoomBox));
        E2eScript_Next(AwaitSetting);
        return;
    case AwaitSetting:
        if (Settings_GetU32(0, kSettingsMapMouseOptions) == unitsBefore) return;
        if ((Settings_GetU32(0, kSettingsMapMouseOptions) ^ unitsBefore) != 0x1) E2eScript_Fail("another setting changed");
        E2eScript_Note("a click on the automatic zoom box changed its setting");
        // The scroll step's slider dragged by its thumb band, a step a frame:
        // the press at its left end, a move to three quarters of its track,
        // the release.
        E2eScript_MovePointer(node(kScrollStepSlider)->top + 2, node(kScrollStepSlider)->left + 4);
        E2eScript_Next(DragScrollPress);
        return;
    case DragScrollPress:
        E2eScript_PressButton(node(kScrollStepSlider)->top + 2, node(kScrollStepSlider)->left + 4, true);
        E2eScript_Next(DragScrollMove);
        return;
    case DragScrollMove: {
        const UiNode* slider = node(kScrollStepSlider);
        E2eScript_MovePointer(slider->top + 2, slider->left + (slider->right - slider->left) * 3 / 4);
        E2eScript_Next(DragScrollRelease);
        return;
    }
    case DragScrollRelease: {
        const UiNode* slider = node(kScrollStepSlider);
        E2eScript_PressButton(slider->top + 2, slider->left + (slider->right - slider->left) * 3 / 4, false);
        E2eScript_Next(AwaitScrollStep);
        return;
    }
    case AwaitScrollStep: {
        const UiSlider* slider = reinterpret_cast<const UiSlider*>(node(kScrollStepSlider));
        if ((slider->node.kindFlags & kUiSliderDragging) != 0 || Settings_GetU32(32, kSettingsScrollStep) == 32) return;
        draggedScrollStep = slider->value;
        // The step of the slider's own scale, as the frontend's slider has it.
        if (slider->minimum != 8 || slider->maximum != 128 || draggedScrollStep <= 64 || draggedScrollStep > 128) {
            E2eScript_Fail("the scroll step's slider (%d..%d) was dragged to %d", slider->minimum, slider->maximum,
                           draggedScrollStep);
        }
        if (Settings_GetU32(32, kSettingsScrollStep) != static_cast<uint32_t>(draggedScrollStep)) {
            E2eScript_Fail("the scroll step is %u, its slider shows %d", Settings_GetU32(32, kSettingsScrollStep),
                           draggedScrollStep);
        }
        E2eScript_Note("a drag on the scroll step's slider changed its setting");
        E2eScript_ClickCentre(node(kOptionsClose));
        E2eScript_Next(AwaitClosedByButton);
        return;
    }
    case AwaitClosedByButton:
        if (windowPage() != 0) return;
        E2eScript_Note("the close button closed the options window");
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptionsThird);
        return;
    case AwaitOptionsThird:
        if (windowPage() != 3) return;
        E2eScript_ClickCentre(node(kOptionsGraphicsButton));
        E2eScript_Next(AwaitGraphicsPage);
        return;
    case AwaitGraphicsPage:
        if (windowPage() != 6) return;
        E2eScript_TapKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        E2eScript_Next(AwaitBackByEsc);
        return;
    case AwaitBackByEsc:
        if (windowPage() == 6) return;
        if (windowPage() != 3) E2eScript_Fail("Esc on the graphics page led to window page %u, not the options", windowPage());
        E2eScript_Note("Esc on the graphics page went back to the options window");
        E2eScript_ClickCentre(node(kOptionsSave));
        E2eScript_Next(AwaitSaveForEsc);
        return;
    case AwaitSaveForEsc:
        if (windowPage() != 5 || E2eScript_StepFrames() < 2) return;
        E2eScript_TapKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        E2eScript_Next(AwaitSaveBackByEsc);
        return;
    case AwaitSaveBackByEsc:
        if (windowPage() == 5) return;
        if (windowPage() != 3) E2eScript_Fail("Esc on the save page led to window page %u, not the options", windowPage());
        if ((GameFlagWord & 0x1) == 0) E2eScript_Fail("the game runs under the options window");
        E2eScript_Note("Esc on the save page went back to the options window");
        E2eScript_TapKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        E2eScript_Next(AwaitClosedByEsc);
        return;
    case AwaitClosedByEsc:
        if (windowPage() != 0) return;
        if ((node(kInGameGameView)->state & kUiDisabled) != 0) E2eScript_Fail("the view stayed disabled");
        E2eScript_Note("Esc closed the options window");
        // The chat line over a held game: Enter opens it, the typed text
        // shows in it, a second Enter closes it.
        GameViewHold_After(Tick_Number());
        E2eScript_Next(AwaitHeldForChat);
        return;
    case AwaitHeldForChat:
        if (!heldAndDrawn()) return;
        E2eScript_TapKey(SDL_SCANCODE_RETURN, SDLK_RETURN);
        E2eScript_Next(AwaitChatLine);
        return;
    case AwaitChatLine:
        if (UiPageStack_CurrentPage(node(kInGameChatLineStack)) != 1) return;
        if (UiFocusNode != UiNode_Link(node(kInGameChatInput))) E2eScript_Fail("the chat line has no focus");
        E2eScript_Note("Enter opened the chat line");
        typed = 0;
        E2eScript_Next(TypeChat);
        return;
    case TypeChat:
        if (E2eScript_StepFrames() < 2) return;
        if (typed < std::size(kChatTyping)) {
            const ChatKey& k = kChatTyping[typed++];
            E2eScript_TypeKeyText(k.scancode, k.key, k.shift, k.text);
            return;
        }
        caretFrames = 0;
        E2eScript_Next(CheckChat);
        return;
    case CheckChat: {
        caretFrames = (node(kInGameChatInput)->kindFlags & kUiEditCaretShown) != 0 ? caretFrames + 1 : 0;
        if (E2eScript_StepFrames() < 3 || caretFrames < 2) return;
        const char16_t* text = UiEditField_Text(reinterpret_cast<UiEditField*>(node(kInGameChatInput)));
        if (std::u16string(text) != u"Gr\u00fc\u00dfe") E2eScript_Fail("the chat line holds another text");
        if (UiPageStack_CurrentPage(node(kInGameChatLineStack)) != 1) E2eScript_Fail("typing closed the chat line");
        checkArea("chat line", "CHAT", node(kInGameChatInput)->top, 0, node(kInGameChatInput)->bottom - node(kInGameChatInput)->top,
                  static_cast<int32_t>(ScreenSurface.width));
        E2eScript_TapKey(SDL_SCANCODE_RETURN, SDLK_RETURN);
        E2eScript_Next(AwaitChatClosed);
        return;
    }
    case AwaitChatClosed:
        if (UiPageStack_CurrentPage(node(kInGameChatLineStack)) != 0) return;
        E2eScript_Note("the chat line showed the typed text and the second Enter closed it");
        GameViewHold_Release();
        // The objectives window from its button on the side panel.
        E2eScript_ClickBox(node(kInGameObjectivesButton));
        E2eScript_Next(AwaitObjectives);
        return;
    case AwaitObjectives:
        if (windowPage() != 8) return;
        E2eScript_Note("the objectives button opened the objectives window");
        if (UiButton_IsChecked(node(InGame_ObjectivesTab(0))) == 0) {
            E2eScript_Fail("the shown page's tab is not marked");
        }
        // The Keys tab: the key bindings overlay inside the screen and the
        // view, below the tab row.
        E2eScript_ClickBox(node(InGame_ObjectivesTab(1)));
        E2eScript_Next(AwaitKeysOverlay);
        return;
    case AwaitKeysOverlay: {
        const UiNode* overlay = KeyBindingsOverlay_Node();
        if (overlay == nullptr) return;
        const UiNode* view = node(kInGameGameViewStack);
        if (overlay->left < std::max(0, view->left) || overlay->right > std::min<int32_t>(view->right, ScreenSurface.width) ||
            overlay->top < 0 || overlay->bottom > static_cast<int32_t>(ScreenSurface.height)) {
            E2eScript_Fail("the key bindings overlay (%d,%d to %d,%d) is not inside the view (%d to %d) and the screen",
                           overlay->left, overlay->top, overlay->right, overlay->bottom, view->left, view->right);
        }
        for (uint32_t k = 0; k < 3; ++k) {
            if (overlay->top < node(InGame_ObjectivesTab(k))->bottom) E2eScript_Fail("the overlay covers tab %u", k);
        }
        E2eScript_Note("the Keys tab opened the key bindings overlay inside the view, below the tabs");
        E2eScript_ClickBox(node(InGame_ObjectivesTab(0)));
        E2eScript_Next(AwaitOverlayClosed);
        return;
    }
    case AwaitOverlayClosed:
        if (KeyBindingsOverlay_IsOpen()) return;
        if (UiButton_IsChecked(node(InGame_ObjectivesTab(0))) == 0) E2eScript_Fail("the objectives tab is not marked");
        E2eScript_Note("the objectives tab took the click and closed the overlay");
        E2eScript_MovePointer(node(kObjectivesWindow)->bottom + 10, 4);
        E2eScript_Next(CheckObjectives);
        return;
    case CheckObjectives:
        if (E2eScript_StepFrames() < 3) return;
        checkWindow("objectives window", "OBJECTIVES", kObjectivesWindow);
        E2eScript_ClickCentre(node(kObjectivesCloseButton));
        E2eScript_Next(AwaitObjectivesClosed);
        return;
    case AwaitObjectivesClosed:
        if (windowPage() != 0) return;
        E2eScript_Note("its close button closed the objectives window");
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptionsForQuit);
        return;
    case AwaitOptionsForQuit:
        GameRoad_QuitFromOptions(AwaitQuitWindow);
        return;
    case AwaitQuitWindow:
        if (!GameRoad_QuitWindowShown()) return;
        E2eScript_Note("the options window's quit button opened the quit window");
        E2eScript_MovePointer(node(kQuitWindow)->bottom + 10, 4);
        E2eScript_Next(CheckQuit);
        return;
    case CheckQuit:
        if (E2eScript_StepFrames() < 3) return;
        checkWindow("quit window", "QUIT", kQuitWindow);
        // A local game has no network game to leave: that button is
        // disabled, and a click on it leaves nothing (the game ending
        // without its results would show no results page below).
        if (shown(node(kQuitLeaveNetworkButton))) E2eScript_Fail("the local game's quit window offers to leave a network game");
        E2eScript_ClickCentre(node(kQuitLeaveNetworkButton));
        E2eScript_Next(CheckLeaveNetworkRefused);
        return;
    case CheckLeaveNetworkRefused:
        if (E2eScript_StepFrames() < 3) return;
        if (windowPage() != 4 || (GameFlagWord & kGameFlagLeft) != 0) E2eScript_Fail("the disabled leave button acted");
        E2eScript_Note("the quit window's leave-network button is disabled in a local game");
        // Leaving with the units removed: the faction is out, the level lost.
        GameRoad_PressGiveUp();
        E2eScript_Next(AwaitResults);
        return;
    case AwaitResults:
        if (!GameRoad_ResultsShown()) return;
        E2eScript_Note("the quit window's leave button gave the game up; the results page shows");
        E2eScript_MovePointer(200, 320);
        E2eScript_Next(CheckResults);
        return;
    case CheckResults:
        if (E2eScript_StepFrames() < 3) return;
        // Below the table, whose figures (points, explored ground) follow the
        // steps the game ran: the pointer and the continue button.
        expectPointerDrawn("on the results page");
        checkArea("results page", "RESULTS", kResultsCheckedTop, 0,
                  static_cast<int32_t>(ScreenSurface.height) - kResultsCheckedTop,
                  static_cast<int32_t>(ScreenSurface.width));
        GameRoad_PressResultsContinue();
        E2eScript_Next(AwaitBriefingAgain);
        return;
    case AwaitBriefingAgain:
        if (!GameRoad_BriefingAgainSettled()) return;
        E2eScript_Note("continue led back to the briefing of the prepared level");
        if (settingsFile().find("scroll_step = " + std::to_string(draggedScrollStep) + "\r\n") == std::string::npos) {
            E2eScript_Fail("qorvane.ini does not hold the scroll step %d", draggedScrollStep);
        }
        E2eScript_Note("qorvane.ini holds the dragged scroll step");
        GameRoad_PressDiscard();
        E2eScript_Next(AwaitMenu);
        return;
    case AwaitMenu:
        if (!GameRoad_MenuSettled()) return;
        E2eScript_Note("discard led to the main menu");
        // The main menu's models are picked by their bounding boxes, which
        // the sample's menu models do not have: the play model is placed on
        // a square of the screen for the click.
        ModelHitTestHook = E2eScript_HitPlayModel;
        E2eScript_ClickPlayModel();
        steady = 0;
        E2eScript_Next(AwaitScenario);
        return;
    case AwaitScenario:
        if (!E2eScript_Settled(12, 10, &steady)) return;
        ModelHitTestHook = gameModelHitTest;
        E2eScript_ClickBox(frontendNode(kScenarioSavesTab));
        E2eScript_Next(AwaitSavesTab);
        return;
    case AwaitSavesTab: {
        if (UiButton_IsChecked(frontendNode(kScenarioSavesTab)) == 0) return;
        // The newest save is listed first.
        UiListBox* saves = UiListBox_Of(frontendNode(kScenarioSaveList));
        if (saves->rowCount != 3) {
            E2eScript_Fail("the saves tab lists %u saves, not keyed, e2esave and island", saves->rowCount);
        }
        const int32_t row = 0;
        const int32_t y = saves->node.top + saves->rowHeight * row + saves->rowHeight / 2, x = saves->node.left + 12;
        E2eScript_Click(y, x);
        E2eScript_Next(ClickStart);
        return;
    }
    case ClickStart:
        if (E2eScript_StepFrames() < 2) return;
        E2eScript_ClickCentre(frontendNode(kScenarioStart));
        E2eScript_Next(AwaitLoadedGame);
        return;
    case AwaitLoadedGame:
        if (!E2eScript_InGamePageOnTop()) return;
        if (armies(kWorkshopBuildingDesign).empty()) E2eScript_Fail("the loaded game has no depot");
        if (armies(kUnitDesign).size() < 6) E2eScript_Fail("the loaded game has %zu units", armies(kUnitDesign).size());
        E2eScript_Note("Start loaded the save with the placed depot and the made unit");
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitLoadedOptions);
        return;
    case AwaitLoadedOptions:
        GameRoad_QuitFromOptions(AwaitLoadedQuit);
        return;
    case AwaitLoadedQuit:
        if (!GameRoad_QuitWindowShown()) return;
        E2eScript_ClickCentre(node(kQuitEndGameButton));
        steady = 0;
        E2eScript_Next(AwaitScenarioLast);
        return;
    case AwaitScenarioLast:
        if (!E2eScript_Settled(12, 10, &steady)) return;
        E2eScript_Note("the quit window's end button left the loaded game for the scenario selection");
        E2eScript_ClickCentre(frontendNode(kScenarioBack));
        E2eScript_Next(AwaitMenuAgain);
        return;
    case AwaitMenuAgain:
        if (!GameRoad_MenuSettled()) return;
        E2eScript_Note("the back button led to the main menu");
        // The frontend's options show the step dragged in the game.
        ModelHitTestHook = hitOptionsModel;
        E2eScript_Click((kOptionsModelTop + kOptionsModelBottom) / 2, (kOptionsModelLeft + kOptionsModelRight) / 2);
        steady = 0;
        E2eScript_Next(AwaitFrontendOptions);
        return;
    case AwaitFrontendOptions: {
        if (!E2eScript_Settled(kOptionsRecord, 5, &steady)) return;
        ModelHitTestHook = gameModelHitTest;
        const auto* slider = reinterpret_cast<const UiSlider*>(OptionsNode(FrontendRoot, kOptionsScrollSlider));
        if (slider->value != draggedScrollStep || slider->minimum != 8 || slider->maximum != 128) {
            E2eScript_Fail("the options page's scroll step slider (%d..%d) shows %d, not %d", slider->minimum,
                           slider->maximum, slider->value, draggedScrollStep);
        }
        E2eScript_Note("the options page's slider shows the scroll step dragged in the game");
        E2eScript_PushQuit();
        E2eScript_Next(AwaitEnd);
        return;
    }
    case AwaitEnd:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("play script", runStep, describe);

}  // namespace
