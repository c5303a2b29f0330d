// The mission briefing page (page 12 of the frontend's main page stack):
// before a level is played it shows the level's briefing text in a scroll
// box, its looping briefing movie, the computer strength slider and the
// start controls, which of them shown depending on a campaign, a client and
// a level prepared by the next-level step.
//
// Main thread only; the movie is stepped and looped by the frontend's page
// tick while the movie word is set.
#pragma once

#include <cstdint>

#include "data/scenario_catalog.h"
#include "ui/node.h"

// The briefing is page 12 of the frontend's main page stack.
inline constexpr uint32_t kBriefingMainPage = 12;

// --- the page's nodes (offsets in the frontend page template) -------------------
enum BriefingOffset : uint32_t {
    kBriefingPage = 1420,            // page 12's head: the framed window
    kBriefingStart = 1512,           // push button: MissionBriefingPage_Back (Back, a client's Leave)
    kBriefingDiscard = 1608,         // push button: MissionBriefingPage_Discard (Back, a client's Leave)
    kBriefingThird = 1704,           // push button, action 0x2050
    kBriefingReady = 1800,           // push button: Lobby_PressStart
    kBriefingTitle = 1896,           // label: text 8603 with the level title as placeholder 0
    kBriefingScrollBox = 1988,       // scroll box of the briefing text
    kBriefingTextBlock = 2132,       // its text block (content size at 2172, width 2212, text 2216)
    kBriefingMoviePicture = 2224,    // picture; its image asset is the movie word (2308)
    kBriefingComputerLabel = 2324,   // label of the computer-level slider (state at 2396)
    kBriefingComputerSlider = 2600,  // slider 80..120, widget 0x204A (value at 2688)
};
inline constexpr uint32_t kBriefingComputerValue = 2688;

// UI action ids (a control's action id is also its widget id).
enum BriefingAction : uint32_t {
    kBriefingActionStart = 0x2043,
    kBriefingActionComputerLevel = 0x204A,
    kBriefingActionDiscard = 0x204C,
    kBriefingActionReady = 0x204D,
    kBriefingActionThird = 0x2050,
};

// Texts: the page title, the briefing of level L and faction F at
// 0x230017 + 16 L + F (the level titles: kLevelTitleTextBase + L).
inline constexpr uint32_t kBriefingTitleText = 8603;
inline constexpr uint32_t kBriefingTextBase = 0x230017;

// Builds page 12 into the frontend page template (before main).
void MissionBriefingPage_BuildTemplate(uint8_t* bytes);
// Puts the page's handlers into the frontend's action page 0x20.
void MissionBriefingPage_FillActionPage(uint32_t* page);

// The Back button (action 0x2043): the host and a local player send the
// session start with ROM action 0 (every peer back to the menu); a client,
// whose button says Leave, leaves the session on its own.
void MissionBriefingPage_Back(UiNode* node);
// The discard button after a game (or with a campaign): the host and a local
// player discard the level for every peer (Lobby_SendDiscardBundle); a
// client, whose button says Leave, leaves the session on its own.
void MissionBriefingPage_Discard(UiNode* node);

// Request 8 of the main loop: fills the page from the held level, the
// session records, the settings and the campaign record and shows it.
void FrontendMissionBriefingPage_Initialize(UiNode* root);

// Releases what the page took when it was filled: its movie (the movie
// slots' Close, which frees the movie's record and buffer and its
// soundtrack) and the movie word. Nothing else of the page is held: the
// text, the title binding and the controls live in the frontend root. Safe
// when no movie is open; a later Initialize opens the page afresh.
void MissionBriefingPage_Release(UiNode* root);

// The level title of level `levelNumber` as placeholder 0 of `pageTitle`:
// the title takes the colour command 0 over its first unit only when it
// already starts with a colour command (no letter is lost, the shared empty
// text is never written).
void FrontendLevelTitle_Bind(uint32_t levelNumber, uint32_t pageTitle);

// Test hook: the once-per-run log lines may be written again.
void MissionBriefingPage_ResetMessages();
