// The text list and the column list (a table): a vertical list of rows with
// one selected row, sitting as the content of a scrolling box. The rows
// array and the row records belong to the page; the list keeps 32-bit
// pointers into them. A change of the selection or a confirmation queues the
// list's action. Main thread only.
//
// No row cell at or beyond the row count is ever read: a selection left past
// the end by UiListBox_Relayout is reported as it stands, moves back onto the
// rows with Up, PageUp, PageDown, Home and End, and stays put through sorts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/node.h"

// Kind flags (+76); bits 24-31 hold the countdown of the pending action.
inline constexpr uint32_t kUiListTypeAhead = 0x01;
inline constexpr uint32_t kUiListPending = 0x02;
inline constexpr uint32_t kUiListConfirmed = 0x04;
inline constexpr uint32_t kUiListSound = 0x08;
inline constexpr uint32_t kUiListCountdownShift = 24;

// Engine key values the lists answer.
inline constexpr uint32_t kUiKeyHome = 0x10010;
inline constexpr uint32_t kUiKeyPageUp = 0x10012;
inline constexpr uint32_t kUiKeyEnd = 0x10018;
inline constexpr uint32_t kUiKeyPageDown = 0x1001A;

struct UiListColumn {
    int32_t width;        // negative: right-aligned, the width is its absolute value
    uint32_t textOffset;  // byte offset of the column's rich-text stream in the row record
};
static_assert(sizeof(UiListColumn) == 8);

struct UiListBox {
    UiNode node;
    uint32_t rows;       // +80: the page's array of 32-bit row pointers
    uint32_t rowCount;   // +84
    int32_t rowHeight;   // +88
    uint32_t actionId;   // +92
    uint32_t selected;   // +96: address of the selected cell of the rows array
    uint32_t word100;    // text list: click sample; column list: column count
    uint32_t word104;    // column list: click sample
    UiListColumn columns[1];  // +108, column count entries
};
static_assert(offsetof(UiListBox, rows) == 80);
static_assert(offsetof(UiListBox, rowHeight) == 88);
static_assert(offsetof(UiListBox, actionId) == 92);
static_assert(offsetof(UiListBox, selected) == 96);
static_assert(offsetof(UiListBox, word100) == 100);
static_assert(offsetof(UiListBox, columns) == 108);
inline UiListBox* UiListBox_Of(UiNode* node) { return reinterpret_cast<UiListBox*>(node); }

extern UiNodeClass UiTextListClass;
extern UiNodeClass UiColumnListClass;

// True for a node of either list kind.
bool UiListBox_IsList(const UiNode* node);

// Page operations (the list node last). SetRows is the column list's,
// SetTextRows the text list's; each stores the rows, selects the first, sets
// the row height (font 0 + 1) and the content size, and lays the parent out.
// A node of another kind is left alone (a page template may not hold the
// list yet).
void UiListBox_SetRows(uint32_t count, const uint32_t* rows, UiNode* list);
void UiListBox_SetTextRows(uint32_t count, const uint32_t* texts, UiNode* list);
// After the page changed the row count: content height, parent layout, the
// selection scrolled into view when it is a row, then the action queued.
void UiListBox_Relayout(UiNode* list);
// Selects and shows a row; indexes at or beyond the count are ignored. No action.
void UiListBox_SelectRow(uint32_t index, UiNode* list);
// The selected index; *outConfirmed (may be null) := 1 when confirmed.
uint32_t UiListBox_SelectedRow(UiNode* list, uint32_t* outConfirmed);
// Exchange sorts of the row pointers by a field at a byte offset of each
// record: ascending unsigned word, descending pair of words (first word
// first), ascending text without regard to ASCII case. Equal keys are
// exchanged whenever compared. The selected record stays selected.
void UiListBox_SortByInt(uint32_t offset, UiNode* list);
void UiListBox_SortByKey(uint32_t offset, UiNode* list);
void UiListBox_SortByText(uint32_t offset, UiNode* list);

void UiTextList_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiTextList_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint8_t UiTextList_Key(uint32_t modifiers, uint32_t key, UiNode* node);
void UiColumnList_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiColumnList_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint8_t UiColumnList_Key(uint32_t modifiers, uint32_t key, UiNode* node);
void UiListBox_Tick(UiNode* node);
void UiListBox_DisableIfId(uint32_t id, UiNode* node);
void UiListBox_EnableIfId(uint32_t id, UiNode* node);
