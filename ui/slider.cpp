// The slider. Positions and values are worked out in 64 bits: a range may
// span the whole 32-bit field and a track may be as long as a node, so the
// products never wrap. A maximum below the minimum counts as the minimum.
#include "ui/slider.h"

#include <algorithm>
#include <cstdint>

#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

namespace {

// The cast checks nothing, so each routine here relies on being handed a node that really is a
// slider.
UiSlider* sliderOf(UiNode* node) { return reinterpret_cast<UiSlider*>(node); }
bool disabled(const UiNode* node) { return (node->state & kUiDisabled) != 0; }

int64_t minimumOf(const UiSlider* s) { return s->minimum; }
// Never returns less than the minimum, which keeps the range non-negative and gives std::clamp in
// store a valid pair of bounds.
int64_t maximumOf(const UiSlider* s) { return std::max<int64_t>(s->maximum, s->minimum); }

// E: the range, 1 when it is empty.
uint64_t extentOf(const UiSlider* s) {
    // An empty range becomes 1 because Draw divides by this result. Drag needs the true range, 0
    // included, and subtracts the bounds itself.
    int64_t e = maximumOf(s) - minimumOf(s);
    return e == 0 ? 1 : static_cast<uint64_t>(e);
}
// A: the value's distance from the minimum within the range.
uint64_t amountOf(const UiSlider* s) {
    // Limits the value for drawing only and leaves the stored one alone: with a range of 10 to 20,
    // a value of 25 gives 10 and a value of 3 gives 0.
    int64_t a = std::min<int64_t>(s->value, maximumOf(s)) - minimumOf(s);
    return a < 0 ? 0 : static_cast<uint64_t>(a);
}
// A track no longer than the thumb counts as 1 pixel.
// Tracks are at most 2^31 pixels: a track times a range stays below 2^63.
uint64_t trackOf(int64_t length) { return length <= 0 ? 1 : static_cast<uint64_t>(std::min<int64_t>(length, INT32_MAX)); }

// q / d rounded to the nearest (up only when the remainder is more than half).
uint64_t nearest(uint64_t q, uint64_t d) {
    // An exact half goes down: 50 over 100 gives 0, 51 over 100 gives 1.
    uint64_t quotient = q / d, remainder = q % d;
    return remainder * 2 > d ? quotient + 1 : quotient;
}

// Clamps while still in 64 bits, so the narrowing cast cannot wrap. It neither queues the action
// nor redraws; callers follow it with changed.
void store(UiSlider* s, int64_t value) {
    s->value = static_cast<int32_t>(std::clamp(value, minimumOf(s), maximumOf(s)));
}

void changed(UiNode* node) {
    UiAction_Enqueue(sliderOf(node)->actionId, node);
    UiNode_Invalidate(node);
}

void click(UiNode* node) {
    if ((node->kindFlags & kUiSliderSound) != 0) UiWidget_PlayClick(sliderOf(node)->clickSample);
}

// Starts from the default routines and replaces only the slots the slider handles itself.
UiNodeRoutines sliderRoutines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiSlider_Draw;
    r.primaryPress = UiSlider_Press;
    r.primaryRelease = UiSlider_Release;
    r.primaryDrag = UiSlider_Drag;
    r.key = UiSlider_Key;
    r.disableById = UiSlider_DisableIfId;
    r.enableById = UiSlider_EnableIfId;
    r.wheel = UiSlider_Wheel;
    return r;
}

}  // namespace

UiNodeClass UiSliderClass = UiNodeClass_Make(sliderRoutines());

void UiSlider_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    const UiSlider* s = sliderOf(node);
    // Once the lock is taken, every path must reach the unlock at the end, so add no early return
    // in between.
    if (!UiWidget_LockSurface()) return;
    // Four consecutive images make up a set: near end, repeated middle, far end, thumb. The
    // vertical sets lie 8 higher, so the enabled thumbs are 175 and 183, the numbers Press and
    // Drag measure with.
    uint32_t base = disabled(node) ? 176 : 172;
    bool reversed = (node->kindFlags & kUiSliderReversed) != 0;
    uint64_t e = extentOf(s), a = amountOf(s);
    if ((node->kindFlags & kUiSliderVertical) == 0) {
        int32_t endWidth = UiWindowImage_Width(base);
        UiWidget_DrawImage(clip, base, node->top, node->left, false);
        // The middle is tiled only if a gap remains between the two ends: a width of 40 with ends
        // of 10 fills 10 to 30.
        if (node->width - endWidth > endWidth) {
            UiWindowGraphics_TileRow(clipBottom, clipRight, clipTop, clipLeft, base + 1, node->width - endWidth, 0,
                                     endWidth, node);
        }
        UiWidget_DrawImage(clip, base + 2, node->top, node->right - endWidth, false);
        uint64_t track = trackOf(int64_t{node->width} - UiWindowImage_Width(base + 3));
        // With a track of 100 and a range of 50, an amount of 20 puts the thumb at 40, or at 60
        // when reversed.
        uint64_t offset = nearest((reversed ? e - a : a) * track, e);
        UiWidget_DrawImage(clip, base + 3, node->top, static_cast<int32_t>(node->left + static_cast<int64_t>(offset)),
                           false);
    } else {
        base += 8;
        int32_t endHeight = UiWindowImage_Height(base);
        UiWidget_DrawImage(clip, base, node->top, node->left, false);
        if (node->height - endHeight > endHeight) {
            UiWindowGraphics_TileColumn(clipBottom, clipRight, clipTop, clipLeft, base + 1, node->height - endHeight,
                                        endHeight, 0, node);
        }
        UiWidget_DrawImage(clip, base + 2, node->top + node->height - endHeight, node->left, false);
        uint64_t track = trackOf(int64_t{node->height} - UiWindowImage_Height(base + 3));
        // Offsets count down from the top, so the amount is flipped to put the maximum at the top;
        // the reversed flag undoes that flip.
        uint64_t offset = nearest((reversed ? a : e - a) * track, e);
        UiWidget_DrawImage(clip, base + 3, static_cast<int32_t>(node->top + static_cast<int64_t>(offset)), node->left,
                           false);
    }
    UiWidget_UnlockSurface();
}

void UiSlider_Press(int32_t, int32_t y, int32_t x, UiNode* node) {
    if (disabled(node)) return;
    if (x < node->left || x >= node->right || y < node->top || y >= node->bottom) return;
    // The node may be thicker than the thumb, so only a strip of the thumb's thickness along the
    // top or left edge responds. Any point along the track counts, and the value stays put until
    // Drag runs.
    bool onBand = (node->kindFlags & kUiSliderVertical) == 0 ? y - node->top < UiWindowImage_Height(175)
                                                               : x - node->left < UiWindowImage_Width(183);
    if (!onBand) return;
    node->kindFlags |= kUiSliderDragging;
    click(node);
}

void UiSlider_Drag(int32_t, int32_t y, int32_t x, UiNode* node) {
    if ((node->kindFlags & kUiSliderDragging) == 0) return;
    UiSlider* s = sliderOf(node);
    int64_t p, length;
    if ((node->kindFlags & kUiSliderVertical) == 0) {
        // Taking off half the thumb centres it under the pointer, the inverse of the placement in
        // Draw.
        p = int64_t{x} - UiWindowImage_Width(175) / 2 - node->left;
        length = int64_t{node->width} - UiWindowImage_Width(175);
    } else {
        // Measured upwards from the bottom edge, so that moving up raises the value.
        p = int64_t{node->bottom} - y - UiWindowImage_Height(183) / 2;
        length = int64_t{node->height} - UiWindowImage_Height(183);
    }
    // Past either end the value stops at the minimum or the maximum.
    uint64_t track = trackOf(length);
    // Negative positions are raised to 0 before the unsigned cast, which would otherwise turn them
    // into huge ones.
    uint64_t along = std::min(static_cast<uint64_t>(std::max<int64_t>(p, 0)), track);
    uint64_t range = static_cast<uint64_t>(maximumOf(s) - minimumOf(s));
    // With a track of 100 and a range of 50, 41 pixels along gives 2050 / 100, an exact half,
    // hence step 20.
    uint64_t step = std::min(nearest(along * range, track), range);
    int64_t value = minimumOf(s) + static_cast<int64_t>(step);
    // Mirrors the value within the range: between 10 and 20, 13 becomes 17.
    if ((node->kindFlags & kUiSliderReversed) != 0) value = minimumOf(s) + maximumOf(s) - value;
    store(s, value);
    changed(node);
}

// Only a release that ends a drag clicks again.
void UiSlider_Release(int32_t, int32_t, int32_t, UiNode* node) {
    bool wasDragging = (node->kindFlags & kUiSliderDragging) != 0;
    // Cleared even on a disabled slider, so the drag ends there too, just without the click.
    node->kindFlags &= ~kUiSliderDragging;
    if (wasDragging && !disabled(node)) click(node);
}

// Returns 1 when the key is left unused and 0 once it has been acted on. Ctrl jumps straight to
// the end of the range.
uint8_t UiSlider_Key(uint32_t modifiers, uint32_t key, UiNode* node) {
    if (disabled(node)) return 1;
    bool vertical = (node->kindFlags & kUiSliderVertical) != 0;
    uint32_t lowerKey = vertical ? kUiKeyDown : kUiKeyLeft, raiseKey = vertical ? kUiKeyUp : kUiKeyRight;
    if (key != lowerKey && key != raiseKey) return 1;
    UiSlider* s = sliderOf(node);
    bool ctrl = (modifiers & kUiModifierCtrl) != 0;
    if (key == lowerKey) {
        store(s, ctrl ? minimumOf(s) : std::max(minimumOf(s), int64_t{s->value} - s->step));
    } else {
        store(s, ctrl ? maximumOf(s) : std::min(maximumOf(s), int64_t{s->value} + s->step));
    }
    click(node);
    changed(node);
    return 0;
}

void UiSlider_Wheel(int32_t wheel, int32_t, int32_t, UiNode* node) {
    // During a drag the pointer alone sets the value, so wheel movement is dropped.
    if (wheel == 0 || disabled(node) || (node->kindFlags & kUiSliderDragging) != 0) return;
    UiSlider* s = sliderOf(node);
    // A wheel of -2 with a step of 5 takes 30 to 20; store stops it at the ends.
    store(s, int64_t{s->value} + int64_t{wheel} * s->step);
    changed(node);
}

// The id is matched against the slider's action id, and a slider with another id is left
// untouched.
void UiSlider_DisableIfId(uint32_t id, UiNode* node) {
    if (id != sliderOf(node)->actionId) return;
    node->state |= kUiDisabled;
    UiFocus_Withdraw(node);
    UiNode_Invalidate(node);
}

void UiSlider_EnableIfId(uint32_t id, UiNode* node) {
    if (id != sliderOf(node)->actionId) return;
    node->state &= ~kUiDisabled;
    UiFocus_Offer(node);
    UiNode_Invalidate(node);
}
