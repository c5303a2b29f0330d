// What the button kinds share: clicks, caption flags, the focus frame, the
// eight-image border, the Key, DisableById and EnableById slots and the
// operations pages use on buttons and option groups.
#include <algorithm>

#include "audio/sound_driver.h"
#include "data/text_resource.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

namespace {

// Bits 16 to 23 of a text-flags word carry the colour and bits 24 to 31 the font, so masking with
// either one also clears the low 16 bits.
constexpr uint32_t kColourBits = 0x00FF0000u;
constexpr uint32_t kFontBits = 0xFF000000u;
constexpr uint32_t kShadowColour = 0x7F000000u;

void clickAndFlip(UiNode* node) {
    UiButton_Click(node);
    node->kindFlags ^= kUiButtonOn;
}

}  // namespace

void UiWidget_PlayClick(uint32_t sampleField) {
    if (sampleField == 0) return;
    // The 32-bit field is widened with its sign: 0x80000001 becomes 0xFFFFFFFF80000001, the handle
    // form the driver call takes.
    uint64_t sample = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(sampleField)));
    if (SoundDriverTable.Play != nullptr) SoundDriver_Play(EffectsVolume, EffectsVolume, sample, nullptr);
}

void UiButton_Click(UiNode* node) {
    if ((node->kindFlags & kUiButtonSound) != 0) UiWidget_PlayClick(UiButton_Of(node)->clickSample);
}

// With KeepFont alone, a stored 0x05030000 is cut to 0x05000000 and written back, and state colour
// 2 makes the answer 0x05020000. With neither flag both masks apply, which leaves 0, so the answer
// is the state colour alone.
uint32_t UiWidget_CaptionFlags(uint32_t kindFlags, uint32_t* storedFlags, uint32_t stateColour) {
    uint32_t flags = *storedFlags;
    if ((kindFlags & kUiButtonKeepFont) == 0) flags &= kColourBits;
    if ((kindFlags & kUiButtonKeepColour) == 0) flags &= kFontBits;
    *storedFlags = flags;
    // The state colour goes in after the write-back, so the stored word never holds a colour that
    // belongs to one state of one draw.
    if ((kindFlags & kUiButtonKeepColour) == 0) flags |= (stateColour & 7) << 16;
    return flags;
}

char16_t* UiWidget_Text(uint32_t id) {
    // One shared buffer serves every missing text. Callers get it writable, but a unit written
    // here would appear in all later missing captions.
    static char16_t empty[1] = {0};
    char16_t* text = TextResource_Get(id);
    return text != nullptr ? text : empty;
}

// A missing lock slot counts as locked, and a slot that answers 0 has locked. After true the
// caller must unlock on each way out.
bool UiWidget_LockSurface() { return GraphicsAssetSlots.LockSurface == nullptr || GraphicsAssetSlots.LockSurface() == 0; }
void UiWidget_UnlockSurface() {
    if (GraphicsAssetSlots.UnlockSurface != nullptr) GraphicsAssetSlots.UnlockSurface();
}

void UiWidget_DrawImage(const int32_t* clip, uint32_t image, int32_t y, int32_t x, bool shadow) {
    if (UiWindowGraphics == nullptr) return;
    if (shadow) {
        if (Draw2dSlots.DrawImageModulated != nullptr) {
            Draw2dSlots.DrawImageModulated(clip[0], clip[1], clip[2], clip[3], y, x, kShadowColour, image,
                                           UiWindowGraphics, &ScreenSurface);
        }
    } else if (Draw2dSlots.DrawImage != nullptr) {
        Draw2dSlots.DrawImage(clip[0], clip[1], clip[2], clip[3], y, x, image, UiWindowGraphics, &ScreenSurface);
    }
}

void UiWidget_FocusSpan(const int32_t* clip, int32_t y, int32_t leftX, int32_t tileStart, int32_t rightX, bool shadow) {
    UiWidget_DrawImage(clip, 134, y, leftX, shadow);
    UiWidget_DrawImage(clip, 136, y, rightX, shadow);
    int32_t step = UiWindowImage_Width(135);
    // A step of 0 or less would never bring x up to the limit and the loop below would not end.
    if (step < 1) return;
    int32_t limit = std::min(clip[1], rightX);
    // Tiles are clipped at the right end piece. With tileStart 10, step 8 and rightX 30 they stand
    // at 10, 18 and 26, and the last is cut at 30 instead of running over the end image.
    const int32_t tileClip[4] = {clip[0], limit, clip[2], clip[3]};
    // x is 64 bits wide, so adding the step cannot overflow when the limit lies near the largest
    // 32-bit value.
    for (int64_t x = tileStart; x < limit; x += step) {
        UiWidget_DrawImage(tileClip, 135, y, static_cast<int32_t>(x), shadow);
    }
}

void UiWidget_CaptionFocusFrame(const int32_t* clip, int32_t y, int32_t x, int32_t textWidth, int32_t shadowOffset) {
    // Worked case: text at x 50, 40 wide, end images 5 wide. The plain frame starts at 47, tiles
    // from 52 and has its right piece at 88, ending at 93. A shadow offset of 1 moves each of
    // these by one.
    const int32_t left = x - 3 + shadowOffset;
    UiWidget_FocusSpan(clip, y - 1 + shadowOffset, left, left + UiWindowImage_Width(134),
                       x + textWidth + 3 + shadowOffset - UiWindowImage_Width(136), true);
    UiWidget_FocusSpan(clip, y - 1, x - 3, x - 3 + UiWindowImage_Width(134), x + textWidth + 3 - UiWindowImage_Width(136),
                       false);
}

void UiFocusFrame_Draw(const int32_t* clip, int32_t y, int32_t x, int32_t length, int32_t endSize, uint32_t shadow) {
    UiWidget_FocusSpan(clip, y, x, x + endSize, x + length - endSize, shadow != 0);
}

void UiBorder_Draw(const int32_t* rect, uint32_t base, const int32_t* clip) {
    const int32_t left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    // The size of the first corner image stands for all four corners, so the images of a set must
    // match in size. The order is top left, top right, bottom left, bottom right, then the top,
    // left, right and bottom edges.
    int32_t cw = UiWindowImage_Width(base), ch = UiWindowImage_Height(base);
    UiWidget_DrawImage(clip, base, top, left, false);
    UiWidget_DrawImage(clip, base + 1, top, right - cw, false);
    UiWidget_DrawImage(clip, base + 2, bottom - ch, left, false);
    UiWidget_DrawImage(clip, base + 3, bottom - ch, right - cw, false);
    if (GraphicsAssetSlots.BlitTiled == nullptr || UiWindowGraphics == nullptr) return;
    // Passed as the area end across an edge, where the image is not to be repeated; the other end
    // gives the length to fill.
    constexpr int32_t kOneTile = INT32_MIN;
    auto blit = [clip](int32_t areaBottom, int32_t areaRight, int32_t y, int32_t x, uint32_t image) {
        GraphicsAssetSlots.BlitTiled(clip[0], clip[1], clip[2], clip[3], areaBottom, areaRight, y, x, image,
                                     UiWindowGraphics, &ScreenSurface);
    };
    // Corners that meet or overlap leave no room for an edge. A box 100 wide with corners of 10 is
    // tiled from 10 to 90; one 20 wide gets none.
    if (right - cw > left + cw) {
        blit(kOneTile, right - cw, top, left + cw, base + 4);
        blit(kOneTile, right - cw, bottom - ch, left + cw, base + 7);
    }
    if (bottom - ch > top + ch) {
        blit(bottom - ch, kOneTile, top + ch, left, base + 5);
        blit(bottom - ch, kOneTile, top + ch, right - cw, base + 6);
    }
}

bool UiPushButton_HitInside(int32_t y, int32_t x, const UiNode* node) {
    int64_t rx = int64_t{x} - node->left, ry = int64_t{y} - node->top;
    if (rx < 0 || ry < 0 || rx >= node->width || ry >= node->height) return false;
    if ((node->kindFlags & kUiButtonDefault) != 0) {
        // A default button does not count its outer two pixels as inside: at a width of 50,
        // columns 2 to 47 hit.
        return rx >= 2 && ry >= 2 && rx + 2 < node->width && ry + 2 < node->height;
    }
    return true;
}

// Slots shared by the button kinds -------------------------------------------------

uint8_t UiButton_Key(uint32_t modifiers, uint32_t key, UiNode* node) {
    // The answer 1 means the key was not taken and 0 that it was.
    if ((node->state & kUiDisabled) != 0) return 1;
    uint32_t flags = node->kindFlags;
    bool acts = false;
    if (key == kUiKeySpace) {
        // Only Space asks for the focus. Enter and Escape reach the default and cancel buttons
        // wherever the focus is.
        acts = UiFocusNode == UiNode_Link(node) && (flags & kUiButtonNoSpaceKey) == 0;
    } else if (key == kUiKeyEnter) {
        acts = (flags & kUiButtonDefault) != 0;
    } else if (key == kUiKeyEscape) {
        acts = (flags & kUiButtonCancel) != 0 && UiKey_IsEscapeAlone(modifiers, key);
    }
    if (!acts) return 1;
    if ((flags & kUiButtonToggles) != 0) {
        if ((flags & kUiButtonToggleMode) != 0) {
            clickAndFlip(node);
        } else {
            // An option button that is already on leaves the key untaken, so choosing it again
            // neither clicks nor queues its action.
            if ((flags & kUiButtonOn) != 0) return 1;
            UiButton_Click(node);
            node->kindFlags |= kUiButtonOn;
        }
    } else {
        UiButton_Click(node);
    }
    // The on flag has its new value before the action is queued.
    UiAction_Enqueue(UiButton_Of(node)->actionId, node);
    UiNode_Invalidate(node);
    return 0;
}

void UiNode_DisableIfId(uint32_t id, UiNode* node) {
    // The id is read at the place UiButton keeps it, so a kind that uses this slot must have its
    // action id at offset 80.
    if (id != UiButton_Of(node)->actionId) return;
    node->state |= kUiDisabled;
    // The disabled bit is set before the focus is withdrawn, and below it is cleared before the
    // focus is offered, so the focus code sees the new state.
    UiFocus_Withdraw(node);
}

void UiNode_EnableIfId(uint32_t id, UiNode* node) {
    if (id != UiButton_Of(node)->actionId) return;
    node->state &= ~kUiDisabled;
    UiFocus_Offer(node);
}

// Operations ------------------------------------------------------------------------

uint32_t UiButton_IsChecked(const UiNode* node) {
    // A disabled button answers 0 even when its on flag is set; UiOptionGroup_CheckedIndex does
    // not make that distinction.
    return (node->kindFlags & kUiButtonOn) != 0 && (node->state & kUiDisabled) == 0 ? 1 : 0;
}

void UiButton_SetChecked(uint32_t flag, UiNode* node) {
    if (flag != 0) {
        node->kindFlags |= kUiButtonOn;
    } else {
        node->kindFlags &= ~kUiButtonOn;
    }
    UiNode_Invalidate(node);
}

// Sets each node by comparing it with the chosen one, so a null or foreign choice turns the whole
// group off. No action is queued and no click is played.
void UiOptionGroup_Check(uint32_t n, const UiNode* chosen, UiNode* const* nodes) {
    for (uint32_t i = 0; i < n; ++i) {
        if (nodes[i] == nullptr) continue;
        UiButton_SetChecked(nodes[i] == chosen ? 1 : 0, nodes[i]);
    }
}

uint32_t UiOptionGroup_CheckedIndex(uint32_t n, UiNode* const* nodes) {
    for (uint32_t i = 0; i < n; ++i) {
        if (nodes[i] != nullptr && (nodes[i]->kindFlags & kUiButtonOn) != 0) return i;
    }
    // n itself, one past the last index, means that none is on.
    return n;
}

uint32_t UiOptionGroup_FindChecked(UiNode** outNode, uint32_t* outIndex, uint32_t n, UiNode* const* nodes) {
    for (uint32_t i = 0; i < n; ++i) {
        UiNode* node = nodes[i];
        if (node != nullptr && (node->state & kUiDisabled) == 0 && (node->kindFlags & kUiButtonOn) != 0) {
            if (outNode != nullptr) *outNode = node;
            if (outIndex != nullptr) *outIndex = i;
            return 1;
        }
    }
    // Without a hit the caller gets the last entry as node and n as index: for four nodes,
    // nodes[3] and 4. That entry may be null, disabled or off, so only the return value tells
    // whether one was found. The test for 0 keeps n - 1 from wrapping.
    if (outNode != nullptr) *outNode = n != 0 ? nodes[n - 1] : nullptr;
    if (outIndex != nullptr) *outIndex = n;
    return 0;
}
