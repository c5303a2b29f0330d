// The upgrade page's rows (page 2 of the window stack over the game view):
// the upgrades the first selected army's model can research, one per row
// (the model's list of 28 technology numbers read as four groups of seven,
// entry k in row k mod 7), the chosen row's description with its cost, and
// the start button that sends the upgrade command. Main thread only.
#pragma once

#include <cstdint>

#include "ui/node.h"

struct WorldContext;

// In-game page offsets of the page's parts.
inline constexpr uint32_t kUpgradeHeaderLabel = 5248;   // text 8572 with the model's name
inline constexpr uint32_t kUpgradeStartButton = 5340;   // node id 4115; its caption (+84) the heading
// The page's close button (action 0x1011, UpgradePage_StartClick), in room
// the template leaves free before the objectives window.
inline constexpr uint32_t kUpgradeCloseButton = 3684;
inline constexpr uint32_t kUpgradeCloseId = 0x1011;
inline constexpr uint32_t kUpgradeRowBase = 5436;       // row r: label text id, text buffer, button at + 104 r
inline constexpr uint32_t kUpgradeRowStride = 104;
inline constexpr uint32_t kUpgradeRowPanels = 6164;     // row r's panel at + 92 r; its +88 the technology
inline constexpr uint32_t kUpgradeRowPanelStride = 92;
inline constexpr uint32_t kUpgradeIconWord = 6892;      // the army design's picture (record dword 1723)
inline constexpr uint32_t kUpgradeScrollBox = 6900;
inline constexpr uint32_t kUpgradeDescription = 7044;   // text block; its text id (+84) is record dword 1782
// The description's wrap width beside the list's scroll bar: the list
// beside the rows is this wide plus its bar and the block's margin, so that
// a description (and the hint shown while no row is chosen) taller than the
// list wraps at the window's width and never under the bar; one that fits
// the list's height wraps at the list's whole width.
inline constexpr int32_t kUpgradeDescriptionWrap = 170;
inline constexpr int32_t kUpgradeListWidth = kUpgradeDescriptionWrap + 24 + 6;
inline constexpr uint32_t kUpgradeRows = 7;
inline constexpr uint32_t kUpgradeStartId = 4115;
inline constexpr uint32_t kUpgradeFirstRowId = 4116;
// A model definition's upgrade list: 28 technology numbers.
inline constexpr uint32_t kModelUpgradeList = 456;
inline constexpr uint32_t kModelUpgradeEntries = 28;

// The chosen upgrade (technology number; 0 none), kept between refreshes.
extern uint32_t UpgradePageChosen;

// When the page opens (any node of the running page): the game view
// disabled and unfocused, the row of a running upgrade checked, the rows filled.
void UpgradePage_Refresh(WorldContext* world);
// Fills the rows, the heading, the description and the start button from
// the first selected army (nothing without one).
void UpgradePage_RefreshRows(void* root);
// Action 0x1014..0x101A: a row pressed into its checked state becomes the
// group's only checked row; then the rows are filled again.
void UpgradePage_RowPressed(UiNode* button);
// Action 0x1013: closes the page and sends the upgrade start for the first
// selected army's model with the checked row's technology (0 when none).
void UpgradePage_StartChosen(UiNode* button);
// Action 0x1011, the page's close button: closes the page and, with a
// selected army, sends the upgrade start with b = -1 for its model (the
// research bit the page took aside goes back to the building).
void UpgradePage_StartClick(UiNode* button);

// The rows' kind (96-byte records: +80 action id, +84 the asset, +88 the
// image): a press checks or unchecks the row and queues its action; drawn
// as its image (the next one while checked) with the row's text from the
// buffer named by the word in front of the row; hit on its rectangle.
extern UiNodeClass UpgradeRowClass;
void UpgradeRow_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UpgradeRow_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);

// Writes the page's parts of the in-game page template (start-up): the
// start button a push button, the rows of the row kind, the description a
// block that keeps its wrap width.
void UpgradePage_PrepareTemplate(uint8_t* bytes);
