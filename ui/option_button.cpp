// Option buttons and check boxes (ToggleMode set): a box image with the
// caption beside it; a press anywhere on the box's mark (the rectangle of its
// largest image) or on the caption counts. The caption stands beside the
// widest of the box's images, so that it keeps its place whatever the state. Three
// variants bind inserts into the caption before drawing: two streams, two
// numbers, or the video-mode dialog's entry values.
#include <algorithm>

#include "core/text.h"
#include "data/richtext.h"
#include "platform/display.h"
#include "ui/button.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/richtext_layout.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

char16_t UiOptionButtonNumberBuffers[2][16];

namespace {

constexpr uint32_t kRendererSuffixText = 273;

UiNodeRoutines optionRoutines(decltype(UiNodeRoutines::draw) draw) {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = draw;
    r.primaryPress = UiOptionButton_PressIfEnabled;
    r.key = UiOptionButton_Key;
    r.disableById = UiNode_DisableIfId;
    r.enableById = UiNode_EnableIfId;
    return r;
}

bool disabled(const UiNode* node) { return (node->state & kUiDisabled) != 0; }
bool isCheckBox(const UiNode* node) { return (node->kindFlags & kUiButtonToggleMode) != 0; }

// Formats a signed number into a kept buffer: at most 15 units and a 0.
char16_t* formatNumber(uint32_t index, int32_t value) {
    char16_t scratch[40] = {};
    TextHook_FormatNumber(kFormatTerminate | kFormatSigned, 0, 10, 1, static_cast<uint32_t>(value), scratch);
    char16_t* out = UiOptionButtonNumberBuffers[index];
    uint32_t n = 0;
    while (n < 15 && scratch[n] != 0) {
        out[n] = scratch[n];
        ++n;
    }
    out[n] = 0;
    return out;
}

// The size of the box's mark: the largest of its images in every state (a
// check box: off, on and mixed, each enabled and disabled; an option: off and
// on, each enabled and disabled).
struct MarkSize {
    int32_t width, height;
};
MarkSize markOf(const UiNode* node) {
    const uint32_t first = isCheckBox(node) ? 64 : 70, count = isCheckBox(node) ? 6 : 4;
    MarkSize m{0, 0};
    for (uint32_t image = first; image < first + count; ++image) {
        m.width = std::max(m.width, UiWindowImage_Width(image));
        m.height = std::max(m.height, UiWindowImage_Height(image));
    }
    return m;
}

// Where the caption lies beside the box's mark, and its text flags.
struct Caption {
    uint32_t textFlags;
    const char16_t* text;
    int32_t y, x, width, height;
};
Caption captionOf(UiNode* node, bool off) {
    UiButton* button = UiButton_Of(node);
    Caption c{};
    c.textFlags = UiWidget_CaptionFlags(node->kindFlags, &button->textFlags, off ? 2 : 0);
    c.text = UiWidget_Text(button->text);
    uint64_t size = RichText_Measure(c.textFlags, c.text);
    c.width = static_cast<int32_t>(size & 0xFFFFFFFFu);
    c.height = static_cast<int32_t>(size >> 32);
    const MarkSize mark = markOf(node);
    c.x = node->left + mark.width + 6;
    c.y = node->top + (mark.height - c.height) / 2;
    return c;
}

// Checks the box or the option; false when nothing happens (an option that
// is already on).
bool activate(UiNode* node) {
    if (isCheckBox(node)) {
        UiButton_Click(node);
        node->kindFlags = (node->kindFlags ^ kUiButtonOn) & ~kUiButtonMixed;
        return true;
    }
    if ((node->kindFlags & kUiButtonOn) != 0) return false;
    UiButton_Click(node);
    node->kindFlags |= kUiButtonOn;
    return true;
}

}  // namespace

UiNodeClass UiOptionButtonClass = UiNodeClass_Make(optionRoutines(UiOptionButton_Draw));
UiNodeClass UiOptionButtonInsertsClass = UiNodeClass_Make(optionRoutines(UiOptionButton_DrawInserts));
UiNodeClass UiOptionButtonNumbersClass = UiNodeClass_Make(optionRoutines(UiOptionButton_DrawNumbers));
UiNodeClass UiOptionButtonModeEntryClass = UiNodeClass_Make(optionRoutines(UiOptionButton_DrawModeEntry));

void UiOptionButton_PressIfEnabled(int32_t, int32_t y, int32_t x, UiNode* node) {
    if (disabled(node) || UiWindowGraphics == nullptr) return;
    // The whole mark, and the caption from the mark's right edge to its end.
    const MarkSize mark = markOf(node);
    const bool onMark = x >= node->left && x < node->left + mark.width && y >= node->top && y < node->top + mark.height;
    const Caption c = captionOf(node, false);
    const bool onCaption = c.width > 0 && x >= node->left + mark.width && x < c.x + c.width && y >= c.y &&
                           y < c.y + c.height;
    if (!onMark && !onCaption) return;
    if (!activate(node)) return;
    UiAction_Enqueue(UiButton_Of(node)->actionId, node);
    UiNode_Invalidate(node);
}

uint8_t UiOptionButton_Key(uint32_t, uint32_t key, UiNode* node) {
    if (key != kUiKeySpace || disabled(node) || UiFocusNode != UiNode_Link(node) ||
        (node->kindFlags & kUiButtonNoSpaceKey) != 0) {
        return 1;
    }
    if (!activate(node)) return 1;
    UiAction_Enqueue(UiButton_Of(node)->actionId, node);
    UiNode_Invalidate(node);
    return 0;
}

void UiOptionButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    uint32_t flags = node->kindFlags;
    bool off = disabled(node);
    if (off && (flags & kUiButtonHideWhenDisabled) != 0) return;
    if (!UiWidget_LockSurface()) return;
    uint32_t image;
    if (isCheckBox(node)) {
        image = (flags & kUiButtonMixed) != 0 ? 68 : (flags & kUiButtonOn) != 0 ? 66 : 64;
    } else {
        image = (flags & kUiButtonOn) != 0 ? 72 : 70;
    }
    if (off) ++image;
    UiWidget_DrawImage(clip, image, node->top, node->left, false);
    const Caption caption = captionOf(node, off);
    const uint32_t textFlags = caption.textFlags;
    const char16_t* text = caption.text;
    const int32_t textWidth = caption.width, x = caption.x, y = caption.y;
    bool frame = (node->state & kUiFocused) != 0 && (flags & kUiButtonNoFocusFrame) == 0;
    // The focus frame under the caption, as on the push button.
    if (frame) UiWidget_CaptionFocusFrame(clip, y, x, textWidth, 1);
    RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, textFlags, text, y, x);
    UiWidget_UnlockSurface();
}

void UiOptionButton_DrawInserts(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                UiNode* node) {
    if (disabled(node)) return;
    UiButton* button = UiButton_Of(node);
    char16_t* text = UiWidget_Text(button->text);
    RichText_BindPlaceholder(0, Ptr32_ToPointer<const void>(button->inserts[0]), text);
    RichText_BindPlaceholder(1, Ptr32_ToPointer<const void>(button->inserts[1]), text);
    UiOptionButton_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
}

void UiOptionButton_DrawNumbers(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                UiNode* node) {
    if (disabled(node)) return;
    UiButton* button = UiButton_Of(node);
    char16_t* text = UiWidget_Text(button->text);
    RichText_BindPlaceholder(0, formatNumber(0, static_cast<int32_t>(button->inserts[0])), text);
    RichText_BindPlaceholder(1, formatNumber(1, static_cast<int32_t>(button->inserts[1])), text);
    UiOptionButton_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
}

// The video-mode dialog keeps an entry's two values in the words before the
// node: the first 8 bytes before it, the second 12 bytes before it.
void UiOptionButton_DrawModeEntry(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                  UiNode* node) {
    static char16_t emptyName[1] = {0};
    if (disabled(node)) return;
    const auto* words = reinterpret_cast<const int32_t*>(node);
    int32_t first = words[-2], second = words[-3];
    char16_t* text = UiWidget_Text(UiButton_Of(node)->text);
    uint32_t flags = node->kindFlags;
    if ((flags & kUiButtonSound) != 0) {
        RichText_BindPlaceholder(0, formatNumber(0, first), text);
    } else if ((flags & kUiButtonNoFrameWhenDisabled) != 0) {
        const char16_t* name = emptyName;
        auto index = static_cast<uint32_t>(first);
        if (RendererNameTable != nullptr && index < std::min(RendererNameCount, kRendererNameCapacity)) {
            name = RendererNameTable[index].name;
        }
        RichText_BindPlaceholder(0, name, text);
        RichText_BindPlaceholder(1, UiWidget_Text(kRendererSuffixText), text);
    } else {
        RichText_BindPlaceholder(0, formatNumber(0, first), text);
        RichText_BindPlaceholder(1, formatNumber(1, second), text);
    }
    UiOptionButton_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
}
