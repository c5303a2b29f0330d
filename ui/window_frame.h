// Window frames and group boxes: the node kinds drawn from the window
// graphics. A window frame can carry a background, a border, a title bar, a
// control box that closes it on a double press and a maximise button; it is
// moved by its top rows and resized by its border. A group box is a frame
// with its title in the top border. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/node.h"

// Kind flags of a window frame.
inline constexpr uint32_t kUiWindowBackground = 0x01;
inline constexpr uint32_t kUiWindowBorder = 0x02;
inline constexpr uint32_t kUiWindowTitleBar = 0x04;
inline constexpr uint32_t kUiWindowControlBox = 0x08;
inline constexpr uint32_t kUiWindowMaximiseButton = 0x10;
inline constexpr uint32_t kUiWindowMovable = 0x20;
inline constexpr uint32_t kUiWindowResizable = 0x40;
inline constexpr uint32_t kUiWindowMaximised = 0x80;
inline constexpr uint32_t kUiWindowControlBoxPressed = 0x800;
inline constexpr uint32_t kUiWindowMaximisePressed = 0x1000;
inline constexpr uint32_t kUiWindowMoving = 0x2000;
inline constexpr uint32_t kUiWindowResizing = 0x4000;
inline constexpr uint32_t kUiWindowControlBoxShownPressed = 0x80000;
inline constexpr uint32_t kUiWindowMaximiseShownPressed = 0x100000;
// The flags that outlive a press (the zone byte and the press flags go).
inline constexpr uint32_t kUiWindowKeptFlags = 0x00E787FF;
// Resize zones (the top byte of the kind flags).
inline constexpr uint32_t kUiZoneTop = 0x01, kUiZoneTopRight = 0x02, kUiZoneRight = 0x04, kUiZoneBottomRight = 0x08,
                          kUiZoneBottom = 0x10, kUiZoneBottomLeft = 0x20, kUiZoneLeft = 0x40, kUiZoneTopLeft = 0x80;

struct UiWindowFrame {
    UiNode node;
    uint32_t reserved80, reserved84;
    uint32_t title;  // TextId
    uint32_t reserved92;
    int32_t savedLeft, savedTop, savedRight, savedBottom;  // before maximising
    int32_t dragX, dragY;  // moving: the grab point relative to left, top; resizing: the new right, bottom
};
static_assert(sizeof(UiWindowFrame) == 120);
static_assert(offsetof(UiWindowFrame, title) == 88);
static_assert(offsetof(UiWindowFrame, savedLeft) == 96);
static_assert(offsetof(UiWindowFrame, dragX) == 112);

struct UiGroupBox {
    UiNode node;
    uint32_t title;  // TextId; kind flag 0x01 centres it
};
static_assert(offsetof(UiGroupBox, title) == 80);
inline constexpr uint32_t kUiGroupBoxCentredTitle = 0x01;

extern UiNodeClass UiWindowFrameClass;
extern UiNodeClass UiGroupBoxClass;

// The layout of the window kinds: with a title bar (kind flag 0x04) the
// children lie below it.
void UiNode_LayoutTitleBar(UiNode* node);

void UiWindowFrame_Relocate(uint32_t base, UiNode* node);
void UiWindowFrame_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiWindowFrame_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiWindowFrame_Release(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiWindowFrame_Drag(int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint32_t UiWindowFrame_CursorForPointer(int32_t y, int32_t x, UiNode* node);
uint8_t UiWindowFrame_Key(uint32_t modifiers, uint32_t key, UiNode* node);

void UiGroupBox_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiGroupBox_Layout(UiNode* node);

// A frame of eight window images around the node (clip: bottom, right, top,
// left): corners first .. first + 3 (top-left, top-right, bottom-left,
// bottom-right) all of the size of first + 3, then first + 4 tiled along the
// top, first + 5 down the left, first + 6 down the right and first + 7 along
// the bottom between them.
void UiWindowGraphics_DrawFrame(const int32_t* clip, uint32_t first, const UiNode* node);

// The width (low 32 bits) and height (high 32 bits) of a window image.
int32_t UiWindowImage_Width(uint32_t image);
int32_t UiWindowImage_Height(uint32_t image);
