// The scrolling box. Geometry is relative to the box's left and top edges;
// products and quotients of the thumbs are worked out in 64 bits.
//
// Two divisions are guarded, since page code may change the content's size
// without running the box's Layout: a thumb is computed only for an axis
// whose content is larger than its view (else it fills the track and the
// offset is 0), and a thumb as long as its track does not drag.
#include "ui/scroll_list.h"

#include <algorithm>

#include "core/service_slots.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/kind_support.h"
#include "ui/list_box.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

namespace {

// A bar along the top or bottom edge scrolls horizontally, so those two flags together mean that
// the x axis scrolls. Layout decides them afresh, and the wheel, the grab and ScrollToRect test
// them to leave an axis without a bar alone.
constexpr uint32_t kShownX = kUiScrollBarTop | kUiScrollBarBottom;
constexpr uint32_t kShownY = kUiScrollBarLeft | kUiScrollBarRight;
constexpr uint32_t kArrows = kUiScrollArrowLeft | kUiScrollArrowRight | kUiScrollArrowUp | kUiScrollArrowDown;
constexpr uint32_t kPages = kUiScrollPageLeft | kUiScrollPageRight | kUiScrollPageUp | kUiScrollPageDown;
constexpr uint32_t kThumbs = kUiScrollThumbX | kUiScrollThumbY;
// Whatever a primary press can set on the box. Release and GrabPress clear the group together, so
// a new press bit must be added here or it would outlive its press.
constexpr uint32_t kPressBits = kUiScrollRepeat | kArrows | kPages | kThumbs;

// Window images of the bars.
constexpr uint32_t kArrowLeft = 90, kArrowRight = 91, kThumbMiddleX = 92, kTrackX = 93;
constexpr uint32_t kArrowUp = 94, kArrowDown = 95, kThumbMiddleY = 96, kTrackY = 97;
constexpr uint32_t kPressedOffset = 8;  // 98..105: pressed arrows, dragged thumbs, paging tracks
// The opposite end of a thumb is the next image, 193 or 195. While the thumb is dragged its ends
// move on by 4, to 196..199, unlike the other images, which move on by 8.
constexpr uint32_t kThumbEndLeft = 192, kThumbEndTop = 194, kDraggedThumbOffset = 4;

int32_t W(uint32_t image) { return UiWindowImage_Width(image); }
int32_t H(uint32_t image) { return UiWindowImage_Height(image); }

// The box that holds a secondary grab, -1 none.
uint32_t grabbedBox = kUiNone;

// The first child is the scrolled content. The result can be null for a box without children,
// which the callers test.
UiNode* contentOf(UiNode* node) { return UiNode_At(node->firstChild); }

// Saturates instead of wrapping: offsets and edges are summed in 64 bits and a result out of range
// sticks to the nearest 32-bit limit.
int32_t clampToInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Step 1 of ApplyScroll: the content at the scroll offsets (without the inset).
void placeContent(UiScrollList* b, UiNode* content) {
    UiNode* node = &b->node;
    // The content's right and bottom offsets count as its size, so the left and top offsets are a
    // margin inside it. With leftOffset 4 and rightOffset 200 the content is 200 wide for
    // scrolling, and its rectangle covers 4 to 200.
    b->contentWidth = content->rightOffset;
    b->contentHeight = content->bottomOffset;
    content->left = clampToInt(int64_t{node->left} + b->scrollX + content->leftOffset);
    content->top = clampToInt(int64_t{node->top} + b->scrollY + content->topOffset);
    content->right = clampToInt(int64_t{node->left} + b->scrollX + b->contentWidth);
    content->bottom = clampToInt(int64_t{node->top} + b->scrollY + b->contentHeight);
}

// Scroll offsets in [view - content, 0].
int32_t clampOffset(int64_t scroll, int32_t view, int32_t content) {
    // The order of the two tests matters. With view 100 and content 300, -250 becomes -200, which
    // shows the end. With content 60 the first test turns 0 into 40 and the second brings it back
    // to 0, so short content stays at the start.
    if (int64_t{content} + scroll < view) scroll = int64_t{view} - content;
    if (scroll > 0) scroll = 0;
    return clampToInt(scroll);
}

// Start and end of one thumb along a track of length T starting at `start`.
void thumb(int32_t* thumbStart, int32_t* thumbEnd, int32_t start, int64_t track, int32_t shortest, int32_t view,
           int32_t content, int32_t scroll) {
    *thumbStart += start;
    *thumbEnd += start;
    // The caller has put the offset of a bar on the other axis into both ends, hence the
    // additions. With track 200, view 100, content 400 and scroll -150 the length is 50 and the
    // position 150 * 150 / 300 = 75. Testing content > 0 as well keeps the division by content
    // valid when frames and bars have made the view negative.
    int64_t length = track, position = 0;
    if (content > view && content > 0) {
        length = std::max<int64_t>(shortest, int64_t{view} * track / content);
        position = -int64_t{scroll} * (track - length) / (int64_t{content} - view);
    }
    *thumbStart = clampToInt(*thumbStart + position);
    *thumbEnd = clampToInt(*thumbEnd + position + length);
}

// What the two arrows and a vertical bar leave of the width: 200 wide with 16-pixel arrows and a
// 16-pixel vertical bar gives 152. Drag uses the same length to turn a thumb position back into an
// offset.
int64_t trackX(const UiScrollList* b) {
    return int64_t{b->node.width} - 2 * int64_t{W(kArrowLeft)} - ((b->node.kindFlags & kShownY) != 0 ? W(kArrowUp) : 0);
}
int64_t trackY(const UiScrollList* b) {
    return int64_t{b->node.height} - 2 * int64_t{H(kArrowUp)} - ((b->node.kindFlags & kShownX) != 0 ? H(kArrowLeft) : 0);
}

// The row of a box that shows whole rows, 0 for other boxes.
int32_t wholeRow(const UiScrollList* b) {
    // stepY doubles as the row height. Requiring it to be positive lets callers divide by any
    // result other than 0.
    return (b->node.kindFlags & kUiScrollWholeRows) != 0 && b->stepY > 0 ? b->stepY : 0;
}

// A vertical offset (clamped) on the nearest whole row, for a box that shows
// whole rows. The content's end stays reachable: an offset that shows the
// end is kept (it is a whole row where the content is whole rows).
int32_t snapToRow(const UiScrollList* b, int32_t scroll) {
    // Expects an offset of 0 or less, as clampOffset returns. Half a row is added before dividing
    // so that it rounds to the nearest: with rows of 20, -47 gives 57 / 20 = 2 rows and -40, while
    // -50 gives 3 rows and -60.
    const int64_t row = wholeRow(b);
    if (row == 0 || int64_t{scroll} == int64_t{b->viewHeight} - b->contentHeight) return scroll;
    const int64_t rows = (-int64_t{scroll} + row / 2) / row;
    return clampToInt(-rows * row);
}

// ApplyScroll steps 2 to 5.
void clampPlaceAndThumbs(UiScrollList* b, UiNode* content) {
    UiNode* node = &b->node;
    b->scrollX = clampOffset(b->scrollX, b->viewWidth, b->contentWidth);
    // Clamped again after snapping, because rounding can pass the end. With rows of 20, view 50
    // and content 105 the limit is -55; -52 snaps to -60 and the outer clamp brings it back to
    // -55.
    b->scrollY = clampOffset(snapToRow(b, clampOffset(b->scrollY, b->viewHeight, b->contentHeight)), b->viewHeight,
                             b->contentHeight);
    // Both callers have already placed the content once, to learn its size for the clamps. This
    // second placement uses the clamped offsets, and the inset is added on top of it.
    placeContent(b, content);
    content->left = clampToInt(int64_t{content->left} + b->insetX);
    content->right = clampToInt(int64_t{content->right} + b->insetX);
    content->top = clampToInt(int64_t{content->top} + b->insetY);
    content->bottom = clampToInt(int64_t{content->bottom} + b->insetY);
    // Subtracted as unsigned because the edges may sit at the 32-bit limits, where a signed
    // difference would overflow.
    content->width = static_cast<int32_t>(static_cast<uint32_t>(content->right) - static_cast<uint32_t>(content->left));
    content->height = static_cast<int32_t>(static_cast<uint32_t>(content->bottom) - static_cast<uint32_t>(content->top));
    // The content lays out its own children from the rectangle just written, so this has to follow
    // the edges and the size. It runs on every scroll, not just when the box itself is laid out.
    UiNode_CallLayout(content);
    uint32_t f = node->kindFlags;
    b->thumbStartX = b->thumbEndX = b->thumbStartY = b->thumbEndY = 0;
    // The axes cross here: a bar along the top pushes the vertical thumb down by its height, and a
    // bar on the left pushes the horizontal thumb right by its width. thumb() adds to these
    // values, so they must be set first.
    if ((f & kUiScrollBarTop) != 0) b->thumbStartY = b->thumbEndY = H(kArrowLeft);
    if ((f & kUiScrollBarLeft) != 0) b->thumbStartX = b->thumbEndX = W(kArrowUp);
    if ((f & kShownX) != 0) {
        // The shortest thumb is two end images long, so that its two ends do not overlap when
        // drawn.
        thumb(&b->thumbStartX, &b->thumbEndX, W(kArrowLeft), trackX(b), 2 * W(kThumbEndLeft), b->viewWidth,
              b->contentWidth, b->scrollX);
    }
    if ((f & kShownY) != 0) {
        thumb(&b->thumbStartY, &b->thumbEndY, H(kArrowUp), trackY(b), 2 * H(kThumbEndTop), b->viewHeight,
              b->contentHeight, b->scrollY);
    }
}

void apply(UiScrollList* b) { UiScrollList_ApplyScroll(&b->node); }

// Positive amounts move the content right and down, towards its start. Callers need not check the
// range, since apply clamps the new offsets and then moves the content and the thumbs.
void scrollBy(UiScrollList* b, int64_t dx, int64_t dy) {
    b->scrollX = clampToInt(b->scrollX + dx);
    b->scrollY = clampToInt(b->scrollY + dy);
    apply(b);
}

// A node's kind is known by the address of its class table. The entry points that take an
// arbitrary node use this before they treat it as a scroll box.
bool isBox(const UiNode* node) { return node != nullptr && node->classTable == Ptr32_FromPointer(&UiScrollListClass); }

// Where a relative point lies on the bars.
enum class Part { None, ArrowLeft, TrackLeft, ThumbX, TrackRight, ArrowRight, ArrowUp, TrackUp, ThumbY, TrackDown, ArrowDown };

// Takes a point relative to the box's corner. The corner where two bars meet belongs to neither
// and gives None, because the horizontal bar's span leaves out the vertical bars and the reverse.
Part partAt(const UiScrollList* b, int32_t ry, int32_t rx) {
    const UiNode* node = &b->node;
    uint32_t f = node->kindFlags;
    int32_t barH = H(kArrowLeft), barW = W(kArrowUp);
    bool inRow = ((f & kUiScrollBarTop) != 0 && ry >= 0 && ry < barH) ||
                 ((f & kUiScrollBarBottom) != 0 && ry >= node->height - barH && ry < node->height);
    int32_t lo = (f & kUiScrollBarLeft) != 0 ? barW : 0;
    int32_t hi = node->width - ((f & kUiScrollBarRight) != 0 ? barW : 0);
    if (inRow && rx >= lo && rx < hi) {
        int32_t arrow = W(kArrowLeft);
        // The thumb's edges split the bar first, and what lies before or after it is then split
        // into arrow and track. This relies on the thumb offsets of the last ApplyScroll or
        // Layout.
        if (rx < b->thumbStartX) return rx < lo + arrow ? Part::ArrowLeft : Part::TrackLeft;
        if (rx < b->thumbEndX) return Part::ThumbX;
        return rx >= hi - arrow ? Part::ArrowRight : Part::TrackRight;
    }
    bool inColumn = ((f & kUiScrollBarLeft) != 0 && rx >= 0 && rx < barW) ||
                    ((f & kUiScrollBarRight) != 0 && rx >= node->width - barW && rx < node->width);
    int32_t top = (f & kUiScrollBarTop) != 0 ? barH : 0;
    int32_t bottom = node->height - ((f & kUiScrollBarBottom) != 0 ? barH : 0);
    if (inColumn && ry >= top && ry < bottom) {
        int32_t arrow = H(kArrowUp);
        if (ry < b->thumbStartY) return ry < top + arrow ? Part::ArrowUp : Part::TrackUp;
        if (ry < b->thumbEndY) return Part::ThumbY;
        return ry >= bottom - arrow ? Part::ArrowDown : Part::TrackDown;
    }
    return Part::None;
}

// A press on an arrow scrolls one row at once: a list's row height, else
// the arrow's step (14 pixels, the wheel's, where the box has none), so that
// a click moves the content even when no tick falls between its press and
// its release. Held, the arrow then repeats its step per tick after
// kArrowRepeatDelayTicks, so that a click scrolls one row and no more.
constexpr uint32_t kArrowRepeatDelayTicks = 6;
// One counter serves all boxes, since a press on an arrow sets it back to 0.
uint32_t arrowHeldTicks;

int64_t arrowRow(UiScrollList* b, bool vertical) {
    if (vertical && wholeRow(b) != 0) return wholeRow(b);
    UiNode* content = contentOf(&b->node);
    // A list's own row height goes before the box's step, so that one click moves the list by
    // exactly one of its rows.
    if (vertical && content != nullptr && UiListBox_IsList(content) && UiListBox_Of(content)->rowHeight > 0) {
        return UiListBox_Of(content)->rowHeight;
    }
    const int32_t step = vertical ? b->stepY : b->stepX;
    return step > 0 ? step : 14;
}

// Reads the arrow bits and not the repeat bit, so the held arrow is still known while the pointer
// is off it. When it returns 0, *part is left unset and must not be read.
uint32_t heldArrowPart(uint32_t f, Part* part) {
    if ((f & kUiScrollArrowLeft) != 0) *part = Part::ArrowLeft;
    else if ((f & kUiScrollArrowRight) != 0) *part = Part::ArrowRight;
    else if ((f & kUiScrollArrowUp) != 0) *part = Part::ArrowUp;
    else if ((f & kUiScrollArrowDown) != 0) *part = Part::ArrowDown;
    else return 0;
    return 1;
}

// Half a view, the track's page move (a whole row at least where the box
// shows whole rows).
int64_t halfViewY(const UiScrollList* b) {
    const int64_t row = wholeRow(b);
    if (row == 0) return b->viewHeight / 2;
    // Rounded down to whole rows, with one row as the least. With rows of 20 a view of 50 gives 25
    // / 20 * 20 = 20, and a view of 30 would give 0 without the max, so paging would stand still.
    return std::max<int64_t>(row, b->viewHeight / 2 / row * row);
}

// Takes absolute coordinates. The right and bottom edges are outside, and so are the frames and
// bars, which the inset and the view size leave out.
bool inView(const UiScrollList* b, int32_t y, int32_t x) {
    int64_t left = int64_t{b->node.left} + b->insetX, top = int64_t{b->node.top} + b->insetY;
    return x >= left && x < left + b->viewWidth && y >= top && y < top + b->viewHeight;
}

// The cursor shape for the axes that can scroll: 1 for both, 4 for vertical, 5 for horizontal. 0
// means that nothing scrolls, and GrabPress then leaves the cursor as it is.
uint32_t grabShape(uint32_t f) {
    bool h = (f & kShownX) != 0, v = (f & kShownY) != 0;
    return h && v ? 1 : v ? 4 : h ? 5 : 0;
}

void selectShape(uint32_t shape) {
    if (CursorHook_SelectShape != nullptr) CursorHook_SelectShape(shape);
}

UiNodeRoutines scrollRoutines() {
    // Starts from the defaults, so a routine not replaced below keeps the common node behaviour.
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = UiScrollList_Relocate;
    r.draw = UiScrollList_Draw;
    r.layout = UiScrollList_Layout;
    r.primaryPress = UiScrollList_Press;
    r.primaryRelease = UiScrollList_Release;
    r.secondaryPress = UiScrollList_GrabPress;
    r.secondaryRelease = UiScrollList_GrabRelease;
    r.primaryDrag = UiScrollList_Drag;
    r.secondaryDrag = UiScrollList_GrabDrag;
    r.pointerOver = UiScrollList_PointerOver;
    r.hitTest = UiScrollList_HitTest;
    r.tick = UiScrollList_Tick;
    r.wheel = UiScrollList_Wheel;
    return r;
}

}  // namespace

UiNodeClass UiScrollListClass = UiNodeClass_Make(scrollRoutines());

void UiScrollList_Relocate(uint32_t base, UiNode* node) {
    UiNode_RelocateChildren(base, node);
    UiScrollList* b = UiScrollList_Of(node);
    if (UiNode* content = contentOf(node)) {
        b->contentWidth = content->rightOffset;
        b->contentHeight = content->bottomOffset;
        // The box starts at the content's beginning. View, insets and thumbs are not worked out
        // here; they come from Layout.
        b->scrollX = b->scrollY = 0;
    }
}

// Run this after changing the offsets or the content's size: it reads the size again, clamps,
// moves the content and recomputes the thumbs. It uses the view and bars of the last Layout, so it
// neither shows nor hides a bar.
void UiScrollList_ApplyScroll(UiNode* box) {
    UiNode* content = contentOf(box);
    if (content == nullptr) return;
    UiScrollList* b = UiScrollList_Of(box);
    placeContent(b, content);
    clampPlaceAndThumbs(b, content);
}

void UiScrollList_Layout(UiNode* box) {
    UiScrollList* b = UiScrollList_Of(box);
    box->width = static_cast<int32_t>(static_cast<uint32_t>(box->right) - static_cast<uint32_t>(box->left));
    box->height = static_cast<int32_t>(static_cast<uint32_t>(box->bottom) - static_cast<uint32_t>(box->top));
    // Bars are decided from nothing on each layout, so one that is no longer needed goes away.
    // This comes before the return for a missing content, which leaves an empty box without bars.
    box->kindFlags &= ~(kShownX | kShownY);
    UiNode* content = contentOf(box);
    if (content == nullptr) return;
    placeContent(b, content);
    b->insetX = b->insetY = 0;
    b->viewWidth = box->width;
    b->viewHeight = box->height;
    // A frame moves the content in by one image and takes two from the view: with a 4-pixel image
    // a box 200 wide gets inset 4 and view 192. Both frames can be present and then add up.
    for (auto [flag, image] : {std::pair{kUiScrollOuterFrame, 106u}, std::pair{kUiScrollInnerFrame, 114u}}) {
        if ((box->kindFlags & flag) == 0) continue;
        b->insetX += W(image);
        b->insetY += H(image);
        b->viewWidth -= 2 * W(image);
        b->viewHeight -= 2 * H(image);
    }
    bool needX = b->contentWidth > b->viewWidth, needY = b->contentHeight > b->viewHeight;
    // A bar on one axis takes room from the other. With a view of 100 by 100, content of 95 by 300
    // and bars 16 thick, the vertical bar leaves 84 columns, so 95 now needs a horizontal bar too.
    // One pass is enough, as each test can only add the bar that the other axis lacks.
    if (needY && int64_t{b->contentWidth} > int64_t{b->viewWidth} - W(kArrowUp)) needX = true;
    if (needX && int64_t{b->contentHeight} > int64_t{b->viewHeight} - H(kArrowLeft)) needY = true;
    uint32_t f = box->kindFlags;
    if (needX) {
        // A needed bar appears on the sides the box allows. If it allows none, the axis gets no
        // shown bit, and so the wheel and the grab do not move it.
        f |= ((f & kUiScrollAllowTop) != 0 ? kUiScrollBarTop : 0) | ((f & kUiScrollAllowBottom) != 0 ? kUiScrollBarBottom : 0);
    }
    if (needY) {
        f |= ((f & kUiScrollAllowLeft) != 0 ? kUiScrollBarLeft : 0) | ((f & kUiScrollAllowRight) != 0 ? kUiScrollBarRight : 0);
    }
    box->kindFlags = f;
    for (uint32_t bar : {kUiScrollBarTop, kUiScrollBarBottom}) {
        if ((f & bar) == 0) continue;
        b->viewHeight -= H(kArrowLeft);
        // Any bar shrinks the view, but just a top or left one also shifts the content.
        if (bar == kUiScrollBarTop) b->insetY += H(kArrowLeft);
    }
    for (uint32_t bar : {kUiScrollBarLeft, kUiScrollBarRight}) {
        if ((f & bar) == 0) continue;
        b->viewWidth -= W(kArrowUp);
        if (bar == kUiScrollBarLeft) b->insetX += W(kArrowUp);
    }
    // Rows that scroll show whole: the view ends at a row's end, the rest
    // of the frame's inside stays empty.
    if (const int32_t row = wholeRow(b); row != 0 && (f & kShownY) != 0 && b->viewHeight > row) {
        b->viewHeight -= b->viewHeight % row;
    }
    // The offsets from before the layout are kept and clamped to the new view, so a resized box
    // stays near where it was scrolled.
    clampPlaceAndThumbs(b, content);
}

void UiScrollList_Press(int32_t, int32_t y, int32_t x, UiNode* node) {
    UiScrollList* b = UiScrollList_Of(node);
    int32_t ry = y - node->top, rx = x - node->left;
    switch (partAt(b, ry, rx)) {
        case Part::None: return;
        case Part::ArrowLeft:
            node->kindFlags |= kUiScrollRepeat | kUiScrollArrowLeft;
            scrollBy(b, arrowRow(b, false), 0);
            arrowHeldTicks = 0;
            break;
        case Part::TrackLeft:
            // A track click moves half a view on the press and the other half in Release, so the
            // content passes through a middle position. The page bit set here tells Release which
            // way to go on.
            scrollBy(b, b->viewWidth / 2, 0);
            node->kindFlags |= kUiScrollPageLeft;
            break;
        case Part::ThumbX:
            // For a thumb, grabX and grabY hold the pointer's distance from the thumb's start, so
            // the thumb does not jump when dragged. A secondary grab uses the same fields for the
            // absolute pointer position.
            b->grabX = rx - b->thumbStartX;
            node->kindFlags |= kUiScrollThumbX;
            break;
        case Part::TrackRight:
            scrollBy(b, -(b->viewWidth / 2), 0);
            node->kindFlags |= kUiScrollPageRight;
            break;
        case Part::ArrowRight:
            node->kindFlags |= kUiScrollRepeat | kUiScrollArrowRight;
            scrollBy(b, -arrowRow(b, false), 0);
            arrowHeldTicks = 0;
            break;
        case Part::ArrowUp:
            node->kindFlags |= kUiScrollRepeat | kUiScrollArrowUp;
            scrollBy(b, 0, arrowRow(b, true));
            arrowHeldTicks = 0;
            break;
        case Part::TrackUp:
            scrollBy(b, 0, halfViewY(b));
            node->kindFlags |= kUiScrollPageUp;
            break;
        case Part::ThumbY:
            b->grabY = ry - b->thumbStartY;
            node->kindFlags |= kUiScrollThumbY;
            break;
        case Part::TrackDown:
            scrollBy(b, 0, -halfViewY(b));
            node->kindFlags |= kUiScrollPageDown;
            break;
        case Part::ArrowDown:
            node->kindFlags |= kUiScrollRepeat | kUiScrollArrowDown;
            scrollBy(b, 0, -arrowRow(b, true));
            arrowHeldTicks = 0;
            break;
    }
    UiNode_Invalidate(node);
}

void UiScrollList_Drag(int32_t, int32_t y, int32_t x, UiNode* node) {
    UiScrollList* b = UiScrollList_Of(node);
    uint32_t f = node->kindFlags;
    // A held track does not follow the pointer; its second half page waits for the release.
    if ((f & kPages) != 0) return;
    if ((f & kUiScrollThumbX) != 0) {
        // Where the thumb's start should be, counted from the start of the track.
        int64_t p = int64_t{x} - b->grabX - node->left - W(kArrowLeft) - ((f & kUiScrollBarLeft) != 0 ? W(kArrowUp) : 0);
        // Negative or 0: the thumb's length less the track's. Dividing by it gives the offset its
        // minus sign and inverts thumb(): with track 200, thumb 50, content 400 and view 100, p =
        // 75 gives 75 * 300 / -150 = -150. Positions off the track are clamped by apply.
        int64_t spare = int64_t{b->thumbEndX} - b->thumbStartX - trackX(b);
        if (spare != 0) {
            b->scrollX = clampToInt(p * (int64_t{b->contentWidth} - b->viewWidth) / spare);
            apply(b);
            UiNode_Invalidate(node);
        }
    }
    if ((f & kUiScrollThumbY) != 0) {
        int64_t p = int64_t{y} - b->grabY - node->top - H(kArrowUp) - ((f & kUiScrollBarTop) != 0 ? H(kArrowLeft) : 0);
        int64_t spare = int64_t{b->thumbEndY} - b->thumbStartY - trackY(b);
        if (spare != 0) {
            b->scrollY = clampToInt(p * (int64_t{b->contentHeight} - b->viewHeight) / spare);
            apply(b);
            UiNode_Invalidate(node);
        }
    }
    Part held;
    if (heldArrowPart(f, &held) != 0) {
        bool over = partAt(b, y - node->top, x - node->left) == held;
        // Sliding off a held arrow stops the repeat and sliding back resumes it. The arrow bit
        // stays set meanwhile, and the tick count is kept, so the delay does not start over.
        if (over != ((f & kUiScrollRepeat) != 0)) {
            node->kindFlags ^= kUiScrollRepeat;
            apply(b);
            UiNode_Invalidate(node);
        }
    }
}

void UiScrollList_Tick(UiNode* node) {
    uint32_t f = node->kindFlags;
    if ((f & kUiScrollRepeat) == 0) return;
    // The first six ticks are used up by the delay and the seventh scrolls. The count then stays
    // at 6, so each later tick scrolls as well.
    if (arrowHeldTicks < kArrowRepeatDelayTicks) {
        ++arrowHeldTicks;
        return;
    }
    UiScrollList* b = UiScrollList_Of(node);
    int64_t dx = 0, dy = 0;
    if ((f & kUiScrollArrowLeft) != 0) dx += b->stepX;
    if ((f & kUiScrollArrowRight) != 0) dx -= b->stepX;
    if ((f & kUiScrollArrowUp) != 0) dy += b->stepY;
    if ((f & kUiScrollArrowDown) != 0) dy -= b->stepY;
    scrollBy(b, dx, dy);
    UiNode_Invalidate(node);
}

void UiScrollList_Release(int32_t, int32_t, int32_t, UiNode* node) {
    UiScrollList* b = UiScrollList_Of(node);
    uint32_t f = node->kindFlags;
    // The second half of a page move, made wherever the pointer is by now. It has to come before
    // the press bits are cleared.
    if ((f & kUiScrollPageLeft) != 0) scrollBy(b, b->viewWidth / 2, 0);
    if ((f & kUiScrollPageRight) != 0) scrollBy(b, -(b->viewWidth / 2), 0);
    if ((f & kUiScrollPageUp) != 0) scrollBy(b, 0, halfViewY(b));
    if ((f & kUiScrollPageDown) != 0) scrollBy(b, 0, -halfViewY(b));
    node->kindFlags &= ~kPressBits;
    UiNode_Invalidate(node);
}

void UiScrollList_Wheel(int32_t wheel, int32_t, int32_t, UiNode* node) {
    uint32_t f = node->kindFlags;
    // The wheel moves the vertical axis alone. It is ignored while an arrow is repeating, so that
    // the two do not scroll at once.
    if ((f & kShownY) == 0 || (f & kUiScrollRepeat) != 0 || (node->state & kUiDisabled) != 0 || wheel == 0) return;
    UiNode* content = contentOf(node);
    // Pixels for one unit of wheel, replaced by the row height in a box of whole rows: there a
    // wheel of -2 with rows of 20 scrolls by -40, towards the end.
    int64_t step = content != nullptr && UiListBox_IsList(content) ? 15 : 14;
    if (const int32_t row = wholeRow(UiScrollList_Of(node)); row != 0) step = row;
    scrollBy(UiScrollList_Of(node), 0, int64_t{wheel} * step);
    UiNode_Invalidate(node);
}

void UiScrollList_GrabPress(int32_t, int32_t y, int32_t x, UiNode* node) {
    UiScrollList* b = UiScrollList_Of(node);
    // The freeze and the recorded box are set before the view test, so they also apply to a press
    // on a bar. GrabRelease and EndGrab put both back.
    ++PointerFreeze;
    grabbedBox = Ptr32_FromPointer(node);
    b->grabX = x;
    b->grabY = y;
    // A grab ends a primary press in progress, so a held arrow stops repeating and a started page
    // move gets no second half.
    node->kindFlags &= ~kPressBits;
    if (!inView(b, y, x)) return;
    node->kindFlags |= kUiScrollGrabbed;
    if (uint32_t shape = grabShape(node->kindFlags)) selectShape(shape);
}

void UiScrollList_GrabDrag(int32_t, int32_t y, int32_t x, UiNode* node) {
    UiScrollList* b = UiScrollList_Of(node);
    uint32_t f = node->kindFlags;
    // The sign is that of moving the view, not of pulling the content: a pointer 10 to the right
    // of the grab point gives -10 and shows what lies further right.
    int64_t dx = (f & kShownX) != 0 ? int64_t{b->grabX} - x : 0;
    int64_t dy = (f & kShownY) != 0 ? int64_t{b->grabY} - y : 0;
    // A box of whole rows moves by the whole rows of the motion; the rest
    // stays in the pointer's distance from the grab point, to add to the
    // next motion.
    int64_t pointerY = b->grabY;
    if (const int64_t row = wholeRow(b); row != 0 && dy != 0) {
        // With rows of 20, a grab at 100 and the pointer at 147, dy is -47 and the rest -7. The
        // box scrolls by -40 and the pointer goes back to 107, so the 7 pixels count in the next
        // motion.
        const int64_t rest = dy % row;
        dy -= rest;
        pointerY = int64_t{b->grabY} - rest;
    }
    scrollBy(b, dx, dy);
    UiNode_Invalidate(node);
    // Puts the pointer back at the grab point, give or take the rest, because the next drag is
    // measured from there again. It also keeps a long drag from running into the screen's edge.
    if (InputHook_WarpMouse != nullptr) InputHook_WarpMouse(clampToInt(pointerY), b->grabX);
}

void UiScrollList_GrabRelease(int32_t, int32_t, int32_t, UiNode* node) {
    node->kindFlags &= ~kUiScrollGrabbed;
    grabbedBox = kUiNone;
    PointerFreeze = 0;
    selectShape(0);
}

// Ends a grab without being given the node, from the recorded box. When no box is recorded, the
// freeze and the cursor are left untouched, so calling it again does no harm.
void UiScrollList_EndGrab() {
    UiNode* box = UiNode_At(grabbedBox);
    if (box == nullptr) return;
    grabbedBox = kUiNone;
    box->kindFlags &= ~kUiScrollGrabbed;
    PointerFreeze = 0;
    selectShape(0);
}

uint32_t UiScrollList_PointerOver(int32_t, int32_t, UiNode* node) {
    return (node->kindFlags & kUiScrollGrabbed) != 0 ? grabShape(node->kindFlags) : 0;
}

UiNode* UiScrollList_HitTest(int32_t y, int32_t x, UiNode* node) {
    // A grabbed box takes the pointer itself, even over its children, so the drag and the release
    // reach it.
    if ((node->kindFlags & kUiScrollGrabbed) != 0) return node;
    // Children are searched within the view alone. Content scrolled under a bar or frame is still
    // placed there, and would otherwise catch clicks meant for the bar.
    if (inView(UiScrollList_Of(node), y, x)) return UiNode_HitTest(y, x, node);
    return node;
}

void UiScrollList_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    // If the surface cannot be locked, nothing is drawn, the children included.
    if (!UiKind_LockSurface()) return;
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    const UiScrollList* b = UiScrollList_Of(node);
    const uint32_t f = node->kindFlags;
    auto image = [&](uint32_t plain, bool pressed, int32_t ry, int32_t rx) {
        UiWidget_DrawImage(clip, pressed ? plain + kPressedOffset : plain, node->top + ry, node->left + rx, false);
    };
    auto row = [&](uint32_t img, int32_t right, int32_t top, int32_t left) {
        UiWindowGraphics_TileRow(clipBottom, clipRight, clipTop, clipLeft, img, right, top, left, node);
    };
    auto column = [&](uint32_t img, int32_t bottom, int32_t top, int32_t left) {
        UiWindowGraphics_TileColumn(clipBottom, clipRight, clipTop, clipLeft, img, bottom, top, left, node);
    };
    const bool repeat = (f & kUiScrollRepeat) != 0;
    const int32_t barH = H(kArrowLeft), barW = W(kArrowUp);
    const int32_t left = (f & kUiScrollBarLeft) != 0 ? barW : 0;
    const int32_t right = node->width - ((f & kUiScrollBarRight) != 0 ? barW : 0);
    const int32_t top = (f & kUiScrollBarTop) != 0 ? barH : 0;
    const int32_t bottom = node->height - ((f & kUiScrollBarBottom) != 0 ? barH : 0);
    for (uint32_t bar : {kUiScrollBarTop, kUiScrollBarBottom}) {
        if ((f & bar) == 0) continue;
        int32_t y = bar == kUiScrollBarTop ? 0 : node->height - barH;
        int32_t arrow = W(kArrowLeft);
        bool dragged = (f & kUiScrollThumbX) != 0;
        uint32_t ends = kThumbEndLeft + (dragged ? kDraggedThumbOffset : 0);
        int32_t endW = W(kThumbEndLeft);
        image(kArrowLeft, repeat && (f & kUiScrollArrowLeft) != 0, y, left);
        image(kArrowRight, repeat && (f & kUiScrollArrowRight) != 0, y, right - arrow);
        // The track is drawn in two pieces, before and after the thumb, so that the one being
        // paged can show its pressed image by itself.
        row((f & kUiScrollPageLeft) != 0 ? kTrackX + kPressedOffset : kTrackX, b->thumbStartX, y, left + arrow);
        row((f & kUiScrollPageRight) != 0 ? kTrackX + kPressedOffset : kTrackX, right - arrow, y, b->thumbEndX);
        image(ends, false, y, b->thumbStartX);
        image(ends + 1, false, y, b->thumbEndX - endW);
        // The middle is tiled between the two end images; a thumb of the shortest length has no
        // middle left.
        row(dragged ? kThumbMiddleX + kPressedOffset : kThumbMiddleX, b->thumbEndX - endW, y, b->thumbStartX + endW);
    }
    for (uint32_t bar : {kUiScrollBarLeft, kUiScrollBarRight}) {
        if ((f & bar) == 0) continue;
        int32_t x = bar == kUiScrollBarLeft ? 0 : node->width - barW;
        int32_t arrow = H(kArrowUp);
        bool dragged = (f & kUiScrollThumbY) != 0;
        uint32_t ends = kThumbEndTop + (dragged ? kDraggedThumbOffset : 0);
        int32_t endH = H(kThumbEndTop);
        image(kArrowUp, repeat && (f & kUiScrollArrowUp) != 0, top, x);
        image(kArrowDown, repeat && (f & kUiScrollArrowDown) != 0, bottom - arrow, x);
        column((f & kUiScrollPageUp) != 0 ? kTrackY + kPressedOffset : kTrackY, b->thumbStartY, top + arrow, x);
        column((f & kUiScrollPageDown) != 0 ? kTrackY + kPressedOffset : kTrackY, bottom - arrow, b->thumbEndY, x);
        image(ends, false, b->thumbStartY, x);
        image(ends + 1, false, b->thumbEndY - endH, x);
        column(dragged ? kThumbMiddleY + kPressedOffset : kThumbMiddleY, b->thumbEndY - endH, b->thumbStartY + endH, x);
    }
    // Left, top, right and bottom of what the bars leave, relative to the box. The frames, the
    // background tile and the children's clip below all work from this array.
    int32_t rect[4] = {left, top, right, bottom};
    if ((f & kUiScrollOuterFrame) != 0) UiWindowGraphics_DrawBox(clipBottom, clipRight, clipTop, clipLeft, node, 106, rect);
    if ((f & kUiScrollInnerFrame) != 0) UiWindowGraphics_DrawBox(clipBottom, clipRight, clipTop, clipLeft, node, 114, rect);
    if ((f & (kUiScrollTile122 | kUiScrollTile0)) != 0) {
        uint32_t tile = (f & kUiScrollTile122) != 0 ? 122 : 0;
        UiWindowGraphics_TileRect(clipBottom, clipRight, clipTop, clipLeft, tile, rect[3], rect[2], rect[1], rect[0], node);
    }
    // Released before the children draw, since they draw through their own routines, and a scroll
    // box among them takes the lock itself.
    UiKind_UnlockSurface();
    int32_t cutLeft = std::max(clipLeft, node->left + rect[0]), cutTop = std::max(clipTop, node->top + rect[1]);
    int32_t cutRight = std::min(clipRight, node->left + rect[2]), cutBottom = std::min(clipBottom, node->top + rect[3]);
    // Rows that do not fit whole are cut off at the view's end, so the strip left below it shows
    // background and not part of a row.
    if (wholeRow(b) != 0) cutBottom = clampToInt(std::min<int64_t>(cutBottom, int64_t{node->top} + b->insetY + b->viewHeight));
    if (cutLeft < cutRight && cutTop < cutBottom) UiNode_DrawChildren(cutBottom, cutRight, cutTop, cutLeft, node);
}

// Scrolls as little as needed to show a rectangle given in the content's coordinates. Only an axis
// with a bar moves, and apply still clamps and snaps the outcome.
void UiScrollList_ScrollToRect(int32_t bottom, int32_t right, int32_t top, int32_t left, UiNode* box) {
    if (!isBox(box)) return;
    UiScrollList* b = UiScrollList_Of(box);
    const int32_t oldX = b->scrollX, oldY = b->scrollY;
    auto axis = [](int32_t* scroll, int64_t view, int64_t low, int64_t high) {
        // The visible part runs from -scroll to view - scroll. With view 100 and scroll -50 that
        // is 50 to 150: a range 180 to 200 gives -100, which puts its end at the view's end. A
        // range 180 to 330 is longer than the view and gives -180, so its start is shown. A range
        // 20 to 40 gives -20.
        if (high > view - *scroll) {
            *scroll = clampToInt(low < high - view ? -low : view - high);
        } else if (low < -int64_t{*scroll}) {
            *scroll = clampToInt(-low);
        }
    };
    if ((box->kindFlags & kShownX) != 0) axis(&b->scrollX, b->viewWidth, left, right);
    if ((box->kindFlags & kShownY) != 0) axis(&b->scrollY, b->viewHeight, top, bottom);
    if (b->scrollX != oldX || b->scrollY != oldY) apply(b);
    UiNode_Invalidate(box);
}

uint64_t UiScrollList_ViewSize(UiNode* box) {
    if (!isBox(box)) return 0;
    const UiScrollList* b = UiScrollList_Of(box);
    // The width is in the low 32 bits and the height in the high ones. Each goes through uint32_t
    // first, as a negative width would otherwise spread its sign into the height.
    return uint64_t{static_cast<uint32_t>(b->viewWidth)} | uint64_t{static_cast<uint32_t>(b->viewHeight)} << 32;
}
