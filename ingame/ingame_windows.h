// The windows over the game view and the end-of-level pages: the upgrade
// page, objectives and quit windows open and close as pages of the window
// stack (page offset 3024), the objectives window's tabs, the end movie's
// skip, the results page's continue, graph tabs and display options. They
// run on the local machine; the shared game flag word and the building
// picked for an upgrade change through commands, except the pause a window
// holds in a local game. Main thread only.
#pragma once

#include <cstdint>

struct UiNode;

// Window stack pages.
inline constexpr uint32_t kWindowNone = 0;
inline constexpr uint32_t kWindowUpgrade = 2;
inline constexpr uint32_t kWindowOptions = 3;
inline constexpr uint32_t kWindowQuit = 4;
inline constexpr uint32_t kWindowSave = 5;
inline constexpr uint32_t kWindowGraphics = 6;
inline constexpr uint32_t kWindowSound = 7;
inline constexpr uint32_t kWindowObjectives = 8;

// Game flag bits of a window's pause.
inline constexpr uint32_t kFlagWindowPausedBefore = 0x400;
inline constexpr uint32_t kFlagWindowHoldsPause = 0x4000;

// A window opens over the game view: the view disabled and unfocused, the
// page shown; in a local game the window takes the pause (unless one holds
// it already) and remembers whether the game was paused.
void InGameWindow_Open(uint8_t* root, uint32_t page);
// Shows no window and enables the view; in a local game the pause a window
// held is given back (the game stays paused when it was paused before).
void InGameWindow_Close(uint8_t* root);
// The running page's root of a node of it (the running page for null or a
// node elsewhere); null without a running page.
uint8_t* InGameWindow_RootOf(const UiNode* node);

void EndMovie_SkipClick(UiNode* node);
void UpgradePage_Toggle(UiNode* node);
void ResultsPage_ContinueClick(UiNode* node);
// Enables or disables the widgets of the running in-game page with this id
// (the ready report's continue button, 4123); nothing without a page.
void GameViewWidget_SetEnabled(uint32_t id, bool enabled);
void ResultsPage_GraphTabClick(UiNode* tab);
void ResultsPage_GraphModeClick(UiNode* option);
void ObjectivesWindow_Toggle(UiNode* button);
void ObjectivesWindow_CloseClick(UiNode* node);
// Marks the tab of the page the open objectives window shows (nothing while
// it is closed).
void ObjectivesWindow_MarkShownTab();
void ObjectivesTabs_FirstClick(UiNode* tab);
void ObjectivesTabs_SecondClick(UiNode* tab);
void ObjectivesTabs_ThirdClick(UiNode* tab);
void QuitWindow_Open(UiNode* node);
// Shows a page of the running page's window stack (the selection's upgrade
// pick shows page 2).
void InGamePages_Show(uint32_t page);
