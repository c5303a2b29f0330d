// The three build lists of the in-game page: the construction list (designs
// the local faction's factories and pads can make), the production list
// (buildings its class-11 models make) and the ready list (finished
// buildings waiting for placement). Each refresh rebuilds its items from the
// game state, sizes its grid from the panel pictures and fills the grid's
// buttons through the layout table of its column count; the build buttons
// draw price, queued copies and progress; hovering a button shows its design
// in the HUD; a click sends the production commands.
//
// The item arrays and column counts persist between refreshes, and the
// hover and click handlers find their button only through the layout of the
// current column count, so every change of the underlying state is followed
// by a refresh. What a refresh finds is shown at once unless the pointer
// rests on a drawn grid whose entries that would move or change: then the lists
// stay as drawn until the pointer has left (BuildLists_ApplyPending), so
// that a click names the entry the player aimed at. Main thread only.
#pragma once

#include <cstdint>

#include "ui/node.h"

struct WorldContext;

// Grid geometry: buttons of each grid in the template, its most rows and columns.
inline constexpr uint32_t kConstructionMenuCapacity = 48;
inline constexpr uint32_t kProductionMenuCapacity = 42;
inline constexpr uint32_t kReadyListCapacity = 24;

// In-game page offsets of the three lists: panel (disabled bit, Layout), grid
// (anchor offsets), first button and the button stride.
inline constexpr uint32_t kConstructionPanel = 23988;
inline constexpr uint32_t kConstructionGrid = 24096;
inline constexpr uint32_t kConstructionFirstButton = 24188;
inline constexpr uint32_t kProductionPanel = 30336;
inline constexpr uint32_t kProductionGrid = 30444;
inline constexpr uint32_t kProductionFirstButton = 30536;
inline constexpr uint32_t kBuildButtonStride = 128;
inline constexpr uint32_t kReadyPanel = 35916;
inline constexpr uint32_t kReadyGrid = 36024;
inline constexpr uint32_t kReadyFirstButton = 36116;
inline constexpr uint32_t kReadyButtonStride = 124;

// The items (design references, 0 none) and column counts of the lists.
extern uint32_t ConstructionMenuItems[kConstructionMenuCapacity];
extern uint32_t ProductionMenuItems[kProductionMenuCapacity];
extern uint32_t ReadyListItems[kReadyListCapacity];
extern uint32_t ConstructionMenuColumns;  // 0..8
extern uint32_t ProductionMenuColumns;    // 0..6
extern uint32_t ReadyListColumns;         // 0..4
// The number of items of each list at its last refresh.
extern uint32_t ConstructionMenuCount;
extern uint32_t ProductionMenuCount;
extern uint32_t ReadyListCount;

// Per column count, the in-game page offset of the button that shows item
// i: item i lies in row i / c, column i mod c; the template orders each grid's
// buttons so that the first four columns fill row by row and every further
// column holds the next `rows` buttons from the top. Positions beyond the
// grid of a count take the buttons left over, in template order. Filled
// before main; column counts 0..4 share the natural order.
extern uint32_t ConstructionMenuLayouts[9][kConstructionMenuCapacity];
extern uint32_t ProductionMenuLayouts[7][kProductionMenuCapacity];
extern uint32_t ReadyListLayouts[5][kReadyListCapacity];

// The design the HUD's info panel shows (a design reference; 0 none): set by
// the hover slots here, cleared by every pointer move of the toolkit.
extern uint64_t HoveredDesign;

// The panel picture sizes the grids are measured by: image 34 the cell,
// widths of 27 and 28 the horizontal borders, heights of 26 and 31 the
// vertical ones (InGamePanels_PictureSize by default; false: no size).
extern bool (*BuildMenu_PictureSize)(uint32_t picture, uint32_t* width, uint32_t* height);

// The height a build button adds to image 34's cell for its two text lines
// (queued copies and progress above the picture, the price below it), each
// with a pixel of margin on both sides: 2 x (font 1's line + 2).
int32_t BuildMenu_TextBand();

// The refreshes take any node of the running in-game page (the game view's
// world record is one); nothing without a page or for a node outside it.
// Each finds its list's items and shows the three lists, placing each grid's
// buttons in their cells (item i in row i / columns, column i mod columns,
// inside the left and top borders) as it fills them; while the pointer
// (MouseState) lies on a drawn grid whose entries that would move or
// change, or where such a grid would spread to, the lists are kept as
// drawn and what was found waits (a grid that appears where none was drawn
// moves nothing and shows at once).
void ConstructionMenu_Refresh(WorldContext* world);
void ProductionMenu_Refresh(WorldContext* world);
void ReadyListPanel_Refresh(WorldContext* world);
// Shows what the refreshes found and kept waiting, once the pointer lies on
// no grid it would change (the in-game page tick; `root` the running page).
void BuildLists_ApplyPending(uint8_t* root);
// Forgets the lists shown on a page that is left (their items name the
// designs of its game): the next page shows what its refreshes find.
void BuildLists_Forget();

// Lays the three grids out in the list area: stacked from the area's
// bottom (ready, production, construction), each grid's buttons in their
// cells (item i in row i / columns, column i mod columns, inside the left
// and top borders); grids taller together than the area get shorter cells,
// so that every entry lies in the area (under the movie window, over the
// diplomacy rows; in the terrain editor under its option rows). Run by the
// refreshes and by whatever moves the area's edges (the diplomacy rows,
// entering and leaving the terrain editor).
void BuildLists_LayOut(uint8_t* root);

// The build buttons' kind: the sprite button's relocation, drag and hit
// test, the in-game press and release slots, BuildMenuButton_Draw and the hover.
extern UiNodeClass BuildMenuButtonClass;
void BuildMenuButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);

// The ready buttons' Draw slot: the building's picture (the pressed image
// while pressed) fitted into the button's cell, shrunk when it is larger, so
// that it covers neither the grid's frame nor the neighbouring cells.
void ReadyListButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);

// PointerOver slots: HoveredDesign := the hovered item and the HUD
// refreshed; the cursor shape, 12 while Ctrl is held, else 10.
uint32_t BuildMenu_PointerOver(int32_t y, int32_t x, UiNode* node);
uint32_t ReadyListPanel_PointerOver(int32_t y, int32_t x, UiNode* node);

// The tooltip of a build or ready button (UiNeighbourSlots.BuildLists_Tooltip):
// for a button that shows an entry, its list's caption with the entry's
// design name in place of {0} ("Tank: build one ..."), standing beside the
// shown grids (left of them, level with the button), so that it covers
// neither the entry nor its neighbours; a button that shows no entry has
// none. Their records leave the word before them to the button before
// (its price or click flags), so the text never comes from there. 0 for
// any other node. The text lives until the next call.
struct UiTooltipGiven;
uint8_t BuildLists_Tooltip(const UiNode* node, UiTooltipGiven* given);

// Handlers of the actions 0x100B, 0x100C and 0x1001: nothing while input is
// blocked or the game paused (game flags 0x101). Build buttons: Ctrl cancels
// one queued copy, else one is queued. Ready buttons: a pending placement
// goes back to the ready list, then Ctrl sells the clicked building, else it
// is taken for placement.
void ConstructionMenu_ButtonClick(UiNode* button);
void ProductionMenu_ButtonClick(UiNode* button);
void ReadyListPanel_ButtonClick(UiNode* button);

// The running page's record when `node` lies inside it, else null (also for
// a root copied from no template).
uint8_t* InGamePanels_RootOf(const void* node);

// Writes the build lists' parts of the in-game page template (start-up):
// the build buttons' kind, kind flags 0xA60 (rectangle hit, normal image
// under the pressed one, click sound, pressed image from the second asset),
// normal image 0 and pressed image 35; the ready buttons' kind; the grids
// anchored at their panels' bottom-right corner.
void BuildLists_PrepareTemplate(uint8_t* bytes);
