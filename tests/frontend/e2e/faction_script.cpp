// Linked into a copy of the program for the faction setup's end-to-end test:
// a script stepped at each presented frame (tests/frontend/e2e/
// script_support.h) on the sample game directory, started with
// -KARTE=canyon so that the scenario selection starts the canyon (two
// factions for players, two for the computer) on its first visit and
// request 7 opens the faction setup.
//
// The script: the page opened equals the first expected image; a click on
// the choose option of row 1 checks it and moves the player to faction 2;
// the active button of row 3 switches computer faction 4 off (text 8601,
// presence byte 0) and on again (8602, 1); the colour button of row 1 shows
// the next colour name and moves the level's colour field. After each of
// these steps the pointer is parked away from the controls and, two frames
// later, the page equals that step's expected image (the last one, after
// the colour button, is the changed page's). Continue sends the field-grid command,
// whose ROM action flies to the briefing's view with request 8, and the
// briefing's page opens, where its start (the ready button) starts the level; the game
// runs on the in-game page with factions 1, 2 and 4 in play and faction 2's
// colour moved; after 160 ticks the script raises SIGTERM, which ends the
// program with 0.
//
// With QORVANE_FACTION_BACK set: Back on the faction setup leads through
// ROM action 0 to the main menu; Alt+Q.
//
// With QORVANE_FACTION_LEAVE set, the running game instead: Esc opens the
// options window (page 3 of the window stack) and pauses the game; its
// close button's action closes it and the game runs again; F2 opens the
// save page, where the name field gets a name and the save button's action
// writes the save and closes the window; Alt+Q leaves the game, and as after
// every game without a campaign the level is prepared again and its
// briefing opens with discard in place of start; its ready button starts
// the next game and SIGTERM ends the program with 0.
//
// With QORVANE_FACTION_EDITOR set, the running game instead: the editor's
// mode command enters the terrain editor (the game pauses); P and S choose
// the materials tool's marking, and with the pointer parked the side panel
// under the minimap (the editor's tool bar, option row, material picture and
// buttons) equals the EDITOR image; a pointer drag over the game view marks a
// rectangle of cells; P and Right choose painting with the next material,
// and a pointer drag inside it paints the marked cells (each a move, a
// press, two moves and a release through SDL's queue, two frames apart, so
// that the view finds the ground under each pointer position first); F2 writes the level and its field
// grid into the game directory; Alt+E leaves the mode; SIGTERM.
//
// With QORVANE_FACTION_PLAY set, the running game instead: a click on one
// of faction 2's units (found with the view's own pointer test at a point
// of the view) selects it; a click on the ground beside it sends it there,
// and it drives there and arrives; G makes the game faster (the speed
// command), P pauses it (no step runs for 30 frames) and P again lets it run
// on; SIGTERM.
//
// Environment (set by the test):
//   QORVANE_FACTION_EXPECTED_<frame>  the expected image of each frame checked: OPEN, CHOSEN, OFF, ON,
//                                     CHANGED (after the colour button) and EDITOR
//   QORVANE_FACTION_WRITE_<frame>     write that frame there instead
#include <SDL3/SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "data/asset_common.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/scenario_selection.h"
#include "frontend/briefing.h"
#include "frontend/scene_view.h"
#include "ingame/ingame_commands.h"
#include "world/army.h"
#include "world/model_runtime.h"
#include "ingame/ingame_windows.h"
#include "ingame/save_page.h"
#include "ingame/ingame_page.h"
#include "ingame/terrain_editor.h"
#include "net/commands.h"
#include "terrain/field_grid.h"
#include "world/selection.h"
#include "world/world_object.h"
#include "net/net.h"
#include "platform/input.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_state.h"
#include "core/ptr32.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/button.h"
#include "ui/edit_field.h"
#include "ui/frame.h"
#include "ui/page.h"
#include "ui/window_frame.h"
#include "world/faction.h"

namespace {

enum Step {
    AwaitPage,
    CheckOpen,
    AwaitChosen,
    CheckChosen,
    AwaitSwitchedOff,
    CheckSwitchedOff,
    AwaitSwitchedOn,
    CheckSwitchedOn,
    AwaitColour,
    CheckChanged,
    AwaitBriefing,
    AwaitGame,
    AwaitTicks,
    AwaitEnd,
    // With QORVANE_FACTION_BACK set.
    BackAwaitPage,
    BackAwaitMenu,
    // With QORVANE_FACTION_LEAVE set.
    LeaveAwaitRunning,
    LeaveAwaitOptions,
    LeaveAwaitClosed,
    LeaveAwaitSavePage,
    LeaveAwaitSaved,
    LeaveAwaitBriefing,
    LeaveAwaitNextGame,
    EditorAwaitRunning,
    EditorAwaitMarkTool,
    EditorCheckFrame,
    EditorMarkDrag,
    EditorAwaitMarked,
    EditorAwaitPaintTool,
    EditorPaintDrag,
    EditorAwaitPainted,
    EditorAwaitLeft,
    // With QORVANE_FACTION_PLAY set.
    PlayAwaitRunning,
    PlayAwaitSelected,
    PlayAwaitOrder,
    PlayAwaitArrived,
    PlayAwaitFaster,
    PlayAwaitPaused,
    PlayAwaitRunningAgain,
};

uint32_t steady, startTick, seenTick, marked;
// The unit the play mode selects and moves, where it was clicked, its goal
// and the speed before G.
Army* unit;
int32_t unitY, unitX, goal[2];
int32_t speedBefore;
bool pauseSeen;

uint32_t currentView() { return E2eScript_CurrentView(); }
uint32_t currentPage() { return E2eScript_CurrentPage(); }
UiNode* node(uint32_t offset) { return ScenarioSelection_Node(offset); }
UiNode* cell(FactionSetupColumn column, uint32_t row) { return node(FactionSetupRowNodes[column][row]); }
uint32_t text(UiNode* n) { return reinterpret_cast<UiLabel*>(n)->text; }

void describe(char* out, size_t size) {
    const SceneViewNode* view = InGamePageRoot != nullptr
                                    ? reinterpret_cast<const SceneViewNode*>(InGamePageRoot + kInGameGameView)
                                    : nullptr;
    std::snprintf(out, size,
                  "pointer %d,%d, view %u, page %u, flight %d, top page %u, request %u, faction %u, ground depth %d, "
                  "anchor %d,%d, corner %d,%d",
                  MouseState.x, MouseState.y, currentView(), currentPage(), FrontendAnimationRecord.load(), UiTopPage,
                  FrontendRequest, LobbyPlayers[0].faction, view != nullptr ? view->groundDepth : 0,
                  TerrainEditorState.anchorColumn, TerrainEditorState.anchorRow, TerrainEditorState.cornerColumn,
                  TerrainEditorState.cornerRow);
}

// The page shown and still for a few frames (the flight to its view ended).
bool pageSettled() {
    const bool shown = FrontendRoot != nullptr && UiTopPage == UiNode_Link(FrontendRoot) && currentPage() == 11 &&
                       currentView() == 11 && FrontendAnimationRecord.load() == 0;
    steady = shown ? steady + 1 : 0;
    return steady >= 3;
}
// An option button takes presses on its box image (window image 70) at its top-left corner.
void clickOption(UiNode* n) {
    E2eScript_Click(n->top + UiWindowImage_Height(70) / 2, n->left + UiWindowImage_Width(70) / 2);
}
// Away from every control, so that no hover changes the frame.
void parkPointer() { E2eScript_MovePointer(4, 4); }

// After a step: the pointer parked, then `next` compares the frame.
void settleThen(int next) {
    parkPointer();
    E2eScript_Next(next);
}
// Two frames after settleThen, compares the page with the expected image of
// `frame` (QORVANE_FACTION_EXPECTED_<frame>, or writes it); false before.
bool frameChecked(const char* what, const char* frame) {
    if (E2eScript_StepFrames() < 2) return false;
    const std::string expected = std::string("QORVANE_FACTION_EXPECTED_") + frame;
    const std::string write = std::string("QORVANE_FACTION_WRITE_") + frame;
    E2eScript_CheckFrame(what, expected.c_str(), write.c_str());
    return true;
}

// In-game page offsets: the options window's close button, the save page's
// save button. The page's template places its window controls nowhere a
// pointer can pick them out yet, and the edit field takes no typing: the
// script queues the buttons' actions with their nodes, as their releases
// do, and the frame's action dispatch runs them; the name is put in the
// field.
constexpr uint32_t kOptionsClose = 11060, kSaveButton = 11332, kOptionsCloseId = 0x1201;
constexpr uint32_t kOptionsPage = 3, kSavePageIndex = 5;

UiNode* inGameNode(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }
// A primary-button drag over the game view from (y0, x0) to (y1, x1): a
// move, a press, a move half way, a move to the end and a release, each two
// frames after the one before (the view finds the ground under the pointer
// as it draws). Call once a frame from the step's start; true when done.
bool dragDone(int32_t y0, int32_t x0, int32_t y1, int32_t x1) {
    // The step's first call comes one frame after it began.
    const uint32_t frames = E2eScript_StepFrames() - 1;
    if (frames % 2 != 0) return false;
    switch (frames / 2) {
    case 0: E2eScript_MovePointer(y0, x0); return false;
    case 1: E2eScript_PressButton(y0, x0, true); return false;
    case 2: E2eScript_MovePointer((y0 + y1) / 2, (x0 + x1) / 2); return false;
    case 3: E2eScript_MovePointer(y1, x1); return false;
    case 4: E2eScript_PressButton(y1, x1, false); return false;
    default: return frames >= 12;
    }
}

// Steps that wait for the game count each step that ran as progress: the
// step's frame limit counts frames without one.
void progressWhileTicking(int step) {
    if (Factions.tickNumber != seenTick) {
        seenTick = Factions.tickNumber;
        E2eScript_Next(step);
    }
}

// A unit (army asset 1) of the local faction under a point of the game view,
// by the view's own pointer test, with that point; null when none is.
Army* FindUnitOnScreen(int32_t* y, int32_t* x) {
    UiNode* view = inGameNode(kInGameGameView);
    const uint32_t faction = reinterpret_cast<WorldContext*>(view)->viewFaction;
    for (int32_t py = view->top + 40; py < view->bottom - 40; py += 4) {
        for (int32_t px = view->left + 40; px < view->right - 40; px += 4) {
            const WorldObject* object = Ptr32_ToPointer<WorldObject>(
                static_cast<uint32_t>(FrontendModelPointerContext(py, px, view) >> 32));
            if (object == nullptr || object->kind != kObjectModelNode) continue;
            const ModelRuntime* runtime = Ptr32_ToPointer<const ModelRuntime>(object->owner);
            Army* army = runtime != nullptr ? SelectionLink_Army(runtime->army) : nullptr;
            if (army == nullptr || army->faction != faction || army->asset != 1) continue;
            *y = py;
            *x = px;
            return army;
        }
    }
    return nullptr;
}
const WorldObject* unitNode() { return Ptr32_ToPointer<const WorldObject>(unit->node); }

uint32_t windowPage() {
    return InGamePageRoot != nullptr ? UiPageStack_CurrentPage(inGameNode(kInGameWindowStack)) : 0xFFFFFFFFu;
}
bool paused() { return (GameFlagWord & kFlagWindowHoldsPause) != 0; }

void quit() {
    E2eScript_PushQuit();
    E2eScript_Next(AwaitEnd);
}

uint32_t colourField(uint32_t row) {
    const auto* level = static_cast<const LevelImage*>(FrontendLevelImage);
    return level != nullptr ? level->factions[row].colourBase : 0xFFFFFFFFu;
}

void runStep() {
    if (E2eScript_Frame() == 1 && std::getenv("QORVANE_FACTION_BACK") != nullptr) E2eScript_Next(BackAwaitPage);
    switch (E2eScript_Step()) {
    case AwaitPage:
        if (!pageSettled()) return;
        E2eScript_Note("request 7 opened the faction setup");
        settleThen(CheckOpen);
        return;
    case CheckOpen:
        if (E2eScript_StepFrames() < 2) return;
        if (Factions.playState[3] != 1 || Factions.playState[4] != 1 || Factions.playState[5] != 0) {
            E2eScript_Fail("presence bytes %u %u %u %u %u", Factions.playState[1], Factions.playState[2],
                           Factions.playState[3], Factions.playState[4], Factions.playState[5]);
        }
        E2eScript_CheckFrame("faction setup", "QORVANE_FACTION_EXPECTED_OPEN", "QORVANE_FACTION_WRITE_OPEN");
        clickOption(cell(kFactionColumnChoose, 1));
        E2eScript_Next(AwaitChosen);
        return;
    case AwaitChosen:
        if (LobbyPlayers[0].faction != 2) return;
        if ((cell(kFactionColumnChoose, 0)->kindFlags & kUiButtonOn) != 0 ||
            text(cell(kFactionColumnPlayers, 1)) != kFactionPlayerText) {
            E2eScript_Fail("the choice did not refresh the page");
        }
        E2eScript_Note("the choose button checked faction 2 and refreshed the page");
        settleThen(CheckChosen);
        return;
    case CheckChosen:
        if (!frameChecked("chosen faction setup", "CHOSEN")) return;
        E2eScript_ClickCentre(cell(kFactionColumnActive, 3));
        E2eScript_Next(AwaitSwitchedOff);
        return;
    case AwaitSwitchedOff:
        if (Factions.playState[4] != 0) return;
        if (text(cell(kFactionColumnActive, 3)) != kFactionAbsentText) E2eScript_Fail("the absent caption");
        E2eScript_Note("the active button switched computer faction 4 off");
        settleThen(CheckSwitchedOff);
        return;
    case CheckSwitchedOff:
        if (!frameChecked("switched-off faction setup", "OFF")) return;
        E2eScript_ClickCentre(cell(kFactionColumnActive, 3));
        E2eScript_Next(AwaitSwitchedOn);
        return;
    case AwaitSwitchedOn:
        if (Factions.playState[4] != 1) return;
        if (text(cell(kFactionColumnActive, 3)) != kFactionPresentText) E2eScript_Fail("the present caption");
        E2eScript_Note("and on again");
        settleThen(CheckSwitchedOn);
        return;
    case CheckSwitchedOn:
        if (!frameChecked("switched-on faction setup", "ON")) return;
        E2eScript_ClickCentre(cell(kFactionColumnColour, 1));
        E2eScript_Next(AwaitColour);
        return;
    case AwaitColour:
        if (text(cell(kFactionColumnColour, 1)) != kFactionColourTextFirst + 2) return;
        if (colourField(1) != 1) E2eScript_Fail("the colour field is %u", colourField(1));
        E2eScript_Note("the colour button showed the next colour and moved the colour field");
        settleThen(CheckChanged);
        return;
    case CheckChanged:
        if (!frameChecked("changed faction setup", "CHANGED")) return;
        E2eScript_ClickCentre(node(kFactionSetupContinue));
        E2eScript_Next(AwaitBriefing);
        return;
    case AwaitBriefing:
        if (currentView() != 10 || currentPage() != 12) return;
        if ((LobbyPlayers[0].progress & 0x8) == 0) E2eScript_Fail("the field grid's progress bit");
        E2eScript_Note("Continue sent the field-grid command and request 8 opened the briefing");
        E2eScript_ClickCentre(node(kBriefingReady));
        E2eScript_Next(AwaitGame);
        return;
    case AwaitGame:
        if (InGamePageRoot == nullptr || UiTopPage != Ptr32_FromPointer(InGamePageRoot) || Session_World() == nullptr) {
            return;
        }
        if (Factions.playState[1] != 1 || Factions.playState[2] != 1 || Factions.playState[3] != 1 ||
            Factions.playState[4] != 1 || Factions.playState[5] != 0) {
            E2eScript_Fail("the factions in play: %u %u %u %u %u", Factions.playState[1], Factions.playState[2],
                           Factions.playState[3], Factions.playState[4], Factions.playState[5]);
        }
        if (Factions.records[2].colour != 3) E2eScript_Fail("faction 2's colour offset is %u", Factions.records[2].colour);
        startTick = Factions.tickNumber;
        E2eScript_Note("the game started on the in-game page with the factions as set up");
        E2eScript_Next(std::getenv("QORVANE_FACTION_LEAVE") != nullptr    ? LeaveAwaitRunning
                       : std::getenv("QORVANE_FACTION_EDITOR") != nullptr ? EditorAwaitRunning
                       : std::getenv("QORVANE_FACTION_PLAY") != nullptr   ? PlayAwaitRunning
                                                                          : AwaitTicks);
        return;
    case AwaitTicks:
        if (Factions.tickNumber < startTick + 160) {
            // Each tick that ran is progress: the step's frame limit counts
            // frames without one (fast frames pass 1,200 long before 8 s).
            if (Factions.tickNumber != seenTick) {
                seenTick = Factions.tickNumber;
                E2eScript_Next(AwaitTicks);
            }
            return;
        }
        E2eScript_Note("160 ticks ran; SIGTERM raised");
        E2eScript_Next(AwaitEnd);
        std::raise(SIGTERM);
        return;
    case BackAwaitPage:
        if (!pageSettled()) return;
        E2eScript_ClickCentre(node(kFactionSetupBack));
        E2eScript_Next(BackAwaitMenu);
        return;
    case BackAwaitMenu:
        if (currentView() != 1 || currentPage() != 0 || FrontendAnimationRecord.load() != 0) return;
        E2eScript_Note("Back led to the main menu");
        quit();
        return;
    case LeaveAwaitRunning:
        if (Factions.tickNumber < startTick + 20) return;
        E2eScript_TapKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
        E2eScript_Next(LeaveAwaitOptions);
        return;
    case LeaveAwaitOptions:
        if (windowPage() != kOptionsPage) return;
        if (!paused()) E2eScript_Fail("the options window did not pause the game");
        startTick = Factions.tickNumber;
        E2eScript_Note("Esc opened the options and paused the game");
        UiAction_Enqueue(kOptionsCloseId, inGameNode(kOptionsClose));
        E2eScript_Next(LeaveAwaitClosed);
        return;
    case LeaveAwaitClosed:
        if (windowPage() != 0) return;
        if (paused()) E2eScript_Fail("the game is still paused");
        if (Factions.tickNumber != startTick) E2eScript_Fail("the game ran while paused");
        E2eScript_Note("the close button's action closed the options and the game ran again");
        E2eScript_TapKey(SDL_SCANCODE_F2, SDLK_F2);
        E2eScript_Next(LeaveAwaitSavePage);
        return;
    case LeaveAwaitSavePage: {
        if (windowPage() != kSavePageIndex) return;
        auto* field = reinterpret_cast<UiEditField*>(inGameNode(kSavePageNameField));
        const char16_t name[] = u"before the leave";
        std::copy(std::begin(name), std::end(name), UiEditField_Text(field));
        UiEditField_UpdateHasText(field);
        SavePage_CheckName(&field->node);
        E2eScript_Note("F2 opened the save page");
        UiAction_Enqueue(kSavePageSaveId, inGameNode(kSaveButton));
        E2eScript_Next(LeaveAwaitSaved);
        return;
    }
    case LeaveAwaitSaved:
        if (windowPage() != 0) return;
        if (paused()) E2eScript_Fail("the game is still paused after the save");
        E2eScript_Note("the save button's action wrote the save and closed the window");
        E2eScript_PushAltQ();
        E2eScript_Next(LeaveAwaitBriefing);
        return;
    case LeaveAwaitBriefing:
        if (currentView() != 10 || currentPage() != 12) return;
        if (InGamePageRoot != nullptr) E2eScript_Fail("the in-game page is still held");
        if ((node(kBriefingStart)->state & kUiDisabled) == 0 || (node(kBriefingDiscard)->state & kUiDisabled) != 0) {
            E2eScript_Fail("a prepared level's briefing shows discard, not start");
        }
        E2eScript_Note("Alt+Q left the game; the level was prepared again and its briefing opened");
        E2eScript_ClickCentre(node(kBriefingReady));
        E2eScript_Next(LeaveAwaitNextGame);
        return;
    case LeaveAwaitNextGame:
        if (InGamePageRoot == nullptr || UiTopPage != Ptr32_FromPointer(InGamePageRoot) || Session_World() == nullptr) {
            return;
        }
        if ((GameFlagWord & kGameFlagLeft) != 0) E2eScript_Fail("the next game starts as left");
        E2eScript_Note("the next game started; SIGTERM raised");
        E2eScript_Next(AwaitEnd);
        std::raise(SIGTERM);
        return;
    case EditorAwaitRunning:
        if (Factions.tickNumber < startTick + 20) return;
        NetCommand_IssueToggleTerrainEditor(0, 0, 0);
        if ((GameFlagWord & 0x5) != 0x5) E2eScript_Fail("the mode command did not enter the editor");
        E2eScript_Note("the mode command entered the terrain editor and paused the game");
        E2eScript_TapKey(SDL_SCANCODE_P, SDLK_P);
        E2eScript_TapKey(SDL_SCANCODE_S, SDLK_S);
        E2eScript_Next(EditorAwaitMarkTool);
        return;
    case EditorAwaitMarkTool:
        if (TerrainEditorState.tool != 1 || TerrainEditorState.materialSubTool != 3) return;
        settleThen(EditorCheckFrame);
        return;
    case EditorCheckFrame: {
        if (E2eScript_StepFrames() < 2) return;
        // The side panel under the minimap (which the revealed map redraws
        // over a few frames).
        const UiNode* panel = inGameNode(kInGameSidePanel);
        const int32_t top = inGameNode(kInGameMinimap)->bottom;
        E2eScript_CheckFrameArea("terrain editor", "QORVANE_FACTION_EXPECTED_EDITOR", "QORVANE_FACTION_WRITE_EDITOR", top,
                                 panel->left, static_cast<uint32_t>(panel->bottom - top),
                                 static_cast<uint32_t>(panel->right - panel->left));
        E2eScript_Next(EditorMarkDrag);
        return;
    }
    case EditorMarkDrag:
        // Across the ground in the middle of the view.
        if (!dragDone(200, 180, 270, 260)) return;
        E2eScript_Next(EditorAwaitMarked);
        return;
    case EditorAwaitMarked: {
        const PlayerSelectionBlock* block = SelectionBlock_Of(0);
        if (block == nullptr || block->markedCount == 0) return;
        marked = block->markedCount;
        if (marked < 4) E2eScript_Fail("the drag marked %u cells, not a rectangle", marked);
        E2eScript_Note("a pointer drag over the view marked a rectangle of cells");
        E2eScript_TapKey(SDL_SCANCODE_P, SDLK_P);
        E2eScript_TapKey(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
        E2eScript_Next(EditorAwaitPaintTool);
        return;
    }
    case EditorAwaitPaintTool:
        if (TerrainEditorState.tool != 1 || TerrainEditorState.materialSubTool != 0 ||
            TerrainEditorState.materialIndex == 0) {
            return;
        }
        E2eScript_Next(EditorPaintDrag);
        return;
    case EditorPaintDrag:
        // Inside the marked rectangle.
        if (!dragDone(230, 215, 240, 225)) return;
        E2eScript_Next(EditorAwaitPainted);
        return;
    case EditorAwaitPainted: {
        const PlayerSelectionBlock* block = SelectionBlock_Of(0);
        const FieldGridHeader* grid = Ptr32_ToPointer<FieldGridHeader>(Session_World()->fieldGrid);
        uint32_t painted = 0;
        for (uint32_t i = 0; i < block->markedCount; ++i) {
            const uint32_t column = static_cast<uint32_t>(block->markedCells[i][0]) >> 12;
            const uint32_t row = static_cast<uint32_t>(block->markedCells[i][1]) >> 12;
            if (row < grid->height && column < grid->width &&
                (FieldGrid_Cells(grid)[row * grid->width + column].flags & 0xFF) == TerrainEditorState.materialIndex) {
                ++painted;
            }
        }
        if (painted != marked) return;
        E2eScript_Note("a pointer drag painted the marked cells with the next material");
        E2eScript_TapKey(SDL_SCANCODE_F2, SDLK_F2);
        E2eScript_PushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_LALT, true);
        E2eScript_PushKey(SDL_SCANCODE_E, SDLK_E, SDL_KMOD_LALT, true);
        E2eScript_PushKey(SDL_SCANCODE_E, SDLK_E, SDL_KMOD_LALT, false);
        E2eScript_PushKey(SDL_SCANCODE_LALT, SDLK_LALT, SDL_KMOD_NONE, false);
        E2eScript_Next(EditorAwaitLeft);
        return;
    }
    case EditorAwaitLeft:
        if ((GameFlagWord & 0x4) != 0) return;
        E2eScript_Note("F2 saved the level and Alt+E left the editor; SIGTERM raised");
        E2eScript_Next(AwaitEnd);
        std::raise(SIGTERM);
        return;
    case PlayAwaitRunning:
        // The units' sight has revealed the ground around them and the view
        // has drawn them.
        if (Factions.tickNumber < startTick + 16) return;
        unit = FindUnitOnScreen(&unitY, &unitX);
        if (unit == nullptr) E2eScript_Fail("no unit of the local faction under any point of the game view");
        E2eScript_Click(unitY, unitX);
        E2eScript_Next(PlayAwaitSelected);
        return;
    case PlayAwaitSelected:
        if (!Selection_HasAny() || Selection_Lacks(unit)) return;
        E2eScript_Note("a click on a unit selected it");
        // The ground nearer the camera, below the unit on the screen.
        E2eScript_Click(unitY + 50, unitX);
        E2eScript_Next(PlayAwaitOrder);
        return;
    case PlayAwaitOrder: {
        const WorldObject* node = unitNode();
        if (unit->goal[0] == node->matrix.m[9] && unit->goal[1] == node->matrix.m[10]) return;
        goal[0] = unit->goal[0];
        goal[1] = unit->goal[1];
        E2eScript_Note("a click on the ground sent the unit there");
        E2eScript_Next(PlayAwaitArrived);
        return;
    }
    case PlayAwaitArrived: {
        progressWhileTicking(PlayAwaitArrived);
        const WorldObject* node = unitNode();
        const int64_t dx = int64_t{node->matrix.m[9]} - goal[0], dy = int64_t{node->matrix.m[10]} - goal[1];
        if (dx * dx + dy * dy > int64_t{1500} * 1500) return;
        E2eScript_Note("the unit drove there and arrived");
        speedBefore = TickStep;
        E2eScript_TapKey(SDL_SCANCODE_G, SDLK_G);
        E2eScript_Next(PlayAwaitFaster);
        return;
    }
    case PlayAwaitFaster:
        if (TickStep != speedBefore + 1) return;
        E2eScript_Note("G made the game faster");
        E2eScript_TapKey(SDL_SCANCODE_P, SDLK_P);
        E2eScript_Next(PlayAwaitPaused);
        return;
    case PlayAwaitPaused:
        if ((GameFlagWord & kGameFlagPaused) == 0) return;
        // From the first frame that sees the pause, 30 frames without a step.
        if (!pauseSeen) {
            pauseSeen = true;
            seenTick = Factions.tickNumber;
            E2eScript_Next(PlayAwaitPaused);
            return;
        }
        if (E2eScript_StepFrames() < 30) return;
        if (Factions.tickNumber != seenTick) E2eScript_Fail("the game ran while paused");
        E2eScript_Note("P paused the game");
        E2eScript_TapKey(SDL_SCANCODE_P, SDLK_P);
        E2eScript_Next(PlayAwaitRunningAgain);
        return;
    case PlayAwaitRunningAgain:
        if ((GameFlagWord & kGameFlagPaused) != 0 || Factions.tickNumber == seenTick) return;
        E2eScript_Note("P again let the game run on; SIGTERM raised");
        E2eScript_Next(AwaitEnd);
        std::raise(SIGTERM);
        return;
    case AwaitEnd:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("faction script", runStep, describe);

}  // namespace
