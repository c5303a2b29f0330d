// The steps of a game's road that the end-to-end scripts share: a level
// started from its faction setup and its briefing, a game given up through
// the options window's quit button and the quit window, the level's end and
// the results page's winners' line, and the way back over the briefing of
// the level prepared again to the main menu.
//
// A script stays a step machine (tests/frontend/e2e/script_support.h): each
// of these is called from the script's step at every frame while that step
// is the current one. A wait returns true once what it waits for holds; a
// press pushes its click or keys; a step does both: it waits, presses, goes
// on to the script's step `next` (E2eScript_Next) and returns true, false
// while it waits. A script that checks something between the wait and the
// press calls the two itself.
//
// A wait for a settled page counts the frames in a row that show it since
// its step began (a step started again by E2eScript_Next counts anew), so
// the scripts keep no counter for it; one such wait a step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DrawnRun;

// --- a level started ------------------------------------------------------------

// The faction setup (view 11, page 11) settled, and its Continue clicked.
bool GameRoad_FactionSetupSettled();
void GameRoad_PressContinue();
bool GameRoad_ContinueFactionSetup(int next);
// The briefing (view 10, page 12) settled, and its ready button clicked.
bool GameRoad_BriefingSettled();
void GameRoad_PressReady();
bool GameRoad_ReadyFromBriefing(int next);

// --- a game given up --------------------------------------------------------------

// The options window open from the step's second frame on: its quit button
// clicked.
bool GameRoad_QuitFromOptions(int next);
// The quit window open from the step's second frame on, and its button that
// leaves removing the units clicked: the faction is out, the level lost.
bool GameRoad_QuitWindowShown();
void GameRoad_PressGiveUp();
bool GameRoad_GiveUpFromQuitWindow(int next);

// --- the level's end and its results ----------------------------------------------

// Restarts the current step's frame count at each game step that ran since
// `*tick` (then the step that ran): a step that waits while the game runs
// fails only after that many frames without a game step.
void GameRoad_StepsAreProgress(uint32_t* tick);
// True once the level has ended; fails unless it ended with won flag `won`.
bool GameRoad_LevelEnded(uint32_t won);
// The results page shown with Continue usable (E2eScript_ResultsPageShown)
// from the step's third frame on, and its Continue clicked.
bool GameRoad_ResultsShown();
void GameRoad_PressResultsContinue();
bool GameRoad_ContinueFromResults(int next);
// A faction's name as the results page writes it (by its colour).
std::u16string GameRoad_FactionName(uint32_t faction);
// Fails unless the results page's winners' line names faction `winner` and
// not faction `loser` ("... does not name <who> alone").
void GameRoad_ExpectWinners(uint32_t winner, uint32_t loser, const char* who);
// Fails unless one of the texts drawn, `runs`, is the winners' line (it
// begins with "Winner" or, in German, "Sieger").
void GameRoad_ExpectWinnersDrawn(const std::vector<DrawnRun>& runs);

// --- the way back -------------------------------------------------------------------

// The briefing of the level prepared again after a game settled; fails
// unless the in-game page is gone and the briefing's discard is usable
// then. Its discard clicked.
bool GameRoad_BriefingAgainSettled();
void GameRoad_PressDiscard();
bool GameRoad_DiscardBriefing(int next);
// The main menu (view 1, page 0) settled; the step notes `note` (unless
// null) and pushes Alt+Q, which ends the program.
bool GameRoad_MenuSettled();
bool GameRoad_QuitAtMenu(const char* note, int next);
