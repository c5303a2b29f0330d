// Game-view overlays: the 2D marks drawn over a scene view after its 3D
// scene — frames with status bars around the selected units and the unit
// under the pointer, the dragged selection rectangle, and markers on cells.
// Everything is drawn with the sprites of the in-game panel's two sprite
// assets, placed by their layout files, through OverlayDrawImage and
// OverlayTileImage; the sprites and layouts are loaded by the in-game panel.
//
// Rectangles and clips are (bottom, right, top, left), points (y, x). Every
// overlay takes the graphics lock first and draws nothing when it fails. None
// of this writes simulation state. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/service_slots.h"

struct Army;
struct FieldGridHeader;

// A layout file as loaded: element e lies at byte 4 + 16 e. An element that
// does not lie wholly inside the loaded bytes is no element: it draws
// nothing and advances by nothing.
struct OverlayLayoutFile {
    const uint8_t* bytes;
    uint32_t size;
};
// One element of a layout file.
struct OverlayLayoutRecord {
    uint32_t flags;  // kOverlayElement* below
    uint32_t image;  // first image of the element in the sprite asset
    int32_t dx, dy;  // offset from the anchor point
};
static_assert(sizeof(OverlayLayoutRecord) == 16);
static_assert(offsetof(OverlayLayoutRecord, image) == 4 && offsetof(OverlayLayoutRecord, dx) == 8 &&
              offsetof(OverlayLayoutRecord, dy) == 12);
inline constexpr uint32_t kOverlayElementKeepX = 0x4;       // the element does not advance x
inline constexpr uint32_t kOverlayElementKeepY = 0x8;       // nor y
inline constexpr uint32_t kOverlayPipsFromTop = 0x100;
inline constexpr uint32_t kOverlayPipsFromBottom = 0x200;
inline constexpr uint32_t kOverlayPipsWithEmpty = 0x400;

// The element numbers the frames use.
enum OverlayElementNumber : uint32_t {
    kOverlayCornerTopLeft = 0,
    kOverlayCornerTopRight = 1,
    kOverlayCornerBottomLeft = 2,
    kOverlayCornerBottomRight = 3,
    kOverlayTopBar = 4,
    kOverlaySideLeft = 5,
    kOverlaySideRight = 6,
    kOverlayCornerGroup = 11,
    kOverlayPipsLeft = 15,
    kOverlayPipsRight = 16,
    kOverlayCornerGauge = 18,
    kOverlayProgressBar = 22,
    kOverlayHealthBar = 25,
};

// Sprites of the select asset that the cell overlays draw.
enum OverlayCellSprite : uint32_t {
    kOverlayRectTopLeft = 164,
    kOverlayRectTop = 165,
    kOverlayRectTopRight = 166,
    kOverlayRectLeft = 167,
    kOverlayRectRight = 168,
    kOverlayRectBottomLeft = 169,
    kOverlayRectBottom = 170,
    kOverlayRectBottomRight = 171,
    kOverlayGroundMarker = 172,
    kOverlayCellMarker = 173,
    kOverlayFieldCellMark = 174,
    kOverlayFlagMark1 = 175,
    kOverlayFlagMark2 = 176,
    kOverlayResourceMark1 = 177,
    kOverlayResourceMark2 = 178,
};

// The resources: "gfx\panel\select.gfx" with "gfx\panel\select.dat", and
// "gfx\panel\info.gfx" with "gfx\panel\info.dat" (null and empty until the
// in-game panel loads them), and the pair the overlays draw with now: the
// select pair, except while GameViewOverlay_DrawHighlighted swaps in the
// info pair.
extern void* SelectionOverlaySprites;
extern void* InfoOverlaySprites;
extern OverlayLayoutFile SelectionOverlayLayout;
extern OverlayLayoutFile InfoOverlayLayout;
extern void* OverlayCurrentSprites;
extern OverlayLayoutFile OverlayCurrentLayout;

// The two drawing routines of every overlay. The normal pair forwards to
// Draw2dSlots.DrawImage and GraphicsAssetSlots.BlitTiled, the dimmed pair
// (a disabled view) to DrawImageHalfRgb and BlitTiledScene; both read the
// slots at each call, so a switch of the 2D slots (software or recording)
// takes effect at once.
using OverlayDrawImageFn = uint8_t (*)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                       int32_t y, int32_t x, uint32_t image, void* asset, RasterSurface* target);
using OverlayTileImageFn = void (*)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                    int32_t areaBottom, int32_t areaRight, int32_t originY, int32_t originX,
                                    uint32_t image, void* asset, RasterSurface* target);
extern OverlayDrawImageFn OverlayDrawImage;
extern OverlayTileImageFn OverlayTileImage;
// Puts in the dimmed pair (true) or the normal pair (false).
void GameViewOverlay_UseImageSlots(bool dimmed);

// The text of the control-group number goes through these slots (the text
// code sits above the renderer); empty slots measure 0 and draw nothing.
struct OverlayTextSlotTable {
    // Width (low 32 bits) and height (high 32 bits) of a one-line text.
    uint64_t (*Measure)(uint32_t flags, const char16_t* text);
    // Draws a one-line text with its top-left at (top, x) inside the clip.
    uint32_t (*DrawClipped)(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, uint32_t flags,
                            const char16_t* text, int32_t top, int32_t x);
};
extern OverlayTextSlotTable OverlayTextSlots;
// Every slot by name, in order, for the wiring's check (tests/app): SLOT
// for one the program fills, KEPT for one it keeps as the table starts (the
// reason stands beside it). A slot added to the table needs its name here.
#define QORVANE_OVERLAY_TEXT_SLOTS(SLOT, KEPT)                                                                        \
    SLOT(Measure) SLOT(DrawClipped)

// The whole overlay step of a scene view node, after its scene: nothing while
// GameFlagWord has 0x8000; else the overlays its kind flags ask for, drawn
// with the dimmed pair while the node is disabled. The node's words read:
// +72 state, +76 kind flags, +84 field grid, +180 player byte, +232/+236
// ground point x/y, +240 ground depth, +252 highlighted army, +352..+364
// press and drag points, +368/+372 cell list and count address.
void GameViewOverlay_DrawAll(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, void* node);

// --- the overlays ---
void GameViewOverlay_DrawSelection(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft);
void GameViewOverlay_DrawHighlighted(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     Army* army);
// The object frame of one army in the given rectangle (not its model's screen
// bounds), drawn with the info pair as the highlighted army is: the object
// portrait's frame.
void GameViewOverlay_DrawHighlightedInRect(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                           int32_t bottom, int32_t right, int32_t top, int32_t left, Army* army);
void GameViewOverlay_DrawObject(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t bottom,
                                int32_t right, int32_t top, int32_t left, Army* army);
void GameViewOverlay_DrawRectCorners(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, int32_t y2,
                                     int32_t x2, int32_t y1, int32_t x1);
// cells: count entries of {column, row} in 20.12 cell units.
void GameViewOverlay_DrawCellMarkers(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     uint32_t count, const int32_t* cells, const FieldGridHeader* grid);
void GameViewOverlay_DrawGroundMarker(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                      uint32_t surface, int32_t y, int32_t x, const FieldGridHeader* grid);
void GameViewOverlay_DrawFieldCellMarks(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                        const FieldGridHeader* grid);
void GameViewOverlay_DrawCellFlagMarks(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                       const FieldGridHeader* grid);
void GameViewOverlay_DrawPlayerCellMarks(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                         uint32_t kind, const FieldGridHeader* grid);
void GameViewOverlay_DrawMarkedCells(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                     const FieldGridHeader* grid);

// --- element routines (current sprites and layout; no lock of their own) ---
// Each returns the advanced point: x + dx + (0x4 ? 0 : width) in the low and
// y + dy + (0x8 ? 0 : height) in the high 32 bits, of the element's image;
// (x, y) itself for an element outside the layout.
struct OverlayClip {
    int32_t bottom, right, top, left;
};
uint64_t OverlayElement_Draw(const OverlayClip& clip, int32_t y, int32_t x, uint32_t element);
uint64_t OverlayElement_DrawNumber(const OverlayClip& clip, int32_t y, int32_t x, uint32_t number, uint32_t element);
uint64_t OverlayElement_DrawGauge(const OverlayClip& clip, int32_t y, int32_t x, int32_t scale, int32_t value,
                                  uint32_t element);
void OverlayBar_Draw(const OverlayClip& clip, int32_t y, int32_t xEnd, int32_t xStart, int32_t scale, int32_t value,
                     uint32_t element);
void OverlayBar_DrawPlain(const OverlayClip& clip, int32_t y, int32_t xEnd, int32_t xStart, uint32_t element);
void OverlayBar_DrawVertical(const OverlayClip& clip, int32_t yEnd, int32_t yStart, int32_t x, uint32_t element);
void OverlayPips_Draw(const OverlayClip& clip, int32_t yEnd, int32_t yStart, int32_t x, int32_t count, int32_t filled,
                      uint32_t element);

// The frame of one object: its rectangle and the advanced points P0..P3 of
// its four corners (x, y each).
struct OverlayFrame {
    OverlayClip clip;
    int32_t bottom, right, top, left;
    int32_t p[4][2];
};
void OverlayFrame_DrawCorners(OverlayFrame* frame, const Army* army, bool forceGauge);
void OverlayFrame_DrawHealth(const OverlayFrame* frame, const Army* army);
void OverlayFrame_DrawSides(const OverlayFrame* frame);
void OverlayFrame_DrawDefault(OverlayFrame* frame, const Army* army, const void* runtime);
