// The in-game page's graphics: the four panel image assets of the game data,
// the side panel's layout derived from their image sizes, the panel's own
// nodes that the template leaves unnamed (gauge labels, diplomacy rows, the
// selection info pages), and the node classes that draw them.
//
// The side panel, top to bottom (y from the panel's top; its width is the
// width of panel image 0): image 0 framing the minimap (the minimap is the
// size of image 36, centred in it); image 3, the gauge area with its three
// gauges and labels at the metrics below; image 2, the selection info area
// (the info page stack, page 2's icons of a third of its width in three
// columns); the movie window (image 37, centred); the build-list area down
// to the diplomacy block; the diplomacy rows (rows of image 4's height,
// stacked upward from the block's base: 100 pixels above the bottom, 126
// from a screen height of 800); the menu and objectives buttons under them.
// Image 1 is tiled behind everything.
//
// Assets stay loaded until the next load replaces (and frees) them. Main
// thread only.
#pragma once

#include <cstdint>

struct UiNode;
struct UiNodeClass;

struct InGamePanelAssets {
    void* panel;    // gfx\panel\panelN.gfx
    void* diagram;  // gfx\panel\diagramN.gfx
    void* window;   // gfx\panel\window.gfx
    void* tech;     // gfx\panel\tech.gfx
};
extern InGamePanelAssets InGamePanels;

// Images each asset must hold for the layout (a file with fewer is rejected
// like one that failed to load).
inline constexpr uint32_t kPanelImagesNeeded = 38;    // 0..37
inline constexpr uint32_t kDiagramImagesNeeded = 22;  // a gauge's base 0 .. base + 21
inline constexpr uint32_t kWindowImagesNeeded = 9;    // 8 frame pieces and the centre
inline constexpr uint32_t kTechImagesNeeded = 2;      // a row and its pressed look (image 1)

// Record words the metrics go to: the gauge area's right margin, top,
// left and row pitch (record words 4825 to 4828).
inline constexpr uint32_t kInGameGaugeMetrics = 19300;
// The three gauges (UiGauge, 152 bytes apart): stock A, stock B (the two
// resources), energy with the free energy as its marker.
inline constexpr uint32_t kInGameGauges[3] = {18788, 18940, 19092};
// The panel's own nodes placed into the template's free space.
inline constexpr uint32_t kInGameGaugeLabels[3] = {18096, 18188, 18280};
inline constexpr uint32_t kInGameDiplomacyRowFirst = 20560;
inline constexpr uint32_t kInGameDiplomacyRowBytes = 192;
inline constexpr uint32_t kInGameDiplomacyStackFirst = 19924;
inline constexpr uint32_t kInGameDiplomacyStackBytes = 88;
inline constexpr uint32_t kInGameInfoStack = 40876;
inline constexpr uint32_t kInGameInfoPages[4] = {0xFFFFFFFFu, 40980, 41072, 41152};
// Page 2's icons: sprite buttons with the army they show at +124 and the
// number of selected armies of that army's kind at +120 (drawn from 2 up).
inline constexpr uint32_t kInGameInfoIconFirst = 41248;
inline constexpr uint32_t kInGameInfoIconBytes = 128;
inline constexpr uint32_t kInGameInfoIconCount = 120;
inline constexpr uint32_t kInGameInfoIconArmy = 124;
inline constexpr uint32_t kInGameInfoIcons = 12;
// Page 1's upgrade button (a push button of action and id 0x1010, the
// upgrade page's toggle), after the page's text block in the page's chain:
// a frame around the army's icon while the army has upgrades to offer
// (the HUD enables it), nothing while disabled.
inline constexpr uint32_t kInGameUpgradeButton = 42788;
inline constexpr uint32_t kInGameUpgradeButtonBytes = 96;
inline constexpr uint32_t kInGameUpgradeButtonId = 0x1010;
// The nine windows over the game view that get the window asset's frame;
// the last is the end-of-game page, which shows the end movie while it runs.
inline constexpr uint32_t kInGamePanelWindows[9] = {3780, 5152, 7136, 9460, 11252, 12436, 12912, 14656, 472};
inline constexpr uint32_t kInGameMoviePage = 472;
// The upgrade page's header, rows (image buttons 104 bytes apart) and list.
inline constexpr uint32_t kInGameUpgradeWindow = 5152;
inline constexpr uint32_t kInGameUpgradeHeader = 5248;
inline constexpr uint32_t kInGameUpgradeRowFirst = 5444;
inline constexpr uint32_t kInGameUpgradeRowBytes = 104;
inline constexpr uint32_t kInGameUpgradeList = 6900;

// Where the panel's own nodes sit (offset and record bytes), for the check
// that they lie in space the template leaves free.
struct InGamePanelNodeSpan {
    uint32_t offset;
    uint32_t bytes;
};
const InGamePanelNodeSpan* InGamePanels_OwnNodes(uint32_t* count);

// The side panel's tooltips: runs of `count` buttons `stride` bytes apart
// from `first`, each showing text `text`, kept (as the toolkit reads a
// tooltip) in the word before the button's record, which lies in free
// template space. The layout sets them (state bit HasTooltip and the word).
// The build lists' buttons lie back to back (the word before one is the
// last of the one before it): their runs name no text, only the flag is
// set, and the entry shown gives the text (BuildLists_Tooltip).
struct InGameTooltipRun {
    uint32_t first, count, stride, text;
};
inline constexpr uint32_t kInGameTooltipOfEntry = 0;
const InGameTooltipRun* InGamePanels_TooltipRuns(uint32_t* count);
void InGamePanels_SetTooltips(uint8_t* root);

// A fresh node of `bytes` bytes (zeroed but for its head) at `offset` of a
// page copy not yet opened, with the parent's template offset and the
// class; it fills its parent until placed and is linked by the caller.
UiNode* InGamePanels_MakeNode(uint8_t* root, uint32_t offset, uint32_t bytes, uint32_t parent, const UiNodeClass* cls);

// The digit of the screen-size variants: 2 from 1024 x 768, 1 from 800 x 600, else 0.
uint32_t InGamePanels_ScreenDigit(int32_t width, int32_t height);

// Loads the four assets for the screen size (ScreenSurface), sets the
// metrics, lays the side panel out in the root (a page copy not yet
// opened: its links are still template offsets) and binds the unit-info
// texts. False with the loader's error (or 44 for a file with too few
// images): nothing of the root is changed then and the game does not start.
bool InGamePanels_LoadGraphics(void* root, uint32_t* error);
// Frees the four assets (program end, tests).
void InGamePanels_Release();
// The frame size of panel image `picture`; false without the panel asset or
// such an image.
bool InGamePanels_PictureSize(uint32_t picture, uint32_t* width, uint32_t* height);
// How many of the selection info's icons the info area (panel image 2)
// shows: rows of three icons, each a square of a third of the area's width
// (the size the designs' square previews are drawn at), as many rows as the
// area's height holds, one at least and four at most; 0 without the panel.
uint32_t InGamePanels_InfoIconsShown();
// A rectangle of the screen, right and bottom exclusive.
struct InGamePictureRect {
    int32_t left, top, right, bottom;
};
// Where a picture of width x height pixels goes in a cell: at its own size
// when it fits, else shrunk to the largest size of the same aspect that fits
// (each side rounded to the nearest pixel, at least one); centred, never
// larger than the cell. An empty cell or picture gives an empty rectangle
// at the cell's top-left corner.
InGamePictureRect InGamePanels_FitPicture(int32_t width, int32_t height, const InGamePictureRect& cell);
// Draws an image's stored pixels fitted into the cell (InGamePanels_FitPicture)
// and clipped to the clip rectangle and the cell: a picture that fits is
// drawn as it is, a larger one stretched down through the 2D slots. Nothing
// for a missing asset or image. The caller holds the surface lock.
void InGamePanels_DrawPictureFitted(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                    const InGamePictureRect& cell, uint32_t image, void* asset);
// Draws a selection icon node's picture (its image, or its on image while
// on; nothing while disabled) fitted into the rectangle. An icon of the
// icon page (count word nonzero) keeps a text line at the rectangle's bottom
// for the number of selected armies of its kind, written there centred
// from 2 up, so that no number covers a picture.
void InfoIcon_DrawIn(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* icon,
                     int32_t left, int32_t top, int32_t right, int32_t bottom);
// The width of the room left of the text on the one army's page of the info
// area (left, top, right, bottom), where the army's picture stands: `room`
// (what the layout leaves it), made narrower by steps of 4 pixels (down to
// a third of it) while `text` drawn with `flags`, wrapped between the room
// and the area's right edge inside the area's 4-pixel margins, would run
// past the bottom margin.
int32_t InGamePanels_FitInfoRoom(uint32_t flags, const char16_t* text, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom, int32_t room);
// Fits the one army's page to the text it shows now (after its values are
// written): the army's picture keeps its room, a third of the info area's
// width, while the text fits beside it in the page's font or else in the
// panel's small font (the font of the page's text flags); only a text too
// long for that narrows the room (InGamePanels_FitInfoRoom, in the small
// font). The room gives the square of the upgrade button, centred at the
// area's left, in which the picture is drawn, and the text's left edge 4
// pixels right of the room; an open page is laid out again. Computed here
// once, so that the button's frame, the picture and the text keep apart.
void InGamePanels_FitUnitInfo(uint8_t* root);

// The build-list grid of `items` buttons: columns and rows
// from UiGrid_ColumnsAndRows(maxRows, items) with at most maxColumns
// columns, and the grid node's anchor offsets (left, top, right, bottom)
// from the parent's right and bottom edge: the grid is columns x cell
// width plus both horizontal borders wide (panel images 34, 27, 28) and
// rows x cell height plus both vertical borders high (34, 26, 31), its
// right edge at `right`, its bottom at `bottom`. The picture sizes come
// from `pictureSize` (a picture it does not find, or none given, counts
// 0 x 0); the cell size and the left and top borders place the buttons.
using InGamePictureSizeFn = bool (*)(uint32_t picture, uint32_t* width, uint32_t* height);
struct InGameGridPlacement {
    uint32_t columns, rows;
    int32_t left, top, right, bottom;
    int32_t cellWidth, cellHeight, borderLeft, borderTop;
};
InGameGridPlacement InGamePanels_GridPlacement(uint32_t items, uint32_t maxRows, uint32_t maxColumns, int32_t right,
                                               int32_t bottom, InGamePictureSizeFn pictureSize);

// The ten 128-unit value buffers of the selection info panel, bound into
// placeholders 0..9 of the unit-info texts 1572908..1572942.
inline constexpr uint32_t kUnitInfoFirstText = 1572908;
inline constexpr uint32_t kUnitInfoTexts = 35;
extern char16_t SelectionInfoValues[10][128];
// The gauge labels' texts (the first shows stock A).
extern char16_t HudResourceTexts[3][16];

// The classes of the panel's kinds.
extern UiNodeClass SidePanelClass;
extern UiNodeClass PanelWindowClass;
// The end-of-game page's class: a picture (its asset word at +84 the end
// movie's frame) drawn stretched over black while the word is set, else the
// window of the other eight.
extern UiNodeClass InGameMoviePageClass;
// Set by BuildLists_LayOut while the build lists hold the movie window's
// room: the movie window then draws nothing while it shows its idle
// picture; movies it plays are drawn.
extern bool InGameMovieRoomLent;
// Whether the movie window (the alert page stack's first page) shows its
// idle picture while the build lists hold its room: it is then neither
// drawn nor hit, so a point there reaches the list entry drawn in its place.
bool InGameMovieWindow_GivesWay(const UiNode* movieWindow);
// The side panel's hit test: the first child that takes the point; a child
// that covers the point but takes nothing (a page stack showing nothing
// there, a sprite button without a picture) lets the later ones try.
UiNode* SidePanel_HitTest(int32_t y, int32_t x, UiNode* node);
// A hit a walk by place gave to the movie window (or its countdown) while
// the window gives its room to the build lists goes to the list entry drawn
// there (the side panel when none is); any other hit stays. The in-game
// root's walk and the side panel's own both pass their answer through it.
UiNode* SidePanel_PassMovieRoom(int32_t y, int32_t x, uint8_t* root, UiNode* hit);
