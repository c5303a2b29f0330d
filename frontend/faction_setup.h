// The faction setup page (page 11 of the frontend's main page stack): before
// a level chosen on the scenario selection is briefed, every player picks one
// of the level's factions, switches the other factions between computer
// controlled and absent, and cycles the factions' colours.
//
// Every change is a frontend command (choose 0x750, toggle 0x6F0, colour
// 0x650), so in a network game all peers apply the same changes in the same
// order; in a local game the handlers run at once for the local player. The
// page's state lives in the session player records (faction, choice order,
// ready word, player flags), the faction table's presence bytes and the held
// level's colour fields; the refresh redraws the page from them.
//
// Everything runs on the main thread: widget handlers inside the UI frame,
// received commands in the frontend lockstep.
#pragma once

#include <cstdint>

#include "ui/node.h"

// --- the page's nodes (offsets in the frontend page template) -------------------
enum FactionSetupOffset : uint32_t {
    kFactionSetupPage = 2704,          // page 11's head: the framed window
    kFactionSetupBack = 2796,          // push button, action 0x2040
    kFactionSetupContinue = 2892,      // push button, action 0x2041
    kFactionSetupTitle = 2988,         // label: text 8588 with the level title as placeholder 0
    kFactionSetupReady = 3084,         // check box, action 0x2042
    kFactionSetupRows = 3180,          // the container of the five columns (left and right offsets set)
    kFactionSetupNameColumn = 3264,    // labels, +92 a row
    kFactionSetupColourColumn = 3908,  // push buttons, +96 a row, action 0x2044
    kFactionSetupActiveColumn = 4580,  // push buttons, +96 a row, action 0x2045
    kFactionSetupChooseColumn = 5252,  // option buttons, +96 a row, action 0x2046
    kFactionSetupPlayersColumn = 5924, // labels, +92 a row
    kFactionSetupNetworkPanel = 6948,  // label with text 0x218B (hides with its children when disabled)
    kFactionSetupPanelLabel = 7040,    // the panel's second label
    kFactionSetupDescription = 7132,   // text block; its text id lies at 7216
};
inline constexpr uint32_t kFactionSetupDescriptionText = 7216;
inline constexpr uint32_t kFactionSetupRowCount = 7;

// FactionSetupRowNodes: the five columns (name, active, colour, choose,
// players) of seven node offsets each; row r is faction r + 1.
enum FactionSetupColumn : uint32_t {
    kFactionColumnName,
    kFactionColumnActive,
    kFactionColumnColour,
    kFactionColumnChoose,
    kFactionColumnPlayers,
};
extern const uint32_t FactionSetupRowNodes[5][kFactionSetupRowCount];

// UI action ids (a control's action id is also its widget id).
enum FactionSetupAction : uint32_t {
    kFactionSetupActionBack = 0x2040,
    kFactionSetupActionContinue = 0x2041,
    kFactionSetupActionReady = 0x2042,
    kFactionSetupActionColour = 0x2044,
    kFactionSetupActionActive = 0x2045,
    kFactionSetupActionChoose = 0x2046,
};

// Text ids the page shows.
inline constexpr uint32_t kFactionNameTextBase = 0x2191;  // + row: the faction's name
inline constexpr uint32_t kFactionColourTextFirst = 8564;  // colour names 8564..8570 (8571: the eighth colour)
inline constexpr uint32_t kFactionColourTextLast = 8571;
inline constexpr uint32_t kFactionSetupTitleText = 8588;
inline constexpr uint32_t kFactionSetupPanelText = 0x218B;
inline constexpr uint32_t kFactionPlayerText = 8600;
inline constexpr uint32_t kFactionAbsentText = 8601;
inline constexpr uint32_t kFactionPresentText = 8602;
// The page's index in the frontend's main page stack.
inline constexpr uint32_t kFactionSetupMainPage = 11;
// Continue has its own caption: 8603 is the briefing page's title.
inline constexpr uint32_t kFactionSetupContinueText = 8605;
inline constexpr uint32_t kFactionSetupReadyText = 8604;
// The menu's empty text: the choose options' caption.
inline constexpr uint32_t kFactionSetupEmptyText = 8541;
// The description of faction F of level L: 0x230010 + 16 L + F.
inline constexpr uint32_t kFactionDescriptionTextBase = 0x230010;

// FactionSetupNames: per faction number the names of its players, rebuilt by
// every refresh in a network game: 40 units, always terminated.
inline constexpr uint32_t kFactionSetupNameUnits = 40;
extern char16_t FactionSetupNames[8][kFactionSetupNameUnits];
// Counts faction choices; each choice stores it in the chooser's record.
extern uint32_t FactionSetupChoiceCounter;

// --- the frontend commands (rows 11 to 13 of the frontend command table) --------
// c is the row 0..6; a row outside it is logged once and dropped. In a
// network game a sender without a session record changes nothing.
void FactionSetup_ChooseFaction(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void FactionSetup_ToggleActive(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void FactionSetup_CycleColour(uint32_t player, uint32_t a, uint32_t b, uint32_t c);

// --- page functions ------------------------------------------------------------------
// Request 7: shows the page, bounds the level's counts, sets presence bytes,
// colours and the first faction of every player, and lays the page out.
void FactionSetupPage_Open(UiNode* root);
// Redraws the page's state from the session records, presence bytes and level.
void FactionSetupPage_Refresh(UiNode* root);
// Widget handlers (each gets its widget node).
void FactionSetupPage_Back(UiNode* node);
void FactionSetupPage_Continue(UiNode* node);
void FactionSetupPage_ColourPressed(UiNode* node);
void FactionSetupPage_ActivePressed(UiNode* node);
void FactionSetupPage_ChoosePressed(UiNode* node);
// The row of a node in one column of the live root, or -1.
int32_t FactionSetupPage_RowOf(UiNode* root, FactionSetupColumn column, const UiNode* node);
// Test hook: the once-only lines may be written again.
void FactionSetup_ResetMessages();

// --- the page's part of the frontend template and action page --------------------------
void FactionSetupPage_BuildTemplate(uint8_t* bytes);
void FactionSetupPage_FillActionPage(uint32_t* page);
