// The campaign tab form of the scenario selection's campaigns tab: up to
// six campaign buttons (one per distinct campaign of the catalogs), the
// campaign map of the chosen campaign's missions, and four text lines (the
// mission's title, the campaign's name, its description and a status line
// saying whether and why it can be played). Shown while original mode is
// off; otherwise, and whenever the campaigns cannot all be shown, page 2 of
// the scenario sub-page stack keeps the campaign list.
//
// Main thread only; commands from the network run in the frontend lockstep
// on the same thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/campaign_graph.h"
#include "session/campaign_progress.h"
#include "ui/node.h"

// The widgets (offsets in the frontend page template).
enum CampaignTabOffset : uint32_t {
    kCampaignTabButtons = 30952,  // six push buttons 96 bytes apart, action 0x2060; the first heads the tab form
    kCampaignTabMap = 31528,      // the campaign map view
    kCampaignTabTitle = 31624,    // label: the mission's title
    kCampaignTabName = 31716,     // label: the campaign's name
    kCampaignTabDescription = 31808,  // text block: the mission's description
    kCampaignTabStatus = 31900,   // text block: the status line
};
inline constexpr uint32_t kCampaignTabButtonCount = 6;
inline constexpr uint32_t kCampaignTabButtonStride = 96;
inline constexpr uint32_t kCampaignTabAction = 0x2060;
// The map view's size in the template.
inline constexpr int32_t kCampaignMapWidth = 480, kCampaignMapHeight = 161;

// Texts the tab shows.
enum CampaignTabText : uint32_t {
    kCampaignTextCompleted = 0x7F0018,
    kCampaignTextCompletedTakesUnits = 0x7F0019,
    kCampaignTextUnlocked = 0x7F001A,
    kCampaignTextUnlockedFollows = 0x7F001B,
    kCampaignTextUnlockedAlternative = 0x7F001C,
    kCampaignTextLocked = 0x7F001D,
    kCampaignTextNeedsUnits = 0x7F001E,
    kCampaignTextNetworkOnlyVia = 0x7F001F,
    kCampaignTextMissionTitle = 0x7F0020,
    kCampaignTextCarryLegend = 0x7F0021,
    kCampaignTextTitleSlot = 0x7F0026,
    kCampaignTextStatusSlot = 0x7F0027,
};

// Mission states.
enum CampaignMissionState : uint8_t { kMissionLocked = 0, kMissionOpen = 1, kMissionWon = 2 };

// One distinct campaign of the catalogs.
struct CampaignTabEntry {
    int32_t listRow = 0;          // the campaign list row of the group's representative
    std::string progressKey;      // the row's name up to its first dot; its progress section's name
    int32_t campaignNumber = 0;   // the row's number N (its word at 80)
    std::vector<uint8_t> record;  // the campaign record
    std::vector<int32_t> memberRows;  // every list row with the same fingerprint
    CampaignGraph graph;
    CampaignMapLayout layout;
    std::vector<uint8_t> states;  // per mission
    int32_t wonCount = 0;
};

// Whether and why a mission can be played: a status text (or -1) and the
// mission its text names (or -1: the mission itself).
struct CampaignMissionStatus {
    bool startable;
    int32_t textId;
    int32_t argumentMission;
};

// The map view node (96 bytes in the template): a node whose inactive word
// is not 0 ignores every model call.
struct CampaignMapViewNode {
    UiNode node;
    uint32_t inactive;
    uint32_t reserved[3];
};
static_assert(sizeof(CampaignMapViewNode) == 96);

using CampaignMapClickFn = void (*)(int32_t mission, bool again);

extern UiNodeClass CampaignMapViewClass;
extern UiNodeClass CampaignTabButtonClass;

// At frontend entry: the buttons' click sample (sound\button3.sam), the
// mission title's colour, the map cleared, nothing selected, the map's
// click handler installed.
void CampaignTab_Init(UiNode* root);
// Back to the list form: buttons disabled and unchecked, map and labels
// disabled, map model emptied, every entry freed, nothing selected.
void CampaignTab_Reset();
// Builds the tab form from the campaign list (after Reset and the filling
// of the list); the list form stays when the campaigns cannot all be shown.
void CampaignTab_Build();
// Shows entry `entryIndex` with `mission` selected (an invalid mission: the
// first open one, else the last won one, else the start mission).
void CampaignTab_ShowCampaign(UiNode* root, int32_t entryIndex, int32_t mission);
// Run by the campaign select command: shows the campaign of list row `row`
// with the mission of `levelId` (0: chosen as above). Tab form only.
void CampaignTab_SelectCampaignByRow(uint32_t row, uint32_t levelId);
// The list row of the campaign shown last; 0 in a network game, in the list
// form or before any was shown.
uint32_t CampaignTab_CurrentCampaignRow();
// Start: false (logged) when the selected mission cannot be started; else
// true with the level to start (0: the campaign's own rules choose).
bool CampaignTab_StartMission(uint32_t* level);
// Action 0x2060: a campaign button was pressed.
void CampaignTab_ButtonPressed(UiNode* button);
// The map's click handler: a mission was selected (again: a double press
// on the selected one).
void CampaignTab_MissionClicked(int32_t mission, bool again);
CampaignMissionStatus CampaignTab_MissionStatus(const CampaignTabEntry& entry, int32_t mission);
// The mission whose units a mission takes over, or -1.
int32_t CampaignTab_CarrySourceMission(const CampaignTabEntry& entry, int32_t mission,
                                       const ProgressSnapshot* snapshot);
// The title, description and status lines of the selected mission, and Start.
void CampaignTab_UpdateMissionInfo(UiNode* root);
// A campaign list row's record (cached for the run); *valid := whether it
// was read and holds its first level.
const std::vector<uint8_t>* CampaignTab_ReadCatalogCampaign(const uint8_t* row, bool* valid);

// What tests and the benchmark read of the tab.
const std::vector<CampaignTabEntry>& CampaignTab_Entries();
int32_t CampaignTab_SelectedCampaign();
int32_t CampaignTab_SelectedMission();
bool CampaignTab_IsTabForm();
// Where the keys' focus enters the tab form from the scenario tabs: the
// checked campaign button, else the first usable one; null in the list form.
UiNode* CampaignTab_FocusTarget(UiNode* root);
// Forgets the catalog-campaign cache and the remembered campaign (a new run).
void CampaignTab_ForgetCaches();

// The map view kind.
void CampaignMapView_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void CampaignMapView_PrimaryPress(int32_t wheel, int32_t y, int32_t x, UiNode* node);
// While the map holds the focus: Left and Up choose the mission before the
// selected one (in mission order), Right and Down the one after it, as a
// press on it does; Enter starts the selected mission unless it is locked.
uint8_t CampaignMapView_Key(uint32_t modifiers, uint32_t key, UiNode* node);
void CampaignMapView_SetModel(UiNode* view, const CampaignGraph* graph, const CampaignMapLayout* layout,
                              const std::vector<uint8_t>& states);
void CampaignMapView_SetSelection(UiNode* view, int32_t mission);
void CampaignMapView_Clear(UiNode* view);
void CampaignMapView_SetClickHandler(UiNode* view, CampaignMapClickFn handler);
// The map model's selected mission (-1 none).
int32_t CampaignMapView_Selection();
// A mission's box as the map view draws it and takes presses in it (screen
// pixels, right and bottom exclusive): its outer edges and the inside its
// frame leaves. All zero for a mission the shown model does not have.
struct CampaignMapBox {
    int32_t left, top, right, bottom;
    int32_t innerLeft, innerTop, innerRight, innerBottom;
};
CampaignMapBox CampaignMapView_MissionBox(const UiNode* view, int32_t mission);

// The campaign button kind: a push button that draws a tick after its label.
void CampaignTabButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
// The campaign button kind for a complete campaign, the push button's otherwise.
void CampaignTabButton_SetKind(UiNode* button, bool complete);

// Places the tab form's widgets into the frontend template bytes (children
// of the scenario sub-page stack, chained from the first button).
void CampaignTab_BuildTemplate(uint8_t* bytes);
