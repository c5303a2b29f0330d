// The panel of timed message lines: a 416 x 58 strip tiled with one window
// image that shows the four newest lines (newest at the bottom), or a framed
// panel of any other size that shows every collected line (newest on top),
// drawn without its frame where the kind flag kUiMessageLinesCompact asks.
// A line wider than the panel wraps at words into further rows; the strip
// shows as many of the newest rows as it holds.
#include <algorithm>
#include <vector>

#include "data/richtext.h"
#include "ui/basic_kinds.h"
#include "ui/frame.h"
#include "ui/kind_support.h"
#include "ui/richtext_layout.h"
#include "ui/window_graphics.h"

namespace {

UiMessageLinesPanel* panelOf(UiNode* node) { return reinterpret_cast<UiMessageLinesPanel*>(node); }

void tile(const int32_t* clip, uint32_t image, int32_t left, int32_t top, int32_t right, int32_t bottom,
          const UiNode* node) {
    if (right > left && bottom > top) {
        UiWindowGraphics_TileRect(clip[0], clip[1], clip[2], clip[3], image, bottom, right, top, left, node);
    }
}

void press(int32_t, int32_t, int32_t, UiNode* node) {
    if (panelOf(node)->lineCount != 0) UiAction_Enqueue(panelOf(node)->action, node);
}
uint32_t pointerOver(int32_t, int32_t, UiNode* node) { return panelOf(node)->cursor; }
UiNode* hitTest(int32_t y, int32_t x, UiNode* node) {
    return panelOf(node)->lineCount == 0 ? nullptr : UiNode_HitTest(y, x, node);
}

UiNodeRoutines routines() {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = UiMessageLinesPanel_Draw;
    r.primaryPress = press;
    r.pointerOver = pointerOver;
    r.hitTest = hitTest;
    return r;
}

// A message line wrapped at words into rows of `width` pixels, at most
// three; the last one cut at a word with an ellipsis when more would follow.
void wrapLine(const char16_t* line, int32_t width, std::vector<std::vector<char16_t>>* rows) {
    std::vector<std::vector<char16_t>> own;
    RichText_WrapRows(0, line, width, 3, &own);
    for (std::vector<char16_t>& row : own) rows->push_back(std::move(row));
}

}  // namespace

UiNodeClass UiMessageLinesPanelClass = UiKind_Class(routines());

void UiMessageLinesPanel_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiMessageLinesPanel* panel = panelOf(node);
    if (panel->lineCount == 0 || !UiKind_LockSurface()) return;
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    uint64_t corner = UiKind_ImageSize(114, UiWindowGraphics);
    int32_t w = UiKind_Width(corner), h = UiKind_Height(corner);
    int32_t width = node->width, height = node->height;
    bool strip = width == 416 && height == 58;
    // Compact: the inside's tile to the edges, the lines a few pixels in.
    const bool compact = !strip && (node->kindFlags & kUiMessageLinesCompact) != 0;
    if (compact) h = kUiMessageLinesCompactPad;
    // A framed window too low for one whole row shows nothing.
    const char16_t* newest = Ptr32_ToPointer<const char16_t>(panel->lines[0]);
    const int32_t rowHeight = newest != nullptr ? UiKind_Height(RichText_Measure(0, newest)) : 0;
    if (!strip && rowHeight > 0 && height - 2 * h < rowHeight) {
        UiKind_UnlockSurface();
        return;
    }
    if (strip) {
        tile(clip, 200, 0, 0, width, height, node);
    } else if (compact) {
        tile(clip, 123, 0, 0, width, height, node);
    } else {
        tile(clip, 114, 0, 0, w, h, node);
        tile(clip, 115, width - w, 0, width, h, node);
        tile(clip, 116, 0, height - h, w, height, node);
        tile(clip, 117, width - w, height - h, width, height, node);
        tile(clip, 118, w, 0, width - w, h, node);
        tile(clip, 119, 0, h, w, height - h, node);
        tile(clip, 120, width - w, h, width, height - h, node);
        tile(clip, 121, w, height - h, width - w, height, node);
        tile(clip, 123, w, h, width - w, height - h, node);
    }
    int32_t textLeft = std::max(node->left + w, clipLeft), textTop = std::max(node->top + h, clipTop);
    int32_t textRight = std::min(node->right - w, clipRight), textBottom = std::min(node->bottom - h, clipBottom);
    // The line array has room for eight addresses; a larger count reads no further.
    uint32_t count = std::min<uint32_t>(panel->lineCount, 8);
    if (strip) count = std::min<uint32_t>(count, 4);
    const char16_t* first = Ptr32_ToPointer<const char16_t>(panel->lines[0]);
    int32_t lineHeight = first != nullptr ? UiKind_Height(RichText_Measure(0, first)) : 0;
    int32_t x = node->left + w + 3, top = node->top + h;
    // Each line wrapped at words into the rows of the text area.
    std::vector<std::vector<char16_t>> rows;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index = strip ? count - 1 - i : i;
        const char16_t* line = Ptr32_ToPointer<const char16_t>(panel->lines[index]);
        if (line != nullptr) wrapLine(line, textRight - x, &rows);
    }
    // The strip keeps its newest rows (at the bottom) when they do not all
    // fit, the framed window its first (the newest lines come first); no row
    // is drawn cut.
    size_t firstRow = 0, endRow = rows.size();
    if (lineHeight > 0) {
        const size_t fit = static_cast<size_t>(std::max(0, (node->bottom - h - top) / lineHeight));
        if (strip && rows.size() > fit) firstRow = rows.size() - fit;
        if (!strip) endRow = std::min(endRow, fit);
    }
    for (size_t r = firstRow; r < endRow; ++r) {
        if (textLeft < textRight && textTop < textBottom) {
            RichText_DrawClipped(textBottom, textRight, textTop, textLeft, 0, rows[r].data(), top, x);
        }
        top += lineHeight;
    }
    UiKind_UnlockSurface();
}
