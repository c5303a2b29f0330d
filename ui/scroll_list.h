// The scrolling box: shows its one child (the content) through a smaller
// view at a scroll offset, with horizontal and vertical scroll bars whose
// arrows repeat while held, whose tracks page by halves and whose thumbs
// drag; the wheel scrolls, and the secondary button drags the content like a
// sheet while the pointer stays where it was pressed. The content tells its
// size through its right and bottom anchor offsets. Main thread only.
//
// Invariant kept by every path: the scroll offsets lie in [view - content, 0]
// and are 0 on an axis whose content is not larger than its view; with
// WholeRows the vertical offset is also a whole number of rows (where the
// content is).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/node.h"

// Kind flags (+76).
inline constexpr uint32_t kUiScrollBarTop = 0x01;
inline constexpr uint32_t kUiScrollBarBottom = 0x02;
inline constexpr uint32_t kUiScrollBarLeft = 0x04;
inline constexpr uint32_t kUiScrollBarRight = 0x08;
inline constexpr uint32_t kUiScrollAllowTop = 0x10;
inline constexpr uint32_t kUiScrollAllowBottom = 0x20;
inline constexpr uint32_t kUiScrollAllowLeft = 0x40;
inline constexpr uint32_t kUiScrollAllowRight = 0x80;
inline constexpr uint32_t kUiScrollTile122 = 0x100;
inline constexpr uint32_t kUiScrollTile0 = 0x200;
inline constexpr uint32_t kUiScrollOuterFrame = 0x400;
inline constexpr uint32_t kUiScrollInnerFrame = 0x800;
// The content is a list of rows as high as the vertical step (stepY): the
// view shows whole rows only. Layout trims the view to a whole number of
// rows while the vertical bar shows, every vertical offset is a whole
// number of rows, and the wheel, the arrows, the track and the secondary
// drag move by whole rows, so that no row is drawn half under the frame.
inline constexpr uint32_t kUiScrollWholeRows = 0x1000;
inline constexpr uint32_t kUiScrollRepeat = 0x2000;
inline constexpr uint32_t kUiScrollGrabbed = 0x4000;
inline constexpr uint32_t kUiScrollArrowLeft = 0x10000;
inline constexpr uint32_t kUiScrollPageLeft = 0x20000;
inline constexpr uint32_t kUiScrollThumbX = 0x40000;
inline constexpr uint32_t kUiScrollPageRight = 0x80000;
inline constexpr uint32_t kUiScrollArrowRight = 0x100000;
inline constexpr uint32_t kUiScrollArrowUp = 0x1000000;
inline constexpr uint32_t kUiScrollPageUp = 0x2000000;
inline constexpr uint32_t kUiScrollThumbY = 0x4000000;
inline constexpr uint32_t kUiScrollPageDown = 0x8000000;
inline constexpr uint32_t kUiScrollArrowDown = 0x10000000;

struct UiScrollList {
    UiNode node;
    int32_t viewWidth, viewHeight;        // +80: the area showing content
    int32_t contentWidth, contentHeight;  // +88: the content's right and bottom offsets
    int32_t insetX, insetY;               // +96: the view's top-left, relative
    int32_t scrollX, scrollY;             // +104: 0 or negative
    int32_t grabX, grabY;                 // +112: offset into a grabbed thumb, or the secondary press point
    int32_t thumbStartX, thumbStartY;     // +120: relative
    int32_t thumbEndX, thumbEndY;         // +128: relative, exclusive
    int32_t stepX, stepY;                 // +136: pixels per UI tick of a held arrow
};
static_assert(sizeof(UiScrollList) == 144);
static_assert(offsetof(UiScrollList, viewWidth) == 80);
static_assert(offsetof(UiScrollList, contentWidth) == 88);
static_assert(offsetof(UiScrollList, insetX) == 96);
static_assert(offsetof(UiScrollList, scrollX) == 104);
static_assert(offsetof(UiScrollList, grabX) == 112);
static_assert(offsetof(UiScrollList, thumbStartX) == 120);
static_assert(offsetof(UiScrollList, thumbEndX) == 128);
static_assert(offsetof(UiScrollList, stepX) == 136);
inline UiScrollList* UiScrollList_Of(UiNode* node) { return reinterpret_cast<UiScrollList*>(node); }

extern UiNodeClass UiScrollListClass;

// Makes the content rectangle (content coordinates) visible on each axis
// that shows a bar; an axis without a bar does not scroll. Nothing for a
// node of another kind (null included).
void UiScrollList_ScrollToRect(int32_t bottom, int32_t right, int32_t top, int32_t left, UiNode* box);
// View width (low 32 bits) and height (high 32 bits); 0 for other kinds.
uint64_t UiScrollList_ViewSize(UiNode* box);
// Places the content at the clamped scroll offsets and recomputes the
// thumbs; page code calls it after changing the offsets.
void UiScrollList_ApplyScroll(UiNode* box);
// The Layout slot: view, bars and thumbs from the node and content sizes.
void UiScrollList_Layout(UiNode* box);

void UiScrollList_Relocate(uint32_t base, UiNode* node);
void UiScrollList_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiScrollList_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiScrollList_Release(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiScrollList_GrabPress(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiScrollList_GrabRelease(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiScrollList_Drag(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiScrollList_GrabDrag(int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint32_t UiScrollList_PointerOver(int32_t y, int32_t x, UiNode* node);
UiNode* UiScrollList_HitTest(int32_t y, int32_t x, UiNode* node);
void UiScrollList_Tick(UiNode* node);
void UiScrollList_Wheel(int32_t wheel, int32_t y, int32_t x, UiNode* node);

// Called whenever the pointer capture is cleared: a secondary grab that ends
// without its release (the capture flushed, a page opened or closed) puts
// PointerFreeze, the cursor shape and the box's grab bit back.
void UiScrollList_EndGrab();
