// The press and release slots of the in-game buttons and the click flags
// they leave for the action handlers, the ready-list button kind, and the
// record of the build-menu buttons (a sprite button with click flags and a
// price). Main thread only.
//
// Click flags (+120): cleared at every press; 0x40000 when the press was a
// double press (state bit 0x80, set by the pointer routing); at a release the
// modifier keys held (0x03 Shift, 0x0C Ctrl, 0x30 Alt) are merged in, and
// bit 31 marks a release of the secondary button. Handlers test the modifier
// bits only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/basic_kinds.h"
#include "ui/node.h"

inline constexpr uint32_t kInGameClickDoublePress = 0x40000;
inline constexpr uint32_t kInGameClickSecondary = 0x80000000u;
inline constexpr uint32_t kInGameClickCtrl = 0x0C;

// Kind flags of the sprite-button records used here (+76).
inline constexpr uint32_t kInGameButtonPressed = 0x02;   // press pending
inline constexpr uint32_t kInGameButtonUnder = 0x40;     // the normal image under the pressed one
inline constexpr uint32_t kInGameButtonOnOffset = 0x80;  // image indexes get the on-offset (+108)
inline constexpr uint32_t kInGameButtonSound = 0x200;    // click sound
inline constexpr uint32_t kInGameButtonOnlyPressed = 0x400;  // drawn only while pressed
inline constexpr uint32_t kInGameButtonSecondAsset = 0x800;  // pressed image from the second asset (+116)

// An in-game sprite button: the toolkit's sprite button with its click flags.
struct InGameButton {
    UiSpriteButton sprite;  // +80 action, +84 asset, +88 image, +96 pressed image, +108 on-offset,
                            // +112 click sample, +116 second asset
    uint32_t clickFlags;    // +120
};
static_assert(sizeof(InGameButton) == 124);
static_assert(offsetof(InGameButton, clickFlags) == 120);

// A build-menu button: an in-game button with the design's price (sixteenths).
struct BuildMenuButton {
    InGameButton button;
    uint32_t price;  // +124
};
static_assert(sizeof(BuildMenuButton) == 128);
static_assert(offsetof(BuildMenuButton, price) == 124);

inline InGameButton* InGameButton_Of(UiNode* node) { return reinterpret_cast<InGameButton*>(node); }

// Press (both buttons): not disabled: press pending set, click flags cleared
// (0x40000 when the press was a double press), redrawn.
void InGameButton_Press(int32_t wheel, int32_t y, int32_t x, UiNode* node);
// Primary release: with a press pending and not disabled, the press ends,
// the modifiers (without bit 31 and 0x40000) are merged into the click
// flags, the click sample plays (kind 0x200, a sample set) at the UI click
// volume, the action is queued and the button redrawn.
void InGameButton_ReleasePrimary(int32_t wheel, int32_t y, int32_t x, UiNode* node);
// Secondary release: the same, but the click flags become the modifiers
// without 0x40000 and with bit 31.
void InGameButton_Release(int32_t wheel, int32_t y, int32_t x, UiNode* node);

// The ready-list buttons: the sprite button's hit test with the in-game
// press and release slots, the ready list's hover, and the building's
// picture fitted into the cell (ReadyListButton_Draw).
extern UiNodeClass ReadyListButtonClass;
// The routines of an in-game sprite button (the ready and build kinds start from them).
UiNodeRoutines InGameButton_Routines();
