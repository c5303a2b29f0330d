// Linked into a copy of the program for the hand-played recording's
// end-to-end test: a script stepped at each presented frame (tests/frontend/
// e2e/script_support.h) on the sample game directory with the timed level
// "outpost." (it ends itself won after two seconds), started with
// -KARTE=outpost. Every action is pointer or key input pushed into SDL's
// queue; the script reads the game's state only to find where to point and
// to know when a step has happened.
//
// QORVANE_HAND_PLAYED_ROLE says which game it plays:
//   record   (record_games = on) the faction setup's Continue and the
//            briefing's ready button start the game; a rubber band around
//            one of the local units selects it and a click on the ground
//            below it sends it there; the options button on the side panel opens the
//            options window, its save button the save page, a name typed
//            and Save write save\<name>.sve; the options window opened once
//            more and closed by its close button. The game is held after its
//            first steps while the pointer works (the frame's step budget
//            set above its limit, as a slow machine would), so that the
//            level's two seconds do not run out meanwhile.
//   replay   (-REPLAY= of that recording) the same start; the script gives
//            no orders and waits for the level's end.
//   stopped  (-REPLAY= of a damaged copy) the same start; the replay stops
//            at the damage and hands over the game paused; the pause key (P)
//            lets it run on live to the level's end.
//   closed   (-REPLAY= of the recording) the same start; the window is
//            closed (a quit event, as the window's close button and Alt+F4
//            send) while the replay plays.
// With QORVANE_HAND_PLAYED_LEVEL=workshop (started with -KARTE=workshop,
// whose headquarters makes a building for the ready list) the recording
// places one too: after the move the production list's button has the
// headquarters make the building, the ready list's button takes it for
// placement; with the pointer held over the ground beside the headquarters
// its ghost is drawn there (recorded as the game is), and a click there
// places it where the ghost stood: where the building then stands, drawn
// solid, the ghost had let the ground show through;
// after the save the options window's quit button and the quit window's
// button that leaves removing the units give the game up, and the level
// ends lost.
// Then every role goes the way back of a game without a campaign by the
// pointer: the results page's Continue button, the briefing of the level
// prepared again (Discard), the main menu, where Alt+Q ends the program.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ptr32.h"
#include "frontend/frontend.h"
#include "ingame/build_lists.h"
#include "ingame/ingame_page.h"
#include "ingame/save_page.h"
#include "platform/input.h"
#include "session/level_image.h"
#include "session/session.h"
#include "session/session_state.h"
#include "session/tick.h"
#include "tests/fixtures/workshop_level.h"
#include "tests/frontend/e2e/game_road.h"
#include "tests/frontend/e2e/game_view_support.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/page.h"
#include "world/army.h"
#include "world/faction.h"
#include "world/selection.h"
#include "world/world_object.h"

namespace {

constexpr uint32_t kLocal = 1;
constexpr uint32_t kOptionsSave = 9552, kOptionsClose = 11060;
constexpr char kSaveName[] = "handplayed";
constexpr const char* kSaveFile = "save/handplayed.sve";

enum Step {
    AwaitLevel,
    AwaitFactionSetup,
    AwaitBriefing,
    AwaitGame,
    AwaitHeld,
    DragBand,
    AwaitSelected,
    AwaitMoved,
    AwaitBuildingReady,
    AwaitPlacement,
    CheckGhost,
    CheckGhostMoved,
    AwaitPlaced,
    AwaitBuildingShown,
    CheckGhostSeeThrough,
    AwaitOptions,
    AwaitSavePage,
    TypeName,
    AwaitSaved,
    AwaitOptionsAgain,
    AwaitOptionsClosed,
    AwaitOptionsForQuit,
    AwaitQuitWindow,
    AwaitHandOver,
    AwaitLevelEnd,
    AwaitResults,
    AwaitBriefingAgain,
    AwaitMenu,
    AwaitEnd,
};

enum class Role { Record, Replay, Stopped, Closed };
Role role = Role::Record;
bool workshop;  // the workshop: a placement, and the game given up
uint32_t typed;
Army* unit;
int64_t startX, startY;
// The placement: where the building goes, the frames with its ghost there
// and with the ghost moved away, and the placed building.
struct {
    int32_t y, x;
} place;
std::vector<uint32_t> ghostFrame, withoutGhostFrame;
Army* building;

// --- the game's state, read to aim and to wait --------------------------------

UiNode* node(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }
bool shown(const UiNode* n) { return (n->state & kUiDisabled) == 0; }
uint32_t windowPage() { return UiPageStack_CurrentPage(node(kInGameWindowStack)); }

using Rect = ScreenRect;
Rect headquarters, band;
int32_t bandStep;
// A local unit (not a building) drawn inside the game view, or null.
Army* unitInView() {
    const UiNode* view = node(kInGameGameView);
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        Army& a = ArmyPool[slot];
        if (a.node == 0 || a.faction != kLocal || a.asset != 1) continue;
        const Rect r = GameView_BoundsOf(&a);
        if (r.left > view->left + 4 && r.right < view->right - 4 && r.top > view->top + 4 &&
            r.bottom < view->bottom - 80 && r.right > r.left) {
            return &a;
        }
    }
    return nullptr;
}
Army* armyOf(uint32_t design) {
    for (uint32_t slot = 0; ArmyPool != nullptr && slot < kArmyPoolCount; ++slot) {
        if (ArmyPool[slot].node != 0 && ArmyPool[slot].faction == kLocal && ArmyPool[slot].asset == design) {
            return &ArmyPool[slot];
        }
    }
    return nullptr;
}
UiNode* listButton(const uint32_t* layouts) { return node(layouts[0]); }
int64_t positionX(const Army* a) { return Ptr32_ToPointer<WorldObject>(a->node)->matrix.m[9]; }
int64_t positionY(const Army* a) { return Ptr32_ToPointer<WorldObject>(a->node)->matrix.m[10]; }

// The frame written to the file QORVANE_HAND_PLAYED_WRITE_<name> names,
// when it names one (to look at).
void writeFrame(const char* what, const char* name) {
    const std::string variable = std::string("QORVANE_HAND_PLAYED_WRITE_") + name;
    const char* path = std::getenv(variable.c_str());
    if (path != nullptr && path[0] != 0) E2eScript_CheckFrame(what, "", variable.c_str());
}

void describe(char* out, size_t size) {
    std::snprintf(out, size,
                  "pointer %d,%d, view %u, page %u, top page %u, request %u, game flags %#x, tick %u, held %d, "
                  "window page %u",
                  MouseState.x, MouseState.y, E2eScript_CurrentView(), E2eScript_CurrentPage(), UiTopPage,
                  FrontendRequest, GameFlagWord, Factions.tickNumber, GameViewHold_Held() ? 1 : 0,
                  InGamePageRoot != nullptr ? windowPage() : 99u);
}

// --- the road -----------------------------------------------------------------

void runStep() {
    if (E2eScript_Frame() == 1) {
        const char* named = std::getenv("QORVANE_HAND_PLAYED_ROLE");
        const std::string r = named != nullptr ? named : "";
        role = r == "replay"    ? Role::Replay
               : r == "stopped" ? Role::Stopped
               : r == "closed"  ? Role::Closed
                                : Role::Record;
        const char* level = std::getenv("QORVANE_HAND_PLAYED_LEVEL");
        workshop = level != nullptr && std::string(level) == "workshop";
        GameViewHold_Install();
    }
    switch (E2eScript_Step()) {
    case AwaitLevel:
        if (FrontendLevelImage == nullptr) return;
        E2eScript_Next(AwaitFactionSetup);
        return;
    case AwaitFactionSetup:
        GameRoad_ContinueFactionSetup(AwaitBriefing);
        return;
    case AwaitBriefing:
        if (!GameRoad_ReadyFromBriefing(AwaitGame)) return;
        if (role == Role::Record) GameViewHold_After(4);
        return;
    case AwaitGame:
        if (!E2eScript_InGamePageOnTop()) return;
        E2eScript_Note("the ready button started the game");
        if (role == Role::Closed) {
            SDL_Event quit{};
            quit.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&quit);
            E2eScript_Note("the window closed");
            E2eScript_Next(AwaitEnd);
            return;
        }
        E2eScript_Next(role == Role::Record ? AwaitHeld : role == Role::Stopped ? AwaitHandOver : AwaitLevelEnd);
        return;
    case AwaitHeld: {
        if (!GameViewHold_Held() || E2eScript_StepFrames() < 3) return;
        unit = unitInView();
        if (unit == nullptr) E2eScript_Fail("no local unit lies inside the game view");
        // A rubber band around it, dragged in four moves, one a frame.
        const Rect r = GameView_BoundsOf(unit);
        band = {r.left - 6, r.top - 6, r.right + 6, r.bottom + 6};
        E2eScript_PressBand(band.top, band.left, &bandStep);
        E2eScript_Next(DragBand);
        return;
    }
    case DragBand:
        if (!E2eScript_DragBandStep(band.top, band.left, band.bottom, band.right, &bandStep, 4)) return;
        E2eScript_Next(AwaitSelected);
        return;
    case AwaitSelected: {
        const std::vector<Army*> now = GameView_Selected();
        if (now.empty()) return;
        unit = now[0];
        E2eScript_Note("a rubber band around a unit selected it");
        const Rect r = GameView_BoundsOf(unit);
        startX = positionX(unit);
        startY = positionY(unit);
        // The ground below it, inside the view.
        E2eScript_Click(std::min(r.bottom + 50, node(kInGameGameView)->bottom - 30), (r.left + r.right) / 2);
        GameViewHold_Release();
        GameViewHold_After(Tick_Number() + 4);
        E2eScript_Next(AwaitMoved);
        return;
    }
    case AwaitMoved:
        if (!GameViewHold_Held() || (positionX(unit) == startX && positionY(unit) == startY)) return;
        E2eScript_Note("a click on the ground sent it there");
        if (workshop) {
            // The headquarters makes the building; the game runs meanwhile.
            const Army* hq = armyOf(kWorkshopHeadquartersDesign);
            if (hq == nullptr || ProductionMenuCount == 0) E2eScript_Fail("no headquarters with its production list");
            headquarters = GameView_BoundsOf(hq);
            GameViewHold_Release();
            E2eScript_ClickCentre(listButton(ProductionMenuLayouts[ProductionMenuColumns]));
            E2eScript_Next(AwaitBuildingReady);
            return;
        }
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptions);
        return;
    case AwaitBuildingReady: {
        if (ReadyListCount == 0) return;
        UiNode* ready = listButton(ReadyListLayouts[ReadyListColumns]);
        if (!shown(ready)) return;
        E2eScript_Note("the headquarters made the building; the ready list shows it");
        E2eScript_ClickCentre(ready);
        E2eScript_Next(AwaitPlacement);
        return;
    }
    case AwaitPlacement: {
        const PlayerSelectionBlock* block = SelectionBlock_Of(Session_World()->localPlayer);
        if (block == nullptr || block->pendingPlacement == 0) return;
        E2eScript_Note("the ready list's button took it for placement");
        // In front of the headquarters, on free ground within its build
        // radius; the game is held while the ghost is looked at.
        place = {headquarters.bottom + 20, headquarters.left - 10};
        GameViewHold_After(Tick_Number() + 1);
        E2eScript_MovePointer(place.y, place.x);
        E2eScript_Next(CheckGhost);
        return;
    }
    case CheckGhost:
        if (!GameViewHold_Drawn() || E2eScript_StepFrames() < 3) return;
        ghostFrame = E2eScript_CaptureScreen();
        writeFrame("the placement ghost", "GHOST");
        // The ghost goes with the pointer, away from the place.
        E2eScript_MovePointer(40, 240);
        E2eScript_Next(CheckGhostMoved);
        return;
    case CheckGhostMoved:
        if (E2eScript_StepFrames() < 3) return;
        withoutGhostFrame = E2eScript_CaptureScreen();
        writeFrame("the ghost moved away", "GHOST_MOVED");
        E2eScript_Click(place.y, place.x);
        GameViewHold_Release();
        E2eScript_Next(AwaitPlaced);
        return;
    case AwaitPlaced:
        building = armyOf(kWorkshopBuildingDesign);
        if (building == nullptr) return;
        E2eScript_Note("a click on the ground placed it");
        E2eScript_MovePointer(40, 240);
        E2eScript_Next(AwaitBuildingShown);
        return;
    case AwaitBuildingShown:
        // Once the building is drawn solid (its tint's alpha full), the
        // game is held for a frame of it.
        if (GameView_RootOf(building)->tint >> 24 != 0xFF) return;
        GameViewHold_After(Tick_Number() + 1);
        E2eScript_Next(CheckGhostSeeThrough);
        return;
    case CheckGhostSeeThrough: {
        if (!GameViewHold_Drawn() || E2eScript_StepFrames() < 3) return;
        // Where the building stands, the ghost was drawn and let the ground
        // show through: it differs from the frame without it over a good
        // part of the building's rectangle, and equals the solid building
        // there in few pixels.
        writeFrame("the placed building", "PLACED");
        GameView_ExpectGhostSeeThrough(ghostFrame, withoutGhostFrame, GameView_BoundsOf(building), "building");
        // Held over the save, as after every step the pointer works in.
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptions);
        return;
    }
    case AwaitOptions:
        if (windowPage() != 3 || E2eScript_StepFrames() < 2) return;
        E2eScript_Note("the options button opened the options window");
        E2eScript_ClickCentre(node(kOptionsSave));
        E2eScript_Next(AwaitSavePage);
        return;
    case AwaitSavePage:
        if (windowPage() != 5 || E2eScript_StepFrames() < 2) return;
        E2eScript_ClickCentre(node(kSavePageNameField));
        typed = 0;
        E2eScript_Next(TypeName);
        return;
    case TypeName:
        if (E2eScript_StepFrames() < 2) return;
        if (typed < std::strlen(kSaveName)) {
            E2eScript_TypeCharacter(kSaveName[typed++]);
            return;
        }
        if (!shown(node(kSavePageSaveButton))) return;
        E2eScript_ClickCentre(node(kSavePageSaveButton));
        E2eScript_Next(AwaitSaved);
        return;
    case AwaitSaved:
        if (windowPage() != 0 || !std::filesystem::exists(kSaveFile)) return;
        E2eScript_Note("the save page's Save wrote the save");
        E2eScript_ClickBox(node(kInGameOptionsButton));
        E2eScript_Next(AwaitOptionsAgain);
        return;
    case AwaitOptionsAgain:
        if (windowPage() != 3 || E2eScript_StepFrames() < 2) return;
        E2eScript_ClickCentre(node(kOptionsClose));
        E2eScript_Next(AwaitOptionsClosed);
        return;
    case AwaitOptionsClosed:
        if (windowPage() != 0 || (GameFlagWord & kGameFlagNoInput) != 0) return;
        E2eScript_Note("the options window's close button closed it");
        GameViewHold_Release();
        if (workshop) {
            E2eScript_ClickBox(node(kInGameOptionsButton));
            E2eScript_Next(AwaitOptionsForQuit);
            return;
        }
        E2eScript_Next(AwaitLevelEnd);
        return;
    case AwaitOptionsForQuit:
        GameRoad_QuitFromOptions(AwaitQuitWindow);
        return;
    case AwaitQuitWindow:
        if (!GameRoad_GiveUpFromQuitWindow(AwaitLevelEnd)) return;
        E2eScript_Note("the quit window's button gave the game up");
        return;
    case AwaitHandOver:
        // The replay stopped at the damage and handed over the game paused.
        if ((GameFlagWord & kGameFlagNoInput) == 0 || E2eScript_StepFrames() < 3) return;
        E2eScript_Note("the stopped replay handed over the game paused");
        writeFrame("handed over", "HANDED_OVER");
        E2eScript_PushKey(SDL_SCANCODE_P, SDLK_P, SDL_KMOD_NONE, true);
        E2eScript_PushKey(SDL_SCANCODE_P, SDLK_P, SDL_KMOD_NONE, false);
        E2eScript_Next(AwaitLevelEnd);
        return;
    case AwaitLevelEnd:
        if (!GameRoad_LevelEnded(workshop ? 0u : 1u)) return;
        E2eScript_Note(workshop ? "the level's script ended the game lost" : "the level's script ended the game won");
        E2eScript_Next(AwaitResults);
        return;
    case AwaitResults:
        if (!GameRoad_ResultsShown()) return;
        E2eScript_Note("the results page shows");
        writeFrame("results page", "RESULTS");
        GameRoad_PressResultsContinue();
        E2eScript_Next(AwaitBriefingAgain);
        return;
    case AwaitBriefingAgain:
        if (!GameRoad_BriefingAgainSettled()) return;
        E2eScript_Note("the results page's Continue led to the briefing");
        writeFrame("briefing", "BRIEFING");
        GameRoad_PressDiscard();
        E2eScript_Next(AwaitMenu);
        return;
    case AwaitMenu:
        GameRoad_QuitAtMenu("back at the main menu", AwaitEnd);
        return;
    case AwaitEnd:
    default:
        return;
    }
}

const bool installed = E2eScript_Install("hand-played script", runStep, describe);

}  // namespace
