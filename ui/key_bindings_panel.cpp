// The key bindings panel.
//
// In order: the static nodes and the panel state; status and logging;
// building the rows and laying out; drawing the frame and the list; the
// capture (press, key, tick, end); removing keys; the Defaults and Back
// actions; attach, refresh and detach.
//
// The nodes live in static storage and are never relocated; their Relocate
// slots keep them in place. The panel stays consistent across a detach: the
// back callback is forgotten there, so a Back queued in the same frame as the
// host's closing reaches nothing, and both actions act only while attached.
#include "ui/key_bindings_panel.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/log.h"
#include "core/ptr32.h"
#include "core/settings.h"
#include "data/text_resource.h"
#include "platform/input.h"
#include "ui/basic_kinds.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/input.h"
#include "ui/key_bindings.h"
#include "ui/kind_support.h"
#include "ui/panels.h"
#include "ui/richtext_layout.h"
#include "ui/scroll_list.h"
#include "ui/tooltip.h"
#include "ui/window_frame.h"

namespace {

constexpr uint32_t kTextTitle = 0x7F0032, kTextPrompt = 0x7F0069, kTextInUse = 0x7F006A, kTextNotAllowed = 0x7F006B;
constexpr uint32_t kTextRemoved = 0x7F006C, kTextRestored = 0x7F006D, kTextHint = 0x7F006E, kTextNone = 0x7F006F;
constexpr uint32_t kTextDefaults = 0x7F0070, kTextBack = 0x7F0071, kTextOriginalHint = 0x7F007D;
constexpr uint32_t kStatusUnits = 192;
constexpr uint32_t kOne = 0x40000000u;   // one half in 1.31
constexpr uint32_t kWhole = 0x80000000u;  // the whole extent
constexpr int32_t kInset = 12, kTitleHeight = 26, kButtonWidth = 112, kButtonHeight = 24;

struct Panel {
    UiNode root;
    UiScrollList box;
    UiNode list;
    UiButton defaults;
    UiButton back;
};
Panel panel;

bool attached;
UiNode* host;
uint32_t attachFlags;
KeyBindingsPanelBackFn backCallback;
uintptr_t backData;
KeyCaptureState capture;
uint8_t captureRow = kKeyBindingNoRow;
char16_t status[kStatusUnits];
bool statusShowsHint = true, statusIsError;
KeyBindingsPanelRow rows[kKeyPanelMaxRows];
uint32_t rowCount;
int32_t widestKeyText, rowHeight = 8, keyColumnWidth = 140;
// A name or key text that does not fit its column on one line wraps at
// words onto up to three; every row is as high as the most lines need.
constexpr uint32_t kMaxTextLines = 3;
// The narrowest width at which the names, and the key cells' texts, fit
// into 1, 2 and 3 lines (the widest text's; index 0 unused), and the lines
// the layout gives each.
int32_t nameWidthFor[kMaxTextLines + 1], keyWidthFor[kMaxTextLines + 1];
uint32_t nameLines = 1, keyLines = 1;
bool originalListenerAdded;
uint32_t actionPage[256];

int32_t inset() { return (attachFlags & kKeyPanelInset) != 0 ? kInset : 0; }
bool originalMode() { return !OriginalMode_IsOff(); }
bool editable(uint8_t row) {
    return row < kKeyBindingRows && (KeyBindings_Row(row).flags & (kKeyBindingFixed | kKeyBindingHidden)) == 0;
}
char16_t* text(uint32_t id) { return UiWidget_Text(id); }
int32_t fontHeight() {
    uint32_t height = 0;
    Font_GlyphMetricsForFlags(0, u'A', &height);
    return static_cast<int32_t>(height);
}
int32_t measure(const char16_t* t) { return static_cast<int32_t>(RichText_Measure(0x10000, t) & 0xFFFFFFFFu); }

// The narrowest width at which `t` wraps into at most `lines` lines
// (RichText_RowsNeeded does not rise as the width grows): searched between
// a glyph's width and the whole line's.
int32_t narrowestFor(const char16_t* t, uint32_t lines) {
    int32_t low = 1, high = std::max(1, measure(t));
    if (RichText_RowsNeeded(0, t, high, lines) > lines) return high;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (RichText_RowsNeeded(0, t, middle, lines) <= lines) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return high;
}
void widenFor(int32_t* widths, const char16_t* t) {
    if (t == nullptr || t[0] == 0) return;
    for (uint32_t lines = 1; lines <= kMaxTextLines; ++lines) widths[lines] = std::max(widths[lines], narrowestFor(t, lines));
}

// The key cells' borders (window images from 148, 156 and 164, as
// UiBorder_Draw places them): the band their top takes from the cell's top,
// the band their bottom takes (it starts the height of the top-left corner
// above the cell's bottom), and how far that band reaches below the cell's
// rectangle.
struct CellBands {
    int32_t top, bottom, below;
};
CellBands cellBands() {
    CellBands b{0, 0, 0};
    for (uint32_t base : {148u, 156u, 164u}) {
        const int32_t corner = UiWindowImage_Height(base);
        const int32_t low = std::max({UiWindowImage_Height(base + 2), UiWindowImage_Height(base + 3),
                                      UiWindowImage_Height(base + 7)});
        b.top = std::max({b.top, corner, UiWindowImage_Height(base + 1), UiWindowImage_Height(base + 4)});
        b.bottom = std::max(b.bottom, corner);
        b.below = std::max(b.below, low - corner);
    }
    return b;
}

bool inPanel(uint32_t link) {
    for (UiNode* node = UiNode_At(link); node != nullptr && link != 0; node = UiNode_At(node->parent)) {
        if (node == &panel.root) return true;
        if (node->parent == 0) break;
    }
    return false;
}
bool focusOnList() { return UiFocusNode == UiNode_Link(&panel.list); }

// --- status ---

void setStatus(const char16_t* first, const char16_t* second, bool error) {
    uint32_t n = 0;
    for (const char16_t* part : {first, second}) {
        for (const char16_t* p = part; p != nullptr && *p != 0 && n + 1 < kStatusUnits; ++p) status[n++] = *p;
    }
    status[n] = 0;
    statusShowsHint = false;
    statusIsError = error;
}
void showHint() {
    status[0] = 0;
    statusShowsHint = true;
    statusIsError = false;
}

// "key bindings panel: <what>: <status>", the status in ASCII.
void logStatus(const char* what) {
    char ascii[kStatusUnits];
    uint32_t n = 0;
    for (; n < 191 && status[n] != 0; ++n) ascii[n] = status[n] >= 32 && status[n] <= 126 ? static_cast<char>(status[n]) : '?';
    ascii[n] = 0;
    Log_Write("key bindings panel: %s: %s", what, ascii);
}

void invalidate() { UiNode_Invalidate(&panel.root); }

// --- rows and layout ---

void buildRows() {
    rowCount = 0;
    int32_t headingSeen = -1;
    char16_t display[256];
    widestKeyText = std::max(measure(text(kTextNone)), measure(text(kTextPrompt)));
    std::fill(std::begin(nameWidthFor), std::end(nameWidthFor), 0);
    std::fill(std::begin(keyWidthFor), std::end(keyWidthFor), 0);
    widenFor(keyWidthFor, text(kTextNone));
    widenFor(keyWidthFor, text(kTextPrompt));
    for (uint32_t r = 0; r < kKeyBindingRows && rowCount < kKeyPanelMaxRows; ++r) {
        const KeyBindingRow& row = KeyBindings_Row(r);
        if ((row.flags & kKeyBindingHidden) != 0) continue;
        if (row.heading != headingSeen) {
            if (headingSeen >= 0) rows[rowCount++] = {0, row.heading, kKeyBindingNoRow};
            if (rowCount < kKeyPanelMaxRows) rows[rowCount++] = {1, row.heading, kKeyBindingNoRow};
            headingSeen = row.heading;
        }
        if (rowCount >= kKeyPanelMaxRows) break;
        rows[rowCount++] = {2, row.heading, static_cast<uint8_t>(r)};
        KeyBindingRow_FormatDisplay(r, display, 256);
        widestKeyText = std::max(widestKeyText, measure(display));
        widenFor(keyWidthFor, display);
        widenFor(nameWidthFor, text(row.text));
    }
}

// A row high enough for `names` lines of a name (a pixel above and below
// them) and for its key cell (1 pixel off the row's top and bottom) with
// `keys` text lines between the cell's borders and a pixel above and below
// them; at least a line and 8 pixels.
int32_t rowHeightFor(uint32_t names, uint32_t keys) {
    const CellBands b = cellBands();
    const int32_t line = fontHeight();
    return std::max({line + 8, static_cast<int32_t>(names) * line + 2,
                     2 + b.top + 1 + static_cast<int32_t>(keys) * line + 1 + b.bottom + b.below});
}

// The columns of a list row from `left` to `right` with a key column
// `keyColumn` wide: the key cell ends 2 pixels before the row's end; the
// name runs from 6 pixels into the row to 8 pixels before the key cell, the
// key cell's text from 6 pixels into the cell to 2 before its end.
struct Columns {
    int32_t nameLeft, nameRight, cellLeft, cellRight, keyLeft, keyRight;
    int32_t nameWidth() const { return nameRight - nameLeft; }
    int32_t keyWidth() const { return keyRight - keyLeft; }
};
Columns columnsOf(int32_t left, int32_t right, int32_t keyColumn) {
    const int32_t cellRight = right - 2, cellLeft = cellRight - keyColumn;
    return {left + 6, cellLeft - 8, cellLeft, cellRight, cellLeft + 6, cellRight - 2};
}

// The key column as wide as the widest key text needs (140 pixels at
// least, half the list at most); where a name or a key text then needs more
// than one line, the column moves within the list so that the rows are as
// low as they can be, as near to that width as it allows. Sets the column,
// the lines of names and keys and the row height.
void chooseColumns(int32_t usable) {
    int32_t preferred = 140;
    if (usable > 281 && widestKeyText + 16 > 139) preferred = std::min(usable / 2, widestKeyText + 16);
    keyColumnWidth = preferred;
    nameLines = keyLines = kMaxTextLines;
    int32_t best = 0;
    for (uint32_t names = 1; names <= kMaxTextLines; ++names) {
        for (uint32_t keys = 1; keys <= kMaxTextLines; ++keys) {
            // The key columns that give the names and the keys their room:
            // each pixel of key column is one more for the key text and
            // one less for the names.
            const Columns none = columnsOf(0, usable, 0);
            const int32_t lowest = keyWidthFor[keys] - none.keyWidth();
            const int32_t highest = none.nameWidth() - nameWidthFor[names];
            if (lowest > highest) continue;
            const int32_t height = rowHeightFor(names, keys);
            if (best != 0 && height >= best) continue;
            best = height;
            nameLines = names;
            keyLines = keys;
            keyColumnWidth = std::clamp(preferred, lowest, highest);
        }
    }
    rowHeight = rowHeightFor(nameLines, keyLines);
}

// The top of a row's texts: the middle of its key cell's inside.
int32_t rowTextTop(int32_t rowTop) {
    const CellBands b = cellBands();
    const int32_t insideTop = rowTop + 1 + b.top, insideBottom = rowTop + rowHeight - 1 - b.below - b.bottom;
    return insideTop + (insideBottom - insideTop - fontHeight()) / 2;
}

void layoutList() {
    UiNode* box = &panel.box.node;
    const int32_t usable = std::max(0, box->width - 2 * UiWindowImage_Width(106) - UiWindowImage_Width(94));
    panel.list.rightOffset = usable;
    chooseColumns(usable);
    panel.list.bottomOffset = static_cast<int32_t>(rowCount) * rowHeight;
    panel.box.stepY = rowHeight;
    UiNode_CallLayout(box);
}

void enableDefaults() {
    if (originalMode()) {
        panel.defaults.node.state |= kUiDisabled;
    } else {
        panel.defaults.node.state &= ~kUiDisabled;
    }
}

// --- capture ---

void endCapture() {
    capture = KeyCaptureState{};
    captureRow = kKeyBindingNoRow;
}

// A completed capture: the key goes to the row, the status says how it went.
void applyKey(uint32_t key, uint32_t mask) {
    const uint8_t row = captureRow;
    endCapture();
    const KeyBindingResult result = KeyBindings_SetKey(row, {key, KeyMask_Normalise(mask)});
    const uint8_t state = result & 0xFF, other = static_cast<uint8_t>(result >> 8);
    if (state == kKeyBindingStatusInUse) {
        setStatus(text(kTextInUse), text(KeyBindings_Row(other).text), true);
    } else if (state != 0) {
        setStatus(text(kTextNotAllowed), nullptr, true);
    } else {
        char16_t display[128];
        const char16_t* keys = KeyBindingRow_FormatDisplay(row, display, 128) != 0 ? display : text(kTextNone);
        char16_t name[kStatusUnits];
        uint32_t n = 0;
        for (const char16_t* p = text(KeyBindings_Row(row).text); *p != 0 && n + 3 < kStatusUnits; ++p) name[n++] = *p;
        name[n++] = u':';
        name[n++] = u' ';
        name[n] = 0;
        setStatus(name, keys, false);
    }
    logStatus(KeyBindings_RowName(row));
    invalidate();
}

void cancelCapture() {
    endCapture();
    showHint();
    Log_Write("key bindings panel: capture cancelled");
    invalidate();
}

// The display row under y, or rowCount for none.
uint32_t rowAt(int32_t y) {
    if (rowHeight <= 0 || y < panel.list.top) return rowCount;
    const int64_t index = (int64_t{y} - panel.list.top) / rowHeight;
    return index < rowCount ? static_cast<uint32_t>(index) : rowCount;
}

// --- drawing ---

void drawText(const int32_t* clip, uint32_t colourSet, const char16_t* t, int32_t rowTop, int32_t x, int32_t align = 0) {
    const int32_t top = rowTextTop(rowTop);
    RichText_DrawClipped(clip[0], clip[1], clip[2], clip[3], TextFlags_Make(colourSet, 0, align), t, top, x);
}

// A text left-aligned at x, cut at a word with an ellipsis where it would
// reach `right`.
void drawFitted(const int32_t* clip, uint32_t colourSet, const char16_t* t, int32_t top, int32_t x, int32_t right) {
    char16_t fitted[kStatusUnits + 4];
    RichText_FitLine(TextFlags_Make(colourSet, 0), t, right - x, fitted, kStatusUnits + 4);
    RichText_DrawClipped(clip[0], clip[1], clip[2], clip[3], TextFlags_Make(colourSet, 0), fitted, top, x);
}

// A text left-aligned at x, wrapped at words into at most `lines` lines
// before `right` (the last cut with an ellipsis only when more would
// follow), the lines centred on the middle of the line that starts at
// `top`, none above `floor`.
void drawWrapped(const int32_t* clip, uint32_t colourSet, const char16_t* t, int32_t top, int32_t x, int32_t right,
                 uint32_t lines, int32_t floor) {
    std::vector<std::vector<char16_t>> wrapped;
    RichText_WrapRows(TextFlags_Make(colourSet, 0), t, right - x, lines, &wrapped);
    const int32_t line = fontHeight(), count = static_cast<int32_t>(wrapped.size());
    int32_t y = std::max(floor, top - (count - 1) * line / 2);
    for (const std::vector<char16_t>& row : wrapped) {
        RichText_DrawClipped(clip[0], clip[1], clip[2], clip[3], TextFlags_Make(colourSet, 0), row.data(), y, x);
        y += line;
    }
}

}  // namespace

// --- classes ---

static void keepPlace(uint32_t, UiNode*) {}

static void frameLayout(UiNode* node) {
    UiNode_LayoutChildren(node);
    layoutList();
}

static void frameDraw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    UiPanel_Draw(clipBottom, clipRight, clipTop, clipLeft, node);
    if (!UiKind_LockSurface()) return;
    const int32_t i = inset();
    const int32_t clip[4] = {std::min(clipBottom, node->bottom - i), std::min(clipRight, node->right - i),
                             std::max(clipTop, node->top + i), std::max(clipLeft, node->left + i)};
    if (clip[0] > clip[2] && clip[1] > clip[3]) {
        if ((attachFlags & kKeyPanelTitle) != 0) {
            const int32_t top = node->top + i + (kTitleHeight - fontHeight()) / 2;
            RichText_DrawClipped(clip[0], clip[1], clip[2], clip[3], TextFlags_Make(0, 0, kTextFlagCentre),
                                 text(kTextTitle), top, node->left + (node->right - node->left) / 2);
        }
        const int32_t bandTop = node->bottom - i - 50;
        const char16_t* line = statusShowsHint ? text(originalMode() ? kTextOriginalHint : kTextHint) : status;
        const int32_t top = bandTop + (20 - fontHeight()) / 2;
        drawFitted(clip, statusIsError ? 1 : 0, line, top, node->left + i + 2, clip[1]);
    }
    UiKind_UnlockSurface();
}

static void listLayout(UiNode*) {}

static void listDraw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    if (capture.active && !focusOnList()) endCapture();
    if (rowCount == 0 || rowHeight <= 0) return;
    const int64_t first = std::max<int64_t>(0, (int64_t{clipTop} - node->top) / rowHeight);
    const int64_t last = std::min<int64_t>((int64_t{clipBottom} - node->top) / rowHeight, rowCount - 1);
    if (last < first || !UiKind_LockSurface()) return;
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    const bool original = originalMode();
    char16_t display[256];
    for (int64_t i = first; i <= last; ++i) {
        const KeyBindingsPanelRow& r = rows[i];
        const int32_t y0 = node->top + static_cast<int32_t>(i) * rowHeight;
        if (r.type == 1) {
            drawText(clip, 1, text(KeyBindings_GroupHeadingText(r.heading)), y0, node->left + 4);
            continue;
        }
        if (r.type != 2) continue;
        const KeyBindingRow& row = KeyBindings_Row(r.row);
        const Columns columns = columnsOf(node->left, node->right, keyColumnWidth);
        const int32_t cellLeft = columns.cellLeft, cellRight = columns.cellRight;
        const bool changeable = editable(r.row) && !original;
        const bool captured = r.row == captureRow;
        const uint32_t frame = changeable ? (captured ? 156 : 148) : 164;
        const int32_t nameClip[4] = {clip[0], std::min(clip[1], columns.nameRight), clip[2], clip[3]};
        const int32_t textTop = rowTextTop(y0);
        drawWrapped(nameClip, changeable ? 0 : 2, text(row.text), textTop, columns.nameLeft, columns.nameRight, nameLines,
                    y0 + 1);
        const int32_t rect[4] = {cellLeft, y0 + 1, cellRight, y0 + rowHeight - 1 - cellBands().below};
        UiBorder_Draw(rect, frame, clip);
        const int32_t cellClip[4] = {std::min(clip[0], rect[3]), std::min(clip[1], cellRight), std::max(clip[2], rect[1]),
                                     std::max(clip[3], cellLeft)};
        // The cell's text: wrapped within the cell, clear of its top border.
        const int32_t cellFloor = y0 + 1 + cellBands().top + 1;
        if (captured) {
            drawWrapped(cellClip, 1, text(kTextPrompt), textTop, columns.keyLeft, columns.keyRight, keyLines, cellFloor);
        } else if (KeyBindingRow_FormatDisplay(r.row, display, 256) != 0) {
            drawWrapped(cellClip, changeable ? 0 : 2, display, textTop, columns.keyLeft, columns.keyRight, keyLines, cellFloor);
        } else {
            drawWrapped(cellClip, 2, text(kTextNone), textTop, columns.keyLeft, columns.keyRight, keyLines, cellFloor);
        }
    }
    UiKind_UnlockSurface();
}

static void startCapture(int32_t, int32_t y, int32_t, UiNode* node) {
    const uint32_t index = rowAt(y);
    const bool can = index < rowCount && rows[index].type == 2 && editable(rows[index].row) && !originalMode();
    if (!can) {
        if (capture.active) {
            endCapture();
            invalidate();
        }
        return;
    }
    const uint8_t row = rows[index].row;
    capture = KeyCaptureState{true, KeyBindings_Row(row).count, 0, 0, 0};
    captureRow = row;
    showHint();
    if (!focusOnList()) UiFocus_Set(node);
    Log_Write("key bindings panel: capture %s", KeyBindings_RowName(row));
    invalidate();
}

static void unbind(int32_t, int32_t y, int32_t, UiNode*) {
    if (capture.active) endCapture();
    const uint32_t index = rowAt(y);
    if (index < rowCount && rows[index].type == 2 && editable(rows[index].row) && !originalMode()) {
        const uint8_t row = rows[index].row;
        if (KeyBindings_ClearRow(row)) {
            setStatus(text(kTextRemoved), text(KeyBindings_Row(row).text), false);
            logStatus(KeyBindings_RowName(row));
        }
    }
    invalidate();
}

static UiNode* listHitTest(int32_t y, int32_t x, UiNode* node) { return UiKind_Contains(node, y, x) ? node : nullptr; }

static uint8_t listKey(uint32_t modifiers, uint32_t key, UiNode*) {
    if (!capture.active) return 1;
    if (!focusOnList()) {
        endCapture();
        invalidate();
        return 1;
    }
    if (capture.key != 0) return 0;
    const uint32_t held = modifiers & kUiModifiersHeld;
    if (UiKey_IsEscapeAlone(modifiers, key)) {
        cancelCapture();
        return 0;
    }
    if (KeyCode_IsCapturable(key)) {
        capture.key = key;
        capture.mask = held;
        invalidate();
        return 0;
    }
    const uint8_t row = captureRow;
    endCapture();
    setStatus(text(kTextNotAllowed), nullptr, true);
    logStatus(KeyBindings_RowName(row));
    invalidate();
    return 0;
}

static void listTick(UiNode*) {
    if (!capture.active) return;
    if (!focusOnList()) {
        endCapture();
        invalidate();
        return;
    }
    const uint32_t held = KeyModifierState & 0x3F;
    if (capture.key != 0) {
        if (Keyboard_IsKeyDown(capture.key)) {
            capture.mask |= held;
        } else if (held == 0) {
            applyKey(capture.key, capture.mask);
        }
        return;
    }
    if (held != 0) {
        capture.modifiersSeen |= held;
    } else if (capture.modifiersSeen != 0) {
        if (capture.count > 1) {
            applyKey(kKeyOne, capture.modifiersSeen);
        } else {
            capture.modifiersSeen = 0;
        }
    }
}

UiNodeClass KeyBindingsPanelFrameClass = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = keepPlace;
    r.draw = frameDraw;
    r.layout = frameLayout;
    return UiNodeClass_Make(r);
}();

UiNodeClass KeyBindingsPanelListClass = [] {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.relocate = keepPlace;
    r.draw = listDraw;
    r.layout = listLayout;
    r.primaryPress = startCapture;
    r.secondaryPress = unbind;
    r.hitTest = listHitTest;
    r.key = listKey;
    r.tick = listTick;
    return UiNodeClass_Make(r);
}();

bool KeyCode_IsCapturable(uint32_t code) {
    const uint32_t kind = code >> 16, value = code & 0xFFFF;
    if (kind == 1 || kind == 2) return true;
    if (kind == 3) return (value >= '0' && value <= '9') || (value >= 'a' && value <= 'z');
    return kind == 0 && (value == ' ' || value == '*' || value == '+' || value == '-' || value == '/');
}

// --- actions ---

void KeyBindingsPanel_Defaults(UiNode*) {
    if (!attached) return;
    endCapture();
    if (originalMode()) {
        invalidate();
        return;
    }
    KeyBindings_ResetAll();
    setStatus(text(kTextRestored), nullptr, false);
    logStatus("defaults");
    KeyBindingsPanel_Refresh();
}

void KeyBindingsPanel_Back(UiNode*) {
    if (!attached) return;
    endCapture();
    Log_Write("key bindings panel: back");
    if (backCallback != nullptr) backCallback(backData);
}

static const bool actionPageReady = [] {
    actionPage[0] = Ptr32_FromPointer(reinterpret_cast<const void*>(&KeyBindingsPanel_Defaults));
    actionPage[1] = Ptr32_FromPointer(reinterpret_cast<const void*>(&KeyBindingsPanel_Back));
    return true;
}();

const uint32_t* KeyBindingsPanel_ActionPage() { return actionPage; }

// --- attach, refresh, detach ---

static void onBindingsChanged() { KeyBindingsPanel_RefreshIfAttached(); }
static void onOriginalModeChanged(bool) { KeyBindingsPanel_RefreshIfAttached(); }

static void initNode(UiNode* node, UiNodeClass* cls, UiNode* parent, int32_t left, int32_t top, int32_t right,
                     int32_t bottom, uint32_t leftTopFraction, uint32_t rightBottomFraction) {
    *node = UiNode{};
    node->nextSibling = node->firstChild = kUiNone;
    node->parent = UiNode_Link(parent);
    node->classTable = Ptr32_FromPointer(cls);
    node->leftOffset = left;
    node->topOffset = top;
    node->rightOffset = right;
    node->bottomOffset = bottom;
    node->leftFraction = node->topFraction = leftTopFraction;
    node->rightFraction = node->bottomFraction = rightBottomFraction;
}

static void appendChild(UiNode* parent, UiNode* child) {
    uint32_t* link = &parent->firstChild;
    while (*link != kUiNone && *link != 0) link = &UiNode_At(*link)->nextSibling;
    *link = UiNode_Link(child);
}

// A push button of the panel at the root's bottom.
static void KeyBindingsPanel_InitButton(UiButton* button, bool right, uint32_t kindFlags, uint32_t action,
                                        uint32_t caption) {
    const int32_t i = inset();
    const int32_t bottom = -i, top = bottom - kButtonHeight;
    UiNode* node = &button->node;
    if (right) {
        initNode(node, &UiPushButtonClass, &panel.root, -i - kButtonWidth, top, -i, bottom, 0, kWhole);
        node->leftFraction = kWhole;
    } else {
        initNode(node, &UiPushButtonClass, &panel.root, i, top, i + kButtonWidth, bottom, 0, kWhole);
        node->rightFraction = 0;
    }
    node->topFraction = kWhole;
    node->state = kUiTabStop;
    node->kindFlags = kindFlags;
    button->actionId = action;
    button->text = caption;
    button->textFlags = 0;
    button->clickSample = 0;
    button->inserts[0] = button->inserts[1] = 0;
}

void KeyBindingsPanel_Attach(UiNode* hostNode, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             uint32_t flags, KeyBindingsPanelBackFn back, uintptr_t data) {
    if (hostNode == nullptr || hostNode == reinterpret_cast<UiNode*>(~uintptr_t{0})) return;
    KeyBindingsPanel_DetachIfAttached();
    backCallback = back;
    backData = data;
    endCapture();
    showHint();
    attachFlags = flags;
    host = hostNode;
    const int32_t i = inset();
    const bool centre = (flags & kKeyPanelCentre) != 0;
    initNode(&panel.root, &KeyBindingsPanelFrameClass, hostNode, left, top, right, bottom, centre ? kOne : 0,
             centre ? kOne : 0);
    panel.root.kindFlags = (flags & kKeyPanelInset) != 0 ? kUiPanelBackground | kUiPanelFrame : 0;
    panel.box = UiScrollList{};
    initNode(&panel.box.node, &UiScrollListClass, &panel.root, i, i + ((flags & kKeyPanelTitle) != 0 ? kTitleHeight : 0),
             -i, (flags & kKeyPanelInset) != 0 ? -68 : -56, 0, kWhole);
    // The list scrolls by whole rows: no row shows half under the frame.
    panel.box.node.kindFlags = kUiScrollOuterFrame | kUiScrollAllowRight | kUiScrollWholeRows;
    panel.box.stepY = rowHeight;
    initNode(&panel.list, &KeyBindingsPanelListClass, &panel.box.node, 0, 0, 0, 0, 0, 0);
    panel.list.state = kUiFocusable;
    KeyBindingsPanel_InitButton(&panel.defaults, false, kUiButtonSound, kKeyPanelActionDefaults, kTextDefaults);
    KeyBindingsPanel_InitButton(&panel.back, true, kUiButtonSound | kUiButtonCancel | kUiButtonDefault,
                                kKeyPanelActionBack, kTextBack);
    panel.root.firstChild = UiNode_Link(&panel.box.node);
    panel.box.node.firstChild = UiNode_Link(&panel.list);
    panel.box.node.nextSibling = UiNode_Link(&panel.defaults.node);
    panel.defaults.node.nextSibling = UiNode_Link(&panel.back.node);
    UiAction_InstallHandlerPage(0x30, actionPage);
    appendChild(hostNode, &panel.root);
    attached = true;
    KeyBindings_AddChangeListener(onBindingsChanged);
    if (!originalListenerAdded) {
        OriginalMode_AddListener(onOriginalModeChanged);
        originalListenerAdded = true;
    }
    // The root's rectangle: the four values from the host's top-left, or
    // from its centre.
    const int32_t dx = hostNode->left + (centre ? (hostNode->right - hostNode->left) / 2 : 0);
    const int32_t dy = hostNode->top + (centre ? (hostNode->bottom - hostNode->top) / 2 : 0);
    panel.root.left = left + dx;
    panel.root.top = top + dy;
    panel.root.right = right + dx;
    panel.root.bottom = bottom + dy;
    buildRows();
    enableDefaults();
    frameLayout(&panel.root);
    UiFocus_Set(&panel.list);
    Log_Write("key bindings panel: attached (%d,%d)-(%d,%d), %d rows", panel.root.left, panel.root.top,
              panel.root.right, panel.root.bottom, static_cast<int32_t>(rowCount));
    invalidate();
}

void KeyBindingsPanel_Refresh() {
    buildRows();
    enableDefaults();
    layoutList();
    invalidate();
}

void KeyBindingsPanel_RefreshIfAttached() {
    if (attached) KeyBindingsPanel_Refresh();
}

void KeyBindingsPanel_Detach() {
    if (!attached) return;
    endCapture();
    KeyBindings_RemoveChangeListener(onBindingsChanged);
    if (inPanel(UiCaptureNode)) UiPointer_ClearCapture();
    if (UiTooltip.hoveredNode != 0 && inPanel(UiTooltip.hoveredNode)) UiTooltip.hoveredNode = 0;
    if (UiImageButtonPending != nullptr && inPanel(UiNode_Link(UiImageButtonPending))) UiImageButtonPending = nullptr;
    const bool focusInside = inPanel(UiFocusNode);
    const uint32_t self = UiNode_Link(&panel.root);
    for (uint32_t* link = &host->firstChild; *link != kUiNone && *link != 0; link = &UiNode_At(*link)->nextSibling) {
        if (*link == self) {
            *link = panel.root.nextSibling;
            break;
        }
    }
    panel.root.parent = panel.root.nextSibling = kUiNone;
    attached = false;
    rowCount = 0;
    std::memset(rows, 0, sizeof rows);
    backCallback = nullptr;
    backData = 0;
    UiNode* oldHost = host;
    host = nullptr;
    if (focusInside) {
        UiFocus_Set(nullptr);
        UiFocus_MoveToFirst(oldHost);
    }
    Log_Write("key bindings panel: detached");
    UiNode_Invalidate(oldHost);
}

void KeyBindingsPanel_DetachIfAttached() {
    if (attached) KeyBindingsPanel_Detach();
}

bool KeyBindingsPanel_IsAttached() { return attached; }
UiNode* KeyBindingsPanel_Node() { return attached ? &panel.root : nullptr; }

bool KeyBindingsPanel_CancelCaptureOnFocusLoss() {
    if (capture.active && !focusOnList()) {
        endCapture();
        invalidate();
    }
    return capture.active;
}

const KeyCaptureState& KeyBindingsPanel_Capture() { return capture; }
uint8_t KeyBindingsPanel_CaptureRow() { return captureRow; }
const char16_t* KeyBindingsPanel_StatusText() { return status; }
bool KeyBindingsPanel_StatusShowsHint() { return statusShowsHint; }
bool KeyBindingsPanel_StatusIsError() { return statusIsError; }
uint32_t KeyBindingsPanel_RowCount() { return rowCount; }
const KeyBindingsPanelRow* KeyBindingsPanel_Rows() { return rows; }
int32_t KeyBindingsPanel_RowHeight() { return rowHeight; }
KeyBindingsPanelRowPlace KeyBindingsPanel_RowPlace(uint32_t index) {
    const UiNode* node = &panel.list;
    const int32_t y0 = node->top + static_cast<int32_t>(index) * rowHeight;
    return {node->right - 2 - keyColumnWidth, y0 + 1, node->right - 2, y0 + rowHeight - 1 - cellBands().below,
            rowTextTop(y0)};
}
int32_t KeyBindingsPanel_KeyColumnWidth() { return keyColumnWidth; }

UiNode* KeyBindingsPanel_Part(uint32_t index) {
    UiNode* parts[5] = {&panel.root, &panel.box.node, &panel.list, &panel.defaults.node, &panel.back.node};
    return index < 5 ? parts[index] : nullptr;
}
