/*
 * Walks a script through a game's screens, from setup to the results and back to the menu, by
 * polling. A wait looks at the current page or a game flag and returns at once, so the script asks
 * again on the next frame. Steps that click hand their wait's result to pressThen, which clicks
 * and moves the script on in the same call. The waits for settled pages share one counter in
 * settledInStep; the other page waits go by the step's own frame count.
 */
#include "tests/frontend/e2e/game_road.h"

#include "data/text_resource.h"
#include "frontend/briefing.h"
#include "frontend/end_sequence.h"
#include "frontend/faction_setup.h"
#include "frontend/frontend.h"
#include "frontend/results_graph.h"
#include "frontend/scenario_selection.h"
#include "ingame/ingame_page.h"
#include "ingame/ingame_windows.h"
#include "ingame/window_layouts.h"
#include "session/session_state.h"
#include "tests/frontend/e2e/drawn_text.h"
#include "tests/frontend/e2e/script_support.h"
#include "ui/page.h"
#include "world/faction.h"

namespace {

UiNode* frontendNode(uint32_t offset) { return ScenarioSelection_Node(offset); }
// Computed from InGamePageRoot at each call, so the in-game page must be held when this is used;
// after a game the root is expected to be null.
UiNode* inGameNode(uint32_t offset) { return reinterpret_cast<UiNode*>(InGamePageRoot + offset); }
bool usable(const UiNode* n) { return (n->state & kUiDisabled) == 0; }
uint32_t windowPage() { return UiPageStack_CurrentPage(inGameNode(kInGameWindowStack)); }

void pressQuit() { E2eScript_ClickCentre(inGameNode(kInGameQuitButton)); }

// A step's end: once `ready`, `press` and on to step `next`.
bool pressThen(bool ready, void (*press)(), int next) {
    if (!ready) return false;
    press();
    E2eScript_Next(next);
    return true;
}

// E2eScript_Settled with the count kept here: it starts again with each
// step (and with a step started again), and with another page waited for.
bool settledInStep(uint32_t view, uint32_t page) {
    static int countedStep = -1;
    static uint32_t countedFrom, countedView, countedPage, steady;
    // The frame the step began on, which stays the same while the step runs: 120 - 5 and 121 - 6
    // both give 115. A restart under the same step number changes it, and so clears the count.
    const uint32_t from = E2eScript_Frame() - E2eScript_StepFrames();
    if (E2eScript_Step() != countedStep || from != countedFrom || view != countedView || page != countedPage) {
        countedStep = E2eScript_Step();
        countedFrom = from;
        countedView = view;
        countedPage = page;
        steady = 0;
    }
    return E2eScript_Settled(view, page, &steady);
}

}  // namespace

// --- a level started ------------------------------------------------------------

bool GameRoad_FactionSetupSettled() { return settledInStep(11, 11); }
void GameRoad_PressContinue() { E2eScript_ClickCentre(frontendNode(kFactionSetupContinue)); }
bool GameRoad_ContinueFactionSetup(int next) {
    return pressThen(GameRoad_FactionSetupSettled(), GameRoad_PressContinue, next);
}

bool GameRoad_BriefingSettled() { return settledInStep(10, 12); }
void GameRoad_PressReady() { E2eScript_ClickCentre(frontendNode(kBriefingReady)); }
bool GameRoad_ReadyFromBriefing(int next) {
    return pressThen(GameRoad_BriefingSettled(), GameRoad_PressReady, next);
}

// --- a game given up --------------------------------------------------------------

bool GameRoad_QuitFromOptions(int next) {
    return pressThen(windowPage() == kWindowOptions && E2eScript_StepFrames() >= 2, pressQuit, next);
}

bool GameRoad_QuitWindowShown() { return windowPage() == kWindowQuit && E2eScript_StepFrames() >= 2; }
void GameRoad_PressGiveUp() { E2eScript_ClickCentre(inGameNode(kQuitLeaveRemovingButton)); }
bool GameRoad_GiveUpFromQuitWindow(int next) {
    return pressThen(GameRoad_QuitWindowShown(), GameRoad_PressGiveUp, next);
}

// --- the level's end and its results ----------------------------------------------

void GameRoad_StepsAreProgress(uint32_t* tick) {
    // Compares for a difference, not for growth, so a tick number that falls back counts as
    // progress too.
    if (Factions.tickNumber == *tick) return;
    *tick = Factions.tickNumber;
    // Going on to the current step restarts it, so a settledInStep wait in the same step would
    // lose its count at each tick.
    E2eScript_Next(E2eScript_Step());
}

bool GameRoad_LevelEnded(uint32_t won) {
    if ((GameFlagWord & kGameFlagLevelEnded) == 0) return false;
    // The flag is read only after the ended bit is set, and must equal `won` exactly.
    if (LevelWonFlag != won) E2eScript_Fail("the level ended with won flag %u", LevelWonFlag);
    return true;
}

// The three frames count from the step's start, not from the page's appearance: a page first shown
// at frame 50 passes at once.
bool GameRoad_ResultsShown() { return E2eScript_ResultsPageShown() && E2eScript_StepFrames() >= 3; }
void GameRoad_PressResultsContinue() { E2eScript_ClickCentre(inGameNode(kEndContinueButton)); }
bool GameRoad_ContinueFromResults(int next) {
    return pressThen(GameRoad_ResultsShown(), GameRoad_PressResultsContinue, next);
}

std::u16string GameRoad_FactionName(uint32_t faction) {
    // The colour is added to the first name's text number, so colour 3 reads
    // kResultsFactionNameText + 3. `faction` is an index into the records and is not checked here.
    return TextResource_Get(kResultsFactionNameText + Factions.records[faction].colour);
}

void GameRoad_ExpectWinners(uint32_t winner, uint32_t loser, const char* who) {
    const std::u16string winners = EndSequence_WinnerLine();
    if (winners.find(GameRoad_FactionName(winner)) == std::u16string::npos ||
        winners.find(GameRoad_FactionName(loser)) != std::u16string::npos) {
        E2eScript_Fail("the results page's winners' line does not name %s alone", who);
    }
}

void GameRoad_ExpectWinnersDrawn(const std::vector<DrawnRun>& runs) {
    for (const DrawnRun& run : runs) {
        // rfind from position 0 can match only at the very start, so this is a prefix test: a run
        // with "Winner" further in does not count.
        if (run.text.rfind("Winner", 0) == 0 || run.text.rfind("Sieger", 0) == 0) return;
    }
    E2eScript_Fail("the results page draws no winners' line");
}

// --- the way back -------------------------------------------------------------------

bool GameRoad_BriefingAgainSettled() {
    // Same view and page as the briefing before the game; the checks below, made only once it has
    // settled, tell the two apart.
    if (!settledInStep(10, 12)) return false;
    if (InGamePageRoot != nullptr) E2eScript_Fail("the in-game page is still held");
    if (!usable(frontendNode(kBriefingDiscard))) E2eScript_Fail("the briefing after the game offers no discard");
    return true;
}
void GameRoad_PressDiscard() { E2eScript_ClickCentre(frontendNode(kBriefingDiscard)); }
bool GameRoad_DiscardBriefing(int next) {
    return pressThen(GameRoad_BriefingAgainSettled(), GameRoad_PressDiscard, next);
}

bool GameRoad_MenuSettled() { return settledInStep(1, 0); }
bool GameRoad_QuitAtMenu(const char* note, int next) {
    if (!GameRoad_MenuSettled()) return false;
    if (note != nullptr) E2eScript_Note(note);
    E2eScript_PushQuit();
    E2eScript_Next(next);
    return true;
}
