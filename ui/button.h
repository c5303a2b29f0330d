// Push buttons, option buttons and check boxes, labels that lend the
// keyboard focus to a control inside them, blocks of wrapped rich text, and
// the small operations pages use on buttons (checked state, option groups),
// the eight-image border and the focus frame. All images come from the
// window graphics; drawing goes through Draw2dSlots and the rich-text calls.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/service_slots.h"
#include "ui/node.h"

// UiButtonKindFlags: the kind flags (+76) of push and option buttons.
inline constexpr uint32_t kUiButtonToggles = 0x01;
inline constexpr uint32_t kUiButtonOn = 0x02;
inline constexpr uint32_t kUiButtonDefault = 0x04;
inline constexpr uint32_t kUiButtonCancel = 0x08;
inline constexpr uint32_t kUiButtonToggleMode = 0x10;
inline constexpr uint32_t kUiButtonMixed = 0x40;
inline constexpr uint32_t kUiButtonSound = 0x80;
inline constexpr uint32_t kUiButtonKeepFont = 0x100;
inline constexpr uint32_t kUiButtonKeepColour = 0x200;
inline constexpr uint32_t kUiButtonHideWhenDisabled = 0x400;
inline constexpr uint32_t kUiButtonNoFrameWhenDisabled = 0x800;
inline constexpr uint32_t kUiButtonNoFocusFrame = 0x1000;
inline constexpr uint32_t kUiButtonNoSpaceKey = 0x2000;

// Engine key values the buttons and sliders answer.
inline constexpr uint32_t kUiKeySpace = 0x20;
inline constexpr uint32_t kUiKeyEscape = 0x10000;
inline constexpr uint32_t kUiKeyEnter = 0x10001;
inline constexpr uint32_t kUiKeyUp = 0x10011;
inline constexpr uint32_t kUiKeyLeft = 0x10014;
inline constexpr uint32_t kUiKeyRight = 0x10016;
inline constexpr uint32_t kUiKeyDown = 0x10019;
inline constexpr uint32_t kUiModifierCtrl = 0x0C;
// The modifier bits a key event carries: Shift 0x03, Ctrl 0x0C, Alt 0x30
// (the bits above are lock keys, no modifiers).
inline constexpr uint32_t kUiModifiersHeld = 0x3F;
// Esc walks back one step (closes a window, leaves a page, cancels a dialog
// or a drop-down) only when pressed alone: with Shift, Ctrl or Alt held it
// leaves every window and page where it is. Every handler that walks back
// on Esc asks this one rule.
inline bool UiKey_IsEscapeAlone(uint32_t modifiers, uint32_t key) {
    return key == kUiKeyEscape && (modifiers & kUiModifiersHeld) == 0;
}

// The click volume of every widget (0..0x8000, 0 with sound effects off):
// both the left and the right volume of a click.
inline uint32_t& EffectsVolume = SoundVolumes.uiClick;

// Push button and option button.
struct UiButton {
    UiNode node;
    uint32_t actionId;     // 16-bit action id; also the id DisableById/EnableById compare
    uint32_t text;         // TextId of the caption
    uint32_t textFlags;    // TextFlags of the caption (font and colour rewritten at each draw)
    uint32_t clickSample;  // sound-driver sample handle (sign-extended), 0 none
    uint32_t inserts[2];   // option-button variants: two stream pointers or two signed numbers
};
static_assert(sizeof(UiButton) == 104);
static_assert(offsetof(UiButton, actionId) == 80);
static_assert(offsetof(UiButton, text) == 84);
static_assert(offsetof(UiButton, textFlags) == 88);
static_assert(offsetof(UiButton, clickSample) == 92);
static_assert(offsetof(UiButton, inserts) == 96);
inline UiButton* UiButton_Of(UiNode* node) { return reinterpret_cast<UiButton*>(node); }

// Label kind flags.
inline constexpr uint32_t kUiLabelCentre = 0x01;
inline constexpr uint32_t kUiLabelRight = 0x02;
inline constexpr uint32_t kUiLabelMiddle = 0x04;
inline constexpr uint32_t kUiLabelBottom = 0x08;
inline constexpr uint32_t kUiTextIsStream = 0x10;
inline constexpr uint32_t kUiTextStreamRelative = 0x20;
inline constexpr uint32_t kUiLabelHideWhenDisabled = 0x40;
inline constexpr uint32_t kUiTextBlockKeepWrap = 0x40;
inline constexpr uint32_t kUiLabelForwardingWheel = 0x400;
inline constexpr uint32_t kUiLabelSwallowPunctuation = 0x8000;

struct UiLabel {
    UiNode node;
    uint32_t focusChild;  // link of the control that takes the label's input, 0 none
    uint32_t text;        // TextId, or stream pointer with kUiTextIsStream
    uint32_t textFlags;
};
static_assert(sizeof(UiLabel) == 92);
static_assert(offsetof(UiLabel, focusChild) == 80);
static_assert(offsetof(UiLabel, text) == 84);
static_assert(offsetof(UiLabel, textFlags) == 88);

struct UiTextBlock {
    UiNode node;
    int32_t wrapWidth;
    uint32_t text;  // TextId, or stream pointer with kUiTextIsStream
    uint32_t textFlags;
};
static_assert(sizeof(UiTextBlock) == 92);
static_assert(offsetof(UiTextBlock, wrapWidth) == 80);
static_assert(offsetof(UiTextBlock, text) == 84);

extern UiNodeClass UiPushButtonClass;
extern UiNodeClass UiOptionButtonClass;
extern UiNodeClass UiOptionButtonInsertsClass;
extern UiNodeClass UiOptionButtonNumbersClass;
extern UiNodeClass UiOptionButtonModeEntryClass;
extern UiNodeClass UiLabelClass;
extern UiNodeClass UiTextBlockClass;

// The kept buffers of the number inserts (0 and 1): at most 15 units and a 0.
extern char16_t UiOptionButtonNumberBuffers[2][16];

// Operations of page code.
uint32_t UiButton_IsChecked(const UiNode* node);
void UiButton_SetChecked(uint32_t flag, UiNode* node);
void UiOptionGroup_Check(uint32_t n, const UiNode* chosen, UiNode* const* nodes);
uint32_t UiOptionGroup_CheckedIndex(uint32_t n, UiNode* const* nodes);
uint32_t UiOptionGroup_FindChecked(UiNode** outNode, uint32_t* outIndex, uint32_t n, UiNode* const* nodes);
// rect {left, top, right, bottom}; clip {bottom, right, top, left}.
void UiBorder_Draw(const int32_t* rect, uint32_t base, const int32_t* clip);
void UiFocusFrame_Draw(const int32_t* clip, int32_t y, int32_t x, int32_t length, int32_t endSize, uint32_t shadow);
bool UiPushButton_HitInside(int32_t y, int32_t x, const UiNode* node);

// Shared slots of the button kinds (also of the sprite, image and icon buttons).
uint8_t UiButton_Key(uint32_t modifiers, uint32_t key, UiNode* node);
void UiNode_DisableIfId(uint32_t id, UiNode* node);
void UiNode_EnableIfId(uint32_t id, UiNode* node);

void UiPushButton_Relocate(uint32_t base, UiNode* node);
void UiPushButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiPushButton_PressIfEnabled(int32_t wheel, int32_t y, int32_t x, UiNode* node);
void UiPushButton_Release(int32_t wheel, int32_t y, int32_t x, UiNode* node);
// The push button's slots (the icon button takes them with its own look).
UiNodeRoutines UiPushButton_Routines();
void UiPushButton_TrackPointer(int32_t wheel, int32_t y, int32_t x, UiNode* node);
UiNode* UiPushButton_HitTest(int32_t y, int32_t x, UiNode* node);

void UiOptionButton_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiOptionButton_DrawInserts(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiOptionButton_DrawNumbers(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
void UiOptionButton_DrawModeEntry(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft,
                                  UiNode* node);
void UiOptionButton_PressIfEnabled(int32_t wheel, int32_t y, int32_t x, UiNode* node);
uint8_t UiOptionButton_Key(uint32_t modifiers, uint32_t key, UiNode* node);

void UiLabel_Relocate(uint32_t base, UiNode* node);
void UiLabel_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);
UiNode* UiLabel_HitTest(int32_t y, int32_t x, UiNode* node);
uint8_t UiLabel_Key(uint32_t modifiers, uint32_t key, UiNode* node);
void UiLabel_Wheel(int32_t wheel, int32_t y, int32_t x, UiNode* node);
// Test hook: the label's once-per-run line may be written again.
void UiLabel_ResetMessages();

void UiTextBlock_Relocate(uint32_t base, UiNode* node);
void UiTextBlock_Draw(int32_t clipBottom, int32_t clipRight, int32_t clipTop, int32_t clipLeft, UiNode* node);

// Helpers of the widget kinds ------------------------------------------------------

// Plays a click sample (a sign-extended 32-bit handle field) at EffectsVolume;
// nothing for 0.
void UiWidget_PlayClick(uint32_t sampleField);
// A button's click: only with the Sound flag.
void UiButton_Click(UiNode* node);
// The caption's text flags by the push-button rule: without KeepFont only the
// colour bits stay, without KeepColour only the font bits; the masked word is
// written back; the state colour set is added unless KeepColour.
uint32_t UiWidget_CaptionFlags(uint32_t kindFlags, uint32_t* storedFlags, uint32_t stateColour);
// The caption text of a TextId (the empty text for a missing one).
char16_t* UiWidget_Text(uint32_t id);
// Locks the drawing surface: true when drawing may go on (unlock afterwards).
bool UiWidget_LockSurface();
void UiWidget_UnlockSurface();
// Draws a window image at (y, x), plain or as a half-opaque black shadow.
void UiWidget_DrawImage(const int32_t* clip, uint32_t image, int32_t y, int32_t x, bool shadow);
// The frame of 134, 135 tiled and 136: left end at leftX, middle tiles from
// tileStart while left of min(clip right, rightX), right end at rightX. A
// middle tile narrower than one pixel tiles nothing.
void UiWidget_FocusSpan(const int32_t* clip, int32_t y, int32_t leftX, int32_t tileStart, int32_t rightX, bool shadow);
// The focus frame of a caption at (y, x) of width textWidth: the shadow
// (moved by shadowOffset in both directions), then the plain frame from 3
// pixels left of the text to 3 past its end, one pixel above it. Drawn
// before the caption, so that the caption stays on top.
void UiWidget_CaptionFocusFrame(const int32_t* clip, int32_t y, int32_t x, int32_t textWidth, int32_t shadowOffset);
