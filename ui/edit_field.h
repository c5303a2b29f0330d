// The edit field: a one-line UTF-16 text entry kept inside the node record,
// drawn in font 0 with a blinking caret and a selection, scrolled to keep the
// caret in view, edited by typed characters and editing keys while it has
// the focus. It queues its action on every change, or only on Enter.
//
// Pages read the text at +108 and may write it (with the caret and the
// selection), then call UiEditField_UpdateHasText and invalidate. Every walk
// over the text stops at capacity - 1 units, so a text a page or a peer left
// unterminated is never read past the node. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/node.h"

inline constexpr uint32_t kUiEditHasText = 0x01;
inline constexpr uint32_t kUiEditFramed = 0x08;
inline constexpr uint32_t kUiEditCaretShown = 0x10;
inline constexpr uint32_t kUiEditOverwrite = 0x20;
inline constexpr uint32_t kUiEditSelecting = 0x40;
inline constexpr uint32_t kUiEditReadOnly = 0x80;
inline constexpr uint32_t kUiEditBackground = 0x100;
inline constexpr uint32_t kUiEditActionOnEnter = 0x200;
inline constexpr uint32_t kUiEditSound = 0x400;
inline constexpr uint32_t kUiEditEscapeClears = 0x800;
inline constexpr uint32_t kUiEditBlinkShift = 24;  // bits 24-31: the caret blink countdown

struct UiEditField {
    UiNode node;
    uint32_t action;    // -1 queues nothing; also the id of DisableById and EnableById
    int32_t scroll;     // pixels the text is shifted to the left
    uint32_t capacity;  // UTF-16 units of the text buffer, the terminating 0 included
    uint32_t caret;
    uint32_t selectionStart;
    uint32_t selectionEnd;  // exclusive; the caret lies at one end
    uint32_t sample;        // click sample, 0 none
    // The text buffer of `capacity` units follows at +108.
};
static_assert(sizeof(UiEditField) == 108);
static_assert(offsetof(UiEditField, action) == 80);
static_assert(offsetof(UiEditField, capacity) == 88);
static_assert(offsetof(UiEditField, selectionEnd) == 100);
static_assert(offsetof(UiEditField, sample) == 104);

inline char16_t* UiEditField_Text(UiEditField* field) { return reinterpret_cast<char16_t*>(field + 1); }

extern UiNodeClass UiEditFieldClass;

// HasText from the first unit of the text.
void UiEditField_UpdateHasText(UiEditField* field);
// Removes the selected units, moving the rest of the buffer left and filling
// the freed tail with 0; caret and selection end become the selection start.
void UiEditField_DeleteSelection(UiEditField* field, char16_t* text);

void UiEditField_Relocate(uint32_t base, UiNode* node);
void UiEditField_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiEditField_Layout(UiNode* node);
void UiEditField_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiEditField_Release(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiEditField_Drag(int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint8_t UiEditField_Key(uint32_t modifiers, uint32_t key, UiNode* node);
void UiEditField_DisableIfId(uint32_t id, UiNode* node);
void UiEditField_EnableIfId(uint32_t id, UiNode* node);
void UiEditField_Tick(UiNode* node);
