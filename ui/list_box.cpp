// The text list and the column list: rows, selection, keys, presses, the
// pending keyboard action, drawing and the three exchange sorts.
//
// A press or page move needs rows and a row height above 0 (both divide by
// the height); a page is at least one row.
#include "ui/list_box.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/text.h"
#include "data/richtext.h"
#include "ui/button.h"
#include "ui/font.h"
#include "ui/frame.h"
#include "ui/kind_support.h"
#include "ui/richtext_layout.h"
#include "ui/scroll_list.h"
#include "ui/window_frame.h"
#include "ui/window_graphics.h"

namespace {

bool isTextList(const UiNode* node) { return node->classTable == Ptr32_FromPointer(&UiTextListClass); }

uint32_t* rowsOf(const UiListBox* l) { return Ptr32_ToPointer<uint32_t>(l->rows); }
uint32_t sampleOf(const UiNode* node) {
    const UiListBox* l = reinterpret_cast<const UiListBox*>(node);
    return isTextList(node) ? l->word100 : l->word104;
}

// The selected index: the cell's distance from the array (unsigned, so a
// cell before the array counts as far past the end).
uint32_t selectedIndex(const UiListBox* l) { return (l->selected - l->rows) / 4; }
void selectIndex(UiListBox* l, uint32_t index) { l->selected = l->rows + 4 * index; }

const char16_t* rowText(const UiListBox* l, uint32_t index, uint32_t offset) {
    return Ptr32_ToPointer<const char16_t>(rowsOf(l)[index] + offset);
}

int32_t textWidth(const char16_t* text) { return static_cast<int32_t>(RichText_Measure(0, text) & 0xFFFFFFFFu); }

// The parent, or null for a link of -1 or 0 (a node outside any tree).
UiNode* parentOf(const UiNode* node) { return node->parent == 0 ? nullptr : UiNode_At(node->parent); }

void layoutParent(UiNode* list) {
    if (UiNode* parent = parentOf(list)) UiNode_CallLayout(parent);
}

void showRow(UiListBox* l, uint32_t index) {
    UiNode* node = &l->node;
    int64_t top = int64_t{index} * l->rowHeight;
    UiScrollList_ScrollToRect(static_cast<int32_t>(top + l->rowHeight + 1), node->rightOffset, static_cast<int32_t>(top),
                              0, parentOf(node));
}

void click(UiNode* node) {
    if ((node->kindFlags & kUiListSound) != 0) UiWidget_PlayClick(sampleOf(node));
}

int32_t fontHeight() {
    uint32_t height = 0;
    Font_GlyphMetricsForFlags(0, u' ', &height);
    return static_cast<int32_t>(height);
}

// Stores the rows and lays the list out with the given content width.
void setRows(uint32_t count, const uint32_t* rows, UiListBox* l) {
    UiNode* node = &l->node;
    l->rowCount = count;
    l->rows = Ptr32_FromPointer(rows);
    l->selected = l->rows;
    l->rowHeight = fontHeight() + 1;
    node->leftOffset = node->topOffset = 0;
    node->bottomOffset = static_cast<int32_t>(int64_t{count} * l->rowHeight + 1);
}

// The visible height of the parent box; 0 outside a box.
int32_t viewHeight(const UiNode* node) {
    return static_cast<int32_t>(UiScrollList_ViewSize(parentOf(node)) >> 32);
}

// A press at (y, x) selects row `row`: steps 3 and 4 of a press.
void pressRow(UiNode* node, uint32_t row) {
    UiListBox* l = UiListBox_Of(node);
    node->kindFlags |= kUiListConfirmed;
    if ((node->state & kUiDoublePress) == 0) {
        node->kindFlags &= ~kUiListConfirmed;
        if (row == selectedIndex(l)) return;
    }
    selectIndex(l, row);
    showRow(l, row);
    UiAction_Enqueue(l->actionId, node);
    click(node);
}

// The row under (y, x), or -1.
uint32_t rowAt(const UiListBox* l, int32_t y) {
    if (l->rowCount == 0 || l->rowHeight <= 0) return kUiNone;
    uint32_t row = static_cast<uint32_t>(y - l->node.top) / static_cast<uint32_t>(l->rowHeight);
    return row < l->rowCount ? row : kUiNone;
}

// The keys both kinds share; answers 0 taken, 1 not taken. *target gets the
// row to select, or stays -1 when the key is taken without a move.
uint8_t navigationKey(uint32_t key, UiListBox* l, uint32_t* target) {
    UiNode* node = &l->node;
    if (key == kUiKeyEnter) {
        node->kindFlags |= kUiListConfirmed;
        UiAction_Enqueue(l->actionId, node);
        return 0;
    }
    if (key != kUiKeyHome && key != kUiKeyEnd && key != kUiKeyUp && key != kUiKeyDown && key != kUiKeyPageUp &&
        key != kUiKeyPageDown) {
        return 1;
    }
    const uint32_t count = l->rowCount;
    if (count == 0) return 0;
    const uint32_t index = selectedIndex(l), last = count - 1;
    if (key == kUiKeyHome) {
        *target = 0;
    } else if (key == kUiKeyEnd) {
        *target = last;
    } else if (key == kUiKeyUp) {
        if (index != 0) *target = std::min(index - 1, last);
    } else if (key == kUiKeyDown) {
        if (index < last) *target = index + 1;
    } else if (l->rowHeight > 0) {
        uint32_t page = std::max<uint32_t>(1, static_cast<uint32_t>(std::max(viewHeight(node), 0)) / l->rowHeight);
        if (key == kUiKeyPageUp) {
            *target = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{index} - page + 1, 0, last));
        } else {
            *target = static_cast<uint32_t>(std::min<int64_t>(last, int64_t{index} + page - 1));
        }
    }
    return 0;
}

// A key's move of the selection: click, show, and the action 8 ticks later.
void keyMove(UiListBox* l, uint32_t target) {
    if (target == kUiNone || target == selectedIndex(l)) return;
    UiNode* node = &l->node;
    selectIndex(l, target);
    click(node);
    showRow(l, target);
    node->kindFlags = (node->kindFlags & ~(0xFFu << kUiListCountdownShift)) | kUiListPending |
                      8u << kUiListCountdownShift;
}

// The selection bar of a row at y0 of width W, as high as the row: its
// images are tiled down the row as well as along it, so that a bar image
// lower than the row still marks the whole row and nothing of its
// neighbours.
void drawBar(const int32_t* clip, UiNode* node, int32_t y0, int32_t rowHeight, int32_t width) {
    const int32_t bottom = y0 + rowHeight;
    auto tile = [&](uint32_t image, int32_t left, int32_t right) {
        UiWindowGraphics_TileRect(clip[0], clip[1], clip[2], clip[3], image, bottom, right, y0, left, node);
    };
    if ((node->state & kUiFocused) != 0) {
        const int32_t w = UiWindowImage_Width(131);
        tile(132, w, width - w);
        tile(131, 0, w);
        tile(133, width - w, width - w + UiWindowImage_Width(133));
    } else {
        tile(130, 0, width);
    }
}

// Calls row(index, y0) for every visible row between lock and unlock.
template <class RowFn>
void drawRows(int32_t clipBottom, int32_t clipTop, UiListBox* l, RowFn row) {
    const UiNode* node = &l->node;
    if (l->rowCount == 0 || l->rowHeight <= 0) return;
    int64_t first = std::max<int64_t>(0, (int64_t{clipTop} - node->top) / l->rowHeight);
    int64_t last = std::min<int64_t>((int64_t{clipBottom} - node->top + l->rowHeight) / l->rowHeight, l->rowCount - 1);
    if (last < first) return;
    if (!UiKind_LockSurface()) return;
    for (int64_t i = first; i <= last; ++i) row(static_cast<uint32_t>(i), static_cast<int32_t>(i * l->rowHeight));
    UiKind_UnlockSurface();
}

// The lists' exchange sort: every pair compared, each pair the exchange test
// names swapped in place, with the selected record followed to its new cell.
// Exchange sort over row positions: for every p < q in order, exchange(p, q)
// says whether rows p and q swap; swapped(p, q) lets a caller keep per-row
// data beside the rows. The selected record stays selected.
template <class ExchangeFn, class SwappedFn>
void exchangeSortPositions(UiListBox* l, ExchangeFn exchange, SwappedFn swapped) {
    if (l->rows == 0 || l->rowCount < 2) return;
    uint32_t* rows = rowsOf(l);
    const uint32_t count = l->rowCount, index = selectedIndex(l);
    const bool onRow = index < count;
    const uint32_t record = onRow ? rows[index] : 0;
    for (uint32_t p = 0; p + 1 < count; ++p) {
        for (uint32_t q = p + 1; q < count; ++q) {
            if (!exchange(p, q)) continue;
            std::swap(rows[p], rows[q]);
            swapped(p, q);
        }
    }
    if (!onRow) return;
    uint32_t found = static_cast<uint32_t>(std::find(rows, rows + count, record) - rows);
    selectIndex(l, found);
    showRow(l, found);
}

template <class ExchangeFn>
void exchangeSort(UiListBox* l, ExchangeFn exchange) {
    const uint32_t* rows = l->rows == 0 ? nullptr : rowsOf(l);
    exchangeSortPositions(
        l, [&](uint32_t p, uint32_t q) { return exchange(rows[p], rows[q]); }, [](uint32_t, uint32_t) {});
}

uint32_t wordAt(uint32_t record, uint32_t offset) { return *Ptr32_ToPointer<const uint32_t>(record + offset); }

// Units of one flattened row text in the text sort.
constexpr uint32_t kFlattenedUnits = 512;

// A flattened text for the text sort in the form most pairs compare in: its
// units up to the first NUL with ASCII letters in lower case, four to a
// 64-bit word (first unit highest), the last word holding a zero unit. Only
// for texts without a unit in '[' .. '`': Text_CompareNoCase compares those
// with upper-case letters as they are, so that case matters; every other
// unit lies below 'A' or above 'z' and compares alike either way.
bool foldedWords(const char16_t* text, std::vector<uint64_t>* words) {
    uint64_t word = 0;
    uint32_t lanes = 0;
    for (const char16_t* p = text;; ++p) {
        char16_t unit = *p;
        if (unit >= u'[' && unit <= u'`') return false;
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 0x20);
        word = word << 16 | unit;
        if (++lanes == 4) {
            words->push_back(word);
            word = 0;
            lanes = 0;
            if (unit == 0) return true;
        }
        if (unit == 0) break;
    }
    words->push_back(word << (16 * (4 - lanes)));
    return true;
}

// Whether the exchange sort exchanges p's text `second` and q's `first`
// (Text_CompareNoCase(first, second) is not -1), for two folded texts: the
// first unit that differs decides, a text that ends first is a prefix
// (exchanged), equal texts are exchanged.
bool foldedExchange(const uint64_t* first, const uint64_t* second) {
    constexpr uint64_t kLow = 0x0001000100010001ull, kHigh = 0x8000800080008000ull;
    for (;; ++first, ++second) {
        const uint64_t a = *first, b = *second;
        if (a != b) {
            const int shift = 48 - __builtin_clzll(a ^ b) / 16 * 16;
            const uint64_t unitA = a >> shift & 0xFFFF, unitB = b >> shift & 0xFFFF;
            return unitA == 0 || unitB == 0 || unitB > unitA;
        }
        if (((a - kLow) & ~a & kHigh) != 0) return true;  // both ended: equal
    }
}

UiNodeRoutines listRoutines(bool text) {
    UiNodeRoutines r = UiNodeRoutines_Defaults();
    r.draw = text ? UiTextList_Draw : UiColumnList_Draw;
    r.primaryPress = text ? UiTextList_Press : UiColumnList_Press;
    r.key = text ? UiTextList_Key : UiColumnList_Key;
    r.tick = UiListBox_Tick;
    r.disableById = UiListBox_DisableIfId;
    r.enableById = UiListBox_EnableIfId;
    return r;
}

}  // namespace

UiNodeClass UiTextListClass = UiNodeClass_Make(listRoutines(true));
UiNodeClass UiColumnListClass = UiNodeClass_Make(listRoutines(false));

bool UiListBox_IsList(const UiNode* node) {
    return node->classTable == Ptr32_FromPointer(&UiTextListClass) ||
           node->classTable == Ptr32_FromPointer(&UiColumnListClass);
}

void UiListBox_SetRows(uint32_t count, const uint32_t* rows, UiNode* list) {
    if (list->classTable != Ptr32_FromPointer(&UiColumnListClass)) return;
    UiListBox* l = UiListBox_Of(list);
    setRows(count, rows, l);
    int64_t width = 6;
    for (uint32_t c = 0; c < l->word100; ++c) width += std::abs(int64_t{l->columns[c].width});
    list->rightOffset = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX));
    layoutParent(list);
}

void UiListBox_SetTextRows(uint32_t count, const uint32_t* texts, UiNode* list) {
    if (!isTextList(list)) return;
    UiListBox* l = UiListBox_Of(list);
    setRows(count, texts, l);
    int32_t widest = 0;
    for (uint32_t i = 0; i < count; ++i) widest = std::max(widest, textWidth(rowText(l, i, 0)));
    list->rightOffset = widest + 6;
    layoutParent(list);
}

void UiListBox_Relayout(UiNode* list) {
    UiListBox* l = UiListBox_Of(list);
    list->bottomOffset = static_cast<int32_t>(int64_t{l->rowCount} * l->rowHeight + 1);
    layoutParent(list);
    uint32_t index = selectedIndex(l);
    if (index < l->rowCount) showRow(l, index);
    UiAction_Enqueue(l->actionId, list);
}

void UiListBox_SelectRow(uint32_t index, UiNode* list) {
    UiListBox* l = UiListBox_Of(list);
    if (index >= l->rowCount) return;
    selectIndex(l, index);
    showRow(l, index);
}

uint32_t UiListBox_SelectedRow(UiNode* list, uint32_t* outConfirmed) {
    if (outConfirmed != nullptr) *outConfirmed = (list->kindFlags & kUiListConfirmed) != 0 ? 1 : 0;
    return selectedIndex(UiListBox_Of(list));
}

void UiListBox_SortByInt(uint32_t offset, UiNode* list) {
    exchangeSort(UiListBox_Of(list), [offset](uint32_t p, uint32_t q) { return wordAt(p, offset) >= wordAt(q, offset); });
}

void UiListBox_SortByKey(uint32_t offset, UiNode* list) {
    auto key = [offset](uint32_t r) { return uint64_t{wordAt(r, offset)} << 32 | wordAt(r, offset + 4); };
    exchangeSort(UiListBox_Of(list), [key](uint32_t p, uint32_t q) { return key(q) >= key(p); });
}

// Text_CompareNoCase(q, p) is -1 only when p's text sorts strictly before
// q's; equal texts and prefixes are exchanged. Each row's text is flattened
// once up front (not twice per comparison) into one pool, each only as long
// as it is (a fixed 512 units a row would be a large block to clear for
// short names), and the texts move with their rows, so the order is that of
// the plain exchange sort.
void UiListBox_SortByText(uint32_t offset, UiNode* list) {
    UiListBox* l = UiListBox_Of(list);
    if (l->rows == 0 || l->rowCount < 2) return;
    const uint32_t count = l->rowCount;
    const uint32_t* rows = rowsOf(l);
    std::vector<char16_t> pool;
    pool.reserve(size_t{count} * 32);
    std::vector<size_t> start(count);
    char16_t scratch[kFlattenedUnits];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bytes = 0;
        RichText_FlattenToUtf16(sizeof scratch, scratch, Ptr32_ToPointer<const char16_t>(rows[i] + offset), &bytes);
        start[i] = pool.size();
        pool.insert(pool.end(), scratch, scratch + bytes / 2);
        pool.push_back(0);
    }
    // Texts that fold are compared as folded words; a pair with one that
    // does not goes through Text_CompareNoCase. Either gives its answer.
    std::vector<uint64_t> words;
    words.reserve(size_t{count} * 8);
    std::vector<size_t> wordStart(count, SIZE_MAX);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t before = words.size();
        if (foldedWords(pool.data() + start[i], &words)) {
            wordStart[i] = before;
        } else {
            words.resize(before);
        }
    }
    struct Text {
        const char16_t* units;
        const uint64_t* folded;  // null: compared unit by unit
    };
    std::vector<Text> textOf(count);
    for (uint32_t i = 0; i < count; ++i) {
        textOf[i] = {pool.data() + start[i], wordStart[i] == SIZE_MAX ? nullptr : words.data() + wordStart[i]};
    }
    exchangeSortPositions(
        l,
        [&](uint32_t p, uint32_t q) {
            const Text& tp = textOf[p];
            const Text& tq = textOf[q];
            if (tp.folded != nullptr && tq.folded != nullptr) return foldedExchange(tq.folded, tp.folded);
            return Text_CompareNoCase(tq.units, tp.units) != -1;
        },
        [&](uint32_t p, uint32_t q) { std::swap(textOf[p], textOf[q]); });
}

void UiTextList_Press(int32_t, int32_t y, int32_t x, UiNode* node) {
    UiListBox* l = UiListBox_Of(node);
    if (y < node->top || x < node->left) return;
    uint32_t row = rowAt(l, y);
    if (row == kUiNone) return;
    if (int64_t{x} - node->left >= int64_t{textWidth(rowText(l, row, 0))} + 6) return;
    pressRow(node, row);
}

void UiColumnList_Press(int32_t, int32_t y, int32_t x, UiNode* node) {
    UiListBox* l = UiListBox_Of(node);
    if (x < node->left || x >= node->right || y < node->top || int64_t{y} >= int64_t{node->top} + node->height) return;
    uint32_t row = rowAt(l, y);
    if (row != kUiNone) pressRow(node, row);
}

uint8_t UiTextList_Key(uint32_t modifiers, uint32_t key, UiNode* node) {
    UiListBox* l = UiListBox_Of(node);
    uint32_t target = kUiNone;
    if (key <= 0xFFFF && (modifiers & 0x3C) == 0 && (node->kindFlags & kUiListTypeAhead) != 0) {
        const char16_t typed = static_cast<char16_t>(key);
        for (uint32_t i = 0; i < l->rowCount; ++i) {
            if (i + 1 == l->rowCount || !CharHook_CompareNoCase(typed, rowText(l, i, 0)[0])) {
                target = i;
                break;
            }
        }
        keyMove(l, target);
        return 0;
    }
    if (navigationKey(key, l, &target) != 0) return 1;
    keyMove(l, target);
    return 0;
}

uint8_t UiColumnList_Key(uint32_t, uint32_t key, UiNode* node) {
    UiListBox* l = UiListBox_Of(node);
    uint32_t target = kUiNone;
    if (navigationKey(key, l, &target) != 0) return 1;
    keyMove(l, target);
    return 0;
}

void UiListBox_Tick(UiNode* node) {
    if ((node->kindFlags & kUiListPending) == 0) return;
    uint32_t countdown = ((node->kindFlags >> kUiListCountdownShift) - 1) & 0xFF;
    node->kindFlags = (node->kindFlags & ~(0xFFu << kUiListCountdownShift)) | countdown << kUiListCountdownShift;
    if (countdown != 0) return;
    node->kindFlags &= ~(kUiListPending | kUiListConfirmed);
    UiAction_Enqueue(UiListBox_Of(node)->actionId, node);
}

void UiListBox_DisableIfId(uint32_t id, UiNode* node) {
    if (id == UiListBox_Of(node)->actionId) node->state |= kUiDisabled;
    UiNode_BroadcastDisableById(id, node);
}

void UiListBox_EnableIfId(uint32_t id, UiNode* node) {
    if (id == UiListBox_Of(node)->actionId) node->state &= ~kUiDisabled;
    UiNode_BroadcastEnableById(id, node);
}

void UiTextList_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    UiListBox* l = UiListBox_Of(node);
    const uint32_t selected = selectedIndex(l);
    drawRows(clipBottom, clipTop, l, [&](uint32_t row, int32_t y0) {
        const char16_t* text = rowText(l, row, 0);
        if (row == selected) drawBar(clip, node, y0, l->rowHeight, textWidth(text) + 6);
        RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, 0, text, node->top + y0 + 1, node->left + 3);
    });
}

void UiColumnList_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node) {
    // Rows stay within the list's own height: a list placed straight in a
    // window, with no scrolling box to clip it, draws no row below its bottom.
    clipBottom = std::min(clipBottom, node->bottom);
    clipTop = std::max(clipTop, node->top);
    if (clipBottom <= clipTop) return;
    const int32_t clip[4] = {clipBottom, clipRight, clipTop, clipLeft};
    UiListBox* l = UiListBox_Of(node);
    const uint32_t selected = selectedIndex(l);
    drawRows(clipBottom, clipTop, l, [&](uint32_t row, int32_t y0) {
        if (row == selected) drawBar(clip, node, y0, l->rowHeight, node->width);
        int64_t x = 3;
        for (uint32_t c = 0; c < l->word100; ++c) {
            const UiListColumn column = l->columns[c];
            const char16_t* text = rowText(l, row, column.textOffset);
            int32_t at;
            if (column.width >= 0) {
                at = static_cast<int32_t>(node->left + x);
                x += column.width;
            } else {
                x -= int64_t{column.width};
                at = static_cast<int32_t>(node->left + x - textWidth(text) - 6);
            }
            RichText_DrawClipped(clipBottom, clipRight, clipTop, clipLeft, 0, text, node->top + y0 + 1, at);
        }
    });
}
