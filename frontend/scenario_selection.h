// The scenario selection page (page 10 of the frontend's main page stack)
// and the custom maps page it shows on its fourth tab: the road by which
// every level, savegame, campaign mission and custom map is started.
//
// Four tabs in one option group, always passed in the order saves, levels,
// campaigns, custom maps; three lists filled from the scenario catalog (the
// custom-map rows come from the custom-map list); the six frontend commands
// that change tab and row on every machine of a network game; Start, which
// hands the choice to the scenario session or to a frontend ROM action; the
// KARTE=" option that starts a level on the first visit; the custom-map hint
// with its map-editor link.
//
// Everything runs on the main thread: page handlers inside the UI frame,
// received commands in the frontend lockstep.
#pragma once

#include <cstdint>

#include "net/commands.h"
#include "net/session_records.h"
#include "ui/node.h"

// --- the page's nodes (offsets in the frontend page template) -------------------
enum ScenarioSelectionOffset : uint32_t {
    kScenarioPage = 7224,            // page 10's head: the framed window
    kScenarioBack = 7316,            // push button, action 0x2034
    kScenarioStart = 7412,           // push button, action 0x2038 (widget id 8248)
    kScenarioSavesTab = 7508,        // option buttons of the tab group
    kScenarioLevelsTab = 7604,
    kScenarioCampaignsTab = 7700,
    kScenarioCustomMapsTab = 34408,
    kScenarioSubPages = 7888,        // page stack: 0 saves, 1 levels and custom maps, 2 campaigns
    kScenarioSaveBox = 7980,         // scrolling boxes holding the lists
    kScenarioSaveList = 8124,        // column lists
    kScenarioSaveDescription = 8344,  // label; its text id lies at 8428
    kScenarioLevelBox = 8436,
    kScenarioLevelList = 8580,
    kScenarioLevelHeading = 8732,    // label; text id at 8816
    kScenarioLevelDescription = 8824,  // text block; text id at 8908 (also the custom-map hint)
    kScenarioCampaignBox = 8916,     // head of the campaign list form of sub-page 2
    kScenarioCampaignList = 9060,
    kScenarioCampaignDescription = 9288,  // label; text id at 9372
};
// Offsets of the description text ids (the labels' and the block's text words).
inline constexpr uint32_t kScenarioSaveDescriptionText = 8428;
inline constexpr uint32_t kScenarioLevelHeadingText = 8816;
inline constexpr uint32_t kScenarioLevelDescriptionText = 8908;
inline constexpr uint32_t kScenarioCampaignDescriptionText = 9372;

// UI action ids (a control's action id is also its widget id).
enum ScenarioSelectionAction : uint32_t {
    kScenarioActionBack = 0x2034,
    kScenarioActionSavesTab = 0x2035,
    kScenarioActionLevelsTab = 0x2036,
    kScenarioActionCampaignsTab = 0x2037,
    kScenarioActionStart = 0x2038,
    kScenarioActionSaveList = 0x2039,
    kScenarioActionLevelList = 0x203A,
    kScenarioActionCampaignList = 0x203B,
    kScenarioActionCustomMapsTab = 0x206A,
};

// Text ids the page shows.
inline constexpr uint32_t kScenarioLevelHeadingId = 8539;
inline constexpr uint32_t kScenarioCustomMapsHeadingId = 0x7F0304;
inline constexpr uint32_t kScenarioEmptyDescriptionId = 8541;
inline constexpr uint32_t kScenarioSaveDescriptionId = 8542;
inline constexpr uint32_t kCustomMapsHintId = 0x7F0301;
inline constexpr uint32_t kCustomMapsLinkId = 0x7F0302;
inline constexpr uint32_t kCustomMapsTabCaptionId = 0x7F0303;

// Row fields the page reads and writes (ScenarioCatalogRow).
inline constexpr uint32_t kScenarioRowValueU = 80;    // level: text 8714 + U in the cell at 84; campaign: number N
inline constexpr uint32_t kScenarioRowCellU = 84;
inline constexpr uint32_t kScenarioRowValueV = 96;
inline constexpr uint32_t kScenarioRowCellV = 100;
inline constexpr uint32_t kScenarioRowLevelId = 112;
inline constexpr uint32_t kScenarioRowTitleCell = 116;
inline constexpr uint32_t kScenarioRowValueW = 128;
inline constexpr uint32_t kScenarioRowCellW = 132;
inline constexpr uint32_t kScenarioSaveRowCampaignText = 144;
inline constexpr uint32_t kScenarioSaveRowDate = 192;
inline constexpr uint32_t kScenarioSaveRowSortKey = 240;

// The lists as the command checks read them (ScenarioListRows): net/session_records.h.
void ScenarioSelection_ForgetLists();

// What the page asks of the custom-map list, which sits above the frontend;
// the program's wiring fills the slots. Empty slots: no custom map exists
// (the given rows come back unchanged, no row is the placeholder).
struct ScenarioCustomMapSlotTable {
    // The rows to show with the custom maps: the `count` given row addresses
    // first, then one per listed custom map or, when none was found, the
    // placeholder row. *outCount := the real rows (the placeholder is not
    // counted); *outPlaceholder := 1 when the placeholder was appended. The
    // array stays valid until the next call.
    uint32_t* (*RefreshList)(uint32_t* rows, uint32_t count, uint32_t* outCount, uint8_t* outPlaceholder);
    // True for the address of the placeholder row.
    bool (*IsPlaceholderRow)(uint32_t row);
    // A custom map's row: its path without extension ("maps\<name>.") into
    // `path` (capacity in units) and true; false for any other row.
    bool (*PathOfRow)(uint32_t row, char16_t* path, uint32_t capacity);
};
extern ScenarioCustomMapSlotTable ScenarioCustomMapSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_SCENARIO_CUSTOM_MAP_SLOTS(SLOT, KEPT)                                                                 \
    SLOT(RefreshList) SLOT(IsPlaceholderRow) SLOT(PathOfRow)

bool ScenarioSelection_IsPlaceholderRow(uint32_t row);

// --- the frontend commands (rows 20 to 25 of the frontend command table) ------------
// Each has the handler form (player, a, b, c) and ignores the player; all do
// nothing while the frontend is down.
void ScenarioSelectionCommand_ShowSaveList(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void ScenarioSelectionCommand_ShowLevelList(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void ScenarioSelectionCommand_ShowCampaignTab(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void ScenarioSelectionCommand_SelectSave(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void ScenarioSelectionCommand_SelectLevel(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
void ScenarioSelectionCommand_SelectCampaign(uint32_t player, uint32_t a, uint32_t b, uint32_t c);
// The select handlers in tab order (save, level, campaign).
extern const CommandHandlerFn ScenarioSelectionSelectHandlers[3];

// --- page functions ------------------------------------------------------------------
// Request 5: shows the page with the tab of the last visit (or the levels
// tab), its list and row 0, and runs the KARTE=" option.
void ScenarioSelectionPage_Open(UiNode* root);
// Fills the level list from the catalog (0) or with the custom-map rows (1).
void ScenarioSelectionPage_BuildLevelList(uint32_t withCustomMaps);
// Widget handlers (each gets the widget node).
void ScenarioSelectionPage_ShowSavesTab(UiNode* node);
void ScenarioSelectionPage_ShowLevelsTab(UiNode* node);
void ScenarioSelectionPage_ShowCampaignsTab(UiNode* node);
void ScenarioSelectionPage_ShowCustomMapsTab(UiNode* node);
void ScenarioSelectionPage_StartSelected(UiNode* startButton);
void ScenarioSelectionPage_SaveRowClick(UiNode* list);
void ScenarioSelectionPage_LevelRowClick(UiNode* list);
void ScenarioSelectionPage_CampaignRowClick(UiNode* list);
// Back (action 0x2034): leaves the page through frontend ROM action 0.
void ScenarioSelectionPage_Back(UiNode* node);
// The KARTE=" option (step 6 of Open): true when it started a level.
bool ScenarioSelection_RunMapOption(UiNode* root);
// Starts row `row` of the level list as a matching KARTE=" value does.
void ScenarioSelection_StartLevelRow(UiNode* root, uint32_t row);
// Step 7 of the frontend's page tick: while the levels tab shows, the
// titles of the first 96 level rows are coloured by whether every other
// session player has the level (colour 0) or not (colour 1).
void ScenarioSelection_MarkLevelRows(UiNode* root);
// The node at a template offset of the live frontend root (null while down).
UiNode* ScenarioSelection_Node(uint32_t offset);
// Test hooks: the once-only lines may be written again.
void ScenarioSelection_ResetMessages();
void ScenarioSelection_ResetMapOptionMessages();

// --- keys ---------------------------------------------------------------------------
// The class of the page's tabs: the option button's, with the page's arrow
// keys tried first while the tab holds the focus (Left and Right switch
// tabs, Down goes into the shown list without moving its selection).
extern UiNodeClass ScenarioTabClass;
// For the Tab walk of the frontend's key dispatch: true for a tab of the
// page that is not checked (the tab group is one stop, its checked tab).
bool ScenarioSelection_SkipsFocus(const UiNode* node);

// --- the page's part of the frontend template and action page --------------------------
// Places page 10's nodes into the template bytes (the head at 7224 included).
void ScenarioSelectionPage_BuildTemplate(uint8_t* bytes);
// Enters the page's handlers into the frontend's action handler page.
void ScenarioSelectionPage_FillActionPage(uint32_t* page);

// --- the custom maps page -----------------------------------------------------------
// Where the map-editor link stands (rectangle of the text, its text flags
// and line height); false when the link is not shown.
struct CustomMapsLinkLayout {
    int32_t left, top, width, height;
    uint32_t textFlags;
};
bool CustomMapsPage_LinkLayout(CustomMapsLinkLayout* layout);
// Draws the link after all pages (the UI redraw calls it).
void CustomMapsPage_DrawText();
// A left press within 2 pixels of the link opens the map editor's page and
// takes the press (true).
uint8_t CustomMapsPage_EditorLinkClick(int32_t y, int32_t x);
