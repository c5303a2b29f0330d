// The edit field. Widths are glyph advances of font 0 summed from the first
// unit. The text is at most capacity - 1 units: insertion never writes the
// last unit of the buffer, and every walk (length, widths, the index under
// the pointer) stops there, so an unterminated buffer is never read past.
// Caret and selection written by a page beyond the text are taken as the
// text end before an edit uses them.
#include "ui/edit_field.h"

#include <algorithm>
#include <string>

#include "core/service_slots.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/kind_support.h"
#include "ui/richtext_layout.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

namespace {

constexpr uint32_t kKeyTextLimit = 0xFFFF;  // keys up to this value are typed characters
constexpr uint32_t kKeyBackspace = 0x10003;
constexpr uint32_t kKeyDelete = 0x10006;
constexpr uint32_t kKeyInsert = 0x10007;
constexpr uint32_t kKeyHome = 0x10010;
constexpr uint32_t kKeyEnd = 0x10018;
constexpr uint32_t kKeyLetterOrDigit = 0x30000;
constexpr uint32_t kShift = 0x03, kCtrl = 0x0C, kAlt = 0x30;
// The blink countdown lives in this byte of the kind flags. The tick reads it with a shift and no
// mask, so no other flag may lie above it.
constexpr uint32_t kBlinkMask = 0xFFu << kUiEditBlinkShift;
constexpr int32_t kOneTile = INT32_MIN;

// The cast holds only while the node is the first member of the field.
UiEditField* fieldOf(UiNode* node) { return reinterpret_cast<UiEditField*>(node); }
bool has(const UiNode* node, uint32_t flag) { return (node->kindFlags & flag) != 0; }

// The number of units the text may hold (capacity - 1, 0 for a buffer of none).
uint32_t limitOf(const UiEditField* f) { return f->capacity == 0 ? 0 : f->capacity - 1; }
char16_t* textOf(UiEditField* f) { return UiEditField_Text(f); }

uint32_t lengthOf(UiEditField* f) {
    // A buffer of capacity 16 without a terminating 0 gives length 15, since the walk ends at the
    // limit.
    const char16_t* text = textOf(f);
    uint32_t limit = limitOf(f), n = 0;
    while (n < limit && text[n] != 0) ++n;
    return n;
}

int32_t advance(char16_t unit) { return static_cast<int32_t>(Font_GlyphMetricsForFlags(0, unit, nullptr)); }

// width(i, j): the advances of the units i to j - 1, stopping at a 0 and at the limit.
int64_t widthOf(UiEditField* f, uint32_t from, uint32_t to) {
    const char16_t* text = textOf(f);
    // A range end past the text is harmless, and a start at or beyond the end gives 0.
    to = std::min(to, limitOf(f));
    int64_t sum = 0;
    for (uint32_t i = from; i < to && text[i] != 0; ++i) sum += advance(text[i]);
    return sum;
}

int32_t imageWidth(uint32_t image) { return UiWindowImage_Width(image); }
int32_t frameWidth(const UiNode* node) { return has(node, kUiEditFramed) ? imageWidth(106) : 0; }

// Caret and selection within the text, the selection in order.
void normalise(UiEditField* f) {
    // The three positions are independent words that a page may write, so each is cut to the same
    // length before the ends are put in order.
    uint32_t length = lengthOf(f);
    f->caret = std::min(f->caret, length);
    f->selectionStart = std::min(f->selectionStart, length);
    f->selectionEnd = std::min(f->selectionEnd, length);
    if (f->selectionStart > f->selectionEnd) std::swap(f->selectionStart, f->selectionEnd);
}

// Moves the selection end at which the caret stands to `to`, then the caret.
void extendTo(UiEditField* f, uint32_t to) {
    // The other end stays as the anchor. Selection 3 to 7 with the caret at 7, extended to 1,
    // becomes 1 to 3 with the caret at 1. From an empty selection at 5, extending to 8 first gives
    // 8 to 5, which the swap below turns into 5 to 8.
    if (f->caret == f->selectionStart) {
        f->selectionStart = to;
    } else {
        f->selectionEnd = to;
    }
    f->caret = to;
    if (f->selectionEnd < f->selectionStart) std::swap(f->selectionStart, f->selectionEnd);
}
void collapseTo(UiEditField* f, uint32_t to) { f->caret = f->selectionStart = f->selectionEnd = to; }

uint32_t indexUnder(UiEditField* f, int32_t x) {
    const UiNode* node = &f->node;
    // Turns the pointer's column into a distance from the start of the text, with the scroll added
    // and the frame taken off.
    int64_t c = int64_t{x} - node->left + f->scroll - frameWidth(node);
    const char16_t* text = textOf(f);
    uint32_t length = lengthOf(f);
    int64_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        sum += advance(text[i]);
        // The caret goes before the glyph under the pointer. With three glyphs 10 wide, 15 gives
        // index 1, 25 gives 2, and 35 runs past the text and gives the length, 3.
        if (sum >= c) return i;
    }
    return length;
}

void click(UiNode* node) {
    if (has(node, kUiEditSound)) UiWidget_PlayClick(fieldOf(node)->sample);
}

bool alwaysInserted(uint32_t c) {
    // These codes skip the modifier test in UiEditField_Key. Signs such as 64 (@) and 91 ([) need
    // AltGr on many keyboard layouts, and the Alt it brings would otherwise have them refused.
    return c == 64 || (c >= 91 && c <= 93) || (c >= 123 && c <= 126) || c == 128 || c == 178 || c == 179 || c == 181;
}

void insertCharacter(UiEditField* f, char16_t c) {
    // The selection goes first, so a full field still accepts a character typed over a selection.
    if (f->selectionStart != f->selectionEnd) UiEditField_DeleteSelection(f, textOf(f));
    char16_t* text = textOf(f);
    uint32_t at = f->caret;
    // At the limit the character is dropped. Passing this test also means a capacity of at least
    // 2, so capacity - 2 below cannot wrap.
    if (at >= limitOf(f)) return;
    f->caret = f->selectionStart = f->selectionEnd = at + 1;
    if (!has(&f->node, kUiEditOverwrite)) {
        // Runs from the right so that each unit is read before it is overwritten. With capacity 8
        // the last unit written is 6; in a full field the character that stood there is lost.
        for (uint32_t i = f->capacity - 2; i > at; --i) text[i] = text[i - 1];
    }
    text[at] = c;
}

// The units from `at` + 1 to the end of the buffer move one place left; the
// last unit becomes 0.
void removeUnit(UiEditField* f, uint32_t at) {
    char16_t* text = textOf(f);
    for (uint32_t i = at; i + 1 < f->capacity; ++i) text[i] = text[i + 1];
    // The capacity must not be 0 here. Both callers remove a unit that lies inside the text, which
    // rules that out.
    text[f->capacity - 1] = 0;
}

bool isSpace(char16_t unit) { return unit == u' '; }

// From the end of "ab cd" this goes to 3 and then over the single space to 2. With two spaces it
// stops at the start of "cd", and the next call skips only the spaces. The caret must already lie
// within the text, because the unit before it is read.
uint32_t wordLeft(UiEditField* f) {
    const char16_t* text = textOf(f);
    uint32_t i = f->caret;
    if (i == 0) return 0;
    if (isSpace(text[i - 1])) {
        while (i > 0 && isSpace(text[i - 1])) --i;
        return i;
    }
    while (i > 0 && !isSpace(text[i - 1])) --i;
    if (i >= 2 && isSpace(text[i - 1]) && !isSpace(text[i - 2])) --i;
    return i;
}

uint32_t wordRight(UiEditField* f) {
    const char16_t* text = textOf(f);
    uint32_t length = lengthOf(f), i = f->caret;
    if (i < length && isSpace(text[i])) {
        while (i < length && isSpace(text[i])) ++i;
        return i;
    }
    while (i < length && !isSpace(text[i])) ++i;
    // A single space is passed together with the word: in "ab cd" the caret goes from 0 to 3.
    // Before two spaces it stops at 2, and the next call moves it to 4.
    if (i < length && isSpace(text[i]) && (i + 1 >= length || !isSpace(text[i + 1]))) ++i;
    return i;
}

// The position a Home, End, Left or Right key moves the caret to.
uint32_t moveTarget(UiEditField* f, uint32_t key) {
    uint32_t length = lengthOf(f);
    switch (key) {
        case kKeyHome: return 0;
        case kKeyEnd: return length;
        case kUiKeyLeft: return f->caret == 0 ? 0 : f->caret - 1;
        // Stands for the Right key; callers must have checked isMoveKey, as any other key would
        // end here too.
        default: return f->caret < length ? f->caret + 1 : length;
    }
}
bool isMoveKey(uint32_t key) { return key == kKeyHome || key == kKeyEnd || key == kUiKeyLeft || key == kUiKeyRight; }

// What every taken key but Escape, Enter and the letter and digit keys ends with.
void commonEnding(UiNode* node, bool layout) {
    // Layout needs the text and caret as the key left them, so callers make their changes first.
    if (layout) UiEditField_Layout(node);
    UiEditField_UpdateHasText(fieldOf(node));
    // Without ActionOnEnter the action is queued for each key that ends here, even one that
    // changed nothing, such as Backspace at the start.
    if (!has(node, kUiEditActionOnEnter)) UiAction_Enqueue(fieldOf(node)->action, node);
    UiNode_Invalidate(node);
    click(node);
}

// A special key; 1 when it is not taken.
uint8_t specialKey(UiEditField* f, uint32_t modifiers, uint32_t key) {
    UiNode* node = &f->node;
    // Returns 1 for any special key with Alt held, and this comes first so that AltGr, arriving as
    // Ctrl+Alt, is not treated as a Ctrl command.
    if ((modifiers & kAlt) != 0) return 1;
    bool shift = (modifiers & kShift) != 0;
    if ((modifiers & kCtrl) != 0) {
        // Ctrl works with Left and Right alone, with or without Shift; Ctrl+Home and the rest are
        // left to other nodes.
        if (key != kUiKeyLeft && key != kUiKeyRight) return 1;
        uint32_t to = key == kUiKeyLeft ? wordLeft(f) : wordRight(f);
        if (shift) {
            extendTo(f, to);
        } else {
            collapseTo(f, to);
        }
        commonEnding(node, true);
        return 0;
    }
    uint32_t length = lengthOf(f);
    if (shift) {
        if (!isMoveKey(key)) return 1;
        // Must be worked out before extendTo moves the caret. A caret already at that end of the
        // text needs no new scroll, but the key still counts as taken.
        bool stays = ((key == kKeyHome || key == kUiKeyLeft) && f->caret == 0) ||
                     ((key == kKeyEnd || key == kUiKeyRight) && f->caret == length);
        extendTo(f, moveTarget(f, key));
        commonEnding(node, !stays);
        return 0;
    }
    switch (key) {
        case kUiKeyEscape:
            // Shift, Ctrl and Alt have returned by now, so this is Escape alone. A field that does
            // not clear on it passes the key on.
            if (!has(node, kUiEditEscapeClears)) return 1;
            // The whole buffer is zeroed, not just its first unit, so no old text remains behind
            // the new end.
            std::fill(textOf(f), textOf(f) + f->capacity, u'\0');
            collapseTo(f, 0);
            // The cleared text shows at once and HasText follows it.
            UiEditField_UpdateHasText(f);
            UiNode_Invalidate(node);
            // Queued here whatever ActionOnEnter says, unlike in commonEnding.
            UiAction_Enqueue(f->action, node);
            click(node);
            return 0;
        case kUiKeyEnter:
            if (!has(node, kUiEditActionOnEnter)) return 1;
            UiAction_Enqueue(f->action, node);
            click(node);
            return 0;
        case kKeyBackspace:
        case kKeyDelete: {
            bool acts = true;
            // With a selection Backspace and Delete do the same: they remove it and nothing beside
            // it.
            if (f->selectionStart != f->selectionEnd) {
                UiEditField_DeleteSelection(f, textOf(f));
            } else if (key == kKeyBackspace) {
                acts = f->caret > 0;
                if (acts) {
                    // The unit is removed while the caret still points just after it; only then
                    // does the caret step back.
                    removeUnit(f, f->caret - 1);
                    collapseTo(f, f->caret - 1);
                }
            } else {
                acts = f->caret < length;
                if (acts) removeUnit(f, f->caret);
            }
            // When there was nothing to remove, only the layout is skipped.
            commonEnding(node, acts);
            return 0;
        }
        case kKeyInsert:
            node->kindFlags ^= kUiEditOverwrite;
            commonEnding(node, false);
            return 0;
        default:
            if (isMoveKey(key)) {
                // The move starts from the caret, not from the edge of the selection: with 2 to 6
                // selected and the caret at 6, Left drops the selection and goes to 5.
                collapseTo(f, moveTarget(f, key));
                commonEnding(node, true);
                return 0;
            }
            // Letter and digit keys are taken so that no other node acts on them.
            return key >= kKeyLetterOrDigit ? 0 : 1;
    }
}

UiNodeRoutines routines() {
    // Slots not set below keep the default routines.
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = UiEditField_Relocate;
    r.draw = UiEditField_Draw;
    r.layout = UiEditField_Layout;
    r.primaryPress = UiEditField_Press;
    r.primaryRelease = UiEditField_Release;
    r.primaryDrag = UiEditField_Drag;
    r.key = UiEditField_Key;
    r.disableById = UiEditField_DisableIfId;
    r.enableById = UiEditField_EnableIfId;
    r.tick = UiEditField_Tick;
    return r;
}

}  // namespace

UiNodeClass UiEditFieldClass = UiKind_Class(routines());

void UiEditField_UpdateHasText(UiEditField* field) {
    // The limit is tested first, so the buffer of a field that can hold no text is not read.
    if (limitOf(field) > 0 && textOf(field)[0] != 0) {
        field->node.kindFlags |= kUiEditHasText;
    } else {
        field->node.kindFlags &= ~kUiEditHasText;
    }
}

void UiEditField_DeleteSelection(UiEditField* field, char16_t* text) {
    uint32_t limit = limitOf(field);
    uint32_t start = std::min(field->selectionStart, limit), end = std::min(field->selectionEnd, limit);
    if (end > start) {
        uint32_t count = end - start;
        // Closes the gap and fills the tail with 0. With capacity 8, removing 1 to 3 from "abcdef"
        // leaves "adef" and zeros up to the end.
        for (uint32_t i = start; i < field->capacity; ++i) text[i] = i + count < field->capacity ? text[i + count] : 0;
    }
    // Runs for an empty selection too. One whose ends are out of order removes nothing and still
    // collapses to its start, so it must be put in order beforehand.
    field->caret = field->selectionEnd = field->selectionStart = start;
}

void UiEditField_Relocate(uint32_t base, UiNode* node) {
    UiEditField* f = fieldOf(node);
    if ((node->state & kUiTabStop) == 0) node->state |= kUiFocusable;
    // State of a running field is cleared: with the countdown at 0 and the caret hidden, the first
    // tick with the focus shows the caret.
    node->kindFlags &= ~(kUiEditHasText | kUiEditCaretShown | kBlinkMask);
    uint32_t length = lengthOf(f);
    f->caret = f->selectionStart = 0;
    // The whole initial text is selected, so the first typed character replaces it.
    f->selectionEnd = length;
    if (length != 0) node->kindFlags |= kUiEditHasText;
    UiNode_RelocateChildren(base, node);
}

// The scroll keeps the caret in view. The fit test measures the whole text
// (a field wide enough for it never scrolls), so that a long text's caret
// cannot be left outside a wide field.
void UiEditField_Layout(UiNode* node) {
    UiEditField* f = fieldOf(node);
    // Subtracting as unsigned lets extreme coordinates wrap, where signed overflow would be
    // undefined.
    node->width = static_cast<int32_t>(static_cast<uint32_t>(node->right) - static_cast<uint32_t>(node->left));
    node->height = static_cast<int32_t>(static_cast<uint32_t>(node->bottom) - static_cast<uint32_t>(node->top));
    const char16_t* text = textOf(f);
    uint32_t length = lengthOf(f), caret = std::min(f->caret, length);
    int64_t extra = imageWidth(138) + 2 * int64_t{frameWidth(node)};
    int64_t before = widthOf(f, 0, caret);
    // The scroll may lie between lo, which keeps the glyph before the caret visible, and hi, which
    // keeps the one after it visible. With 20 glyphs of 10, width 100, extra 4 and the caret at
    // 15, lo is 140 and hi is 64: scroll 0 becomes 64, 200 becomes 140, and 100 stays.
    int64_t lo = before - (caret == 0 ? 0 : advance(text[caret - 1]));
    int64_t hi = before - node->width + (caret < length ? advance(text[caret]) : 0) + extra;
    int64_t fit = widthOf(f, 0, length) + extra;
    if (node->width >= fit) {
        f->scroll = 0;
    } else if (f->scroll > lo) {
        f->scroll = static_cast<int32_t>(lo);
    } else if (f->scroll < hi) {
        f->scroll = static_cast<int32_t>(hi);
    }
}

void UiEditField_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiEditField* f = fieldOf(node);
    if (!UiKind_LockSurface()) return;
    int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    int32_t inset = 0, insetY = 0;
    if (has(node, kUiEditFramed)) {
        inset = imageWidth(109);
        insetY = UiWindowImage_Height(109);
        if (has(node, kUiEditBackground)) {
            UiWindowGraphics_TileRect(clipBottom, clipRight, clipTop, clipLeft, 122, node->height - insetY,
                                      node->width - inset, insetY, inset, node);
        }
        UiWindowGraphics_DrawFrame(clip, 106, node);
    }
    // The clip is cut to the inside of the frame, so scrolled text, selection and caret cannot
    // paint over the border.
    const int32_t inner[4] = {std::min(clipBottom, node->bottom - insetY), std::min(clipRight, node->right - inset),
                              std::max(clipTop, node->top + insetY), std::max(clipLeft, node->left + inset)};
    uint32_t fontHeight = 0;
    Font_GlyphMetricsForFlags(0, u' ', &fontHeight);
    // Text starts two pixels in from the frame; the caret and a selection from the first unit use
    // those two pixels.
    const int32_t x = node->left + inset - f->scroll + 2;
    const int32_t y = node->top + (node->height - static_cast<int32_t>(fontHeight)) / 2;

    // What is drawn is the text up to its limit with command units left out:
    // a typed unit or a peer's name must never act as a rich-text command.
    std::u16string shown;
    const char16_t* text = textOf(f);
    for (uint32_t i = 0, length = lengthOf(f); i < length; ++i) {
        if ((text[i] & 0x8000) == 0) shown += text[i];
    }
    auto drawText = [&] { RichText_DrawClipped(inner[0], inner[1], inner[2], inner[3], 0, shown.c_str(), y, x); };
    auto drawImage = [&](uint32_t image, int32_t top, int32_t left, bool translucent) {
        if (UiWindowGraphics == nullptr) return;
        if (translucent) {
            if (Draw2dSlots.DrawImageModulated != nullptr) {
                Draw2dSlots.DrawImageModulated(inner[0], inner[1], inner[2], inner[3], top, left, 0x7F000000u, image,
                                               UiWindowGraphics, &ScreenSurface);
            }
        } else if (Draw2dSlots.DrawImage != nullptr) {
            Draw2dSlots.DrawImage(inner[0], inner[1], inner[2], inner[3], top, left, image, UiWindowGraphics,
                                  &ScreenSurface);
        }
    };

    if (has(node, kUiEditReadOnly)) {
        node->kindFlags &= ~kUiEditCaretShown;
        drawText();
        // The surface is locked by now, so this early way out has to unlock it as the normal end
        // does.
        UiKind_UnlockSurface();
        return;
    }
    // Drawing orders the ends in locals and leaves the field's own values as they are.
    uint32_t start = std::min(f->selectionStart, f->selectionEnd), end = std::max(f->selectionStart, f->selectionEnd);
    if (start != end && GraphicsAssetSlots.BlitTiled != nullptr && UiWindowGraphics != nullptr) {
        int64_t startWidth = widthOf(f, 0, start);
        // With x at 12 and glyphs 10 wide, selecting units 0 to 3 fills 10 to 42, and 1 to 3 fills
        // 22 to 42. The band is drawn before the text, which stays readable on top.
        int64_t from = startWidth == 0 ? int64_t{x} - 2 : x + startWidth, to = x + widthOf(f, 0, end);
        if (to > from) {
            GraphicsAssetSlots.BlitTiled(inner[0], inner[1], inner[2], inner[3], kOneTile, static_cast<int32_t>(to),
                                         y - 1, static_cast<int32_t>(from), 139, UiWindowGraphics, &ScreenSurface);
        }
    }
    bool focused = (node->state & kUiFocused) != 0;
    if (!focused) node->kindFlags &= ~kUiEditCaretShown;
    if (focused && has(node, kUiEditCaretShown)) {
        bool overwrite = has(node, kUiEditOverwrite);
        // A caret beyond the text shows at the text's end, because widthOf stops there.
        int32_t caretX = static_cast<int32_t>(x - 2 + widthOf(f, 0, f->caret));
        // The translucent image goes under the text and the solid one over it, so this order must
        // stay.
        drawImage(137, overwrite ? y : y - 1, caretX, true);
        drawText();
        drawImage(overwrite ? 138 : 137, y - 1, caretX, false);
    } else {
        drawText();
    }
    UiKind_UnlockSurface();
}

void UiEditField_Tick(UiNode* node) {
    if (UiFocusNode != UiNode_Link(node)) return;
    uint32_t countdown = node->kindFlags >> kUiEditBlinkShift;
    if (countdown > 0) {
        node->kindFlags = (node->kindFlags & ~kBlinkMask) | (countdown - 1) << kUiEditBlinkShift;
        return;
    }
    // Flips the caret and reloads 7. The next seven ticks count down to 0 and the eighth flips
    // again, so only every eighth tick asks for a redraw.
    node->kindFlags = ((node->kindFlags ^ kUiEditCaretShown) & ~kBlinkMask) | 7u << kUiEditBlinkShift;
    UiNode_Invalidate(node);
}

void UiEditField_Press(int32_t, int32_t, int32_t x, UiNode* node) {
    UiEditField* f = fieldOf(node);
    if (!has(node, kUiEditReadOnly)) {
        // Opens the selection that UiEditField_Drag extends until the release clears the flag. A
        // read-only field never sets it, so dragging there does nothing.
        node->kindFlags |= kUiEditSelecting;
        collapseTo(f, indexUnder(f, x));
    }
    click(node);
}

void UiEditField_Drag(int32_t, int32_t, int32_t x, UiNode* node) {
    if (!has(node, kUiEditSelecting)) return;
    UiEditField* f = fieldOf(node);
    // The text may have changed since the press, so the positions are checked again before the
    // selection grows.
    normalise(f);
    extendTo(f, indexUnder(f, x));
    // Scrolls the caret into view, so that dragging past an edge can reach text that was hidden.
    UiEditField_Layout(node);
    UiNode_Invalidate(node);
}

void UiEditField_Release(int32_t, int32_t, int32_t, UiNode* node) {
    node->kindFlags &= ~kUiEditSelecting;
    click(node);
}

uint8_t UiEditField_Key(uint32_t modifiers, uint32_t key, UiNode* node) {
    if (has(node, kUiEditReadOnly) || (node->state & kUiDisabled) != 0) return 1;
    UiEditField* f = fieldOf(node);
    // The key handlers index the buffer by the caret and need it inside the text, so this comes
    // before all of them.
    normalise(f);
    if (key > kKeyTextLimit) return specialKey(f, modifiers, key);
    // A character the font cannot show would stand in the text as a gap.
    if (FontSlot[0] != nullptr && !Font_HasGlyph(0, static_cast<char16_t>(key))) return 1;
    // Letters and signs from 0xA0 on come from the keyboard layout, often
    // with AltGr, which arrives as Ctrl+Alt; no shortcut uses them.
    if (!alwaysInserted(key) && key < 0xA0) {
        if ((modifiers & kAlt) != 0) return 1;
        bool letter = (key >= u'A' && key <= u'Z') || (key >= u'a' && key <= u'z');
        // Ctrl+A is left to other nodes, while Ctrl with a digit or a sign still types it.
        if ((modifiers & kCtrl) != 0 && letter) return 1;
    }
    insertCharacter(f, static_cast<char16_t>(key));
    // Runs even if the field was full and took nothing; the key then still counts as taken.
    commonEnding(node, true);
    return 0;
}

void UiEditField_DisableIfId(uint32_t id, UiNode* node) {
    if (id != fieldOf(node)->action) return;
    node->state |= kUiDisabled;
    UiFocus_Withdraw(node);
    UiNode_Invalidate(node);
}

void UiEditField_EnableIfId(uint32_t id, UiNode* node) {
    if (id != fieldOf(node)->action) return;
    node->state &= ~kUiDisabled;
    UiFocus_Offer(node);
    UiNode_Invalidate(node);
}
